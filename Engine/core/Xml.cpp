/*
 * Parses, navigates and edits XML over one text buffer, which is either UTF-8 bytes or UTF-16.
 * Loading settles the encoding, and parse runs XmlScan over the text to fill mSpans, an array of
 * element positions linked by index, whose entry 0 is a holder above the root. The reading methods
 * go from those positions back to the text and decode names, attributes and content only when
 * asked. The writing methods need UTF-16, so they call makeWide first, then splice text in and
 * shift the positions behind it. mCurrent, mCurrentChild and mDepth form the cursor that the find,
 * enter, leave and append methods share.
 */
#include "Engine/core/Xml.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Engine/core/ByteOrder.h"
#include "Engine/core/Logger.h"

namespace {

// Positions are int32; longer texts are refused rather than wrapped.
constexpr size_t kMaxTextLength = size_t(INT32_MAX) - 64;

constexpr bool IsXmlSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// These characters end a plain token, and one that starts a token is a token by itself, which is
// how nextToken hands out '=', '/' and '>' singly.
constexpr bool IsDelimiter(char16_t c) {
    return c == u'<' || c == u'>' || c == u'=' || c == u'\\' || c == u'/' || c == u'?' || c == u'!';
}

// Wide white space for attribute names; the XML four plus vertical tab and form feed.
constexpr bool IsWideSpace(char16_t c) { return IsXmlSpace(c) || c == u'\v' || c == u'\f'; }

// The first c at or after i in t[0, n), else n. Distances in markup are
// mostly short (a line break and an indent, a name), where a library call
// costs more than the search.
inline int32_t FindByte(const char* t, int32_t i, int32_t n, char c) {
#if defined(__SSE2__)
    const __m128i needle = _mm_set1_epi8(c);
    // A block is loaded only while 16 bytes remain, so nothing past n is read; the plain loop
    // below takes the rest.
    while (i + 16 <= n) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, needle));
        // Bit k of the mask stands for byte k of the block, so the lowest set bit is the first
        // match: a mask of binary 1000 gives i + 3.
        if (mask) return i + __builtin_ctz(unsigned(mask));
        i += 16;
    }
#endif
    while (i < n && t[i] != c) ++i;
    return i;
}

// The ASCII units that end a plain token.
constexpr auto kDelimiterOrSpace = [] {
    // The table covers units below 128 only; IsDelimiterOrSpace checks that bound before it
    // indexes.
    std::array<bool, 128> table{};
    for (char16_t c = 0; c < 128; ++c) table[c] = IsDelimiter(c) || IsXmlSpace(c);
    return table;
}();

struct Entity {
    char16_t c;
    std::u16string_view name;  // after the '&'
};
// The names include the ';', so "&lt" without it is no entity and stays as written.
constexpr Entity kEntities[] = {
    {u'<', u"lt;"}, {u'&', u"amp;"}, {u'>', u"gt;"}, {u'\'', u"apos;"}, {u'"', u"quot;"},
};

// Decodes "#123;" or "#x1F;" at text[i] (just after '&'); returns the length
// consumed, or 0 when it is no valid reference.
template <class C>
size_t DecodeNumericRef(std::basic_string_view<C> text, size_t i, uint32_t& cp) {
    if (i >= text.size() || text[i] != C('#')) return 0;
    size_t j = i + 1;
    bool hex = false;
    if (j < text.size() && (text[j] == C('x') || text[j] == C('X'))) {
        hex = true;
        ++j;
    }
    const size_t digitsStart = j;
    uint32_t value = 0;
    // Eight digits at most keep value within 32 bits, the largest being hexadecimal FFFFFFFF. A
    // longer number stops the loop on a digit instead of the ';' and is refused below, even if its
    // extra digits are leading zeros.
    while (j < text.size() && j - digitsStart < 8) {
        const C c = text[j];
        uint32_t d;
        if (c >= C('0') && c <= C('9')) d = uint32_t(c - C('0'));
        else if (hex && c >= C('a') && c <= C('f')) d = uint32_t(c - C('a')) + 10;
        else if (hex && c >= C('A') && c <= C('F')) d = uint32_t(c - C('A')) + 10;
        else break;
        value = value * (hex ? 16 : 10) + d;
        ++j;
    }
    // cp is written only on success. The count returned includes the '#' and the ';', so "#x1F;"
    // gives 5.
    if (j == digitsStart || j >= text.size() || text[j] != C(';') || value > 0x10FFFF) return 0;
    cp = value;
    return j + 1 - i;
}

void AppendNumericRef(WString& out, char16_t c) {
    // The longest result, "&#65535;", has 8 characters and fits the buffer with its terminator.
    char buf[16];
    const int n = std::snprintf(buf, sizeof buf, "&#%u;", unsigned(c));
    for (int i = 0; i < n; ++i) out.push_back(char16_t(buf[i]));
}

// Each kind escapes what the one before it does and more: Text the control characters and the
// three markup signs, Attribute both quotes too, Name also the blank and every delimiter. An
// escaped name is therefore read back as one token: "a b" is written "a&#32;b".
inline bool NeedsEscape(char16_t c, XmlDocument::Escape kind) {
    if (c < 0x20 || c == u'<' || c == u'&' || c == u'>') return true;
    if (kind == XmlDocument::Escape::Text) return false;
    if (c == u'"' || c == u'\'') return true;
    if (kind == XmlDocument::Escape::Attribute) return false;
    return c == u' ' || IsDelimiter(c);
}

// The platform's UTF-16 text test, our way: a little-endian byte-order mark,
// else the pattern of zero bytes that mostly-ASCII UTF-16LE text shows (the
// high byte of almost every unit is zero, the low byte almost never).
bool LooksLikeUtf16Le(const uint8_t* p, size_t size) {
    if (size < 2) return false;
    if (p[0] == 0xFF && p[1] == 0xFE) return true;
    // A UTF-8 byte-order mark settles the matter before the zero bytes are counted.
    if (size >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) return false;
    // A character then a zero byte: the first unit of UTF-16LE text, as every
    // file we write begins ('<' 0x00). Read as UTF-8 it would end right there.
    if (p[0] != 0 && p[1] == 0) return true;
    // Reached when the first unit is not ASCII, for example text that begins with a Cyrillic
    // letter. At most the first 8192 bytes are counted.
    const size_t pairs = std::min<size_t>(size / 2, 4096);
    size_t zeroHigh = 0, zeroLow = 0;
    for (size_t i = 0; i < pairs; ++i) {
        zeroLow += p[2 * i] == 0;
        zeroHigh += p[2 * i + 1] == 0;
    }
    // At least a quarter of the units must have a zero high byte, and zero low bytes may be at
    // most an eighth as many. Of 100 units with 30 zero high bytes, 3 zero low bytes pass (24
    // against 30) and 4 do not (32).
    return zeroHigh * 4 >= pairs && zeroLow * 8 <= zeroHigh;
}

