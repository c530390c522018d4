// Soldier sets from hostile bytes: the root the editor reads (players and
// sides for the level list, the script and includes a save carries over)
// never crashes, stays within the record's eight players, and what it read
// written back as the generator writes the root reads back the same. The
// check of the numbers a level load makes refuses every file the root's
// reader refuses, says why, and passes only files whose every unit number
// the AI world's strict reading takes (or finds missing), finite, with a
// player of the level.
#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "Engine/core/Config.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/interface/LevelDescriptionFile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartSilentLogger();
    return 0;
}

namespace {

// Every unit number as the AI world reads it: taken or missing, finite,
// the player one of the level's.
bool NumbersRead(const uint8_t* data, size_t size) {
    ConfigKey key(String(u"SOLDIER_SET"));
    if (!key.loadFromBytes(data, size, String(u"soldierset.xml"))) return false;
    int32_t players = 2;
    if (key.root.readNumber(String(u"players"), players) == ConfigNumber::kMalformed) return false;
    for (const ConfigNode& section : key.root.children) {
        const WString name = section.name.str();
        if (name != u"SQUADS" && name != u"TANKS" && name != u"TRUCKS" && name != u"ARMOREDCARS" &&
            name != u"GUNS" && name != u"AIRPLANES" && name != u"BOATS")
            continue;
        for (const ConfigNode& unit : section.children) {
            for (const char16_t* real : {u"x", u"y", u"rot"}) {
                double value = 0.0;
                if (unit.readNumber(String(real), value) == ConfigNumber::kMalformed || !std::isfinite(float(value)))
                    return false;
            }
            float altitude = 0.0f;
            if (unit.readNumber(String(u"maxH"), altitude) == ConfigNumber::kMalformed) return false;
            int32_t player = 0, charge = 0;
            if (unit.readNumber(String(u"player"), player) == ConfigNumber::kMalformed || player < 0 ||
                player > players || unit.readNumber(String(u"charge"), charge) == ConfigNumber::kMalformed)
                return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SoldierSetHead head;
    WString why;
    const bool sound = SoldierSetNumbersAreSound(data, size, why);
    Check(sound == why.empty());
    if (!ParseSoldierSet(data, size, head)) {
        Check(head.players == 2 && head.script.empty() && head.includes.empty());
        Check(!sound);
        return 0;
    }
    if (sound)
        Check(NumbersRead(data, size) && head.players >= 1);
    Check(head.players >= 1 && head.players <= LevelInfo::kMaxPlayers);
    for (int32_t side : head.sides)
        Check(side == 0 || side == 1);
    std::string root = "<SOLDIER_SET players=\"" + std::to_string(head.players) + "\" script=\"" +
                       AttributeText(head.script) + "\" ";
    for (int32_t k = 1; k <= head.players; ++k)
        root += "player" + std::to_string(k) + "side=\"" + (head.sides[k - 1] ? "axis" : "allies") + "\" ";
    root += "includes=\"" + AttributeText(head.includes) + "\">\n</SOLDIER_SET>\n";
    SoldierSetHead again;
    Check(ParseSoldierSet(reinterpret_cast<const uint8_t*>(root.data()), root.size(), again));
    Check(again.players == head.players && again.script == head.script && again.includes == head.includes);
    for (int32_t k = 0; k < LevelInfo::kMaxPlayers; ++k)
        Check(again.sides[k] == head.sides[k]);
    return 0;
}
