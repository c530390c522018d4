// The AI world's region queries against a plain scan of every unit, the
// counting rules (max, last, masks, sides, sector ends), changing a
// player's units, line of sight through opaque areas, paths around
// soldier-bounding areas, the vehicle a shot line meets first and mine
// fields by point.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ailib/AreaPolygon.h"
#include "ailib/MineField.h"
#include "Engine/ai/UnitSet.h"
#include "Engine/core/Logger.h"
#include "Engine/math/ObstacleSet.h"
#include "Engine/models/ModelInstance.h"
#include "tests/support/LevelBuilder.h"

namespace {

using aitest::TestLevel;

// Passed as the limit of a count, it means no limit in practice.
constexpr uint32_t kAll = UINT32_MAX;
constexpr double kPi = 3.14159265358979323846;

// A vehicle with a footprint 6 long and 3 wide along its heading.
class CFootprintVehicle : public CTestBodyUnit, public APlacedUnit {
public:
    using CTestBodyUnit::CTestBodyUnit;
    float GetHeading() const override { return mRotation; }
    // The rectangle is centred on the unit's position, so at heading 0 its sides lie 3 m ahead and
    // behind and 1.5 m to the left and right.
    void GetFootprint(OrientedRect& out) const override { out.Set(CAIObject::mPosition, mRotation, 6.0, 3.0); }
    // Filed by its footprint's box, as a vehicle is.
    void ComputeBounds() override {
        // The base class supplies the height range. The flat extent is then replaced by the box
        // around the turned footprint: at a quarter turn it is 3 m along x and 6 m along y.
        CTestBodyUnit::ComputeBounds();
        OrientedRect r;
        GetFootprint(r);
        Point2d lo, hi;
        r.GetBoundingRect(lo, hi);
        mBounds = Box3(Vector3(float(lo.x), float(lo.y), mBounds.min.z), Vector3(float(hi.x), float(hi.y), mBounds.max.z));
    }
};

// The bounds are worked out once, after the last corner, so that they cover all of them.
CPolygon Poly(std::initializer_list<Point2d> corners) {
    CPolygon p;
    for (const Point2d& c : corners) p.AddPoint(c);
    p.UpdateBounds();
    return p;
}

// The level is declared before the world because the reference is taken from it when the fixture
// is built.
class RegionTest : public testing::Test {
protected:
    void SetUp() override { CLogger::Instance(); }

    // An area of the world, filed in its kind's tree of the world.
    CAreaPolygon* AddArea(int32_t kind, std::initializer_list<Point2d> corners) {
        // The corners come first, then Rebuild, then the insertion, so that the tree files the
        // area by its finished shape.
        auto area = std::make_unique<CAreaPolygon>(kind, false);
        for (const Point2d& c : corners) area->AddPoint(c);
        area->Rebuild();
        // A kind other than opaque or soldier-bounding ends up in the vehicle tree, so mine fields
        // must not be added through this helper.
        CQuadTree& tree = kind == kAreaOpaque           ? world.mOpaqueAreaTree
                          : kind == kAreaSoldierBounding ? world.mSoldierAreaTree
                                                         : world.mVehicleAreaTree;
        // The tree is handed a plain pointer while the list below takes ownership. Moving the
        // unique_ptr does not move the area, so the tree's pointer stays good.
        EXPECT_TRUE(tree.Insert(area.get()));
        auto& list = kind == kAreaOpaque           ? world.mOpaqueAreas
                     : kind == kAreaSoldierBounding ? world.mSoldierAreas
                                                    : world.mVehicleAreas;
        list.push_back(std::move(area));
        return list.back().get();
    }

    // Sets the kind, type flag and player by hand, since the unit is built directly and not by the
    // level's AddBodyUnit. The flag has to match the kind for masks to find the vehicle.
    CFootprintVehicle* AddFootprintVehicle(int32_t player, const Point2d& at, float heading = 0.0f) {
        auto unit = std::make_unique<CFootprintVehicle>(nullptr, at, heading);
        unit->CAIObject::mKind = kUnitTank;
        unit->mTypeFlag = kTypeTank;
        unit->SetPlayer(player);
        unit->worldOwned = true;
        CFootprintVehicle* v = level.Add(std::move(unit));
        // The bounds must be computed before the insertion. Otherwise the tree would not file the
        // vehicle by its footprint, and a line that only clips a corner could miss it.
        v->ComputeBounds();
        v->CQuadTreeItem::Insert(world.getVehicleTree());
        return v;
    }

