/*
 * Gives byte-file access behind one interface over three stores: a POSIX descriptor, a growing
 * heap block and a read-only view of existing bytes. The shared copy and text methods go through
 * the virtual Read, Write, GetSize and Tell, so they work on each store. Reads and writes advance
 * one current position, and closing ends in CloseBase, which tells an owning package and resets
 * the common fields. The two memory stores keep that position within 0..size, which their unsigned
 * subtractions rely on. Helpers at the end load a whole file into memory and replace a disk file
 * through a temporary one.
 */
#include "Engine/core/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "Engine/core/APackage.h"
#include "Engine/core/Logger.h"
#include "Engine/core/ByteOrder.h"

namespace {

constexpr uint32_t kCopyChunk = 16384;

}  // namespace

std::string ToNativePath(const String& path) {
    std::string s = path.ToUtf8();
    // Replacing after the UTF-8 conversion cannot damage a character: the byte of '\' does not
    // occur inside a multi-byte sequence.
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

// ---------------------------------------------------------------- AFile

AFile::~AFile() = default;

void AFile::Close() { CloseBase(); }

void AFile::CloseBase() {
    if (mOwner) {
        APackage* owner = mOwner;
        // Cleared before the call, so a Close made from within OnFileClosed does not notify the
        // owner twice. The name is cleared only afterwards and can still be read during the call.
        mOwner = nullptr;
        owner->OnFileClosed(this);
    }
    mHandle = 0;
    mName.Clear();
    mFlags = 0;
    mOpen = 0;
}

// Moves the data through one buffer of at most kCopyChunk bytes. A copy of 40000 bytes from a disk
// file runs as 16384, 16384 and 7232.
int32_t AFile::CopyTo(AFile* target, uint32_t count) {
    if (count == 0 || !target) return 0;
    const uint32_t chunk = std::min(count, kCopyChunk);
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[chunk]);
    if (!buffer) return -1;
    uint32_t remaining = count;
    int64_t total = 0;
    while (remaining != 0) {
        const uint32_t request = std::min(remaining, chunk);
        const uint32_t got = Read(buffer.get(), request);
        // The end of the source is no error: the result is then the smaller number of bytes read.
        if (got == 0) break;
        target->Write(buffer.get(), got);
        total += got;
        remaining -= std::min(remaining, got);
    }
    return int32_t(total);
}

// The count is checked against the bytes left before anything is allocated,
// so a corrupt or hostile count cannot ask for gigabytes.
int32_t AFile::ReadWString(WString& out) {
    out.clear();
    uint8_t raw[4];
    if (Read(raw, 4) != 4) return -1;
    const int32_t count = int32_t(LoadLE32(raw));
    if (count < 0) return -1;
    const uint32_t size = GetSize(), pos = Tell();
    // Each unit takes two bytes: with 10 bytes left after the prefix, a count of 5 passes and 6 is
    // refused. The test on pos comes first because a disk position can lie past the end, where
    // size - pos would wrap.
    if (pos > size || uint64_t(count) * 2 > uint64_t(size - pos)) return -1;
    std::vector<uint8_t> bytes(size_t(count) * 2);
    if (count > 0 && Read(bytes.data(), uint32_t(bytes.size())) != bytes.size()) return -1;
    out.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) out[size_t(i)] = LoadLE16(&bytes[size_t(i) * 2]);
    // Includes the four prefix bytes: 3 units give 10.
    return count * 2 + 4;
}

int32_t AFile::ReadString(String& out) {
    WString text;
    const int32_t n = ReadWString(text);
    if (n < 0) {
        out.Clear();
        return -1;
    }
    // The text ends at the first NUL, but the result still counts everything consumed. Four stored
    // units 'a', 'b', NUL, 'c' give the text "ab" and the result 12.
    const size_t zero = text.find(u'\0');
    if (zero != WString::npos) text.resize(zero);
    out = std::move(text);
    return n;
}

// Builds prefix and units in one buffer so that a single Write carries both. The result includes
// the prefix, as in ReadWString: 3 units give 10.
int32_t AFile::WriteWString(const WString& text) {
    std::vector<uint8_t> bytes(4 + text.size() * 2);
    StoreLE32(bytes.data(), uint32_t(text.size()));
    for (size_t i = 0; i < text.size(); ++i) StoreLE16(&bytes[4 + i * 2], text[i]);
    return Write(bytes.data(), uint32_t(bytes.size()));
}

