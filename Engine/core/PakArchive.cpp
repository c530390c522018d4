/*
 * Loads a package's directory into a tree of folders and files when the archive is constructed,
 * then serves entries from it by path. The directory is scrambled as one running sequence broken
 * only by entry data, so its records must be read strictly in order, each byte once. Any error on
 * the way discards the whole tree and leaves the archive invalid. Open binds a decoding stream to
 * the entry found, and that stream's reads come back through ReadEntry, which shares a single
 * package file among the streams under mFileLock.
 */
#include "Engine/core/PakArchive.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Engine/core/ByteOrder.h"
#include "Engine/core/Logger.h"
#include "Engine/core/PackageFile.h"

// ================================================================ AByteScrambler

namespace {

// Both expect n from 0 to 7 and undo each other: 0x06 rotated right by 1 is 0x03, and rotated left
// again 0x06.
inline uint8_t RotateRight(uint8_t b, int n) { return n ? uint8_t((b >> n) | (b << (8 - n))) : b; }
inline uint8_t RotateLeft(uint8_t b, int n) { return n ? uint8_t((b << n) | (b >> (8 - n))) : b; }

}  // namespace

// Counter and previous byte live on between calls, so a run gives the same result however it is
// split. With counter 1 and previous 0x10, a stored 0x06 rotates to 0x03 and becomes 0x13.
void AByteScrambler::Unscramble(uint8_t* bytes, size_t count) {
    int counter = mCounter & 7;
    uint8_t previous = mPrevious;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t stored = bytes[i];
        bytes[i] = uint8_t(RotateRight(stored, counter) ^ previous);
        // The chain runs over the stored byte, not the decoded one, so it is saved before being
        // overwritten in place.
        previous = stored;
        counter = (counter + 1) & 7;
    }
    mCounter = counter;
    mPrevious = previous;
}

// The exact inverse, with the steps in opposite order: 0x13 with previous 0x10 gives 0x03, rotated
// left by 1 gives 0x06. Here the chained byte is the result, which is what Unscramble will see as
// stored.
void AByteScrambler::Scramble(uint8_t* bytes, size_t count) {
    int counter = mCounter & 7;
    uint8_t previous = mPrevious;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t stored = RotateLeft(uint8_t(bytes[i] ^ previous), counter);
        bytes[i] = stored;
        previous = stored;
        counter = (counter + 1) & 7;
    }
    mCounter = counter;
    mPrevious = previous;
}

// ================================================================ directory reading

namespace {

// Reads the directory through a buffer, unscrambling as it goes, and checks
// every length and offset against the size of the package file.
class DirReader {
public:
    // The file and the package name are held by reference and must outlive the reader. The size is
    // taken once, and later checks measure against it.
    DirReader(AFile& file, const String& packageName)
        : mFile(file), mPackage(packageName), mSize(file.GetSize()), mBuffer(kBufferSize) {}

    uint64_t Position() const { return mPos; }
    uint64_t Remaining() const { return mPos < mSize ? mSize - mPos : 0; }

    bool ReadRaw(uint8_t* out, size_t count) {
        while (count > 0) {
            // True at the start, when the buffer is used up, and after a Skip that leaves it. A
            // jump that stays inside the buffer costs no file access.
            if (mPos < mBufStart || mPos >= mBufStart + mBufLen) {
                if (!Refill()) return false;
            }
            const size_t offset = size_t(mPos - mBufStart);
            const size_t n = std::min(count, mBufLen - offset);
            std::memcpy(out, mBuffer.data() + offset, n);
            out += n;
            count -= n;
            mPos += n;
        }
        return true;
    }

    // Directory fields have to come through here: a byte read past the scrambler would spoil the
    // decoding of those after it.
    bool Read(uint8_t* out, size_t count) {
        if (!ReadRaw(out, count)) return false;
        mScrambler.Unscramble(out, count);
        return true;
    }

    bool Read32(uint32_t& value) {
        uint8_t b[4];
        if (!Read(b, 4)) return false;
        value = LoadLE32(b);
        return true;
    }

    bool Read8(uint8_t& value) { return Read(&value, 1); }

    // Entry data lies outside the scrambled sequence.
    void Skip(uint64_t count) { mPos += count; }

    AByteScrambler& Scrambler() { return mScrambler; }

    // Returns false in every case, so a caller can log and give up in one statement.
    bool Fail(const char16_t* what) {
        LOG_ERROR(kLogMain, String(Format(u"[APakArchive] Package \"%s\" is damaged: %s (at byte %u)\n",
                                          mPackage.c_str(), what, unsigned(mPos))));
        return false;
    }

private:
    static constexpr size_t kBufferSize = 65536;

