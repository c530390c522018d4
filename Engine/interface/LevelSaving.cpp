// Saving the level being edited, also under a new name: the writers of the
// list of the level's files, in its order (LevelFileList.h).
//
// Every file of a save, the other subsystems' included, goes into one
// CLevelSaveTransaction: the terrain and sound managers write through
// WriteAssetFile, which the save redirects on its thread; the editor
// manager's own writers take the transaction as their sink. Only when every
// file was written do the temporaries replace the old files; otherwise the
// old level stays as it was and the save names the file that failed.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "Engine/core/Logger.h"
#include "Engine/core/Store.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/interface/EngineStrings.h"
#include "Engine/interface/LevelFileList.h"
#include "Engine/interface/LevelFiles.h"
#include "Engine/interface/LevelHooks.h"
#include "Engine/interface/LevelSave.h"

namespace {

void Log(const WString& text) { CLogger::Instance().Write(String(text), kLogMain); }

WString NameOf(const LevelInfo& info) {
    size_t n = 0;
    while (n < size_t(LevelInfo::kTextLength) && info.name[n])
        ++n;
    return WString(info.name, n);
}

// Ends the redirect of asset writes however the save ends.
struct RedirectScope {
    explicit RedirectScope(CLevelSaveTransaction& save) {
        SetAssetWriteRedirect([&save](const String& path, const void* data, size_t size) {
            return save.WriteFile(path, data, size);
        });
    }
    ~RedirectScope() { SetAssetWriteRedirect({}); }
};

}  // namespace

bool CEditorManager::CanSaveLevel(const LevelInfo& info) const {
    const WString name = NameOf(info);
    // The rule for names judges new names; the open level keeps its own.
    if (!(name == mLevelName ? CheckLevelNameOnDisk(name) : CheckLevelName(name)).empty())
        return false;
    std::unique_ptr<AFile> description(OpenAssetFile(String(u"World\\" + name + u".xml")));
    if (!description) {
        // A folder of that name that is not an editor level (terrain
        // someone keeps there, say) is never written into.
        std::string folder;
        std::error_code ec;
        if (LevelFolderOnDisk(u"World\\" + name, folder) && std::filesystem::exists(folder, ec) &&
            !(std::filesystem::is_directory(folder, ec) && std::filesystem::is_empty(folder, ec))) {
            Log(Format(u"[Editor::CanSaveLevel] \"%s\" holds files but is no editor level: not written\n",
                       name.c_str()));
            return false;
        }
        return true;
    }
    std::unique_ptr<AFile> editor(OpenAssetFile(String(u"World\\" + name + u".editor.xml")));
    return editor != nullptr;
}

bool CEditorManager::CopyLevelFile(const WString& source, const WString& destination, ALevelFileSink* sink) {
    MemFile mem;
    if (!ReadAssetFile(String(source), mem))
        return false;  // a source the store does not hold is skipped
    return WriteLevelFile(sink, destination, mem.GetData(), mem.GetSize());
}

bool CEditorManager::KeptCopy(const LevelFileEntry& entry, const WString& path, const LevelDescription& desc,
                              std::shared_ptr<const std::string>& bytes, bool& asLoaded, WString& why) const {
    bytes.reset();
    asLoaded = false;
    const auto read = mCopiesAsRead.find(entry.id);
    const std::shared_ptr<const std::string> asRead = read == mCopiesAsRead.end() ? nullptr : read->second;
    MemFile disk;
    if (!ReadAssetFile(String(path), disk)) {
        // Gone meanwhile: the open level still holds what it read.
        if (asRead) {
            Log(Format(u"[Editor::saveLevel] \"%s\" is gone: the level keeps it as it was loaded\n", path.c_str()));
            bytes = asRead;
            asLoaded = true;
        }
        return true;
    }
    auto onDisk = std::make_shared<const std::string>(reinterpret_cast<const char*>(disk.GetData()),
                                                      size_t(disk.GetSize()));
    LevelFileCheck check;
    check.levelName = mLevelName;
    check.desc = desc;
    if ((asRead && *asRead == *onDisk) || !entry.judge ||
        entry.judge(check, reinterpret_cast<const uint8_t*>(onDisk->data()), onDisk->size(), why)) {
        bytes = std::move(onDisk);
        return true;
    }
    if (!asRead) {
        Log(Format(u"[Editor::saveLevel] \"%s\" %s: the save is refused\n", path.c_str(), why.c_str()));
        return false;
    }
    Log(Format(u"[Editor::saveLevel] \"%s\" on disk %s: the level keeps it as it was loaded\n", path.c_str(),
               why.c_str()));
    bytes = asRead;
    asLoaded = true;
    return true;
}

