// Package files: the scrambled directory, lookups, and refusal of damaged
// packages. Fixtures are built by the test package writer.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Engine/core/PakArchive.h"
#include "Engine/core/PackageFile.h"
#include "support/PakWriter.h"

namespace {

// A package read from memory.
std::unique_ptr<APakArchive> OpenBytes(const std::vector<uint8_t>& bytes, const char16_t* name = u"test.pak") {
    // Builds the archive over a memory file, so no test needs a package on disk. The file is not
    // deleted here once the archive has been given it.
    auto* file = new MemFile;
    file->Open(String(u"mem"), 0);
    // data() of an empty vector may be null, so nothing is written and the archive sees a file of
    // length 0, as the damaged-package tests need.
    if (!bytes.empty()) file->Write(bytes.data(), uint32_t(bytes.size()));
    // Writing leaves the position at the end; the archive must start reading at the first byte.
    file->Seek(0, kSeekSet);
    return std::make_unique<APakArchive>(String(name), file);
}

// Reads from the current position until a read returns 0, so a short read is not mistaken for the
// end. The file is left at its end, and a caller who wants to read it again must rewind.
std::vector<uint8_t> ReadAll(AFile* file) {
    std::vector<uint8_t> out;
    uint8_t buffer[4096];
    for (;;) {
        const uint32_t n = file->Read(buffer, sizeof buffer);
        if (n == 0) break;
        out.insert(out.end(), buffer, buffer + n);
    }
    return out;
}

// The terminating zero is not included: "hello" gives 5 bytes.
std::vector<uint8_t> Bytes(const char* text) { return std::vector<uint8_t>(text, text + std::strlen(text)); }

// models\tank.mesh, models\buildings\house.mesh, readme.txt
std::vector<uint8_t> SmallPackage() {
    // One entry is stored and the others use the default method, with files at the root, in a
    // folder and in a nested folder, so lookups meet each of these.
    pak::PakTree tree;
    tree.Add(u"models\\tank.mesh", Bytes("tank body"));
    tree.Add(u"models\\buildings\\house.mesh", Bytes("a house"), pak::Method::kStored);
    tree.Add(u"readme.txt", Bytes("hello"));
    return tree.Build();
}

TEST(Scrambler, UnscramblesAKnownSequenceAndInvertsTheWriter) {
    AByteScrambler s;
    // The values before the xor are 0x90 for 0x12 rotated right by 5 and 0xD0 for 0x34 rotated
    // right by 6. Both the rotation and the xor value change from one byte to the next.
    uint8_t bytes[] = {0x12, 0x34};
    s.Unscramble(bytes, 2);
    EXPECT_EQ(bytes[0], 0x37);  // rotate 0x12 right by 5, xor 0xA7
    EXPECT_EQ(bytes[1], 0xC2);  // rotate 0x34 right by 6, xor 0x12

    std::vector<uint8_t> plain = pak::SampleContent(1000, 7), data = plain;
    // The writer splits the 1000 bytes as 10 + 990 and the reader as 3 + 997. The round trip works
    // only if the state follows the bytes handled and does not restart with each call.
    AByteScrambler writer, reader;
    writer.Scramble(data.data(), 10);
    writer.Scramble(data.data() + 10, data.size() - 10);
    // Without this check a scrambler that did nothing would pass the round trip.
    EXPECT_NE(data, plain);
    reader.Unscramble(data.data(), 3);
    reader.Unscramble(data.data() + 3, data.size() - 3);
    EXPECT_EQ(data, plain);
}

TEST(Package, AnswersLookupsWithEitherSeparatorAndAnyCase) {
    auto p = OpenBytes(SmallPackage());
    ASSERT_TRUE(p->IsValid());
    // Either slash, any letter case and one trailing separator are accepted. A leading or doubled
    // separator is not, and a folder's path does not count as a file.
    struct Case {
        const char16_t* path;
        bool exists;
    } cases[] = {
        {u"models\\tank.mesh", true},  {u"Models\\Tank.mesh", true},        {u"models/tank.mesh", true},
        {u"models\\tank.mesh\\", true}, {u"MODELS/BUILDINGS\\HOUSE.MESH", true}, {u"readme.txt", true},
        {u"\\models\\tank.mesh", false}, {u"models\\\\tank.mesh", false},    {u"models", false},
        {u"models\\jeep.mesh", false},  {u"tank.mesh", false},              {u"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(p->Exists(String(c.path)), c.exists) << WideToUtf8(c.path);
    EXPECT_TRUE(p->FolderExists(String(u"models")));
    EXPECT_TRUE(p->FolderExists(String(u"Models\\Buildings\\")));
    EXPECT_FALSE(p->FolderExists(String(u"models\\tank.mesh")));
    EXPECT_TRUE(p->IsArchive());
}

TEST(Package, AcceptsAnyLeadAndSkipsStrayKindBytes) {
    pak::PakWriter w;
    w.Begin(1, 0xDEADBEEF);
    w.BeginFolder(u"");
    w.AddFile(u"a.txt", "aaa", 3);
    // One stray byte lies between two files and the other just before the folder's end. Finding
    // b.txt and a valid package shows that the reader stays in step after both.
    w.AddKind(7);
    w.AddFile(u"b.txt", "bbb", 3);
    w.AddKind(200);
    w.EndFolder();
    auto p = OpenBytes(w.Bytes());
    ASSERT_TRUE(p->IsValid());
    EXPECT_TRUE(p->Exists(String(u"a.txt")));
    EXPECT_TRUE(p->Exists(String(u"b.txt")));
}

TEST(Package, NeverFindsNamesStoredWithCapitals) {
    pak::PakTree tree;
    // The last argument keeps the capitals in the stored names. The package is still valid, but
    // lookups ignore the case of the request and match lower-case names only, so neither spelling
    // reaches the entry.
    tree.Add(u"Models\\Tank.mesh", Bytes("x"), pak::Method::kDeflate, true);
    auto p = OpenBytes(tree.Build());
    ASSERT_TRUE(p->IsValid());
    EXPECT_FALSE(p->Exists(String(u"Models\\Tank.mesh")));
    EXPECT_FALSE(p->Exists(String(u"models\\tank.mesh")));
}

TEST(Package, ListsEveryFile) {
    auto p = OpenBytes(SmallPackage());
    std::vector<std::string> names;
    p->ForEachFile([&](const WString& path, const APackageEntry&) { names.push_back(WideToUtf8(path)); });
    // Sorted first so that the test does not depend on the order in which files are visited.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"models\\buildings\\house.mesh", "models\\tank.mesh", "readme.txt"}));
}

TEST(Package, ReadsEntriesBackByteForByte) {
    // 10u << 20 is 10485760 bytes, which ReadAll fetches in 2560 full reads of 4096, so decoding
    // has to carry on correctly across many calls.
    const std::vector<uint8_t> big = pak::SampleContent(10u << 20, 3);
    const std::vector<uint8_t> text = pak::SampleContent(70000, 4);
    pak::PakTree tree;
    tree.Add(u"big\\ten.bin", big);
    tree.Add(u"text\\deflated.txt", text);
    tree.Add(u"text\\stored.txt", text, pak::Method::kStored);
    // Empty content is tried with each of the three methods, since an entry of size 0 must still
    // open and report its end.
    tree.Add(u"empty\\deflated.bin", {});
    tree.Add(u"empty\\stored.bin", {}, pak::Method::kStored);
    tree.Add(u"empty\\bare.bin", {}, pak::Method::kNoHeader);
    tree.Add(u"short.bin", Bytes("12345"), pak::Method::kNoHeader);
    auto p = OpenBytes(tree.Build());
    ASSERT_TRUE(p->IsValid());

    struct Case {
        const char16_t* path;
        std::vector<uint8_t> content;
    } cases[] = {
        {u"big\\ten.bin", big},         {u"text\\deflated.txt", text}, {u"text\\stored.txt", text},
        {u"empty\\deflated.bin", {}},   {u"empty\\stored.bin", {}},    {u"empty\\bare.bin", {}},
        {u"short.bin", Bytes("12345")},
    };
    for (const Case& c : cases) {
        std::unique_ptr<AFile> f(p->Open(String(c.path), kFileRead | kFileShareRead));
        ASSERT_TRUE(f) << WideToUtf8(c.path);
        EXPECT_EQ(f->GetSize(), c.content.size()) << WideToUtf8(c.path);
        EXPECT_EQ(ReadAll(f.get()), c.content) << WideToUtf8(c.path);
        EXPECT_TRUE(f->IsEof()) << WideToUtf8(c.path);
        // The file keeps the path it was asked for as its name.
        EXPECT_EQ(f->GetName(), String(c.path));
        // Loaders copy whole entries into memory files.
        f->Rewind();
        MemFile m;
        m.Open(String(u"mf"), 0);
        // The count asked for is larger than any entry here; the copy stops at the end of the
        // entry and returns the number of bytes really copied.
        EXPECT_EQ(f->CopyTo(&m, 0xFFFFFFFFu), int32_t(c.content.size())) << WideToUtf8(c.path);
        EXPECT_EQ(m.GetSize(), c.content.size());
        // An empty entry may have null data on either side, which memcmp must not be given even
        // for length 0.
        if (!c.content.empty()) {
            EXPECT_EQ(std::memcmp(m.GetData(), c.content.data(), c.content.size()), 0);
        }
    }
}

TEST(Package, HandsOutFilesThatUnregisterWhenClosed) {
    auto p = OpenBytes(SmallPackage());
    AFile* a = p->Open(String(u"models\\tank.mesh"), kFileRead);
    AFile* b = p->Open(String(u"models\\tank.mesh"), kFileRead);
    ASSERT_TRUE(a && b);
    // Opening one entry twice gives two separate files, each counted by the package.
    EXPECT_NE(a, b);
    EXPECT_EQ(a->GetOwner(), p.get());
    EXPECT_EQ(p->OpenFileCount(), 2u);
    // Close already takes the file off the package's count, and the later delete must not do so
    // again. b is never closed explicitly, so its delete has to unregister it: the count goes 2,
    // 1, 0.
    a->Close();
    EXPECT_EQ(p->OpenFileCount(), 1u);
    delete a;
    delete b;
    EXPECT_EQ(p->OpenFileCount(), 0u);
    // A failed open returns null and leaves the count at 0, whether the entry is missing or the
    // mode asks for writing.
    EXPECT_EQ(p->Open(String(u"models\\jeep.mesh"), kFileRead), nullptr);
    // Packages are only read.
    EXPECT_EQ(p->Open(String(u"readme.txt"), kFileWrite | kFileCreate), nullptr);
    EXPECT_EQ(p->OpenFileCount(), 0u);
}

TEST(Package, InterleavedStreamsOfOnePackageReadCorrectly) {
    const std::vector<uint8_t> x = pak::SampleContent(100000, 1), y = pak::SampleContent(100000, 2);
    pak::PakTree tree;
    tree.Add(u"x.bin", x);
    tree.Add(u"y.bin", y, pak::Method::kStored);
    auto p = OpenBytes(tree.Build());
    std::unique_ptr<AFile> fx(p->Open(String(u"x.bin"), kFileRead)), fy(p->Open(String(u"y.bin"), kFileRead));
    std::vector<uint8_t> gx, gy;
    // 777 does not divide 100000: 128 full reads give 99456 bytes and the last one 544, so the
    // short final read is covered too.
    uint8_t buf[777];
    for (;;) {
        // Both streams draw on the same package file, so each read moves the position away from
        // where the other left off. Each stream must keep its own place.
        const uint32_t a = fx->Read(buf, sizeof buf);
        gx.insert(gx.end(), buf, buf + a);
        const uint32_t b = fy->Read(buf, sizeof buf);
        gy.insert(gy.end(), buf, buf + b);
        // A stream that is finished keeps returning 0 while the other one goes on, so the loop
        // ends only when both are done.
        if (a == 0 && b == 0) break;
    }
    EXPECT_EQ(gx, x);
    EXPECT_EQ(gy, y);
}

// ---------------------------------------------------------------- damaged packages

pak::Faults With(std::optional<uint32_t> pak::Faults::*field, uint32_t value) {
    // Takes a pointer to a member, so one helper can set any of the optional number fields; the
    // others keep their default state.
    pak::Faults f;
    f.*field = value;
    return f;
}

pak::Faults EndMarker(uint8_t value) {
    pak::Faults f;
    f.endMarker = value;
    return f;
}

std::vector<uint8_t> PackageWith(const pak::Faults& dirFaults, const pak::Faults& fileFaults, uint8_t version = 1) {
    // Writes root, "models" and "tank.mesh". The folder faults go to both BeginFolder and
    // EndFolder, so one Faults value can damage either end of the folder. The root is left
    // undamaged.
    pak::PakWriter w;
    w.Begin(version);
    w.BeginFolder(u"");
    w.BeginFolder(u"models", dirFaults);
    w.AddFile(u"tank.mesh", "tank body", 9, pak::Method::kDeflate, 6, fileFaults);
    w.EndFolder(dirFaults);
    w.EndFolder();
    return w.Bytes();
}

TEST(DamagedPackage, EveryKindOfDirectoryFaultIsRefused) {
    // The large values are meant as negative 32-bit numbers: 0xFFFFFFFF is -1, 0xFFFFFFF0 is -16
    // and 0x80000000 is the smallest one.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty file", {}},
        {"three bytes", {1, 2, 3}},
        {"lead only", {1, 2, 3, 4}},
        {"version 2", PackageWith({}, {}, 2)},
        {"version 0", PackageWith({}, {}, 0)},
        {"folder name length huge", PackageWith(With(&pak::Faults::nameLength, 0x7FFFFFFF), {})},
        {"folder name length negative", PackageWith(With(&pak::Faults::nameLength, 0xFFFFFFFF), {})},
        {"file name length past the end", PackageWith({}, With(&pak::Faults::nameLength, 5000))},
        {"file name length too long", PackageWith({}, With(&pak::Faults::nameLength, 100))},
        {"entry past the end", PackageWith({}, With(&pak::Faults::storedSize, 0x10000))},
        {"entry size negative", PackageWith({}, With(&pak::Faults::size, 0x80000000))},
        {"stored size negative", PackageWith({}, With(&pak::Faults::storedSize, 0xFFFFFFF0))},
        {"folder check value", PackageWith(With(&pak::Faults::check, 1), {})},
        {"folder closing check value", PackageWith(With(&pak::Faults::closingCheck, 1), {})},
        {"file check value", PackageWith({}, With(&pak::Faults::check, 1))},
        {"file closing check value", PackageWith({}, With(&pak::Faults::closingCheck, 1))},
        {"end marker", PackageWith({}, EndMarker(3))},
    };
    for (const Case& c : cases) {
        auto p = OpenBytes(c.bytes);
        EXPECT_FALSE(p->IsValid()) << c.what;
        // The fault may come after entries that were read correctly, so the lookups make sure that
        // a refused package does not offer part of its directory.
        EXPECT_FALSE(p->Exists(String(u"models\\tank.mesh"))) << c.what;
        EXPECT_FALSE(p->FolderExists(String(u"models"))) << c.what;
        EXPECT_EQ(p->Open(String(u"models\\tank.mesh"), kFileRead), nullptr) << c.what;
    }
    // The same package without faults must be accepted, which shows that the refusals above come
    // from the faults and not from the builder.
    EXPECT_TRUE(OpenBytes(PackageWith({}, {}))->IsValid());
}

TEST(DamagedPackage, EveryTruncationIsRefused) {
    const std::vector<uint8_t> full = SmallPackage();
    ASSERT_TRUE(OpenBytes(full)->IsValid());
    // Tries every length from 0 to one byte short of the full size. Losing even the last byte must
    // be noticed, so the reader may not stop before the directory is properly closed.
    for (size_t n = 0; n < full.size(); ++n) {
        const std::vector<uint8_t> cut(full.begin(), full.begin() + long(n));
        EXPECT_FALSE(OpenBytes(cut)->IsValid()) << n << " of " << full.size();
    }
}

TEST(DamagedPackage, AChangedDirectoryByteIsFoundButAChangedDataByteIsNot) {
    const std::vector<uint8_t> full = PackageWith({}, {});
    // The tank entry's data: its deflate stream lies somewhere in the file.
    const std::vector<uint8_t> data = pak::EncodeEntry("tank body", 9, pak::Method::kDeflate);
    // Finds the data by encoding the same text again. If the two encodings ever differed, the
    // assert below would stop the test before a wrong offset is used.
    auto at = std::search(full.begin(), full.end(), data.begin(), data.end());
    ASSERT_NE(at, full.end());
    const size_t dataStart = size_t(at - full.begin());
    // The entry's size and CRC fields are plain numbers that nothing in the
    // directory repeats: a change to one of their first three bytes stays
    // inside the field (the entry's own header is checked when it is read).
    const size_t sizeField = 5 + 8 + 1 + (8 + 12) + 1 + (8 + 18);
    const size_t crcField = sizeField + 8;
    // Ties the offsets counted by hand to the data found by searching: 69 + 4 = 73. If the layout
    // changes, the test stops here instead of reporting misleading bytes in the loop.
    ASSERT_EQ(crcField + 4, dataStart);
    // Starts after the four lead bytes, because a package is accepted with any lead.
    for (size_t i = 4; i < full.size(); ++i) {
        std::vector<uint8_t> bad = full;
        // The xor value is not zero, so the byte is sure to change.
        bad[i] ^= 0x5A;
        const bool inData = i >= dataStart && i < dataStart + data.size();
        // Covers bytes 61 to 63 and 69 to 71. The fourth byte of each field, 64 and 72, is left
        // out, so changing it must be noticed.
        const bool unchecked = (i >= sizeField && i < sizeField + 3) || (i >= crcField && i < crcField + 3);
        // Works in both directions: a change outside these ranges must be refused, and one inside
        // them must still give a valid package.
        EXPECT_EQ(OpenBytes(bad)->IsValid(), inData || unchecked) << "byte " << i;
    }
}

TEST(DamagedPackage, NestingIsLimited) {
    // Depth counts the folders below the root, so exactly kPakMaxDepth of them are accepted and
    // one more is refused. 1000 is far beyond the boundary.
    for (int depth : {kPakMaxDepth, kPakMaxDepth + 1, 1000}) {
        pak::PakWriter w;
        w.Begin();
        w.BeginFolder(u"");
        for (int i = 0; i < depth; ++i) w.BeginFolder(u"d");
        w.AddFile(u"f", "x", 1);
        // Runs once more than the loop that opened the folders, to close the root as well.
        for (int i = 0; i <= depth; ++i) w.EndFolder();
        EXPECT_EQ(OpenBytes(w.Bytes())->IsValid(), depth <= kPakMaxDepth) << depth;
    }
}

TEST(DamagedPackage, AMissingPackageFileGivesAnEmptySource) {
    // Uses the constructor that gets only a path. A file that cannot be opened is reported through
    // IsValid(), and lookups on such an archive simply find nothing.
    APakArchive p(String(u"/nonexistent/folder/none.pak"));
    EXPECT_FALSE(p.IsValid());
    EXPECT_FALSE(p.Exists(String(u"x")));
    APakArchive unnamed(String(u""));
    EXPECT_FALSE(unnamed.IsValid());
}

}  // namespace
