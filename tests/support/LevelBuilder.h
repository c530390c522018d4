#pragma once
// A level for the AI and unit tests and benchmarks, built in memory: a
// terrain from a height function (the terrain manager's height field, no
// device), the one AI world over it with its nine trees built, the players
// and their sides, a ring of wreck slots, a start time and a fixed seed of
// the traced generator. Units join it as a level load adds them: their kind
// list takes them, then AddToWorld registers them; the world owns them from
// then on and the simulation step drives them (Step).
//
// Suites compile LevelBuilder.cpp in (tests/ai/level_builder.cpp). More of a
// level (areas, roads, covers, points) joins LevelSpec and TestLevel as the
// AI world learns it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/ai/UnitSet.h"
#include "Engine/math/Ground2d.h"
#include "tests/support/LogFile.h"
#include "tests/units/TestUnit.h"

class CTerrainManager;
class CTerrainMesh;

namespace aitest {

// Ground height in metres at a ground point.
using HeightFn = std::function<double(double x, double y)>;

// Level ground at height.
HeightFn Flat(double height = 100.0);
// Rising along x by slope metres per metre from base at x = 0.
HeightFn Ramp(double base = 50.0, double slope = 0.1);
// A round hill of radius on ground at base, top high at centre.
HeightFn Hill(const Point2d& centre, double radius, double base = 100.0, double top = 180.0);
// A round basin sunk into ground at rim, its bottom at bottom in the middle
// (the default bottom lies under the default water level, 65 m).
HeightFn Basin(const Point2d& centre, double radius, double rim = 100.0, double bottom = 40.0);

struct LevelSpec {
    HeightFn ground = Flat();
    // Cells per side (a multiple of 8 up to 4096) and their size: 1024 m.
    int32_t cells = 128;
    float cellSize = 8.0f;
    // Side of each player slot; slot 0 is the neutral player.
    std::vector<int32_t> playerSides = {kSideNeutral, kSideAllies, kSideAxis};
    int32_t currentPlayer = 1;
    double startTime = 0.0;
    // The traced generator's state at the start.
    int32_t seed = 4711;
    int32_t wreckSlots = CWreckPool::kLevelSlots;
};

// The type flag of a unit kind (0 for squads and groups).
int32_t TypeFlagOfKind(int32_t kind);

// The AI channel's log.
inline std::string AILog() { return testsupport::ReadLog("AI.log"); }

class TestLevel {
public:
    explicit TestLevel(const LevelSpec& spec = {});
    // The world first, then the terrain.
    ~TestLevel();
    TestLevel(const TestLevel&) = delete;
    TestLevel& operator=(const TestLevel&) = delete;

    CUnitSet& World() { return *mWorld; }
    const CTerrainMesh& Mesh() const;
    float Height(double x, double y) const;
    // The side of the square in metres.
    double Size() const;

    // A test unit of a kind (0 soldier, 1-6 the vehicles, 10 squad) for a
    // player at a point, added as a level load adds it; the world owns it.
    CTestUnit* AddUnit(int32_t kind, int32_t player, const Point2d& at, const char16_t* name = u"",
                       float rotation = 0.0f);
    // The same with a body (soldiers and vehicles only), filed in the
    // soldier or vehicle tree.
    CTestBodyUnit* AddBodyUnit(int32_t kind, int32_t player, const Point2d& at, const char16_t* name = u"",
                               float rotation = 0.0f);
    // Any unit made with its kind and player: its kind list, then AddToWorld.
    template <class U>
    U* Add(std::unique_ptr<U> unit) {
        U* u = unit.release();
        mWorld->addToKindList(u);
        u->AddToWorld(mWorld.get());
        return u;
    }

    // A cover of the level at the point, as the covers file adds one: next
    // in the world's list (which owns it) and filed in the cover tree.
    CCoverPoint* AddCover(const Point2d& at, float value = 5.0f, int32_t state = 0);

    // count steps of dt seconds of the AI world.
    void Step(double dt, int count = 1);

private:
    template <class U>
    U* Make(int32_t kind, int32_t player, const Point2d& at, const char16_t* name, float rotation);

    std::unique_ptr<CTerrainManager> mTerrain;
    std::unique_ptr<CUnitSet> mWorld;
};

}  // namespace aitest
