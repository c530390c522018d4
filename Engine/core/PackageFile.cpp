/*
 * Presents one entry of a package as if it were a file of its own. The lower layer maps positions
 * from 0 to the stored size onto the shared package file through its owner's ReadEntry and
 * WriteEntry; the upper layer adds the 9-byte header and zlib. Two positions exist side by side:
 * mPosition counts stored bytes and runs ahead by whatever waits in mIn, while mContentPos counts
 * content bytes. Owner and Bind must be set before the upper layer's Open, which already transfers
 * the header. Length and CRC-32 are gathered on the way, compared with the header when reading
 * ends and stored in it by Close.
 */
#include "Engine/core/PackageFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Engine/core/APackage.h"
#include "Engine/core/ByteOrder.h"
#include "Engine/core/Logger.h"

namespace {

// Cannot be mistaken for a reading position, since Seek refuses targets above 0x7FFFFFFF.
constexpr uint32_t kSeekFailed = 0xFFFFFFFFu;

// Deflate cannot expand data by more than about 1032 to 1; a header that
// claims more than this much content per stored byte is not believed.
constexpr uint64_t kMaxInflateRatio = 1100;

}  // namespace

// ================================================================ APackageFile

APackageFile::~APackageFile() {
    if (IsOpen()) APackageFile::Close();
}

// A negative stored size gives an empty window, so the unsigned arithmetic in Read and Write
// starts from a valid length.
void APackageFile::Bind(int32_t dataOffset, int32_t storedSize, int32_t size, uint32_t crc) {
    mDataOffset = dataOffset;
    mWindowSize = std::max(storedSize, 0);
    mPosition = 0;
    mSize = size;
    mCrc = crc;
}

// Opens nothing on disk: the owner holds the shared file, and these fields only mark the window as
// in use.
bool APackageFile::Open(const String& path, int32_t flags) {
    if (IsOpen()) return false;
    mName = path;
    mFlags = flags;
    mHandle = 1;
    mOpen = 1;
    return true;
}

// Empties the window too, so Bind has to be called again before a reopened object can deliver
// bytes.
void APackageFile::Close() {
    mDataOffset = 0;
    mWindowSize = 0;
    mPosition = 0;
    mCrc = 0;
    CloseBase();
}

uint32_t APackageFile::Read(void* buffer, uint32_t count) {
    if (!IsOpen() || !mOwner || !buffer) return 0;
    // Relies on mPosition never passing mWindowSize, as the subtraction is unsigned. With a window
    // of 100 and position 90, a request for 50 is cut to 10.
    const uint32_t k = std::min(count, uint32_t(mWindowSize) - mPosition);
    if (k == 0) return 0;
    // ReadEntry works out the place to read from mPosition, so the position may move only
    // afterwards. The cap keeps it inside the window whatever count the owner reports.
    const uint32_t got = std::min(mOwner->ReadEntry(this, buffer, k), k);
    mPosition += got;
    return got;
}

int32_t APackageFile::Write(const void* data, uint32_t count) {
    if (!IsOpen() || !mOwner || !data) return 0;
    // The window cannot grow, so the count comes back short once the stored size is used up;
    // WriteOutput turns that into an error.
    const uint32_t k = std::min(count, uint32_t(mWindowSize) - mPosition);
    if (k == 0) return 0;
    mOwner->WriteEntry(this, data, k);
    mPosition += k;
    return int32_t(k);
}

uint32_t APackageFile::GetSize() { return uint32_t(mSize); }
bool APackageFile::SetSize(uint32_t) { return false; }

uint32_t APackageFile::Seek(int32_t offset, int32_t origin) {
    mPosition = SeekWithin(mPosition, uint32_t(std::max(mWindowSize, 0)), offset, origin);
    return mPosition;
}

bool APackageFile::IsEof() { return mPosition == uint32_t(mWindowSize); }
bool APackageFile::IsAtStart() { return mPosition == 0; }
uint32_t APackageFile::Tell() { return mPosition; }
uint32_t APackageFile::GetCrc() { return mCrc; }

String APackageFile::GetFolder() { return FolderOfPath(mName); }

// ================================================================ APackageZFile

APackageZFile::APackageZFile() = default;

APackageZFile::~APackageZFile() {
    // Has to happen before the base destructor runs: finishing a written stream needs the zlib
    // state and buffers of this class.
    if (IsOpen()) APackageZFile::Close();
    EndStream();
}

