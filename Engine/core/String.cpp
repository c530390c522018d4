/*
 * Implements the engine's UTF-16 text type with its CRC-32 hash, the conversions to and from
 * UTF-8, ASCII case folding and printf-style formatting. A String caches its hash in mHash, where
 * 0 stands for not computed: methods that assign or change the text reset the hash or copy it
 * along, and GetHash fills it when a comparison needs it. Hashing goes through HashText to Crc32,
 * which takes a carry-less multiply path for longer data where the processor has it. Wide
 * formatting ends up in FormatStringV, which builds its result apart from the target.
 */
#include "Engine/core/String.h"

#include <cstdio>
#include <cstdlib>
#include <bit>
#include <cstring>

#include <zlib.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ENGINE_CRC_CLMUL 1
#endif

// ---------------------------------------------------------------- CRC-32

namespace {

// Package entries are checked as they are inflated, so the CRC must run well
// above inflate's speed. With carry-less multiply the data is folded
// 64 bytes at a time down to 16 bytes, whose CRC is then taken as usual:
// folding keeps the message's remainder modulo the CRC polynomial.

#ifdef ENGINE_CRC_CLMUL

// x^n mod P for the CRC-32 polynomial, normal bit order.
constexpr uint32_t XPowModP(unsigned n) {
    // Starts from x^0 and multiplies by x each turn; a bit shifted out as x^32 is replaced by the
    // polynomial's lower terms. n = 31 gives 0x80000000, n = 32 gives 0x04C11DB7.
    uint32_t r = 1;
    for (unsigned i = 0; i < n; ++i) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
    return r;
}

// A folding multiplier as the reflected register wants it: bit j holds the
// coefficient of x^(32-j); the product then lands 32 bits low, which the
// exponent makes up for (x^(D+32) for the low half, x^(D-32) for the high).
constexpr uint64_t FoldConstant(unsigned n) {
    const uint32_t r = XPowModP(n);
    uint64_t v = 0;
    for (int d = 0; d < 32; ++d) {
        // The coefficient of x^0 lands in bit 32 and that of x^31 in bit 1, so 32 bits would not
        // hold the result.
        if ((r >> d) & 1) v |= uint64_t(1) << (32 - d);
    }
    return v;
}

// Multiplies the low halves and the high halves separately and adds the products without carry.
// The target attribute compiles this for pclmul whatever the build's flags, so
// HasCarrylessMultiply must be checked before it runs.
__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i x, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

// At least 64 bytes.
__attribute__((target("pclmul,sse2"))) uint32_t Crc32Folded(uint32_t prev, const uint8_t* p, size_t n) {
    // The second argument is the low half. Distances are in bits: 512 carries a block 64 bytes
    // ahead, 128 carries it 16 bytes.
    const __m128i by64 = _mm_set_epi64x(int64_t(FoldConstant(512 - 32)), int64_t(FoldConstant(512 + 32)));
    const __m128i by16 = _mm_set_epi64x(int64_t(FoldConstant(128 - 32)), int64_t(FoldConstant(128 + 32)));
    auto load = [](const uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
    // zlib hands out the CRC inverted, so ~prev is the raw register; xored into the first four
    // bytes, it carries the earlier data's state into the fold. A prev of 0 gives 0xFFFFFFFF.
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(int(~prev)));
    __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
    p += 64;
    n -= 64;
    // Four blocks advance side by side, 64 bytes a turn. For 200 bytes, 136 are left after the
    // first load, two turns leave 8, and these go to zlib at the end.
    while (n >= 64) {
        x0 = _mm_xor_si128(Fold(x0, by64), load(p));
        x1 = _mm_xor_si128(Fold(x1, by64), load(p + 16));
        x2 = _mm_xor_si128(Fold(x2, by64), load(p + 32));
        x3 = _mm_xor_si128(Fold(x3, by64), load(p + 48));
        p += 64;
        n -= 64;
    }
    // x0 holds the oldest bytes, so the blocks are merged in this order, each moved 16 bytes ahead
    // onto its neighbour.
    __m128i x = _mm_xor_si128(Fold(x0, by16), x1);
    x = _mm_xor_si128(Fold(x, by16), x2);
    x = _mm_xor_si128(Fold(x, by16), x3);
    while (n >= 16) {
        x = _mm_xor_si128(Fold(x, by16), load(p));
        p += 16;
        n -= 16;
    }
    alignas(16) uint8_t rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), x);
    // The 16 bytes stand for everything before them, from a zero register.
    const uint32_t head = uint32_t(crc32_z(0xFFFFFFFFu, rest, 16));
    return uint32_t(crc32_z(head, p, n));
}

