#include "Engine/core/Xml.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "Engine/core/ByteOrder.h"
#include "Engine/core/Logger.h"

namespace {

// Positions are int32; longer texts are refused rather than wrapped.
constexpr size_t kMaxTextLength = size_t(INT32_MAX) - 64;

inline bool IsXmlSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

inline bool IsDelimiter(char16_t c) {
    return c == u'<' || c == u'>' || c == u'=' || c == u'\\' || c == u'/' || c == u'?' || c == u'!';
}

// Wide white space for attribute names; the XML four plus vertical tab and form feed.
inline bool IsWideSpace(char16_t c) { return IsXmlSpace(c) || c == u'\v' || c == u'\f'; }

struct Entity {
    char16_t c;
    std::u16string_view name;  // after the '&'
};
constexpr Entity kEntities[] = {
    {u'<', u"lt;"}, {u'&', u"amp;"}, {u'>', u"gt;"}, {u'\'', u"apos;"}, {u'"', u"quot;"},
};

void AppendCodePoint(WString& out, uint32_t cp) {
    if (cp < 0x10000) {
        out.push_back(char16_t(cp));
    } else {
        cp -= 0x10000;
        out.push_back(char16_t(0xD800 + (cp >> 10)));
        out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    }
}

// Decodes "#123;" or "#x1F;" at text[i] (just after '&'); returns the length
// consumed, or 0 when it is no valid reference.
size_t DecodeNumericRef(std::u16string_view text, size_t i, uint32_t& cp) {
    if (i >= text.size() || text[i] != u'#') return 0;
    size_t j = i + 1;
    bool hex = false;
    if (j < text.size() && (text[j] == u'x' || text[j] == u'X')) {
        hex = true;
        ++j;
    }
    const size_t digitsStart = j;
    uint32_t value = 0;
    while (j < text.size() && j - digitsStart < 8) {
        const char16_t c = text[j];
        uint32_t d;
        if (c >= u'0' && c <= u'9') d = c - u'0';
        else if (hex && c >= u'a' && c <= u'f') d = c - u'a' + 10;
        else if (hex && c >= u'A' && c <= u'F') d = c - u'A' + 10;
        else break;
        value = value * (hex ? 16 : 10) + d;
        ++j;
    }
    if (j == digitsStart || j >= text.size() || text[j] != u';' || value > 0x10FFFF) return 0;
    cp = value;
    return j + 1 - i;
}

void AppendNumericRef(WString& out, char16_t c) {
    char buf[16];
    const int n = std::snprintf(buf, sizeof buf, "&#%u;", unsigned(c));
    for (int i = 0; i < n; ++i) out.push_back(char16_t(buf[i]));
}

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
    if (size >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) return false;
    // A character then a zero byte: the first unit of UTF-16LE text, as every
    // file we write begins ('<' 0x00). Read as UTF-8 it would end right there.
    if (p[0] != 0 && p[1] == 0) return true;
    const size_t pairs = std::min<size_t>(size / 2, 4096);
    size_t zeroHigh = 0, zeroLow = 0;
    for (size_t i = 0; i < pairs; ++i) {
        zeroLow += p[2 * i] == 0;
        zeroHigh += p[2 * i + 1] == 0;
    }
    return zeroHigh * 4 >= pairs && zeroLow * 8 <= zeroHigh;
}

