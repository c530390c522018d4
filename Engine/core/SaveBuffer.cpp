/*
 * Holds saved values in one byte block and moves that block to or from a file as a whole. Appends
 * go in at mSize and make the block grow when it is full; nothing reaches the disk before Close.
 * Open in read mode and Assign fill the block, and the reads then advance mReadPos, which never
 * passes mSize. Values carry no type tags, so a reader has to take them in the order and width in
 * which they were appended. Objects take part by receiving the buffer itself in Save and Load.
 */
#include "Engine/core/SaveBuffer.h"

#include <bit>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

#include "Engine/core/ByteOrder.h"
#include "Engine/core/Logger.h"

CSaveable::~CSaveable() = default;

namespace {

// Null means that the allocation failed, since nothrow new raises no exception and a request for 0
// bytes still yields a one-byte block. The bytes are not initialised.
std::unique_ptr<uint8_t[]> NewBlock(uint32_t n) {
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[n == 0 ? 1 : n]);
}

void ReportFileError(const char* what, const std::string& path, int error) {
    String message;
    message.Format(u"[CSaveBuffer] %S \"%S\": %S\n", what, path.c_str(), std::strerror(error));
    LOG_ERROR(kLogMain, message);
}

uint32_t FloatBits(float v) { return std::bit_cast<uint32_t>(v); }

float BitsFloat(uint32_t bits) { return std::bit_cast<float>(bits); }

uint64_t DoubleBits(double v) { return std::bit_cast<uint64_t>(v); }

double BitsDouble(uint64_t bits) { return std::bit_cast<double>(bits); }

}  // namespace

// mCapacity can test mData here only because mData is declared first in the class. After a failed
// allocation the capacity is 0, and the next Reserve tries again.
CSaveBuffer::CSaveBuffer() : mData(NewBlock(kInitialCapacity)), mCapacity(mData ? kInitialCapacity : 0) {}

CSaveBuffer::~CSaveBuffer() { DiscardFile(); }

void CSaveBuffer::DiscardFile() {
    if (!mFile) return;
    std::fclose(mFile);
    mFile = nullptr;
    if (!mTempPath.empty()) ::unlink(mTempPath.c_str());
    mTempPath.clear();
}

// All three counters go to 0 with the block; a capacity left over would describe memory that is
// gone. The next append finds mData null and allocates through ReserveSlow.
void CSaveBuffer::Release() {
    DiscardFile();
    mData.reset();
    mSize = mCapacity = mReadPos = 0;
    mPath.clear();
}

void DestroySaveBuffer(CSaveBuffer* buffer) {
    if (buffer) buffer->Release();
}

// Sets the capacity to exactly the given value, and refuses one that would cut off stored bytes.
// When allocation fails the old block and its contents stay in place.
bool CSaveBuffer::Grow(uint32_t capacity) {
    if (capacity < mSize) return false;
    auto block = NewBlock(capacity);
    if (!block) return false;
    if (mSize) std::memcpy(block.get(), mData.get(), mSize);
    mData = std::move(block);
    mCapacity = capacity;
    return true;
}

bool CSaveBuffer::ReserveSlow(uint32_t n) {
    // Summed in 64 bits so that it cannot wrap. With 40 bytes stored and 4 more wanted, need is 44
    // and the block grows to 88; from a need of 2^31 on, the double no longer fits 32 bits and the
    // block grows to need alone.
    const uint64_t need = uint64_t(mSize) + n;
    if (mData && need <= mCapacity) return true;
    if (need > UINT32_MAX) return false;
    const uint64_t doubled = need * 2;
    return Grow(uint32_t(doubled > UINT32_MAX ? need : doubled));
}

// With 10 bytes stored and the position at 8, Skip(5) moves to 10 and returns false.
bool CSaveBuffer::Skip(uint32_t n) {
    const bool ok = CanRead(n);
    mReadPos = ok ? mReadPos + n : mSize;
    return ok;
}

// In read mode this only rewinds, and fails if there is no block. mWriteMode is left as Open or
// Assign set it.
bool CSaveBuffer::Reset(bool writeMode) {
    mReadPos = 0;
    if (writeMode) {
        mData = NewBlock(kInitialCapacity);
        mCapacity = mData ? kInitialCapacity : 0;
        mSize = 0;
    }
    return mData != nullptr;
}

