#include "Engine/interface/LevelSave.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "Engine/core/File.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Store.h"

namespace {

void Log(const WString& text) { CLogger::Instance().Write(String(text), kLogMain); }

}  // namespace

CLevelSaveTransaction::~CLevelSaveTransaction() {
    if (!mDone)
        Abort();
}

bool CLevelSaveTransaction::TemporaryPath(const String& storePath, std::string& native) {
    CStore* store = GetStore();
    std::string target;
    if (!store || !store->ResolveForWrite(storePath, target)) {
        Log(Format(u"[Save] No folder takes \"%s\"\n", storePath.c_str()));
        Fail(storePath.str());
        return false;
    }
    static std::atomic<uint32_t> sequence{0};
    const std::string temporary =
        target + ".~save" + std::to_string(::getpid()) + "." + std::to_string(sequence.fetch_add(1));
    for (File& f : mFiles)
        if (f.target == target) {
            std::remove(f.temporary.c_str());
            f.temporary = temporary;
            native = temporary;
            return true;
        }
    mFiles.push_back(File{storePath.str(), target, temporary});
    native = temporary;
    return true;
}

std::function<bool(const WString& storePath)> CLevelSaveTransaction::sFailWrite;

bool CLevelSaveTransaction::WriteFile(const String& storePath, const void* data, size_t size) {
    std::string native;
    if (!TemporaryPath(storePath, native))
        return false;
    bool ok = (data || !size) && size <= 0xFFFFFFFFu && !(sFailWrite && sFailWrite(storePath.str()));
    {
        DiskFile file;
        ok = ok && file.Open(String(Utf8ToWide(native)), kFileCreate | kFileWrite);
        ok = ok && (size == 0 || file.Write(data, uint32_t(size)) == int32_t(size));
        ok = ok && file.Sync();
        file.Close();
    }
    if (!ok) {
        Log(Format(u"[Save] Cannot write \"%s\"\n", storePath.c_str()));
        Fail(storePath.str());
    }
    return ok;
}

void CLevelSaveTransaction::Fail(const WString& storePath) {
    if (mFailed.empty())
        mFailed = storePath.empty() ? WString(u"?") : storePath;
}

bool CLevelSaveTransaction::Commit() {
    if (Failed()) {
        Abort();
        return false;
    }
    for (const File& f : mFiles)
        if (std::rename(f.temporary.c_str(), f.target.c_str()) != 0) {
            Log(Format(u"[Save] Cannot replace \"%s\"\n", f.storePath.c_str()));
            Fail(f.storePath);
            Abort();
            return false;
        }
    mDone = true;
    mFiles.clear();
    return true;
}

void CLevelSaveTransaction::Abort() {
    for (const File& f : mFiles)
        std::remove(f.temporary.c_str());
    mFiles.clear();
    mDone = true;
}

bool LevelFolderOnDisk(const WString& storeFolder, std::string& native) {
    CStore* store = GetStore();
    WString path = storeFolder;
    while (!path.empty() && (path.back() == u'\\' || path.back() == u'/'))
        path.pop_back();
    return store && !path.empty() && store->ResolveForWrite(String(path), native);
}

bool MakeLevelFolder(const WString& storeFolder) {
    std::string native;
    if (!LevelFolderOnDisk(storeFolder, native))
        return false;
    if (::mkdir(native.c_str(), 0755) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    return ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