// UTF-8 to UTF-16 up to the first zero byte; malformed bytes become U+FFFD.
// Decoded through a small buffer, so the text is written once, not zeroed
// first.
WString DecodeUtf8(const uint8_t* p, size_t size) {
    if (size == 0) return WString();
    const void* zero = std::memchr(p, 0, size);
    if (zero) size = size_t(static_cast<const uint8_t*>(zero) - p);
    WString out;
    out.reserve(size);
    constexpr size_t kChunk = 2048;
    char16_t buf[kChunk + 8];
    char16_t* o = buf;
    size_t i = 0;
    while (i < size) {
        if (o >= buf + kChunk) {
            out.append(buf, size_t(o - buf));
            o = buf;
        }
        // Markup is mostly ASCII: widen eight bytes at a time while it lasts.
        if (i + 8 <= size) {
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
        uint32_t min = 0;
        if ((b & 0xE0) == 0xC0) { cp = b & 0x1F; len = 2; min = 0x80; }
        else if ((b & 0xF0) == 0xE0) { cp = b & 0x0F; len = 3; min = 0x800; }
        else if ((b & 0xF8) == 0xF0) { cp = b & 0x07; len = 4; min = 0x10000; }
        bool ok = len != 0 && i + len <= size;
        for (size_t k = 1; ok && k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (!ok) {
            *o++ = 0xFFFD;
            ++i;
            continue;
        }
        if (cp < 0x10000) {
            *o++ = char16_t(cp);
        } else {
            cp -= 0x10000;
            *o++ = char16_t(0xD800 + (cp >> 10));
            *o++ = char16_t(0xDC00 + (cp & 0x3FF));
        }
        i += len;
    }
    out.append(buf, size_t(o - buf));
    return out;
}

// The encoding an XML declaration at the start of 8-bit text names, lower
// case; empty when there is none.
std::string DeclaredEncoding(const uint8_t* p, size_t size) {
    const std::string_view head(reinterpret_cast<const char*>(p), std::min<size_t>(size, 256));
    if (head.substr(0, 5) != "<?xml") return std::string();
    const size_t end = head.find("?>");
    const std::string_view decl = head.substr(0, end);
    size_t at = decl.find("encoding");
    if (at == std::string_view::npos) return std::string();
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
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
    for (const char* prefix : {"iso-8859-", "iso8859-", "iso_8859-", "latin", "windows-", "cp", "ibm", "koi8-"})
        if (name.rfind(prefix, 0) == 0 && name.size() > std::strlen(prefix)) return true;
    return false;
}

// 8-bit text in a declared code page, through the C library's converter, up
// to the first zero byte; bytes the code page does not define become U+FFFD.
// False for anything but a legacy code page the converter knows.
bool DecodeDeclared(const uint8_t* p, size_t size, const std::string& name, WString& out) {
    if (!IsLegacyCodePage(name)) return false;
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
        const size_t r = iconv(cd, &in, &left, &o, &room);
        const uint8_t* written = reinterpret_cast<const uint8_t*>(o);
        for (const uint8_t* u = reinterpret_cast<const uint8_t*>(buf); u + 1 < written; u += 2)
            out.push_back(LoadLE16(u));
        if (r != size_t(-1)) continue;
        if (errno == E2BIG) continue;
        // A byte the encoding does not define, or a sequence cut at the end.
        out.push_back(0xFFFD);
        ++in;
        --left;
    }
    iconv_close(cd);
    return true;
}

WString DecodeUtf16Le(const uint8_t* p, size_t size) {
    const size_t units = size / 2;
    WString out;
    out.resize(units);
    size_t n = 0;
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
        default: AppendNumericRef(out, c); break;
        }
    }
    out.append(text.substr(runStart));
}

void XmlDocument::appendUnescaped(WString& out, std::u16string_view text) {
    size_t runStart = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != u'&') {
            ++i;
            continue;
        }
        out.append(text.substr(runStart, i - runStart));
        const std::u16string_view rest = text.substr(i + 1);
        size_t used = 0;
        for (const Entity& e : kEntities) {
            if (rest.substr(0, e.name.size()) == e.name) {
                out.push_back(e.c);
                used = e.name.size();
                break;
            }
        }
        if (!used) {
            uint32_t cp = 0;
            used = DecodeNumericRef(text, i + 1, cp);
            if (used) AppendCodePoint(out, cp);
        }
        if (!used) out.push_back(u'&');
        i += 1 + used;
        runStart = i;
    }
    out.append(text.substr(runStart));
}

String XmlDocument::unescape(std::u16string_view text) {
    if (text.find(u'&') == std::u16string_view::npos) return String(text);
    WString out;
    out.reserve(text.size());
    appendUnescaped(out, text);
    return String(std::move(out));
}

namespace {
String Unescaped(std::u16string_view text) { return XmlDocument::unescape(text); }
}  // namespace

// ---------------------------------------------------------------- set-up

XmlDocument::XmlDocument() { setText(WString()); }

bool XmlDocument::setText(const String& text) { return setText(WString(text.str())); }

bool XmlDocument::setText(WString&& text) {
    mSpanCount = 1;
    mCurrent = mCurrentChild = mDepth = 0;
    if (text.size() > kMaxTextLength) {
        mError = String(u"Document too large");
        LOG_ERROR(kLogMain, String(u"XML document too large\n"));
        text.clear();
    }
    mText = std::move(text);
    const size_t want = mText.size() / 64 + 8;
    if (mSpans.size() < want) mSpans.resize(want);
    if (!mText.empty()) {
        mSpans[0] = XmlElementSpan{};
        const int32_t root = parseElement(0, 1);
        if (root > 0) {
            mSpans[0].firstChild = root;
            return true;
        }
    }
    mSpans[0] = XmlElementSpan{};
    mSpanCount = 1;
    return false;
}