    bool Refill() {
        if (mPos >= mSize) return false;
        // The position is set anew for each refill because Skip moves only mPos, not the file.
        if (mFile.Seek(int32_t(mPos), kSeekSet) != mPos) return false;
        mBufStart = mPos;
        // Asks for no more than the file still has: at 65536 of 100000 bytes that is 34464.
        mBufLen = mFile.Read(mBuffer.data(), uint32_t(std::min<uint64_t>(kBufferSize, mSize - mPos)));
        return mBufLen > 0;
    }

    AFile& mFile;
    const String& mPackage;
    const uint64_t mSize;
    std::vector<uint8_t> mBuffer;
    uint64_t mBufStart = 0;
    size_t mBufLen = 0;
    uint64_t mPos = 0;
    AByteScrambler mScrambler;
};

// Check value, name length and name, shared by folders and files.
bool ReadName(DirReader& in, String& name) {
    uint32_t check = 0, length = 0;
    if (!in.Read32(check) || !in.Read32(length)) return in.Fail(u"the directory ends early");
    // Checked before anything is allocated, so a damaged length cannot ask for a huge buffer. The
    // length counts 16-bit units, hence the doubling, done in 64 bits so that it cannot wrap.
    if (int32_t(length) < 0 || int32_t(length) > kPakMaxNameLength || uint64_t(length) * 2 > in.Remaining()) {
        return in.Fail(u"a name length does not fit the file");
    }
    std::vector<uint8_t> bytes(size_t(length) * 2);
    if (!bytes.empty() && !in.Read(bytes.data(), bytes.size())) return in.Fail(u"the directory ends early");
    WString text;
    text.reserve(length);
    for (uint32_t i = 0; i < length; ++i) {
        const char16_t unit = LoadLE16(&bytes[i * 2]);
        // A zero unit ends the name early. The bytes behind it have already been read, so the
        // scrambler stays in step.
        if (unit == 0) break;
        text.push_back(unit);
    }
    name = String(std::move(text));
    // The hash is taken from the name as it will be stored, after any cut at a zero unit.
    if (check != name.GetHash()) return in.Fail(u"a check value does not match its name");
    return true;
}

bool ReadFileRecord(DirReader& in, APackageEntry& entry) {
    if (!ReadName(in, entry.name)) return false;
    uint32_t size = 0, stored = 0, crc = 0;
    if (!in.Read32(size) || !in.Read32(stored) || !in.Read32(crc)) return in.Fail(u"the directory ends early");
    if (int32_t(size) < 0) return in.Fail(u"an entry size is negative");
    if (int32_t(stored) < 0 || stored > in.Remaining()) return in.Fail(u"an entry runs past the end of the file");
    // Keeps the offset and the end of the data within int32_t, the type of dataOffset and of the
    // position given to the file's Seek.
    if (in.Position() + stored > uint64_t(INT32_MAX)) return in.Fail(u"an entry lies beyond 2 GB");
    entry.size = int32_t(size);
    entry.storedSize = int32_t(stored);
    entry.crc = crc;
    // Has to be noted before Skip: the data starts right behind the CRC field.
    entry.dataOffset = int32_t(in.Position());
    in.Skip(stored);
    // The scrambler did not see the skipped data, so this byte continues the sequence from the
    // last byte of the CRC field.
    uint8_t end = 0xFF;
    if (!in.Read8(end)) return in.Fail(u"the directory ends early");
    if (end != kPakKindEnd) return in.Fail(u"an entry's end marker is wrong");
    uint32_t check = 0;
    if (!in.Read32(check)) return in.Fail(u"the directory ends early");
    if (check != entry.name.GetHash()) return in.Fail(u"an entry's closing check value does not match its name");
    return true;
}

// Reads one folder and calls itself for each folder inside it, until the end marker and the
// repeated check value close the record. The root comes in with depth 0.
bool ReadFolderRecord(DirReader& in, APackageDir& dir, int depth) {
    if (!ReadName(in, dir.name)) return false;
    for (;;) {
        uint8_t kind = 0;
        if (!in.Read8(kind)) return in.Fail(u"the directory ends early");
        if (kind == kPakKindEnd) {
            uint32_t check = 0;
            if (!in.Read32(check)) return in.Fail(u"the directory ends early");
            if (check != dir.name.GetHash()) return in.Fail(u"a folder's closing check value does not match its name");
            return true;
        }
        if (kind == kPakKindFolder) {
            // Each level takes a stack frame, so the limit keeps a damaged file from exhausting
            // the stack.
            if (depth + 1 > kPakMaxDepth) return in.Fail(u"folders are nested too deep");
            auto child = std::make_unique<APackageDir>();
            if (!ReadFolderRecord(in, *child, depth + 1)) return false;
            const String key = child->name;
            // A second folder of the same name replaces the first with all it held; files below
            // behave alike.
            dir.folders[key] = std::move(child);
        } else if (kind == kPakKindFile) {
            auto entry = std::make_unique<APackageEntry>();
            if (!ReadFileRecord(in, *entry)) return false;
            const String key = entry->name;
            dir.files[key] = std::move(entry);
        }
        // Any other kind byte carries nothing and is passed over.
    }
}

}  // namespace