void CEditorManager::CarryOverLevel(const std::vector<LevelFileEntry>& files, const LevelDescription& oldDesc,
                                    const WString& name, const std::function<void(int32_t)>& step,
                                    CLevelSaveTransaction& save, CopiesAsRead& kept) {
    const WString from = u"World\\" + oldDesc.levelPath.str(), to = u"World\\" + name + u"\\";
    for (const LevelFileEntry& entry : files) {
        if (entry.Name().beside || (entry.newFormatOnly && !mNewFormat))
            continue;
        const WString source = LevelFilePath(entry, mLevelName, oldDesc);
        if (!source.empty() && source.size() > from.size()) {
            // Under the name the old level's file has on disk, its letter
            // case included.
            const WString listed = source.substr(from.size());
            const int parts = int(std::count(listed.begin(), listed.end(), u'\\')) + 1;
            const WString target = to + SpeltAsOnDisk(source, parts).substr(from.size());
            std::shared_ptr<const std::string> bytes;
            bool asLoaded = false;
            WString why;
            if (entry.writing != LevelFileWriting::kCopied) {
                CopyLevelFile(source, target, &save);  // its writer replaces it
            } else if (!KeptCopy(entry, source, oldDesc, bytes, asLoaded, why)) {
                save.Fail(source, why);
            } else {
                if (bytes)
                    WriteLevelFile(&save, target, bytes->data(), bytes->size());
                kept[entry.id] = bytes;
            }
        }
        for (int32_t done : entry.carryProgress)
            step(done);
    }
    // The mission's scripts, as the open level's unit set names them (the
    // common script folder's when the level has none of that name).
    SoldierSetHead head = mSoldierSetHead;
    bool haveHead = mHaveSoldierSetHead;
    if (!haveHead) {
        MemFile bytes;
        haveHead = ReadAssetFile(String(LevelFilePath(LevelFile::kSoldierSet, mLevelName, oldDesc)), bytes) &&
                   ParseSoldierSet(bytes.GetData(), size_t(bytes.GetSize()), head);
    }
    if (!haveHead)
        return;
    auto copyScript = [&](const WString& file) {
        if (!ScriptNameIsPlain(file)) {
            if (!file.empty())
                Log(Format(u"[Editor::saveLevel] Script \"%s\" is not a plain file name: not copied\n", file.c_str()));
            return;
        }
        if (!CopyLevelFile(from + u"Scripts\\" + file, to + u"Scripts\\" + file, &save))
            CopyLevelFile(u"Scripts\\" + file, to + u"Scripts\\" + file, &save);
    };
    copyScript(head.script);
    step(25);
    for (const WString& include : SplitString(head.includes, u';'))
        copyScript(include);
    step(30);
}

HRESULT CEditorManager::saveLevel(const LevelInfo& info, CEngineListener* listener) {
    return saveLevel(info, listener, {});
}

