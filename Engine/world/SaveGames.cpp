// Saved-game names, the lists of a profile folder and the console commands
// that load, save and erase by them.

#include "Engine/world/SaveGames.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "Engine/core/CmdManager.h"
#include "Engine/core/File.h"
#include "Engine/core/Logger.h"
#include "Engine/core/PathResolver.h"
#include "Engine/core/SaveBuffer.h"
#include "Engine/scene/LevelDescription.h"
#include "Engine/scene/UnitServices.h"
#include "Engine/world/GameSide.h"
#include "Engine/world/World.h"

namespace fs = std::filesystem;

// The hooks live in a function-local static, built at the first call, so they can be filled in
// during start-up whatever the order of initialisation. Callers here test a hook before calling
// it.
GameSideHooks& GameSide() {
    static GameSideHooks hooks;
    return hooks;
}

// Returns a writable reference, so a caller changes the profile by assigning to it. The value is
// not checked here but each time a path is built from it.
WString& SaveGameProfileName() {
    static WString name = u"default";
    return name;
}

namespace {

// Both tables are indexed by mKind, so a kind outside 0 to 2 must be turned away before Format or
// a title is reached.
const char16_t kKindLetters[3] = {u'a', u'q', u'u'};
const char16_t* const kKindLabels[3] = {u"[Auto] ", u"[Quick]", u"[User] "};

// Reads a field as scanf's "%<width>d" would: leading blanks skipped, then
// at most width characters of an optional sign and digits, one digit at
// least. *used receives the characters taken.
bool ReadNumber(const WString& text, size_t from, size_t width, int32_t* out, size_t* used) {
    size_t i = from;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    // Blanks do not count towards the width but a sign does: with width 2, "  12" reads 12 and
    // "-57" reads -5.
    const size_t start = i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    int64_t value = 0;
    size_t digits = 0;
    while (i < text.size() && i - start < width && text[i] >= u'0' && text[i] <= u'9') {
        value = value * 10 + (text[i] - u'0');
        ++i;
        ++digits;
    }
    // On failure neither out nor used is written, so the caller's field keeps its earlier value.
    if (digits == 0)
        return false;
    *out = int32_t(negative ? -value : value);
    *used = i - from;
    return true;
}

// A profile name that is not a plain folder name, such as ".." or one with a separator, is
// replaced by "default", which keeps the path below the Profiles folder. Both profile path
// functions go through here and so agree on the folder.
std::string ProfileNameNative() {
    const WString& name = SaveGameProfileName();
    return IsPlainSaveName(name) ? WideToUtf8(name) : std::string("default");
}

// Returns bare file names without subfolders. An error ends the walk and the names gathered so far
// are returned, so an unreadable folder gives an empty list.
std::vector<WString> ListFolder(const std::string& folder) {
    std::vector<WString> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kindError;
        if (it->is_directory(kindError))
            continue;
        names.push_back(Utf8ToWide(it->path().filename().string()));
    }
    // Listings come in no fixed order: by name, so ties are settled alike
    // everywhere.
    std::sort(names.begin(), names.end());
    return names;
}

// True only when a file was really deleted: a missing folder, a missing file and a failed delete
// all give false. The name is joined as it stands, so callers pass either a listed name or one
// that went through IsPlainSaveName.
bool RemoveInProfile(const WString& fileName) {
    const std::string folder = ProfileFolderNative();
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return false;
    return fs::remove(JoinNativePath(folder, WideToUtf8(fileName)), ec) && !ec;
}

// Does nothing when there is no console, so loading and saving also work without one.
void SetConsoleVariable(const char16_t* name, const char16_t* value) {
    if (CCmdManager* console = CCmdManager::Instance())
        console->SetVariable(String(name), WString(value));
}

// Runs after a saved game has loaded, for both the latest and the named load; a failed load must
// not reach it.
void FinishLoad() {
    if (CCmdManager* console = CCmdManager::Instance()) {
        console->Execute(String(u"gui.toppanel.lowres.autoscan"), WString(u"1"), false);
        console->ExecuteLine(WString(u"unit.reinforcment.break"), false);
        console->ExecuteLine(WString(u"gui.dialogwindow.close"), false);
    }
}

