/*
 * Pins down the byte format of the save buffer, its handling of short or false data, and its file
 * handling. Most format tests write values and compare the raw bytes, or load handmade bytes and
 * read them back in the same order, since the format has no tags to resynchronise on. The file
 * tests run in a folder per test and check which files remain as well as their content. A buffer
 * opened for writing collects bytes in memory, and the target file changes when Close succeeds;
 * one opened for reading holds the whole file once Open returns.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "Engine/core/SaveBuffer.h"
#include "FileSizeLimit.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the bytes out, so the result stays valid when the buffer later grows, is reset or is
// destroyed.
Bytes Contents(const CSaveBuffer& buffer) {
    return Bytes(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

// A file that cannot be opened gives the same empty result as an empty file, so tests that need to
// tell them apart also check the folder's names.
Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Replaces the buffer's content and starts reading from position 0, so one buffer can serve
// several cases in a row. It returns its argument for chaining, and a failed Assign is recorded
// without stopping the test.
CSaveBuffer& Load(CSaveBuffer& buffer, const Bytes& bytes) {
    EXPECT_TRUE(buffer.Assign(bytes.data(), uint32_t(bytes.size())));
    return buffer;
}

// A saveable with a version byte and one int32, as owners lay them down.
struct Item : CSaveable {
    int32_t value = 0;
    Item() = default;
    explicit Item(int32_t v) : value(v) {}
    // Five bytes in all: the version 0, then the value. Item(7) is stored as 0, 7, 0, 0, 0.
    int Save(CSaveBuffer* b) override { return b->Write1(0) && b->Write4(value); }
    // A version above 0 is refused before the value is read, and a short buffer fails at whichever
    // field is cut. In both cases the value keeps what it had.
    int Load(CSaveBuffer* b) override {
        int8_t version = 0;
        return b->Read1(version) && version <= 0 && b->Read4(value);
    }
};

// Three floats without padding make up exactly the 12 bytes that Write12 and Read12 move.
struct Vec3 {
    float x, y, z;
};

// Any type with double x and y takes the 16-byte point form.
struct Point2 {
    double x = 0, y = 0;
    // Compares as doubles, so 0.0 and -0.0 count as equal. Where the sign of zero matters, a test
    // has to look at it separately.
    bool operator==(const Point2&) const = default;
};

// Gives each test an empty folder named after the process and the test, so that the list of names
// after a save holds nothing from elsewhere.
class SaveBufferFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("savebuffer_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // Nothing but the named files may be left in the folder.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
        // Folder iteration has no fixed order, so the names are sorted before they are compared.
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path dir;
};

}  // namespace

// A fresh buffer already has room for 40 bytes and fills it without growing. The next byte needs
// 41, and capacity becomes 2 * 41 = 82. The final loop shows that growing carried the old bytes
// over.
TEST(SaveBuffer, NewBufferGrowsToTwiceTheNeedOnItsFortyFirstByte) {
    CSaveBuffer b;
    EXPECT_EQ(b.GetCapacity(), 40u);
    EXPECT_EQ(b.GetSize(), 0u);
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(b.Write1(uint8_t(i)));
    EXPECT_EQ(b.GetCapacity(), 40u);
    ASSERT_TRUE(b.Write1(40));
    EXPECT_EQ(b.GetCapacity(), 82u);
    EXPECT_EQ(b.GetSize(), 41u);
    for (int i = 0; i < 41; ++i) EXPECT_EQ(b.GetData()[i], i);
}

// Compares against handwritten bytes instead of reading back, because a wrong byte order in both
// directions would cancel out in a round trip. The int32 -2 becomes FE FF FF FF. The values take 1
// + 4 + 4 + 8 + 12 + 16 = 45 bytes, so the buffer also grows on the way.
TEST(SaveBuffer, ValuesAreLittleEndianWithTheirStoredWidths) {
    CSaveBuffer b;
    b.Write1(0xAB);
    b.Write4(int32_t(-2));
    b.Write4(1.0f);
    b.Write8(1.0);
    b.Write12(Vec3{1.0f, -2.0f, 0.5f});
    b.WritePoint2d({2.0, -0.5});
    const Bytes expected = {
        0xAB, 0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x3F,              // int8, int32, float
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F,                    // double 1.0
        0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x3F,  // floats
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40,                    // x 2.0
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0xBF,                    // y -0.5
    };
    EXPECT_EQ(Contents(b), expected);
}

// The leading count is in characters, not bytes: wide "abc" stores 3 and then six bytes. Text ends
// at its first zero even when the string object is longer, so the five characters "ab\0cd" store
// as 2 and "ab". A block is no text and keeps its zeros.
TEST(SaveBuffer, TextFormsCountUpToTheFirstZero) {
    struct Case {
        const char* name;
        std::function<void(CSaveBuffer&)> write;
        Bytes expected;
    };
    const Case cases[] = {
        {"wide abc", [](CSaveBuffer& b) { b.WriteString(u"abc"); },
         {3, 0, 0, 0, 'a', 0, 'b', 0, 'c', 0}},
        {"narrow abc", [](CSaveBuffer& b) { b.WriteString("abc"); }, {3, 0, 0, 0, 'a', 'b', 'c'}},
        {"wide empty", [](CSaveBuffer& b) { b.WriteString(u""); }, {0, 0, 0, 0}},
        {"narrow stops at zero", [](CSaveBuffer& b) { b.WriteString(std::string("ab\0cd", 5)); },
         {2, 0, 0, 0, 'a', 'b'}},
        {"wide beyond latin", [](CSaveBuffer& b) { b.WriteString(WString(u"\u20AC")); },
         {1, 0, 0, 0, 0xAC, 0x20}},
        {"block", [](CSaveBuffer& b) { b.WriteBlock("\x01\x00\x02", 3); }, {3, 0, 0, 0, 1, 0, 2}},
    };
    for (const Case& c : cases) {
        CSaveBuffer b;
        c.write(b);
        EXPECT_EQ(Contents(b), c.expected) << c.name;
    }
}

TEST(SaveBuffer, OptionalObjectsAndListsCarryPresenceBytes) {
    CSaveBuffer b;
    ASSERT_TRUE(b.WriteOptionalObject(nullptr));
    EXPECT_EQ(Contents(b), Bytes{0});

    Item first(7), third(9);
    CSaveBuffer list;
    ASSERT_TRUE(list.WriteObjectVector(std::vector<Item*>{&first, nullptr, &third}));
    // Four bytes of count, then per element a presence byte and, if it is 1, the object's own five
    // bytes. The null element is a lone 0 but still counts, giving 4 + 6 + 1 + 6 = 17 bytes.
    const Bytes expected = {3, 0, 0, 0, 1, 0, 7, 0, 0, 0, 0, 1, 0, 9, 0, 0, 0};
    EXPECT_EQ(Contents(list), expected);
}

TEST(SaveBuffer, EveryValueFormRoundTrips) {
    uint8_t rec24[24], rec32[32], rec36[36], rec48[48], rec56[56], rec112[112], rec128[128];
    // The pattern depends on the record's size, so a record read from the wrong place does not
    // match by chance: the 24-byte one starts 24, 31, 38, the 32-byte one 32, 39, 46.
    auto fill = [](uint8_t* rec, int n) {
        for (int i = 0; i < n; ++i) rec[i] = uint8_t(i * 7 + n);
    };
    fill(rec24, 24), fill(rec32, 32), fill(rec36, 36), fill(rec48, 48);
    fill(rec56, 56), fill(rec112, 112), fill(rec128, 128);
    Item a(-5), c(123456);
    // Holds a negative zero and a very large value, which would be lost if points were narrowed to
    // float or normalised on the way.
    const std::vector<Point2> points = {{1.5, -2.25}, {1e300, -0.0}, {3, 4}};

    CSaveBuffer w;
    // From here on the order of the writes is the format. The reads below must follow it form by
    // form, and a form added to one side has to be added at the same place on the other.
    ASSERT_TRUE(w.Write1(uint8_t(200)) && w.Write4(int32_t(-123456)) && w.Write4(uint32_t(0xDEADBEEF)) &&
                w.Write4(3.25f) && w.Write8(-1.0 / 3.0) && w.Write8(int64_t(-1) << 40) &&
                w.Write12(Vec3{1, 2, 3}) && w.WritePoint2d({-7.5, 8.25}));
    ASSERT_TRUE(w.Write24(rec24) && w.Write32(rec32) && w.Write36(rec36) && w.Write48(rec48) &&
                w.PutBlock56(rec56) && w.Write112(rec112) && w.PutBlock128(rec128));
    ASSERT_TRUE(w.WriteBlock("xyz", 3) && w.WriteString("narrow") && w.WriteString(u"wide \u00E9") &&
                w.WriteString(String(u"hashed")) && w.WritePointList(points));
    ASSERT_TRUE(w.SaveObject(&a) && w.WriteOptionalObject(&c) && w.WriteOptionalObject(nullptr) &&
                w.WriteObjectVector(std::vector<Item*>{&a, nullptr, &c}));

    // Reads from a second buffer loaded with the bytes alone, so nothing can depend on state left
    // in the writer.
    CSaveBuffer r;
    Load(r, Contents(w));
    uint8_t u8;
    int32_t i32;
    uint32_t u32;
    float f;
    double d;
    int64_t i64;
    Vec3 v{};
    Point2 p;
    ASSERT_TRUE(r.Read1(u8) && r.Read4(i32) && r.Read4(u32) && r.Read4(f) && r.Read8(d) && r.Read8(i64) &&
                r.Read12(v) && r.ReadPoint2d(p));
    EXPECT_EQ(u8, 200);
    EXPECT_EQ(i32, -123456);
    EXPECT_EQ(u32, 0xDEADBEEFu);
    EXPECT_EQ(f, 3.25f);
    EXPECT_EQ(d, -1.0 / 3.0);
    EXPECT_EQ(i64, int64_t(-1) << 40);
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.z, 3.0f);
    EXPECT_EQ(p, (Point2{-7.5, 8.25}));

    uint8_t o24[24], o32[32], o36[36], o48[48], o56[56], o112[112], o128[128];
    ASSERT_TRUE(r.Read24(o24) && r.Read32(o32) && r.Read36(o36) && r.Read48(o48) && r.GetBlock56(o56) &&
                r.Read112(o112) && r.GetBlock128(o128));
    EXPECT_EQ(0, std::memcmp(o24, rec24, 24));
    EXPECT_EQ(0, std::memcmp(o32, rec32, 32));
    EXPECT_EQ(0, std::memcmp(o36, rec36, 36));
    EXPECT_EQ(0, std::memcmp(o48, rec48, 48));
    EXPECT_EQ(0, std::memcmp(o56, rec56, 56));
    EXPECT_EQ(0, std::memcmp(o112, rec112, 112));
    EXPECT_EQ(0, std::memcmp(o128, rec128, 128));

    std::vector<uint8_t> block;
    // Returns the number of bytes in the block. The same call returns 0 for a refused count, so an
    // empty block and a failure look alike in the result.
    EXPECT_EQ(r.ReadBlock(block), 3);
    EXPECT_EQ(block, (Bytes{'x', 'y', 'z'}));
    std::string narrow;
    WString wide;
    String hashed;
    std::vector<Point2> readPoints;
    ASSERT_TRUE(r.ReadString(narrow) && r.ReadString(wide) && r.ReadString(hashed) && r.GetPointList(readPoints));
    EXPECT_EQ(narrow, "narrow");
    EXPECT_EQ(wide, u"wide \u00E9");
    EXPECT_EQ(hashed, String(u"hashed"));
    ASSERT_EQ(readPoints.size(), points.size());
    for (size_t i = 0; i < points.size(); ++i) EXPECT_EQ(readPoints[i], points[i]);
    // Point2's comparison treats -0.0 as 0.0, so the sign bit needs its own check.
    EXPECT_TRUE(std::signbit(readPoints[1].y));

    Item loaded;
    std::unique_ptr<Item> optional, none;
    std::vector<std::unique_ptr<Item>> items;
    // The optionals are read in the order written: one present, one null. A null is a successful
    // read that leaves the pointer empty, so success does not mean there is an object.
    ASSERT_TRUE(r.LoadObject(&loaded) && r.ReadOptionalObject(optional) && r.ReadOptionalObject(none) &&
                r.ReadObjectVector(items));
    EXPECT_EQ(loaded.value, -5);
    ASSERT_TRUE(optional);
    EXPECT_EQ(optional->value, 123456);
    EXPECT_FALSE(none);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0]->value, -5);
    EXPECT_FALSE(items[1]);
    EXPECT_EQ(items[2]->value, 123456);
    // Nothing left over shows that the forms consumed together exactly what they wrote.
    EXPECT_EQ(r.Remaining(), 0u);
}

// Reads of 4, 8 and 16 bytes are tried on three. A refused read leaves the position at 0, so the
// smaller read that follows still gets the first byte.
TEST(SaveBuffer, FixedReadsPastTheEndConsumeNothing) {
    CSaveBuffer b;
    Load(b, {1, 2, 3});
    uint32_t u = 0;
    double d = 0;
    Point2 p;
    EXPECT_FALSE(b.Read4(u));
    EXPECT_FALSE(b.Read8(d));
    EXPECT_FALSE(b.ReadPoint2d(p));
    EXPECT_EQ(b.GetReadPos(), 0u);
    uint8_t x = 0;
    EXPECT_TRUE(b.Read1(x));
    EXPECT_EQ(x, 1);
}

// Each fixed form, one byte short of its width: refused, nothing consumed;
// with the last byte there, the value of the stored bytes (-2 in every
// signed form).
TEST(SaveBuffer, EveryFixedFormNeedsItsWholeWidth) {
    using Read = bool (*)(CSaveBuffer&, double&);
    // The value is held as a double, which represents each of the listed results exactly,
    // including 4294967294. In the readers the comma expression assigns first and then yields
    // true, so that a stored zero would not pass for a failed read.
    const struct {
        const char* form;
        Bytes stored;
        double value;
        Read read;
    } cases[] = {
        {"uint8", {0xFE}, 254.0, [](CSaveBuffer& b, double& v) { uint8_t x; return b.Read1(x) && ((v = x), true); }},
        {"int8", {0xFE}, -2.0, [](CSaveBuffer& b, double& v) { int8_t x; return b.Read1(x) && ((v = x), true); }},
        {"uint32", {0xFE, 0xFF, 0xFF, 0xFF}, 4294967294.0,
         [](CSaveBuffer& b, double& v) { uint32_t x; return b.Read4(x) && ((v = x), true); }},
        {"int32", {0xFE, 0xFF, 0xFF, 0xFF}, -2.0,
         [](CSaveBuffer& b, double& v) { int32_t x; return b.Read4(x) && ((v = x), true); }},
        {"float", {0x00, 0x00, 0x00, 0xC0}, -2.0,
         [](CSaveBuffer& b, double& v) { float x; return b.Read4(x) && ((v = x), true); }},
        {"int64", {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -2.0,
         [](CSaveBuffer& b, double& v) { int64_t x; return b.Read8(x) && ((v = double(x)), true); }},
        {"double", {0, 0, 0, 0, 0, 0, 0x00, 0xC0}, -2.0, [](CSaveBuffer& b, double& v) { return b.Read8(v); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        CSaveBuffer cut;
        // For the one-byte forms this leaves an empty buffer, so they also cover reading from
        // nothing.
        cut.Assign(c.stored.data(), uint32_t(c.stored.size() - 1));
        // A marker different from the stored values: a refused read must leave it alone.
        double v = 7.0;
        EXPECT_FALSE(c.read(cut, v));
        EXPECT_EQ(cut.GetReadPos(), 0u);
        EXPECT_EQ(v, 7.0);
        CSaveBuffer whole;
        Load(whole, c.stored);
        ASSERT_TRUE(c.read(whole, v));
        EXPECT_EQ(v, c.value);
        EXPECT_EQ(whole.GetReadPos(), c.stored.size());
        // With the position exactly at the end, the same read is refused and the position does not
        // move on.
        EXPECT_FALSE(c.read(whole, v));
        EXPECT_EQ(whole.GetReadPos(), c.stored.size());
    }
}

TEST(SaveBuffer, SkipPastTheEndStopsAtTheEnd) {
    CSaveBuffer b;
    Load(b, {1, 2, 3, 4, 5});
    EXPECT_TRUE(b.Skip(2));
    EXPECT_EQ(b.GetReadPos(), 2u);
    // Three bytes are left and four are asked for. Skip reports the failure but still moves to the
    // end, unlike the fixed reads, which stay put. A caller that ignores the result therefore
    // finds no more data.
    EXPECT_FALSE(b.Skip(4));
    EXPECT_EQ(b.GetReadPos(), 5u);
    EXPECT_TRUE(b.Skip(0));
}

// Stored counts that are negative or larger than the bytes left fail at
// once: nothing is allocated for them and the target stays as it was.
TEST(SaveBuffer, HostileCountsAreRefused) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"negative", {0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b'}},
        {"most negative", {0x00, 0x00, 0x00, 0x80, 'a', 'b'}},
        {"largest", {0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b'}},
        {"one past the end", {0x03, 0x00, 0x00, 0x00, 'a', 'b'}},
        {"short count", {0x01, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The count itself is consumed before it is judged, so a refusal leaves the position at 4.
        // With two bytes there is no complete count to read and the position stays at 0.
        const uint32_t afterCount = c.bytes.size() >= 4 ? 4u : 0u;
        CSaveBuffer b;

        std::string narrow = "keep";
        Load(b, c.bytes);
        EXPECT_FALSE(b.ReadString(narrow));
        EXPECT_EQ(narrow, "keep");
        EXPECT_EQ(b.GetReadPos(), afterCount);

        WString wide = u"keep";
        Load(b, c.bytes);
        EXPECT_FALSE(b.ReadString(wide));
        EXPECT_EQ(wide, u"keep");

        std::vector<uint8_t> block = {9};
        Load(b, c.bytes);
        // The block form differs from the text forms: its target is emptied on refusal, so a
        // caller cannot go on with an earlier block by mistake.
        EXPECT_EQ(b.ReadBlock(block), 0);
        EXPECT_TRUE(block.empty());

        std::vector<Point2> points(2);
        Load(b, c.bytes);
        EXPECT_FALSE(b.GetPointList(points));
        // The list of points keeps its two old elements, so a caller must go by the result and not
        // by the size.
        EXPECT_EQ(points.size(), 2u);

        std::vector<std::unique_ptr<Item>> items;
        Load(b, c.bytes);
        EXPECT_FALSE(b.ReadObjectVector(items));
        EXPECT_TRUE(items.empty());
    }
}

TEST(SaveBuffer, WideTextWithAnOddByteLeftIsRefused) {
    CSaveBuffer b;
    // Two units need four bytes and three are left. The count 2 is smaller than the bytes
    // remaining, so the limit has to be worked out in units of two bytes.
    Load(b, {2, 0, 0, 0, 'a', 0, 'b'});
    WString text;
    EXPECT_FALSE(b.ReadString(text));
}

// The count decides how far the position moves and the zero decides how long the text is. Four
// bytes are consumed though "a" is kept; otherwise the next value would be read from the leftover
// 'b'.
TEST(SaveBuffer, StoredTextStopsAtItsFirstZeroButIsConsumedWhole) {
    CSaveBuffer b;
    Load(b, {4, 0, 0, 0, 'a', 0, 'b', 'c', 0x2A});
    std::string text;
    ASSERT_TRUE(b.ReadString(text));
    EXPECT_EQ(text, "a");
    uint8_t next = 0;
    ASSERT_TRUE(b.Read1(next));
    EXPECT_EQ(next, 0x2A);
}

// Wide text read over what the target held: cut at the first zero unit (a
// unit whose low byte alone is zero is no zero), the rest consumed.
TEST(SaveBuffer, WideTextReplacesWhatTheTargetHeld) {
    struct Case {
        const char* name;
        Bytes record;
        WString expected;
        bool heldZero;
    };
    const Case cases[] = {
        {"plain", {2, 0, 0, 0, 'a', 0, 'b', 0}, u"ab", false},
        {"zero inside", {3, 0, 0, 0, 'a', 0, 0, 0, 'c', 0}, u"a", true},
        {"zero first", {2, 0, 0, 0, 0, 0, 'b', 0}, u"", true},
        {"low byte zero", {2, 0, 0, 0, 0, 0x20, 'x', 0}, u"\u2000x", false},
        {"empty", {0, 0, 0, 0}, u"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes record = c.record;
        // One byte after the record shows whether the position ends exactly behind it, even when
        // the text was cut early.
        record.push_back(0x2A);
        CSaveBuffer wide, keyed;
        Load(wide, record);
        Load(keyed, record);
        // Longer than any expected result, so characters left standing from the old text would
        // show.
        WString plain = u"a longer text than any case holds";
        String key(u"a longer key than any case holds");
        (void)key.GetHash();
        // Starts as the opposite of the expected answer, so the read has to set the flag in both
        // directions. It tells a text cut at a zero from one that is really that short: "zero
        // first" and "empty" both give empty text and differ only in this flag.
        bool heldZero = !c.heldZero;
        ASSERT_TRUE(wide.ReadString(plain));
        ASSERT_TRUE(keyed.ReadString(key, heldZero));
        EXPECT_EQ(plain, c.expected);
        EXPECT_EQ(key.str(), c.expected);
        EXPECT_EQ(heldZero, c.heldZero);
        // The key's hash is its new text's.
        EXPECT_EQ(key, String(c.expected));
        uint8_t next = 0;
        ASSERT_TRUE(wide.Read1(next) && keyed.Read1(next));
        EXPECT_EQ(next, 0x2A);
    }
}

TEST(SaveBuffer, PresenceOtherThanZeroOrOneIsAnError) {
    CSaveBuffer b;
    // Four bytes follow the presence byte 2, and still no object is made: any value but 0 or 1
    // means that the data is out of step.
    Load(b, {2, 0, 0, 0, 0});
    std::unique_ptr<Item> item;
    EXPECT_FALSE(b.ReadOptionalObject(item));
    EXPECT_FALSE(item);
}

TEST(SaveBuffer, TruncatedObjectListsFailAtEveryLength) {
    Item a(1), c(2);
    CSaveBuffer w;
    w.WriteObjectVector(std::vector<Item*>{&a, nullptr, &c});
    const Bytes full = Contents(w);
    // The full list has 17 bytes, and the lengths 0 to 16 are tried. That cuts it within the
    // count, before a presence byte and inside an object. At 10, for instance, the first item is
    // complete and the next presence byte is missing.
    for (size_t n = 0; n < full.size(); ++n) {
        CSaveBuffer r;
        Load(r, Bytes(full.begin(), full.begin() + long(n)));
        std::vector<std::unique_ptr<Item>> items;
        EXPECT_FALSE(r.ReadObjectVector(items)) << n;
    }
}

// A hundred bytes force the buffer to grow well past 40. Reset gives up that larger block, so
// capacity is back at its starting value and not merely the size at 0.
TEST(SaveBuffer, ResetInWriteModeStartsAFreshBlock) {
    CSaveBuffer b;
    for (int i = 0; i < 100; ++i) b.Write1(1);
    EXPECT_TRUE(b.Reset(true));
    EXPECT_EQ(b.GetSize(), 0u);
    EXPECT_EQ(b.GetCapacity(), 40u);
}

TEST_F(SaveBufferFiles, WrittenFileHoldsExactlyTheBytesAppended) {
    const fs::path path = dir / "game.sav";
    CSaveBuffer w;
    ASSERT_TRUE(w.Open(true, path.string()));
    for (int i = 0; i < 1000; ++i) w.Write4(int32_t(i));
    ASSERT_TRUE(w.Close());
    // The first Close ends the binding to the file, so a second one has nothing to close and
    // reports false. The bytes stay in memory, which the next line relies on.
    EXPECT_FALSE(w.Close());
    EXPECT_EQ(ReadFile(path), Contents(w));
    // A single name in the folder shows that saving left no helper file beside the target.
    EXPECT_EQ(Names(), std::vector<std::string>{"game.sav"});

    CSaveBuffer r;
    ASSERT_TRUE(r.Open(false, path.string()));
    EXPECT_EQ(r.GetSize(), 4000u);
    EXPECT_FALSE(r.Close());  // the file was closed by Open
    int32_t v = 0;
    // Skips 3996 of the 4000 bytes, leaving just the last value.
    r.Skip(4 * 999);
    ASSERT_TRUE(r.Read4(v));
    EXPECT_EQ(v, 999);
}

// An empty file opens successfully, unlike a missing one. The failure comes with the first read.
TEST_F(SaveBufferFiles, EmptyFileLoadsWithSizeZero) {
    const fs::path path = dir / "empty.sav";
    WriteFile(path, {});
    CSaveBuffer r;
    ASSERT_TRUE(r.Open(false, path.string()));
    EXPECT_EQ(r.GetSize(), 0u);
    uint8_t b = 0;
    EXPECT_FALSE(r.Read1(b));
}

TEST_F(SaveBufferFiles, MissingFilesAndFoldersFailToOpen) {
    CSaveBuffer b;
    EXPECT_FALSE(b.Open(false, (dir / "missing.sav").string()));
    // A target folder that does not exist is reported by Open, before any data has been collected
    // for it.
    EXPECT_FALSE(b.Open(true, (dir / "no" / "such" / "folder.sav").string()));
    EXPECT_FALSE(b.Open(false, ""));
    // After the failed opens no file is bound, so Close reports false.
    EXPECT_FALSE(b.Close());
}

TEST_F(SaveBufferFiles, AnUnclosedWriteLeavesTheOldFileWhole) {
    const fs::path path = dir / "keep.sav";
    WriteFile(path, {1, 2, 3});
    {
        // The scope ends without Close. Destroying the buffer must discard the pending save and
        // leave neither a changed target nor a second file.
        CSaveBuffer w;
        ASSERT_TRUE(w.Open(true, path.string()));
        w.Write4(uint32_t(0xFFFFFFFF));
    }
    EXPECT_EQ(ReadFile(path), (Bytes{1, 2, 3}));
    EXPECT_EQ(Names(), std::vector<std::string>{"keep.sav"});
}

TEST_F(SaveBufferFiles, AFailedReplaceIsReportedAndLeavesNoTemporaryFile) {
    // A folder stands where the file should go: the rename must fail.
    const fs::path path = dir / "taken";
    fs::create_directory(path);
    CSaveBuffer w;
    // Opening succeeds despite the folder in the way. The conflict comes to light when Close puts
    // the file in place, so its result must not be ignored.
    ASSERT_TRUE(w.Open(true, path.string()));
    w.WriteString("data");
    EXPECT_FALSE(w.Close());
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(Names(), std::vector<std::string>{"taken"});
    // Four bytes of count and four of text: the data is still in the buffer after the failure and
    // could be saved elsewhere.
    EXPECT_EQ(w.GetSize(), 8u);
}

TEST_F(SaveBufferFiles, AShortWriteIsReportedAndTheOldFileStaysWhole) {
    const fs::path path = dir / "big.sav";
    const Bytes old(100, 0x5A);
    WriteFile(path, old);

    CSaveBuffer w;
    ASSERT_TRUE(w.Open(true, path.string()));
    // 50000 values of four bytes make 200000 bytes, far above the 4096 allowed below, so the file
    // cannot be written whole.
    for (int i = 0; i < 50000; ++i) w.Write4(int32_t(i));

    bool closed;
    {
        // The limit object lives for the Close call alone, and the results are examined after its
        // scope has ended.
        ScopedFileSizeLimit limit(4096);
        ASSERT_TRUE(limit.ok());
        closed = w.Close();
    }

    EXPECT_FALSE(closed);
    // The old 100 bytes are intact although writing had begun, so the new data cannot have been
    // written over the target itself.
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(Names(), std::vector<std::string>{"big.sav"});

    EXPECT_EQ(w.GetSize(), 200000u);
}

TEST(SaveBuffer, DestroySaveBufferGivesTheMemoryBackAndLeavesAUsableBuffer) {
    CSaveBuffer buffer;
    ASSERT_TRUE(buffer.Write4(int32_t(7)) && buffer.WriteString(u"text"));
    DestroySaveBuffer(&buffer);
    EXPECT_EQ(buffer.GetSize(), 0u);
    // Capacity drops to 0, not to the 40 of a new buffer, and the data pointer is null. Code that
    // walks the bytes has to go by the size.
    EXPECT_EQ(buffer.GetCapacity(), 0u);
    EXPECT_EQ(buffer.GetData(), nullptr);
    int32_t v = 0;
    EXPECT_FALSE(buffer.Read4(v));
    // Still a buffer: it grows again, and its destructor runs once as usual.
    ASSERT_TRUE(buffer.Write4(int32_t(9)));
    EXPECT_EQ(buffer.GetSize(), 4u);
    // A null pointer is accepted and does nothing.
    DestroySaveBuffer(nullptr);
}

TEST(SaveBuffer, DestroySaveBufferDiscardsAFileBoundForWriting) {
    // Works in the current folder, without the fixture's clean-up, so a failing run can leave a
    // file behind there.
    const fs::path target = fs::current_path() / "destroyed.bin";
    CSaveBuffer buffer;
    ASSERT_TRUE(buffer.Open(true, target.string()));
    ASSERT_TRUE(buffer.Write4(int32_t(1)));
    DestroySaveBuffer(&buffer);
    // Destroying the buffer also drops its tie to the file, so the bytes written so far never
    // reach the target.
    EXPECT_FALSE(buffer.IsBound());
    EXPECT_FALSE(fs::exists(target));
    // Searches for the target's name anywhere in each file name, which also catches a temporary
    // file whose name is built from it.
    for (const auto& entry : fs::directory_iterator(fs::current_path()))
        EXPECT_EQ(entry.path().filename().string().find("destroyed.bin"), std::string::npos) << entry.path();
}