int32_t AFile::WriteString(const String& text) { return WriteWString(text.str()); }

// Writes the bare bytes with neither count nor terminator, so ReadString cannot read them back.
int32_t AFile::WriteText(const char* text) {
    if (!text) return 0;
    return Write(text, uint32_t(std::strlen(text)));
}

bool AFile::Rewind() {
    if (!IsOpen()) return false;
    Seek(0, kSeekSet);
    return true;
}

bool AFile::SeekToEnd() {
    if (!IsOpen()) return false;
    Seek(0, kSeekEnd);
    return true;
}

// ---------------------------------------------------------------- DiskFile

DiskFile::~DiskFile() {
    // Has to happen here: by the time the base destructor runs, the descriptor's class is gone and
    // its Close can no longer be reached.
    if (IsOpen()) Close();
}

bool DiskFile::Open(const String& path, int32_t flags) {
    if (mFd >= 0) return false;
    // With an owner, the stored name drops as many leading characters as the owner's name has.
    // SetOwner must therefore come before Open; the disk access below still uses the full path.
    if (mOwner) {
        const size_t root = mOwner->GetName().Length();
        mName = path.Mid(int(std::min(root, path.Length())));
    } else {
        mName = path;
    }
    int oflags = 0;
    switch (flags & 0x3) {
    case kFileRead: oflags = O_RDONLY; break;
    case kFileWrite: oflags = O_WRONLY; break;
    case kFileReadWrite: oflags = O_RDWR; break;
    default: oflags = O_RDONLY; break;  // no access: existence checks
    }
    if (flags & kFileCreate) {
        oflags |= O_CREAT;
        // Creating empties an existing file unless kFileOpenAlways asks to keep it.
        if (!(flags & kFileOpenAlways)) oflags |= O_TRUNC;
    }
    if (flags & kFileNoInherit) oflags |= O_CLOEXEC;
    if (flags & kFileWriteThrough) oflags |= O_DSYNC;
    const std::string native = ToNativePath(path);
    const int fd = ::open(native.c_str(), oflags, 0644);
    if (fd < 0) return false;
    struct stat st;
    // A read-only open of a folder succeeds on POSIX, so folders are refused here.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // The access hints are only advice to the kernel; their results do not affect whether Open
    // succeeds.
    if (flags & kFileSequential) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (flags & kFileRandomAccess) posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    mFd = fd;
    mHandle = fd + 1;  // never 0 while open
    mFlags = flags;
    mOpen = 1;
    return true;
}

// Asks for the data and whatever is needed to read it back, and reports nothing. Callers that
// depend on the outcome use Sync.
void DiskFile::Flush() {
    if (mFd >= 0) ::fdatasync(mFd);
}

bool DiskFile::Sync() { return mFd >= 0 && ::fsync(mFd) == 0; }

void DiskFile::Close() {
    if (mFd >= 0) {
        ::close(mFd);
        mFd = -1;
    }
    CloseBase();
}

// Repeats short and interrupted reads until count is reached, so a smaller result means the end of
// the file or an error, not merely a partial read.
uint32_t DiskFile::Read(void* buffer, uint32_t count) {
    if (mFd < 0 || !buffer) return 0;
    uint8_t* p = static_cast<uint8_t*>(buffer);
    uint32_t total = 0;
    while (total < count) {
        const ssize_t n = ::read(mFd, p + total, count - total);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += uint32_t(n);
    }
    return total;
}

// Continues after partial writes; a result below count means that the system refused the rest.
int32_t DiskFile::Write(const void* data, uint32_t count) {
    if (mFd < 0 || !data) return 0;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t total = 0;
    while (total < count) {
        const ssize_t n = ::write(mFd, p + total, count - total);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += uint32_t(n);
    }
    return int32_t(total);
}

uint32_t DiskFile::GetSize() {
    if (mFd < 0) return 0;
    struct stat st;
    if (fstat(mFd, &st) != 0) return 0;
    return uint32_t(st.st_size);
}

// Moves the position to the new size as well, so a following Write appends there.
bool DiskFile::SetSize(uint32_t size) {
    if (mFd < 0) return false;
    if (::lseek(mFd, off_t(size), SEEK_SET) < 0) return false;
    return ::ftruncate(mFd, off_t(size)) == 0;
}

