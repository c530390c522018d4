// Vehicles over the sample level's causeway, the narrow way across its
// river, run as the product runs a mission (SampleMissionEnv: the level
// start with the mission's script, orders through the unit library, the
// world stepped at 0.05 s under the unit invariants' observer): the
// causeway found as a narrow with its waiting points off the road, a tank
// and a truck from either end taking it in turn, columns from both ends,
// vehicles meeting head-on on the bank's road, routes round the hamlet's
// houses and round vehicles parked on the way, seeded mixed traffic on both
// banks, and a seeded soak of sixty vehicles of every ground kind from
// random places to random goals, half of them over the river. Every vehicle
// arrives: none lost, none left about its orders, none given up. Beside the
// soak's fixed seeds, fresh ones drawn on every run: there every vehicle
// arrives or gives up truly.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Engine/core/Logger.h"
#include "Engine/math/Polygon.h"
#include "Engine/units/Vehicle.h"
#include "Engine/units/traffic/GiveWay.h"
#include "Engine/units/traffic/NarrowTraffic.h"
#include "Engine/units/traffic/Narrows.h"
#include "scripting/SoakRun.h"
#include "tests/support/LogFile.h"
#include "tests/support/Sanitizer.h"
#include "tests/support/UnitInvariants.h"

namespace {

using soakdrives::Drive;
using soakdrives::Kind;
using soakdrives::kGun;
using soakdrives::kRockets;
using soakdrives::kScout;
using soakdrives::kTank;
using soakdrives::kTowedGun;
using soakdrives::kTruck;
using soakdrives::Make;
using soakdrives::Mission;
using soakdrives::OnRoad;

// A soak's seeds, by their place in its list. The release build runs every
// one (docs/testing.md). Under a sanitizer, where a seed costs about ten
// times as much, a run takes one, drawn from the run's seed
// (GTEST_RANDOM_SEED, printed by CI's test stage) and printed: runs
// together take every seed, and the same run's seed draws the same again.
//
// A row is a seed, or a seed of a mix other than the soak's usual one (60
// vehicles, half crossing), named for it: "Seed9033Of60Third".
struct SoakSeed {
    constexpr SoakSeed(uint32_t s, soakdrives::Mix m = {}) : seed(s), mix(m) {}
    uint32_t seed;
    soakdrives::Mix mix;
};
inline uint32_t SeedOf(uint32_t seed) { return seed; }
inline uint32_t SeedOf(const SoakSeed& row) { return row.seed; }
inline std::string RowName(uint32_t seed) { return "Seed" + std::to_string(seed); }
inline std::string RowName(const SoakSeed& row) {
    const soakdrives::Mix usual;
    std::string name = RowName(row.seed);
    if (row.mix.units != usual.units || row.mix.crossEvery != usual.crossEvery)
        name += "Of" + std::to_string(row.mix.units) +
                (row.mix.crossEvery == 2 ? "Half" : row.mix.crossEvery == 3 ? "Third" : "By" + std::to_string(row.mix.crossEvery));
    return name;
}
template <typename Row, size_t N>
auto SeedPlaces(const Row (&)[N]) {
    return testing::Range(size_t(0), testsupport::kUnderSanitizer ? size_t(1) : N);
}
template <typename Row, size_t N>
Row SeedAt(const Row (&seeds)[N], size_t place) {
    if (!testsupport::kUnderSanitizer) return seeds[place];
    const uint32_t run = uint32_t(::testing::UnitTest::GetInstance()->random_seed());
    const Row& row = seeds[run % N];
    std::printf("seed %u of the soak's %zu, drawn from the run's seed %u\n", SeedOf(row), N, run);
    return row;
}
// "Seed7" where every seed runs, "SeedOfTheRun" where one is drawn.
template <typename Row, size_t N>
auto SeedName(const Row (&seeds)[N]) {
    return [&seeds](const testing::TestParamInfo<size_t>& info) {
        return testsupport::kUnderSanitizer ? std::string("SeedOfTheRun") : RowName(seeds[info.param]);
    };
}

// The soak's fixture (SoakRun.h): the sample mission, the vehicles by name,
// at their goals or not.
class CausewayTrafficTest : public soakrun::SoakRunEnv {
protected:
    // Steps until every vehicle arrived or until the time; false when one
    // was lost on the way (it left the world, died or flooded).
    ::testing::AssertionResult RunToArrival(const std::vector<Drive>& drives, double until) {
        std::vector<const CVehicle*> known(drives.size());
        for (size_t i = 0; i < drives.size(); ++i) known[i] = Vehicle(i);
        while (Now() < until) {
            World().step(samplemission::kStep);
            bool all = true;
            for (size_t i = 0; i < drives.size(); ++i) {
                const CVehicle* v = Vehicle(i);
                if (!v || v != known[i] || v->mDead || (v->mDamageFlags & dmgFlooded))
                    return ::testing::AssertionFailure() << "vehicle " << i << " (" << drives[i].type << ") was lost at "
                                                         << Now();
                all = all && Arrived(v, drives[i]);
            }
            if (all) return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionSuccess();
    }
    // Every vehicle at its goal and at rest; none gave an order up.
    void ExpectAllArrived(const std::vector<Drive>& drives, const std::string& logBefore) {
        for (size_t i = 0; i < drives.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "vehicle " << i << " (" << drives[i].type << ") from ("
                                            << drives[i].from.x << ", " << drives[i].from.y << ") to ("
                                            << drives[i].to.x << ", " << drives[i].to.y << ")");
            const CVehicle* v = Vehicle(i);
            ASSERT_NE(v, nullptr);
            EXPECT_TRUE(Arrived(v, drives[i])) << "stands at (" << v->CAIObject::mPosition.x << ", "
                                               << v->CAIObject::mPosition.y << "), "
                                               << (v->mOrders.IsEmpty() ? "idle" : "about its orders");
        }
        const std::string log = testsupport::ReadLog("AI.log");
        const std::string since = log.size() >= logBefore.size() ? log.substr(logBefore.size()) : log;
        EXPECT_EQ(since.find("gives up"), std::string::npos) << since;
    }
    // The mission started, run to the time, every vehicle arrived.
    void PlayToArrival(const std::string& name, const std::vector<Drive>& drives, double seconds) {
        // From before the start: the script's orders are planned as it runs.
        const std::string logBefore = testsupport::ReadLog("AI.log");
        ASSERT_TRUE(Start(name, Mission(drives)));
        for (size_t i = 0; i < drives.size(); ++i) ASSERT_NE(Vehicle(i), nullptr) << "vehicle " << i;
        ASSERT_TRUE(RunToArrival(drives, Now() + seconds));
        ExpectAllArrived(drives, logBefore);
    }
    // The narrow the road crosses the river by (null before a mission
    // started).
    const NarrowStretch* Causeway() {
        const CNarrows* narrows = World().getNarrows();
        if (!narrows) return nullptr;
        for (const NarrowStretch& n : narrows->All())
            if (n.area.Contains(OnRoad(390))) return &n;
        return nullptr;
    }
    // Three tanks over the causeway from the west, a truck bound west over
    // it from the east bank, which waits its turn at the east end.
    static std::vector<Drive> TanksFromTheWestATruckFromTheEast() {
        std::vector<Drive> drives;
        for (int i = 0; i < 3; ++i) drives.push_back(Make(kTank, OnRoad(356 - 14 * i), OnRoad(530 + 16 * i)));
        drives.push_back(Make(kTruck, OnRoad(460), OnRoad(300)));
        return drives;
    }
    // Those started, the truck the moment it waits its turn; null (the test
    // failed) when the mission does not start or the truck never waits.
    CVehicle* TruckWaitingItsTurn(const std::string& name) {
        if (!Start(name, Mission(TanksFromTheWestATruckFromTheEast())) || !Causeway()) {
            ADD_FAILURE() << "no mission started, or no causeway found";
            return nullptr;
        }
        CVehicle* truck = Vehicle(3);
        for (const double until = Now() + 120.0; truck && Now() < until && !narrowtraffic::Waits(*truck);)
            World().step(samplemission::kStep);
        if (!truck || !narrowtraffic::Waits(*truck)) {
            ADD_FAILURE() << "the truck never waited its turn";
            return nullptr;
        }
        return truck;
    }
    // A seed's drives of the soak (Soak, below; those at the indexes when
    // given), placed clear of the level's narrows, found by a mission
    // started for that. None, the test failed, when it does not start.
    std::vector<Drive> SoakDrives(uint32_t seed, std::initializer_list<int> indexes = {},
                                  const soakdrives::Mix& mix = {});
};

TEST_F(CausewayTrafficTest, TheCausewayIsANarrowWithWaitingPointsOffTheRoad) {
    ASSERT_TRUE(Start("narrows", Mission({Make(kTank, OnRoad(250), OnRoad(260))})));
    // The causeway: the gap of 11 to 12 m between the two zones of the
    // river where the road crosses it, from x 373 to x 406.
    const NarrowStretch* causeway = Causeway();
    ASSERT_NE(causeway, nullptr);
    EXPECT_LT(std::fabs(std::cos(double(causeway->area.heading))), 1.0);
    for (double x : {376.0, 390.0, 404.0}) EXPECT_TRUE(causeway->area.Contains(OnRoad(x))) << x;
    for (double x : {350.0, 430.0}) EXPECT_FALSE(causeway->area.Contains(OnRoad(x))) << x;
    for (int end = 0; end < 2; ++end) {
        ASSERT_FALSE(causeway->waits[end].empty());
        for (const Point2d& w : causeway->waits[end]) {
            // Off the road, where vehicles leaving the causeway drive.
            const Point2d road = OnRoad(w.x);
            EXPECT_GT(Distance(w, road), 6.0) << "(" << w.x << ", " << w.y << ")";
        }
    }
}

// The traffic steps the world on the test's thread, so its rows are no
// tests of threads; this short one is ThreadSanitizer's (the engine's start
// and the level's load on the engine's worker threads, the narrows and the
// drives planned from what they made, the world stepped on the test's
// thread while the workers stand by).
class CausewayTrafficThreadTest : public CausewayTrafficTest {};

// A tank and a truck sent over it from either end at once take it in turn.
TEST_F(CausewayTrafficThreadTest, ATankAndATruckFromEitherEndTakeItInTurn) {
    PlayToArrival("pass",
                  {Make(kTank, OnRoad(330), OnRoad(470)), Make(kTruck, OnRoad(450), OnRoad(310))}, 200.0);
}

// Columns from each end at once, one behind the other on the road: every
// one of them crosses, those held against waiting their turn off the road
// and the way out of the causeway kept free. Six to a column fill the
// waiting points, and those behind wait their turn behind the far column's
// waiting vehicles.
struct Columns {
    const char* name;
    std::vector<const Kind*> west, east;
    // Along the road: the first goal of each column, and how far apart.
    double westGoal, eastGoal, apart;
    double seconds;
};

void PrintTo(const Columns& c, std::ostream* os) { *os << c.name; }

class CausewayColumnsTest : public CausewayTrafficTest, public testing::WithParamInterface<Columns> {};

TEST_P(CausewayColumnsTest, FromEachEndAllCross) {
    const Columns& c = GetParam();
    std::vector<Drive> drives;
    for (size_t i = 0; i < c.west.size(); ++i)
        drives.push_back(Make(*c.west[i], OnRoad(330 - 14.0 * double(i)), OnRoad(c.westGoal + c.apart * double(i))));
    for (size_t i = 0; i < c.east.size(); ++i)
        drives.push_back(Make(*c.east[i], OnRoad(440 + 14.0 * double(i)), OnRoad(c.eastGoal - c.apart * double(i))));
    PlayToArrival(c.name, drives, c.seconds);
}

INSTANTIATE_TEST_SUITE_P(
    Causeway, CausewayColumnsTest,
    testing::Values(Columns{"four", {&kTank, &kTruck, &kGun, &kTank}, {&kTruck, &kGun, &kTank, &kTruck}, 520.0,
                            300.0, 16.0, 400.0},
                    Columns{"six",
                            {&kTank, &kTruck, &kGun, &kTank, &kTruck, &kGun},
                            {&kTruck, &kGun, &kTank, &kTruck, &kGun, &kTank},
                            470.0,
                            310.0,
                            15.0,
                            500.0}),
    [](const testing::TestParamInfo<Columns>& info) { return std::string(info.param.name); });

// Columns of five of every ground kind from each end: the waiting points
// fill, and those whose turn comes drive in from there, hemmed in by the
// bank and by those still waiting (straight in from out in front of the
// entrance, backing out of its mouth to come in again where they stand
// askew).
TEST_F(CausewayTrafficTest, ColumnsOfFiveOfEveryKindAllCross) {
    const Kind* west[] = {&kTank, &kTruck, &kGun, &kTank, &kRockets};
    const Kind* east[] = {&kTruck, &kGun, &kTank, &kTruck, &kScout};
    std::vector<Drive> drives;
    for (int i = 0; i < 5; ++i) drives.push_back(Make(*west[i], OnRoad(330 - 14 * i), OnRoad(470 + 15 * i)));
    for (int i = 0; i < 5; ++i) drives.push_back(Make(*east[i], OnRoad(440 + 14 * i), OnRoad(310 - 15 * i)));
    PlayToArrival("columns_of_five", drives, 500.0);
}

// Columns of eight of mixed kinds from each end at once, bound off the road
// beyond the far end (the west column to the south-east, the east column
// to the south-west): more wait than there are waiting points, some of them
// where those coming out of the causeway turn off toward their goals. Those
// coming out go round them or have them step aside; nobody waits for good.
TEST_F(CausewayTrafficTest, ColumnsOfEightBoundOffTheRoadAllCross) {
    const Kind* west[] = {&kTank, &kTruck, &kTowedGun, &kScout, &kRockets, &kTank, &kTruck, &kTowedGun};
    const Kind* east[] = {&kTowedGun, &kScout, &kTruck, &kTank, &kRockets, &kTruck, &kScout, &kTank};
    std::vector<Drive> drives;
    for (int i = 0; i < 8; ++i)
        drives.push_back(Make(*west[i], OnRoad(330 - 14 * i), {455.0 + 15.0 * i, 600.0 + 15.0 * i}));
    for (int i = 0; i < 8; ++i)
        drives.push_back(Make(*east[i], OnRoad(440 + 14 * i), {300.0 - 15.0 * i, 530.0 + 15.0 * i}));
    PlayToArrival("columns_of_eight", drives, 500.0);
}

// Six vehicles one behind the other on the west bank's road, three of them
// bound along the bank and three for the causeway, all setting off at once:
// they meet head-on away from any narrow, and some wait for each other
// through a third. The lowest id of those makes way; every one arrives.
TEST_F(CausewayTrafficTest, HeadOnOnTheWestBankRoadAllArrive) {
    PlayToArrival("headon",
                  {Make(kGun, OnRoad(330), OnRoad(226)), Make(kTruck, OnRoad(316), OnRoad(520)),
                   Make(kGun, OnRoad(302), OnRoad(238)), Make(kGun, OnRoad(288), OnRoad(250)),
                   Make(kTank, OnRoad(274), OnRoad(532)), Make(kTruck, OnRoad(260), OnRoad(568))},
                  300.0);
}

// Five vehicles bound for the west bank's road, two of them over the
// causeway, to goals 12 m apart among those already parked: the last one
// in goes round one that stands before its goal, its detour ends on the
// move a few metres short of it, and it still ends on its goal.
TEST_F(CausewayTrafficTest, IntoTheRowOfParkedVehiclesTheLastOneArrives) {
    PlayToArrival("row",
                  {Make(kTruck, OnRoad(288), OnRoad(238)), Make(kTruck, OnRoad(274), OnRoad(190)),
                   Make(kTank, OnRoad(260), OnRoad(250)), Make(kTank, OnRoad(454), OnRoad(226)),
                   Make(kTank, OnRoad(496), OnRoad(214))},
                  300.0);
}

// From the far east of the east bank to the foot of the west bank's hill:
// the straight way meets only the river, and the way round it by the
// causeway leads through the hamlet, whose houses the route goes round too.
TEST_F(CausewayTrafficTest, ARouteRoundTheRiverGoesRoundTheHamletToo) {
    PlayToArrival("round_the_hamlet", {Make(kTank, {735.8, 401.7}, {306.7, 387.9})}, 300.0);
}

// A tank bound over the causeway comes up behind a scout car that parks on
// its way: the drive goes round the scout car and on, not given up (a way
// round it a little wider where the close one meets a house).
TEST_F(CausewayTrafficTest, RoundAScoutCarParkedOnTheWayToTheCausewayArrives) {
    PlayToArrival("parked_on_the_way",
                  {Make(kScout, {309.0, 530.2}, {262.3, 517.8}), Make(kScout, {629.0, 445.9}, {544.7, 573.6}),
                   Make(kTank, {719.5, 649.5}, {174.7, 545.4}), Make(kTruck, {455.4, 643.9}, {682.2, 486.9}),
                   Make(kRockets, {684.1, 659.1}, {159.7, 334.6})},
                  300.0);
}

// A tank sent over the causeway to the east bank, a towed gun parked on its
// way there and others bound over the causeway both ways: the drive goes
// round the gun's hull, not round every standing hull near its way (those
// waiting their turn at the causeway would close it).
TEST_F(CausewayTrafficTest, OverTheCausewayRoundAGunParkedOnTheWayArrives) {
    PlayToArrival("gun_on_the_way",
                  {Make(kTowedGun, {607.8, 644.2}, {556.2, 646.9}), Make(kTank, {188.6, 396.5}, {570.9, 663.8}),
                   Make(kRockets, {247.8, 436.9}, {716.4, 642.2}), Make(kScout, {256.4, 485.6}, {652.9, 483.2}),
                   Make(kTowedGun, {302.1, 409.9}, {736.7, 443.6}), Make(kScout, {464.2, 551.6}, {191.8, 427.2})},
                  300.0);
}

// A truck parked in the causeway's middle, a little askew, and a tank bound
// over it from the west while a truck comes through from the east: the tank
// waits its turn at a waiting point off the way; from there the way in
// meets the parked hull, from the lead-in square to the entrance it goes
// round it. And the truck starting on the tank's goal.
TEST_F(CausewayTrafficTest, PastATruckParkedInTheMiddleBothArrive) {
    for (const Point2d truckFrom : {Point2d{480, 470}, Point2d{470, 494}}) {
        SCOPED_TRACE(testing::Message() << "the truck from (" << truckFrom.x << ", " << truckFrom.y << ")");
        Drive parked = Make(kTruck, {390.0, 482.3}, {390.0, 482.3});
        parked.heading = 8.3;
        parked.sent = false;
        PlayToArrival("parked_in_the_middle",
                      {parked, Make(kTank, {300, 466}, {470, 494}), Make(kTruck, truckFrom, {300, 440})}, 600.0);
    }
}

// Over the causeway and on between the hamlet's houses, where the way to
// the goal runs close by one house's corner and meets the next house's
// wall: the route turns at the houses' corners, never head-on at a wall, so
// a truck that cannot pivot follows it too.
class BetweenTheHousesTest : public CausewayTrafficTest,
                                   public testing::WithParamInterface<std::pair<Point2d, Point2d>> {};

TEST_P(BetweenTheHousesTest, ATruckFromTheWestBankArrives) {
    const auto& [from, to] = GetParam();
    PlayToArrival("between_the_houses", {Make(kRockets, from, to)}, 300.0);
}

INSTANTIATE_TEST_SUITE_P(Routes, BetweenTheHousesTest,
                         testing::Values(std::pair{Point2d{273.6, 557.2}, Point2d{692.0, 523.8}},
                                         std::pair{Point2d{298.6, 490.0}, Point2d{648.1, 564.9}},
                                         std::pair{Point2d{216.1, 619.3}, Point2d{729.9, 431.7}}));

// Seeded traffic on both banks: six vehicles of mixed kinds start on the
// road at either end, half of each side's sent over the causeway and the
// rest along their own bank, all at once. Every one arrives.
constexpr uint32_t kCausewaySoakSeeds[] = {1, 2, 3, 4, 5};

class CausewaySoak : public CausewayTrafficTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(CausewaySoak, MixedTrafficOnBothBanksAllArrives) {
    const uint32_t seed = SeedAt(kCausewaySoakSeeds, GetParam());
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    auto pick = [&](size_t n) { return size_t(random() % n); };
    // Fisher-Yates with the generator's own output: the same on every
    // standard library.
    auto shuffle = [&](std::vector<double>& xs) {
        for (size_t i = xs.size(); i > 1; --i) std::swap(xs[i - 1], xs[pick(i)]);
    };
    const Kind* kinds[] = {&kTank, &kTruck, &kGun};
    std::vector<double> westGoals, eastGoals;
    for (int k = 0; k < 6; ++k) {
        westGoals.push_back(190.0 + 12.0 * k);
        eastGoals.push_back(520.0 + 12.0 * k);
    }
    shuffle(westGoals);
    shuffle(eastGoals);
    std::vector<Drive> drives;
    size_t westUsed = 0, eastUsed = 0;
    for (int side = 0; side < 2; ++side) {
        // Which three of the side's six cross.
        std::vector<double> order{0, 1, 2, 3, 4, 5};
        shuffle(order);
        for (int k = 0; k < 6; ++k) {
            const bool crosses = order[size_t(k)] < 3.0;
            const double from = side == 0 ? 330.0 - 14.0 * k : 440.0 + 14.0 * k;
            const bool toWest = side == 0 ? !crosses : crosses;
            const double to = toWest ? westGoals[westUsed++] : eastGoals[eastUsed++];
            drives.push_back(Make(*kinds[pick(std::size(kinds))], OnRoad(from), OnRoad(to)));
        }
    }
    PlayToArrival("soak", drives, 600.0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, CausewaySoak, SeedPlaces(kCausewaySoakSeeds), SeedName(kCausewaySoakSeeds));

// ---- the soak: sixty vehicles of every ground kind from random places to
// random goals, half of them over the river (soakdrives::Soak, which the
// soak tool runs by the hundred, tools/traffic_soak.cpp).

std::vector<Drive> CausewayTrafficTest::SoakDrives(uint32_t seed, std::initializer_list<int> indexes,
                                                   const soakdrives::Mix& mix) {
    const std::vector<Drive> all = Drives(seed, mix);
    if (all.size() != size_t(mix.units)) {
        ADD_FAILURE() << "no mission started to find the narrows, or no room on the banks for the drives";
        return {};
    }
    if (indexes.size() == 0) return all;
    std::vector<Drive> drives;
    for (int i : indexes) drives.push_back(all[size_t(i)]);
    return drives;
}

class TrafficSoak : public CausewayTrafficTest, public testing::WithParamInterface<size_t> {};

// Seeds that pass, among them 6 and 10 (the crowd at the causeway locked
// there), 1 (vehicles waiting their turn held up those coming through at
// every crossing: the causeway took them too slowly), 13 (a waiting
// vehicle standing along the way out of the causeway could not make way)
// and 34 (a truck's way out from beside a parked one and its way past
// those waiting at the causeway were two repairs of one plan) and 30 (a
// long line at the east end took every turn while one truck waited at the
// west end). Seeds 1 to 48 all pass. In 3999 (at the causeway's east
// mouth) and 4437 a vehicle came to stand where no drive of its order
// passes: it backs out and comes on again, rather than giving up there (in
// 3999 its hull then plugged the causeway and nineteen more gave up). In
// 4407 a tank whose nose stood askew in the causeway's east mouth had to
// back out for one coming through: the drive back to the middle line
// beyond the entrance met the bank, and five stood there for good.
// In 9033 of the third-crossing mix two trucks met head-on on the west
// bank's road beside a parked tank: the one that made way backed off and
// came on again into the same meeting, for good, while the other waited.
// In 20138 a truck through the causeway waited behind a scout tank come
// out before it, the tank for a truck waiting its turn at the west entrance
// in its way, and that one for the first truck's turn to end: a lock no
// meeting saw, 24 standing for good, broken now by the waits judged
// together. In 20097 a tank turned back and forth on the spot for good
// beside a goal, three more standing behind it: it plans again now with
// those at rest near it standing. In 20257 a truck at the causeway's east
// mouth set off round a towed gun beside it on a plan whose turn swung a
// corner into the gun's hull between two poses the check judged: each
// step was refused and the same plan made again, for good, twenty standing
// behind the two. In 20456 and 25043 of the 80-vehicle mix and in 25386 a
// vehicle that had come into the causeway before its turn, while those of
// its own side held it, settled as if they held it the other way: they
// were sent back out into it and the line behind, and twenty to thirty
// stood for good. In 20079 a truck's drive ended 1.5 m short of its goal
// while another drove across the goal: it gave its order up rather than
// wait for that one to pass. In 25522 and 25729 of the 80-vehicle mix a
// vehicle waiting its turn stepped forwards into the causeway's mouth,
// making way: hemmed in there, in the way of those coming out, it left
// twenty and thirty standing for good. In 25286 and 25553 of that mix those
// through the causeway let go of it at its west end while still in the
// lead-in there: the turn went to the other side, whose vehicles came into
// the lead-in head-on with them, between the lines waiting at that end, and
// twenty-eight and fourteen stood for good. In 25380 of that mix, with the
// mends for those, a truck whose turn came at the west end, behind another
// going in, lost it the moment it set off after that one, its speed still
// none: it stood in the lead-in, waiting its turn again, in the way of those
// the other side then sent through. In 25309 and 25330 of that mix vehicles
// waiting their turn manoeuvred into the lead-in (in 25309 backing off to
// make way for one come out of the causeway): those coming out after stood
// behind them for good, and with them everyone waiting at both ends. In
// 25325 of that mix a tank and a rocket truck met head-on between two
// houses, where neither could go round the other: the tank backed off a few
// metres to make way and came on again as the truck waited for it, back and
// forth for some twenty minutes. In 26731 of that mix a truck backing on
// the first leg of a three-point turn drove round another in the same go:
// the drive round went on backwards, 40 m through the causeway, and left
// it facing the wrong way against its edge, where it gave up. In 26913 a
// rocket truck stopped 3 m from its goal, which lay beside it inside its
// turning circle: no drive of the usual shape moved toward it, and its
// order ended there without a word. In 27315 of the 80-vehicle mix a truck
// waiting its turn at the west end, beyond the lead-in, stood in the way of
// those come out of the causeway, its own line close behind it: asked to
// make way, it found no move of 6 m or more that kept clear, and 27 stood
// for good; in 26108 of that mix the same at the east end (18 stood). In
// 27160 of that mix a truck still rolling at the end of a detour was sent
// round the next vehicle at once: at that speed the first corner was too
// near to turn for, the drive built went nowhere and was built again at
// every step, the truck standing at speed for good and one behind it.
// In 28617 of that mix a truck come out of the causeway by its west end,
// its turn taken back there, met those now let in head-on in the lead-in
// and backed into the causeway's mouth: it took the turn again there, and
// its way out was hemmed by their line (27 stood). In 28785 of that mix
// one waiting its turn, asked to make way, stepped aside onto the road
// just beyond the lead-in where those come out drive on, and stood in
// their way for good (30 stood); 28245 of that mix (10 stood at the east
// end) runs whole with the same mend. In 30106 of the 60-vehicle mix a truck
// come out of the causeway's west end, bound north-west, met one waiting
// its turn at the waiting point in its way, its line close behind it: asked
// to make way, it found no move of 3 m or more along its axis and no drive
// off to one side that kept clear, and 17 stood for good. In 30676 of that
// mix one come out of the causeway's east end, the crowd waiting their
// turn there spread before it, waited for good for one 43 m ahead: planned
// again for the lock, each way round one of them led into the next, though
// a way passed the whole crowd, and 18 stood for good. In 31681 of the
// 80-vehicle mix one come out of the causeway's west end waited for one
// waiting its turn in its way, and one behind it in the causeway for it:
// creeping up a few centimetres at a time, the one behind made progress
// every minute or so, the three were judged a lock only some 400 s on,
// each yield then left them as they were, and at 30 minutes 17 stood.
// In 32636 of the 60-vehicle mix a scout car on the east bank road, a truck
// parked 40 m ahead, found no turn round it that kept off the areas beside
// the road: it backed out a hull's length twice, no turn passed from either
// place, and it gave its order up, though from a little further back one
// passes. In 32817 of the 80-vehicle mix two stood for over 300 s in the
// line behind one waiting its turn at the causeway's east end, each
// waiting for the one ahead, while the causeway's traffic moved; in 32880
// of that mix one whose turn came at a narrow east of it was hemmed in by
// one waiting its turn at another, and waited for it for over 300 s under
// the name of the turn it had. In 33559 of the 60-vehicle mix and 34080
// of the 80-vehicle mix 17 and 24 stood for good at the causeway's east
// end, waiting their turn from both sides; vehicles making way on the east
// bank backed off 5.5 m from a stand, crawling the last 5 m of it. In 31570
// of the 80-vehicle mix one backed a few centimetres at a time for over
// 300 s. In
// 33596 of the 60-vehicle mix and 33819 of the 80-vehicle mix a vehicle
// wedged between two planned its drive round each past the other, paused
// beside it, and ran into it at once, for good (3 stood) or for over 300 s.
// Were every vehicle paused near it counted for that plan, in 34601 of
// the 60-vehicle mix one yielding at the causeway's east end would back
// off and come on again every 6 s for over 15 minutes: the one it made way
// for found no drive round it past the queue waiting there (5 stood).
// In 34179 of the 80-vehicle mix a tank that stalled on the move planned
// again a detour round one ahead, posted for the next step: its drive
// cleared, it rolled on for that step with nothing to drive. In 34127 of
// that mix a rocket truck backing out of a place with no way on braked at
// every step for an armoured car driving to and fro behind it, making way
// for it: its back-outs spent, it gave up.
constexpr SoakSeed kTrafficSoakSeeds[] = {{1},    {2},    {3},    {4},    {6},
                                          {7},    {10},   {13},   {30},   {34},
                                          {3999}, {4407}, {4437}, {9033, {60, 3}},
                                          {20079}, {20097}, {20138}, {20257}, {20456, {80, 2}},
                                          {25043, {80, 2}}, {25386}, {25522, {80, 2}}, {25729, {80, 2}},
                                          {25286, {80, 2}}, {25553, {80, 2}}, {25380, {80, 2}},
                                          {25309, {80, 2}}, {25330, {80, 2}}, {25325, {80, 2}},
                                          {26731, {80, 2}}, {26913}, {27315, {80, 2}}, {26108, {80, 2}},
                                          {27160, {80, 2}}, {28617, {80, 2}}, {28785, {80, 2}},
                                          {28245, {80, 2}}, {30106, {60, 2}}, {30676, {60, 2}},
                                          {31681, {80, 2}}, {32636, {60, 2}},
                                          {32817, {80, 2}}, {32880, {80, 2}}, {33559, {60, 2}},
                                          {34080, {80, 2}}, {31570, {80, 2}}, {33596, {60, 2}},
                                          {33819, {80, 2}}, {34601, {60, 2}}, {34179, {80, 2}},
                                          {34127, {80, 2}}};

TEST_P(TrafficSoak, SixtyVehiclesAllArrive) {
    const SoakSeed row = SeedAt(kTrafficSoakSeeds, GetParam());
    SCOPED_TRACE(testing::Message() << "seed " << row.seed << " of " << row.mix.units << " vehicles, one pair in "
                                    << row.mix.crossEvery << " crossing");
    PlayToArrival("soak", SoakDrives(row.seed, {}, row.mix), 1200.0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, TrafficSoak, SeedPlaces(kTrafficSoakSeeds), SeedName(kTrafficSoakSeeds));

// ---- fresh seeds on every run beside the fixed ones: a fixed list can be
// tuned to, a fresh draw cannot.

// What a run draws: the mix, and how many seeds in the optimised build and
// under a sanitizer, where a seed costs about ten times as much and finds
// nothing the fixed list's seed of the run does not (docs/testing.md). The
// third-crossing mix: a draw runs for 600 s, and the half-crossing ones'
// queues at the causeway keep vehicles driving past that in about one seed
// in 150 of 60 vehicles and one in seven of 80.
struct FreshDraws {
    soakdrives::Mix mix;
    size_t seeds = 0;
    size_t seedsUnderSanitizer = 0;
};
inline constexpr FreshDraws kFreshDraws{{60, 3}, 2, 0};
constexpr size_t kFreshSeeds = testsupport::kUnderSanitizer ? kFreshDraws.seedsUnderSanitizer : kFreshDraws.seeds;

// The run's draw: its first seed, TEST_SEED when that is set, else a
// random one; the others follow it (a seed the soak tool found failing runs
// here with TEST_SEED=<seed>). 0 when TEST_SEED is no number.
uint32_t FreshDraw() {
    static const uint32_t drawn = [] {
        const char* given = std::getenv("TEST_SEED");
        if (!given || !*given) return uint32_t(std::random_device{}() % 999999u + 1u);
        char* end = nullptr;
        const unsigned long value = std::strtoul(given, &end, 10);
        return *end == '\0' && value > 0 && value <= 0xffffffffu - kFreshDraws.seeds ? uint32_t(value) : 0u;
    }();
    return drawn;
}

class FreshTrafficSoak : public CausewayTrafficTest, public testing::WithParamInterface<size_t> {};

// Every vehicle arrives or gives up truly (alone from where it gave up,
// with the vehicles that stood then, it does not arrive either, as the soak
// tool judges); none is stuck, still driving, short of its goal or lost.
TEST_P(FreshTrafficSoak, EveryVehicleArrivesOrGivesUpTruly) {
    const uint32_t draw = FreshDraw();
    ASSERT_NE(draw, 0u) << "TEST_SEED is no seed (a whole number from 1, as the soak tool takes): "
                        << std::getenv("TEST_SEED");
    const uint32_t seed = draw + uint32_t(GetParam());
    const std::string mix = std::to_string(kFreshDraws.mix.units) + "/" + std::to_string(kFreshDraws.mix.crossEvery);
    std::ostringstream again;
    again << "fresh seed " << seed << " of the " << mix << " mix, draw " << GetParam() + 1 << " of " << kFreshSeeds
          << " (again: TEST_SEED=" << draw << "; this seed alone: build/default/tools/traffic_soak --mix " << mix
          << " --seeds " << seed << " -v)";
    std::printf("traffic soak: %s\n", again.str().c_str());
    std::fflush(stdout);
    RecordProperty("fresh_seed", std::to_string(seed));
    RecordProperty("test_seed", std::to_string(draw));
    SCOPED_TRACE(again.str());

    const std::vector<Drive> drives = Drives(seed, kFreshDraws.mix);
    ASSERT_EQ(drives.size(), size_t(kFreshDraws.mix.units))
        << "no mission started to find the narrows, or no room on the banks for the drives";
    const int64_t watched = unitinvariants::StepsWatched();
    const soakrun::Outcome outcome = Run(drives, 600.0);
    ASSERT_TRUE(outcome.started) << "the soak's mission did not start";
    EXPECT_GT(unitinvariants::StepsWatched(), watched) << "the unit invariants' observer watched no step";

    std::ostringstream ends;
    ends.precision(5);
    size_t missing = 0;
    for (size_t i = 0; i < drives.size(); ++i) {
        const soakrun::VehicleEnd& e = outcome.vehicles[i];
        if (e.end == soakrun::End::kArrived || e.end == soakrun::End::kGaveUp) continue;
        ++missing;
        ends << "\n  vehicle " << i << " (" << drives[i].type << ") from (" << drives[i].from.x << ", "
             << drives[i].from.y << ") to (" << drives[i].to.x << ", " << drives[i].to.y << "): "
             << soakrun::Name(e.end) << (e.busy ? ", busy" : "") << " at (" << e.pose.at.x << ", " << e.pose.at.y
             << ")";
        if (e.end == soakrun::End::kLost) ends << " since " << e.lostAt << " s";
    }
    if (missing > 0)
        ADD_FAILURE() << missing << " of " << drives.size() << " vehicles neither arrived nor gave up, at "
                      << int(outcome.ended + 0.5) << " s:" << ends.str();

    // Each that ended given up, judged from its last give-up.
    for (size_t i = 0; i < drives.size(); ++i) {
        if (outcome.vehicles[i].end != soakrun::End::kGaveUp) continue;
        const soakrun::GiveUp* last = nullptr;
        for (const soakrun::GiveUp& g : outcome.giveUps)
            if (g.index == i) last = &g;
        ASSERT_NE(last, nullptr) << "vehicle " << i << " gave up without a line the soak saw";
        const soakrun::Verdict verdict = Judge(drives, *last, 600.0);
        if (verdict.untrue)
            ADD_FAILURE() << "vehicle " << i << " (" << drives[i].type << ") gave up where a way exists, at "
                          << int(last->time + 0.5) << " s: " << last->line << "; alone from there, with the "
                          << last->standing.size() << " that stood, it " << verdict.detail;
    }
}

INSTANTIATE_TEST_SUITE_P(Fresh, FreshTrafficSoak, testing::Range(size_t(0), kFreshSeeds),
                         [](const testing::TestParamInfo<size_t>& info) {
                             return "Draw" + std::to_string(info.param + 1);
                         });
// Under a sanitizer a run may draw none.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FreshTrafficSoak);

// Twenty of seed 7's vehicles: a supply truck bound west over the
// causeway waits its turn at a waiting point facing the bank. When its turn
// comes, no drive straight out of there keeps off the bank, and the
// three-point turns that do are stopped only by vehicles standing where
// they wait: it waits for them to move on rather than giving its order up,
// and every one arrives.
TEST_F(CausewayTrafficTest, FromAWaitingPointFacingTheBankATruckWaitsForThoseInItsWay) {
    PlayToArrival("waiting_point",
                  SoakDrives(7, {10, 11, 13, 18, 19, 22, 23, 24, 25, 26, 27, 30, 31, 32, 34, 39, 50, 51, 54, 55}),
                  600.0);
}

// Three of seed 32's vehicles: a limbered field gun stops for a scout car
// crossing its way and sets off again as a truck comes up behind it, their
// ways converging at a slant; the gun's speed-up ends within the step that
// would put its hull onto the truck's. No step does (the observer), and
// every one arrives.
TEST_F(CausewayTrafficTest, TwoConvergingAtASlantNeverOverlap) {
    PlayToArrival("converging", SoakDrives(32, {1, 13, 57}), 300.0);
}

// Five of seed 32282's vehicles (the 80-vehicle mix): on the east bank a
// tank comes to stand wedged between a truck and a rocket truck, each
// waiting for another. Its drive round either one keeps clear of the
// other, paused beside it, and every one arrives.
TEST_F(CausewayTrafficTest, OneWedgedBetweenTwoDrivesRoundNeitherIntoTheOther) {
    PlayToArrival("wedged", SoakDrives(32282, {23, 25, 31, 51, 69}, {80, 2}), 600.0);
}

// A tank sent to the first waiting point east of the causeway while a truck
// bound west waits its turn there (a column from the west holds the
// causeway): the truck is asked to make way and the tank waits for it,
// rather than giving its order up as if its goal were taken for good.
TEST_F(CausewayTrafficTest, AGoalWhereOneWaitsItsTurnIsReachedOnceItMakesWay) {
    ASSERT_TRUE(Start("waiting_points", Mission({Make(kTank, OnRoad(250), OnRoad(260))})));
    const NarrowStretch* causeway = Causeway();
    ASSERT_NE(causeway, nullptr);
    const int east = causeway->entrance[1].x > causeway->entrance[0].x ? 1 : 0;
    ASSERT_FALSE(causeway->waits[east].empty());
    const Point2d point = causeway->waits[east].front();
    std::vector<Drive> drives = TanksFromTheWestATruckFromTheEast();
    drives.push_back(Make(kTank, OnRoad(520), point));
    PlayToArrival("goal_at_the_waiting_point", drives, 300.0);
}

// A truck waiting its turn at the causeway's east end while tanks come
// through from the west: a way round another vehicle that runs on through
// the causeway is not one it takes, however far along the way the causeway
// lies (driving on, in the line, it would never ask again and would meet
// those coming through head-on); one that keeps off the causeway is.
TEST_F(CausewayTrafficTest, OneWaitingItsTurnTakesNoWayRoundThroughTheCauseway) {
    const CVehicle* truck = TruckWaitingItsTurn("in_the_line");
    ASSERT_NE(truck, nullptr);
    const NarrowStretch* causeway = Causeway();
    const int east = causeway->entrance[1].x > causeway->entrance[0].x ? 1 : 0;
    const Point2d in = causeway->entrance[east], out = causeway->entrance[1 - east];
    const Point2d at = truck->CAIObject::mPosition;
    Point2d away = at - in;
    away = away * (1.0 / away.Length());
    const Point2d onward = (out - in) * (1.0 / Distance(out, in));
    // Out 60 m from the causeway, then back and through it, or off north.
    CPolygon through, clear;
    for (const Point2d& p : {at, at + away * 60.0, in, out, out + onward * 20.0}) through.AddPoint(p);
    for (const Point2d& p : {at, at + away * 60.0, at + away * 60.0 + Point2d{0.0, 40.0}}) clear.AddPoint(p);
    EXPECT_TRUE(traffic::EntersNarrowNotHeld(*truck, through));
    EXPECT_FALSE(traffic::EntersNarrowNotHeld(*truck, clear));
}

// The same truck, the moment it waits its turn on the road short of the
// causeway: a manoeuvre of its own (a back-off, a step aside to make way)
// that ends in the causeway's mouth, in the lead-in before it where those
// coming out drive straight on, or just beyond it where they drive on
// before they turn off, is refused; standing there without its turn it
// would be in the way of the tanks coming out, its own line behind it
// hemming it in. One away from the causeway is no concern of the turn.
TEST_F(CausewayTrafficTest, OneWaitingItsTurnManoeuvresNotIntoTheCauseway) {
    CVehicle* truck = TruckWaitingItsTurn("into_the_mouth");
    ASSERT_NE(truck, nullptr);
    const NarrowStretch* causeway = Causeway();
    const int east = causeway->entrance[1].x > causeway->entrance[0].x ? 1 : 0;
    const Point2d in = causeway->entrance[east];
    const Point2d at = truck->CAIObject::mPosition;
    Point2d toward = in - at;
    toward = toward * (1.0 / toward.Length());
    const double h = double(causeway->area.heading);
    const Point2d out = Point2d{std::cos(h), std::sin(h)} * (east ? 1.0 : -1.0);
    const Point2d mouth = in + toward * 4.0, leadIn = in + out * 6.0, beyond = in + out * 18.0;
    OrientedRect hull;
    truck->GetFootprint(hull);
    hull.centre = leadIn;
    ASSERT_FALSE(hull.Overlaps(causeway->area)) << "the lead-in point is in the causeway";
    EXPECT_TRUE(narrowtraffic::IntoNarrowWithoutTurn(*truck, mouth));
    EXPECT_TRUE(narrowtraffic::IntoNarrowWithoutTurn(*truck, leadIn));
    EXPECT_FALSE(narrowtraffic::IntoNarrowWithoutTurn(*truck, at - toward * 6.0));
    for (const Point2d& to : {mouth, leadIn, beyond}) {
        EXPECT_FALSE(truck->BackOff(Now(), to)) << to.x << " " << to.y;
        EXPECT_TRUE(narrowtraffic::Waits(*truck));
    }
    EXPECT_FALSE(causeway->area.Contains(truck->CAIObject::mPosition));
}

// A truck without a turn at the causeway (come out of it and let go in the
// lead-in beyond its west end, facing away; in its mouth): a back-off
// further into the causeway is refused, whatever asks for it (making way
// head-on for one whose turn it is): standing there it keeps out those
// whose turn it is, and takes the turn again, its way out hemmed by their
// line. A move out of it is taken.
TEST_F(CausewayTrafficTest, OneWithoutATurnBacksNotIntoTheCauseway) {
    struct Row {
        const char* name;
        double at, to;
        bool taken;
    };
    const Row rows[] = {{"come_out_into_the_mouth", 366.0, 374.0, false},
                        {"come_out_on_away", 366.0, 358.0, true},
                        {"mouth_further_in", 377.0, 383.0, false},
                        {"mouth_out", 377.0, 369.0, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Drive standing = Make(kTruck, OnRoad(row.at), OnRoad(300.0));
        standing.sent = false;
        ASSERT_TRUE(Start(row.name, Mission({standing})));
        const NarrowStretch* causeway = Causeway();
        ASSERT_NE(causeway, nullptr);
        CVehicle* truck = Vehicle(0);
        ASSERT_NE(truck, nullptr);
        ASSERT_EQ(World().getNarrows()->UseOf(truck->mID), nullptr);
        const double before = std::fabs(causeway->area.ToLocal(truck->CAIObject::mPosition).x);
        EXPECT_EQ(narrowtraffic::IntoNarrowWithoutTurn(*truck, OnRoad(row.to)), !row.taken);
        EXPECT_EQ(truck->BackOff(Now(), OnRoad(row.to)), row.taken);
        for (const double until = Now() + 20.0; Now() < until;) World().step(samplemission::kStep);
        const double after = std::fabs(causeway->area.ToLocal(truck->CAIObject::mPosition).x);
        if (row.taken)
            EXPECT_GT(after, before + 4.0);
        else
            EXPECT_NEAR(after, before, 0.1);
    }
}

// Tanks through the causeway from the west, a truck waiting at the east
// end: the first tank out holds the causeway until it is clear of the
// lead-in beyond the east end (where the truck comes in straight once its
// turn comes), not only out of the stretch; found anew while it is there
// (as after a load, or a wider vehicle come), its hold is rebuilt with the
// rest. Every one arrives.
TEST_F(CausewayTrafficTest, ThroughTheCausewayOneHoldsItUntilClearOfTheLeadIn) {
    const std::vector<Drive> drives = TanksFromTheWestATruckFromTheEast();
    const std::string logBefore = testsupport::ReadLog("AI.log");
    ASSERT_TRUE(Start("lead_in", Mission(drives)));
    const NarrowStretch* causeway = Causeway();
    ASSERT_NE(causeway, nullptr);
    const CVehicle* tank = Vehicle(0);
    ASSERT_NE(tank, nullptr);
    const OrientedRect area = causeway->area;
    const int east = causeway->entrance[1].x > causeway->entrance[0].x ? 1 : 0;
    // Out of the stretch by its east end, its hull still within the lead-in.
    auto inLeadIn = [&]() {
        OrientedRect hull;
        tank->GetFootprint(hull);
        const double along = area.ToLocal(tank->CAIObject::mPosition).x * (east ? 1.0 : -1.0);
        return !area.Overlaps(hull) && along > area.length / 2.0 && along < area.length / 2.0 + 6.0;
    };
    for (const double until = Now() + 300.0; Now() < until && !inLeadIn();) World().step(samplemission::kStep);
    ASSERT_TRUE(inLeadIn()) << "the first tank never came out by the east end";
    const CNarrows::Use* use = World().getNarrows()->UseOf(tank->mID);
    ASSERT_NE(use, nullptr);
    EXPECT_TRUE(use->holds);
    World().narrowsChanged();
    use = World().getNarrows()->UseOf(tank->mID);
    ASSERT_NE(use, nullptr) << "found anew, the causeway has no use of the tank in its lead-in";
    EXPECT_TRUE(use->holds);
    EXPECT_EQ(use->pass.from, 1 - east);
    ASSERT_TRUE(RunToArrival(drives, Now() + 400.0));
    ExpectAllArrived(drives, logBefore);
}

// Fourteen of seed 30's vehicles: two whose turn at the causeway came from
// the same end meet each in the other's way short of its entrance, one
// wholly behind the other. The one behind makes way, whatever their ids
// (the one in front may have no room to: in the causeway's mouth, facing
// away from it), and every one arrives.
TEST_F(CausewayTrafficTest, OfTwoWhoseTurnCameTheOneBehindMakesWay) {
    PlayToArrival("soak", SoakDrives(30, {0, 1, 6, 7, 8, 9, 14, 15, 18, 19, 30, 31, 42, 43}), 600.0);
}

}  // namespace