bool CSaveBuffer::Open(bool writeMode, const char* path) {
    mWriteMode = writeMode;
    // A file still bound from an earlier Open is dropped here together with its temporary file, so
    // its bytes must have been written by Close before.
    DiscardFile();
    if (!path || !*path) return false;

    if (writeMode) {
        // Written beside the target, then renamed over it, so that a failed
        // save never leaves a half-written file in its place.
        static std::atomic<uint32_t> sequence{0};
        for (int attempt = 0; attempt < 100 && !mFile; ++attempt) {
            std::string temp = std::string(path) + ".~" + std::to_string(::getpid()) + "." +
                               std::to_string(sequence.fetch_add(1));
            // O_EXCL makes the call fail on an existing name instead of opening another writer's
            // file. Only that case moves on to the next sequence number; other errors end the
            // attempt.
            const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) {
                if (errno == EEXIST) continue;
                ReportFileError("cannot create", temp, errno);
                return false;
            }
            mFile = ::fdopen(fd, "wb");
            if (!mFile) {
                ::close(fd);
                ::unlink(temp.c_str());
                return false;
            }
            mTempPath = std::move(temp);
        }
        if (!mFile) return false;
        mPath = path;
        return Reset(true);
    }

    std::FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    const long length = ok ? std::ftell(file) : -1;
    // Sizes and positions are 32-bit, so a longer file is refused before its length is narrowed.
    ok = ok && length >= 0 && uint64_t(length) <= UINT32_MAX && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        const uint32_t n = uint32_t(length);
        // Emptied before Grow, which would otherwise copy the old contents and refuse a capacity
        // below the old size.
        mSize = 0;
        mReadPos = 0;
        // The test for a missing block matters for an empty file: Grow(0) supplies a block, and
        // the final Reset then succeeds.
        if (n > mCapacity || !mData) ok = Grow(n);
        if (ok && n) ok = std::fread(mData.get(), 1, n, file) == n;
        mSize = ok ? n : 0;
    }
    std::fclose(file);
    if (!ok) {
        ReportFileError("cannot read", path, errno);
        return false;
    }
    return Reset(false);
}

bool CSaveBuffer::Close() {
    if (!mFile) return false;
    if (!mWriteMode) return true;
    std::FILE* file = mFile;
    // Unbound before anything can fail, so on each path below the buffer no longer owns the file
    // and a later DiscardFile leaves it alone.
    mFile = nullptr;
    bool ok = mSize == 0 || std::fwrite(mData.get(), 1, mSize, file) == mSize;
    // The data is forced to disk before the rename, so the target's name is not moved onto
    // contents that are still only in memory.
    ok = ok && std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
    // Kept now because fclose may overwrite errno. The close runs even after a failed write, and
    // its own error counts only if nothing failed earlier.
    int error = errno;
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        error = errno;
    }
    // The temporary name is the target path plus a suffix, so both lie in the same directory and
    // rename can replace the target in one step.
    if (ok && std::rename(mTempPath.c_str(), mPath.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ReportFileError("cannot write", mPath, error);
        ::unlink(mTempPath.c_str());
    }
    mTempPath.clear();
    return ok;
}

// The data must not lie inside this buffer's own block, because Grow frees that block before the
// copy. If Grow fails, the buffer is left empty.
bool CSaveBuffer::Assign(const void* data, uint32_t n) {
    DiscardFile();
    mWriteMode = false;
    mSize = 0;
    mReadPos = 0;
    if (n > mCapacity || !mData) {
        if (!Grow(n)) return false;
    }
    if (n) std::memcpy(mData.get(), data, n);
    mSize = n;
    return true;
}

// --- appending ---

bool CSaveBuffer::WriteRaw(const void* data, uint32_t n) {
    return Append(static_cast<const uint8_t*>(data), n);
}

// The bit pattern is stored, not a converted number: 1.0f is 0x3F800000 and goes in as 00 00 80
// 3F.
bool CSaveBuffer::Write4(float v) { return Write4(FloatBits(v)); }

bool CSaveBuffer::Write8(uint64_t v) {
    uint8_t bytes[8];
    StoreLE64(bytes, v);
    return Append(bytes, 8);
}

