#pragma once
// Files handed out by a package: a window over one entry's bytes inside the
// shared package file, and the stream that decodes the entry format on top
// of it (a 9-byte header, then a raw deflate stream or the plain content).

#include <zlib.h>

#include <cstdint>

#include "Engine/core/File.h"

// Entry data format: uncompressed size (4), CRC-32 of the content (4),
// method (1; 8 = raw deflate follows, anything else = content stored as is).
constexpr uint32_t kEntryHeaderSize = 9;
constexpr uint8_t kEntryMethodDeflate = 8;
constexpr uint32_t kEntryBufferSize = 16384;


// The bytes of one entry inside its package file, addressed from 0 to the
// stored size. Reads and writes go through the owning package, which seeks
// the shared package file before each of them.
class APackageFile : public AFile {
public:
    APackageFile() = default;
    ~APackageFile() override;
    APackageFile(const APackageFile&) = delete;
    APackageFile& operator=(const APackageFile&) = delete;

    // Binds the window to an entry; before Open.
    void Bind(int32_t dataOffset, int32_t storedSize, int32_t size, uint32_t crc);

    bool Open(const String& path, int32_t flags) override;
    void Flush() override {}
    void Close() override;
    uint32_t Read(void* buffer, uint32_t count) override;
    int32_t Write(const void* data, uint32_t count) override;
    uint32_t GetSize() override;
    bool SetSize(uint32_t size) override;
    uint32_t Seek(int32_t offset, int32_t origin) override;
    bool IsEof() override;
    bool IsAtStart() override;
    uint32_t Tell() override;
    uint32_t GetCrc() override;
    String GetFolder() override;

    int32_t GetDataOffset() const { return mDataOffset; }
    int32_t GetWindowSize() const { return mWindowSize; }
    uint32_t GetWindowPosition() const { return mPosition; }

protected:
    int32_t mDataOffset = 0;
    int32_t mWindowSize = 0;
    uint32_t mPosition = 0;
    int32_t mSize = 0;
    uint32_t mCrc = 0;
};

// An entry's content: decoded from raw deflate (zlib, window bits -15) or
// passed through when stored. Reading checks the content against the
// header's CRC-32 and size; a mismatch, a corrupt or truncated stream is
// logged and ends the stream: the read that finds it returns 0, later reads
// return 0 and seeks fail, and IsBad answers true.
class APackageZFile : public APackageFile {
public:
    APackageZFile();
    ~APackageZFile() override;

    bool Open(const String& path, int32_t flags) override;
    void Flush() override;
    void Close() override;
    // Reads the content in one pass and, when it is damaged, takes back what
    // it wrote to target and returns -1.
    int32_t CopyTo(AFile* target, uint32_t count) override;
    uint32_t Read(void* buffer, uint32_t count) override;
    int32_t Write(const void* data, uint32_t count) override;
    uint32_t GetSize() override;
    bool SetSize(uint32_t size) override;
    uint32_t Seek(int32_t offset, int32_t origin) override;
    bool IsEof() override;
    bool IsAtStart() override;
    uint32_t Tell() override;
    uint32_t GetCrc() override;

    // Compression level (-1 to 9) and strategy (0 to 2) of a writing
    // stream; only while closed.
    bool SetParams(int32_t level, int32_t strategy);

    // zlib status: 0 ok, 1 end of stream, negative an error.
    int32_t GetStatus() const { return mStatus; }
    // The content was found damaged (logged once).
    bool IsBad() const { return mBad; }
    bool IsRaw() const { return mRaw; }

private:
    enum class ZState { kNone, kInflate, kDeflate };

    bool ReadHeader();
    uint32_t ReadRaw(uint8_t* buffer, uint32_t count);
    uint32_t ReadDeflated(uint8_t* buffer, uint32_t count);
    // Checks the content just finished against the header; false (and
    // logged) when it differs.
    bool CheckContent();
    void Fail(int32_t status, const char16_t* why);
    bool RestartDecoder();
    bool Skip(uint32_t count);
    bool WriteOutput(uint32_t count);
    void EndStream();

    z_stream mZ{};
    ZState mZState = ZState::kNone;
    uint32_t mHeaderSize = 0;  // uncompressed size from the header
    uint32_t mHeaderCrc = 0;
    uint8_t mMethod = kEntryMethodDeflate;
    int32_t mMode = 0;
    int32_t mLevel = -1;
    int32_t mStrategy = 0;
    int32_t mStatus = 0;
    bool mEndOfInput = false;
    uint32_t mRunningCrc = 0;
    bool mRaw = false;
    int32_t mContentStart = 0;
    uint8_t* mIn = nullptr;
    uint8_t* mOut = nullptr;

    bool mHasHeader = false;   // the content can be checked against a header
    bool mChecking = false;    // read from the start without a jump: checkable
    bool mBad = false;
    uint32_t mContentPos = 0;  // content bytes produced (reading) or accepted (writing)
};
