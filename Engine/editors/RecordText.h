#pragma once
// Texts the editors hand the editor program in fixed 260-unit record fields.

#include <algorithm>
#include <cstddef>

#include "Engine/core/String.h"

// Copies text into a record field, cut to 259 units and always terminated.
template <size_t N>
void CopyRecordText(char16_t (&field)[N], const WString& text) {
    const size_t n = std::min(text.size(), N - 1);
    std::copy_n(text.data(), n, field);
    field[n] = u'\0';
}

// A record field's text, up to its terminator (or the field's end).
template <size_t N>
WString RecordText(const char16_t (&field)[N]) {
    return WString(field, std::find(field, field + N, u'\0'));
}
