#pragma once
// A key tree as one text, so two trees compare with ==.

#include <string>

#include "Engine/core/Config.h"

inline void DumpNode(const ConfigNode& n, std::u16string& out) {
    out += u'[';
    out += n.name.str();
    for (const auto& [k, v] : n.attributes) {
        out += u' ';
        out += k.str();
        out += u'=';
        out += v.str();
    }
    out += u'|';
    out += n.data.str();
    for (const ConfigNode& c : n.children) DumpNode(c, out);
    out += u']';
}

inline std::u16string Dump(const ConfigNode& n) {
    std::u16string out;
    DumpNode(n, out);
    return out;
}