bool XmlDocument::loadFromBytes(const uint8_t* data, size_t size) {
    if (!data && size) return false;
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
    const std::string encoding = bom ? std::string() : DeclaredEncoding(data, size);
    if (ReadAsUtf8(encoding)) {
        setText(DecodeUtf8(data, size));
        return true;
    }
    WString text;
    if (!DecodeDeclared(data, size, encoding, text)) {
        mError = String(Format(u"Unknown encoding \"%S\"", encoding.c_str()));
        LOG_ERROR(kLogMain, String(Format(u"XML: the document declares the encoding \"%S\", which cannot be "
                                          u"read; it is not loaded\n",
                                          encoding.c_str())));
        setText(WString());
        return false;
    }
    setText(std::move(text));
    return true;
}

bool XmlDocument::loadFromFile(AFile& file) {
    if (!file.IsOpen()) return false;
    if (auto* mem = dynamic_cast<MemFile*>(&file)) {
        // Parsed in place: no copy of the bytes.
        return loadFromBytes(mem->GetData(), mem->GetSize());
    }
    file.Rewind();
    const uint32_t size = file.GetSize();
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size_t(size) + 2]);
    if (!buffer) return false;
    const uint32_t got = file.Read(buffer.get(), size);
    return loadFromBytes(buffer.get(), got);
}

bool XmlDocument::saveToFile(const String& path) const { return WriteTextReplacing(path, mText); }

// ---------------------------------------------------------------- tokens

bool XmlDocument::nextToken(XmlToken& token, bool* formed) const {
    const int32_t n = int32_t(mText.size());
    int32_t i = token.next;
    token.quoted = false;
    if (i < 0 || i >= n) {
        if (formed) *formed = false;
        return false;
    }
    const char16_t* t = mText.data();
    const char16_t c = t[i];
    if (c == u'"' || c == u'\'') {
        int32_t j = i + 1;
        while (j < n && t[j] != c) ++j;
        token.start = i + 1;
        token.end = j - 1;
        token.next = j < n ? j + 1 : n;
        token.quoted = true;
    } else {
        int32_t j = i;
        while (j < n && !IsDelimiter(t[j]) && !IsXmlSpace(t[j])) ++j;
        if (j == i) j = i + 1;
        token.start = i;
        token.end = j - 1;
        token.next = j;
    }
    if (formed) *formed = true;
    return token.next < n;
}

std::u16string_view XmlDocument::tokenText(const XmlToken& token) const {
    if (token.end < token.start) return {};
    return std::u16string_view(mText).substr(size_t(token.start), size_t(token.end - token.start + 1));
}

bool XmlDocument::findChar(int32_t& index, char16_t c) const {
    const int32_t n = int32_t(mText.size());
    if (index < 0) index = 0;
    const char16_t* t = mText.data();
    while (index < n && t[index] != c) ++index;
    return index < n;
}

int32_t XmlDocument::findText(int32_t from, std::u16string_view what) const {
    if (from < 0) from = 0;
    const size_t at = mText.find(what.data(), size_t(from), what.size());
    return at == WString::npos ? -1 : int32_t(at);
}

// ---------------------------------------------------------------- parsing

int32_t XmlDocument::allocate() {
    if (size_t(mSpanCount) >= mSpans.size()) mSpans.resize(mSpans.size() + mSpans.size() / 2 + 1);
    const int32_t index = mSpanCount++;
    mSpans[index] = XmlElementSpan{};
    return index;
}

int32_t XmlDocument::failParse(const char16_t* format, std::u16string_view name) {
    // The message holds at most 1024 characters.
    const WString shortName(name.substr(0, 960));
    mError.Format(format, shortName.c_str());
    release();
    return -1;
}