    TestLevel level;
    CUnitSet& world = level.World();
};

// A batch of counts whose next counts go through its grid: its first ones
// go through the trees.
void StartGrid(CUnitSet& world) {
    // Opens a batch and uses up the counts that still go through the trees. The mask of 0 takes no
    // unit, so these counts have no result to look at. The caller has to close the batch with
    // endUnitCounts.
    world.beginUnitCounts();
    CUnit* last = nullptr;
    for (int i = 0; i < CUnitSet::kCountsBeforeGrid; ++i) world.countUnits(CircleRegion({0, 0}, 1.0), {0}, &last, 1);
}

// ---- every query against a scan of every unit

enum class Filter { None, Side, Player };

// One round's random shapes. The circle and the sector share the centre and radius; start and
// sweep are in radians, and a negative sweep runs clockwise.
struct Shapes {
    CPolygon polygon;
    Point2d centre;
    double radius = 0.0;
    float start = 0.0f, sweep = 0.0f;
    OrientedRect rect;
};

// Points on the edges of the shapes (and of the polygon's bounds), where
// a tree that narrows wrongly loses units first.
std::vector<Point2d> BoundaryPoints(const Shapes& s, std::mt19937& rng) {
    // A polygon of seven corners gives fourteen points here, a corner and an edge's middle for
    // each side; the rest come from its box, the circle, the sector's rays and the rectangle.
    std::vector<Point2d> out;
    const int n = s.polygon.GetCount();
    for (int i = 0; i < n; ++i) {
        // The remainder joins the last corner to the first, so the closing edge is covered too.
        const Point2d a = s.polygon.GetPoint(i), b = s.polygon.GetPoint((i + 1) % n);
        out.push_back(a);
        out.push_back((a + b) * 0.5);
    }
    // These points need not touch the polygon. They test the step that narrows by the bounding box
    // before the exact shape is tested.
    const Rect2d& box = s.polygon.GetBounds();
    out.push_back({box.minX, box.minY});
    out.push_back({box.maxX, box.maxY});
    out.push_back({box.minX, (box.minY + box.maxY) / 2});
    const Point2d c = s.centre;
    const double r = s.radius;
    // The four outermost points of the circle. With a centre of (500, 500) and a radius of 100,
    // the point (600, 500) gives 10000 < 10000, so a unit exactly on the rim is outside.
    for (const Point2d& p : {Point2d{c.x + r, c.y}, Point2d{c.x - r, c.y}, Point2d{c.x, c.y + r}, Point2d{c.x, c.y - r}})
        out.push_back(p);
    std::uniform_real_distribution<double> along(0.0, 1.0);
    // One point at a random distance along each of the sector's two edge rays.
    for (float angle : {s.start, s.start + s.sweep}) {
        const double d = r * along(rng);
        out.push_back({c.x + d * std::cos(angle), c.y + d * std::sin(angle)});
    }
    for (const Point2d& p : {s.rect.GetCorner1(), s.rect.GetCorner2(), s.rect.GetCorner3(), s.rect.GetCorner4()})
        out.push_back(p);
    out.push_back((s.rect.GetCorner1() + s.rect.GetCorner2()) * 0.5);
    out.push_back((s.rect.GetCorner2() + s.rect.GetCorner3()) * 0.5);
    return out;
}

TEST_F(RegionTest, EveryQueryFindsWhatAScanOfEveryUnitFinds) {
    // The fixed seed makes a run repeatable, so the round named in a failure can be looked at
    // again.
    std::mt19937 rng(20261213);
    std::uniform_real_distribution<double> coord(8.0, 1010.0);
    std::uniform_int_distribution<int> kind(kUnitSoldier, kUnitGun), player(0, 2), pick(0, 1 << 30);
    const double size = level.Size();
    // Units are placed up to 1010 m, so the level must be larger than that.
    ASSERT_GT(size, 1010.0);

    std::vector<CTestBodyUnit*> units;
    // The units are created once and moved in each round, so the counts also depend on the trees
    // following SetPosition.
    for (int i = 0; i < 240; ++i) {
        const int k = kind(rng);
        units.push_back(level.AddBodyUnit(k, player(rng), {coord(rng), coord(rng)}));
    }
    // The last entry is a marker and not a mask: a round that lands on it draws a random one. With
    // seven entries these are rounds 6, 13, 20, 27 and 34.
    const int32_t masks[] = {kTypeSoldier, kTypeTank, kTypeVehicle, kTypeAny, kTypeTruck | kTypeGun,
                             kTypeSoldier | kTypePlane, 0};

    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Shapes s;
        // A star of 7 corners around a centre.
        const Point2d pc{coord(rng), coord(rng)};
        std::uniform_real_distribution<double> spoke(30.0, 260.0);
        for (int i = 0; i < 7; ++i) {
            // The corners sit at equal angles with random distances from the centre, so the
            // outline has deep notches but does not cross itself.
            const double a = 2 * kPi * i / 7;
            const double d = spoke(rng);
            s.polygon.AddPoint({pc.x + d * std::cos(a), pc.y + d * std::sin(a)});
        }
        s.polygon.UpdateBounds();
        // Whole-metre circles, so that their rims hold exact points.
        s.centre = {std::round(coord(rng)), std::round(coord(rng))};
        s.radius = std::round(spoke(rng));
        s.start = float(std::uniform_real_distribution<double>(-kPi, kPi)(rng));
        s.sweep = float(std::uniform_real_distribution<double>(-2 * kPi, 2 * kPi)(rng));
        s.rect.Set({coord(rng), coord(rng)}, float(std::uniform_real_distribution<double>(-kPi, kPi)(rng)),
                   spoke(rng), spoke(rng) / 2);

        // A quarter of the units on the edges, half the rest on whole
        // multiples of the trees' finest cell (4 m), the rest anywhere.
        const std::vector<Point2d> edges = BoundaryPoints(s, rng);
        // Of the 240 units, 60 go on edges, 120 on multiples of 4 m and 60 anywhere.
        for (size_t i = 0; i < units.size(); ++i) {
            Point2d at{coord(rng), coord(rng)};
            if (i % 4 == 0)
                at = edges[size_t(pick(rng)) % edges.size()];
            else if (i % 2 == 1)
                at = {4.0 * std::round(at.x / 4), 4.0 * std::round(at.y / 4)};
            // An edge point can lie outside the map, since the shapes may reach past it. Clamping
            // may pull the unit off the edge, which does no harm because the scan reads the
            // position it really has.
            at.x = std::clamp(at.x, 0.0, size - 1);
            at.y = std::clamp(at.y, 0.0, size - 1);
            units[i]->SetPosition(at);
        }

        // The random mask lies between 1 and 127, so it is never empty.
        const int32_t mask = masks[size_t(round) % std::size(masks)] ? masks[size_t(round) % std::size(masks)]
                                                                       : 1 + pick(rng) % 127;
        const int32_t side = pick(rng) % 3, who = pick(rng) % 3;

        // Every shape by the one test of a point each region has, through
        // the trees (a count on its own) and through the grid of a batch.
        const PolygonRegion poly(s.polygon);
        const CircleRegion circle(s.centre, s.radius);
        const SectorRegion sector(s.centre, s.radius, s.start, s.sweep);
        const RectRegion rect(s.rect);
        // The shapes' own tests, as the regions must answer them.
        const auto inPoly = [&](const Point2d& p) { return s.polygon.Contains(p); };
        // The comparison is strict and uses squares, so no root is taken and the rim itself counts
        // as outside.
        const auto inCircle = [&](const Point2d& p) {
            return (p.x - s.centre.x) * (p.x - s.centre.x) + (p.y - s.centre.y) * (p.y - s.centre.y) <
                   s.radius * s.radius;
        };
        // The bearing is narrowed to single precision before the arc test, as a unit placed on an
        // edge ray could otherwise fall on the other side of it from the query.
        const auto inSector = [&](const Point2d& p) {
            return inCircle(p) && AngleInArc(float(std::atan2(p.y - s.centre.y, p.x - s.centre.x)), s.start, s.sweep);
        };
        const auto inRect = [&](const Point2d& p) { return s.rect.Contains(p); };
        struct Query {
            const char* name;
            const UnitRegion& region;
            UnitWho who;
            std::function<bool(const Point2d&)> holds;
        };
        const Query queries[] = {
            {"poly", poly, UnitWho::Anyone(), inPoly},         {"polyN", poly, UnitWho::Side(side), inPoly},
            {"circle", circle, UnitWho::Anyone(), inCircle},   {"circleN", circle, UnitWho::Side(side), inCircle},
            {"circleP", circle, UnitWho::Player(who), inCircle}, {"sector", sector, UnitWho::Anyone(), inSector},
            {"sectorN", sector, UnitWho::Side(side), inSector}, {"rect", rect, UnitWho::Anyone(), inRect},
            {"rectN", rect, UnitWho::Side(side), inRect},
        };
        // The units do not move between the two passes, so the trees and the grid have to give the
        // same answers.
        for (const bool batch : {false, true}) {
            if (batch) StartGrid(world);
            for (const Query& q : queries) {
                SCOPED_TRACE(std::string(q.name) + " mask " + std::to_string(mask) + (batch ? " grid" : " trees"));
                // The scan: soldiers first, then vehicles, each by id.
                std::vector<const CUnit*> expected;
                for (const CTestBodyUnit* u : units) {
                    const bool soldier = u->CAIObject::mKind == kUnitSoldier;
                    // A soldier needs the soldier bit. A vehicle needs its own flag in the mask,
                    // and that flag must be one of the vehicle bits: kTypeTruck | kTypeGun takes
                    // trucks and guns but no tanks or soldiers.
                    if (soldier ? !(mask & kTypeSoldier) : !(mask & kTypeVehicle & u->mTypeFlag)) continue;
                    if (q.who.kind == UnitWho::kSide && u->mSide != side) continue;
                    if (q.who.kind == UnitWho::kPlayer && u->mPlayer != who) continue;
                    const bool holds = q.holds(u->CAIObject::mPosition);
                    // The region's own point test is checked apart from the count, so a failure
                    // shows whether the shape or the search is at fault.
                    EXPECT_EQ(q.region.Contains(u->CAIObject::mPosition), holds);
                    if (holds) expected.push_back(u);
                }
                std::sort(expected.begin(), expected.end(), [](const CUnit* a, const CUnit* b) {
                    // False sorts before true, so soldiers come first; the id then orders the
                    // units within each group.
                    return std::pair(a->mKind != kUnitSoldier, a->mID) < std::pair(b->mKind != kUnitSoldier, b->mID);
                });
                const UnitCountFilter filter{mask, q.who};
                // Any unit serves as a marker here: a count that finds nothing must leave the
                // caller's pointer as it was.
                CUnit* const untouched = units.front();
                CUnit* last = untouched;
                const uint32_t count = world.countUnits(q.region, filter, &last, kAll);
                ASSERT_EQ(count, expected.size());
                if (count == 0) {
                    EXPECT_EQ(last, untouched);
                    continue;
                }
                EXPECT_EQ(last, expected.back());
                // Limits 1..count stop at the units in their order.
                for (uint32_t max = 1; max <= count; ++max) {
                    CUnit* at = nullptr;
                    // A count hands back only its last unit. Raising the limit one by one
                    // therefore checks each unit and its place in the order: a limit of 3 must end
                    // on the third expected unit.
                    ASSERT_EQ(world.countUnits(q.region, filter, &at, max), max);
                    EXPECT_EQ(at, expected[max - 1]) << max;
                }
            }
            // The batch is closed before the next round moves the units, so no count can work from
            // a grid of old positions.
            if (batch) world.endUnitCounts();
        }
    }
}

