/*
 * Turns a LevelSpec into a running AI world. The constructor samples the height function into a
 * terrain mesh, hands that to the terrain manager, then makes the world, its trees, its players
 * and its clocks. The Add methods work on that world: Make fills in a unit's identity and passes
 * it to Add, and body units and covers are also filed in a quad tree. A failed check ends the
 * process, so a test does not go on with a half-built level.
 */
#include "tests/support/LevelBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Engine/graphics/FXScene.h"
#include "Engine/math/Random.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/terrain/TerrainMesh.h"
#include "tests/terrain/TerrainTestUtil.h"

namespace aitest {

namespace {

// A sample of the height field is 0.05 m at the mesh's default scale.
constexpr double kSampleMetres = 0.05;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "test level: %s\n", what);
    std::abort();
}

// 0 at the centre, 1 at radius and beyond, smooth in between.
double Falloff(const Point2d& centre, double radius, double x, double y) {
    // The radius must be above zero, since the distance is divided by it.
    const double r = std::hypot(x - centre.x, y - centre.y) / radius;
    if (r >= 1.0) return 1.0;
    // Half a cosine wave is level at both ends, so a hill meets the ground around it without a
    // crease. Halfway out, r = 0.5 gives 0.5.
    return 0.5 - 0.5 * std::cos(r * 3.14159265358979323846);
}

}  // namespace

HeightFn Flat(double height) {
    return [height](double, double) { return height; };
}

HeightFn Ramp(double base, double slope) {
    return [base, slope](double x, double) { return base + slope * x; };
}

// The lambda copies the centre, as it outlives this call. With the default heights, halfway out is
// 180 + (100 - 180) * 0.5 = 140 m.
HeightFn Hill(const Point2d& centre, double radius, double base, double top) {
    return [=](double x, double y) { return top + (base - top) * Falloff(centre, radius, x, y); };
}

HeightFn Basin(const Point2d& centre, double radius, double rim, double bottom) {
    return [=](double x, double y) { return bottom + (rim - bottom) * Falloff(centre, radius, x, y); };
}

int32_t TypeFlagOfKind(int32_t kind) {
    switch (kind) {
    case kUnitSoldier: return kTypeSoldier;
    case kUnitTank: return kTypeTank;
    case kUnitTruck: return kTypeTruck;
    case kUnitArmoredCar: return kTypeArmoredCar;
    case kUnitPlane: return kTypePlane;
    case kUnitBoat: return kTypeBoat;
    case kUnitGun: return kTypeGun;
    default: return 0;
    }
}

TestLevel::TestLevel(const LevelSpec& spec) {
    CRandom& random = TracedRandom();
    random.SetSeed(spec.seed);
    // Cleared along with the seed, so that the start state does not depend on what was drawn
    // before.
    random.mPairPhase = 0;

    mTerrain = std::make_unique<CTerrainManager>();
    // Only one level can be alive at a time: Instance() has to lead to this manager.
    if (CTerrainManager::Instance() != mTerrain.get()) Fail("another terrain manager exists");
    const HeightFn ground = spec.ground;
    const float cell = spec.cellSize;
    auto mesh = terraintest::MakeMesh(
        spec.cells,
        [&](int32_t i, int32_t j) {
            // Heights become whole 0.05 m steps: 100 m is stored as 2000. The clamp comes before
            // the cast, which is undefined for values outside int16_t, and limits the ground to
            // 1638.35 m either way.
            const double samples = std::round(ground(double(i) * cell, double(j) * cell) / kSampleMetres);
            return int16_t(std::clamp(samples, -32767.0, 32767.0));
        },
        8, cell);
    if (!mesh) Fail("the height field was refused");
    mTerrain->AdoptMesh(std::move(mesh));

    mWorld = std::make_unique<CUnitSet>();
    if (CUnitSet::Instance() != mWorld.get()) Fail("another AI world exists");
    if (!mWorld->buildTrees()) Fail("the trees were not built");
    mWorld->setPlayers(spec.playerSides);
    mWorld->mCurrentPlayer = spec.currentPlayer;
    mWorld->mWorldTime = spec.startTime;
    mWorld->mWrecks.Reserve(spec.wreckSlots);
    // The effects scene has a clock of its own, which must start level with the world's.
    FXScene().worldTime = spec.startTime;
}

// Defined here because the header only declares CTerrainManager, and unique_ptr needs the full
// type to delete it.
TestLevel::~TestLevel() {
    mWorld.reset();
    mTerrain.reset();
}

const CTerrainMesh& TestLevel::Mesh() const { return *mTerrain->GetMesh(); }

// Answers from the mesh, so the result carries the rounding to 0.05 m; compare it with the height
// function using a tolerance.
float TestLevel::Height(double x, double y) const { return Mesh().GetHeight(float(x), float(y)); }

double TestLevel::Size() const { return double(Mesh().GetSize()) * double(Mesh().GetCellSize()); }

// Kind, type flag and player are set before Add, which picks the kind list and registers the unit.
template <class U>
U* TestLevel::Make(int32_t kind, int32_t player, const Point2d& at, const char16_t* name, float rotation) {
    auto unit = std::make_unique<U>(nullptr, at, rotation);
    CTestUnit& u = *unit;
    u.mKind = kind;
    u.mTypeFlag = TypeFlagOfKind(kind);
    u.SetPlayer(player);
    u.mName = String(name);
    u.worldOwned = true;
    return Add(std::move(unit));
}

CTestUnit* TestLevel::AddUnit(int32_t kind, int32_t player, const Point2d& at, const char16_t* name,
                              float rotation) {
    if (!(kind >= kUnitSoldier && kind <= kUnitGun) && kind != kUnitSquad) Fail("no list owns a unit of that kind");
    return Make<CTestUnit>(kind, player, at, name, rotation);
}

CTestBodyUnit* TestLevel::AddBodyUnit(int32_t kind, int32_t player, const Point2d& at, const char16_t* name,
                                      float rotation) {
    if (!(kind >= kUnitSoldier && kind <= kUnitGun)) Fail("only soldiers and vehicles have a body");
    CTestBodyUnit* unit = Make<CTestBodyUnit>(kind, player, at, name, rotation);
    // Bounds come first, because the tree places an item by them.
    unit->ComputeBounds();
    unit->CQuadTreeItem::Insert(kind == kUnitSoldier ? mWorld->getSoldierTree() : mWorld->getVehicleTree());
    return unit;
}

CCoverPoint* TestLevel::AddCover(const Point2d& at, float value, int32_t state) {
    auto* cover = new CCoverPoint(at, value, state);
    // Taken before the push, so it equals the cover's place in the list: the first gets 0.
    cover->mIndex = int32_t(mWorld->mCovers.size());
    cover->ComputeBounds();
    mWorld->mCovers.push_back(cover);
    CQuadTree* tree = mWorld->getCoverTree();
    if (!tree) Fail("the cover tree is not built");
    cover->Insert(tree);
    return cover;
}

// Step(0.1, 10) makes ten steps of 0.1 s, not one of 1 s; a count of zero or less does nothing.
void TestLevel::Step(double dt, int count) {
    for (int i = 0; i < count; ++i) mWorld->step(dt);
}

}  // namespace aitest
