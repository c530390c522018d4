/*
 * Replaces a group of level files so that either all the new ones stand or the old ones can be put
 * back. Each write goes to a synced temporary beside its target; Commit then keeps backups, writes
 * a journal of targets and backups, renames the temporaries into place and syncs their folders.
 * Removing the journal is what makes the save final. If the process stops before that,
 * RecoverLevel reads the journal on the next open and undoes the renames, then sweeps up leftover
 * files. The list mFiles carries each target through these steps.
 */
#include "Engine/interface/LevelSave.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <set>

#include "Engine/core/File.h"
#include "Engine/core/Logger.h"
#include "Engine/core/PathResolver.h"
#include "Engine/core/Store.h"
#include "Engine/scene/LevelFileNames.h"

namespace {

namespace fs = std::filesystem;

// IsLeftover recognises a save's files by the ".~" that starts their suffix, and RecoverLevel cuts
// the journal suffix off by its length to get the level's folder back.
constexpr char kBackupSuffix[] = ".~old";
constexpr char kJournalSuffix[] = ".~journal";
// RecoverLevel restores only from a text that starts with this line, so a changed head means
// journals already on disk are not replayed.
constexpr char kJournalHead[] = "TESSAND SAVE JOURNAL 1";

void Log(const WString& text) { CLogger::Instance().Write(String(text), kLogMain); }

WString Native(const std::string& path) { return Utf8ToWide(path); }

bool Exists(const std::string& path, struct stat* st = nullptr) {
    struct stat own;
    return ::stat(path.c_str(), st ? st : &own) == 0;
}

std::string LowerUtf8(const std::string& text) { return WideToUtf8(LowerCopy(Utf8ToWide(text))); }

// Case-blind key of a native path, for "one target per name".
WString Key(const std::string& path) { return LowerCopy(Utf8ToWide(path)); }

// Examples: "/d/World/a.xml" gives "/d/World", "/a.xml" gives "/", and a bare "a.xml" gives ".",
// so the result can be opened as a folder in each case.
std::string Parent(const std::string& path) {
    const size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? std::string(".") : cut == 0 ? std::string("/") : path.substr(0, cut);
}

// The normalising works on the text alone and follows no links. It lets FindTarget match two
// spellings of one path, and keeps journal entries valid when the next run starts in another
// working folder.
std::string Absolute(const std::string& path) {
    std::error_code ec;
    const fs::path p = fs::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

// On false, out may hold the part read before the error, so callers use it only after true.
bool ReadWhole(const std::string& path, std::string& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    out.clear();
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Writes and syncs a new file (replacing any file of that name).
bool WriteWhole(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    size_t done = 0;
    // write may take fewer bytes than it is given, so the loop goes on from where the last call
    // stopped.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += size_t(n);
    }
    // The sync comes before the caller renames or relies on the file, so a name never leads to
    // bytes that are still only in memory. The close runs whether or not the sync worked, and its
    // own error counts too.
    const bool ok = ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

// The old target kept as a backup: a second name for the same file where
// the file system allows it, else a copy with the same permission bits.
bool MakeBackup(const std::string& target, const std::string& backup) {
    ::unlink(backup.c_str());
    // link fails when the new name is already taken, hence the unlink before it. With a second
    // name, renaming the temporary over the target later leaves the old content reachable under
    // the backup name.
    if (::link(target.c_str(), backup.c_str()) == 0)
        return true;
    struct stat st;
    std::string bytes;
    // The mode given to open is narrowed by the process's umask, so chmod sets the exact bits
    // afterwards.
    return ::stat(target.c_str(), &st) == 0 && ReadWhole(target, bytes) &&
           WriteWhole(backup, bytes, st.st_mode & 07777) && ::chmod(backup.c_str(), st.st_mode & 07777) == 0;
}

// The name of what a save keeps beside a file: the file's name and the
// suffix, or, where that is longer than a file name can be (a level whose
// name is near the longest), "~" and a digest of the file's name with it.
std::string DigestStem(const std::string& name) {
    // RecoverLevel computes this digest again to recognise leftovers, so the same name must give
    // the same text in every run. The result is 17 characters, "~" and 16 hex digits, which fits
    // the buffer with its end mark.
    uint64_t h = 1469598103934665603ull;
    for (const char c : name)
        h = (h ^ uint8_t(c)) * 1099511628211ull;
    char digest[20];
    std::snprintf(digest, sizeof digest, "~%016llx", static_cast<unsigned long long>(h));
    return digest;
}

// Where NAME_MAX is 255, a 250-byte name still takes ".~old" (5 bytes) as it is, while a 251-byte
// name is replaced by its digest. The count is in UTF-8 bytes, not in letters.
std::string BesideName(const std::string& name, const std::string& suffix) {
    return name.size() + suffix.size() <= size_t(NAME_MAX) ? name + suffix : DigestStem(name) + suffix;
}

std::string Beside(const std::string& target, const std::string& suffix) {
    const size_t slash = target.rfind('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    return target.substr(0, start) + BesideName(target.substr(start), suffix);
}

// What a save leaves beside a file: its temporaries ("<name>.~save<pid>.<n>"
// of a level save, "<name>.~<pid>.<n>" of a single file) and its backup.
// True, with the name of the file it was left beside, for such a name.
bool IsLeftover(const std::string& name, std::string& target) {
    if (name.size() > sizeof kBackupSuffix - 1 &&
        name.compare(name.size() - (sizeof kBackupSuffix - 1), std::string::npos, kBackupSuffix) == 0) {
        target = name.substr(0, name.size() - (sizeof kBackupSuffix - 1));
        return !target.empty();
    }
    // The last ".~" is taken, so the journal's own temporary "Abc.~journal.~save12.0" yields
    // "Abc.~journal" as the file it was left beside.
    const size_t mark = name.rfind(".~");
    if (mark == std::string::npos || mark == 0)
        return false;
    target = name.substr(0, mark);
    size_t at = mark + 2;
    if (name.compare(at, 4, "save") == 0)
        at += 4;
    // What follows must be digits, one dot and digits: "a.xml.~save123.4" passes, "a.xml.~save123"
    // has no dot and fails, and "a.xml.~journal" fails at its first letter.
    size_t digits = 0, dots = 0;
    for (; at < name.size(); ++at) {
        if (name[at] == '.' && digits > 0 && dots == 0) {
            ++dots;
            digits = 0;
        } else if (name[at] >= '0' && name[at] <= '9') {
            ++digits;
        } else {
            return false;
        }
    }
    return dots == 1 && digits > 0;
}

// Whether a level save writes a file of that path inside the level's folder
// (lower case, '/' between its parts): a file of the list, or a mission
// script, which a save under a new name copies.
bool SavedInLevelFolder(const std::string& relative) {
    // Entries marked beside lie next to the level's folder, not in it; RecoverLevel matches those
    // by name in its second search.
    for (size_t i = 0; i < kLevelFileCount; ++i) {
        const LevelFileName& file = LevelFileNames()[i];
        std::string name = LowerUtf8(WideToUtf8(file.name));
        std::replace(name.begin(), name.end(), '\\', '/');
        if (!file.beside && name == relative)
            return true;
    }
    const std::string scripts = "scripts/", lua = ".lua";
    // Only scripts directly in the folder count: "scripts/a.lua" passes, while "scripts/sub/a.lua"
    // has a further slash and "scripts/.lua" has no name before the ending.
    return relative.size() > scripts.size() + lua.size() && relative.compare(0, scripts.size(), scripts) == 0 &&
           relative.find('/', scripts.size()) == std::string::npos &&
           relative.compare(relative.size() - lua.size(), lua.size(), lua) == 0;
}

// The journal of a level: beside its folder, where the store keeps it.
std::string JournalOf(const WString& levelName) {
    // An empty result means there is no journal, either for want of a level name or because the
    // store gives no folder. For a level folder "/d/World/Abc" the journal is
    // "/d/World/Abc.~journal".
    std::string folder;
    if (levelName.empty() || !LevelFolderOnDisk(u"World\\" + levelName, folder))
        return {};
    return Absolute(folder) + kJournalSuffix;
}

}  // namespace

// Each hook, when set and returning true, makes its step count as failed before the disk is
// touched, so the failure paths of WriteFile, Commit and SyncFolder can be run on demand.
std::function<bool(const WString& storePath)> CLevelSaveTransaction::sFailWrite;
std::function<bool(const WString& storePath)> CLevelSaveTransaction::sFailRename;
std::function<bool(const std::string& folder)> CLevelSaveTransaction::sFailSync;

// A rename or unlink is an entry in the folder, and syncing the file does not cover it. Commit and
// Restore therefore sync folders before they take the journal away.
bool SyncFolder(const std::string& folder) {
    if (CLevelSaveTransaction::sFailSync && CLevelSaveTransaction::sFailSync(folder))
        return false;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Some file systems cannot sync a folder; they keep nothing to lose.
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
    ::close(fd);
    return ok;
}

CLevelSaveTransaction::CLevelSaveTransaction(WString levelName) : mLevelName(std::move(levelName)) {}

// A transaction dropped without Commit leaves the level as it was; after Commit, mDone is set on
// success and failure alike and nothing is left to do here.
CLevelSaveTransaction::~CLevelSaveTransaction() {
    if (!mDone)
        Abort();
}

// Targets match whatever their letter case, so a level file written twice under different
// spellings keeps one entry. The pointer leads into mFiles and must not be kept across a change to
// that list.
CLevelSaveTransaction::File* CLevelSaveTransaction::FindTarget(const std::string& target) {
    const WString key = Key(target);
    for (File& f : mFiles)
        if (Key(f.target) == key)
            return &f;
    return nullptr;
}

const CLevelSaveTransaction::File* CLevelSaveTransaction::FindTarget(const std::string& target) const {
    return const_cast<CLevelSaveTransaction*>(this)->FindTarget(target);
}

// Registers the target and hands out the path to write to, but does not create the file. As the
// entry is listed before any byte is written, Abort also clears up a half-written temporary.
bool CLevelSaveTransaction::TemporaryPath(const String& storePath, std::string& native) {
    CStore* store = GetStore();
    std::string target;
    if (!store || !store->ResolveForWrite(storePath, target)) {
        Log(Format(u"[Save] No folder takes \"%s\"\n", storePath.c_str()));
        Fail(storePath.str(), u"lies in no folder the editor may write");
        return false;
    }
    target = Absolute(target);
    struct stat st;
    // rename asks only for rights on the folder, so it would replace a write-protected file
    // without complaint. The mode bits are tested besides access because access grants root
    // writing even where no write bit is set.
    if (Exists(target, &st) && (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0)) {
        Log(Format(u"[Save] \"%s\" is write-protected or not a file: not replaced\n", storePath.c_str()));
        Fail(storePath.str(), u"is write-protected or not a file");
        return false;
    }
    // The process id keeps names apart between running editors, and the counter keeps them apart
    // within one.
    static std::atomic<uint32_t> sequence{0};
    // A second write of the same target supersedes the first: its temporary is deleted and the
    // digest no longer holds, so Commit renames only the latest content.
    if (File* f = FindTarget(target)) {
        std::remove(f->temporary.c_str());
        f->digested = false;
        f->temporary = Beside(f->target, ".~save" + std::to_string(::getpid()) + "." + std::to_string(sequence.fetch_add(1)));
        native = f->temporary;
        return true;
    }
    const std::string temporary =
        Beside(target, ".~save" + std::to_string(::getpid()) + "." + std::to_string(sequence.fetch_add(1)));
    mFiles.push_back(File{storePath.str(), target, temporary, {}});
    native = temporary;
    return true;
}

bool CLevelSaveTransaction::WriteFile(const String& storePath, const void* data, size_t size) {
    std::string native;
    if (!TemporaryPath(storePath, native))
        return false;
    // Null data is accepted only for an empty file, and the size must fit the 32-bit count that
    // DiskFile::Write takes.
    bool ok = (data || !size) && size <= 0xFFFFFFFFu && !(sFailWrite && sFailWrite(storePath.str()));
    {
        DiskFile file;
        ok = ok && file.Open(String(Native(native)), kFileCreate | kFileWrite);
        ok = ok && (size == 0 || file.Write(data, uint32_t(size)) == int32_t(size));
        ok = ok && file.Sync();
        file.Close();
    }
    if (!ok) {
        Log(Format(u"[Save] Cannot write \"%s\"\n", storePath.c_str()));
        Fail(storePath.str());
        return false;
    }
    // The digest is recorded only once the bytes are written and synced, so digested means that
    // the temporary holds exactly what was hashed.
    for (File& f : mFiles)
        if (f.temporary == native) {
            f.digest = Digest64(data, size);
            f.digested = true;
        }
    return true;
}

// Reads back what this save has written so far, from the temporary and not from the target, which
// still holds the old content. False when the save has no such file or it cannot be read.
bool CLevelSaveTransaction::ReadPending(const String& storePath, MemFile& out) const {
    CStore* store = GetStore();
    std::string target, bytes;
    if (!store || !store->ResolveForWrite(storePath, target))
        return false;
    const File* f = FindTarget(Absolute(target));
    if (!f || !ReadWhole(f->temporary, bytes))
        return false;
    // The memory file ends up rewound to its start, so the caller reads from the first byte; an
    // empty pending file gives an empty one and still returns true.
    out.Close();
    return out.Open(storePath, kFileReadWrite) && (bytes.empty() || out.Write(bytes.data(), uint32_t(bytes.size())) ==
                                                                        int32_t(bytes.size())) &&
           out.Seek(0, kSeekSet) == 0;
}

bool CLevelSaveTransaction::PendingDigest(const String& storePath, uint64_t& digest) const {
    CStore* store = GetStore();
    std::string target;
    if (!store || !store->ResolveForWrite(storePath, target))
        return false;
    const File* f = FindTarget(Absolute(target));
    if (!f)
        return false;
    // A temporary filled through the path from TemporaryPath, and not by WriteFile, has no
    // recorded digest, so the base class answers for it.
    if (!f->digested)
        return ALevelFileSink::PendingDigest(storePath, digest);
    digest = f->digest;
    return true;
}

// Only the first failure is kept, since later ones often follow from it. An empty mFailed means
// that nothing has failed, which is why a missing path is stored as "?".
void CLevelSaveTransaction::Fail(const WString& storePath, const WString& why) {
    if (mFailed.empty()) {
        mFailed = storePath.empty() ? WString(u"?") : storePath;
        mFailedReason = why;
    }
}

// A target that does not exist yet keeps an empty backup. WriteJournal writes that as "-", and
// both Restore and RecoverLevel then undo the file by deleting it.
bool CLevelSaveTransaction::KeepBackups() {
    for (File& f : mFiles) {
        struct stat st;
        if (!Exists(f.target, &st))
            continue;
        f.backup = Beside(f.target, kBackupSuffix);
        // The new file keeps the old one's permission bits.
        ::chmod(f.temporary.c_str(), st.st_mode & 07777);
        if (!MakeBackup(f.target, f.backup)) {
            Log(Format(u"[Save] Cannot keep the old \"%s\"\n", f.storePath.c_str()));
            Fail(f.storePath, u"could not be kept while it was replaced");
            return false;
        }
    }
    return true;
}

// Each line after the head is the target, a tab and the backup. The text goes through a temporary
// and a rename, so a reader finds a whole journal or none, and the folder sync makes it last
// before Commit replaces the first file.
bool CLevelSaveTransaction::WriteJournal() const {
    if (mJournal.empty())
        return true;
    std::string text = std::string(kJournalHead) + "\n";
    for (const File& f : mFiles)
        text += f.target + "\t" + (f.backup.empty() ? std::string("-") : f.backup) + "\n";
    const std::string temporary = Beside(mJournal, ".~save" + std::to_string(::getpid()) + ".0");
    if (!WriteWhole(temporary, text) || std::rename(temporary.c_str(), mJournal.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return SyncFolder(Parent(mJournal));
}

void CLevelSaveTransaction::RemoveJournal() const {
    if (!mJournal.empty() && ::unlink(mJournal.c_str()) == 0)
        SyncFolder(Parent(mJournal));
}

// Undoes the first renamed entries of mFiles, the ones whose targets already hold new content;
// later entries only lose their temporaries and backups.
void CLevelSaveTransaction::Restore(size_t renamed) {
    bool whole = true;
    // The test lowers the unsigned index before its use: renamed = 3 visits 2, 1 and 0, and
    // renamed = 0 visits nothing.
    for (size_t i = renamed; i-- > 0;) {
        File& f = mFiles[i];
        // A target that is already gone counts as put back when the save had added it.
        const bool back = f.backup.empty() ? ::unlink(f.target.c_str()) == 0 || errno == ENOENT
                                           : std::rename(f.backup.c_str(), f.target.c_str()) == 0;
        if (back) {
            f.backup.clear();  // renamed away, or never there
        } else {
            whole = false;
            Log(Format(u"[Save] Cannot put the old \"%s\" back\n", f.storePath.c_str()));
        }
    }
    std::set<std::string> folders;
    for (const File& f : mFiles) {
        std::remove(f.temporary.c_str());
        // A backup that could not go back stays for RecoverLevel.
        if (whole && !f.backup.empty())
            ::unlink(f.backup.c_str());
        folders.insert(Parent(f.target));
    }
    // The folders are synced before the journal goes, so the old names are on the disk by the time
    // the record of how to restore them disappears.
    for (const std::string& folder : folders)
        SyncFolder(folder);
    // A journal stays where the old files could not all be put back, so the
    // next open of the level tries again.
    if (whole)
        RemoveJournal();
}

// Once this returns, the transaction is finished whatever the result: mFiles is empty and mDone is
// set. False means that the save was given up, with the first failure in mFailed.
bool CLevelSaveTransaction::Commit() {
    if (Failed()) {
        Abort();
        return false;
    }
    mJournal = JournalOf(mLevelName);
    if (!KeepBackups() || !WriteJournal()) {
        if (!Failed())
            Fail(mFiles.empty() ? WString(u"World\\" + mLevelName) : mFiles.front().storePath,
                 u"could not be replaced: the save's note of what it replaces could not be written");
        // No target has been replaced at this point, so dropping the backups loses nothing. The
        // journal may already be in place when only its folder sync failed, hence its removal
        // below.
        for (File& f : mFiles)
            if (!f.backup.empty())
                ::unlink(f.backup.c_str());
        RemoveJournal();
        Abort();
        return false;
    }
    for (size_t i = 0; i < mFiles.size(); ++i) {
        const File& f = mFiles[i];
        if ((sFailRename && sFailRename(f.storePath)) || std::rename(f.temporary.c_str(), f.target.c_str()) != 0) {
            Log(Format(u"[Save] Cannot replace \"%s\": the old files are put back\n", f.storePath.c_str()));
            Fail(f.storePath, u"could not be replaced");
            // The index counts the renames that succeeded: if the third file fails, i is 2 and the
            // files at 1 and 0 are put back.
            Restore(i);
            mFiles.clear();
            mDone = true;
            return false;
        }
    }
    std::set<std::string> folders;
    for (const File& f : mFiles)
        folders.insert(Parent(f.target));
    for (const std::string& folder : folders)
        if (!SyncFolder(folder)) {
            Log(Format(u"[Save] Cannot sync the folder \"%s\": the old files are put back\n", Native(folder).c_str()));
            WString failed;
            for (const File& f : mFiles)
                if (Parent(f.target) == folder) {
                    failed = f.storePath;
                    break;
                }
            Fail(failed, u"could not be written to the disk (its folder did not sync)");
            Restore(mFiles.size());
            mFiles.clear();
            mDone = true;
            return false;
        }
    // The commit point: without the journal the new files stand.
    RemoveJournal();
    // The backups go only after the journal. In the other order, a stop in between would let
    // RecoverLevel delete the files this save added while the replaced ones had no backup to
    // return to, leaving a mix of old and new.
    for (const File& f : mFiles)
        if (!f.backup.empty())
            ::unlink(f.backup.c_str());
    mDone = true;
    mFiles.clear();
    return true;
}

// Removes temporaries only, so it belongs before the first rename; from then on Restore is needed.
// A second call finds an empty list and does nothing.
void CLevelSaveTransaction::Abort() {
    for (const File& f : mFiles)
        std::remove(f.temporary.c_str());
    mFiles.clear();
    mDone = true;
}

// Must run before the level's files are read, as CheckLevelForLoad does, and not while a save of
// the same level is under way: the sweep takes temporaries of any process id. Returns how many
// files were put back or removed.
int32_t CLevelSaveTransaction::RecoverLevel(const WString& levelName) {
    const std::string journal = JournalOf(levelName);
    if (journal.empty())
        return 0;
    int32_t count = 0;
    std::string text;
    if (ReadWhole(journal, text) && text.rfind(kJournalHead, 0) == 0) {
        Log(Format(u"[Save] A save of \"%s\" was cut off: its old files are put back\n", levelName.c_str()));
        std::set<std::string> folders;
        // at stands on the line break before the next entry, so the head is skipped and each entry
        // starts at at + 1; a line without a tab is passed over.
        size_t at = text.find('\n');
        while (at != std::string::npos && at + 1 < text.size()) {
            const size_t end = text.find('\n', at + 1);
            const std::string line = text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
            at = end;
            const size_t tab = line.find('\t');
            if (tab == std::string::npos)
                continue;
            const std::string target = line.substr(0, tab), backup = line.substr(tab + 1);
            folders.insert(Parent(target));
            if (backup == "-") {
                // The save added this file.
                if (::unlink(target.c_str()) == 0)
                    ++count;
            } else if (Exists(backup) && std::rename(backup.c_str(), target.c_str()) == 0) {
                // A backup that is missing leaves its target alone, as when Restore had already
                // put that one back. If the save stopped before this file's rename, both names may
                // be links to one file; rename then succeeds without removing the backup, and the
                // sweep below deletes it.
                ++count;
            }
        }
        for (const std::string& folder : folders)
            SyncFolder(folder);
    }
    if (Exists(journal) && ::unlink(journal.c_str()) == 0)
        SyncFolder(Parent(journal));

    // Temporaries and backups of saves that never committed, or that
    // committed without removing them: in the level's folders and beside
    // them (the description and the editor file). Only those left beside a
    // file a level save writes: a user's own file of such a name stays.
    const std::string folder = journal.substr(0, journal.size() - (sizeof kJournalSuffix - 1));
    const std::string world = Parent(folder);
    const std::string name = WideToUtf8(levelName);
    // Paths are gathered first and deleted after both searches, because removing entries while a
    // folder is being read leaves it open what the iterator returns next.
    std::vector<std::string> doomed;
    std::error_code ec;
    std::string target;
    if (fs::is_directory(folder, ec))
        for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file(ec) && IsLeftover(it->path().filename().string(), target) &&
                SavedInLevelFolder(
                    LowerUtf8((it->path().lexically_relative(folder).parent_path() / target).generic_string())))
                doomed.push_back(it->path().string());
    // These are the names a save uses beside the level's folder, each also as the digest that
    // Beside puts in place of a name too long for its suffix.
    const std::string own[] = {LowerUtf8(name + ".xml"),
                               LowerUtf8(name + ".editor.xml"),
                               LowerUtf8(name + kJournalSuffix),
                               DigestStem(name + ".xml"),
                               DigestStem(name + ".editor.xml"),
                               DigestStem(name + kJournalSuffix)};
    for (fs::directory_iterator it(world, ec), end; !ec && it != end; it.increment(ec))
        if (IsLeftover(it->path().filename().string(), target) &&
            std::find(std::begin(own), std::end(own), LowerUtf8(target)) != std::end(own))
            doomed.push_back(it->path().string());
    for (const std::string& path : doomed)
        if (::unlink(path.c_str()) == 0)
            ++count;
    if (!doomed.empty())
        Log(Format(u"[Save] %d files left by unfinished saves of \"%s\" removed\n", int32_t(doomed.size()),
                   levelName.c_str()));
    return count;
}

// Trailing separators are dropped first, so "World\Abc\" and "World\Abc" resolve alike. True says
// only that a native path was found; MakeLevelFolder may still have to create the folder.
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
    // Only the last folder of the path is made, so its parent must exist. EEXIST is also reported
    // when a plain file has the name, which is why the result is checked to be a folder.
    if (::mkdir(native.c_str(), 0755) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    return ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