// The grid of a batch takes the units of a cell wholly inside a region
// without testing them and skips a cell wholly outside: with many units and
// regions that cover most of them, it still counts what the shapes hold,
// unit for unit.
TEST_F(RegionTest, TheGridOfABatchCountsWhatTheShapesHold) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> coord(100.0, 400.0), unit(0.0, 1.0);
    std::vector<CTestBodyUnit*> units;
    // Every third unit is a tank, which makes 500 tanks and 1000 soldiers, shared evenly between
    // players 1 and 2.
    for (int i = 0; i < 1500; ++i)
        units.push_back(level.AddBodyUnit(i % 3 == 0 ? kUnitTank : kUnitSoldier, 1 + i % 2, {coord(rng), coord(rng)}));
    // A star of many points, a ring with a hole (even-odd), sectors either
    // way round, wider and narrower than half a turn, a turned rectangle.
    CPolygon star, ring;
    // Odd corners lie 150 m out and even ones 90 to 130 m, so the outline is a row of narrow
    // spikes that cut through many cells.
    for (int i = 0; i < 60; ++i) {
        const double a = 2 * kPi * i / 60, d = i % 2 ? 150.0 : 90.0 + 40.0 * unit(rng);
        star.AddPoint({250 + d * std::cos(a), 250 + d * std::sin(a)});
    }
    // The outline runs round the outer square, crosses to the inner one and returns along the same
    // line, so the link cancels out. Going right from (250, 250), a ray crosses x = 300 and x =
    // 390, an even number, so the point is in the hole; from (150, 250) it crosses three sides and
    // is inside.
    for (const Point2d& p : {Point2d{110, 110}, Point2d{390, 110}, Point2d{390, 390}, Point2d{110, 390},
                             Point2d{110, 110}, Point2d{200, 200}, Point2d{200, 300}, Point2d{300, 300},
                             Point2d{300, 200}, Point2d{200, 200}})
        ring.AddPoint(p);
    star.UpdateBounds();
    ring.UpdateBounds();
    OrientedRect turned;
    turned.Set({260, 240}, 0.7f, 260.0, 120.0);
    const PolygonRegion starRegion(star), ringRegion(ring);
    const CircleRegion big({250, 250}, 170.0);
    // The wide sector runs counter-clockwise from 0.3 to 4.8 radians, more than half a turn. The
    // narrow one runs clockwise from 2.0 back to 0.8.
    const SectorRegion wide({250, 250}, 200.0, 0.3f, 4.5f), narrow({240, 260}, 180.0, 2.0f, -1.2f);
    const RectRegion rect(turned);
    const UnitRegion* regions[] = {&starRegion, &ringRegion, &big, &wide, &narrow, &rect};
    for (const UnitRegion* region : regions) {
        for (const UnitWho who : {UnitWho::Anyone(), UnitWho::Side(kSideAxis), UnitWho::Player(1)}) {
            std::vector<CUnit*> expected;
            for (CTestBodyUnit* u : units) {
                if (who.kind == UnitWho::kSide && u->mSide != who.value) continue;
                if (who.kind == UnitWho::kPlayer && u->mPlayer != who.value) continue;
                // The region's own point test is the measure here. It is compared with the shapes
                // in the test above, so this one is about the grid's shortcuts for whole cells.
                if (region->Contains(u->CAIObject::mPosition)) expected.push_back(u);
            }
            // Guarantees that the limits 1 and 37 really cut the count short, and that no region
            // passes by being nearly empty.
            ASSERT_GT(expected.size(), 100u);
            std::sort(expected.begin(), expected.end(), [](const CUnit* a, const CUnit* b) {
                return std::pair(a->mKind != kUnitSoldier, a->mID) < std::pair(b->mKind != kUnitSoldier, b->mID);
            });
            StartGrid(world);
            // A cell taken whole must still stop at the right unit when the limit falls inside it.
            // The last limit equals the full count, the case where the limit and the end of the
            // units meet.
            for (const uint32_t max : {kAll, 1u, 37u, uint32_t(expected.size())}) {
                CUnit* last = nullptr;
                const uint32_t count = world.countUnits(*region, {kTypeAny, who}, &last, max);
                const size_t n = std::min<size_t>(expected.size(), max);
                ASSERT_EQ(count, n);
                EXPECT_EQ(last, expected[n - 1]);
            }
            world.endUnitCounts();
        }
    }
}