// Writes UTF-8 as UTF-16 at o and returns the end: at most one unit per
// byte. Malformed bytes become U+FFFD.
char16_t* DecodeUtf8To(char16_t* o, const uint8_t* p, size_t size) {
    size_t i = 0;
    while (i < size) {
        // Markup is mostly ASCII: widen eight bytes at a time while it lasts.
        if (i + 8 <= size) {
            // The copy into w allows any alignment, and the mask tests the top bit of all eight
            // bytes at once, so the byte order of the machine does not matter.
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            if (!(w & 0x8080808080808080ull)) {
                for (int k = 0; k < 8; ++k) o[k] = char16_t(p[i + k]);
                o += 8;
                i += 8;
                continue;
            }
        }
        const uint8_t b = p[i];
        if (b < 0x80) {
            *o++ = b;
            ++i;
            continue;
        }
        uint32_t cp = 0;
        size_t len = 0;
        // min is the smallest code point that needs this length. It refuses overlong forms: C0 80
        // would decode to 0, which is below 0x80, so both bytes become U+FFFD.
        uint32_t min = 0;
        if ((b & 0xE0) == 0xC0) { cp = b & 0x1F; len = 2; min = 0x80; }
        else if ((b & 0xF0) == 0xE0) { cp = b & 0x0F; len = 3; min = 0x800; }
        else if ((b & 0xF8) == 0xF0) { cp = b & 0x07; len = 4; min = 0x10000; }
        // len is still 0 for a stray continuation byte or a lead byte of F8 and above. A sequence
        // cut off by the end of the text fails here, before its missing bytes are read.
        bool ok = len != 0 && i + len <= size;
        for (size_t k = 1; ok && k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (!ok) {
            *o++ = 0xFFFD;
            // Only the bad lead byte is passed, so the byte after it gets its own chance: E2 41
            // gives U+FFFD and then 'A'.
            ++i;
            continue;
        }
        if (cp < 0x10000) {
            *o++ = char16_t(cp);
        } else {
            // Splits the code point into a surrogate pair: U+1F600 leaves 0xF600, whose upper part
            // 0x3D gives D83D and whose lower part 0x200 gives DE00.
            cp -= 0x10000;
            *o++ = char16_t(0xD800 + (cp >> 10));
            *o++ = char16_t(0xDC00 + (cp & 0x3FF));
        }
        i += len;
    }
    return o;
}

// UTF-8 to UTF-16 up to the first zero byte.
WString DecodeUtf8(const uint8_t* p, size_t size) {
    // Returns before memchr, since the pointer of an empty view may be null.
    if (size == 0) return WString();
    const void* zero = std::memchr(p, 0, size);
    if (zero) size = size_t(static_cast<const uint8_t*>(zero) - p);
    // Sized for the worst case of one unit per byte, then cut to what was written.
    WString out(size, u'\0');
    out.resize(size_t(DecodeUtf8To(out.data(), p, size) - out.data()));
    return out;
}

// The encoding an XML declaration at the start of 8-bit text names, lower
// case; empty when there is none.
std::string DeclaredEncoding(const uint8_t* p, size_t size) {
    // Only the first 256 bytes are searched, and the view keeps every search below inside the data
    // even where the text has no end.
    const std::string_view head(reinterpret_cast<const char*>(p), std::min<size_t>(size, 256));
    if (head.substr(0, 5) != "<?xml") return std::string();
    const size_t end = head.find("?>");
    const std::string_view decl = head.substr(0, end);
    size_t at = decl.find("encoding");
    if (at == std::string_view::npos) return std::string();
    // Steps over the 8 letters of "encoding". Blanks may stand on both sides of the '=', and
    // either quote may open the name, but the same one must close it: encoding='Windows-1251'
    // gives "windows-1251".
    at += 8;
    while (at < decl.size() && IsXmlSpace(char16_t(decl[at]))) ++at;
    if (at >= decl.size() || decl[at] != '=') return std::string();
    ++at;
    while (at < decl.size() && IsXmlSpace(char16_t(decl[at]))) ++at;
    if (at >= decl.size() || (decl[at] != '"' && decl[at] != '\'')) return std::string();
    const size_t close = decl.find(decl[at], at + 1);
    if (close == std::string_view::npos) return std::string();
    std::string name(decl.substr(at + 1, close - at - 1));
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// Names read as UTF-8: UTF-8 itself, its ASCII subset, and the UTF-16 and
// UTF-32 names, which 8-bit text cannot truly be (such files have always
// been read as UTF-8).
bool ReadAsUtf8(const std::string& name) {
    return name.empty() || name == "utf-8" || name == "utf8" || name == "us-ascii" || name == "ascii" ||
           name.rfind("utf-16", 0) == 0 || name.rfind("utf-32", 0) == 0 || name.rfind("ucs-", 0) == 0;
}

// The legacy code pages a spreadsheet program or an old editor writes:
// ISO 8859, the Windows and DOS code pages, KOI8.
bool IsLegacyCodePage(const std::string& name) {
    // Only letters, digits, '-' and '_' may reach iconv_open, so a declared name cannot carry the
    // slash after which some converters read options.
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
    // Something must follow the prefix: "latin1" passes and "latin" does not.
    for (const char* prefix : {"iso-8859-", "iso8859-", "iso_8859-", "latin", "windows-", "cp", "ibm", "koi8-"})
        if (name.rfind(prefix, 0) == 0 && name.size() > std::strlen(prefix)) return true;
    return false;
}

// 8-bit text in a declared code page, through the C library's converter, up
// to the first zero byte; bytes the code page does not define become U+FFFD.
// False for anything but a legacy code page the converter knows.
bool DecodeDeclared(const uint8_t* p, size_t size, const std::string& name, WString& out) {
    if (!IsLegacyCodePage(name)) return false;
    // Naming the byte order in the target makes the output independent of the machine and keeps
    // the converter from writing a byte-order mark, so the loop below can read plain little-endian
    // pairs.
    iconv_t cd = iconv_open("UTF-16LE", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    if (const void* zero = std::memchr(p, 0, size)) size = size_t(static_cast<const uint8_t*>(zero) - p);
    out.clear();
    out.reserve(size);
    char* in = const_cast<char*>(reinterpret_cast<const char*>(p));
    size_t left = size;
    char16_t buf[1024];
    while (left > 0) {
        char* o = reinterpret_cast<char*>(buf);
        size_t room = sizeof buf;
        // iconv moves in and o forward and lowers left and room by what it handled, also when it
        // fails. The units written so far are therefore taken over before the result is looked at.
        const size_t r = iconv(cd, &in, &left, &o, &room);
        const uint8_t* written = reinterpret_cast<const uint8_t*>(o);
        for (const uint8_t* u = reinterpret_cast<const uint8_t*>(buf); u + 1 < written; u += 2)
            out.push_back(LoadLE16(u));
        if (r != size_t(-1)) continue;
        // The buffer was merely full; the next round starts with an empty one where the input
        // stopped.
        if (errno == E2BIG) continue;
        // A byte the encoding does not define, or a sequence cut at the end.
        out.push_back(0xFFFD);
        // Passing one byte for each failure makes left shrink, so bad input cannot keep the loop
        // going.
        ++in;
        --left;
    }
    iconv_close(cd);
    return true;
}

WString DecodeUtf16Le(const uint8_t* p, size_t size) {
    // A single byte left over at the end is dropped.
    const size_t units = size / 2;
    WString out;
    out.resize(units);
    size_t n = 0;
    // The text ends at the first zero unit, as 8-bit text ends at its first zero byte.
    for (; n < units; ++n) {
        const char16_t u = LoadLE16(p + 2 * n);
        if (u == 0) break;
        out[n] = u;
    }
    out.resize(n);
    return out;
}

}  // namespace

// ---------------------------------------------------------------- escaping

void XmlDocument::appendEscaped(WString& out, std::u16string_view text, Escape kind) {
    // Characters that need no escape are gathered into runs and copied together. For "a<b" the run
    // "a" is copied at the '<', then the entity, and the last append brings "b".
    size_t runStart = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (!NeedsEscape(c, kind)) continue;
        out.append(text.substr(runStart, i - runStart));
        runStart = i + 1;
        switch (c) {
        case u'<': out.append(u"&lt;"); break;
        case u'&': out.append(u"&amp;"); break;
        case u'>': out.append(u"&gt;"); break;
        case u'"': out.append(u"&quot;"); break;
        case u'\'': out.append(u"&apos;"); break;
        // Left for this case are control characters, so a tab becomes "&#9;", and in names the
        // blank and the delimiters without an entity of their own.
        default: AppendNumericRef(out, c); break;
        }
    }
    out.append(text.substr(runStart));
}

namespace {

// Plain runs are copied as they are (UTF-16) or decoded (UTF-8); entities
// and numeric references are ASCII, so finding them in the bytes finds
// them in the decoded text.
char16_t* CopyRun(char16_t* o, std::u16string_view run) {
    std::memcpy(o, run.data(), run.size() * sizeof(char16_t));
    return o + run.size();
}
char16_t* CopyRun(char16_t* o, std::string_view run) {
    return DecodeUtf8To(o, reinterpret_cast<const uint8_t*>(run.data()), run.size());
}

char16_t* PutCodePoint(char16_t* o, uint32_t cp) {
    if (cp < 0x10000) {
        *o++ = char16_t(cp);
    } else {
        cp -= 0x10000;
        *o++ = char16_t(0xD800 + (cp >> 10));
        *o++ = char16_t(0xDC00 + (cp & 0x3FF));
    }
    return o;
}

// The entity or character reference after the '&' that starts rest, written
// at o; returns the units it takes, 0 when it is none (the '&' stays as it is).
template <class C>
size_t PutReference(char16_t*& o, std::basic_string_view<C> rest) {
    // The five entities are tried before the numeric form; a name must match letter for letter, as
    // "&LT;" is none.
    for (const Entity& e : kEntities) {
        if (rest.size() >= e.name.size() && std::equal(e.name.begin(), e.name.end(), rest.begin())) {
            *o++ = e.c;
            return e.name.size();
        }
    }
    uint32_t cp = 0;
    const size_t used = DecodeNumericRef(rest, 0, cp);
    if (used) o = PutCodePoint(o, cp);
    return used;
}

template <class C>
char16_t* UnescapeUnitsTo(char16_t* o, std::basic_string_view<C> text) {
    size_t runStart = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != C('&')) {
            ++i;
            continue;
        }
        o = CopyRun(o, text.substr(runStart, i - runStart));
        const size_t used = PutReference(o, text.substr(i + 1));
        // An '&' that starts no reference is kept, and scanning goes on right behind it. What a
        // reference yields is not looked at again, so "&amp;lt;" gives "&lt;" and not '<'.
        if (!used) *o++ = u'&';
        i += 1 + used;
        runStart = i;
    }
    return CopyRun(o, text.substr(runStart));
}