bool APackageZFile::SetParams(int32_t level, int32_t strategy) {
    if (IsOpen()) return false;
    mLevel = level;
    mStrategy = strategy;
    return true;
}

// May be called at any stage, even twice: mZState tells which zlib end call is due, and the nulled
// pointers make another free harmless.
void APackageZFile::EndStream() {
    if (mZState == ZState::kInflate) inflateEnd(&mZ);
    if (mZState == ZState::kDeflate) deflateEnd(&mZ);
    mZState = ZState::kNone;
    std::free(mIn);
    std::free(mOut);
    mIn = nullptr;
    mOut = nullptr;
}

bool APackageZFile::Open(const String& path, int32_t flags) {
    // One z_stream either inflates or deflates, so a stream for both directions is refused.
    if ((flags & kFileReadWrite) == kFileReadWrite) return false;
    if (!APackageFile::Open(path, flags)) return false;
    mMode = flags;
    // Settings out of range fall back to zlib's defaults instead of failing the open: level 12
    // becomes -1.
    if (mLevel < -1 || mLevel > 9) mLevel = -1;
    if (mStrategy < 0 || mStrategy > 2) mStrategy = 0;
    mStatus = Z_OK;
    mEndOfInput = false;
    mRaw = false;
    mRunningCrc = 0;
    mHeaderSize = 0;
    mHeaderCrc = 0;
    mMethod = kEntryMethodDeflate;
    mHasHeader = false;
    mChecking = true;
    mBad = false;
    mContentPos = 0;
    mZ = z_stream{};

    if (flags & kFileWrite) {
        mOut = static_cast<uint8_t*>(std::malloc(kEntryBufferSize));
        // Negative window bits select raw deflate, which has no checksum of its own, so the
        // header's CRC-32 is the check on the content. If this fails, mZState is still kNone and
        // EndStream only frees the buffer.
        if (!mOut || deflateInit2(&mZ, mLevel, Z_DEFLATED, -15, 8, mStrategy) != Z_OK) {
            EndStream();
            APackageFile::Close();
            return false;
        }
        mZState = ZState::kDeflate;
        // Size and CRC are not known yet; zeros hold their place until Close seeks back and fills
        // them in. The method byte is already final.
        const uint8_t header[kEntryHeaderSize] = {0, 0, 0, 0, 0, 0, 0, 0, kEntryMethodDeflate};
        APackageFile::Write(header, kEntryHeaderSize);
        mContentStart = int32_t(kEntryHeaderSize);
        mZ.next_out = mOut;
        mZ.avail_out = kEntryBufferSize;
        return true;
    }

    mIn = static_cast<uint8_t*>(std::malloc(kEntryBufferSize));
    if (!mIn || inflateInit2(&mZ, -15) != Z_OK) {
        EndStream();
        APackageFile::Close();
        return false;
    }
    mZState = ZState::kInflate;
    if (!ReadHeader()) {
        EndStream();
        APackageFile::Close();
        return false;
    }
    return true;
}

// Asks for a whole buffer, so content bytes can arrive together with the header. They stay in
// mZ.next_in and avail_in for the reader that follows, even for stored content that zlib never
// sees.
bool APackageZFile::ReadHeader() {
    uint32_t have = 0;
    while (have < kEntryHeaderSize) {
        const uint32_t got = APackageFile::Read(mIn + have, kEntryBufferSize - have);
        if (got == 0) break;
        have += got;
    }
    mZ.next_in = mIn;
    mZ.avail_in = have;
    if (have < kEntryHeaderSize) {
        // Too short for a header: the data is the content.
        mRaw = true;
        mContentStart = 0;
        // GetSize answers with this count. mHasHeader stays false, so CheckContent has nothing to
        // compare and passes.
        mHeaderSize = have;
        mStatus = have == 0 ? Z_STREAM_END : Z_OK;
        mEndOfInput = APackageFile::IsEof();
        return true;
    }
    mHeaderSize = LoadLE32(mIn);
    mHeaderCrc = LoadLE32(mIn + 4);
    mMethod = mIn[8];
    mZ.next_in = mIn + kEntryHeaderSize;
    mZ.avail_in = have - kEntryHeaderSize;
    mContentStart = int32_t(kEntryHeaderSize);
    mHasHeader = true;
    mRaw = mMethod != kEntryMethodDeflate;
    const uint64_t stored = uint64_t(mWindowSize) - kEntryHeaderSize;
    // Stops an absurd size before GetSize can report it. A window of 109 bytes holds 100 after the
    // header and may claim up to 100 * 1100 + 1024 = 111024 bytes. The product is taken in 64 bits
    // so that it cannot wrap.
    if (!mRaw && uint64_t(mHeaderSize) > stored * kMaxInflateRatio + 1024) {
        Fail(Z_DATA_ERROR, u"its header claims more content than the data can hold");
        return false;
    }
    if (mRaw && mZ.avail_in == 0) mEndOfInput = APackageFile::IsEof();
    return true;
}