// Returns the new element's index, 0 when the parent's end tag comes first,
// -1 after an error. The parent's closeStart is the scan cursor.
int32_t XmlDocument::parseElement(int32_t parent, int depth) {
    const int32_t n = int32_t(mText.size());
    const char16_t* t = mText.data();
    const int32_t e = allocate();
    mSpans[e].tagStart = mSpans[parent].closeStart;
    mSpans[e].parent = parent;
    XmlToken token;
    token.next = mSpans[parent].closeStart;
    std::u16string_view name;
    while (name.empty()) {
        int32_t tagStart = token.next;
        if (!findChar(tagStart, u'<')) return failParse(u"Element tag not found", {});
        mSpans[e].tagStart = tagStart;
        mSpans[parent].closeStart = tagStart;
        token.next = tagStart + 1;
        bool formed = false;
        if (!nextToken(token, &formed)) return failParse(u"Abrupt end within tag", {});
        if (token.quoted) return failParse(u"Tag starts with quote", {});
        std::u16string_view marker;
        const char16_t c = t[token.start];
        if (c == u'?') {
            marker = u"?>";
        } else if (c == u'!') {
            const char16_t d = token.next < n ? t[token.next] : 0;
            marker = d == u'[' ? u"]]>" : d == u'-' ? u"-->" : u">";
        } else if (c == u'/') {
            release();
            return 0;
        } else {
            name = tokenText(token);
            marker = u">";
        }
        const int32_t at = findText(token.next, marker);
        if (at < 0) return failParse(u"End of tag not found", {});
        token.next = at;
    }
    if (depth > kMaxDepth) {
        LOG_ERROR(kLogMain, String(Format(u"XML elements nested deeper than %d levels\n", kMaxDepth)));
        mError.Format(u"Elements nested deeper than %d levels", kMaxDepth);
        release();
        return -1;
    }
    const int32_t tagEnd = token.next;
    mSpans[e].tagEnd = tagEnd;
    if (t[tagEnd - 1] == u'/') {
        mSpans[e].closeStart = tagEnd - 1;
        mSpans[e].closeEnd = tagEnd;
    } else {
        mSpans[e].closeStart = tagEnd + 1;
        int32_t last = 0;
        for (;;) {
            const int32_t child = parseElement(e, depth + 1);
            if (child < 0) return -1;
            if (child == 0) break;
            if (last) mSpans[last].nextSibling = child;
            else mSpans[e].firstChild = child;
            last = child;
            mSpans[e].closeStart = mSpans[child].closeEnd + 1;
        }
        int32_t closeStart = mSpans[e].closeStart;
        if (!findChar(closeStart, u'<')) return failParse(u"End tag of %s element not found", name);
        mSpans[e].closeStart = closeStart;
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
                if (count == 1 && t[end.start] != u'/')
                    return failParse(u"Expecting end tag of element %s", name);
                if (count == 2 && tokenText(end) != name)
                    return failParse(u"End tag does not correspond to %s", name);
                if (t[end.start] == u'>') {
                    closed = true;
                    break;
                }
            }
            if (!more) break;
        }
        // A truncated end tag ("</a" at the end of the text) is refused too.
        if (count < 2 || end.end < end.start || !closed)
            return failParse(u"End tag not completed for element %s", name);
        mSpans[e].closeEnd = end.start;
    }
    int32_t nextTag = mSpans[e].closeEnd;
    findChar(nextTag, u'<');
    mSpans[e].nextTag = nextTag;
    return e;
}

// ---------------------------------------------------------------- navigation

const XmlElementSpan* XmlDocument::span(int32_t index) const {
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
    return s && index > 0 && s->tagEnd == s->closeStart + 1;
}

std::u16string_view XmlDocument::rawName(int32_t index) const {
    if (index <= 0 || index >= mSpanCount) return {};
    XmlToken token;
    token.next = mSpans[index].tagStart + 1;
    bool formed = false;
    nextToken(token, &formed);
    if (!formed || token.quoted) return {};
    return tokenText(token);
}

bool XmlDocument::nameMatches(int32_t index, std::u16string_view name) const {
    if (name.empty()) return true;
    const std::u16string_view raw = rawName(index);
    if (raw.find(u'&') == std::u16string_view::npos) return raw == name;
    return Unescaped(raw).str() == name;
}

bool XmlDocument::findElement(std::u16string_view name) {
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
    mCurrentChild = 0;
    ++mDepth;
    return true;
}

bool XmlDocument::leaveElement() {
    if (!mCurrent || mDepth == 0) return false;
    mCurrentChild = mCurrent;
    mCurrent = mSpans[mCurrent].parent;
    --mDepth;
    return true;
}

// ---------------------------------------------------------------- reading

String XmlDocument::tagName(int32_t index) const { return Unescaped(rawName(index)); }

String XmlDocument::elementText(int32_t index) const {
    if (index <= 0 || index >= mSpanCount) return String();
    const XmlElementSpan& s = mSpans[index];
    if (s.firstChild || s.tagEnd == s.closeStart + 1) return String();
    const int32_t p = s.tagEnd + 1;
    if (s.closeStart <= p) return String();
    const std::u16string_view t(mText);
    if (t[p] == u'<' && s.closeStart - p > 11 && t.substr(size_t(p) + 1, 8) == u"![CDATA[") {
        const int32_t end = findText(p + 1, u"]]>");
        if (end >= 0 && end < s.closeStart) return String(t.substr(size_t(p) + 9, size_t(end - p - 9)));
    }
    return Unescaped(t.substr(size_t(p), size_t(s.closeStart - p)));
}