// Returns 0xFFFFFFFF on failure. Unlike SeekWithin, it lets the position go past the end of the
// file, as lseek does.
uint32_t DiskFile::Seek(int32_t offset, int32_t origin) {
    if (mFd < 0 || origin < 0 || origin > 2) return 0xFFFFFFFFu;
    static constexpr int kWhence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
    const off_t pos = ::lseek(mFd, off_t(offset), kWhence[origin]);
    return pos < 0 ? 0xFFFFFFFFu : uint32_t(pos);
}

// A closed file counts as being at its end, so loops that run until IsEof stop.
bool DiskFile::IsEof() { return mFd < 0 || Tell() == GetSize(); }
bool DiskFile::IsAtStart() { return Tell() == 0; }
uint32_t DiskFile::Tell() { return Seek(0, kSeekCur); }

// Feeds the file through in blocks, each call continuing from the previous checksum, and moves the
// position back afterwards because reading shares it.
uint32_t DiskFile::GetCrc() {
    if (mFd < 0) return 0;
    const uint32_t pos = Tell();
    Seek(0, kSeekSet);
    uint8_t buffer[32768];
    uint32_t crc = 0;
    for (;;) {
        const uint32_t n = Read(buffer, sizeof buffer);
        if (n == 0) break;
        crc = Crc32(crc, buffer, n);
    }
    Seek(int32_t(pos), kSeekSet);
    return crc;
}

String DiskFile::GetFolder() { return FolderOfPath(mName); }

// ---------------------------------------------------------------- MemFile

struct MemFile::Block {
    // Bytes allocated at data; size, the bytes in use, never exceeds it.
    size_t capacity = 0;
    uint8_t* data = nullptr;
    uint32_t size = 0;
};

MemFile::~MemFile() {
    if (IsOpen()) Close();
    ReleaseBlock();
}

// The name is only a label and no disk is touched. The flags are stored for GetFlags; Read and
// Write test for a block, not for the flags.
bool MemFile::Open(const String& name, int32_t flags) {
    if (IsOpen()) return false;
    auto* block = new (std::nothrow) Block;
    if (!block) return false;
    block->data = static_cast<uint8_t*>(std::malloc(16384));
    if (!block->data) {
        delete block;
        return false;
    }
    block->capacity = 16384;
    mBlock = block;
    mName = name;
    mFlags = flags;
    mOpen = 1;
    mPosition = 0;
    mCrcStale = 1;
    return true;
}

void MemFile::ReleaseBlock() {
    if (!mBlock) return;
    std::free(mBlock->data);
    delete mBlock;
    mBlock = nullptr;
}

void MemFile::Close() {
    mFlags = 0;
    mOpen = 0;
    mHandle = 0;
    // Pointers obtained from GetData end here.
    ReleaseBlock();
    mPosition = 0;
    CloseBase();
}

// Hands over the bytes in one Write straight from the block, without a chunk buffer, and leaves
// the position where it was.
int32_t MemFile::CopyTo(AFile* target, uint32_t count) {
    if (!mBlock || count == 0 || !target) return 0;
    const uint32_t n = std::min(count, mBlock->size - mPosition);
    target->Write(mBlock->data + mPosition, n);
    return int32_t(n);
}

uint32_t MemFile::Read(void* buffer, uint32_t count) {
    if (!mBlock || !buffer || count == 0) return 0;
    // Cannot wrap, because Seek, SetSize and Write keep the position at or below size.
    const uint32_t n = std::min(count, mBlock->size - mPosition);
    std::memcpy(buffer, mBlock->data + mPosition, n);
    mPosition += n;
    return n;
}

int32_t MemFile::Write(const void* data, uint32_t count) {
    if (!mBlock || !data || count == 0) return 0;
    // Summed in 64 bits: position 4294967000 plus 500 would wrap to 204 in 32 bits and pass the
    // tests below.
    const uint64_t end = uint64_t(mPosition) + count;
    if (end > 0xFFFFFFFFu) return 0;
    if (end > mBlock->size) {
        // Only a write beyond the capacity reallocates. Appending 100 bytes to a full block of
        // 16384 needs 16484, and SetSize then takes 32768.
        if (end > mBlock->capacity) {
            const uint32_t pos = mPosition;
            if (!SetSize(uint32_t(end))) return 0;
            mPosition = pos;
        } else {
            mBlock->size = uint32_t(end);
        }
    }
    std::memcpy(mBlock->data + mPosition, data, count);
    mPosition += count;
    mCrcStale = 1;
    return int32_t(count);
}

uint32_t MemFile::GetSize() { return mBlock ? mBlock->size : 0; }