// Key texts are mostly ASCII without references: such runs are widened in
// the same pass that looks for the end of the run.
template <>
char16_t* UnescapeUnitsTo(char16_t* o, std::string_view text) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    for (;;) {
        for (; i + 8 <= n; i += 8, o += 8) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            // The exclusive or turns each '&' byte into zero, and the subtraction then sets the
            // top bit of a zero byte; the top bits of w itself mark bytes that are not ASCII. Any
            // such mark leaves the fast loop, and the byte loop below finds the exact place.
            const uint64_t amp = w ^ 0x2626262626262626ull;
            if ((w | ((amp - 0x0101010101010101ull) & ~amp)) & 0x8080808080808080ull) break;
            for (int k = 0; k < 8; ++k) o[k] = char16_t(p[i + k]);
        }
        while (i < n && p[i] < 0x80 && p[i] != '&') *o++ = char16_t(p[i++]);
        if (i == n) return o;
        if (p[i] == '&') {
            const size_t used = PutReference(o, text.substr(i + 1));
            if (!used) *o++ = u'&';
            i += 1 + used;
            continue;
        }
        // Other than ASCII: decoded up to the next reference.
        const void* amp = std::memchr(p + i, '&', n - i);
        // The '&' byte never occurs inside a longer UTF-8 sequence, so ending the run there cannot
        // cut a character in two.
        const size_t end = amp ? size_t(static_cast<const uint8_t*>(amp) - p) : n;
        o = DecodeUtf8To(o, p + i, end - i);
        i = end;
    }
}

template <class C>
void AppendUnescapedUnits(WString& out, std::basic_string_view<C> text) {
    const size_t old = out.size();
    // Unescaped text is never longer than its source: the shortest entity takes 4 units for one,
    // and a reference that yields two units, such as "&#65536;", takes at least 8. The room made
    // here is therefore enough, and callers of unescapeTo can size their buffer the same way. A
    // longer expansion added to kEntities would break this.
    out.resize(old + text.size());
    out.resize(size_t(UnescapeUnitsTo(out.data() + old, text) - out.data()));
}

}  // namespace

char16_t* XmlDocument::unescapeTo(char16_t* out, std::u16string_view text) { return UnescapeUnitsTo(out, text); }
char16_t* XmlDocument::unescapeTo(char16_t* out, std::string_view utf8) { return UnescapeUnitsTo(out, utf8); }
void XmlDocument::appendUnescaped(WString& out, std::u16string_view text) { AppendUnescapedUnits(out, text); }
void XmlDocument::appendUnescaped(WString& out, std::string_view utf8) { AppendUnescapedUnits(out, utf8); }

String XmlDocument::unescape(std::u16string_view text) {
    if (text.find(u'&') == std::u16string_view::npos) return String(text);
    WString out;
    out.reserve(text.size());
    appendUnescaped(out, text);
    return String(std::move(out));
}

String XmlDocument::unescape(std::string_view utf8) {
    WString out;
    appendUnescaped(out, utf8);
    return String(std::move(out));
}

// ---------------------------------------------------------------- set-up

XmlDocument::XmlDocument() { setText(WString()); }

bool XmlDocument::setText(const String& text) { return setText(WString(text.str())); }

bool XmlDocument::setText(WString&& text) {
    if (text.size() > kMaxTextLength) {
        mError = String(u"Document too large");
        LOG_ERROR(kLogMain, String(u"XML document too large\n"));
        // A refused text is emptied and still goes through parse, so the former elements disappear
        // and the result is false.
        text.clear();
    }
    mText = std::move(text);
    mBytes.clear();
    mBorrowed = {};
    mUtf8 = false;
    return parse();
}

WString XmlDocument::decodeBytes(const uint8_t* data, size_t size) {
    if (!data || size == 0) return WString();
    return LooksLikeUtf16Le(data, size) ? DecodeUtf16Le(data, size) : DecodeUtf8(data, size);
}

bool XmlDocument::loadFromBytes(const uint8_t* data, size_t size) { return loadBytes(data, size, false); }

bool XmlDocument::loadFromBytesInPlace(const uint8_t* data, size_t size) { return loadBytes(data, size, true); }

bool XmlDocument::loadFromBytesInPlace(const uint8_t* data, size_t size, XmlElementSink& sink) {
    mSink = &sink;
    const bool ok = loadBytes(data, size, true);
    // Cleared after the load because makeWide and later loads parse again, when the sink may be
    // gone.
    mSink = nullptr;
    return ok;
}

// The result tells whether the bytes could be taken as text, not whether the markup parsed: what
// parse answers is dropped here, and a broken UTF-8 document still returns true with no elements.
bool XmlDocument::loadBytes(const uint8_t* data, size_t size, bool inPlace) {
    if (!data && size) return false;
    // The encoding is not known yet, and UTF-16 uses two bytes per unit, so twice the limit is let
    // through here. UTF-8 is measured again below in bytes, after the cut at the first zero.
    if (size / 2 > kMaxTextLength) {
        mError = String(u"Document too large");
        LOG_ERROR(kLogMain, String(u"XML document too large\n"));
        return false;
    }
    // A byte-order mark stays as the first character; before the first '<' it does no harm.
    if (LooksLikeUtf16Le(data, size)) {
        setText(DecodeUtf16Le(data, size));
        return true;
    }
    // 8-bit text is UTF-8 unless its declaration names another encoding;
    // one the converter does not know is refused rather than misread.
    const bool bom = size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF;
    // A byte-order mark outranks the declaration, which is then not read.
    const std::string encoding = bom ? std::string() : DeclaredEncoding(data, size);
    if (ReadAsUtf8(encoding)) {
        // UTF-8 is kept as it is, up to the first zero byte.
        if (const void* zero = size ? std::memchr(data, 0, size) : nullptr)
            size = size_t(static_cast<const uint8_t*>(zero) - data);
        if (size > kMaxTextLength) {
            mError = String(u"Document too large");
            LOG_ERROR(kLogMain, String(u"XML document too large\n"));
            size = 0;
        }
        mText.clear();
        if (inPlace) {
            mBytes.clear();
            // The document now points into the caller's bytes. They must stay unchanged in place
            // until it is loaded anew or makeWide has turned it into UTF-16.
            mBorrowed = std::string_view(reinterpret_cast<const char*>(data), size);
        } else {
            mBytes.assign(reinterpret_cast<const char*>(data), size);
            mBorrowed = {};
        }
        mUtf8 = true;
        parse();
        return true;
    }
    WString text;
    if (!DecodeDeclared(data, size, encoding, text)) {
        mError = String(Format(u"Unknown encoding \"%S\"", encoding.c_str()));
        LOG_ERROR(kLogMain, String(Format(u"XML: the document declares the encoding \"%S\", which cannot be "
                                          u"read; it is not loaded\n",
                                          encoding.c_str())));
        // Leaves an empty document, so elements of an earlier load are not taken for this one.
        setText(WString());
        return false;
    }
    setText(std::move(text));
    return true;
}

bool XmlDocument::loadFromFile(AFile& file) {
    if (!file.IsOpen()) return false;
    // loadFromBytes keeps its own copy or a decoded text, so the file may be closed or changed
    // afterwards.
    if (auto* mem = dynamic_cast<MemFile*>(&file)) {
        // Parsed straight from the file's memory.
        return loadFromBytes(mem->GetData(), mem->GetSize());
    }
    // The whole file is read, wherever its position stood.
    file.Rewind();
    const uint32_t size = file.GetSize();
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size_t(size) + 2]);
    if (!buffer) return false;
    // Only the count that Read returns is parsed, so after a short read the unset rest of the
    // buffer is left out.
    const uint32_t got = file.Read(buffer.get(), size);
    return loadFromBytes(buffer.get(), got);
}