// The newest status is kept but only the first failure is logged. Only Open clears mBad, and Read
// and Seek refuse to go on while it is set.
void APackageZFile::Fail(int32_t status, const char16_t* why) {
    mStatus = status;
    if (mBad) return;
    mBad = true;
    LOG_ERROR(kLogMain, String(Format(u"[APackageZFile] Entry \"%s\" is damaged: %s\n", mName.c_str(), why)));
}

bool APackageZFile::CheckContent() {
    // True here means unchecked, not verified: there was no header, or a seek left out part of the
    // content.
    if (!mHasHeader || !mChecking) return true;
    if (mContentPos != mHeaderSize) {
        Fail(Z_DATA_ERROR, u"its length differs from the length in its header");
    } else if (mRunningCrc != mHeaderCrc) {
        Fail(Z_DATA_ERROR, u"its CRC-32 differs from the CRC-32 in its header");
    }
    return !mBad;
}

uint32_t APackageZFile::Read(void* buffer, uint32_t count) {
    if (!IsOpen() || !(mMode & kFileRead)) return 0;
    if (mBad || mStatus == Z_DATA_ERROR || mStatus == Z_ERRNO || mStatus == Z_STREAM_END) return 0;
    if (!buffer || count == 0) return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    return mRaw ? ReadRaw(out, count) : ReadDeflated(out, count);
}

uint32_t APackageZFile::ReadRaw(uint8_t* buffer, uint32_t count) {
    uint32_t got = 0;
    // Bytes fetched along with the header come first, because the window already stands behind
    // them. If 16384 bytes were fetched of an entry with 20000 content bytes, 16375 are waiting
    // here and the other 3625 come from the window.
    if (mZ.avail_in > 0) {
        got = std::min(count, uint32_t(mZ.avail_in));
        std::memcpy(buffer, mZ.next_in, got);
        mZ.next_in += got;
        mZ.avail_in -= got;
    }
    if (got < count) got += APackageFile::Read(buffer + got, count - got);
    if (got == 0) {
        mEndOfInput = true;
        return 0;
    }
    if (mChecking) mRunningCrc = Crc32(mRunningCrc, buffer, got);
    mContentPos += got;
    // The check runs in the call that delivers the last byte. On a mismatch that call returns 0
    // although the buffer was filled; bytes from earlier calls are already with the caller.
    if (mZ.avail_in == 0 && APackageFile::IsEof()) {
        mEndOfInput = true;
        if (!CheckContent()) return 0;
    }
    return got;
}

uint32_t APackageZFile::ReadDeflated(uint8_t* buffer, uint32_t count) {
    mZ.next_out = buffer;
    mZ.avail_out = count;
    while (mZ.avail_out > 0 && mStatus == Z_OK) {
        // mIn is refilled from its start, so this must wait until zlib has used up the previous
        // piece.
        if (mZ.avail_in == 0 && !mEndOfInput) {
            const uint32_t got = APackageFile::Read(mIn, kEntryBufferSize);
            if (got == 0) mEndOfInput = true;
            mZ.next_in = mIn;
            mZ.avail_in = got;
        }
        const int r = inflate(&mZ, Z_NO_FLUSH);
        if (r == Z_OK) continue;
        if (r == Z_STREAM_END) {
            mStatus = Z_STREAM_END;
            break;
        }
        // Z_BUF_ERROR only says that no progress was possible. It means a truncated stream once no
        // more input can be fetched.
        if (r == Z_BUF_ERROR && mZ.avail_in == 0 && !mEndOfInput) continue;
        if (r == Z_BUF_ERROR) {
            Fail(Z_DATA_ERROR, u"its compressed data ends early");
        } else if (r == Z_MEM_ERROR) {
            Fail(Z_MEM_ERROR, u"out of memory while decoding it");
        } else {
            Fail(Z_DATA_ERROR, u"its compressed data is corrupt");
        }
        break;
    }
    const uint32_t produced = count - mZ.avail_out;
    mZ.next_out = nullptr;
    mZ.avail_out = 0;
    if (mBad) return 0;
    mRunningCrc = Crc32(mRunningCrc, buffer, produced);
    mContentPos += produced;
    // A buffer that fills exactly at the last content byte may leave the end of the stream unseen.
    // The next call then finds it with nothing produced, and the check runs there.
    if (mStatus == Z_STREAM_END && !CheckContent()) return 0;
    return produced;
}

