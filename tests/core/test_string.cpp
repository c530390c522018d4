/*
 * Checks a CRC-32 routine and the UTF-16 string code that hashes with it: keys, case mapping,
 * slicing, formatting and conversion to and from 8-bit text. The checksum is first held against a
 * known value and zlib, and string tests then use it as the reference for GetHash and NameHash.
 * Equal texts must share a hash, but equal hashes must not make two texts equal, which one test
 * shows with a forged collision.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <array>
#include <set>

#include <zlib.h>

#include <vector>

#include "Engine/core/String.h"

TEST(Crc32, CheckValueAndChaining) {
    const char* digits = "123456789";
    EXPECT_EQ(Crc32(0, digits, 9), 0xCBF43926u);
    // Chained over pieces of every split point, including the 8-byte stride.
    for (size_t cut = 0; cut <= 9; ++cut) {
        // The first argument is the CRC of the bytes before, so the inner result carries on into
        // the outer call. At cut 0 and cut 9 one piece is empty and must hand its seed through
        // unchanged.
        EXPECT_EQ(Crc32(Crc32(0, digits, cut), digits + cut, 9 - cut), 0xCBF43926u) << cut;
    }
    // A null pointer gives 0 whatever the seed, and the stated 100 bytes are not read.
    EXPECT_EQ(Crc32(0x12345678u, nullptr, 100), 0u);
    EXPECT_EQ(Crc32(0, digits, 0), 0u);
}

// The folded (carry-less multiply) path takes 64 bytes and more; every
// length, alignment and split must give zlib's value.
TEST(Crc32, MatchesZlibForEveryLengthAlignmentAndSplit) {
    std::vector<uint8_t> data(1 << 20);
    uint32_t x = 17;
    for (auto& v : data) {
        x = x * 1103515245u + 12345u;
        // Bits 16 to 23 are taken because the low bits of this kind of generator repeat after
        // short periods; the fixed start value makes a failure repeatable.
        v = uint8_t(x >> 16);
    }
    auto zlib = [&](size_t offset, size_t n) { return uint32_t(crc32_z(0, data.data() + offset, n)); };
    for (size_t offset = 0; offset < 16; ++offset) {
        for (size_t n = 0; n < 300; ++n) ASSERT_EQ(Crc32(0, data.data() + offset, n), zlib(offset, n)) << offset << " " << n;
    }
    // The last three lengths leave 40, 3 and 59 bytes over after whole 64-byte blocks.
    for (size_t n : {size_t(64), size_t(1000), size_t(65536 + 3), data.size() - 5}) {
        const uint32_t whole = zlib(0, n);
        EXPECT_EQ(Crc32(0, data.data(), n), whole) << n;
        for (size_t split : {size_t(1), size_t(63), size_t(64), n / 2, n - 1})
            EXPECT_EQ(Crc32(Crc32(0, data.data(), split), data.data() + split, n - split), whole) << n;
    }
}

TEST(String, HashIsCrcOfUtf16Bytes) {
    EXPECT_EQ(String(u"abc").GetHash(), 0xAD957AB0u);
    EXPECT_EQ(String().GetHash(), 0u);
    EXPECT_EQ(String(u""), String());
    const uint8_t bytes[] = {0x61, 0, 0x62, 0, 0x63, 0};
    EXPECT_EQ(String(u"abc").GetHash(), Crc32(0, bytes, sizeof bytes));
}

TEST(String, KeysAndCase) {
    EXPECT_NE(String(u"ABC"), String(u"abc"));
    EXPECT_EQ(String(u"ABC").Lower(), String(u"abc"));
    EXPECT_EQ(String(u"ABC").Lower().GetHash(), String(u"abc").GetHash());
    // U+00C4 keeps its case: the mapping touches ASCII letters and leaves the rest as they are.
    String s(u"\u00C4BC");
    s.MakeLower();
    EXPECT_EQ(s.str(), u"\u00C4bc");
    WString w = u"Hello \u0416\u00C9 World";
    MakeUpper(w);
    EXPECT_EQ(w, u"HELLO \u0416\u00C9 WORLD");
    WString z = u"AB\0CD";
    // The length is given because a bare literal is read up to its first U+0000 and would keep
    // just "AB".
    z = WString(u"AB\0CD", 5);
    MakeLower(z);
    EXPECT_EQ(z, WString(u"ab\0CD", 5));  // stops at the first U+0000
}

// Colliding CRCs must not make two texts one key. A collision is forged by
// appending two code units (four bytes) that steer the CRC to the target.
TEST(String, DifferentTextsWithEqualHashAreDifferentKeys) {
    String a(u"first text");
    const uint32_t target = a.GetHash();
    WString base = u"second";
    // Works back from the wanted CRC to the table entries its last four steps must use, then
    // forward from crcBefore to the bytes that select them.
    auto forge = [](uint32_t crcBefore, uint32_t wanted) {
        // Tables for the reverse step.
        static uint32_t table[256];
        static bool init = false;
        if (!init) {
            for (uint32_t i = 0; i < 256; ++i) {
                uint32_t c = i;
                for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
                table[i] = c;
            }
            init = true;
        }
        uint32_t reg = ~wanted;
        uint8_t idx[4];
        for (int i = 3; i >= 0; --i) {
            for (uint32_t j = 0; j < 256; ++j) {
                // A CRC step is table[k] ^ (reg >> 8). The shift clears the top byte, so that byte
                // comes from the table entry alone, and the 256 entries all differ in it.
                if ((table[j] >> 24) == (reg >> 24)) {
                    idx[i] = uint8_t(j);
                    // Removing the entry leaves the earlier register shifted right by 8; shifting
                    // back puts 0 in its lost low byte. That gap grows by a byte per step but does
                    // not reach the top byte within four steps.
                    reg = ((reg ^ table[j]) << 8);
                    break;
                }
            }
        }
        // idx holds the table indices; turn them into data bytes.
        uint32_t c = ~crcBefore;
        uint8_t out[4];
        for (int i = 0; i < 4; ++i) {
            // The step below indexes the table with (c ^ byte) & 0xFF, so c ^ idx[i] is the byte
            // that selects entry idx[i].
            out[i] = uint8_t((c ^ idx[i]) & 0xFF);
            c = table[(c ^ out[i]) & 0xFF] ^ (c >> 8);
        }
        return std::array<uint8_t, 4>{out[0], out[1], out[2], out[3]};
    };
    const uint32_t before = Crc32(0, base.data(), base.size() * 2);
    auto b = forge(before, target);
    // Low byte first, so that a little-endian machine holds the four forged bytes in memory in
    // their order.
    base.push_back(char16_t(b[0] | b[1] << 8));
    base.push_back(char16_t(b[2] | b[3] << 8));
    String c(base);
    ASSERT_EQ(c.GetHash(), a.GetHash());
    EXPECT_NE(a, c);
    // std::set takes two keys for one when neither is less, so the ordering has to look beyond the
    // hash.
    EXPECT_TRUE(a < c || c < a);
    std::set<String> keys{a, c};
    EXPECT_EQ(keys.size(), 2u);
}

TEST(String, MidTrimAndClear) {
    EXPECT_EQ(String(u"abcd").Mid(1), String(u"bcd"));
    // A count of -1 means up to the end; a count past the end is cut to it, and a start past the
    // end gives an empty string.
    EXPECT_EQ(String(u"abcd").Mid(1, -1).GetHash(), String(u"bcd").GetHash());
    EXPECT_EQ(String(u"abcd").Mid(0, 100), String(u"abcd"));
    EXPECT_EQ(String(u"abcd").Mid(2, 1), String(u"c"));
    EXPECT_TRUE(String(u"abcd").Mid(9).IsEmpty());

    struct Case { const char16_t* in; const char16_t* out; };
    const Case cases[] = {{u"  a b  ", u"a b"}, {u"   ", u""}, {u"\ta ", u"\ta"}, {u"", u""}, {u"x", u"x"}};
    for (const auto& c : cases) EXPECT_EQ(TrimSpaces(c.in), WString(c.out)) << WideToUtf8(c.in);

    String s(u"text");
    s.Clear();
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.GetHash(), 0u);
}

TEST(String, ZeroHashIsRecomputedOnCompare) {
    String s;
    s.text() = u"abc";  // plain operation: hash is now stale
    EXPECT_EQ(s, String(u"abc"));
    EXPECT_EQ(s.GetHash(), 0xAD957AB0u);
}

TEST(String, Format) {
    String s;
    s.Format(u"%s", u"");
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.GetHash(), 0u);
    EXPECT_EQ(s.Format(u"%s%s", u"a", u"b"), String(u"ab"));

    struct Case { WString got; const char16_t* want; };
    // In these UTF-16 formats %s and %c take wide arguments, %S and %C narrow ones.
    const Case cases[] = {
        {Format(u"%d items", 42), u"42 items"},
        {Format(u"%S and %s", "narrow", u"wide"), u"narrow and wide"},
        {Format(u"[%5d|%-4s|%04x]", -7, u"ab", 255), u"[   -7|ab  |00ff]"},
        {Format(u"%.3f %g", 1.5, 0.25), u"1.500 0.25"},
        {Format(u"%u %lld %zu", 4000000000u, -5000000000LL, size_t(7)), u"4000000000 -5000000000 7"},
        {Format(u"100%%"), u"100%"},
        {Format(u"%c%C", u'\u0416', 'z'), u"\u0416z"},
        {Format(u"%.2s|%*d", u"abcdef", 3, 5), u"ab|  5"},
        {Format(u"%S", "\xD0\x96"), u"\u0416"},  // narrow is UTF-8
        {Format(u"%s(%d) : ", u"file.cpp", 12), u"file.cpp(12) : "},
        // MS-style sizes take their argument, so the ones after stay in step.
        {Format(u"%I32d|%s", -42, u"next"), u"-42|next"},
        {Format(u"%I32u %I32x %I64d %Id %s", 4000000000u, 255u, -5000000000LL, ptrdiff_t(-3), u"end"),
         u"4000000000 ff -5000000000 -3 end"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, WString(c.want)) << WideToUtf8(c.want);

    WString target = u"old content that is long";
    FormatString(target, u"%d", 1);
    EXPECT_EQ(target, u"1");
}

TEST(String, FormatStringAIsSizedToItsText) {
    const std::string text = FormatStringA("%d units", 12);
    EXPECT_EQ(text, "12 units");
    EXPECT_EQ(text.size(), 8u);
    EXPECT_EQ(FormatStringA("%s", ""), "");
    // A six-character format yields 599 zeros and a 7, so the size must come from the result and
    // not from the format.
    const std::string longText = FormatStringA("%0600d", 7);
    EXPECT_EQ(longText.size(), 600u);
    EXPECT_EQ(longText.back(), '7');
}

TEST(String, NameHashIsTheStringHash) {
    for (const char16_t* text : {u"", u"tgtPath", u"Unit \u00e9\u4e2d"})
        EXPECT_EQ(NameHash(text), String(text).GetHash());
    EXPECT_EQ(NameHash(u"123456789"), Crc32(0, u"123456789", 18));
}

TEST(String, AnsiRoundTrip) {
    const WString text = u"Stra\u00DFe \u0416 \U0001F600 end";
    // The caller owns the returned buffer and releases it with std::free; the same goes for
    // DupAnsi.
    char* ansi = WideToAnsi(text);
    ASSERT_NE(ansi, nullptr);
    EXPECT_EQ(AnsiToWide(ansi), text);
    std::free(ansi);

    // A lone surrogate has no mapping: it becomes '_'.
    WString lone = u"a";
    lone.push_back(char16_t(0xD800));
    lone += u"b";
    char* bad = WideToAnsi(lone);
    ASSERT_NE(bad, nullptr);
    EXPECT_STREQ(bad, "a_b");
    std::free(bad);

    EXPECT_EQ(DupAnsi(nullptr), nullptr);
    char* dup = DupAnsi("copy");
    EXPECT_STREQ(dup, "copy");
    std::free(dup);

    // Malformed UTF-8 gives replacement characters, never a crash.
    EXPECT_EQ(Utf8ToWide("a\xC3"), WString(u"a\uFFFD"));
    // Each byte of the cut sequence gives its own U+FFFD, so two bytes make two.
    EXPECT_EQ(Utf8ToWide("\xE2\x82"), WString(u"\uFFFD\uFFFD"));
    EXPECT_EQ(Utf8ToWide("\xC0\xAF"), WString(u"\uFFFD\uFFFD"));  // overlong
    EXPECT_EQ(String("narrow").str(), u"narrow");
}