bool CSaveBuffer::Write8(double v) { return Write8(DoubleBits(v)); }

bool CSaveBuffer::Write12(float x, float y, float z) {
    uint8_t bytes[12];
    StoreLE32(bytes, FloatBits(x));
    StoreLE32(bytes + 4, FloatBits(y));
    StoreLE32(bytes + 8, FloatBits(z));
    // One append for all three values, so a failure leaves none of them behind.
    return Append(bytes, 12);
}

bool CSaveBuffer::WritePoint2d(double x, double y) {
    uint8_t bytes[16];
    StoreLE64(bytes, DoubleBits(x));
    StoreLE64(bytes + 8, DoubleBits(y));
    return Append(bytes, 16);
}

bool CSaveBuffer::WriteBlock(const void* data, uint32_t n) {
    if (n > INT32_MAX) return false;
    return Write4(n) && WriteRaw(data, n);
}

bool CSaveBuffer::WriteString(const char* text) {
    const size_t n = text ? std::strlen(text) : 0;
    if (n > INT32_MAX) return false;
    // A null text is stored as count 0; its null pointer is then harmless because Append copies
    // nothing for 0 bytes.
    return Write4(uint32_t(n)) && WriteRaw(text, uint32_t(n));
}

bool CSaveBuffer::WriteString(const char16_t* text) {
    size_t n = 0;
    if (text) {
        while (text[n]) ++n;
    }
    // The limit keeps n * 2 within 32 bits. "Hi" takes 8 bytes: the count 2 in four, then two
    // units of two.
    if (n > INT32_MAX / 2) return false;
    if (!Write4(uint32_t(n)) || !Reserve(uint32_t(n * 2))) return false;
    // Writes straight into the room just reserved, so mSize has to advance here, without Append.
    for (size_t i = 0; i < n; ++i, mSize += 2) StoreLE16(mData.get() + mSize, text[i]);
    return true;
}

// Null is a failure here, whereas WriteOptionalObject records it as a valid absence.
bool CSaveBuffer::SaveObject(CSaveable* object) { return object && object->Save(this) != 0; }

bool CSaveBuffer::WriteOptionalObject(CSaveable* object) {
    if (!Write1(object ? 1 : 0)) return false;
    return object ? object->Save(this) != 0 : true;
}

// --- reading ---

bool CSaveBuffer::ReadRaw(void* out, uint32_t n) {
    if (!CanRead(n)) return false;
    if (n) std::memcpy(out, mData.get() + mReadPos, n);
    mReadPos += n;
    return true;
}

// The flags and version bytes of every unit record: a byte read straight,
// not through a copy of n bytes.
bool CSaveBuffer::Read1(uint8_t& v) {
    if (mReadPos >= mSize) return false;
    v = mData[mReadPos++];
    return true;
}

bool CSaveBuffer::Read1(int8_t& v) {
    uint8_t u;
    if (!Read1(u)) return false;
    v = int8_t(u);
    return true;
}

bool CSaveBuffer::Read4(uint32_t& v) {
    if (!CanRead(4)) return false;
    v = LoadLE32(mData.get() + mReadPos);
    mReadPos += 4;
    return true;
}

// The signed and float forms read for themselves: one call per value.
bool CSaveBuffer::Read4(int32_t& v) {
    if (!CanRead(4)) return false;
    v = int32_t(LoadLE32(mData.get() + mReadPos));
    mReadPos += 4;
    return true;
}

bool CSaveBuffer::Read4(float& v) {
    if (!CanRead(4)) return false;
    v = BitsFloat(LoadLE32(mData.get() + mReadPos));
    mReadPos += 4;
    return true;
}

bool CSaveBuffer::Read8(uint64_t& v) {
    if (!CanRead(8)) return false;
    v = LoadLE64(mData.get() + mReadPos);
    mReadPos += 8;
    return true;
}

bool CSaveBuffer::Read8(int64_t& v) {
    uint64_t u;
    if (!Read8(u)) return false;
    v = int64_t(u);
    return true;
}

bool CSaveBuffer::Read8(double& v) {
    if (!CanRead(8)) return false;
    v = BitsDouble(LoadLE64(mData.get() + mReadPos));
    mReadPos += 8;
    return true;
}