// ---- the counting rules

TEST_F(RegionTest, MaxStopsAtTheLastUnitCountedAndVehiclesWaitForTheSoldiers) {
    const Point2d c{500, 500};
    // All three soldiers and the tank stand 10 m from the centre, well inside the circle of 50 m,
    // so only the limit decides who is counted.
    CTestBodyUnit* soldiers[] = {level.AddBodyUnit(kUnitSoldier, 1, {490, 500}),
                                 level.AddBodyUnit(kUnitSoldier, 1, {510, 500}),
                                 level.AddBodyUnit(kUnitSoldier, 2, {500, 490})};
    level.AddBodyUnit(kUnitTank, 1, {500, 510});
    CUnit* first = nullptr;
    CUnit* second = nullptr;
    EXPECT_EQ(world.countUnits(CircleRegion(c, 50.0), {kTypeAny}, &first, 1), 1u);
    EXPECT_EQ(world.countUnits(CircleRegion(c, 50.0), {kTypeAny}, &second, 2), 2u);
    // Two different soldiers show that the second count went one unit further. The test does not
    // fix which soldiers they are, only that the tank is not among them.
    EXPECT_NE(first, second);
    for (CUnit* u : {first, second})
        EXPECT_NE(std::find(std::begin(soldiers), std::end(soldiers), u), std::end(soldiers));
    CUnit* last = nullptr;
    EXPECT_EQ(world.countUnits(CircleRegion(c, 50.0), {kTypeAny}, &last, kAll), 4u);
    // Vehicles are counted after the soldiers, so without a limit the tank comes last.
    EXPECT_EQ(last->mKind, kUnitTank);
    // A mask without soldier or vehicle bits finds nothing.
    CUnit* none = soldiers[0];
    // The pointer starts at a soldier and must still hold him, since an empty count does not write
    // to it.
    EXPECT_EQ(world.countUnits(CircleRegion(c, 50.0), {0x80}, &none, kAll), 0u);
    EXPECT_EQ(none, soldiers[0]);
}

