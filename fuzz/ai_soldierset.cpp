// Any bytes as a unit set file (text or the binary key form) through the
// seven unit readers over the sample models pool (data/Assets). The first
// byte gives the level's players (1 to 8). Every element below a section of
// the root goes to its section's reader, as a level start does; an element
// below any other child of the root goes to reader (its place % 7), so any
// key tree reaches every reader. A unit read is of its reader's kind, stands
// at a finite place, belongs to a player the level has, and carries a name
// no other defaulted unit of this input carries; a refused element gives no unit.
//
// Needs an EGL device (Mesa llvmpipe will do) for the sample models; set
// FUZZ_DATA_DIR to the data folder when this file's own tree is not there.
// Set FUZZ_WRITE_SEEDS=<folder> to write seeds there.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Engine/ai/UnitSet.h"
#include "Engine/core/Assert.h"
#include "Engine/core/Config.h"
#include "Engine/units/Unit.h"
#include "fuzz/FuzzSupport.h"
#include "tests/support/SampleUnitPool.h"

namespace {

using Reader = std::unique_ptr<CUnit> (CUnitSet::*)(const ConfigNode&);

struct Section {
    const char16_t* name;
    Reader read;
    int32_t kind;
};

const Section kSections[7] = {
    {u"SQUADS", &CUnitSet::loadSquad, kUnitSquad},
    {u"TANKS", &CUnitSet::loadTank, kUnitTank},
    {u"TRUCKS", &CUnitSet::loadTruck, kUnitTruck},
    {u"ARMOREDCARS", &CUnitSet::loadArmoredCar, kUnitArmoredCar},
    {u"GUNS", &CUnitSet::loadGun, kUnitGun},
    {u"AIRPLANES", &CUnitSet::loadPlane, kUnitPlane},
    {u"BOATS", &CUnitSet::loadBoat, kUnitBoat},
};

// Elements read per input at most: each may build a unit with its models.
constexpr size_t kMaxElements = 64;

const char* kSet = R"(<SOLDIER_SET players="2" player1side="allies" player2side="axis">
<SQUADS><SQUAD type="rifle_squad" player="1" x="10" y="20" rot="90" id="alpha" form="sqfrmRand2"/>
<SQUAD type="ghosts" x="1" y="1" rot="0"/><SQUAD type="rifle_squad" player="3" x="1" y="1" rot="0"/></SQUADS>
<TANKS><TANK type="battle_tank" player="2" x="50" y="50" rot="45"/><TANK x="1" y="1" rot="0"/>
<TANKK type="battle_tank" x="nan" y="1" rot="0"/><TANK type="battle_tank" x="1e39" y="1" rot="0"/></TANKS>
<TRUCKS><TRUCK type="supply_truck" x="60" y="60" rot="0"/><TRUCK x="61" y="60" rot="0"/></TRUCKS>
<ARMOREDCARS><ARMOREDCAR type="scout_tank" player="-1" x="90" y="90" rot="0"/></ARMOREDCARS>
<GUNS><GUN type="field_gun" player="1" x="5" y="5" rot="-720" id=""/></GUNS>
<AIRPLANES><AIRPLANE type="fighter_plane" planetype="Bomber" maxH="nan" charge="x" x="0" y="0" rot="0"/></AIRPLANES>
<BOATS><BOAT type="boat" x="0" y="0" rot="0"/></BOATS>
<OTHER><A type="battle_tank" x="1" y="1" rot="0"/><B type="rifle_squad" x="2" y="2" rot="0"/></OTHER>
</SOLDIER_SET>)";

void WriteSeeds(const std::string& folder) {
    const auto write = [&](const char* name, uint8_t players, const std::string& body) {
        std::ofstream out(folder + "/" + name, std::ios::binary);
        out.put(char(players));
        out << body;
    };
    write("soldierset_text", 2, kSet);
    ConfigKey key{String(u"SOLDIER_SET")};
    std::vector<uint8_t> binary;
    if (key.loadFromBytes(reinterpret_cast<const uint8_t*>(kSet), std::strlen(kSet), String()) &&
        key.writeBinary(binary))
        write("soldierset_binary_key", 7, std::string(binary.begin(), binary.end()));
}

std::string DataFolder() {
    if (const char* folder = std::getenv("FUZZ_DATA_DIR")) return folder;
    return SAMPLE_DATA_DIR;
}

CUnitSet* gWorld = nullptr;

void ReadElement(const ConfigNode& element, const Section& section, int32_t players, std::set<std::u16string>& names) {
    std::unique_ptr<CUnit> unit = (gWorld->*section.read)(element);
    if (!unit) return;
    Check(unit->mKind == section.kind);
    Check(std::isfinite(unit->mPosition.x) && std::isfinite(unit->mPosition.y));
    Check(unit->mPlayer >= 0 && unit->mPlayer < players);
    Check(!unit->mName.IsEmpty());
    // An id given twice names two units; a default name is never given twice.
    if (element.getAttributeOr(String(u"id"), String()).IsEmpty()) Check(names.insert(unit->mName.str()).second);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartSilentLogger();
    gAssertEnabled.store(0);  // refused units report; the reports would flood the run
    // The model caches the pool clears when it goes must outlive it: made
    // first, they are destroyed last.
    ClearAnimClipCache();
    ClearSkinMeshCache();
    static SampleUnitPool sample(DataFolder());
    if (!sample.Ready()) {
        std::fprintf(stderr, "fuzz_ai_soldierset: the sample models need an EGL device and %s\n",
                     DataFolder().c_str());
        std::abort();
    }
    static CUnitSet world;
    gWorld = &world;
    Check(gWorld->buildTrees(Box3(Vector3(-8192, -8192, -1000), Vector3(8192, 8192, 1000))));
    if (const char* folder = std::getenv("FUZZ_WRITE_SEEDS")) WriteSeeds(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    const int32_t players = 1 + data[0] % 8;
    gWorld->setPlayers(std::vector<int32_t>(size_t(players) + 1, kSideAllies));
    ConfigKey key{String(u"SOLDIER_SET")};
    if (!key.loadFromBytes(data + 1, size - 1, String(u"soldierset.xml"))) return 0;
    std::set<std::u16string> names;
    size_t read = 0;
    for (const ConfigNode& list : key.root.children) {
        const Section* named = nullptr;
        for (const Section& section : kSections)
            if (list.name.str() == section.name) named = &section;
        for (const ConfigNode& element : list.children) {
            if (read == kMaxElements) return 0;
            ReadElement(element, named ? *named : kSections[read % 7], players + 1, names);
            ++read;
        }
    }
    return 0;
}