bool CSaveBuffer::Read12(float& x, float& y, float& z) {
    if (!CanRead(12)) return false;
    const uint8_t* p = mData.get() + mReadPos;
    x = BitsFloat(LoadLE32(p));
    y = BitsFloat(LoadLE32(p + 4));
    z = BitsFloat(LoadLE32(p + 8));
    mReadPos += 12;
    return true;
}

bool CSaveBuffer::ReadPoint2d(double& x, double& y) {
    if (!CanRead(16)) return false;
    const uint8_t* q = mData.get() + mReadPos;
    x = BitsDouble(LoadLE64(q));
    y = BitsDouble(LoadLE64(q + 8));
    mReadPos += 16;
    return true;
}

bool CSaveBuffer::ReadCount(int32_t& count, uint32_t unit) {
    if (!Read4(count)) return false;
    // The product is taken in 64 bits: a count of 0x10000000 with unit 16 is 2^32, which would
    // wrap to 0 in 32 bits and pass. A count of 5 with unit 16 needs 80 bytes left.
    return count >= 0 && uint64_t(count) * unit <= Remaining();
}

int32_t CSaveBuffer::ReadBlock(std::vector<uint8_t>& block) {
    block.clear();
    int32_t n = 0;
    if (!ReadCount(n, 1)) return 0;
    block.assign(mData.get() + mReadPos, mData.get() + mReadPos + n);
    mReadPos += uint32_t(n);
    return n;
}

bool CSaveBuffer::ReadString(std::string& text) {
    int32_t n = 0;
    if (!ReadCount(n, 1)) return false;
    const char* p = reinterpret_cast<const char*>(mData.get() + mReadPos);
    // Stored text has no terminator of its own, so the scan is bounded by n. For the five bytes
    // "ab", zero, "cd" the result is "ab", and the position still moves by 5.
    text.assign(p, ::strnlen(p, size_t(n)));
    mReadPos += uint32_t(n);
    return true;
}

namespace {

// The units of a stored text up to its first zero, into out (its room is
// reused); heldZero tells whether there was one.
void TextUpToZero(const uint8_t* p, int32_t n, bool& heldZero, WString& out) {
    // Both bytes of a unit must be zero to end the text, so 0x0100 does not. For the units A, B,
    // 0, C the length is 2 and heldZero is true.
    const size_t count = size_t(std::max(n, 0));
    size_t length = 0;
    while (length < count && (p[2 * length] | p[2 * length + 1]) != 0) ++length;
    heldZero = length < count;
    out.resize(length);
    // Every unit name of a saved game comes through here: on a little-endian
    // host the stored units are the text's own bytes.
    if constexpr (std::endian::native == std::endian::little) {
        if (length) std::memcpy(out.data(), p, 2 * length);
    } else {
        for (size_t i = 0; i < length; ++i) out[i] = char16_t(LoadLE16(p + 2 * i));
    }
}

}  // namespace

bool CSaveBuffer::ReadString(WString& text) {
    int32_t n = 0;
    if (!ReadCount(n, 2)) return false;
    bool heldZero = false;
    TextUpToZero(mData.get() + mReadPos, n, heldZero, text);
    mReadPos += uint32_t(n) * 2;
    return true;
}

bool CSaveBuffer::ReadString(String& text) {
    bool heldZero = false;
    return ReadString(text, heldZero);
}

bool CSaveBuffer::ReadString(String& text, bool& heldZero) {
    int32_t n = 0;
    if (!ReadCount(n, 2)) return false;
    WString read;
    TextUpToZero(mData.get() + mReadPos, n, heldZero, read);
    // Moved in: assigning the plain text would copy it.
    text = String(std::move(read));
    mReadPos += uint32_t(n) * 2;
    return true;
}

bool CSaveBuffer::LoadObject(CSaveable* object) { return object && object->Load(this) != 0; }

bool CSaveBuffer::ReadPresence(bool& present) {
    uint8_t flag = 0;
    if (!Read1(flag)) return false;
    // The byte is already consumed when a value such as 2 is refused; present keeps its earlier
    // value.
    if (flag > 1) return false;
    present = flag == 1;
    return true;
}
