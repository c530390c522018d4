#pragma once
// Builds package files (.pak) for tests, benchmarks and fuzz seeds, so that
// fixtures are made by code. It writes the format of docs/formats/pak.md on
// its own (scrambling, check values, entry headers) and can put chosen
// faults into any record.
//
// Use: #include "support/PakWriter.h" and link test_writers (test
// executables have it with their main, test_main).

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace pak {

enum class Method {
    kDeflate,   // 9-byte header, raw deflate stream
    kStored,    // 9-byte header with method 0, content as it is
    kNoHeader,  // the content alone (read back unchanged when under 9 bytes)
};

// Values written instead of the true ones.
struct Faults {
    std::optional<uint32_t> check;         // leading check value
    std::optional<uint32_t> nameLength;
    std::optional<uint32_t> size;          // file: content size field
    std::optional<uint32_t> storedSize;    // file: stored size field (the data stays)
    std::optional<uint32_t> crc;           // file: directory CRC field
    std::optional<uint8_t> endMarker;      // file: marker after the data
    std::optional<uint32_t> closingCheck;  // trailing check value
};

// The scrambler start state of the format.
constexpr int kStartCounter = 5;
constexpr uint8_t kStartPrevious = 0xA7;

// CRC-32 (zlib's) and the name hash: CRC-32 of the UTF-16LE bytes.
uint32_t Crc(const void* data, size_t n);
uint32_t NameHash(const std::u16string& name);

// An entry's stored data: header and raw deflate stream, or stored.
std::vector<uint8_t> EncodeEntry(const void* content, size_t n, Method method, int level = 6);
// Raw deflate (window bits -15) of a buffer.
std::vector<uint8_t> Deflate(const void* content, size_t n, int level = 6);

// Writes a package record by record, in file order: Begin, the root folder,
// its children, EndFolder. Into memory, or streamed to a stdio file.
class PakWriter {
public:
    PakWriter() = default;
    explicit PakWriter(FILE* out) : mOut(out) {}

    void Begin(uint8_t version = 1, uint32_t lead = 0x214B4150);
    void BeginFolder(const std::u16string& name, const Faults& faults = {});
    void EndFolder(const Faults& faults = {});
    void AddFile(const std::u16string& name, const void* content, size_t n, Method method = Method::kDeflate,
                 int level = 6, const Faults& faults = {});
    // An entry whose stored data is given as it is, with its size and CRC
    // fields.
    void AddEntryData(const std::u16string& name, const std::vector<uint8_t>& data, uint32_t size, uint32_t crc,
                      const Faults& faults = {});
    // A bare kind byte (a stray one, for instance).
    void AddKind(uint8_t kind);

    const std::vector<uint8_t>& Bytes() const { return mBytes; }
    uint64_t Written() const { return mWritten; }
    bool Ok() const { return mOk; }

private:
    void Plain(const void* data, size_t n);
    void Scrambled(const void* data, size_t n);
    void Scrambled32(uint32_t v);
    void Name(const std::u16string& name, const Faults& faults);

    FILE* mOut = nullptr;
    std::vector<uint8_t> mBytes;
    uint64_t mWritten = 0;
    bool mOk = true;
    int mCounter = kStartCounter;
    uint8_t mPrevious = kStartPrevious;
    std::vector<std::u16string> mOpen;  // names of the folders begun
};

// A tree of files written in one go. Paths use '\' or '/'; names are
// lower-cased as package tools store them unless keepCase is set.
class PakTree {
public:
    void Add(const std::u16string& path, std::vector<uint8_t> content, Method method = Method::kDeflate,
             bool keepCase = false);
    void AddFolder(const std::u16string& path);
    std::vector<uint8_t> Build() const;
    bool WriteFile(const std::string& path) const;

private:
    struct Node {
        std::u16string name;
        std::vector<Node> folders;
        struct File {
            std::u16string name;
            std::vector<uint8_t> content;
            Method method;
        };
        std::vector<File> files;
    };
    Node& Folder(const std::vector<std::u16string>& names);
    static void Write(PakWriter& w, const Node& node);
    Node mRoot;
};

// Content that compresses about as well as game data: repeating words and
// numbers mixed with noise, made from a seed.
std::vector<uint8_t> SampleContent(size_t n, uint32_t seed);

}  // namespace pak