// One name="value" pair per call: the name is the first plain token that is
// neither '=', white space nor the call's first token; the value the quoted
// token exactly two after it.
bool XmlDocument::nextAttribute(XmlToken& token, std::u16string_view& name, std::u16string_view& value) const {
    int count = 0;
    int nameAt = -1;
    for (;;) {
        bool formed = false;
        nextToken(token, &formed);
        if (!formed) return false;
        const int c = count++;
        if (!token.quoted) {
            const char16_t ch = mText[size_t(token.start)];
            if (ch == u'>' || ch == u'/') return false;
            if (nameAt < 0 && c != 0 && ch != u'=' && !IsWideSpace(ch)) {
                name = tokenText(token);
                nameAt = c;
            }
        } else if (nameAt >= 0 && c == nameAt + 2) {
            value = tokenText(token);
            return true;
        }
    }
}

size_t XmlDocument::attributeCountHint(int32_t index) const {
    if (index <= 0 || index >= mSpanCount) return 0;
    const XmlElementSpan& s = mSpans[size_t(index)];
    size_t quotes = 0;
    for (int32_t i = s.tagStart; i < s.tagEnd; ++i) quotes += mText[size_t(i)] == u'"' || mText[size_t(i)] == u'\'';
    return quotes / 2;
}

void XmlDocument::readAttributes(int32_t index, StringMap& map) const {
    if (index <= 0 || index >= mSpanCount) return;
    XmlToken token;
    token.next = mSpans[index].tagStart + 1;
    std::u16string_view name, value;
    while (nextAttribute(token, name, value)) map[Unescaped(name)] = Unescaped(value);
}

// ---------------------------------------------------------------- writing

void XmlDocument::replaceText(int32_t at, int32_t removeCount, std::u16string_view insert) {
    const int32_t n = int32_t(mText.size());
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

    const bool convertParent = parent != 0 && !mSpans[parent].firstChild && isEmptyElement(parent);
    const std::u16string_view parentName = convertParent ? rawName(parent) : std::u16string_view();
    if (mText.size() + piece.size() + parentName.size() + 8 > kMaxTextLength) {
        LOG_ERROR(kLogMain, String(u"XML document too large\n"));
        return 0;
    }

    int32_t tagStart;
    if (after) tagStart = mSpans[after].nextTag;
    else if (mSpans[parent].firstChild) tagStart = mSpans[mSpans[parent].firstChild].tagStart;
    else if (convertParent) tagStart = mSpans[parent].tagEnd + 2;
    else tagStart = mSpans[parent].closeStart;

    const int32_t e = allocate();
    XmlElementSpan& s = mSpans[e];
    s.tagStart = tagStart;
    s.parent = parent;
    if (!text.empty()) {
        s.tagEnd = tagStart + 1 + nameLength;
        s.closeStart = s.tagEnd + 1 + textLength;
        s.closeEnd = s.closeStart + 2 + nameLength;
    } else {
        s.closeStart = tagStart + 1 + nameLength;
        s.tagEnd = s.closeStart + 1;
        s.closeEnd = s.tagEnd;
    }
    s.nextTag = s.closeEnd + 3;
    if (after) {
        s.nextSibling = mSpans[after].nextSibling;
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
        const int32_t delta = int32_t(insert.size()) - 1;
        replaceText(slash, 1, insert);
        shiftPositions(e, delta);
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
    mCurrentChild = 0;
    const int32_t parent = mCurrent ? mSpans[mCurrent].parent : 0;
    if (parent == 0 && hasRootElement()) return false;
    const int32_t e = insertElement(parent, mCurrent, name, text);
    if (!e) return false;
    mCurrent = e;
    return true;
}

bool XmlDocument::appendChildElement(std::u16string_view name, std::u16string_view text) {
    if (name.empty() || !mCurrent) return false;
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
    const int32_t at = empty ? s.closeStart : s.tagEnd;
    const int32_t delta = int32_t(insert.size());
    replaceText(at, 0, insert);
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
    for (size_t i = 0; i < text.size(); ++i) StoreLE16(bytes.get() + 2 * i, text[i]);
    return WriteFileReplacing(path, bytes.get(), text.size() * 2);
}