bool HasCarrylessMultiply() {
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    return has;
}

#endif

}  // namespace

// Short texts go straight to zlib's crc32 (same standard CRC, 0 for null data).
uint32_t Crc32(uint32_t prev, const void* data, size_t length) {
    if (!data) return 0;
    const auto* p = static_cast<const uint8_t*>(data);
#ifdef ENGINE_CRC_CLMUL
    // Crc32Folded loads 64 bytes before it looks at the length, so shorter data must not reach it.
    // Both paths return the same value, and a CRC is continued over more data by passing it as
    // prev.
    if (length >= 64 && HasCarrylessMultiply()) return Crc32Folded(prev, p, length);
#endif
    return uint32_t(crc32_z(prev, p, length));
}

namespace {

// Hash of a text: CRC-32 of its UTF-16LE bytes.
uint32_t HashText(std::u16string_view text) {
    // Matches the CRC of no bytes and the 0 of an unset mHash, so GetHash need not store anything
    // for an empty text.
    if (text.empty()) return 0;
    // Here the text's memory already is UTF-16LE and is hashed in one call. Otherwise the units
    // are fed low byte first, 'A' as 41 00, so hashes agree across machines.
    if constexpr (std::endian::native == std::endian::little) {
        return Crc32(0, text.data(), text.size() * 2);
    } else {
        uint32_t c = 0;
        for (char16_t u : text) {
            uint8_t b[2] = {uint8_t(u & 0xFF), uint8_t(u >> 8)};
            c = Crc32(c, b, 2);
        }
        return c;
    }
}

inline char16_t LowerUnit(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }
inline char16_t UpperUnit(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }

}  // namespace

// ---------------------------------------------------------------- String

String::String(const char16_t* text) : mText(text ? text : u"") {}
String::String(const WString& text) : mText(text) {}
String::String(WString&& text) : mText(std::move(text)) {}
String::String(std::u16string_view text) : mText(text) {}
String::String(const char* utf8) : mText(Utf8ToWide(utf8 ? utf8 : "")) {}

// Written by hand because std::atomic cannot be copied. Taking the cached hash along spares the
// copy a new computation.
String& String::operator=(const String& other) {
    if (this != &other) {
        mText = other.mText;
        mHash.store(other.mHash.load(std::memory_order_relaxed), std::memory_order_relaxed);
    }
    return *this;
}

String& String::operator=(String&& other) noexcept {
    if (this != &other) {
        mText = std::move(other.mText);
        mHash.store(other.mHash.load(std::memory_order_relaxed), std::memory_order_relaxed);
        // A moved-from string has unspecified contents, so the source is emptied and its hash
        // reset to agree with that.
        other.mHash.store(0, std::memory_order_relaxed);
        other.mText.clear();
    }
    return *this;
}

String& String::operator=(const char16_t* text) {
    mText = text ? text : u"";
    mHash.store(0, std::memory_order_relaxed);
    return *this;
}

String& String::operator=(const WString& text) {
    mText = text;
    mHash.store(0, std::memory_order_relaxed);
    return *this;
}

// Computes the hash without looking at the cached one, unlike GetHash.
uint32_t String::Rehash() {
    const uint32_t hash = HashText(mText);
    mHash.store(hash, std::memory_order_relaxed);
    return hash;
}

uint32_t String::GetHash() const {
    uint32_t hash = mHash.load(std::memory_order_relaxed);
    // Threads that race here compute the same value from the same text, so relaxed order is
    // enough. A text whose CRC happens to be 0 is hashed again on each call, with the same result.
    if (hash == 0 && !mText.empty()) {
        hash = HashText(mText);
        mHash.store(hash, std::memory_order_relaxed);
    }
    return hash;
}

std::string String::ToUtf8() const { return WideToUtf8(mText); }

