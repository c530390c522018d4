#pragma once
// The engine's one file interface and its disk and memory implementations.
// Texts in engine files are an int32 count of UTF-16 code units followed by
// the units, little-endian, no terminator.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Engine/core/String.h"

class APackage;

// Open flags (bit fields).
enum : int32_t {
    kFileRead = 0x1,
    kFileWrite = 0x2,
    kFileReadWrite = 0x3,
    kFileShareRead = 0x20,
    kFileShareWrite = 0x30,
    kFileShareReadWrite = 0x40,
    kFileNoInherit = 0x80,
    kFileCreate = 0x1000,
    kFileOpenAlways = 0x2000,  // with kFileCreate: keep an existing file
    kFileNoBuffering = 0x10000,
    kFileWriteThrough = 0x20000,
    kFileRandomAccess = 0x40000,
    kFileSequential = 0x80000,
};

// Seek origins.
enum : int32_t { kSeekSet = 0, kSeekCur = 1, kSeekEnd = 2 };

// Where a seek of offset from origin lands in bytes of that size read up to
// position: kept within 0..size; an unknown origin stays at position.
uint32_t SeekWithin(uint32_t position, uint32_t size, int32_t offset, int32_t origin);

class AFile {
public:
    virtual ~AFile();
    virtual bool Open(const String& path, int32_t flags) = 0;
    virtual void Flush() = 0;
    virtual void Close();
    // Copies up to count bytes (uint32 -1: to the end) to target; -1 when the
    // chunk buffer cannot be had.
    virtual int32_t CopyTo(AFile* target, uint32_t count);
    // Length-prefixed text; the result is the bytes consumed, or -1 when the
    // stored count is negative or runs past the end (nothing is allocated).
    virtual int32_t ReadString(String& out);
    virtual int32_t ReadWString(WString& out);
    virtual uint32_t Read(void* buffer, uint32_t count) = 0;
    virtual int32_t Write(const void* data, uint32_t count) = 0;
    virtual int32_t WriteString(const String& text);
    virtual int32_t WriteWString(const WString& text);
    virtual int32_t WriteText(const char* text);
    virtual uint32_t GetSize() = 0;
    virtual bool SetSize(uint32_t size) = 0;
    virtual uint32_t Seek(int32_t offset, int32_t origin) = 0;
    virtual bool Rewind();
    virtual bool SeekToEnd();
    virtual bool IsEof() = 0;
    virtual bool IsAtStart() = 0;
    virtual uint32_t Tell() = 0;
    virtual uint32_t GetCrc() = 0;
    virtual const String& GetName() const { return mName; }
    virtual String GetFolder() = 0;

    bool IsOpen() const { return mOpen != 0; }
    int32_t GetFlags() const { return mFlags; }
    APackage* GetOwner() const { return mOwner; }
    void SetOwner(APackage* owner) { mOwner = owner; }

protected:
    // Shared end of every Close: detach from the owner and reset the fields.
    void CloseBase();

    intptr_t mHandle = 0;
    String mName;
    APackage* mOwner = nullptr;
    int32_t mFlags = 0;
    int32_t mOpen = 0;
};

class DiskFile : public AFile {
public:
    DiskFile() = default;
    ~DiskFile() override;
    DiskFile(const DiskFile&) = delete;
    DiskFile& operator=(const DiskFile&) = delete;

    // '\' in the path is taken as a folder separator.
    bool Open(const String& path, int32_t flags) override;
    void Flush() override;
    // Flush that reports: true when the content and size reached the disk.
    bool Sync();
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

private:
    int mFd = -1;
};

class MemFile : public AFile {
public:
    MemFile() = default;
    ~MemFile() override;
    MemFile(const MemFile&) = delete;
    MemFile& operator=(const MemFile&) = delete;

    bool Open(const String& name, int32_t flags) override;
    void Flush() override {}
    void Close() override;
    int32_t CopyTo(AFile* target, uint32_t count) override;
    uint32_t Read(void* buffer, uint32_t count) override;
    int32_t Write(const void* data, uint32_t count) override;
    uint32_t GetSize() override;
    // False when the memory cannot be had (the file is left as it was).
    bool SetSize(uint32_t size) override;
    uint32_t Seek(int32_t offset, int32_t origin) override;
    bool IsEof() override;
    bool IsAtStart() override;
    uint32_t Tell() override;
    uint32_t GetCrc() override;
    String GetFolder() override;

    // The data, parsed in place by loaders (with GetSize).
    uint8_t* GetData();
    const uint8_t* GetData() const;
    size_t GetCapacity() const;

private:
    struct Block;
    void ReleaseBlock();

    Block* mBlock = nullptr;
    uint32_t mPosition = 0;
    uint32_t mCrc = 0;
    int32_t mCrcStale = 1;
};

// A read-only file over bytes held elsewhere, never copied: shared with
// their holder (what a reader of bytes read once before gets,
// AssetReadOverlay), or borrowed for the file's life. Writing fails.
class ByteViewFile : public AFile {
public:
    ByteViewFile(const String& name, std::shared_ptr<const std::string> bytes);
    ByteViewFile(const String& name, const uint8_t* data, size_t size);
    ~ByteViewFile() override;
    ByteViewFile(const ByteViewFile&) = delete;
    ByteViewFile& operator=(const ByteViewFile&) = delete;

    bool Open(const String&, int32_t) override { return false; }
    void Flush() override {}
    void Close() override;
    uint32_t Read(void* buffer, uint32_t count) override;
    int32_t Write(const void*, uint32_t) override { return 0; }
    uint32_t GetSize() override { return mSize; }
    bool SetSize(uint32_t) override { return false; }
    uint32_t Seek(int32_t offset, int32_t origin) override;
    bool IsEof() override { return mPosition == mSize; }
    bool IsAtStart() override { return mPosition == 0; }
    uint32_t Tell() override { return mPosition; }
    uint32_t GetCrc() override;
    String GetFolder() override;

    // The bytes, parsed in place by loaders (with GetSize).
    const uint8_t* GetData() const { return mData; }

private:
    std::shared_ptr<const std::string> mBytes;
    const uint8_t* mData = nullptr;
    uint32_t mSize = 0;
    uint32_t mPosition = 0;
};

// Copies a whole file into a freshly opened memory file, rewound; false when
// the copy fails or comes out short.
bool ReadIntoMemory(AFile& file, MemFile& mem);

// The folder part of a path up to its last separator, kept; ".\" when
// the path names no folder.
String FolderOfPath(const String& path);

// Writes data to a temporary file of its own beside path, syncs it and
// renames it over path, so a failed save leaves the old file whole. False,
// with a log line, when anything fails; no temporary file is left behind.
bool WriteFileReplacing(const String& path, const void* data, size_t size);

bool FileExists(const String& path);
bool FileExistsAnsi(const String& path);
// Replaces ' ', '"', '*', '/', ':', '<', '>', '?', '\', '|' and every unit
// of 128 or more by '_'.
WString SanitizeFileName(const WString& name);
// A disk path in the local form: '\' becomes '/', text becomes UTF-8.
std::string ToNativePath(const String& path);
