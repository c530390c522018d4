#pragma once
// Names that editors keep apart (triggers, placed units): a name another
// holds gets the first free number, within the size of the record it goes in.

#include <cstddef>
#include <cstdint>

#include "Engine/core/String.h"

// "<name>_<n>", the name cut so that the whole holds at most maxUnits code
// units: a name of a fixed-size record keeps its number.
inline WString NumberedName(const WString& name, uint32_t n, size_t maxUnits) {
    const WString suffix = Format(u"_%u", n);
    return name.substr(0, maxUnits > suffix.size() ? maxUnits - suffix.size() : 0) + suffix;
}

// The name itself when taken(name) is false, else the first NumberedName
// from 2 up that taken does not hold.
template <class Taken>
WString FreeName(const WString& name, size_t maxUnits, Taken&& taken) {
    if (!taken(name))
        return name;
    for (uint32_t n = 2;; ++n)
        if (WString numbered = NumberedName(name, n, maxUnits); !taken(numbered))
            return numbered;
}
