#pragma once
// One level save (or creation) as a whole: every file is written to a
// temporary beside its target, and the temporaries replace their targets
// only when all of them were written. A failed write names its file; the
// temporaries are then removed and every old file stays as it was.
//
// Targets are store paths; each goes where the store reads it back (the
// existing file of that name whatever its letter case, else the first
// folder source whose folders exist), so a save never makes a second file
// beside one that differs only in case.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Engine/core/String.h"
#include "Engine/interface/SubEditors.h"

class CLevelSaveTransaction : public ALevelFileSink {
public:
    CLevelSaveTransaction() = default;
    // Removes what was not committed.
    ~CLevelSaveTransaction() override;
    CLevelSaveTransaction(const CLevelSaveTransaction&) = delete;
    CLevelSaveTransaction& operator=(const CLevelSaveTransaction&) = delete;

    // A temporary path for the store path's target; the writer fills it. A
    // second request for the same target replaces the first.
    bool TemporaryPath(const String& storePath, std::string& native) override;
    bool WriteFile(const String& storePath, const void* data, size_t size) override;
    // Records a failure of a writer that reported it itself.
    void Fail(const WString& storePath);

    // Replaces every target by its temporary, in the order they were first
    // asked for; false (and Failed() names the file) when a rename fails.
    bool Commit();
    // Removes every temporary.
    void Abort();

    bool Failed() const { return !mFailed.empty(); }
    // Tests: a write of a store path for which this answers true fails.
    static std::function<bool(const WString& storePath)> sFailWrite;
    // The first file that could not be written (a store path).
    const WString& FailedFile() const { return mFailed; }
    size_t FileCount() const { return mFiles.size(); }

private:
    struct File {
        WString storePath;
        std::string target;
        std::string temporary;
    };
    std::vector<File> mFiles;
    WString mFailed;
    bool mDone = false;
};

// Makes a level folder below "World\" (a store path like "World\Name\" or
// "World\Name\Terrain\") where the store's first folder source keeps the
// levels; true when it exists afterwards.
bool MakeLevelFolder(const WString& storeFolder);
// The native folder a store folder resolves to for writing; false when none.
bool LevelFolderOnDisk(const WString& storeFolder, std::string& native);
