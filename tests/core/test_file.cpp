/*
 * Exercises MemFile and DiskFile through the same kind of calls: write, move the position, read
 * back, then check size and checksum. Strings are stored as a four-byte little-endian count of
 * UTF-16 units followed by the units, and reading one returns the bytes consumed or -1. A write
 * leaves the position behind its data, so a test must rewind or seek before it reads. The disk
 * tests work in a temporary folder, except for one file that needs a name without a folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "Engine/core/File.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Copies the whole content whatever the current position is, so the result stays valid when the
// file changes later.
std::vector<uint8_t> Bytes(MemFile& f) { return {f.GetData(), f.GetData() + f.GetSize()}; }

}  // namespace

TEST(MemFile, StringFormAndRoundTrip) {
    MemFile f;
    ASSERT_TRUE(f.Open(String(u"m"), 0));
    f.WriteString(String(u"abc"));
    EXPECT_EQ(Bytes(f), (std::vector<uint8_t>{3, 0, 0, 0, 0x61, 0, 0x62, 0, 0x63, 0}));
    f.Rewind();
    String back;
    // Four bytes of count plus three units of two bytes make 10.
    EXPECT_EQ(f.ReadString(back), 10);
    EXPECT_EQ(back, String(u"abc"));
    EXPECT_EQ(back.GetHash(), String(u"abc").GetHash());

    // Embedded U+0000: ReadString cuts, ReadWString keeps every unit.
    MemFile g;
    g.Open(String(u"g"), 0);
    // The length is given because a plain literal would end at the embedded zero.
    g.WriteWString(WString(u"ab\0cd", 5));
    g.Rewind();
    // The return value covers the whole record, 4 + 5 * 2 = 14, although the string is cut after
    // "ab". What follows in the file can therefore still be read.
    EXPECT_EQ(g.ReadString(back), 14);
    EXPECT_EQ(back.str(), u"ab");
    g.Rewind();
    WString w;
    EXPECT_EQ(g.ReadWString(w), 14);
    EXPECT_EQ(w, WString(u"ab\0cd", 5));
}

// The counts are -1, 3 units with only one stored, 0x7FFFFFFF, whose byte size does not fit in 32
// bits, and a count of two bytes instead of four. Each must give -1 and must not leave the old
// text in the String.
TEST(MemFile, BadStoredCountsAreRefused) {
    struct Case { const char* what; std::vector<uint8_t> bytes; };
    const Case cases[] = {
        {"negative", {0xFF, 0xFF, 0xFF, 0xFF, 0x61, 0}},
        {"past the end", {3, 0, 0, 0, 0x61, 0}},
        {"huge", {0xFF, 0xFF, 0xFF, 0x7F}},
        {"short count", {1, 0}},
    };
    for (const auto& c : cases) {
        MemFile f;
        f.Open(String(u"bad"), 0);
        f.Write(c.bytes.data(), uint32_t(c.bytes.size()));
        f.Rewind();
        String s(u"old");
        EXPECT_EQ(f.ReadString(s), -1) << c.what;
        EXPECT_TRUE(s.IsEmpty()) << c.what;
        f.Rewind();
        WString w = u"old";
        EXPECT_EQ(f.ReadWString(w), -1) << c.what;
    }
}

TEST(MemFile, CapacitySeekAndOverwrite) {
    MemFile f;
    ASSERT_TRUE(f.Open(String(u"cap"), 0));
    EXPECT_TRUE(f.IsEof());
    struct Case { uint32_t size; size_t capacity; };
    // The capacity is 16384 doubled until it is greater than the size, not just equal: 16384 needs
    // 32768, and 100000 needs 131072. The sizes go down, so the test also shows that the capacity
    // shrinks again.
    for (const Case c : {Case{100000, 131072}, Case{16384, 32768}, Case{0, 16384}}) {
        EXPECT_TRUE(f.SetSize(c.size));
        EXPECT_EQ(f.GetSize(), c.size);
        EXPECT_EQ(f.GetCapacity(), c.capacity) << c.size;
    }
    f.Write("hello", 5);
    EXPECT_TRUE(f.IsEof());
    f.Seek(1, kSeekSet);
    f.Write("EYXX", 4);  // runs one byte past the end
    // The four bytes land on positions 1 to 4, so the size stays 5.
    EXPECT_EQ(f.GetSize(), 5u);
    f.Seek(4, kSeekSet);
    // Replaces the byte at position 4 and appends one, which takes the size from 5 to 6.
    f.Write("!?", 2);
    EXPECT_EQ(f.GetSize(), 6u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(f.GetData()), 6), "hEYX!?");
    // A seek is clamped to the range from 0 to the size and returns the position reached.
    EXPECT_EQ(f.Seek(-10, kSeekSet), 0u);
    EXPECT_EQ(f.Seek(10, kSeekEnd), 6u);
    EXPECT_EQ(f.Seek(-2, kSeekCur), 4u);
    char buf[8];
    EXPECT_EQ(f.Read(buf, 8), 2u);
    EXPECT_TRUE(f.IsEof());
    // The checksum covers the whole content, wherever the position is.
    EXPECT_EQ(f.GetCrc(), Crc32(0, "hEYX!?", 6));
    f.SetSize(3);
    EXPECT_EQ(f.Tell(), 3u);  // clamped
    EXPECT_EQ(f.GetCrc(), Crc32(0, "hEY", 3));
    EXPECT_EQ(f.GetFolder(), String(u"\\MemFile\\cap"));
    f.Close();
    EXPECT_EQ(f.GetSize(), 0u);
    EXPECT_TRUE(f.IsEof());
    EXPECT_EQ(f.Read(buf, 1), 0u);
}

TEST(MemFile, CopyToDoesNotMove) {
    MemFile a, b;
    a.Open(String(u"a"), 0);
    b.Open(String(u"b"), 0);
    a.Write("0123456789", 10);
    a.Seek(4, kSeekSet);
    // The largest count means everything from the position on: 10 - 4 = 6 bytes.
    EXPECT_EQ(a.CopyTo(&b, 0xFFFFFFFFu), 6);
    EXPECT_EQ(a.Tell(), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.GetData()), b.GetSize()), "456789");
}

TEST(DiskFile, ReadWriteSeekSizeAndCrc) {
    TempDir dir;
    const String path = dir.File("data.bin");
    DiskFile f;
    ASSERT_TRUE(f.Open(path, kFileCreate | kFileReadWrite));
    EXPECT_FALSE(f.Open(path, kFileRead));  // already open
    f.WriteString(String(u"abc"));
    f.WriteText("tail");
    // 10 bytes for the counted string and 4 for the text, which is written without count or
    // terminator.
    EXPECT_EQ(f.GetSize(), 14u);
    EXPECT_TRUE(f.IsEof());
    f.Seek(2, kSeekSet);
    const uint32_t crc = f.GetCrc();
    EXPECT_EQ(f.Tell(), 2u);  // position kept
    f.Rewind();
    String s;
    EXPECT_EQ(f.ReadString(s), 10);
    EXPECT_EQ(s, String(u"abc"));
    char tail[4];
    EXPECT_EQ(f.Read(tail, 4), 4u);
    EXPECT_EQ(std::string(tail, 4), "tail");
    EXPECT_TRUE(f.SetSize(4));
    EXPECT_EQ(f.GetSize(), 4u);
    f.Close();
    EXPECT_FALSE(f.IsOpen());
    EXPECT_TRUE(f.GetName().IsEmpty());

    const uint8_t expect[] = {3, 0, 0, 0, 0x61, 0, 0x62, 0, 0x63, 0, 't', 'a', 'i', 'l'};
    EXPECT_EQ(crc, Crc32(0, expect, sizeof expect));
}

TEST(DiskFile, CreateFlagsAndFailures) {
    TempDir dir;
    const String path = dir.File("keep.txt");
    { std::ofstream(dir.path() / "keep.txt") << "content"; }
    DiskFile f;
    // With kFileOpenAlways an existing file keeps its seven bytes; the second open, without that
    // flag, empties it.
    ASSERT_TRUE(f.Open(path, kFileCreate | kFileOpenAlways | kFileWrite));
    EXPECT_EQ(f.GetSize(), 7u);
    f.Close();
    ASSERT_TRUE(f.Open(path, kFileCreate | kFileWrite));
    EXPECT_EQ(f.GetSize(), 0u);
    f.Close();

    DiskFile missing;
    EXPECT_FALSE(missing.Open(dir.File("none.txt"), kFileRead | kFileShareRead));
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(missing.GetName(), dir.File("none.txt"));  // name stays set
    // Opens again without a Close, since a failed open does not count as open even though it
    // leaves the name set.
    EXPECT_FALSE(missing.Open(String(dir.path().string().c_str()), kFileRead));  // a folder

    EXPECT_TRUE(FileExists(path));
    EXPECT_FALSE(FileExists(dir.File("none.txt")));
    EXPECT_TRUE(FileExistsAnsi(path));
}

TEST(DiskFile, FolderOfName) {
    TempDir dir;
    fs::create_directories(dir.path() / "Models" / "Tank");
    { std::ofstream(dir.path() / "Models" / "Tank" / "body.mesh") << "x"; }
    DiskFile f;
    // Backslashes in engine paths separate folders on disk too.
    const String path(WString(dir.File("").str()) + u"Models\\Tank\\body.mesh");
    ASSERT_TRUE(f.Open(path, kFileRead));
    const WString folder = f.GetFolder().str();
    // "Models\\Tank\\" has 12 characters. The folder keeps its closing backslash and the engine's
    // separators.
    EXPECT_EQ(folder.substr(folder.size() - 12), u"Models\\Tank\\");
    f.Close();
    DiskFile g;
    { std::ofstream("plainname.tmp") << "x"; }
    ASSERT_TRUE(g.Open(String(u"plainname.tmp"), kFileRead));
    EXPECT_EQ(g.GetFolder(), String(u".\\"));
    g.Close();
    // This file lies in the working directory, where TempDir does not clean up.
    fs::remove("plainname.tmp");
}

TEST(File, SanitizeFileName) {
    // Blanks, the characters reserved in file names and the accented letter each become one
    // underscore, so the length is kept. The tab stays as it is.
    EXPECT_EQ(SanitizeFileName(u"a b\"c*d/e:f<g>h?i\\j|k\u00E9\tz"), WString(u"a_b_c_d_e_f_g_h_i_j_k_\tz"));
}