// ================================================================ APackageDir

WString SplitPathHead(WString& path) {
    // Either separator cuts. "a\b/c" gives "a" and leaves "b/c"; "a" and "a\" both give "a" and
    // leave nothing; "\a" gives an empty head, which the lookups take as no match.
    const size_t cut = path.find_first_of(u"\\/");
    WString head;
    if (cut == WString::npos) {
        head.swap(path);
    } else {
        head = path.substr(0, cut);
        path.erase(0, cut + 1);
    }
    return head;
}

// Walks down one folder per path part and treats the last part as a file. An empty path and
// leading or doubled separators find nothing. The result points into the tree and lasts only as
// long as it does.
const APackageEntry* APackageDir::FindFile(const WString& path) const {
    WString rest = path;
    const APackageDir* dir = this;
    for (;;) {
        const WString head = SplitPathHead(rest);
        if (head.empty()) return nullptr;
        if (rest.empty()) {
            auto it = dir->files.find(String(head));
            return it == dir->files.end() ? nullptr : it->second.get();
        }
        auto it = dir->folders.find(String(head));
        if (it == dir->folders.end()) return nullptr;
        dir = it->second.get();
    }
}

// An empty path finds nothing; it does not stand for the folder the search starts from.
const APackageDir* APackageDir::FindFolder(const WString& path) const {
    WString rest = path;
    const APackageDir* dir = this;
    for (;;) {
        const WString head = SplitPathHead(rest);
        if (head.empty()) return nullptr;
        auto it = dir->folders.find(String(head));
        if (it == dir->folders.end()) return nullptr;
        dir = it->second.get();
        if (rest.empty()) return dir;
    }
}

void APackageDir::ForEachFile(const WString& prefix,
                              const std::function<void(const WString&, const APackageEntry&)>& visit) const {
    // Files of a folder come before those of its subfolders, and the prefix grows by one name and
    // a backslash per level: "a\" and then "a\b\".
    for (const auto& [name, entry] : files) visit(prefix + name.str(), *entry);
    for (const auto& [name, dir] : folders) dir->ForEachFile(prefix + name.str() + u"\\", visit);
}

// ================================================================ APakArchive

APakArchive::APakArchive(const String& path) : APackage(path), mFile(new DiskFile), mRoot(new APackageDir) {
    // An empty path leaves the file closed. Load then logs the failure and the archive exists but
    // is invalid, so no constructor reports an error by itself.
    if (!path.IsEmpty()) mFile->Open(path, kFileRead);
    Load();
}

APakArchive::APakArchive(const String& name, const std::string& diskPath)
    : APackage(name), mFile(new DiskFile), mRoot(new APackageDir) {
    if (!diskPath.empty()) mFile->Open(String(diskPath.c_str()), kFileRead);
    Load();
}

APakArchive::APakArchive(const String& name, AFile* packageFile)
    : APackage(name), mFile(packageFile ? packageFile : new DiskFile), mRoot(new APackageDir) {
    // The file has to be open already, as Load does not open it. A null one is replaced by a
    // closed DiskFile, which takes Load's ordinary failure path.
    Load();
}

APakArchive::~APakArchive() {
    if (mFile && mFile->IsOpen()) mFile->Close();
    mRoot.reset();
}

// Puts an empty tree in place of the old one rather than null, so mRoot can still be dereferenced.
void APakArchive::Invalidate() {
    mValid = false;
    if (mFile->IsOpen()) mFile->Close();
    // Nothing of a damaged directory is ever reachable: let it go now.
    mRoot = std::make_unique<APackageDir>();
}

