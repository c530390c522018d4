#pragma once
// Saved games in the player profile's folder, known by their file names:
// kind letter, "save_", the level, "_" and the moment of saving, e.g.
// "asave_Town_2008_06_22_10_00_15_007". The folder is
// "Profiles\<profile>\" under the working folder; it is never entered
// (nothing here changes the working folder), paths are joined to it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/core/String.h"

class CWorld;

class CSaveGameInfo {
public:
    enum Kind : int32_t { kAuto = 0, kQuick = 1, kUser = 2 };

    // A new entry of a kind for the current game level at the present local
    // time; not valid without a current level or for another kind.
    explicit CSaveGameInfo(int32_t kind);
    // A new entry for a given level and moment (what the constructor above
    // does with the clock).
    CSaveGameInfo(int32_t kind, const WString& levelFile, int32_t year, int32_t month, int32_t day, int32_t hour,
                  int32_t minute, int32_t second, int32_t millisecond);
    // An entry read from an existing file name.
    explicit CSaveGameInfo(const WString& fileName);

    // Lexicographic on kind and the moment, signed.
    bool IsLess(const CSaveGameInfo& other) const;

    int32_t mKind = 0;
    WString mFileName;
    WString mLevelName;
    WString mTitle;
    int32_t mYear = 0, mMonth = 0, mDay = 0, mHour = 0, mMinute = 0, mSecond = 0, mMillisecond = 0;
    uint8_t mValid = 0;

private:
    void Format();
};

class CSaveGameList {
public:
    // The saved games of the profile folder, greatest first. kindFilter 0, 1
    // or 2 keeps that kind, 3 all; with levelFilter the level part + ".xml"
    // must equal levelFile ignoring case.
    CSaveGameList(int32_t kindFilter, bool levelFilter, const WString& levelFile);

    size_t GetCount() const { return mEntries.size(); }
    const CSaveGameInfo* Get(size_t index) const { return index < mEntries.size() ? mEntries[index].get() : nullptr; }
    // The greatest entry, null for an empty list.
    const CSaveGameInfo* GetNewest() const;
    // Deletes the entry's file and removes the entry; false when the file
    // could not be deleted (the entry goes all the same).
    bool Erase(size_t index);

    // The order of a folder's names, for tests: entries are read in this
    // order (the folder's listing order otherwise).
    static std::vector<WString> (*sListFolder)(const std::string& folder);

private:
    std::vector<std::unique_ptr<CSaveGameInfo>> mEntries;
};

// The profile folder: "Profiles\" + name + "\" (the console's form), and as
// a native path under the working folder.
WString GetProfilePath();
std::string ProfileFolderNative();
// A saved game's name is usable when it is a plain file name: no folder
// separators, no drive, not "." or "..", no control characters.
bool IsPlainSaveName(const WString& name);

// Whether saved-game files can be read and written: only while the AI world
// fills its save and load hooks (AIWorld(), UnitServices.h).
bool SavedGamesAvailable();
// What became of the last saved game the commands tried to write: written,
// or not, and why not. A refused one was turned down by a part of the
// world's stream (the script's globals past their limits), as that part
// said with RefuseSavedGame; the player's console line names it.
struct SavedGameOutcome {
    bool written = false;
    bool refused = false;
    WString why;
};
const SavedGameOutcome& LastSavedGame();
// Called by a part of the world's stream that refuses to be saved, while
// the save runs.
void RefuseSavedGame(const WString& why);
// The commands (registered by the world's console). Without saved games
// each says so in the log (the console's output) and changes nothing.
void SaveGameLoadLatest(CWorld& world, int32_t kind);  // load.auto, load.quick
void SaveGameLoadUser(CWorld& world, const WString& fileName);
void SaveGameSaveAuto(CWorld& world);
void SaveGameEraseFile(const WString& fileName);
// Without an AI world: the command's line that nothing was done.
void SaveGameNotAvailable(const char16_t* command);
// save.quick and save.user, which make no saved game in this engine (only
// save.auto writes one), AI world or not: they say so.
void SaveGameNotMade(const char16_t* command);
