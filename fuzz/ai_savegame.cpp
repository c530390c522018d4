// Any bytes as the AI world's saved-game record, with mission scripting
// installed and a models pool of one soldier type and one tank type (the
// planes of the record are of the tank type too), in the record's version
// or an older one (the seeds "record-version1": no level trigger count, and
// "record-version0": groups without records either): a refused record
// leaves the AI world empty (no unit, no player, no script); an accepted one
// saves, and that save loads and saves again to the same bytes. Set
// FUZZ_WRITE_SEEDS=<folder> to write the seed records there.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ailib/MineField.h"
#include "Engine/ai/ScriptSeam.h"
#include "Engine/ai/UnitSet.h"
#include "Engine/core/Assert.h"
#include "Engine/core/SaveBuffer.h"
#include "Engine/scripting/ScriptingModule.h"
#include "Engine/units/ComplexElement.h"
#include "Engine/units/Plane.h"
#include "Engine/units/Soldier.h"
#include "Engine/units/Squad.h"
#include "Engine/units/UnitFactory.h"
#include "Engine/units/Vehicle.h"
#include "fuzz/FuzzSupport.h"
#include "tests/support/MemoryUnitPool.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Saved(CUnitSet& world) {
    CSaveBuffer out;
    out.Reset(true);
    Check(world.save(&out));
    return Bytes(out.GetData(), out.GetData() + out.GetSize());
}

bool Load(CUnitSet& world, const uint8_t* data, size_t size) {
    CSaveBuffer in;
    Check(in.Assign(data, uint32_t(size)));
    return world.load(&in);
}

void WriteSeed(CUnitSet& world, const char* folder) {
    world.setPlayers({kSideNeutral, kSideAllies, kSideAxis});
    world.startLua(u"", {});
    MissionScript().runString("count = 7; label = 'a'; nested = {x = 2, [3] = true}");
    auto squad = std::make_unique<CSquad>(nullptr, Point2d{100, 100}, 0.0f, String(u"rifles"));
    squad->mName = String(u"alpha");
    squad->SetPlayer(1);
    CUnit* s = squad.release();
    world.addToKindList(s);
    s->AddToWorld(&world);
    std::unique_ptr<CVehicle> tank = CreateVehicle(kUnitTank, nullptr, Point2d{200, 100}, 0.0f, WString(u"tank"));
    tank->mName = String(u"tank");
    tank->SetPlayer(2);
    tank->AddPath(Point2d{260, 100}, 0, 5.0);
    tank.release()->AddToWorld(&world);
    auto field = std::make_unique<CMineField>(CShellInfo(String(), String(), u"mine", true, 5.0, 2.0), 1, false);
    for (const Point2d& p : {Point2d{500, 500}, Point2d{510, 500}, Point2d{510, 510}})
        field->AddPoint(p);
    field->ComputeCapacity();
    world.addMineField(std::move(field));
    CPolygon outline;
    outline.AddPoint({0, 0});
    outline.AddPoint({10, 0});
    outline.AddPoint({10, 10});
    world.addStrategicPoint(u"depot", 100, 200, 300, outline, 1, u"obj", u"shot", u"Depot", {5, 5});
    world.giveStrategicPoint(1, 0);
    world.mIdLists[2] = {256, 257};
    CComplexElement* group = world.createGroup();
    group->AddMember(s);
    // The group's own record with a staged wave under way and a path behind it.
    group->AddWave({100, 400}, true, 0.0);
    group->AddPath({100, 500}, 0, 0.0);
    group->Run(0.0);
    const Bytes seed = Saved(world);
    std::ofstream(std::string(folder) + "/record", std::ios::binary)
        .write(reinterpret_cast<const char*>(seed.data()), std::streamsize(seed.size()));

    // Planes in the record: a bomber flying with its bombs pause set, and a
    // divebomber shot down in its dive, with a tank it escorts.
    world.clear();
    world.setPlayers({kSideNeutral, kSideAllies, kSideAxis});
    auto bomber = std::make_unique<CPlane>(nullptr, Point2d{300, 300}, 0.5f, WString(u"tank"));
    bomber->mName = String(u"bomber");
    bomber->mAltitude = 150.0;
    bomber->mEngineOn = true;
    bomber->mPlaneType = ptBomber;
    bomber->mPitch = 0.1;
    bomber->mRoll = -0.2;
    bomber->mBombsPause.SetFlag(2.0);
    bomber->SetPlayer(1);
    bomber.release()->AddToWorld(&world);
    auto diver = std::make_unique<CPlane>(nullptr, Point2d{400, 350}, 1.0f, WString(u"tank"));
    diver->mName = String(u"diver");
    diver->mAltitude = 80.0;
    diver->mEngineOn = true;
    diver->mPlaneType = ptDivebomber;
    diver->AttackPoint({420, 360}, false);
    diver->mBombsPause.SetFlag(4.0);
    diver->mHitPoints = 0;
    diver->mDying = true;
    diver->mRoll = 5.5;
    diver->SetPlayer(2);
    diver.release()->AddToWorld(&world);
    std::unique_ptr<CVehicle> escort = CreateVehicle(kUnitTank, nullptr, Point2d{320, 300}, 0.0f, WString(u"tank"));
    escort->mName = String(u"escort");
    escort->SetPlayer(1);
    escort.release()->AddToWorld(&world);
    const Bytes planes = Saved(world);
    std::ofstream(std::string(folder) + "/planes", std::ios::binary)
        .write(reinterpret_cast<const char*>(planes.data()), std::streamsize(planes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartSilentLogger();
    gAssertEnabled.store(0);
    InstallScriptingModule();
    static MemoryUnitPool units;
    units.Install();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CUnitSet* world = [] {
        auto* w = new CUnitSet();
        Check(w->buildTrees(Box3(Vector3(-8192, -8192, -1000), Vector3(8192, 8192, 1000))));
        if (const char* seeds = std::getenv("FUZZ_WRITE_SEEDS"))
            WriteSeed(*w, seeds);
        return w;
    }();
    if (size > (1u << 16)) return 0;
    if (!Load(*world, data, size)) {
        for (int32_t kind = 0; kind < CUnitSet::kKindLists; ++kind)
            Check(world->kindList(CUnitSet::KindList(kind)).empty());
        Check(world->mPlayerCount == 0 && !world->mLuaRunning.load() && world->getUnit(256) == nullptr);
        return 0;
    }
    const Bytes once = Saved(*world);
    Check(Load(*world, once.data(), once.size()));
    Check(Saved(*world) == once);
    return 0;
}
