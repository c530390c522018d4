#pragma once
// A level's files, one list. Each entry is one file of the level: its name
// (case included) from the table of names (LevelFileNames.h), how
// a load judges its bytes and who reads them, who writes it or that it is
// copied as it is, and what a new level holds in it. The load's check, the
// load, the save, a save under a new name and the creation of a level walk
// this list (the level export walks the table of names); the modules above
// the level back end (the AI world, the scene editors) give their files'
// judges and writers through LevelHooks().files.
//
// A load reads every file of the list once, judges the bytes and then hands
// exactly those bytes to every reader (AssetReadOverlay): a file judged is
// the file read.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Engine/core/String.h"
#include "Engine/interface/Engine.h"
#include "Engine/math/Ground2d.h"
#include "Engine/scene/LevelDescription.h"
#include "Engine/scene/LevelFileNames.h"

class AFile;
class ALevelFileSink;
class ConfigNode;
class AssetReadOverlay;
class CEditorManager;
struct CLevelContents;
struct LevelFileCheck;
struct LevelFileSave;

// How the level save treats a file.
enum class LevelFileWriting : uint8_t {
    kSaved,   // the level save writes it (its own writer or another entry's)
    kCopied,  // no editor's level save writes it: a save leaves it as it is,
              // a save under a new name copies it as the open level read it
};

// How a load reads a file.
enum class LevelFileReading : uint8_t {
    kWhole,  // read once, judged, and its bytes handed to its readers
    kOpen,   // judged from the open file (its size, its head) and read by its
             // reader itself: large files whose readers take them in bands
    kNone,   // not read by a load (written for the game, or by commands)
};

// What one writer did.
enum class LevelFileWritten : uint8_t { kWritten, kFailed, kNoOwner, kNotThisTime };

// How a load writes a file back: once its judge and its readers have taken
// it, its writer (the save's, or the command's that writes it) writes in
// memory what they took, and that must be what the file holds. A file
// whose bytes would not come back is damaged, however whole it looks.
struct LevelFileWriteBack {
    // The file as its writer writes what was read of it; false, with why,
    // when the readers take nothing the writer could write.
    std::function<bool(LevelFileCheck& check, const uint8_t* data, size_t size, std::string& written, WString& why)>
        write;
    // XML, the root's name: compared as trees (the same elements in the
    // same order, each with the same attributes, values as the readers read
    // them). Null: byte for byte.
    const char16_t* root = nullptr;
    // The kind's allowed differences (docs/formats, each with why), made on
    // what was read before it is compared: on its bytes, given what was
    // written, or on its tree.
    std::function<void(LevelFileCheck& check, std::string& read, const std::string& written)> allowBytes;
    std::function<void(LevelFileCheck& check, ConfigNode& read, const ConfigNode& written)> allowTree;
};

struct LevelFileEntry {
    LevelFile id = LevelFile::kCount;
    // Where a level description field names the file (the sound map, the
    // resource maps, the voices): that field. Its value stands for the name.
    String LevelDescription::*field = nullptr;
    // A level without it is refused.
    bool required = false;
    // False, with why, for bytes its reader would take only in part or
    // wrongly. Run on every file the level holds before the open level is
    // let go; empty: the file is taken as it is.
    std::function<bool(LevelFileCheck& check, const uint8_t* data, size_t size, WString& why)> judge;
    // The places on the ground its readers take from it (once its judge
    // passed): each must lie within the level's reach (Engine/math/
    // LevelReach.h), or the file is refused by its name. Empty: it holds
    // none.
    std::function<void(LevelFileCheck& check, const uint8_t* data, size_t size, std::vector<Point2d>& places)> places;
    LevelFileReading reading = LevelFileReading::kWhole;
    // The judge of a file read kOpen, given the open file (null: missing).
    std::function<bool(LevelFileCheck& check, AFile* file, WString& why)> judgeOpen;
    // Who reads it.
    WString reader;
    LevelFileWriting writing = LevelFileWriting::kSaved;
    // Only a level of the new format has it (the units: the old format
    // keeps them in the objects file).
    bool newFormatOnly = false;
    // Reported after a save under a new name carried it over.
    std::vector<int32_t> carryProgress;
    // The writer, on the save's thread; a file another entry's writer
    // writes has none. The save reports these steps after it.
    std::function<LevelFileWritten(LevelFileSave& save)> write;
    std::vector<int32_t> progress;
    // What a new level holds in it; empty: a new level has none.
    std::function<std::string(const LevelInfo& info, const LevelDescription& desc)> initial;
    // How a load writes it back; no writer: nothing of it is written from
    // what was read (copied as it is, or made anew from the level).
    LevelFileWriteBack back;

