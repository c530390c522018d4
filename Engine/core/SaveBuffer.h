#pragma once
// The growable byte buffer through which saved games, triggers, AI data,
// units, polygons and script globals are written and read. Writers append
// values and finally write the whole buffer to a file in one piece; readers
// load a whole file and take values from a read position. There is no
// header, magic or checksum: a file holds exactly the bytes appended.
//
// Every value goes in little-endian with its stored width, whatever the
// host: multi-byte values are written and read byte by byte. Records of
// fixed size (the 24- to 8232-byte forms) are byte arrays that their owners
// lay out field by field.
//
// Reads never trust a stored count: a negative count, or one larger than
// the bytes left, fails before anything is allocated.

#include <concepts>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Engine/core/String.h"

class CSaveBuffer;

// Objects that write themselves into a save buffer. Every class level of a
// record starts with its own version byte; readers refuse newer versions.
class CSaveable {
public:
    virtual ~CSaveable();
    // Appends the object's record; nonzero on success.
    virtual int Save(CSaveBuffer* buffer) = 0;
    // Reads the object's record at the read position; nonzero on success.
    virtual int Load(CSaveBuffer* buffer) = 0;
};

// Anything with float members x, y, z (Vector3 and its kin): the 12-byte form.
template <class V>
concept Float3 = requires(V v) {
    { v.x } -> std::convertible_to<float>;
    { v.y } -> std::convertible_to<float>;
    { v.z } -> std::convertible_to<float>;
};

// Anything with double members x and y (the ground point Point2d and its
// kin): the 16-byte form. Core sits below math, so it names no math type.
template <class P>
concept Double2 = requires(P p) {
    { p.x } -> std::convertible_to<double>;
    { p.y } -> std::convertible_to<double>;
};

class CSaveBuffer {
public:
    static constexpr uint32_t kInitialCapacity = 40;

    CSaveBuffer();
    // Frees the block. A file still bound for writing is discarded, never
    // written: the file it would replace stays as it was.
    ~CSaveBuffer();
    CSaveBuffer(const CSaveBuffer&) = delete;
    CSaveBuffer& operator=(const CSaveBuffer&) = delete;

    // --- buffer management ---
    // Room for n more bytes; grows to 2 x (size + n) when needed.
    bool Reserve(uint32_t n) { return (mData && n <= mCapacity - mSize) || ReserveSlow(n); }
    bool Grow(uint32_t capacity);
    bool CanRead(uint32_t n) const { return n <= mSize - mReadPos; }
    // Moves the read position by n; past the end it stops at the end and fails.
    bool Skip(uint32_t n);
    // Read position 0; in write mode also a fresh empty 40-byte block.
    bool Reset(bool writeMode);
    // Write mode binds a temporary file beside path; Close moves it over
    // path. Read mode loads the whole file and unbinds it at once.
    bool Open(bool writeMode, const char* path);
    bool Open(bool writeMode, const std::string& path) { return Open(writeMode, path.c_str()); }
    // Write mode: writes every byte, flushes, closes and renames over the
    // target. A failed or short write removes the temporary file (the old
    // file stays whole), unbinds and reports false; the bytes stay in the
    // buffer.
    bool Close();
    // Read mode over a copy of bytes already in memory.
    bool Assign(const void* data, uint32_t n);
    // Frees the block and discards a bound file, as the destructor does, but
    // leaves an empty buffer behind that may be destroyed or reused later.
    void Release();

    const uint8_t* GetData() const { return mData.get(); }
    uint32_t GetSize() const { return mSize; }
    uint32_t GetCapacity() const { return mCapacity; }
    uint32_t GetReadPos() const { return mReadPos; }
    uint32_t Remaining() const { return mSize - mReadPos; }
    bool IsWriteMode() const { return mWriteMode; }
    bool IsBound() const { return mFile != nullptr; }

