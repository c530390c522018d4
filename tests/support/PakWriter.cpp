/*
 * Serialises a folder tree into one package, as bytes in memory or streamed to a stdio file.
 * PakTree collects files under nested nodes, then walks them depth first and drives a PakWriter,
 * which emits one record after another. Names, sizes and check values pass through a running
 * scrambler whose state carries over from one record to the next, while file data is written plain
 * and leaves that state alone. So Begin must come first, and each BeginFolder needs its EndFolder,
 * since both use the stack of open folder names.
 */
#include "PakWriter.h"

#include <zlib.h>

#include <cstring>

namespace pak {

uint32_t Crc(const void* data, size_t n) {
    return uint32_t(crc32_z(0, static_cast<const Bytef*>(data), n));
}

// Hashing stops at the first zero unit, though Name still writes the whole string and its full
// length. An empty name hashes to 0.
uint32_t NameHash(const std::u16string& name) {
    std::vector<uint8_t> bytes;
    for (char16_t c : name) {
        if (c == 0) break;
        bytes.push_back(uint8_t(c));
        bytes.push_back(uint8_t(c >> 8));
    }
    return bytes.empty() ? 0 : Crc(bytes.data(), bytes.size());
}

std::vector<uint8_t> Deflate(const void* content, size_t n, int level) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // The buffer is sized to zlib's upper bound for n, so one deflate call with Z_FINISH can
    // complete the stream; it is then trimmed to total_out.
    std::vector<uint8_t> out(deflateBound(&z, uLong(n)) + 16);
    z.next_in = static_cast<Bytef*>(const_cast<void*>(content));
    z.avail_in = uInt(n);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

static void PutLE32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

std::vector<uint8_t> EncodeEntry(const void* content, size_t n, Method method, int level) {
    const auto* p = static_cast<const uint8_t*>(content);
    std::vector<uint8_t> out;
    if (method == Method::kNoHeader) return std::vector<uint8_t>(p, p + n);
    // Size and CRC describe the content before compression. With the method byte they make up the
    // 9-byte header.
    PutLE32(out, uint32_t(n));
    PutLE32(out, n ? Crc(p, n) : 0);
    if (method == Method::kStored) {
        out.push_back(0);
        out.insert(out.end(), p, p + n);
    } else {
        out.push_back(8);
        const std::vector<uint8_t> z = Deflate(p, n, level);
        out.insert(out.end(), z.begin(), z.end());
    }
    return out;
}

// ---------------------------------------------------------------- PakWriter

void PakWriter::Plain(const void* data, size_t n) {
    // An empty vector may give a null pointer, so empty input stops here.
    if (n == 0) return;
    if (mOut) {
        // One short write clears mOk for good, yet mWritten still grows by the full n.
        if (std::fwrite(data, 1, n, mOut) != n) mOk = false;
    } else {
        const auto* p = static_cast<const uint8_t*>(data);
        mBytes.insert(mBytes.end(), p, p + n);
    }
    mWritten += n;
}

// The inverse of the reader's unscrambling: exclusive-or with the previous
// stored byte, then rotate left by the counter.
void PakWriter::Scrambled(const void* data, size_t n) {
    std::vector<uint8_t> bytes(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + n);
    for (uint8_t& b : bytes) {
        // Example from the start state, counter 5 and previous 0xA7: version byte 0x01 gives x =
        // 0xA6, which rotated left by 5 is stored as 0xD4. The next byte then uses previous 0xD4
        // and counter 6.
        const uint8_t x = uint8_t(b ^ mPrevious);
        const int c = mCounter & 7;
        b = c ? uint8_t((x << c) | (x >> (8 - c))) : x;
        mPrevious = b;
        mCounter = (mCounter + 1) & 7;
    }
    Plain(bytes.data(), bytes.size());
}

void PakWriter::Scrambled32(uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    Scrambled(b, 4);
}

void PakWriter::Name(const std::u16string& name, const Faults& faults) {
    Scrambled32(faults.check.value_or(NameHash(name)));
    // The length counts UTF-16 units, not bytes: "ab" writes 2, then four bytes.
    Scrambled32(faults.nameLength.value_or(uint32_t(name.size())));
    std::vector<uint8_t> bytes;
    for (char16_t c : name) {
        bytes.push_back(uint8_t(c));
        bytes.push_back(uint8_t(c >> 8));
    }
    Scrambled(bytes.data(), bytes.size());
}

void PakWriter::Begin(uint8_t version, uint32_t lead) {
    const uint8_t head[4] = {uint8_t(lead), uint8_t(lead >> 8), uint8_t(lead >> 16), uint8_t(lead >> 24)};
    Plain(head, 4);
    // Scrambling starts after the plain lead value, so the version is the first byte it covers.
    mCounter = kStartCounter;
    mPrevious = kStartPrevious;
    Scrambled(&version, 1);
}

void PakWriter::BeginFolder(const std::u16string& name, const Faults& faults) {
    // The root folder has no kind byte, because no folder is open yet; nested ones are marked 1
    // inside their parent.
    if (!mOpen.empty()) AddKind(1);
    Name(name, faults);
    mOpen.push_back(name);
}

void PakWriter::EndFolder(const Faults& faults) {
    // With no open folder nothing is written, not even the kind byte.
    if (mOpen.empty()) return;
    AddKind(0);
    Scrambled32(faults.closingCheck.value_or(NameHash(mOpen.back())));
    mOpen.pop_back();
}

void PakWriter::AddKind(uint8_t kind) { Scrambled(&kind, 1); }

// The fields before the data and the trailer after it form one scrambled run that skips over the
// plain data. Faults replace field values only; the name and data bytes stay true.
void PakWriter::AddEntryData(const std::u16string& name, const std::vector<uint8_t>& data, uint32_t size,
                             uint32_t crc, const Faults& faults) {
    AddKind(2);
    Name(name, faults);
    Scrambled32(faults.size.value_or(size));
    Scrambled32(faults.storedSize.value_or(uint32_t(data.size())));
    Scrambled32(faults.crc.value_or(crc));
    Plain(data.data(), data.size());
    const uint8_t end = faults.endMarker.value_or(0);
    Scrambled(&end, 1);
    Scrambled32(faults.closingCheck.value_or(NameHash(name)));
}

void PakWriter::AddFile(const std::u16string& name, const void* content, size_t n, Method method, int level,
                        const Faults& faults) {
    const std::vector<uint8_t> data = EncodeEntry(content, n, method, level);
    AddEntryData(name, data, uint32_t(n), n ? Crc(content, n) : 0, faults);
}

// ---------------------------------------------------------------- PakTree

static std::u16string Lower(std::u16string s) {
    // Only ASCII letters change; other characters keep their case.
    for (auto& c : s) {
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    }
    return s;
}

// Empty parts are dropped, so "/a//b/" gives a and b.
static std::vector<std::u16string> SplitPath(const std::u16string& path) {
    std::vector<std::u16string> names;
    std::u16string cur;
    for (char16_t c : path) {
        if (c == u'\\' || c == u'/') {
            if (!cur.empty()) names.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty()) names.push_back(cur);
    return names;
}

// Walks down from the root, creating folders that don't exist yet. Names are compared exactly. The
// returned reference holds only until a folder is added beside it or beside one of its ancestors,
// as the vectors may then move their nodes.
PakTree::Node& PakTree::Folder(const std::vector<std::u16string>& names) {
    Node* node = &mRoot;
    for (const auto& name : names) {
        Node* next = nullptr;
        for (auto& f : node->folders) {
            if (f.name == name) next = &f;
        }
        if (!next) {
            node->folders.push_back(Node{name, {}, {}});
            next = &node->folders.back();
        }
        node = next;
    }
    return *node;
}

void PakTree::Add(const std::u16string& path, std::vector<uint8_t> content, Method method, bool keepCase) {
    std::vector<std::u16string> names = SplitPath(keepCase ? path : Lower(path));
    if (names.empty()) return;
    const std::u16string file = names.back();
    names.pop_back();
    // Adding the same path twice keeps both entries, in the order added.
    Folder(names).files.push_back(Node::File{file, std::move(content), method});
}

void PakTree::AddFolder(const std::u16string& path) { Folder(SplitPath(Lower(path))); }

void PakTree::Write(PakWriter& w, const Node& node) {
    // The root node's name is empty, so its record carries check value 0 and length 0. Files come
    // before subfolders, whatever order they were added in.
    w.BeginFolder(node.name);
    for (const auto& f : node.files) w.AddFile(f.name, f.content.data(), f.content.size(), f.method);
    for (const auto& sub : node.folders) Write(w, sub);
    w.EndFolder();
}

std::vector<uint8_t> PakTree::Build() const {
    PakWriter w;
    w.Begin();
    Write(w, mRoot);
    return w.Bytes();
}

bool PakTree::WriteFile(const std::string& path) const {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    PakWriter w(f);
    w.Begin();
    Write(w, mRoot);
    const bool ok = w.Ok();
    // fclose runs first so the file is closed even after a failed write, and its result also
    // catches errors that show up only when buffered data is flushed.
    return std::fclose(f) == 0 && ok;
}

std::vector<uint8_t> SampleContent(size_t n, uint32_t seed) {
    static const char* const kWords[] = {"vertex ", "normal ", "texture ", "0.000 ", "1.000 ", "<object id=\"",
                                         "\"/>\r\n", "terrain ", "tank ", "bone ", "-0.5 ", "255 "};
    std::vector<uint8_t> out;
    out.reserve(n);
    uint32_t s = seed * 2654435761u + 1;
    while (out.size() < n) {
        // A linear congruential step in wrapping 32-bit arithmetic, so the same seed and length
        // give the same bytes. The upper 16 bits choose the output: r = 8 emits the single byte 1,
        // r = 5 emits the word at index 5, cut off once n bytes are reached.
        s = s * 214013u + 2531011u;
        const uint32_t r = s >> 16;
        if (r % 4 == 0) {
            out.push_back(uint8_t(r >> 3));
        } else {
            for (const char* w = kWords[r % 12]; *w && out.size() < n; ++w) out.push_back(uint8_t(*w));
        }
    }
    return out;
}

}  // namespace pak