// Capacity grows in whole 16 KB units with about a quarter of headroom;
// computed in size_t so large sizes cannot wrap.
bool MemFile::SetSize(uint32_t size) {
    // An unchanged size returns early and so keeps a checksum that is still valid.
    if (!mBlock || size == mBlock->size) return true;
    // Always more than 1.25 times size. For 20000, 100000 / 65536 is 1, so two units or 32768
    // bytes; up to 13107 one unit is enough.
    const size_t capacity = size_t(16384) * ((size_t(5) * size) / 65536 + 1);
    if (capacity != mBlock->capacity) {
        // May move the data, on shrinking too, so pointers from GetData must be fetched again.
        // When realloc fails the old block stays valid and nothing has been changed yet.
        auto* data = static_cast<uint8_t*>(std::realloc(mBlock->data, capacity));
        if (!data) return false;
        mBlock->data = data;
        mBlock->capacity = capacity;
    }
    mBlock->size = size;
    mPosition = std::min(mPosition, size);
    mCrcStale = 1;
    return true;
}

uint32_t MemFile::Seek(int32_t offset, int32_t origin) {
    if (!mBlock) return 0;
    mPosition = SeekWithin(mPosition, mBlock->size, offset, origin);
    return mPosition;
}

bool MemFile::IsEof() { return !mBlock || mPosition == mBlock->size; }
bool MemFile::IsAtStart() { return mPosition == 0; }
uint32_t MemFile::Tell() { return mPosition; }

// Computed on demand and kept until Write or SetSize marks it stale. Changes made through the
// GetData pointer are not noticed, so fill the block before asking.
uint32_t MemFile::GetCrc() {
    if (mCrcStale && mBlock && mBlock->data) {
        mCrc = Crc32(0, mBlock->data, mBlock->size);
        mCrcStale = 0;
    }
    return mBlock && mBlock->data ? mCrc : 0;
}

String MemFile::GetFolder() { return String(u"\\MemFile\\" + mName.str()); }

uint8_t* MemFile::GetData() { return mBlock ? mBlock->data : nullptr; }
const uint8_t* MemFile::GetData() const { return mBlock ? mBlock->data : nullptr; }
size_t MemFile::GetCapacity() const { return mBlock ? mBlock->capacity : 0; }

// ---------------------------------------------------------------- ByteViewFile

ByteViewFile::ByteViewFile(const String& name, std::shared_ptr<const std::string> bytes) : mBytes(std::move(bytes)) {
    mName = name;
    mFlags = kFileRead;
    mOpen = 1;
    // Sizes and positions are 32 bits wide; larger contents, like missing ones, leave an open file
    // of size 0.
    if (mBytes && mBytes->size() <= 0xFFFFFFFFu) {
        mData = reinterpret_cast<const uint8_t*>(mBytes->data());
        mSize = uint32_t(mBytes->size());
    }
}

ByteViewFile::ByteViewFile(const String& name, const uint8_t* data, size_t size) {
    mName = name;
    mFlags = kFileRead;
    mOpen = 1;
    // Nothing holds on to the bytes here, so the caller must keep them alive until Close.
    if (data && size <= 0xFFFFFFFFu) {
        mData = data;
        mSize = uint32_t(size);
    }
}

ByteViewFile::~ByteViewFile() { ByteViewFile::Close(); }

void ByteViewFile::Close() {
    // May free the bytes if this was the last holder, hence the pointer and sizes are reset with
    // it. Open is refused, so a closed view stays closed.
    mBytes.reset();
    mData = nullptr;
    mSize = mPosition = 0;
    CloseBase();
}

uint32_t ByteViewFile::Read(void* buffer, uint32_t count) {
    if (!mData || !buffer || count == 0) return 0;
    const uint32_t n = std::min(count, mSize - mPosition);
    std::memcpy(buffer, mData + mPosition, n);
    mPosition += n;
    return n;
}

uint32_t ByteViewFile::Seek(int32_t offset, int32_t origin) {
    mPosition = SeekWithin(mPosition, mSize, offset, origin);
    return mPosition;
}

uint32_t ByteViewFile::GetCrc() { return mData ? Crc32(0, mData, mSize) : 0; }

String ByteViewFile::GetFolder() { return FolderOfPath(mName); }

// ---------------------------------------------------------------- helpers

