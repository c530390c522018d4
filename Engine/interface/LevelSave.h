#pragma once
// One level save (or creation) as a whole: every file is written to a
// temporary beside its target, and the temporaries replace their targets
// only when all of them were written. A failed write names its file; the
// temporaries are then removed and every old file stays as it was.
//
// The commit is all or nothing too. Each old target is first kept as a
// backup ("<target>.~old", a hard link or a copy), a journal beside the
// level folder ("World\<level>.~journal") lists every target with its
// backup, and only then are the temporaries renamed over their targets and
// the folders synced. A rename or sync that fails puts every backup back
// and removes every file the save added. A commit cut off by a crash is
// undone by RecoverLevel, which the next open or save of the level runs:
// with a journal every target goes back to its backup; without one the
// commit had finished and the backups are only removed. Either way the
// leftover temporaries go too: those named as a save names them beside a
// file a level save writes (a user's "notes.~old" stays).
//
// Targets are store paths; each goes where the store reads it back (the
// existing file of that name whatever its letter case, else the first
// folder source whose folders exist), so a save never makes a second file
// beside one that differs only in case, not even beside another file of
// the same save. A target without any write permission bit is refused
// (named, nothing replaced); the others keep their permission bits.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Engine/core/File.h"
#include "Engine/core/String.h"
#include "Engine/interface/SubEditors.h"

// The most a save adds to the name of a file it writes: its temporary's
// ".~save<pid>.<n>", with a process id of up to 7 digits and a number of up
// to 10 (the journal's temporary and the backups add less).
inline constexpr size_t kSaveNameGrowth = 6 + 7 + 1 + 10;

class CLevelSaveTransaction : public ALevelFileSink {
public:
    // levelName names the journal; without one the commit keeps no journal.
    explicit CLevelSaveTransaction(WString levelName = WString());
    // Removes what was not committed.
    ~CLevelSaveTransaction() override;
    CLevelSaveTransaction(const CLevelSaveTransaction&) = delete;
    CLevelSaveTransaction& operator=(const CLevelSaveTransaction&) = delete;

    // A temporary path for the store path's target; the writer fills it. A
    // second request for the same target (in any letter case) replaces the
    // first.
    bool TemporaryPath(const String& storePath, std::string& native) override;
    bool WriteFile(const String& storePath, const void* data, size_t size) override;
    // The bytes this save holds for a store path (in any letter case) and
    // has not committed yet; false when it holds none.
    bool ReadPending(const String& storePath, MemFile& out) const override;
    // Kept as each file is written, so asking reads nothing back.
    bool PendingDigest(const String& storePath, uint64_t& digest) const override;
    // Records a failure of a writer that reported it itself; why says what
    // went wrong with the file, in words.
    void Fail(const WString& storePath, const WString& why = u"could not be written");

    // Replaces every target by its temporary, all or nothing; false (and
    // FailedFile() names the file) when a step fails, with every old file
    // back in place.
    bool Commit();
    // Removes every temporary.
    void Abort();

    bool Failed() const { return !mFailed.empty(); }
    // The first file that could not be written (a store path).
    const WString& FailedFile() const { return mFailed; }
    // What went wrong with it, in words.
    const WString& FailedReason() const { return mFailedReason; }
    size_t FileCount() const { return mFiles.size(); }

    // Tests: a write of a store path, the rename onto a store path's target
    // or the sync of a folder (a native path) for which these answer true
    // fails.
    static std::function<bool(const WString& storePath)> sFailWrite;
    static std::function<bool(const WString& storePath)> sFailRename;
    static std::function<bool(const std::string& folder)> sFailSync;

    // Undoes a commit of the level that was cut off and removes the
    // temporaries and backups that saves of it left; the number of files
    // put back or removed.
    static int32_t RecoverLevel(const WString& levelName);

private:
    struct File {
        WString storePath;
        std::string target;
        std::string temporary;
        std::string backup;  // empty: the target did not exist
        uint64_t digest = 0;
        bool digested = false;  // false: written through TemporaryPath
    };
    File* FindTarget(const std::string& target);
    const File* FindTarget(const std::string& target) const;
    bool KeepBackups();
    void Restore(size_t renamed);
    bool WriteJournal() const;
    void RemoveJournal() const;

    WString mLevelName;
    std::string mJournal;  // native path, empty without a level name
    std::vector<File> mFiles;
    WString mFailed;
    WString mFailedReason;
    bool mDone = false;
};

// Makes a level folder below "World\" (a store path like "World\Name\" or
// "World\Name\Terrain\") where the store's first folder source keeps the
// levels; true when it exists afterwards.
bool MakeLevelFolder(const WString& storeFolder);
// The native folder a store folder resolves to for writing; false when none.
bool LevelFolderOnDisk(const WString& storeFolder, std::string& native);
// fsync of a folder, so the renames in it last; false when it fails.
bool SyncFolder(const std::string& folder);