    const LevelFileName& Name() const { return LevelFileNamed(id); }
};

// What the judges of one load share.
struct LevelFileCheck {
    WString levelName;
    // The level's description, as the first entry's judge read it.
    LevelDescription desc;
    // Set by a judge that refuses for another file of the list (one of a
    // pair missing): that file's store path.
    WString refuse;
    // Every file of the list, by store path, with its bytes (null: missing).
    std::map<WString, std::shared_ptr<const std::string>> files;
    // The objects and units the objects file's judge parsed, which the load
    // takes on; null until that judge passed them.
    std::shared_ptr<CLevelContents> contents;
    // What each file written back came to (kept for those who look).
    std::map<LevelFile, std::string> writtenBack;
    // What the load tells of a file it takes (lists kept aside, two files
    // that differ), for the load's result.
    std::map<LevelFile, WString> notes;

    const std::string* Bytes(LevelFile id) const;
};

// What the writers of one save share.
struct LevelFileSave {
    CEditorManager& editor;
    ALevelFileSink& sink;
    const LevelInfo& info;
    const LevelDescription& desc;
    bool newName = false;
    // The engine's own part of the save (the minimap); may be empty.
    std::function<bool(const ALevelFileSink& save)> alsoWrite;
    // Reports a step of the save's progress.
    std::function<void(int32_t done)> step;
    // Whether a file of the save failed already.
    std::function<bool()> failed;
};

// Every entry, in the save's order: the back end's own behaviour with what
// the modules above give through LevelHooks().files.
std::vector<LevelFileEntry> LevelFileList();

// The description's file-name fields as a new level (or a save under a new
// name) writes them: the list's names.
void NameLevelFiles(LevelDescription& desc);
// The fields the description leaves empty (no element, or no filepath) take
// the list's names, so the check, the readers and the writers name one file.
void FillEmptyLevelFileNames(LevelDescription& desc);
// The description's field that chooses the file's name (the sound map, the
// resource maps, the voices); null for a file the list names alone.
String LevelDescription::*LevelFileField(LevelFile id);

// The file's store path for a level (by its name and description); empty
// when a description field names a file outside the level's folder.
WString LevelFilePath(LevelFile id, const WString& levelName, const LevelDescription& desc);
WString LevelFilePath(const LevelFileEntry& entry, const WString& levelName, const LevelDescription& desc);

// Reads every file of the level named and judges it (the description
// first), then writes back every file that has a writer and compares. Empty
// when all are sound, check then holding every file's bytes; else the store
// path of the first refused file, with why (where it first differs, for a
// file that does not write back).
WString CheckLevelFileList(const std::vector<LevelFileEntry>& list, const WString& levelName, LevelFileCheck& check,
                           WString& why);

// Writes one file back and compares (its entry's back); false with where
// it first differs. Nothing when the entry has no writer.
bool LevelFileWritesBack(const LevelFileEntry& entry, LevelFileCheck& check, const uint8_t* data, size_t size,
                         WString& why);

// The bytes the check read, for the load's readers.
void FillReadOverlay(const LevelFileCheck& check, AssetReadOverlay& overlay);