// The text as written, with its references undecoded; for a UTF-8 document it is decoded anew on
// each call.
WString XmlDocument::text() const {
    if (!mUtf8) return mText;
    const std::string_view bytes = utf8Text();
    return DecodeUtf8(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Both ways write UTF-16LE, so a document loaded as UTF-8 changes its encoding when saved.
bool XmlDocument::saveToFile(const String& path) const {
    if (!mUtf8) return WriteTextReplacing(path, mText);
    return WriteTextReplacing(path, text());
}

// The parse has to be repeated because the positions change their meaning: they count bytes in
// UTF-8 and units in UTF-16, and a two-byte letter moves everything after it by one. An UTF-16
// document returns at once, which keeps edited documents, whose indices no longer follow the text,
// from being numbered anew.
void XmlDocument::makeWide() {
    if (!mUtf8) return;
    // The decoded text has the same elements in the same order, so the
    // element indices and the navigation state carry over.
    const int32_t current = mCurrent, child = mCurrentChild, depth = mDepth;
    const String error = mError;
    // Decoded before setText, which drops the bytes it is read from.
    WString wide = text();
    setText(std::move(wide));
    mCurrent = current;
    mCurrentChild = child;
    mDepth = depth;
    mError = error;
}

// ---------------------------------------------------------------- parsing

// The scanning and parsing of the document's units, the same for UTF-8
// bytes and UTF-16: every character the markup looks at is ASCII.
template <class C>
struct XmlScan {
    using View = std::basic_string_view<C>;

    XmlDocument& doc;
    // Points into the document's text, which an edit or a load may move, so each method builds an
    // XmlScan for its own use and does not keep it.
    const C* t;
    int32_t n;

    static bool IsDelimiterOrSpace(C c) {
        // UTF-8 bytes from 0x80 up are negative where char is signed. Made unsigned, they fail the
        // range test and count as parts of a name.
        const auto u = std::make_unsigned_t<C>(c);
        return u < 0x80 && kDelimiterOrSpace[u];
    }

    // Positions are kept below INT32_MAX, so the sums here do not wrap.
    bool findChar(int32_t& index, C c) const {
        if (index < 0) index = 0;
        if constexpr (sizeof(C) == 1) {
            index = FindByte(t, index, n, c);
        } else {
            while (index < n && t[index] != c) ++index;
        }
        // After a miss index is n, which callers use as a position: the nextTag of the last
        // element is then the end of the text.
        return index < n;
    }

    int32_t findText(int32_t from, std::u16string_view what) const {
        if (from < 0) from = 0;
        // what must be ASCII and not empty, as its units are compared with bytes and its first one
        // is read unchecked.
        const C first = C(what[0]);
        for (int32_t at = from;; ++at) {
            if (!findChar(at, first)) return -1;
            if (size_t(n - at) < what.size()) return -1;
            size_t k = 1;
            while (k < what.size() && t[size_t(at) + k] == C(what[k])) ++k;
            if (k == what.size()) return at;
        }
    }

    // Reads one token at token.next and moves next behind it. The result tells whether text
    // remains after the token, while formed tells whether there was one, so the last token of a
    // text is formed although the call returns false.
    bool nextToken(XmlToken& token, bool* formed) const {
        int32_t i = token.next;
        token.quoted = false;
        if (i < 0 || i >= n) {
            if (formed) *formed = false;
            return false;
        }
        const C c = t[i];
        if (c == C('"') || c == C('\'')) {
            int32_t j = i + 1;
            // A quoted token covers what stands between the quotes, with end inclusive, so empty
            // quotes leave end one below start. Without a closing quote it runs to the end of the
            // text. A quote counts only where a token starts.
            findChar(j, c);
            token.start = i + 1;
            token.end = j - 1;
            token.next = j < n ? j + 1 : n;
            token.quoted = true;
        } else {
            int32_t j = i;
            while (j < n && !IsDelimiterOrSpace(t[j])) ++j;
            // A delimiter or blank at the start makes a token of one unit, which also guarantees
            // that each call advances.
            if (j == i) j = i + 1;
            token.start = i;
            token.end = j - 1;
            token.next = j;
        }
        if (formed) *formed = true;
        return token.next < n;
    }

    static XmlRange tokenRange(const XmlToken& token) {
        if (token.end < token.start) return {};
        return {token.start, token.end - token.start + 1};
    }

    View view(XmlRange r) const { return View(t + r.start, size_t(r.length)); }

    // Returns the new element's index, 0 when the parent's end tag comes
    // first, -1 after an error. The parent's closeStart is the scan cursor.
    int32_t parseElement(int32_t parent, int depth) {
        // Refers to the vector and not to an entry: allocate, also in the recursive calls, may
        // move the entries, so each is looked up by index every time.
        std::vector<XmlElementSpan>& spans = doc.mSpans;
        XmlToken token;
        token.next = spans[parent].closeStart;
        XmlRange name;
        int32_t tagStart = 0;
        // Steps over declarations, comments and other markup until a start tag gives a name. Text
        // in front of a '<' is passed without a check; findStrayText looks for it.
        while (name.length == 0) {
            tagStart = token.next;
            if (!findChar(tagStart, C('<'))) return doc.failParse(u"Element tag not found", {});
            // Keeping the cursor on the '<' means that, when this turns out to be an end tag, the
            // parent's closeStart already stands at it.
            spans[parent].closeStart = tagStart;
            token.next = tagStart + 1;
            bool formed = false;
            if (!nextToken(token, &formed)) return doc.failParse(u"Abrupt end within tag", {});
            if (token.quoted) return doc.failParse(u"Tag starts with quote", {});
            std::u16string_view marker;
            const C c = t[token.start];
            if (c == C('?')) {
                marker = u"?>";
            } else if (c == C('!')) {
                // The '!' is a token by itself, so the unit after it tells a CDATA section, which
                // ends at "]]>", from a comment, which ends at "-->", and from other declarations,
                // which end at '>'.
                const C d = token.next < n ? t[token.next] : C(0);
                marker = d == C('[') ? u"]]>" : d == C('-') ? u"-->" : u">";
            } else if (c == C('/')) {
                return 0;
            } else {
                name = tokenRange(token);
                marker = u">";
            }
            const int32_t at = findText(token.next, marker);
            if (at < 0) return doc.failParse(u"End of tag not found", {});
            token.next = at;
        }
        // Bounds the recursion, and with it the stack, for hostile or damaged nesting; the root
        // has depth 1.
        if (depth > XmlDocument::kMaxDepth) {
            LOG_ERROR(kLogMain, String(Format(u"XML elements nested deeper than %d levels\n", XmlDocument::kMaxDepth)));
            doc.mError.Format(u"Elements nested deeper than %d levels", XmlDocument::kMaxDepth);
            return -1;
        }
        const int32_t e = doc.allocate();
        spans[e].tagStart = tagStart;
        spans[e].parent = parent;
        const int32_t tagEnd = token.next;
        spans[e].tagEnd = tagEnd;
        if (doc.mSink) {
            // One vector serves all elements and is overwritten by the next start tag, so a sink
            // has to copy the ranges it wants to keep.
            std::vector<XmlAttributeRange>& ranges = doc.mSinkRanges;
            nameAndAttributes(name, tagStart, ranges);
            // Comes before the children are parsed, so calls nest like the elements. elementEnd
            // follows only for elements that closed properly; after an error the open ones get
            // none.
            doc.mSink->elementStart(e, name, ranges);
        }
        if (t[tagEnd - 1] == C('/')) {
            // For an empty-element tag closeStart is the '/' and closeEnd the '>': "<a/>" at 0 has
            // tagEnd 3, closeStart 2 and closeEnd 3. For "<a>x</a>" they are 2, 4 and 7.
            spans[e].closeStart = tagEnd - 1;
            spans[e].closeEnd = tagEnd;
        } else {
            // While the children are read, closeStart serves as the cursor and is moved behind
            // each finished child; it gets its lasting value when the end tag is found.
            spans[e].closeStart = tagEnd + 1;
            int32_t last = 0;
            for (;;) {
                const int32_t child = parseElement(e, depth + 1);
                if (child < 0) return -1;
                if (child == 0) break;
                // Index 0 is the holder and never a child, so it can stand for none in last,
                // firstChild and nextSibling.
                if (last) spans[last].nextSibling = child;
                else spans[e].firstChild = child;
                last = child;
                spans[e].closeStart = spans[child].closeEnd + 1;
            }
            int32_t closeStart = spans[e].closeStart;
            if (!findChar(closeStart, C('<'))) return doc.failParse(u"End tag of %s element not found", name);
            spans[e].closeStart = closeStart;
            // "</name>" as such is taken at once; the general reading below
            // comes to the same for it.
            const int32_t plainEnd = closeStart + 2 + name.length;
            // An end tag "</row>" at 50 has plainEnd 50 + 2 + 3 = 55. The test against n comes
            // first and covers the units compared after it.
            bool plain = plainEnd < n && t[closeStart + 1] == C('/') && t[plainEnd] == C('>');
            for (int32_t k = 0; plain && k < name.length; ++k) plain = t[closeStart + 2 + k] == t[name.start + k];
            if (plain) {
                spans[e].closeEnd = plainEnd;
                // nextTag is the next '<' after the element, or the end of the text. insertElement
                // puts a following sibling there, behind the line break that ends this element.
                int32_t nextTag = plainEnd;
                findChar(nextTag, C('<'));
                spans[e].nextTag = nextTag;
                if (doc.mSink) doc.mSink->elementEnd(e);
                return e;
            }
            // The first token must be '/', the second the name exactly as the start tag writes it,
            // and the rest is passed up to '>'. "</a >" therefore closes a, while "</ a>" is
            // refused because its second token is the blank.
            XmlToken end;
            end.next = closeStart + 1;
            int count = 0;
            bool closed = false;
            for (;;) {
                bool formed = false;
                const bool more = nextToken(end, &formed);
                if (!formed) break;
                ++count;
                if (!end.quoted) {
                    if (count == 1 && t[end.start] != C('/'))
                        return doc.failParse(u"Expecting end tag of element %s", name);
                    if (count == 2 && view(tokenRange(end)) != view(name))
                        return doc.failParse(u"End tag does not correspond to %s", name);
                    if (t[end.start] == C('>')) {
                        closed = true;
                        break;
                    }
                }
                if (!more) break;
            }
            // A truncated end tag ("</a" at the end of the text) is refused too.
            if (count < 2 || end.end < end.start || !closed)
                return doc.failParse(u"End tag not completed for element %s", name);
            spans[e].closeEnd = end.start;
        }
        int32_t nextTag = spans[e].closeEnd;
        findChar(nextTag, C('<'));
        spans[e].nextTag = nextTag;
        if (doc.mSink) doc.mSink->elementEnd(e);
        return e;
    }

    // One name="value" pair per call: the name is the first plain token
    // that is neither '=', white space nor the call's first token; the
    // value the quoted token two after it, white space not counted (XML
    // allows blanks around the '=').
    bool nextAttribute(XmlToken& token, XmlRange& name, XmlRange& value) const {
        int count = 0;
        int nameAt = -1;
        int after = 0;
        for (;;) {
            bool formed = false;
            nextToken(token, &formed);
            if (!formed) return false;
            // The first token of a call is never a name: at first it is the element's own name,
            // later the blank behind the previous value.
            const int c = count++;
            const bool space = !token.quoted && IsWideSpace(char16_t(std::make_unsigned_t<C>(t[token.start])));
            // Runs before the name is set, so the name does not count itself. In x = "1" the '='
            // makes after 1 and the quoted token makes it 2.
            if (nameAt >= 0 && !space)
                ++after;
            if (!token.quoted) {
                const C ch = t[token.start];
                // An unquoted '>' or '/' ends the tag, and with it the list of attributes.
                if (ch == C('>') || ch == C('/')) return false;
                if (nameAt < 0 && c != 0 && ch != C('=') && !space) {
                    name = tokenRange(token);
                    nameAt = c;
                }
            } else if (nameAt >= 0 && after == 2) {
                value = tokenRange(token);
                return true;
            }
        }
    }

    // The attributes of the start tag at tagStart, as nextAttribute finds
    // them. The common form (white space, name, '=', quoted value) is read
    // straight through; anything else makes the caller ask nextAttribute.
    bool plainAttributes(int32_t tagStart, std::vector<XmlAttributeRange>& out) const {
        int32_t i = tagStart + 1;
        // The element's name: the first token, passed over.
        if (i >= n || !isPlainNameStart(t[i])) return false;
        while (i < n && !IsDelimiterOrSpace(t[i])) ++i;
        return plainAttributesFrom(i, out);
    }

    static bool isPlainNameStart(C c) { return !IsDelimiterOrSpace(c) && c != C('"') && c != C('\''); }

    // The same from i, just after the element's name.
    bool plainAttributesFrom(int32_t i, std::vector<XmlAttributeRange>& out) const {
        // On false, out may already hold some pairs; both callers then go to generalAttributes,
        // which clears it and starts over.
        for (;;) {
            if (i >= n) return false;
            if (t[i] == C('>') || t[i] == C('/')) return true;
            if (!IsXmlSpace(char16_t(std::make_unsigned_t<C>(t[i])))) return false;
            while (i < n && IsXmlSpace(char16_t(std::make_unsigned_t<C>(t[i])))) ++i;
            if (i >= n) return false;
            const C c = t[i];
            if (c == C('>') || c == C('/')) return true;
            // Vertical tab and form feed are left to nextAttribute, which counts them as white
            // space while the tokens do not.
            if (IsDelimiterOrSpace(c) || c == C('"') || c == C('\'') || c == C('\v') || c == C('\f')) return false;
            const int32_t nameStart = i;
            while (i < n && !IsDelimiterOrSpace(t[i])) ++i;
            if (i + 1 >= n || t[i] != C('=') || (t[i + 1] != C('"') && t[i + 1] != C('\''))) return false;
            const int32_t nameEnd = i;
            int32_t close = i + 2;
            if (!findChar(close, t[i + 1])) return false;
            // In <a id="7"> the name has start 3 and length 2, and the value start 7 and length 1,
            // without its quotes. Both are undecoded.
            out.push_back({{nameStart, nameEnd - nameStart}, {i + 2, close - (i + 2)}});
            i = close + 1;
        }
    }

    void attributes(int32_t index, std::vector<XmlAttributeRange>& out) const {
        out.clear();
        const int32_t tagStart = doc.mSpans[size_t(index)].tagStart;
        if (plainAttributes(tagStart, out)) return;
        generalAttributes(tagStart, out);
    }

    void generalAttributes(int32_t tagStart, std::vector<XmlAttributeRange>& out) const {
        out.clear();
        XmlToken token;
        token.next = tagStart + 1;
        XmlRange name, value;
        while (nextAttribute(token, name, value)) out.push_back({name, value});
    }

    // The name and the attributes in one scan of the start tag: a plain
    // name token ends where plainAttributes passes over it.
    XmlRange nameAndAttributes(int32_t index, std::vector<XmlAttributeRange>& out) const {
        const XmlRange name = rawName(index);
        nameAndAttributes(name, doc.mSpans[size_t(index)].tagStart, out);
        return name;
    }

    // The attributes of the start tag at tagStart whose name token is name.
    void nameAndAttributes(XmlRange name, int32_t tagStart, std::vector<XmlAttributeRange>& out) const {
        out.clear();
        if (name.length > 0 && isPlainNameStart(t[name.start]) && plainAttributesFrom(name.start + name.length, out))
            return;
        generalAttributes(tagStart, out);
    }

    // Whether the attribute text of element index's start tag reads whole
    // (findUnreadAttributes); the plain reading then takes every attribute.
    bool attributesWhole(int32_t index) const {
        const XmlElementSpan& s = doc.mSpans[size_t(index)];
        const XmlRange name = rawName(index);
        if (name.length == 0 || !isPlainNameStart(t[name.start])) return false;
        // The '/' of an empty-element tag ends it as '>' does.
        const int32_t stop = s.closeEnd == s.tagEnd && s.closeStart == s.tagEnd - 1 ? s.tagEnd - 1 : s.tagEnd;
        auto space = [this](int32_t i) { return IsXmlSpace(char16_t(std::make_unsigned_t<C>(t[i]))); };
        int32_t i = name.start + name.length;
        for (;;) {
            if (i >= stop) return i == stop;
            // A blank must stand before each attribute, so a name directly behind a closing quote
            // makes the tag count as not read whole.
            if (!space(i)) return false;
            while (i < stop && space(i)) ++i;
            if (i == stop) return true;
            const int32_t nameStart = i;
            while (i < stop && !IsDelimiterOrSpace(t[i]) && t[i] != C('"') && t[i] != C('\'')) ++i;
            if (i == nameStart)
                return false;
            // Blanks may stand around the '='.
            while (i < stop && space(i)) ++i;
            if (i >= stop || t[i] != C('='))
                return false;
            ++i;
            while (i < stop && space(i)) ++i;
            if (i >= stop || (t[i] != C('"') && t[i] != C('\'')))
                return false;
            const C quote = t[i];
            i += 1;
            while (i < stop && t[i] != quote) ++i;
            // The closing quote must come before the end the parser gave the tag; a value in which
            // the parser met a '>' fails here.
            if (i >= stop) return false;
            ++i;
        }
    }

    // The name token just after the '<' of an element's start tag.
    XmlRange rawName(int32_t index) const {
        XmlToken token;
        token.next = doc.mSpans[size_t(index)].tagStart + 1;
        bool formed = false;
        nextToken(token, &formed);
        // A quoted or missing token gives an empty range, which callers take as no name.
        if (!formed || token.quoted) return {};
        return tokenRange(token);
    }
};

bool XmlDocument::parse() {
    mCurrent = mCurrentChild = mDepth = 0;
    mSpans.clear();
    mSpanCount = 0;
    // One element for every 48 units of text or so: data files run near 60.
    const std::string_view bytes = utf8Text();
    const size_t units = mUtf8 ? bytes.size() : mText.size();
    mSpans.reserve(units / 48 + 8);
    // Makes the holder, entry 0, so that the first real element gets index 1 and 0 is free to mean
    // none.
    allocate();
    if (mSink) mSink->begin(*this);
    int32_t root = 0;
    if (mUtf8 && !bytes.empty()) root = XmlScan<char>{*this, bytes.data(), int32_t(bytes.size())}.parseElement(0, 1);
    else if (!mUtf8 && !mText.empty()) root = XmlScan<char16_t>{*this, mText.data(), int32_t(mText.size())}.parseElement(0, 1);
    // Parsing stops after the first root element; anything behind it is left unparsed for
    // findStrayText.
    if (root > 0) {
        mSpans[0].firstChild = root;
        return true;
    }
    // After a failure only the holder stays, so no half-read elements can be reached, and indices
    // a sink was given no longer stand for anything.
    mSpans.resize(1);
    mSpans[0] = XmlElementSpan{};
    mSpanCount = 1;
    return false;
}

int32_t XmlDocument::allocate() {
    const int32_t index = mSpanCount++;
    // May move the entries: a reference or pointer into mSpans must not be kept across this call.
    mSpans.emplace_back();
    return index;
}

int32_t XmlDocument::failParse(const char16_t* format, XmlRange name) {
    // The message holds at most 1024 characters.
    const WString shortName = decoded(name).str().substr(0, 960);
    // Cutting the name at 960 leaves 64 characters for the words around it. Formats without %s
    // come with an empty range, and the argument goes unused.
    mError.Format(format, shortName.c_str());
    return -1;
}

// ---------------------------------------------------------------- navigation

namespace {

// [from, to) of the text: the first unit that is not white space, stepping
// over markup the parser skips between elements; -1 when none.
template <class C>
int32_t FirstStray(const C* t, int32_t from, int32_t to) {
    for (int32_t i = from; i < to; ++i) {
        const C c = t[i];
        if (c == C(' ') || c == C('\t') || c == C('\r') || c == C('\n')) continue;
        if (c != C('<') || i + 1 >= to) return i;
        const C d = t[i + 1];
        const char* end = d == C('?') ? "?>"
                          : d != C('!')                      ? nullptr
                          : i + 2 < to && t[i + 2] == C('[') ? "]]>"
                          : i + 2 < to && t[i + 2] == C('-') ? "-->"
                                                             : ">";
        // A '<' that starts neither a declaration nor a comment counts as stray, and so does
        // markup whose end is not found before to.
        if (!end) return i;
        const int32_t length = int32_t(std::strlen(end));
        // Starts behind the "<?" or "<!", where parseElement also begins, so both see a piece of
        // markup end at the same place.
        int32_t j = i + 2;
        while (j + length <= to) {
            int32_t k = 0;
            while (k < length && t[j + k] == C(end[k])) ++k;
            if (k == length) break;
            ++j;
        }
        if (j + length > to) return i;
        // One short of the next unit, since the loop adds one.
        i = j + length - 1;
    }
    return -1;
}

}  // namespace

bool XmlDocument::findStrayText(XmlRange& at) const {
    if (!hasRootElement()) return false;
    const bool utf8 = mUtf8;
    const std::string_view narrow = utf8Text();
    const int32_t n = utf8 ? int32_t(narrow.size()) : int32_t(mText.size());
    auto stray = [&](int32_t from, int32_t to) {
        // closeEnd + 1 may lie at or past the end of the text, so the limits are checked before
        // anything is read.
        if (to > n) to = n;
        if (from >= to) return -1;
        return utf8 ? FirstStray(narrow.data(), from, to) : FirstStray(mText.data(), from, to);
    };
    // The stray text up to the next tag or line end, at most 40 units.
    auto found = [&](int32_t position) {
        auto unit = [&](int32_t i) { return utf8 ? char16_t(uint8_t(narrow[size_t(i)])) : mText[size_t(i)]; };
        int32_t end = position;
        while (end < n && end - position < 40 && unit(end) != u'<' && unit(end) != u'\n' && unit(end) != u'\r')
            ++end;
        at = XmlRange{position, end - position};
        return true;
    };
    const int32_t root = rootElement();
    // A byte-order mark may stand before the root.
    const int32_t start = utf8 ? (narrow.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0)
                               : (!mText.empty() && mText[0] == u'\xFEFF' ? 1 : 0);
    int32_t p = stray(start, mSpans[size_t(root)].tagStart);
    // Text outside the root is reported before text inside it, even when it comes later in the
    // document.
    if (p < 0) p = stray(mSpans[size_t(root)].closeEnd + 1, n);
    if (p >= 0) return found(p);
    for (int32_t e = 1; e < mSpanCount; ++e) {
        const XmlElementSpan& s = mSpans[size_t(e)];
        if (s.closeEnd == s.tagEnd) continue;  // an empty-element tag
        int32_t from = s.tagEnd + 1;
        // Checks the gap in front of each child and, after the loop, the one before the end tag.
        // Without children that single gap is the whole content of the element.
        for (int32_t c = s.firstChild; c; c = mSpans[size_t(c)].nextSibling) {
            if ((p = stray(from, mSpans[size_t(c)].tagStart)) >= 0) return found(p);
            from = mSpans[size_t(c)].closeEnd + 1;
        }
        if ((p = stray(from, s.closeStart)) >= 0) return found(p);
    }
    return false;
}

bool XmlDocument::findUnreadAttributes(XmlRange& at) const {
    // XmlScan holds a reference that can be written through because the parser needs one; the
    // scans used for reading do not change the document.
    auto& self = const_cast<XmlDocument&>(*this);
    for (int32_t e = 1; e < mSpanCount; ++e) {
        const bool whole = mUtf8 ? XmlScan<char>{self, utf8Text().data(), int32_t(utf8Text().size())}.attributesWhole(e)
                                 : XmlScan<char16_t>{self, mText.data(), int32_t(mText.size())}.attributesWhole(e);
        if (!whole) {
            const XmlElementSpan& s = mSpans[size_t(e)];
            // Covers the whole start tag, from the '<' to the '>'.
            at = XmlRange{s.tagStart, s.tagEnd + 1 - s.tagStart};
            return true;
        }
    }
    return false;
}

int32_t XmlDocument::lineOf(int32_t position) const {
    const std::string_view narrow = utf8Text();
    // Lines count from 1 and only '\n' ends one, so CR LF counts once. The text is walked from its
    // start on each call.
    int32_t line = 1;
    for (int32_t i = 0; i < position; ++i)
        if (mUtf8 ? (size_t(i) < narrow.size() && narrow[size_t(i)] == '\n')
                  : (size_t(i) < mText.size() && mText[size_t(i)] == u'\n'))
            ++line;
    return line;
}

const XmlElementSpan* XmlDocument::span(int32_t index) const {
    // Index 0 is allowed here, and firstChildOf(0) therefore gives the root.
    if (index < 0 || index >= mSpanCount) return nullptr;
    return &mSpans[size_t(index)];
}

int32_t XmlDocument::firstChildOf(int32_t index) const {
    const XmlElementSpan* s = span(index);
    return s ? s->firstChild : 0;
}

int32_t XmlDocument::nextSiblingOf(int32_t index) const {
    const XmlElementSpan* s = span(index);
    return s && index > 0 ? s->nextSibling : 0;
}

bool XmlDocument::isEmptyElement(int32_t index) const {
    const XmlElementSpan* s = span(index);
    // In "<a/>" the '/' stands just before the '>'. "<a></a>" has closeStart one after tagEnd
    // instead, so it does not count as empty.
    return s && index > 0 && s->tagEnd == s->closeStart + 1;
}

XmlRange XmlDocument::rawNameRange(int32_t index) const {
    if (index <= 0 || index >= mSpanCount) return {};
    if (mUtf8) return XmlScan<char>{const_cast<XmlDocument&>(*this), utf8Text().data(), int32_t(utf8Text().size())}.rawName(index);
    return XmlScan<char16_t>{const_cast<XmlDocument&>(*this), mText.data(), int32_t(mText.size())}.rawName(index);
}

// Only for UTF-16 documents (the writing side).
std::u16string_view XmlDocument::rawName(int32_t index) const {
    // The view points into mText and is void after the next edit.
    const XmlRange r = rawNameRange(index);
    return std::u16string_view(mText).substr(size_t(r.start), size_t(r.length));
}

String XmlDocument::decoded(XmlRange range) const {
    if (range.length <= 0) return String();
    if (mUtf8) return unescape(utf8Text().substr(size_t(range.start), size_t(range.length)));
    return unescape(std::u16string_view(mText).substr(size_t(range.start), size_t(range.length)));
}

bool XmlDocument::nameMatches(int32_t index, std::u16string_view name) const {
    // An empty name matches every element, which lets the find methods simply step to the next
    // one.
    if (name.empty()) return true;
    const XmlRange r = rawNameRange(index);
    if (mUtf8) {
        // Plain ASCII names compare unit by unit; anything else decoded.
        const std::string_view raw = utf8Text().substr(size_t(r.start), size_t(r.length));
        bool plain = raw.size() == name.size();
        for (size_t i = 0; plain && i < raw.size(); ++i)
            plain = uint8_t(raw[i]) < 0x80 && raw[i] != '&';
        // Reached only with equal lengths and plain ASCII, so no decoding is needed. A name with a
        // reference has another length as written than as decoded and has to be decoded first.
        if (plain) return std::equal(raw.begin(), raw.end(), name.begin());
        return unescape(raw).str() == name;
    }
    const std::u16string_view raw = std::u16string_view(mText).substr(size_t(r.start), size_t(r.length));
    if (raw.find(u'&') == std::u16string_view::npos) return raw == name;
    return unescape(raw).str() == name;
}

bool XmlDocument::findElement(std::u16string_view name) {
    // Goes on behind the current element among its siblings, or starts at the root when there is
    // none. A miss leaves the cursor as it was, so repeated calls visit the matches in order.
    int32_t c = mCurrent ? mSpans[mCurrent].nextSibling : mSpans[0].firstChild;
    for (; c; c = mSpans[c].nextSibling) {
        if (nameMatches(c, name)) {
            mCurrent = c;
            mCurrentChild = 0;
            return true;
        }
    }
    return false;
}

bool XmlDocument::findChildElement(std::u16string_view name) {
    // Without a current element the root becomes current, and it stays so even if no child
    // matches.
    if (!mCurrent) findElement();
    if (!mCurrent || isEmptyElement(mCurrent)) return false;
    int32_t c = mCurrentChild ? mSpans[mCurrentChild].nextSibling : mSpans[mCurrent].firstChild;
    for (; c; c = mSpans[c].nextSibling) {
        if (nameMatches(c, name)) {
            mCurrentChild = c;
            return true;
        }
    }
    return false;
}

bool XmlDocument::enterElement() {
    if (!mCurrentChild) findChildElement();
    if (!mCurrentChild) return false;
    mCurrent = mCurrentChild;
    // With no current child, the next findChildElement starts at the first child of the element
    // just entered.
    mCurrentChild = 0;
    ++mDepth;
    return true;
}

bool XmlDocument::leaveElement() {
    if (!mCurrent || mDepth == 0) return false;
    // The element left becomes the current child, so the next findChildElement goes on with the
    // sibling after it.
    mCurrentChild = mCurrent;
    mCurrent = mSpans[mCurrent].parent;
    --mDepth;
    return true;
}

// ---------------------------------------------------------------- reading

String XmlDocument::tagName(int32_t index) const { return decoded(rawNameRange(index)); }

String XmlDocument::elementText(int32_t index) const {
    if (index <= 0 || index >= mSpanCount) return String();
    const XmlElementSpan& s = mSpans[index];
    // An element with child elements has no text here, even if text stands between them.
    if (s.firstChild || s.tagEnd == s.closeStart + 1) return String();
    const int32_t p = s.tagEnd + 1;
    if (s.closeStart <= p) return String();
    auto read = [&](const auto& scan) {
        using C = std::remove_cv_t<std::remove_reference_t<decltype(scan.t[0])>>;
        const C* t = scan.t;
        static constexpr char kCdata[] = "![CDATA[";
        // More than 11 units are needed, as the opening takes 9 and the closing 3. Only a section
        // right at the start of the content is recognised.
        if (t[p] == C('<') && s.closeStart - p > 11 && std::equal(kCdata, kCdata + 8, t + p + 1, [](char a, C b) { return C(a) == b; })) {
            const int32_t end = scan.findText(p + 1, u"]]>");
            // A closing mark beyond this element's end tag belongs to something else.
            if (end >= 0 && end < s.closeStart) {
                // Content starts 9 units in and is taken without decoding references. With one
                // character between the marks, end is p + 10 and the length 1.
                const auto cdata = scan.view({p + 9, end - p - 9});
                WString out(cdata.size(), u'\0');
                out.resize(size_t(CopyRun(out.data(), cdata) - out.data()));
                return String(std::move(out));
            }
        }
        return decoded({p, s.closeStart - p});
    };
    auto& self = const_cast<XmlDocument&>(*this);
    if (mUtf8) return read(XmlScan<char>{self, utf8Text().data(), int32_t(utf8Text().size())});
    return read(XmlScan<char16_t>{self, mText.data(), int32_t(mText.size())});
}

void XmlDocument::attributeRanges(int32_t index, std::vector<XmlAttributeRange>& out) const {
    out.clear();
    if (index <= 0 || index >= mSpanCount) return;
    auto& self = const_cast<XmlDocument&>(*this);
    if (mUtf8) XmlScan<char>{self, utf8Text().data(), int32_t(utf8Text().size())}.attributes(index, out);
    else XmlScan<char16_t>{self, mText.data(), int32_t(mText.size())}.attributes(index, out);
}

XmlRange XmlDocument::elementRanges(int32_t index, std::vector<XmlAttributeRange>& out) const {
    out.clear();
    if (index <= 0 || index >= mSpanCount) return {};
    auto& self = const_cast<XmlDocument&>(*this);
    if (mUtf8) return XmlScan<char>{self, utf8Text().data(), int32_t(utf8Text().size())}.nameAndAttributes(index, out);
    return XmlScan<char16_t>{self, mText.data(), int32_t(mText.size())}.nameAndAttributes(index, out);
}

void XmlDocument::readAttributes(int32_t index, StringMap& map) const {
    std::vector<XmlAttributeRange> ranges;
    attributeRanges(index, ranges);
    // Entries already in map stay, and a later attribute of the same decoded name replaces an
    // earlier one.
    for (const XmlAttributeRange& r : ranges) map[decoded(r.name)] = decoded(r.value);
}

// ---------------------------------------------------------------- writing

void XmlDocument::replaceText(int32_t at, int32_t removeCount, std::u16string_view insert) {
    const int32_t n = int32_t(mText.size());
    // Changes the text only; the caller has to move the positions, or mSpans no longer fits it.
    at = std::clamp(at, 0, n);
    removeCount = std::clamp(removeCount, 0, n - at);
    // In place: only the text after the insertion point moves, and building
    // a document appends near its end, so building stays linear.
    mText.replace(size_t(at), size_t(removeCount), insert.data(), insert.size());
}

// Shifts every element after `from` in document order: its descendants and
// the following siblings of it and of its ancestors whole, the ancestors
// (and the holder) only in their closing positions. `from` is the caller's.
void XmlDocument::shiftPositions(int32_t from, int32_t delta) {
    auto shiftAll = [&](XmlElementSpan& s) {
        s.tagStart += delta;
        s.tagEnd += delta;
        s.closeStart += delta;
        s.closeEnd += delta;
        s.nextTag += delta;
    };
    auto shiftClose = [&](XmlElementSpan& s) {
        s.closeStart += delta;
        s.closeEnd += delta;
        s.nextTag += delta;
    };
    // Walks the descendants in document order without recursion, climbing by parent when a branch
    // ends. top itself is not moved.
    auto shiftBelow = [&](int32_t top) {
        int32_t c = mSpans[top].firstChild;
        while (c) {
            shiftAll(mSpans[c]);
            if (mSpans[c].firstChild) {
                c = mSpans[c].firstChild;
                continue;
            }
            while (c != top && !mSpans[c].nextSibling) c = mSpans[c].parent;
            if (c == top) break;
            c = mSpans[c].nextSibling;
        }
    };
    shiftBelow(from);
    for (int32_t cur = from; cur != 0;) {
        // Following siblings lie wholly behind the change, while ancestors began before it and
        // only end later. With an attribute added to b in <a><b/><c/></a>, c moves whole and a
        // only in its closing part.
        for (int32_t s = mSpans[cur].nextSibling; s; s = mSpans[s].nextSibling) {
            shiftAll(mSpans[s]);
            shiftBelow(s);
        }
        cur = mSpans[cur].parent;
        if (cur != 0) shiftClose(mSpans[cur]);
    }
    shiftClose(mSpans[0]);
}

int32_t XmlDocument::insertElement(int32_t parent, int32_t after, std::u16string_view name, std::u16string_view text) {
    WString escName;
    appendEscaped(escName, name, Escape::Name);
    WString piece;
    piece.reserve(escName.size() * 2 + text.size() + 8);
    piece.push_back(u'<');
    piece.append(escName);
    const int32_t nameLength = int32_t(escName.size());
    int32_t textLength = 0;
    if (!text.empty()) {
        piece.push_back(u'>');
        const size_t before = piece.size();
        appendEscaped(piece, text, Escape::Text);
        textLength = int32_t(piece.size() - before);
        piece.append(u"</");
        piece.append(escName);
        piece.append(u">\r\n");
    } else {
        piece.append(u"/>\r\n");
    }

    // A parent written as "<p/>" has no place for a child and must be opened into a start and an
    // end tag.
    const bool convertParent = parent != 0 && !mSpans[parent].firstChild && isEmptyElement(parent);
    // A view into mText, so it is copied below before replaceText changes that text.
    const std::u16string_view parentName = convertParent ? rawName(parent) : std::u16string_view();
    // Checked before anything is changed, so a refusal leaves text and positions as they were. The
    // 8 covers the few units that opening the parent adds.
    if (mText.size() + piece.size() + parentName.size() + 8 > kMaxTextLength) {
        LOG_ERROR(kLogMain, String(u"XML document too large\n"));
        return 0;
    }

    // A new element goes to the next tag after its predecessor, before the present first child, or
    // to the parent's end tag. In an opened parent it goes behind the new line break: for "<p/>"
    // at 0 tagEnd is 3, and the child starts at 5.
    int32_t tagStart;
    if (after) tagStart = mSpans[after].nextTag;
    else if (mSpans[parent].firstChild) tagStart = mSpans[mSpans[parent].firstChild].tagStart;
    else if (convertParent) tagStart = mSpans[parent].tagEnd + 2;
    else tagStart = mSpans[parent].closeStart;

    const int32_t e = allocate();
    // Taken after allocate; nothing below adds an entry, so the reference stays good.
    XmlElementSpan& s = mSpans[e];
    s.tagStart = tagStart;
    s.parent = parent;
    if (!text.empty()) {
        // For "<b>xy</b>" at 10 this gives tagEnd 12, closeStart 15 and closeEnd 18.
        s.tagEnd = tagStart + 1 + nameLength;
        s.closeStart = s.tagEnd + 1 + textLength;
        s.closeEnd = s.closeStart + 2 + nameLength;
    } else {
        s.closeStart = tagStart + 1 + nameLength;
        s.tagEnd = s.closeStart + 1;
        s.closeEnd = s.tagEnd;
    }
    // Passes the '>' and the CR LF that end the piece.
    s.nextTag = s.closeEnd + 3;
    if (after) {
        s.nextSibling = mSpans[after].nextSibling;
        // The nextTag of the predecessor stays as it is, since the new '<' now stands at that
        // position.
        mSpans[after].nextSibling = e;
    } else {
        s.nextSibling = mSpans[parent].firstChild;
        mSpans[parent].firstChild = e;
    }

    if (convertParent) {
        // "<p/>" becomes "<p>", CR LF, the child's line, "</p>".
        const WString name0(parentName);
        WString insert;
        insert.reserve(piece.size() + name0.size() + 5);
        insert.append(u">\r\n");
        insert.append(piece);
        insert.append(u"</");
        insert.append(name0);
        const int32_t slash = mSpans[parent].closeStart;
        // The '/' is replaced, so the text grows by one less than the insertion. The '>' that
        // stood behind it now completes the parent's end tag.
        const int32_t delta = int32_t(insert.size()) - 1;
        replaceText(slash, 1, insert);
        shiftPositions(e, delta);
        // Set after shiftPositions, which moved the closing positions by delta, too far for
        // closeStart. With a child of 6 units in "<p/>" at 0, delta is 11, and the parent gets
        // tagEnd 2, closeStart 11 and closeEnd 14.
        XmlElementSpan& p = mSpans[parent];
        p.tagEnd = slash;
        p.closeStart = slash + 3 + int32_t(piece.size());
        p.closeEnd = p.closeStart + 2 + int32_t(name0.size());
    } else {
        replaceText(tagStart, 0, piece);
        shiftPositions(e, int32_t(piece.size()));
    }
    return e;
}

bool XmlDocument::appendElement(std::u16string_view name, std::u16string_view text) {
    if (name.empty()) return false;
    // Must come before insertElement, which works on mText and on positions in units.
    makeWide();
    mCurrentChild = 0;
    const int32_t parent = mCurrent ? mSpans[mCurrent].parent : 0;
    // A document has one root: with the root current, or nothing current but a root present, there
    // is no place for a sibling.
    if (parent == 0 && hasRootElement()) return false;
    const int32_t e = insertElement(parent, mCurrent, name, text);
    if (!e) return false;
    mCurrent = e;
    return true;
}

bool XmlDocument::appendChildElement(std::u16string_view name, std::u16string_view text) {
    if (name.empty() || !mCurrent) return false;
    makeWide();
    // Inserts behind the current child, which may be in the middle; without one it looks up the
    // last child and appends. The new child becomes current, so a series of calls keeps its order.
    int32_t after = mCurrentChild;
    if (!after) {
        for (int32_t c = mSpans[mCurrent].firstChild; c; c = mSpans[c].nextSibling) after = c;
    }
    const int32_t e = insertElement(mCurrent, after, name, text);
    if (!e) return false;
    mCurrentChild = e;
    return true;
}

bool XmlDocument::addAttribute(std::u16string_view name, std::u16string_view value) {
    if (name.empty() || !mCurrent) return false;
    makeWide();
    WString insert;
    insert.reserve(name.size() + value.size() + 4);
    insert.push_back(u' ');
    appendEscaped(insert, name, Escape::Name);
    insert.append(u"=\"");
    appendEscaped(insert, value, Escape::Attribute);
    insert.push_back(u'"');
    if (mText.size() + insert.size() > kMaxTextLength) {
        LOG_ERROR(kLogMain, String(u"XML document too large\n"));
        return false;
    }
    XmlElementSpan& s = mSpans[mCurrent];
    const bool empty = s.tagEnd == s.closeStart + 1;
    // The attribute goes before the '/' of an empty-element tag, else before the '>'.
    const int32_t at = empty ? s.closeStart : s.tagEnd;
    const int32_t delta = int32_t(insert.size());
    replaceText(at, 0, insert);
    // The element's own positions are moved here because shiftPositions leaves its starting
    // element alone. Adding 6 units to "<a/>" at 0 moves closeStart from 2 to 8 and tagEnd from 3
    // to 9; tagStart stays.
    s.tagEnd += delta;
    s.closeStart += delta;
    s.closeEnd += delta;
    s.nextTag += delta;
    shiftPositions(mCurrent, delta);
    return true;
}

// ---------------------------------------------------------------- files

bool WriteTextReplacing(const String& path, std::u16string_view text) {
    if (path.IsEmpty()) return false;
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[text.size() * 2 + 1]);
    if (!bytes) return false;
    // Stored low byte first on any machine. No byte-order mark is added; a text that starts with
    // '<' is still recognised on loading by the zero byte that follows it.
    for (size_t i = 0; i < text.size(); ++i) StoreLE16(bytes.get() + 2 * i, text[i]);
    return WriteFileReplacing(path, bytes.get(), text.size() * 2);
}