TEST_F(RegionTest, MasksPickTheKindsAndSidesPickTheirUnits) {
    const CPolygon square = Poly({{400, 400}, {600, 400}, {600, 600}, {400, 600}});
    level.AddBodyUnit(kUnitTruck, 1, {450, 450});
    CTestBodyUnit* tank = level.AddBodyUnit(kUnitTank, 2, {550, 450});
    CTestBodyUnit* soldier = level.AddBodyUnit(kUnitSoldier, 2, {500, 550});
    level.AddBodyUnit(kUnitSoldier, 1, {700, 700});  // outside
    // A null last unit means that the row checks only the count.
    struct Case {
        int32_t mask;
        int32_t side;  // -1: any
        uint32_t count;
        const CUnit* last;
    };
    // The axis row finds the soldier and the tank of player 2 and ends on the tank, the vehicle.
    // The allied row finds only the truck, since the other soldier of player 1 stands outside the
    // square.
    const Case cases[] = {{kTypeTank, -1, 1, tank},
                          {kTypeSoldier, -1, 1, soldier},
                          {kTypeSoldier | kTypeTruck, -1, 2, nullptr},
                          {kTypeAny, kSideAxis, 2, tank},
                          {kTypeAny, kSideAllies, 1, nullptr},
                          {kTypeAny, kSideNeutral, 0, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE("mask " + std::to_string(c.mask) + " side " + std::to_string(c.side));
        CUnit* last = nullptr;
        const UnitWho who = c.side < 0 ? UnitWho::Anyone() : UnitWho::Side(c.side);
        const uint32_t n = world.countUnits(PolygonRegion(square), {c.mask, who}, &last, kAll);
        EXPECT_EQ(n, c.count);
        if (c.last) {
            EXPECT_EQ(last, c.last);
        }
    }
}

TEST_F(RegionTest, ASectorRunsFromItsStartOverItsSweepEitherWay) {
    const Point2d c{500, 500};
    struct Case {
        const char* name;
        Point2d at;
        float sweep;
        bool inside;
    };
    const float quarter = float(kPi / 2);
    // The start direction belongs to the sector and the end of the sweep does not, so two sectors
    // laid side by side do not both count a unit on their shared ray. The point (535, 465) is 45
    // degrees clockwise and 49.5 m out, inside the 60 m radius; (580, 460) is about 89 m out.
    const Case cases[] = {{"on the start direction", {550, 500}, -quarter, true},
                          {"clockwise inside", {535, 465}, -quarter, true},
                          {"at the sweep's end", {500, 450}, -quarter, false},
                          {"counter-clockwise", {535, 535}, -quarter, false},
                          {"counter-clockwise with a positive sweep", {535, 535}, quarter, true},
                          {"at the positive sweep's end", {500, 550}, quarter, false},
                          {"beyond the radius", {580, 460}, -quarter, false}};
    // One soldier is moved from case to case, so each count is either 1 or 0.
    CTestBodyUnit* soldier = level.AddBodyUnit(kUnitSoldier, 1, c);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        soldier->SetPosition(k.at);
        CUnit* last = nullptr;
        const SectorRegion sector(c, 60.0, 0.0f, k.sweep);
        EXPECT_EQ(world.countUnits(sector, {kTypeSoldier}, &last, kAll), k.inside ? 1u : 0u);
        // The soldier belongs to player 1, who is not on the axis side, so the side filter must
        // drop him even where the sector holds him.
        EXPECT_EQ(world.countUnits(sector, {kTypeSoldier, UnitWho::Side(kSideAxis)}, &last, kAll), 0u);
    }
}

TEST_F(RegionTest, ChangePlayerMovesTheMasksSquadsAndVehiclesOfOnePlayer) {
    CTestUnit* squadOf2 = level.AddUnit(kUnitSquad, 2, {100, 100});
    CTestUnit* squadOf1 = level.AddUnit(kUnitSquad, 1, {100, 100});
    CTestUnit* tankOf2 = level.AddUnit(kUnitTank, 2, {100, 100});
    CTestUnit* boatOf2 = level.AddUnit(kUnitBoat, 2, {100, 100});
    // Player 3 is allied while player 2 is axis, so handing units from 2 to 3 has to change their
    // side as well as their player.
    world.setPlayers({kSideNeutral, kSideAllies, kSideAxis, kSideAllies});
    // The soldier mask reaches squads. The squad of player 1 and the tank of player 2 each miss
    // one of the two conditions and must stay as they are.
    world.changePlayer(kTypeSoldier, 2, 3);
    EXPECT_EQ(squadOf2->mPlayer, 3);
    EXPECT_EQ(squadOf2->mSide, kSideAllies);
    EXPECT_EQ(squadOf1->mPlayer, 1);
    EXPECT_EQ(tankOf2->mPlayer, 2);
    // Taking the boat bit out of the vehicle mask leaves the boat with player 2 while the tank
    // moves on.
    world.changePlayer(kTypeVehicle & ~kTypeBoat, 2, 1);
    EXPECT_EQ(tankOf2->mPlayer, 1);
    EXPECT_EQ(boatOf2->mPlayer, 2);
}