// Damage may show only at the end of the stream, after earlier pieces were written, so the
// target's position and size are noted first. If 5000 bytes were appended to a target of 100, it
// is cut back to 100 and -1 is returned.
int32_t APackageZFile::CopyTo(AFile* target, uint32_t count) {
    if (!target || count == 0) return 0;
    const uint32_t startPos = target->Tell();
    const uint32_t startSize = target->GetSize();
    const int32_t copied = AFile::CopyTo(target, count);
    if (!mBad) return copied;
    // Damaged content is not handed on: take back what was written.
    if (target->GetSize() > startSize) target->SetSize(startSize);
    target->Seek(int32_t(startPos), kSeekSet);
    return -1;
}

// Empties mOut into the window and hands the whole buffer back to zlib, also after a failure. A
// short count means the window is full and leaves Z_ERRNO, which keeps Close from completing the
// header.
bool APackageZFile::WriteOutput(uint32_t count) {
    const int32_t written = count ? APackageFile::Write(mOut, count) : 0;
    mZ.next_out = mOut;
    mZ.avail_out = kEntryBufferSize;
    if (uint32_t(written) != count) {
        mStatus = Z_ERRNO;
        return false;
    }
    return true;
}

int32_t APackageZFile::Write(const void* data, uint32_t count) {
    if (!IsOpen() || !(mMode & kFileWrite) || mZState != ZState::kDeflate) {
        mStatus = Z_STREAM_ERROR;
        return 0;
    }
    if (!data || count == 0) return 0;
    mZ.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    mZ.avail_in = count;
    while (mZ.avail_in > 0) {
        const int r = deflate(&mZ, Z_NO_FLUSH);
        if (r != Z_OK) {
            mStatus = r;
            break;
        }
        // Output moves on only when all 16384 bytes are used, so small writes can stay in memory
        // until Flush or Close.
        if (mZ.avail_out == 0 && !WriteOutput(kEntryBufferSize)) break;
    }
    mZ.next_in = nullptr;
    mZ.avail_in = 0;
    mRunningCrc = Crc32(mRunningCrc, data, count);
    mContentPos += count;
    return int32_t(count);
}

void APackageZFile::Flush() {
    if (!IsOpen() || !(mMode & kFileWrite) || mZState != ZState::kDeflate) return;
    for (;;) {
        // A sync flush brings out everything accepted so far without ending the stream, so writing
        // may continue. Z_BUF_ERROR here just means there was nothing left to bring out.
        const int r = deflate(&mZ, Z_SYNC_FLUSH);
        if (r != Z_OK && r != Z_BUF_ERROR) {
            mStatus = r;
            break;
        }
        const uint32_t have = kEntryBufferSize - mZ.avail_out;
        // Must be noted before WriteOutput, which resets avail_out. A full buffer may mean that
        // zlib holds more, hence another round.
        const bool full = mZ.avail_out == 0;
        if (have && !WriteOutput(have)) break;
        if (!full) break;
    }
    if (mStatus == Z_STREAM_END) mStatus = Z_OK;
}

void APackageZFile::Close() {
    if (!IsOpen()) return;
    if ((mMode & kFileWrite) && mZState == ZState::kDeflate) {
        // After an earlier error the stream is not finished, and the header keeps the zeros
        // written by Open.
        bool ok = mStatus >= 0;
        while (ok) {
            const int r = deflate(&mZ, Z_FINISH);
            const uint32_t have = kEntryBufferSize - mZ.avail_out;
            if (have && !WriteOutput(have)) ok = false;
            if (r == Z_STREAM_END) break;
            if (r != Z_OK && r != Z_BUF_ERROR) {
                mStatus = r;
                ok = false;
            }
            // No output and no progress: without this the loop would never end.
            if (r == Z_BUF_ERROR && have == 0) ok = false;
        }
        if (ok) {
            uint8_t header[8];
            StoreLE32(header, mContentPos);
            StoreLE32(header + 4, mRunningCrc);
            // The base calls are named explicitly because this class's own Seek and Write work on
            // content and would compress the header. Eight bytes are enough, as Open wrote the
            // method byte.
            APackageFile::Seek(0, kSeekSet);
            APackageFile::Write(header, sizeof header);
        }
    }
    EndStream();
    APackageFile::Close();
}

