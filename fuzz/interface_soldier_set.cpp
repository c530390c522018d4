// Soldier sets from hostile bytes: the root the editor reads (players and
// sides for the level list, the script and includes a save carries over)
// never crashes, stays within the record's eight players, and what it read
// written back as the generator writes the root reads back the same.
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/interface/LevelDescriptionFile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartSilentLogger();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SoldierSetHead head;
    if (!ParseSoldierSet(data, size, head)) {
        Check(head.players == 2 && head.script.empty() && head.includes.empty());
        return 0;
    }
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
