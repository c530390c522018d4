#include "Engine/core/LogText.h"

namespace {

bool IsControl(char16_t c) {
    return (c < 0x20 && c != u'\t') || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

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
    return text.size() >= 2 && text[text.size() - 2] == u'\r' ? 2 : 1;
}

}  // namespace

WString EscapeLogText(std::u16string_view text) {
    WString out;
    out.reserve(text.size());
    for (char16_t c : text) {
        if (IsControl(c))
            AppendEscape(out, c);
        else
            out += c;
    }
    return out;
}

WString LogLineText(std::u16string_view text) {
    const size_t end = LineEnd(text);
    const std::u16string_view body = text.substr(0, text.size() - end);
    WString out = EscapeLogText(body);
    out.append(text.substr(body.size()));
    return out;
}