void APakArchive::Load() {
    mValid = false;
    if (mName.IsEmpty() || !mFile->IsOpen()) {
        LOG_ERROR(kLogMain, String(Format(u"[APakArchive] Package \"%s\" cannot be opened\n", mName.c_str())));
        Invalidate();
        return;
    }
    DirReader in(*mFile, mName);
    uint8_t head[4];
    uint8_t version = 0;
    if (!in.ReadRaw(head, 4) || !in.ReadRaw(&version, 1)) {
        in.Fail(u"the file is shorter than its header");
        Invalidate();
        return;
    }
    // The first four bytes are outside the scrambled sequence, which begins with the version byte.
    // Unscrambling that byte also moves the state on by one, and the root folder's record
    // continues from there.
    in.Scrambler().Reset();
    in.Scrambler().Unscramble(&version, 1);
    if (version != kPakVersion) {
        in.Fail(String(Format(u"version %d is not %d", int(version), int(kPakVersion))).c_str());
        Invalidate();
        return;
    }
    if (!ReadFolderRecord(in, *mRoot, 0)) {
        Invalidate();
        return;
    }
    // Set only after the whole tree was read, so lookups never see part of a directory.
    mValid = true;
}

const APackageEntry* APakArchive::FindEntry(const String& path) const {
    if (!mValid) return nullptr;
    // Only the path asked for is lowered here, so an entry is found when its stored name is in
    // lower case too or the String keys compare without case.
    return mRoot->FindFile(LowerCopy(path.str()));
}

bool APakArchive::Exists(const String& path) { return FindEntry(path) != nullptr; }

bool APakArchive::FolderExists(const String& path) {
    if (!mValid) return false;
    return mRoot->FindFolder(LowerCopy(path.str())) != nullptr;
}

AFile* APakArchive::Open(const String& path, int32_t flags) {
    const APackageEntry* entry = FindEntry(path);
    if (!entry) return nullptr;
    if (flags & kFileWrite) {
        // Packages are only read: a stream that seemed to write would lose
        // every byte given to it.
        LOG_ERROR(kLogMain, String(Format(u"[APakArchive] \"%s\" lies in package \"%s\", which cannot be written\n",
                                          path.c_str(), mName.c_str())));
        return nullptr;
    }
    auto* file = new APackageZFile;
    // Owner and window must be set before Open, which reads the entry's header through ReadEntry.
    // The stream keeps calling this archive, so the archive has to outlive it.
    file->SetOwner(this);
    file->Bind(entry->dataOffset, entry->storedSize, entry->size, entry->crc);
    if (!file->Open(path, flags)) {
        delete file;
        return nullptr;
    }
    checkOpenedFile(file, file->GetName());
    return file;
}

uint32_t APakArchive::ReadEntry(AFile* entry, void* buffer, uint32_t count) {
    auto* window = dynamic_cast<APackageFile*>(entry);
    if (!window || !buffer || count == 0 || !mValid) return 0;
    // Turns a place in the window into one in the package: data at 5000 and position 9 give 5009.
    // The sum is formed in 64 bits because two values that fit in 32 could exceed them together.
    // The position is not moved here; APackageFile::Read does that with the count returned.
    const int64_t at = int64_t(window->GetDataOffset()) + window->GetWindowPosition();
    if (at < 0 || at > INT32_MAX) return 0;
    // Seek and Read have to stay under one lock: the file has a single position, and another
    // stream's seek in between would deliver the wrong entry's bytes.
    std::lock_guard<std::mutex> lock(mFileLock);
    if (!mFile->IsOpen() || mFile->Seek(int32_t(at), kSeekSet) != uint32_t(at)) return 0;
    return mFile->Read(buffer, count);
}

void APakArchive::WriteEntry(AFile* entry, const void* data, uint32_t count) {
    auto* window = dynamic_cast<APackageFile*>(entry);
    if (!window || !data || count == 0 || !mValid) return;
    const int64_t at = int64_t(window->GetDataOffset()) + window->GetWindowPosition();
    if (at < 0 || at > INT32_MAX) return;
    // The same lock as for reading, since a write moves the same shared position.
    std::lock_guard<std::mutex> lock(mFileLock);
    if (!mFile->IsOpen() || mFile->Seek(int32_t(at), kSeekSet) != uint32_t(at)) return;
    mFile->Write(data, count);
}

void APakArchive::ForEachFile(const std::function<void(const WString&, const APackageEntry&)>& visit) const {
    // The empty prefix makes the paths relative to the root, without a leading separator or the
    // root's own name.
    if (mValid) mRoot->ForEachFile(WString(), visit);
}
