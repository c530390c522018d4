/*
 * Finds asset files by path in an ordered list of sources, then opens, prefetches or rewrites
 * them. Build puts the folders before the archives and FindSource takes the first source that
 * holds a path, so a loose disk file hides the same path in an archive. Lookups share mLock, while
 * changes to the list take it exclusively. Two per-thread hooks come before the sources: overlay
 * scopes answer reads from memory, and a redirect takes over whole-file writes. The free functions
 * at the end reach the store through gStore.
 */
#include "Engine/core/Store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "Engine/core/FolderTable.h"
#include "Engine/core/Logger.h"
#include "Engine/core/PakArchive.h"
#include "Engine/core/PathResolver.h"

CStore* gStore = nullptr;

namespace {

constexpr const char16_t* kAssetFolder = u"..\\Assets\\";

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool IsRegularFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A disk file that a folder source hands out: opened on the resolved disk
// path, named by the path the caller asked for.
class FolderFile final : public DiskFile {
public:
    bool OpenAt(const std::string& native, const String& name, int32_t flags, APackage* owner) {
        if (!DiskFile::Open(String(native.c_str()), flags)) return false;
        mName = name;
        SetOwner(owner);
        return true;
    }
};

// The package files of a folder, by name, so that every system sees them
// in the same order.
std::vector<std::string> ListPackages(const std::string& folder) {
    std::vector<std::string> names;
    DIR* d = opendir(folder.c_str());
    if (!d) return names;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        // Without this, size() - 4 would wrap for a shorter name and substr would throw.
        if (name.size() < 4) continue;
        std::string ext = name.substr(name.size() - 4);
        std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
        if (ext != ".pak") continue;
        if (!IsRegularFile(JoinNativePath(folder, name))) continue;
        names.push_back(std::move(name));
    }
    closedir(d);
    // readdir gives no fixed order. The sort compares bytes, so "B.pak" comes before "a.pak", and
    // the earlier package wins a path that both hold.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// ================================================================ AFolder

AFolder::AFolder(const String& name, const std::string& workFolder) : APackage(name), mWorkFolder(workFolder) {
    const WString& text = name.str();
    // "..\Assets\Mod" is cut at 10 into folder "..\Assets\" and prefix "Mod", so the path "a.txt"
    // is later looked up as "Moda.txt". A closing separator leaves the prefix empty.
    size_t cut = text.size();
    while (cut > 0 && !IsSeparator(text[cut - 1])) --cut;
    mFolderPart = text.substr(0, cut);
    mNamePrefix = text.substr(cut);
}

// Copies the cached folder out under the lock, because several threads may make the first lookup
// at once and the caller uses the result after the lock is gone.
bool AFolder::BaseFolder(std::string& out) {
    std::lock_guard<std::mutex> lock(mBaseLock);
    if (mBase.empty()) {
        // Not found yet: the folder may appear later, so ask again next time.
        if (!ResolveConfigFolder(mWorkFolder, mFolderPart, mBase)) return false;
    }
    out = mBase;
    return true;
}

bool AFolder::ResolveFile(const String& path, std::string& out, bool forCreate) {
    if (path.IsEmpty() || !CheckAssetPath(path.str())) return false;
    std::string base;
    if (!BaseFolder(base)) return false;
    const WString relative = mNamePrefix + path.str();
    const PathStatus status = forCreate ? ResolveAssetPathForCreate(base, relative, out)
                                        : ResolveAssetPath(base, relative, out);
    return status == PathStatus::kFound;
}

bool AFolder::Exists(const String& path) {
    std::string native;
    return ResolveFile(path, native) && IsRegularFile(native);
}

AFile* AFolder::Open(const String& path, int32_t flags) {
    std::string native;
    // Without kFileCreate a missing file ends here with null; with it the resolver gives the place
    // for a new one.
    if (!ResolveFile(path, native, (flags & kFileCreate) != 0)) return nullptr;
    auto* file = new FolderFile;
    if (!file->OpenAt(native, path, flags, this)) {
        delete file;
        return nullptr;
    }
    checkOpenedFile(file, file->GetName());
    return file;
}

// ================================================================ CStore

CStore::CStore() : CStore(CurrentFolder()) {}

CStore::CStore(const std::string& workFolder) : mWorkFolder(workFolder.empty() ? CurrentFolder() : workFolder) {
    Build();
}

CStore::~CStore() {
    if (gStore == this) gStore = nullptr;
    std::unique_lock lock(mLock);
    // Newest first. The lock is held during the deletes, so a source's destructor must not call
    // back into this store.
    for (auto it = mSources.rbegin(); it != mSources.rend(); ++it) delete *it;
    mSources.clear();
    mByName.clear();
}

// The order of the AddSource calls is the search order. A root folder with the same name as the
// asset folder is deleted by AddSource, and the store goes on with one folder source.
void CStore::Build() {
    AddSource(new AFolder(String(kAssetFolder), mWorkFolder));
    WString root;
    CFolderTable::ReadRoot(root, mWorkFolder);
    AddSource(new AFolder(String(root), mWorkFolder));

    std::string folder;
    if (!ResolveConfigFolder(mWorkFolder, kAssetFolder, folder)) return;
    CLogger& log = CLogger::Instance();
    for (const std::string& name : ListPackages(folder)) {
        const String path(kAssetFolder + Utf8ToWide(name));
        log.Write(String(Format(u"Adding package %s: ", path.c_str())), kLogMain);
        auto* package = new APakArchive(path, JoinNativePath(folder, name));
        // A package that failed its checks would only hide files: leave it
        // out. AddSource deletes a package it refuses.
        const bool valid = package->IsValid();
        if (!valid) delete package;
        // The && keeps a package deleted above from reaching AddSource. A refused duplicate logs
        // ERROR too.
        log.Write(String(valid && AddSource(package) ? u"OK\n" : u"ERROR\n"), kLogMain);
    }
}

bool CStore::AddSource(APackage* source) {
    if (!source) return false;
    std::unique_lock lock(mLock);
    if (mByName.count(source->GetName())) {
        // Unlocked first, so that the refused source's destructor runs outside the lock.
        lock.unlock();
        delete source;
        return false;
    }
    CLogger::Instance().Write(String(Format(u"Adding package \"%s\"\n", source->GetName().c_str())), kLogMain);
    mSources.push_back(source);
    mByName.emplace(source->GetName(), source);
    return true;
}

// Sources leave the list only in the destructor, so the returned pointer stays good after the lock
// is released, as long as the store lives.
APackage* CStore::FindSource(const String& path) {
    if (!CheckAssetPath(path.str())) return nullptr;
    std::shared_lock lock(mLock);
    for (APackage* source : mSources) {
        if (source->Exists(path)) return source;
    }
    return nullptr;
}

namespace {

// The innermost scope of this thread. Scopes form a linked list through mPrevious, and other
// threads' reads are not affected.
thread_local const AssetReadOverlayScope* tAssetReadScope = nullptr;

}  // namespace

// "Maps/A.TXT" and "maps\a.txt" both become "maps\a.txt". LowerCopy folds ASCII letters, so other
// letters must match exactly.
WString AssetReadOverlay::Key(const String& path) {
    WString key = LowerCopy(path.str());
    std::replace(key.begin(), key.end(), u'/', u'\\');
    return key;
}

void AssetReadOverlay::Add(const String& path, std::shared_ptr<const std::string> bytes) {
    mFiles[Key(path)] = std::move(bytes);
}

bool AssetReadOverlay::Find(const String& path, std::shared_ptr<const std::string>& bytes) const {
    const auto it = mFiles.find(Key(path));
    if (it == mFiles.end()) return false;
    bytes = it->second;
    return true;
}

AssetReadOverlayScope::AssetReadOverlayScope(const AssetReadOverlay& overlay)
    : mOverlay(overlay), mPrevious(tAssetReadScope) {
    tAssetReadScope = this;
}

// Puts the outer scope back, so scopes have to end in the reverse order of their making, on the
// thread that made them.
AssetReadOverlayScope::~AssetReadOverlayScope() { tAssetReadScope = mPrevious; }

bool AssetReadOverlayScope::Find(const String& path, std::shared_ptr<const std::string>& bytes) {
    // The first overlay that knows the path ends the walk, even with null bytes: an inner
    // "missing" hides contents that an outer scope holds.
    for (const AssetReadOverlayScope* scope = tAssetReadScope; scope; scope = scope->mPrevious)
        if (scope->mOverlay.Find(path, bytes))
            return true;
    return false;
}

AFile* CStore::OpenFile(const String& path, int32_t flags) {
    // An open for writing skips the overlay. A path recorded as missing returns null here without
    // asking the sources.
    if (std::shared_ptr<const std::string> bytes; (flags & kFileWrite) == 0 && AssetReadOverlayScope::Find(path, bytes))
        return bytes ? new ByteViewFile(path, std::move(bytes)) : nullptr;
    // A source has to hold the path already, so kFileCreate makes no new file through here; new
    // ones get their place from ResolveForWrite.
    APackage* source = FindSource(path);
    return source ? source->Open(path, flags) : nullptr;
}

String CStore::GetFullPath(const String& path) {
    APackage* source = FindSource(path);
    if (!source) return String();
    return String(source->GetName().str() + path.str());
}

bool CStore::ResolveForWrite(const String& path, std::string& native) {
    if (!CheckAssetPath(path.str())) return false;
    // FindSource has released its shared lock before the loop below takes it. When an archive
    // holds the path the cast gives null and the loop picks a folder; in Build's order that folder
    // is searched before the archive, so the saved copy is the one read back.
    if (auto* holder = dynamic_cast<AFolder*>(FindSource(path)))
        return holder->ResolveFile(path, native, true);
    std::shared_lock lock(mLock);
    for (APackage* source : mSources) {
        auto* folder = dynamic_cast<AFolder*>(source);
        if (folder && folder->ResolveFile(path, native, true)) return true;
    }
    return false;
}

size_t CStore::GetSourceCount() const {
    std::shared_lock lock(mLock);
    return mSources.size();
}

APackage* CStore::GetSource(size_t index) const {
    std::shared_lock lock(mLock);
    return index < mSources.size() ? mSources[index] : nullptr;
}

AFile* OpenAssetFile(const String& path) {
    CStore* store = GetStore();
    return store ? store->OpenFile(path, kFileRead | kFileShareRead) : nullptr;
}

bool ReadAssetFile(const String& path, MemFile& mem) {
    std::unique_ptr<AFile> file(OpenAssetFile(path));
    return file && ReadIntoMemory(*file, mem);
}

void PrefetchAssetFile(const String& path) {
    // What an overlay answers is not read from disk.
    if (std::shared_ptr<const std::string> bytes; AssetReadOverlayScope::Find(path, bytes))
        return;
    CStore* store = GetStore();
    auto* folder = store ? dynamic_cast<AFolder*>(store->FindSource(path)) : nullptr;
    std::string native;
    if (!folder || !folder->ResolveFile(path, native))
        return;
    // Length 0 in the advice below reaches to the end of the file. The pages go to the system's
    // cache, which outlives the descriptor, so it can be closed at once.
    const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
    ::close(fd);
}

namespace {

thread_local AssetWriteRedirect tAssetWriteRedirect;

}  // namespace

void SetAssetWriteRedirect(AssetWriteRedirect redirect) { tAssetWriteRedirect = std::move(redirect); }

// The redirect gets the asset path unresolved and its result is returned as is, so no store is
// needed while one is set.
bool WriteAssetFile(const String& path, const void* data, size_t size) {
    if (tAssetWriteRedirect)
        return tAssetWriteRedirect(path, data, size);
    CStore* store = GetStore();
    std::string native;
    if (!store || !store->ResolveForWrite(path, native)) {
        LOG_ERROR(kLogMain, String(Format(u"Cannot find a folder to write \"%s\"\n", path.c_str())));
        return false;
    }
    return WriteFileReplacing(String(Utf8ToWide(native)), data, size);
}