    // --- appending: false when the block cannot grow ---
    bool WriteRaw(const void* data, uint32_t n);
    bool Write1(uint8_t v) { return Append(&v, 1); }
    bool Write4(uint32_t v) {
        const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        return Append(bytes, 4);
    }
    bool Write4(int32_t v) { return Write4(static_cast<uint32_t>(v)); }
    bool Write4(float v);
    bool Write8(uint64_t v);
    bool Write8(int64_t v) { return Write8(static_cast<uint64_t>(v)); }
    bool Write8(double v);
    template <Float3 V>
    bool Write12(const V& v) {
        return Write12(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
    }
    bool Write12(float x, float y, float z);
    template <Double2 P>
    bool WritePoint2d(const P& p) {
        return WritePoint2d(static_cast<double>(p.x), static_cast<double>(p.y));
    }
    bool WritePoint2d(double x, double y);
    bool WritePoint2d(const double (&xy)[2]) { return WritePoint2d(xy[0], xy[1]); }
    bool Write24(const uint8_t* record) { return WriteRaw(record, 24); }
    bool Write32(const uint8_t* record) { return WriteRaw(record, 32); }
    bool Write36(const uint8_t* record) { return WriteRaw(record, 36); }
    bool Write48(const uint8_t* record) { return WriteRaw(record, 48); }
    bool PutBlock56(const uint8_t* record) { return WriteRaw(record, 56); }
    bool Write112(const uint8_t* record) { return WriteRaw(record, 112); }
    bool PutBlock128(const uint8_t* record) { return WriteRaw(record, 128); }
    // int32 count then the bytes; counts above int32 are refused.
    bool WriteBlock(const void* data, uint32_t n);
    // Narrow text: int32 byte count up to the first zero byte, then the bytes.
    bool WriteString(const char* text);
    bool WriteString(const std::string& text) { return WriteString(text.c_str()); }
    // Wide text: int32 count of UTF-16 units up to the first U+0000, then the units.
    bool WriteString(const char16_t* text);
    bool WriteString(const WString& text) { return WriteString(text.c_str()); }
    bool WriteString(const String& text) { return WriteString(text.c_str()); }
    // int32 count, then each point in the 16-byte form.
    template <Double2 P>
    bool WritePointList(const std::vector<P>& points) {
        if (points.size() > INT32_MAX || !Write4(static_cast<uint32_t>(points.size()))) return false;
        for (const P& p : points) {
            if (!WritePoint2d(p)) return false;
        }
        return true;
    }
    bool SaveObject(CSaveable* object);
    // Byte 1 and the record, or the single byte 0 for no object.
    bool WriteOptionalObject(CSaveable* object);
    // int32 count, then each element as an optional object.
    template <class T>
    bool WriteObjectVector(const std::vector<T*>& objects) {
        if (objects.size() > INT32_MAX || !Write4(static_cast<int32_t>(objects.size()))) return false;
        for (T* object : objects) {
            if (!WriteOptionalObject(object)) return false;
        }
        return true;
    }

    // --- reading: false when the bytes are missing ---
    bool Read1(uint8_t& v);
    bool Read1(int8_t& v);
    bool Read4(uint32_t& v);
    bool Read4(int32_t& v);
    bool Read4(float& v);
    bool Read8(uint64_t& v);
    bool Read8(int64_t& v);
    bool Read8(double& v);
    template <Float3 V>
    bool Read12(V& v) {
        float x, y, z;
        if (!Read12(x, y, z)) return false;
        v.x = x;
        v.y = y;
        v.z = z;
        return true;
    }
    bool Read12(float& x, float& y, float& z);
    template <Double2 P>
    bool ReadPoint2d(P& p) {
        double x, y;
        if (!ReadPoint2d(x, y)) return false;
        p.x = x;
        p.y = y;
        return true;
    }
    bool ReadPoint2d(double& x, double& y);
    bool Read24(uint8_t* record) { return ReadRaw(record, 24); }
    bool Read32(uint8_t* record) { return ReadRaw(record, 32); }
    bool Read36(uint8_t* record) { return ReadRaw(record, 36); }
    bool Read48(uint8_t* record) { return ReadRaw(record, 48); }
    bool GetBlock56(uint8_t* record) { return ReadRaw(record, 56); }
    bool Read112(uint8_t* record) { return ReadRaw(record, 112); }
    bool GetBlock128(uint8_t* record) { return ReadRaw(record, 128); }
    bool Read8232(uint8_t* record) { return ReadRaw(record, 8232); }
    // n bytes as they are; nothing is consumed when they are missing.
    bool ReadRaw(void* out, uint32_t n);
    // The block's byte count (0 for an empty or missing block); block gets
    // the bytes, and is left empty when they are missing.
    int32_t ReadBlock(std::vector<uint8_t>& block);
    // The target gets the text up to its first zero and stays unchanged on
    // failure; the read position passes the whole stored text.
    // A stored int32 count whose elements of unit bytes each fit in what is
    // left; the count is consumed either way.
    bool ReadCount(int32_t& count, uint32_t unit);
    bool ReadString(std::string& text);
    bool ReadString(WString& text);
    bool ReadString(String& text);
    // The same, and whether the stored text held a zero unit (the text then
    // ends before it).
    bool ReadString(String& text, bool& heldZero);
    // The list is resized to the stored count (new points zero) only when the
    // bytes for every point are there.
    template <Double2 P>
    bool GetPointList(std::vector<P>& points) {
        int32_t n = 0;
        if (!ReadCount(n, 16)) return false;
        points.assign(static_cast<size_t>(n), P{});
        for (P& p : points) ReadPoint2d(p);
        return true;
    }
    bool LoadObject(CSaveable* object);
    // The presence byte of an optional object: false for anything but 0 or 1.
    bool ReadPresence(bool& present);
    // An optional object of class T: empty for presence 0.
    template <class T>
    bool ReadOptionalObject(std::unique_ptr<T>& out) {
        bool present = false;
        if (!ReadPresence(present)) return false;
        out.reset();
        if (!present) return true;
        auto object = std::make_unique<T>();
        if (!object->Load(this)) return false;
        out = std::move(object);
        return true;
    }
    // An object list of class T; a missing element stays null.
    template <class T>
    bool ReadObjectVector(std::vector<std::unique_ptr<T>>& out) {
        int32_t count = 0;
        // Every element takes at least its presence byte.
        if (!ReadCount(count, 1)) return false;
        std::vector<std::unique_ptr<T>> objects(static_cast<size_t>(count));
        for (auto& object : objects) {
            if (!ReadOptionalObject(object)) return false;
        }
        out = std::move(objects);
        return true;
    }

private:
    // Values are appended one by one while saving: the common case, room
    // left, stays inline.
    bool Append(const uint8_t* bytes, uint32_t n) {
        if (!Reserve(n)) return false;
        if (n) std::memcpy(mData.get() + mSize, bytes, n);
        mSize += n;
        return true;
    }
    bool ReserveSlow(uint32_t n);
    void DiscardFile();

    std::unique_ptr<uint8_t[]> mData;
    uint32_t mSize = 0;
    uint32_t mCapacity = 0;
    uint32_t mReadPos = 0;
    std::FILE* mFile = nullptr;
    bool mWriteMode = false;
    std::string mPath;      // the file a write replaces
    std::string mTempPath;  // the file being written
};

// The failure paths of the trigger and action readers give a buffer's memory
// back at once; the buffer stays valid (empty), so its owner still destroys
// it exactly once.
void DestroySaveBuffer(CSaveBuffer* buffer);