// ---- areas

TEST_F(RegionTest, OpaqueAreasBlockSightOnlyWhereTheLinePassesThrough) {
    EXPECT_TRUE(world.isVisible({300, 450}, {600, 450}));  // no areas
    AddArea(kAreaOpaque, {{400, 400}, {500, 400}, {500, 500}, {400, 500}});
    struct Case {
        const char* name;
        Point2d a, b;
        bool visible;
    };
    // Two crossings of an outline block the sight and one does not, so a unit inside an area can
    // see out and be seen. Each line is also tried from its other end, as sight must work both
    // ways.
    const Case cases[] = {{"beside it", {300, 300}, {600, 300}, true},
                          {"ending inside (one crossing)", {300, 450}, {450, 450}, true},
                          {"through it (two crossings)", {300, 450}, {600, 450}, false},
                          {"from inside out", {450, 450}, {600, 450}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(world.isVisible(c.a, c.b), c.visible);
        EXPECT_EQ(world.isVisible(c.b, c.a), c.visible);
    }
    // Two areas each entered once add up to two crossings.
    AddArea(kAreaOpaque, {{520, 400}, {620, 400}, {620, 500}, {520, 500}});
    // The line leaves the first area at x = 500 and enters the second at x = 520. That is one
    // crossing each, but the sum of two blocks it.
    EXPECT_FALSE(world.isVisible({450, 450}, {550, 450}));
    // The areas stay the world's: the sets that listed them freed nothing.
    EXPECT_EQ(world.mOpaqueAreas.size(), 2u);
    // Reading the corners touches the area itself, which a set that freed its entries would have
    // destroyed.
    EXPECT_EQ(world.mOpaqueAreas[0]->GetCount(), 4);
}

TEST_F(RegionTest, AreasOnASegmentComeFromTheirKindsTree) {
    AddArea(kAreaSoldierBounding, {{100, 100}, {200, 100}, {200, 200}, {100, 200}});
    AddArea(kAreaVehicleBounding, {{100, 300}, {200, 300}, {200, 400}, {100, 400}});
    AddArea(kAreaOpaque, {{300, 100}, {400, 100}, {400, 400}, {300, 400}});
    struct Case {
        int32_t kind;
        Segment2d segment;
        int count;
    };
    // The line along y = 150 crosses the soldier area and the opaque one but passes below the
    // vehicle area. The line along x = 150 crosses both the soldier and the vehicle area, and only
    // the kind asked for is counted.
    const Case cases[] = {{kAreaSoldierBounding, {{50, 150}, {500, 150}}, 1},
                          {kAreaVehicleBounding, {{50, 150}, {500, 150}}, 0},
                          {kAreaVehicleBounding, {{150, 50}, {150, 500}}, 1},
                          {kAreaOpaque, {{50, 150}, {500, 150}}, 1},
                          {kAreaOpaque, {{50, 500}, {500, 500}}, 0},
                          {kAreaMineField, {{50, 150}, {500, 150}}, 0},
                          {3, {{50, 150}, {500, 150}}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        // Each case starts with a new set, so areas gathered for one row do not add to the next.
        CObstacleSet set;
        world.collectAreasOnSegment(c.segment, &set, c.kind);
        EXPECT_EQ(set.GetCount(), c.count);
    }
}

TEST_F(RegionTest, AWalkGoesRoundTheSoldierBoundingAreasAndStraightWithoutThem) {
    CPolygon straight;
    // The planner is called without a world and finds the areas through the AI world, so the
    // fixture's world has to exist. With no areas the path is just its two ends.
    CUnit::PlanPathAroundAreas({{100, 150}, {300, 150}}, &straight);
    ASSERT_EQ(straight.GetCount(), 2);
    // The square lies across the straight walk along y = 150, so the path needs at least one more
    // point to get round it.
    CAreaPolygon* block = AddArea(kAreaSoldierBounding, {{150, 100}, {250, 100}, {250, 200}, {150, 200}});
    AddArea(kAreaOpaque, {{100, 140}, {300, 140}, {300, 160}, {100, 160}});  // not in the way of a walk
    CPolygon path;
    CUnit::PlanPathAroundAreas({{100, 150}, {300, 150}}, &path);
    ASSERT_GT(path.GetCount(), 2);
    EXPECT_EQ(path.GetPoint(0), (Point2d{100, 150}));
    EXPECT_EQ(path.GetPoint(path.GetCount() - 1), (Point2d{300, 150}));
    // No leg runs through the square's inside (its edges may be walked).
    for (int i = 1; i < path.GetCount(); ++i) {
        // The middle of each leg is tested, with a margin of 1 m so that a leg along an edge
        // passes. The straight walk would have its middle at (200, 150) and fail.
        const Point2d mid = (path.GetPoint(i - 1) + path.GetPoint(i)) * 0.5;
        EXPECT_FALSE(mid.x > 151 && mid.x < 249 && mid.y > 101 && mid.y < 199) << i;
    }
    // The area is read once more after the planning, which must leave it alive and still owned by
    // the world.
    EXPECT_TRUE(block->Contains({200, 150}));
    EXPECT_EQ(world.mSoldierAreas.size(), 1u);
}

// ---- shot lines and mine fields

TEST_F(RegionTest, AShotLineMeetsTheNearestVehicleStrictlyBetweenItsEnds) {
    // At heading 0 the first vehicle reaches from x = 297 to 303. The second is turned a quarter
    // and reaches from 398.5 to 401.5, and the third from 497 to 503.
    CFootprintVehicle* near = AddFootprintVehicle(2, {300, 500});
    CFootprintVehicle* mid = AddFootprintVehicle(2, {400, 500}, float(kPi / 2));
    CFootprintVehicle* far = AddFootprintVehicle(1, {500, 500});
    level.AddBodyUnit(kUnitTank, 2, {200, 500});  // no footprint: never hit
    struct Case {
        const char* name;
        Point2d a, b;
        const CUnit* leave;
        const CUnit* hit;
    };
    // A line ending at x = 296 stops short of the side at 297, and one ending at 298 has crossed
    // it. The lines along y = 510 pass the footprints, which reach y = 503 at most. The line of no
    // length lies inside the first vehicle but crosses no side.
    const Case cases[] = {{"the nearest of three", {100, 500}, {700, 500}, nullptr, near},
                          {"from the other end", {700, 500}, {340, 500}, nullptr, far},
                          {"the shooter left out", {100, 500}, {700, 500}, near, mid},
                          {"ending short of the side", {100, 500}, {296, 500}, nullptr, nullptr},
                          {"ending past the side", {100, 500}, {298, 500}, nullptr, near},
                          {"beside them", {100, 510}, {700, 510}, nullptr, nullptr},
                          {"of no length", {300, 500}, {300, 500}, nullptr, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(world.findVehicleOnSegment(c.a, c.b, c.leave), c.hit);
    }
}

// Random shot lines against a scan of every footprint, a third of them
// starting inside a vehicle: the line meets the vehicle whose side it
// crosses first on the segment itself, which from inside is the one it
// starts in (the side it leaves by).
TEST_F(RegionTest, ShotLinesMeetWhatAScanOfEveryFootprintMeets) {
    std::mt19937 rng(83);
    std::uniform_real_distribution<double> coord(100.0, 400.0), turn(-kPi, kPi), unit(0.0, 1.0);
    std::vector<CFootprintVehicle*> vehicles;
    // Sixty vehicles at random places and headings may overlap, so a line can start inside more
    // than one of them.
    for (int i = 0; i < 60; ++i) vehicles.push_back(AddFootprintVehicle(1, {coord(rng), coord(rng)}, float(turn(rng))));
    // The first side crossing strictly between the ends, in the footprint's
    // own frame; -1 when there is none.
    // A crossing within a millimetre of a corner is left out of the
    // comparison (the query's quick test keeps a millimetre's margin there).
    bool nearCorner = false;
    // In the footprint's own frame its sides are parallel to the axes. A fraction along the
    // segment is the same in both frames, so the fractions of different vehicles can be compared
    // directly.
    const auto firstCrossing = [&nearCorner](const OrientedRect& r, const Point2d& a, const Point2d& b) {
        const Point2d la = r.ToLocal(a), lb = r.ToLocal(b), d = lb - la;
        const double hx = r.length / 2, hy = r.width / 2;
        double best = -1.0;
        // Takes the fraction t where the line meets a side's ray, the position along that side,
        // and half the side's length. The smallest valid t is kept.
        const auto take = [&](double t, double across, double half) {
            if (t > 0.0 && t < 1.0 && std::fabs(std::fabs(across) - half) < 1e-3) nearCorner = true;
            if (t > 0.0 && t < 1.0 && std::fabs(across) < half && (best < 0.0 || t < best)) best = t;
        };
        // A segment parallel to a pair of sides cannot cross them, and skipping them avoids a
        // division by zero. From (-10, 0) to (10, 0) with a half length of 3, the crossings are at
        // t = 0.35 and 0.65, and 0.35 is kept.
        if (d.x != 0.0)
            for (double x : {-hx, hx}) take((x - la.x) / d.x, la.y + (x - la.x) / d.x * d.y, hy);
        if (d.y != 0.0)
            for (double y : {-hy, hy}) take((y - la.y) / d.y, la.x + (y - la.y) / d.y * d.x, hx);
        return best;
    };
    int fromInside = 0, hits = 0;
    for (int i = 0; i < 4000; ++i) {
        SCOPED_TRACE(i);
        Point2d a{coord(rng), coord(rng)};
        if (i % 3 == 0) {
            // Somewhere inside a footprint, not on its sides.
            OrientedRect r;
            vehicles[size_t(i) % vehicles.size()]->GetFootprint(r);
            // The factor 0.98 keeps the start off the sides: along the length it stays within 2.94
            // m of the centre, where the side is at 3 m.
            a = r.ToWorld({(unit(rng) - 0.5) * 0.98 * r.length, (unit(rng) - 0.5) * 0.98 * r.width});
            ++fromInside;
        }
        const double reach = 5.0 + 60.0 * unit(rng), heading = turn(rng);
        const Point2d b = a + Point2d{std::cos(heading), std::sin(heading)} * reach;
        const CUnit* expected = nullptr;
        // A crossing has a fraction below 1, so 2 lets the first one found win.
        double best = 2.0;
        nearCorner = false;
        for (CFootprintVehicle* v : vehicles) {
            OrientedRect r;
            v->GetFootprint(r);
            const double t = firstCrossing(r, a, b);
            if (t >= 0.0 && t < best) {
                best = t;
                expected = v;
            }
        }
        // One crossing close to a corner drops the whole line, even if it belongs to a vehicle
        // further along.
        if (nearCorner) continue;
        hits += expected != nullptr;
        ASSERT_EQ(world.findVehicleOnSegment(a, b), expected);
    }
    // A third of the 4000 lines, 1334, start inside a footprint. The bound on hits makes sure that
    // the comparison is not mostly null against null.
    EXPECT_GT(fromInside, 1000);
    EXPECT_GT(hits, 1500);
}

// Sectors of every sweep from a full turn clockwise to a full turn
// counter-clockwise against the geometric sector: the offset of a unit's
// bearing from the start, in the sweep's direction, below the sweep's size.
// Units within a hair of an edge ray are left out of the comparison (the
// query measures in single precision).
TEST_F(RegionTest, SectorsOfEverySweepHoldWhatTheGeometricSectorHolds) {
    std::mt19937 rng(2083);
    std::uniform_real_distribution<double> coord(50.0, 950.0), turn(-kPi, kPi);
    std::vector<CTestBodyUnit*> units;
    for (int i = 0; i < 300; ++i) units.push_back(level.AddBodyUnit(kUnitSoldier, 1, {coord(rng), coord(rng)}));
    const Point2d centre{500, 500};
    const double radius = 400.0;
    int decisions = 0, wide = 0;
    // Round 0 is a full turn clockwise, round 200 a sweep of nothing, and round 400 a full turn
    // counter-clockwise.
    for (int round = 0; round <= 400; ++round) {
        const float start = float(turn(rng));
        // -2 pi .. 2 pi in even steps, the ends included.
        const float sweep = float(-2 * kPi + 4 * kPi * round / 400.0);
        SCOPED_TRACE(std::to_string(start) + " over " + std::to_string(sweep));
        std::set<const CUnit*> expected, hair;
        for (const CTestBodyUnit* u : units) {
            const Point2d d = u->CAIObject::mPosition - centre;
            const double bearing = std::atan2(d.y, d.x);
            // fmod keeps the sign of its first argument, so a negative offset is lifted by a full
            // turn. With a start of 3.0, a bearing of -3.0 and a positive sweep, -6.0 becomes
            // about 0.283.
            double offset = std::fmod(sweep < 0 ? double(start) - bearing : bearing - double(start), 2 * kPi);
            if (offset < 0) offset += 2 * kPi;
            const double span = std::fabs(double(sweep));
            // Covers the ray at the end of the sweep, both sides of the start ray, and the rim,
            // where rounding may decide either way.
            if (std::fabs(offset - span) < 1e-4 || offset < 1e-4 || 2 * kPi - offset < 1e-4 ||
                std::fabs(d.Length() - radius) < 1e-3)
                hair.insert(u);
            // A full turn needs its own test, so that a rounded offset cannot leave a unit out.
            // The single-precision value of two pi lies slightly above the double one, so both end
            // rounds pass it.
            if (d.Length() < radius && (span >= 2 * kPi || offset < span)) expected.insert(u);
        }
        std::set<const CUnit*> found;
        // Finds the units one at a time by raising the limit, as a count returns only its last
        // unit. When the count falls below the limit, there are no more.
        for (uint32_t max = 1;; ++max) {
            CUnit* at = nullptr;
            if (world.countUnits(SectorRegion(centre, radius, start, sweep), {kTypeSoldier}, &at, max) < max) break;
            found.insert(at);
        }
        // The doubtful units are taken out of both sets, so either answer is accepted for them.
        for (const CUnit* u : hair) {
            expected.erase(u);
            found.erase(u);
        }
        EXPECT_EQ(found, expected);
        decisions += int(units.size() - hair.size());
        wide += std::fabs(sweep) > kPi;
    }
    // 401 rounds of 300 units make 120300 decisions, so the bound allows about a quarter to be
    // left out. About 200 of the sweeps are wider than half a turn.
    EXPECT_GT(decisions, 300 * 300);
    EXPECT_GT(wide, 150);
}

TEST_F(RegionTest, AMineFieldIsFoundByItsBoxAndOnlyInTheWorldsTree) {
    EXPECT_EQ(world.getMineFieldAt({150, 150}, 5.0), nullptr);
    auto field = std::make_unique<CMineField>(CShellInfo(), 0, false);
    for (const Point2d& c : {Point2d{100, 100}, Point2d{200, 100}, Point2d{200, 200}, Point2d{100, 200}})
        field->AddPoint(c);
    field->Rebuild();
    // Inserting into the tree and handing over the field are separate steps: the tree gets a plain
    // pointer, and addMineField takes the ownership.
    ASSERT_TRUE(world.mMineFieldTree.Insert(field.get()));
    // The pointer is saved first because the move below leaves the unique_ptr empty.
    CMineField* placed = field.get();
    world.addMineField(std::move(field));
    EXPECT_EQ(world.getMineFieldAt({150, 150}, 5.0), placed);
    EXPECT_EQ(world.getMineFieldAt({205, 150}, 10.0), placed);  // the circle reaches the box
    // The nearest corner, (200, 200), is about 141 m away, far beyond the radius of 10 m.
    EXPECT_EQ(world.getMineFieldAt({300, 300}, 10.0), nullptr);
}

}  // namespace
