// Any text as an attribute read as a number by the strict readers the level
// files use (ConfigNode::readNumber), for a double, a float and an int. The
// first byte picks how the rest becomes UTF-16: odd - each byte one unit,
// even - little-endian pairs. What reads must be finite and agree with the
// lenient reader, whose number must then end where the text does; what
// reads as an int reads as the same double; what reads as a float is the
// double's nearest float or next to it. A plain decimal that strtod takes
// whole, in range, must read as that double (and as a float when it fits
// one); one it does not take whole must not read.
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Engine/core/Config.h"
#include "fuzz/FuzzSupport.h"

namespace {

bool Blank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// The text without the blanks around it, narrow; false when a unit is not
// ASCII.
bool Trimmed(const std::u16string& text, std::string& out) {
    size_t first = 0, last = text.size();
    while (first < last && Blank(text[first])) ++first;
    while (last > first && Blank(text[last - 1])) --last;
    for (size_t i = first; i < last; ++i) {
        if (text[i] >= 0x80) return false;
        out.push_back(char(text[i]));
    }
    return true;
}

// Digits, signs, one point and an exponent only: no hex, no "inf" or "nan".
bool PlainDecimal(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')) return false;
    return s.find("+-") == std::string::npos && s.rfind("++", 0) == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartSilentLogger();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 512) return 0;
    std::u16string text;
    if (data[0] & 1) {
        for (size_t i = 1; i < size; ++i) text.push_back(char16_t(data[i]));
    } else {
        for (size_t i = 1; i + 1 < size; i += 2) text.push_back(char16_t(data[i] | data[i + 1] << 8));
    }
    ConfigNode node(String(u"N"));
    const String name(u"v");
    node.attributes[name] = String(WString(text));
    double d = 0.0;
    float f = 0.0f;
    int32_t i = 0;
    const ConfigNumber asDouble = node.readNumber(name, d);
    const ConfigNumber asFloat = node.readNumber(name, f);
    const ConfigNumber asInt = node.readNumber(name, i);
    Check(asDouble != ConfigNumber::kMissing && asFloat != ConfigNumber::kMissing && asInt != ConfigNumber::kMissing);
    if (asDouble == ConfigNumber::kRead) {
        Check(std::isfinite(d));
        Check(node.getAttributeAsFloat(name) == d);
    }
    if (asFloat == ConfigNumber::kRead) {
        Check(std::isfinite(f) && asDouble == ConfigNumber::kRead);
        const float nearest = float(d);
        Check(f == nearest || f == std::nextafter(nearest, 0.0f) || f == std::nextafter(nearest, INFINITY) ||
              f == std::nextafter(nearest, -INFINITY));
    }
    if (asInt == ConfigNumber::kRead) {
        Check(asDouble == ConfigNumber::kRead && d == double(i));
    }
    // The reference: strtod in the C locale over the whole trimmed text.
    std::string narrow;
    if (Trimmed(text, narrow) && PlainDecimal(narrow)) {
        errno = 0;
        char* end = nullptr;
        const double reference = std::strtod(narrow.c_str(), &end);
        const bool whole = end == narrow.c_str() + narrow.size();
        // Denormals are left out: the two readers need not agree on them.
        if (whole && errno == 0 && std::isfinite(reference) &&
            (reference == 0.0 || std::fabs(reference) >= DBL_MIN)) {
            Check(asDouble == ConfigNumber::kRead && d == reference);
            const double magnitude = std::fabs(reference);
            if (reference == 0.0 || (magnitude >= double(FLT_MIN) && magnitude <= double(FLT_MAX) * 0.99))
                Check(asFloat == ConfigNumber::kRead);
        }
        if (!whole) Check(asDouble == ConfigNumber::kMalformed);
    }
    return 0;
}