String& String::MakeLower() {
    ::MakeLower(mText);
    mHash.store(0, std::memory_order_relaxed);
    return *this;
}

String String::Lower() const {
    String copy(*this);
    copy.MakeLower();
    return copy;
}

String& String::Format(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
    return *this;
}

String& String::FormatV(const char16_t* format, va_list args) {
    FormatStringV(mText, format, args);
    mHash.store(0, std::memory_order_relaxed);
    return *this;
}

// On "abcdef", Mid(2, -1) gives "cdef" and Mid(4, 10) gives "ef". A negative start becomes 0
// without shortening count: Mid(-1, 2) gives "ab".
String String::Mid(int start, int count) const {
    const int len = int(mText.size());
    if (start < 0) start = 0;
    if (start >= len) return String();
    if (count < 0 || count > len - start) count = len - start;
    return String(mText.substr(size_t(start), size_t(count)));
}

void String::Clear() {
    mText.clear();
    mHash.store(0, std::memory_order_relaxed);
}

// Ordered by hash first (files keep attributes in that order); equal hashes
// of different texts are told apart by the texts.
bool String::operator<(const String& other) const {
    const uint32_t a = GetHash(), b = other.GetHash();
    if (a != b) return a < b;
    return mText < other.mText;
}

bool String::operator==(const String& other) const {
    // Different hashes settle it early; the texts are still compared because two texts can share a
    // CRC.
    return GetHash() == other.GetHash() && mText == other.mText;
}

// ---------------------------------------------------------------- UTF conversion

WString Utf8ToWide(std::string_view s) {
    WString out;
    out.reserve(s.size());
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        const uint8_t c = uint8_t(s[i]);
        uint32_t cp;
        size_t extra;
        // The lead byte's high bits give the number of continuation bytes, its low bits the start
        // of the code point. E2 82 AC starts with 2 and grows to 0x82, then to 0x20AC.
        if (c < 0x80) { cp = c; extra = 0; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; extra = 1; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; extra = 2; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; extra = 3; }
        else { out.push_back(u'\uFFFD'); ++i; continue; }
        bool ok = true;
        for (size_t k = 1; ok && k <= extra; ++k) {
            if (i + k >= n || (uint8_t(s[i + k]) & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (uint8_t(s[i + k]) & 0x3F);
        }
        // Smallest code point for each count of continuation bytes. A smaller value is an overlong
        // form: C0 80 decodes to 0, below 0x80, and is refused.
        static constexpr uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
        if (!ok || cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(u'\uFFFD');
            // Skips one byte, not the whole sequence, so a good character after a broken lead
            // survives: E2 41 gives U+FFFD and then 'A'.
            ++i;
            continue;
        }
        i += extra + 1;
        // Splits into a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which gives D83D and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
    }
    return out;
}

std::string WideToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            // Undoes the split in Utf8ToWide: D83D DE00 gives 0x1F600. The extra step of i passes
            // over the low half.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            out.push_back('_');  // lone surrogate: no mapping
            continue;
        }
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

WString AnsiToWide(const char* text) { return text ? Utf8ToWide(text) : WString(); }

// The result comes from malloc, so the caller releases it with free; null means no memory.
char* WideToAnsi(const WString& text) {
    const std::string s = WideToUtf8(text);
    char* out = static_cast<char*>(std::malloc(s.size() + 1));
    if (!out) return nullptr;
    std::memcpy(out, s.c_str(), s.size() + 1);
    return out;
}

char* DupAnsi(const char* text) {
    if (!text) return nullptr;
    const size_t n = std::strlen(text) + 1;
    char* out = static_cast<char*>(std::malloc(n));
    if (out) std::memcpy(out, text, n);
    return out;
}

// ---------------------------------------------------------------- plain text operations

void MakeLower(WString& text) {
    for (auto& c : text) {
        // Units after an embedded zero are left alone, in MakeUpper too.
        if (c == 0) break;
        c = LowerUnit(c);
    }
}

void MakeUpper(WString& text) {
    for (auto& c : text) {
        if (c == 0) break;
        c = UpperUnit(c);
    }
}

WString LowerCopy(const WString& text) {
    WString copy(text);
    MakeLower(copy);
    return copy;
}