// While reading, this is the size the header states, known before anything is decoded; while
// writing it stays 0.
uint32_t APackageZFile::GetSize() { return IsOpen() ? mHeaderSize : 0; }
bool APackageZFile::SetSize(uint32_t) { return false; }

bool APackageZFile::IsEof() {
    if (mMode & kFileWrite) return false;
    // End of the stream counts too, so that read-until-end loops finish.
    return mEndOfInput || mStatus == Z_STREAM_END || mBad;
}

bool APackageZFile::IsAtStart() { return false; }
uint32_t APackageZFile::Tell() { return mContentPos; }
uint32_t APackageZFile::GetCrc() { return mHeaderCrc; }

// Clearing avail_in drops input that belongs to the old position and forces a refill from just
// behind the header. Checking is switched on again because the content is now read from its start.
bool APackageZFile::RestartDecoder() {
    mStatus = Z_OK;
    mEndOfInput = false;
    mZ.next_in = mIn;
    mZ.avail_in = 0;
    mRunningCrc = 0;
    mContentPos = 0;
    mChecking = true;
    if (APackageFile::Seek(mContentStart, kSeekSet) != uint32_t(mContentStart)) return false;
    return inflateReset(&mZ) == Z_OK;
}

// Goes through Read so that the CRC and position keep up with the bytes thrown away. A reading
// stream has no other use for mOut, so it serves as scratch space and is freed by EndStream.
bool APackageZFile::Skip(uint32_t count) {
    if (count == 0) return true;
    if (!mOut) {
        mOut = static_cast<uint8_t*>(std::malloc(kEntryBufferSize));
        if (!mOut) return false;
    }
    while (count > 0) {
        const uint32_t got = Read(mOut, std::min(count, kEntryBufferSize));
        if (got == 0) return false;
        count -= got;
    }
    return true;
}

uint32_t APackageZFile::Seek(int32_t offset, int32_t origin) {
    if (!IsOpen() || mBad || mStatus == Z_ERRNO || mStatus == Z_DATA_ERROR) return kSeekFailed;
    if (origin != kSeekSet && origin != kSeekCur) return kSeekFailed;

    if (mMode & kFileWrite) {
        // A writer can only move forward, and the gap becomes real content: from 100 to 150, fifty
        // zeros are compressed and counted.
        const int64_t distance = origin == kSeekSet ? int64_t(offset) - mContentPos : int64_t(offset);
        if (distance < 0) return kSeekFailed;
        static const uint8_t kZeros[kEntryBufferSize] = {};
        for (int64_t left = distance; left > 0;) {
            const uint32_t piece = uint32_t(std::min<int64_t>(left, kEntryBufferSize));
            Write(kZeros, piece);
            left -= piece;
        }
        return mContentPos;
    }

    const int64_t target = origin == kSeekSet ? int64_t(offset) : int64_t(mContentPos) + offset;
    if (target < 0 || target > int64_t(0x7FFFFFFF)) return kSeekFailed;

    if (mRaw) {
        // Stored content maps directly to window positions, and a target past the end lands on the
        // end. With a window of 109 and content from 9, target 500 gives 109 and a content
        // position of 100.
        const int64_t at = std::min<int64_t>(int64_t(mContentStart) + target, mWindowSize);
        APackageFile::Seek(int32_t(at), kSeekSet);
        mZ.next_in = mIn;
        mZ.avail_in = 0;
        mContentPos = uint32_t(at - mContentStart);
        mEndOfInput = APackageFile::IsEof();
        // The content can be checked only when read from its start.
        mChecking = mContentPos == 0;
        if (mChecking) mRunningCrc = 0;
        return mContentPos;
    }

    // Deflate cannot be entered in the middle. From 5000 back to 2000 the decoder restarts and
    // discards 2000 bytes; forward to 6000 it discards just 1000. A target behind the end fails
    // after the rest has been used up.
    if (uint64_t(target) < mContentPos && !RestartDecoder()) return kSeekFailed;
    if (!Skip(uint32_t(target) - mContentPos)) return kSeekFailed;
    return mContentPos;
}
