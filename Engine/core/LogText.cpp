/*
 * Replaces control characters and invisible format characters in a text by visible escapes.
 * EscapeLogText walks the UTF-16 units, joining surrogate pairs so that a character beyond the
 * first plane is tested whole, and copies the rest unchanged. LogLineText does the same for one
 * line, but sets its closing line end aside first and puts it back raw.
 */
#include "Engine/core/LogText.h"

namespace {

bool IsControl(char16_t c) {
    return (c < 0x20 && c != u'\t') || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// Unicode's format characters (category Cf): invisible, yet they reorder a
// line's text (the bidirectional controls) or hide in it (the BOM).
struct Range {
    char32_t first, last;
};
constexpr Range kFormat[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

bool IsFormat(char32_t c) {
    for (const Range& r : kFormat)
        if (c >= r.first && c <= r.last)
            return true;
    return false;
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void AppendEscape(WString& out, char16_t c) {
    switch (c) {
    case u'\n': out += u"\\n"; return;
    case u'\r': out += u"\\r"; return;
    case u'\0': out += u"\\0"; return;
    default: break;
    }
    constexpr char16_t kHex[] = u"0123456789ABCDEF";
    if (c <= 0xFF) {
        out += u"\\x";
    } else {
        out += u"\\u";
        out += kHex[(c >> 12) & 0xF];
        out += kHex[(c >> 8) & 0xF];
    }
    out += kHex[(c >> 4) & 0xF];
    out += kHex[c & 0xF];
}

// The length of the line end `text` finishes with (0, 1 or 2).
size_t LineEnd(std::u16string_view text) {
    if (text.empty() || text.back() != u'\n')
        return 0;
    // "ab\r\n" gives 2 and "ab\n" gives 1; a closing "\r" alone is no line end, so it gets
    // escaped.
    return text.size() >= 2 && text[text.size() - 2] == u'\r' ? 2 : 1;
}

}  // namespace

WString EscapeLogText(std::u16string_view text) {
    WString out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // 0xDB40 0xDC01 gives 0x10000 + (0x340 << 10) + 1 = 0xE0001, which kFormat lists. A
        // surrogate without its partner is in neither test below and is copied as it is.
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            // A character beyond the first plane: escaped as its two units.
            const char32_t whole = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            if (IsFormat(whole)) {
                AppendEscape(out, c);
                AppendEscape(out, text[i + 1]);
            } else {
                out += c;
                out += text[i + 1];
            }
            ++i;
        } else if (IsControl(c) || IsFormat(c)) {
            AppendEscape(out, c);
        } else {
            out += c;
        }
    }
    return out;
}

WString LogLineText(std::u16string_view text) {
    const size_t end = LineEnd(text);
    // Only the last line end is spared: in "a\nb\n" the first becomes the two characters \n, the
    // second stays.
    const std::u16string_view body = text.substr(0, text.size() - end);
    WString out = EscapeLogText(body);
    out.append(text.substr(body.size()));
    return out;
}