WString TrimSpaces(const WString& text) {
    // Just U+0020 counts; tabs and line ends stay. "  ab c " has first 2 and last 5, so four units
    // are kept: "ab c".
    const size_t first = text.find_first_not_of(u' ');
    if (first == WString::npos) return WString();
    const size_t last = text.find_last_not_of(u' ');
    return text.substr(first, last - first + 1);
}

// ---------------------------------------------------------------- formatting

namespace {

// width is a minimum: a longer text is kept whole, and -1 (no width) adds nothing. Filling is with
// spaces, so a 0 flag has no effect on texts.
void AppendPadded(WString& out, const char16_t* s, size_t n, int width, bool left) {
    const size_t pad = (width > 0 && size_t(width) > n) ? size_t(width) - n : 0;
    if (!left) out.append(pad, u' ');
    out.append(s, n);
    if (left) out.append(pad, u' ');
}

void AppendNarrow(WString& out, const char* s) {
    while (*s) out.push_back(char16_t(uint8_t(*s++)));
}

}  // namespace

// Takes each specifier apart into flags, width, precision, length and conversion. Texts and
// characters are laid out here; numbers and pointers get a rebuilt specifier and go through
// snprintf. The argument types must match the specifiers, as with printf.
void FormatStringV(WString& target, const char16_t* format, va_list args) {
    WString out;
    if (!format) {
        target.clear();
        return;
    }
    for (const char16_t* p = format; *p; ++p) {
        if (*p != u'%') {
            out.push_back(*p);
            continue;
        }
        const char16_t* specStart = p;
        ++p;
        if (*p == u'%') {
            out.push_back(u'%');
            continue;
        }
        std::string flags;
        while (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'#' || *p == u'0') flags.push_back(char(*p++));
        int width = -1;
        if (*p == u'*') {
            width = va_arg(args, int);
            // As in C, a negative "*" width means left-justified: -8 becomes the flag '-' and 8.
            if (width < 0) {
                flags.push_back('-');
                width = -width;
            }
            ++p;
        } else if (*p >= u'0' && *p <= u'9') {
            width = 0;
            while (*p >= u'0' && *p <= u'9') width = width * 10 + (*p++ - u'0');
        }
        // -1 means none given. A lone "." means 0, and a negative "*" value counts as none, since
        // the later uses test for 0 or more.
        int precision = -1;
        if (*p == u'.') {
            ++p;
            precision = 0;
            if (*p == u'*') {
                precision = va_arg(args, int);
                ++p;
            } else {
                while (*p >= u'0' && *p <= u'9') precision = precision * 10 + (*p++ - u'0');
            }
        }
        std::string length;
        while (*p == u'h' || *p == u'l' || *p == u'z' || *p == u'j' || *p == u't' || *p == u'L')
            length.push_back(char(*p++));
        // MS-style sizes: I64 and I32 name the width, a bare I the pointer's.
        if (*p == u'I') {
            // The tests stop at the first mismatch, so the closing zero is not passed. "%I64d"
            // ends up as "ll", "%I32d" as a plain int.
            if (p[1] == u'6' && p[2] == u'4') {
                length = "ll";
                p += 3;
            } else if (p[1] == u'3' && p[2] == u'2') {
                length.clear();
                p += 3;
            } else {
                length = "z";
                ++p;
            }
        }
        const bool left = flags.find('-') != std::string::npos;
        const char16_t conv = *p;
        if (!conv) {
            // The format ended inside a specifier, as in "50%". Leaving the loop matters: another
            // ++p would step past the closing zero.
            out.append(specStart, size_t(p - specStart));
            break;
        }
        switch (conv) {
        case u's':
        case u'S': {
            // %s is wide unless "h"; %S is narrow unless "l".
            const bool narrow = (conv == u'S') ? length != "l" : length == "h";
            if (narrow) {
                const char* s = va_arg(args, const char*);
                WString w = Utf8ToWide(s ? s : "(null)");
                size_t n = w.size();
                if (precision >= 0 && size_t(precision) < n) n = size_t(precision);
                AppendPadded(out, w.data(), n, width, left);
            } else {
                const char16_t* s = va_arg(args, const char16_t*);
                if (!s) s = u"(null)";
                size_t n = 0;
                while (s[n] && (precision < 0 || n < size_t(precision))) ++n;
                AppendPadded(out, s, n, width, left);
            }
            break;
        }
        case u'c':
        case u'C': {
            const int v = va_arg(args, int);
            const char16_t ch = (conv == u'C' && length != "l") ? char16_t(uint8_t(v)) : char16_t(v);
            AppendPadded(out, &ch, 1, width, left);
            break;
        }
        case u'd': case u'i': case u'u': case u'x': case u'X': case u'o':
        case u'f': case u'F': case u'e': case u'E': case u'g': case u'G': case u'a': case u'A':
        case u'p': {
            std::string spec = "%" + flags;
            if (width >= 0) spec += std::to_string(width);
            if (precision >= 0) spec += "." + std::to_string(precision);
            char buf[512];
            const bool isFloat = conv == u'f' || conv == u'F' || conv == u'e' || conv == u'E' || conv == u'g' ||
                                 conv == u'G' || conv == u'a' || conv == u'A';
            if (conv == u'p') {
                spec += 'p';
                std::snprintf(buf, sizeof buf, spec.c_str(), va_arg(args, void*));
            } else if (isFloat) {
                if (length == "L") {
                    spec += "L";
                    spec += char(conv);
                    std::snprintf(buf, sizeof buf, spec.c_str(), va_arg(args, long double));
                } else {
                    spec += char(conv);
                    std::snprintf(buf, sizeof buf, spec.c_str(), va_arg(args, double));
                }
            } else {
                // Integers are read by their stated length, then widened to long long and printed
                // with "ll", so one snprintf call per signedness serves the different lengths.
                const bool isSigned = conv == u'd' || conv == u'i';
                spec += "ll";
                spec += char(conv);
                long long sv = 0;
                unsigned long long uv = 0;
                if (length == "ll" || length == "j") {
                    if (isSigned) sv = va_arg(args, long long); else uv = va_arg(args, unsigned long long);
                } else if (length == "l") {
                    if (isSigned) sv = va_arg(args, long); else uv = va_arg(args, unsigned long);
                } else if (length == "z" || length == "t") {
                    if (isSigned) sv = va_arg(args, ptrdiff_t); else uv = va_arg(args, size_t);
                } else {
                    if (isSigned) sv = va_arg(args, int); else uv = va_arg(args, unsigned int);
                    // The caller's short or char was promoted to int; cutting it back makes %hd of
                    // 65537 print 1 and %hhu of 300 print 44.
                    if (length == "h") { sv = short(sv); uv = (unsigned short)uv; }
                    else if (length == "hh") { sv = (signed char)sv; uv = (unsigned char)uv; }
                }
                if (isSigned) std::snprintf(buf, sizeof buf, spec.c_str(), sv);
                else std::snprintf(buf, sizeof buf, spec.c_str(), uv);
            }
            AppendNarrow(out, buf);
            break;
        }
        default:
            // Unknown conversion: copy it through as written.
            out.append(specStart, size_t(p - specStart + 1));
            break;
        }
    }
    // Replaced at the very end, so arguments may point into target itself: s.Format(u"%s!",
    // s.c_str()) works.
    target = std::move(out);
}

void FormatString(WString& target, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    FormatStringV(target, format, args);
    va_end(args);
}

WString FormatV(const char16_t* format, va_list args) {
    WString out;
    FormatStringV(out, format, args);
    return out;
}

WString Format(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    WString out = FormatV(format, args);
    va_end(args);
    return out;
}

std::string FormatStringAV(const char* format, va_list args) {
    // The first vsnprintf uses up its argument list, so measuring runs on a copy. An error and an
    // empty result both return an empty string.
    va_list measure;
    va_copy(measure, args);
    const int n = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (n <= 0) return std::string();
    std::string out(size_t(n), '\0');
    std::vsnprintf(out.data(), out.size() + 1, format, args);
    return out;
}

std::string FormatStringA(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string out = FormatStringAV(format, args);
    va_end(args);
    return out;
}

// Equals String::GetHash for the same text, so a name can be matched by hash without building a
// String. Letter case counts.
uint32_t NameHash(std::u16string_view text) { return HashText(text); }