void FreeThumbnail() {
    if (GameSide().freeThumbnail)
        GameSide().freeThumbnail(0);
}

void LogRefused(const char16_t* command, const WString& name) {
    CLogger::Instance().Write(
        String(Format(u"[World] %s: \"%s\" is not a saved game of the profile folder\n", command, name.c_str())),
        kLogMain);
}

}  // namespace

// ---- entries ------------------------------------------------------------------------------------

CSaveGameInfo::CSaveGameInfo(int32_t kind) : mKind(kind) {
    // Here mLevelName keeps its extension, as in "Big_Town.xml", whereas an entry parsed from a
    // file name holds "Big_Town". Without a level, or with an unknown kind, the entry keeps no
    // file name and is not marked valid.
    mLevelName = gGameLevelDescription().levelFile.str();
    if (mLevelName.empty() || kind < 0 || kind > 2)
        return;
    // The calendar fields and the milliseconds come from one reading of the clock, so they belong
    // to the same instant.
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    // The C library counts years from 1900 and months from 0, so tm_mon 11 becomes month 12.
    mYear = local.tm_year + 1900;
    mMonth = local.tm_mon + 1;
    mDay = local.tm_mday;
    mHour = local.tm_hour;
    mMinute = local.tm_min;
    mSecond = local.tm_sec;
    mMillisecond =
        int32_t(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    Format();
}

CSaveGameInfo::CSaveGameInfo(int32_t kind, const WString& levelFile, int32_t year, int32_t month, int32_t day,
                             int32_t hour, int32_t minute, int32_t second, int32_t millisecond)
    : mKind(kind), mLevelName(levelFile), mYear(year), mMonth(month), mDay(day), mHour(hour), mMinute(minute),
      mSecond(second), mMillisecond(millisecond) {
    if (mLevelName.empty() || kind < 0 || kind > 2)
        return;
    Format();
}

// Builds the file name that the parsing constructor reads back. Level "Big_Town.xml", kind 0 and
// the time fields 1 to 7 give "asave_Big_Town_0001_02_03_04_05_06_007". The level is cut at its
// first dot, and the zero padding gives the fields the widths the parser expects.
void CSaveGameInfo::Format() {
    const WString level = mLevelName.substr(0, mLevelName.find(u'.'));
    const WString stamp = ::Format(u"%04d_%02d_%02d_%02d_%02d_%02d_%03d", mYear, mMonth, mDay, mHour, mMinute,
                                   mSecond, mMillisecond);
    const char16_t letter[2] = {kKindLetters[mKind], 0};
    mFileName = ::Format(u"%ssave_%s_%s", letter, level.c_str(), stamp.c_str());
    mTitle = WString(kKindLabels[mKind]) + ::Format(u" %02d.%02d.%04d %02d:%02d:%02d.%03d", mDay, mMonth, mYear,
                                                    mHour, mMinute, mSecond, mMillisecond);
    mValid = 1;
}

// Takes a file name apart from both ends: the first letter gives the kind, the last seven fields
// the time, and what lies between the first '_' and those fields the level. An early return skips
// the line that sets mValid, so callers must test mValid before using the other fields, some of
// which may already be filled.
CSaveGameInfo::CSaveGameInfo(const WString& fileName) : mFileName(fileName) {
    if (fileName.empty())
        return;
    switch (fileName[0]) {
    case u'a': case u'A': mKind = kAuto; break;
    case u'q': case u'Q': mKind = kQuick; break;
    case u'u': case u'U': mKind = kUser; break;
    default: return;
    }
    const size_t first = fileName.find(u'_');
    if (first == WString::npos)
        return;
    // The timestamp is the last seven fields, so the level part may hold
    // '_' itself (a level "Big_Town" reads back as "Big_Town").
    const WString rest = fileName.substr(first + 1);
    size_t cut = WString::npos;
    size_t fields = 0;
    // Counts underscores from the end. In "Big_Town_0001_02_03_04_05_06_007" the seventh is the
    // one before "0001", so cut is 8 and the level is "Big_Town".
    for (size_t i = rest.size(); i-- > 0;)
        if (rest[i] == u'_' && ++fields == 7) {
            cut = i;
            break;
        }
    if (cut == WString::npos)
        return;
    // These widths match the padding Format writes. A longer number fails, because the character
    // after the width is then a digit and not the separator.
    static const size_t kWidths[7] = {4, 2, 2, 2, 2, 2, 3};
    int32_t* const values[7] = {&mYear, &mMonth, &mDay, &mHour, &mMinute, &mSecond, &mMillisecond};
    size_t at = cut + 1;
    for (int k = 0; k < 7; ++k) {
        size_t used = 0;
        if (!ReadNumber(rest, at, kWidths[k], values[k], &used))
            return;
        at += used;
        // Each field but the last ends at its separator; what follows the
        // last one is not read.
        if (k < 6) {
            if (at >= rest.size() || rest[at] != u'_')
                return;
            ++at;
        }
    }
    mLevelName = rest.substr(0, cut);
    mTitle = WString(kKindLabels[mKind]) + ::Format(u" %02d.%02d.%04d %02d:%02d:%02d.%03d", mDay, mMonth, mYear,
                                                    mHour, mMinute, mSecond, mMillisecond);
    mValid = 1;
}

// Compares field by field with the kind first, so time decides only between entries of one kind:
// any entry of kind 2 ranks above any of kind 1, however old it is.
bool CSaveGameInfo::IsLess(const CSaveGameInfo& o) const {
    const int32_t a[8] = {mKind, mYear, mMonth, mDay, mHour, mMinute, mSecond, mMillisecond};
    const int32_t b[8] = {o.mKind, o.mYear, o.mMonth, o.mDay, o.mHour, o.mMinute, o.mSecond, o.mMillisecond};
    return std::lexicographical_compare(a, a + 8, b, b + 8);
}

// ---- lists --------------------------------------------------------------------------------------

std::vector<WString> (*CSaveGameList::sListFolder)(const std::string& folder) = ListFolder;

// A missing profile folder leaves the list empty. A kindFilter of 3 lets all kinds through. Names
// that do not parse as saved games are dropped, so other files in the folder do not show up.
CSaveGameList::CSaveGameList(int32_t kindFilter, bool levelFilter, const WString& levelFile) {
    const std::string folder = ProfileFolderNative();
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return;
    const WString wanted = LowerCopy(levelFile);
    for (const WString& name : sListFolder(folder)) {
        auto entry = std::make_unique<CSaveGameInfo>(name);
        if (!entry->mValid || (kindFilter != 3 && entry->mKind != kindFilter))
            continue;
        // Parsed entries carry no extension, so it is added before comparing. Both sides are
        // lowered, so "Big_Town" matches the level file "big_town.xml".
        if (levelFilter && LowerCopy(entry->mLevelName + u".xml") != wanted)
            continue;
        mEntries.push_back(std::move(entry));
    }
    // Greatest first; of equal entries the one met first stays first.
    std::stable_sort(mEntries.begin(), mEntries.end(),
                     [](const std::unique_ptr<CSaveGameInfo>& a, const std::unique_ptr<CSaveGameInfo>& b) {
                         // The arguments are swapped to sort in descending order.
                         return b->IsLess(*a);
                     });
}

// Null for an empty list. The entry stays owned by the list, so the pointer must not be used after
// the list is gone or the entry is erased.
const CSaveGameInfo* CSaveGameList::GetNewest() const {
    const CSaveGameInfo* best = nullptr;
    for (const auto& e : mEntries)
        if (!best || best->IsLess(*e))
            best = e.get();
    return best;
}

// The entry leaves the list even when its file cannot be deleted; the result tells whether the
// file went. Later entries move down by one, so a loop that erases should run from the end.
bool CSaveGameList::Erase(size_t index) {
    if (index >= mEntries.size())
        return false;
    const bool removed = RemoveInProfile(mEntries[index]->mFileName);
    mEntries.erase(mEntries.begin() + std::ptrdiff_t(index));
    return removed;
}

// ---- the profile folder -------------------------------------------------------------------------

bool IsPlainSaveName(const WString& name) {
    if (name.empty() || name == u"." || name == u"..")
        return false;
    // Separators and the colon could lead out of the profile folder, and control characters have
    // no place in a name.
    for (char16_t c : name)
        if (c < 0x20 || c == u'/' || c == u'\\' || c == u':' || c == 0x7F)
            return false;
    // Refuses names made of dots alone, such as "...", which the first test does not catch.
    return name.find_first_not_of(u'.') != WString::npos;
}

// The path in the form the commands use, relative and with backslashes: "Profiles\default\" for
// the default profile. A file name can be appended directly.
WString GetProfilePath() {
    return u"Profiles\\" + Utf8ToWide(ProfileNameNative()) + u"\\";
}

std::string ProfileFolderNative() {
    return JoinNativePath(JoinNativePath(CurrentFolder(), "Profiles"), ProfileNameNative());
}

// ---- commands -----------------------------------------------------------------------------------

bool SavedGamesAvailable() { return AIWorld().save && AIWorld().load; }

void SaveGameNotAvailable(const char16_t* command) {
    CLogger::Instance().Write(
        String(Format(u"[World] %s: saved games are not available without an AI world; nothing was loaded, saved "
                      u"or erased\n",
                      command)),
        kLogMain);
}

void SaveGameNotMade(const char16_t* command) {
    CLogger::Instance().Write(
        String(Format(u"[World] %s: this engine makes no quick or named saved games (save.auto writes one); nothing "
                      u"was saved\n",
                      command)),
        kLogMain);
}

namespace {

// A saved game's path as the commands give it (below the working folder,
// backslash separators) on this disk.
std::string SavedGameNative(const WString& path) {
    // A path that is already absolute on this disk is used as it is; anything else is placed below
    // the working folder. The empty test guards the look at the first character.
    const std::string native = ToNativePath(String(path));
    return !native.empty() && native[0] == '/' ? native : JoinNativePath(CurrentFolder(), native);
}

void LogSavedGame(const WString& path, const char16_t* what) {
    CLogger::Instance().Write(String(Format(u"[World] saved game \"%s\": %s\n", path.c_str(), what)), kLogMain);
}

// One record shared by the whole save: SaveGameFile resets and fills it, RefuseSavedGame adds a
// reason while the save runs, and LastSavedGame shows it to callers. It holds the latest attempt
// only.
SavedGameOutcome& Outcome() {
    static SavedGameOutcome outcome;
    return outcome;
}

}  // namespace

const SavedGameOutcome& LastSavedGame() { return Outcome(); }

// Lets a part of the world refuse the save under way. A refusal made before SaveGameFile starts is
// lost, because that function resets the record first.
void RefuseSavedGame(const WString& why) {
    SavedGameOutcome& outcome = Outcome();
    if (outcome.refused)
        return;  // the first part that refused says why
    outcome.refused = true;
    outcome.why = why;
}

// Reads the whole file into memory, then hands it to the header reader and the world in the order
// SaveGameFile wrote them. Nothing of the world is touched until the file and its header have been
// read.
bool CWorld::LoadGameFile(const WString& path) {
    std::ifstream in(SavedGameNative(path), std::ios::binary);
    std::vector<char> bytes;
    if (in) {
        in.seekg(0, std::ios::end);
        // A failed seek gives -1, and the buffer takes a 32-bit size, so sizes outside that range
        // are not read.
        const std::streamoff size = in.tellg();
        in.seekg(0, std::ios::beg);
        if (size >= 0 && uint64_t(size) <= UINT32_MAX) {
            bytes.resize(size_t(size));
            if (!in.read(bytes.data(), size))
                bytes.clear();
        }
    }
    // A file of zero bytes opens and reads without error, so emptiness is tested as well as the
    // stream.
    if (!in || bytes.empty()) {
        LogSavedGame(path, u"the file cannot be read");
        return false;
    }
    CSaveBuffer buffer;
    if (!buffer.Assign(bytes.data(), uint32_t(bytes.size()))) {
        LogSavedGame(path, u"the file cannot be read");
        return false;
    }
    if (!loadVistaRichSaveHeader(&buffer)) {
        LogSavedGame(path, u"the saved-game header does not read");
        return false;
    }
    // Load logs which of its parts failed.
    if (Load(&buffer) != 1) {
        LogSavedGame(path, u"the world's stream does not load");
        return false;
    }
    return true;
}

// Builds the complete stream in memory before touching the disk, so a world that cannot be saved
// leaves the folder as it was. The record tells the caller how it ended: written is set only after
// the file is in place.
bool CWorld::SaveGameFile(const WString& path) {
    SavedGameOutcome& outcome = Outcome();
    outcome = SavedGameOutcome{};
    // A part's own refusal takes precedence over the general reason passed in, both in the record
    // and in the log.
    const auto failed = [&](const char16_t* why) {
        if (!outcome.refused)
            outcome.why = why;
        LogSavedGame(path, outcome.refused ? (u"refused: " + outcome.why).c_str() : why);
        return false;
    };
    if (!SavedGamesAvailable()) {
        outcome.why = u"no AI world to save";
        LogSavedGame(path, outcome.why.c_str());
        return false;
    }
    CSaveBuffer buffer;
    buffer.Reset(true);
    const size_t folderEnd = path.find_last_of(u"\\/");
    // The header gets the bare file name: "Profiles\default\asave_x" gives "asave_x".
    const WString name = folderEnd == WString::npos ? path : path.substr(folderEnd + 1);
    if (!saveVistaRichSaveHeader(&buffer, name))
        return failed(u"the saved-game header cannot be made");
    if (Save(&buffer) != 1)
        return failed(u"the world's stream cannot be made");
    const std::string native = SavedGameNative(path);
    std::error_code ec;
    // The error code is not examined because a folder that could not be made shows up as a failed
    // write just below.
    fs::create_directories(fs::path(native).parent_path(), ec);
    // Through a temporary file: a failed write leaves the older file whole.
    if (!WriteFileReplacing(String(Utf8ToWide(native)), buffer.GetData(), buffer.GetSize()))
        return failed(u"the file cannot be written");
    outcome.written = true;
    return true;
}

void SaveGameLoadLatest(CWorld& world, int32_t kind) {
    const char16_t* command = kind == CSaveGameInfo::kAuto ? u"load.auto" : u"load.quick";
    if (!SavedGamesAvailable()) {
        SaveGameNotAvailable(command);
        return;
    }
    // Looks only at saves of the requested kind that belong to the current level, so a save from
    // another level is never picked here.
    CSaveGameList list(kind, true, gGameLevelDescription().levelFile.str());
    const CSaveGameInfo* newest = list.GetNewest();
    // Having no matching save is not an error, so the command ends without a message.
    if (!newest)
        return;
    FreeThumbnail();
    const char16_t* flag = kind == CSaveGameInfo::kAuto ? u"gui.slmsg.autoload" : u"gui.slmsg.quickload";
    // The flag is 1 just while the file loads and is cleared on success and failure alike, before
    // anything else happens.
    SetConsoleVariable(flag, u"1");
    // The entry belongs to list, which stays alive to the end of the function, so its name is
    // still valid in the log line below.
    const bool loaded = world.LoadGameFile(GetProfilePath() + newest->mFileName);
    SetConsoleVariable(flag, u"0");
    if (loaded)
        FinishLoad();
    else
        CLogger::Instance().Write(String(Format(u"[World] %s: \"%s\" cannot be read\n", command,
                                                newest->mFileName.c_str())),
                                  kLogMain);
}

void SaveGameLoadUser(CWorld& world, const WString& fileName) {
    if (fileName.empty())
        return;
    // Reachable from scripts: a plain saved-game name of the profile only.
    const CSaveGameInfo info(fileName);
    if (!IsPlainSaveName(fileName) || !info.mValid) {
        LogRefused(u"load.user", fileName);
        return;
    }
    if (!SavedGamesAvailable()) {
        SaveGameNotAvailable(u"load.user");
        return;
    }
    const WString levelFile = info.mLevelName + u".xml";
    FreeThumbnail();
    // A save of another level needs that level first, so it is started through the console with
    // mLoadAI at 0. The flag is back at 1 before the saved game itself is read.
    if (gGameLevelDescription().levelFile.str() != levelFile) {
        world.mLoadAI = 0;
        if (CCmdManager* console = CCmdManager::Instance())
            console->Execute(String(u"game.level"), levelFile, false);
        world.mLoadAI = 1;
    }
    if (world.LoadGameFile(GetProfilePath() + fileName))
        FinishLoad();
    else
        CLogger::Instance().Write(String(Format(u"[World] load.user: \"%s\" cannot be read\n", fileName.c_str())),
                                  kLogMain);
}

void SaveGameSaveAuto(CWorld& world) {
    // Until the save runs, none was written.
    Outcome() = SavedGameOutcome{};
    // The game side can switch automatic saves off; an unset hook means they are allowed. The
    // record was already reset, so LastSavedGame does not report an older success.
    if (GameSide().noAutoSave && GameSide().noAutoSave())
        return;
    if (!SavedGamesAvailable()) {
        SaveGameNotAvailable(u"save.auto");
        return;
    }
    // The entry takes the level and the current time, and its name is fixed here, so the clean-up
    // below can recognise the new file. With no level loaded it is not valid and nothing is saved.
    const CSaveGameInfo entry(CSaveGameInfo::kAuto);
    if (!entry.mValid)
        return;
    SetConsoleVariable(u"gui.slmsg.autosave", u"1");
    const bool saved = world.SaveGameFile(GetProfilePath() + entry.mFileName);
    SetConsoleVariable(u"gui.slmsg.autosave", u"0");
    if (!saved) {
        // The player's line: what was refused and why, and what is left.
        const SavedGameOutcome& outcome = LastSavedGame();
        // Counted after the failure, so the message tells the player whether an earlier automatic
        // save of this level still exists.
        const bool older =
            CSaveGameList(CSaveGameInfo::kAuto, true, gGameLevelDescription().levelFile.str()).GetCount() > 0;
        const WString what = outcome.refused ? u"the save was refused: " + outcome.why
                                             : Format(u"\"%s\" cannot be written: %s", entry.mFileName.c_str(),
                                                      outcome.why.c_str());
        CLogger::Instance().Write(String(Format(u"[World] save.auto: %s; %s\n", what.c_str(),
                                                older ? u"the older saves stay" : u"no saved game was written")),
                                  kLogMain);
        return;
    }
    // One automatic save per level, and only once the new one is written.
    // Every erase removes its entry, so this ends even when the files
    // cannot be deleted.
    CSaveGameList list(CSaveGameInfo::kAuto, true, gGameLevelDescription().levelFile.str());
    // Runs from the last index down, because Erase shifts the entries behind the erased one. With
    // three entries the order is 2, 1, 0, and the entry just written is skipped by its name.
    for (size_t i = list.GetCount(); i-- > 0;)
        if (list.Get(i)->mFileName != entry.mFileName)
            list.Erase(i);
}

// The name comes straight from a command, so it must be plain before it is joined to the profile
// folder. It need not parse as a saved game, and a file that is not there is passed over silently.
void SaveGameEraseFile(const WString& fileName) {
    if (!IsPlainSaveName(fileName)) {
        LogRefused(u"save.erase_file", fileName);
        return;
    }
    RemoveInProfile(fileName);
}
