// Level description files from hostile bytes, in the XML text form and the
// binary key form (the first byte picks how the rest is taken): parsing
// must never crash, touches no global, and a parsed record gives the same
// record when its key tree is parsed again from the other form.
#include <cmath>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "Engine/core/Config.h"
#include "Engine/interface/LevelDescriptionFile.h"

namespace {

bool Same(const LevelDescription& a, const LevelDescription& b) {
    bool same = a.year == b.year && a.month == b.month && a.day == b.day && a.season == b.season &&
                a.scale == b.scale && a.sizeVerts == b.sizeVerts && a.levelPath == b.levelPath &&
                a.multiplayerName == b.multiplayerName && a.soldierSetFile == b.soldierSetFile;
    // NaN never equals itself: compare the bits of the floats.
    auto bits = [](float f) {
        uint32_t u;
        __builtin_memcpy(&u, &f, 4);
        return u;
    };
    for (float LevelDescription::*f : {&LevelDescription::sizeMetres, &LevelDescription::xMin,
                                       &LevelDescription::yMax, &LevelDescription::waterLevel,
                                       &LevelDescription::ambientFactor})
        same = same && bits(a.*f) == bits(b.*f);
    for (int i = 0; i < LevelDescription::kTextureCount; ++i)
        same = same && a.terrainTextures[i] == b.terrainTextures[i];
    return same;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartSilentLogger();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const LevelDescription before = gLevelDescription();
    ConfigKey key(String(u"LEVEL"));
    std::vector<uint8_t> bytes(data + 1, data + size);
    if (data[0] & 1) {
        // The rest as a key tree's text, made binary first.
        ConfigKey text(String(u"LEVEL"));
        if (!text.loadFromBytes(bytes.data(), bytes.size(), String(u"fuzz.xml")) || !text.writeBinary(bytes))
            return 0;
    }
    if (!key.loadFromBytes(bytes.data(), bytes.size(), String(u"fuzz.xml")))
        return 0;
    ParsedLevelDescription parsed;
    const bool ok = ParseLevelDescription(key, u"fuzz.xml", parsed);
    Check(Same(gLevelDescription(), before));
    if (!ok)
        return 0;
    Check(parsed.desc.sizeVerts > 0 && parsed.desc.sizeVerts <= kMaxSizeVerts && parsed.desc.sizeMetres > 0.0f);
    Check(parsed.sizeIndex >= 0 && parsed.sizeIndex <= 3);
    // Only finite numbers reach the camera, the limits and the water.
    const LevelDescription& d = parsed.desc;
    for (float v : {d.maxHeight, d.waterLevel, d.xMin, d.xMax, d.yMin, d.yMax, d.cameraPos.x, d.cameraPos.y,
                    d.cameraPos.z, d.cameraTarget.x, d.cameraTarget.y, d.cameraTarget.z, d.ambientFactor,
                    d.directFactor})
        Check(std::isfinite(v));
    // The same tree in the other form parses to the same record.
    std::vector<uint8_t> other;
    if (key.binary) {
        WString text;
        if (!key.writeText(text))
            return 0;
        const std::string utf8 = WideToUtf8(text);
        other.assign(utf8.begin(), utf8.end());
    } else if (!key.writeBinary(other)) {
        return 0;
    }
    ConfigKey again(String(u"LEVEL"));
    if (!again.loadFromBytes(other.data(), other.size(), String(u"fuzz.xml")))
        return 0;
    ParsedLevelDescription second;
    Check(ParseLevelDescription(again, u"fuzz.xml", second));
    Check(Same(parsed.desc, second.desc));
    return 0;
}