HRESULT CEditorManager::saveLevel(const LevelInfo& info, CEngineListener* listener,
                                  const std::function<bool(const ALevelFileSink& save)>& alsoWrite) {
    mLastFailure.clear();
    mLastFailureReason.clear();
    if (listener)
        listener->BeginProgress(EngineText(kTextSavingLevel), 100);
    auto step = [listener](int32_t done) {
        if (listener)
            listener->StepProgress(done, 100);
    };
    const WString name = NameOf(info);
    LevelDescription& desc = gLevelDescription();
    WString why;
    if (name.empty())
        why = u"the level name is empty";
    else if (desc.levelPath.IsEmpty() || !IsLevelLoaded())
        why = u"no level is loaded";
    else if (mStyleChain.empty())
        why = u"the level has no style chain";
    else
        why = name == mLevelName ? CheckLevelNameOnDisk(name) : CheckLevelName(name);
    if (!why.empty()) {
        mLastFailure = why;
        Log(Format(u"[Editor::saveLevel] Not saved: %s\n", why.c_str()));
        if (listener)
            listener->BeginProgress(nullptr, -1);
        return E_FAIL;
    }

    // What the save may change, to put back when it fails.
    const LevelDescription oldDesc = desc;
    const uint8_t oldFormat = mNewFormat;
    const WString oldName = mLevelName;
    mNewFormat = info.newFormat ? 1 : 0;
    mLevelName = name;

    const WString oldPath = desc.levelPath.str();
    const WString newPath = name + u"\\";
    const bool newName = oldPath != newPath;
    std::vector<std::string> madeFolders;
    std::vector<WString> skipped;
    CopiesAsRead kept;
    const std::vector<LevelFileEntry> files = LevelFileList();
    CLevelSaveTransaction::RecoverLevel(name);
    CLevelSaveTransaction save(name);
    {
        RedirectScope redirect(save);
        if (newName) {
            for (const WString& folder : {u"World\\" + name, u"World\\" + name + u"\\Terrain", u"World\\" + name + u"\\Scripts"}) {
                std::string native;
                struct stat st;
                const bool existed = LevelFolderOnDisk(folder, native) && ::stat(native.c_str(), &st) == 0;
                if (!MakeLevelFolder(folder)) {
                    save.Fail(folder, u"could not be made as a folder");
                    break;
                }
                if (!existed)
                    madeFolders.push_back(native);
            }
            NameLevelFiles(desc);
            desc.levelPath = String(newPath);
            desc.levelFile = String(name + u".xml");
        }
        LevelFileSave context{*this, save, info, desc, newName, alsoWrite, step, [&save] { return save.Failed(); }};
        bool carried = !newName;
        for (const LevelFileEntry& entry : files) {
            // A save under a new name first carries every file of the old
            // level over, under the name it has there (letter case
            // included); the writers then replace the ones they write.
            if (!carried && !entry.Name().beside) {
                carried = true;
                CarryOverLevel(files, oldDesc, name, step, save, kept);
            }
            if (!newName && entry.writing == LevelFileWriting::kCopied && !entry.Name().beside) {
                // Left as it is, unless damaged on disk since the load.
                const WString path = LevelFilePath(entry, name, desc);
                std::shared_ptr<const std::string> bytes;
                bool asLoaded = false;
                WString why;
                if (!KeptCopy(entry, path, desc, bytes, asLoaded, why))
                    save.Fail(path, why);
                else if (asLoaded)
                    save.WriteFile(String(path), bytes->data(), bytes->size());
                kept[entry.id] = bytes;
            }
            if (entry.write) {
                switch (entry.write(context)) {
                case LevelFileWritten::kFailed: save.Fail(LevelFilePath(entry, name, desc)); break;
                case LevelFileWritten::kNoOwner: skipped.push_back(entry.Name().name); break;
                case LevelFileWritten::kWritten:
                case LevelFileWritten::kNotThisTime: break;
                }
            }
            for (int32_t done : entry.progress)
                step(done);
        }
    }
    const bool saved = !save.Failed() && save.Commit();
    if (!saved) {
        mLastFailure = save.FailedFile();
        mLastFailureReason = save.FailedReason();
        save.Abort();
        for (auto it = madeFolders.rbegin(); it != madeFolders.rend(); ++it)
            ::rmdir(it->c_str());
        desc = oldDesc;
        mNewFormat = oldFormat;
        mLevelName = oldName;
        Log(Format(u"[Editor::saveLevel] Level \"%s\" not saved: \"%s\" could not be written\n", name.c_str(),
                   mLastFailure.c_str()));
    }
    if (listener)
        listener->BeginProgress(nullptr, -1);
    if (!saved)
        return E_FAIL;
    for (auto& [id, bytes] : kept)
        mCopiesAsRead[id] = std::move(bytes);
    if (!skipped.empty()) {
        // Saved, but parts without an owner were not: the result says which.
        WString list;
        for (const WString& s : skipped)
            list += (list.empty() ? u"" : u", ") + s;
        mLastFailure = u"not saved, no owner yet: " + list;
        return S_FALSE;
    }
    return S_OK;
}