uint32_t SeekWithin(uint32_t position, uint32_t size, int32_t offset, int32_t origin) {
    // Wide enough for any position plus offset, including results below zero.
    int64_t target;
    switch (origin) {
    case kSeekSet: target = offset; break;
    case kSeekCur: target = int64_t(position) + offset; break;
    case kSeekEnd: target = int64_t(size) + offset; break;
    default: return position;
    }
    // With size 100, position 90 and offset 20 from the current position give 110, cut to 100;
    // offset -150 from the end gives -50, raised to 0.
    return uint32_t(std::clamp<int64_t>(target, 0, size));
}

String FolderOfPath(const String& path) {
    const WString& name = path.str();
    // Either separator counts, and the last one stays: "GUI\Fonts\a.fnt" gives "GUI\Fonts\".
    const size_t cut = name.find_last_of(u"\\/");
    if (cut == WString::npos) return String(u".\\");
    return String(name.substr(0, cut + 1));
}

bool ReadIntoMemory(AFile& file, MemFile& mem) {
    // mem must be closed beforehand, since Open refuses an open file. After a later failure it
    // stays open, and its content must not be used.
    if (!mem.Open(String(u"mem"), kFileReadWrite))
        return false;
    file.Rewind();
    const uint32_t size = file.GetSize();
    // Sized once and read straight in: no copy through a chunk buffer, no
    // regrowth. A file that changed size meanwhile is refused, as before.
    if (!mem.SetSize(size))
        return false;
    uint32_t done = 0;
    while (done < size) {
        // Writes into the block directly, which leaves the position of mem at 0.
        const uint32_t got = file.Read(mem.GetData() + done, size - done);
        if (got == 0)
            break;
        done += got;
    }
    uint8_t more;
    // A file that shrank shows as done below size; one that grew still yields a byte to the extra
    // read. With size 100, either 60 bytes read or a 101st byte fails the load.
    if (done != size || file.Read(&more, 1) != 0)
        return false;
    mem.Rewind();
    return true;
}

bool WriteFileReplacing(const String& path, const void* data, size_t size) {
    if (path.IsEmpty() || (!data && size) || size > 0xFFFFFFFFu) return false;
    // The process id and a counter keep two saves of one file apart.
    static std::atomic<uint32_t> sequence{0};
    // Process 812 saving "a.cfg" first uses "a.cfg.~812.0". Being in the same folder keeps both
    // names on one file system, which rename needs.
    const String tmp(path.str() + Format(u".~%d.%u", int(::getpid()), sequence.fetch_add(1)));
    const std::string nativeTmp = ToNativePath(tmp);
    const std::string native = ToNativePath(path);
    bool ok;
    {
        DiskFile file;
        if (!file.Open(tmp, kFileCreate | kFileWrite)) {
            LOG_ERROR(kLogMain, String(Format(u"Cannot create file \"%s\"\n", tmp.c_str())));
            return false;
        }
        // Size 0 skips the write and produces an empty file, so data may be null then.
        ok = size == 0 || file.Write(data, uint32_t(size)) == int32_t(size);
        // The content must reach the disk before the rename; otherwise a crash could leave the
        // final name on incomplete data.
        ok = ok && file.Sync();
        file.Close();
    }
    // On POSIX the rename replaces an existing target in one step, so readers find either the old
    // file or the new one.
    if (ok && std::rename(nativeTmp.c_str(), native.c_str()) != 0) ok = false;
    if (!ok) {
        std::remove(nativeTmp.c_str());
        LOG_ERROR(kLogMain, String(Format(u"Cannot write file \"%s\"\n", path.c_str())));
    }
    return ok;
}

// True for regular files only, links followed; a folder gives false.
bool FileExists(const String& path) {
    struct stat st;
    const std::string native = ToNativePath(path);
    return ::stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Tests by opening for reading, so a file that may not be read counts as missing, whereas
// FileExists only looks it up.
bool FileExistsAnsi(const String& path) {
    const std::string native = ToNativePath(path);
    FILE* f = std::fopen(native.c_str(), "r");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// Meant for a single name, as separators are replaced too. The length stays the same, but
// different names can meet: "a b" and "a:b" both become "a_b".
WString SanitizeFileName(const WString& name) {
    WString out(name);
    for (auto& c : out) {
        switch (c) {
        case u' ': case u'"': case u'*': case u'/': case u':': case u'<': case u'>': case u'?': case u'\\': case u'|':
            c = u'_';
            break;
        default:
            if (c >= 128) c = u'_';
        }
    }
    return out;
}
