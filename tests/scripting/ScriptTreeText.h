#pragma once
// A tree of script values as text with every table's pairs sorted, so that
// trees read in different orders compare (the tests and the globals fuzz
// target use it).

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Engine/scripting/ScriptValue.h"

inline std::string Canon(const ScriptValue& value) {
    switch (value.GetType()) {
    case ScriptValue::kBoolean: return static_cast<const ScriptBool&>(value).Value() ? "T" : "F";
    case ScriptValue::kNumber: {
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", static_cast<const ScriptNumber&>(value).Value());
        return text;
    }
    case ScriptValue::kString: return "'" + std::string(static_cast<const ScriptString&>(value).Value()) + "'";
    case ScriptValue::kTable: {
        std::vector<std::string> pairs;
        for (const ScriptPair& p : static_cast<const ScriptTable&>(value).Pairs())
            pairs.push_back(Canon(*p.key) + "=" + Canon(*p.value));
        std::sort(pairs.begin(), pairs.end());
        std::string out = "{";
        for (const std::string& p : pairs)
            out += p + ",";
        return out + "}";
    }
    default: return "nil";
    }
}
