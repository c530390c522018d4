// Crewed vehicles of the sample unit data (data/Assets) driving on the
// sample level's ground (Fenwick's height map) through the AI world's step:
// they give way to each other (head-on, overtaking, one crossing the way
// after the drive was planned, a parked truck ahead), keep their hulls out
// of a vehicle-bounding zone drawn on a house's walls, and never run faster
// than the road speed on a road bend. Soldiers keep their bodies out of a
// soldier-bounding zone drawn on the walls the same way.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "ailib/RoadGraph.h"
#include "Engine/ai/UnitSet.h"
#include "Engine/scene/WaterLevel.h"
#include "Engine/units/Soldier.h"
#include "Engine/units/Squad.h"
#include "Engine/units/Target.h"
#include "Engine/units/UnitFactory.h"
#include "Engine/units/Vehicle.h"
#include "Engine/units/traffic/MakeWay.h"
#include "Engine/core/SaveBuffer.h"
#include "support/LevelBuilder.h"
#include "support/SampleUnitPool.h"
#include "tests/support/ChildTest.h"
#include "tests/support/UnitInvariants.h"

namespace {

namespace fs = std::filesystem;

constexpr double kStep = 0.1;
constexpr double kPi = std::numbers::pi;

// The sample level's ground: its height map, 257 samples a side 4 m apart,
// 0.05 m a unit.
aitest::HeightFn FenwickGround() {
    std::ifstream in(std::string(TEST_DATA_DIR) + "/Assets/World/Fenwick/Terrain/heightmap.raw", std::ios::binary);
    auto samples = std::make_shared<std::vector<int16_t>>(257 * 257);
    in.read(reinterpret_cast<char*>(samples->data()), std::streamsize(samples->size() * 2));
    if (!in) samples->clear();
    return [samples](double x, double y) {
        if (samples->empty()) return 0.0;
        const int i = std::clamp(int(std::lround(x / 4.0)), 0, 256), j = std::clamp(int(std::lround(y / 4.0)), 0, 256);
        return double((*samples)[size_t(j) * 257 + size_t(i)]) * 0.05;
    };
}

class VehicleTraffic : public testing::Test {
public:
    void SetUp() override {
        if (!sample.Ready())
            GTEST_FAIL() << "the sample pool needs an EGL device with OpenGL 3.3 core (Mesa llvmpipe: libegl-mesa0, "
                            "libgl1-mesa-dri) and data/Assets";
        savedWater = GetWaterLevel();
        SetWaterLevel(65.0f);
        // Crews of one and of three from the sample riflemen.
        const CSquadInfo* rifles = sample.Pool().GetSquadInfo(String(u"rifle_squad"));
        ASSERT_NE(rifles, nullptr);
        for (size_t size : {size_t(1), size_t(2), size_t(3)}) {
            auto row = std::make_unique<CSquadInfo>(*rifles);
            row->mName = CrewRow(size).c_str();
            row->mMembers.resize(size, rifles->mMembers.front());
            sample.Pool().mSquadInfos[String(CrewRow(size).c_str())] = std::move(row);
        }
        Rebuild();
    }
    void TearDown() override {
        level.reset();
        SetWaterLevel(savedWater);
    }
    static std::u16string CrewRow(size_t size) { return u"crew_of_" + std::u16string(1, char16_t(u'0' + size)); }
    void Rebuild() {
        level.reset();
        aitest::LevelSpec spec;
        spec.ground = FenwickGround();
        spec.cells = 256;
        spec.cellSize = 4.0f;
        level = std::make_unique<aitest::TestLevel>(spec);
    }
    CUnitSet& World() { return level->World(); }
    double Now() { return World().mWorldTime; }

    // A vehicle of the sample data for player 1, with a crew of its size
    // placed in it when crewed.
    CVehicle* Vehicle(const char16_t* type, int32_t kind, const Point2d& at, float heading, bool crewed = true) {
        std::unique_ptr<CVehicle> made = CreateVehicle(kind, nullptr, at, heading, WString(type));
        EXPECT_NE(made, nullptr);
        if (!made) return nullptr;
        made->SetPlayer(1);
        CVehicle* v = made.release();
        v->AddToWorld(&World());
        if (crewed) {
            auto squad = std::make_unique<CSquad>(nullptr, at, 0.0f, String(CrewRow(size_t(v->GetCrewPlaces())).c_str()));
            squad->SetPlayer(1);
            squad->mName = String(Format(u"crew_%d", v->mID));
            CSquad* crew = level->Add(std::move(squad));
            crew->PlaceAsCrew(v);
            EXPECT_EQ(v->mCrewId, crew->mID);
        }
        vehicles.push_back(v);
        return v;
    }
    static void Drive(CVehicle* v, double t, const Point2d& to, double speed = 0.0) {
        v->AddPath(to, 0, speed);
        v->Run(t);
    }
    // Steps for the time; false when two footprints overlapped at a step.
    bool Run(double seconds, const std::function<void()>& each = nullptr) {
        bool clear = true;
        for (double waited = 0.0; waited < seconds; waited += kStep) {
            level->Step(kStep);
            if (each) each();
            for (size_t i = 0; i < vehicles.size(); ++i)
                for (size_t j = i + 1; j < vehicles.size(); ++j) {
                    OrientedRect a, b;
                    vehicles[i]->GetFootprint(a);
                    vehicles[j]->GetFootprint(b);
                    if (a.Overlaps(b)) {
                        ADD_FAILURE() << "footprints " << i << " and " << j << " overlap at " << Now() << ": ("
                                      << a.centre.x << ", " << a.centre.y << ") and (" << b.centre.x << ", "
                                      << b.centre.y << ")";
                        clear = false;
                    }
                }
            if (!clear) return false;
        }
        return true;
    }

    SampleUnitPool sample{TEST_DATA_DIR};
    float savedWater = 0.0f;
    std::unique_ptr<aitest::TestLevel> level;
    std::vector<CVehicle*> vehicles;
};

TEST_F(VehicleTraffic, VehiclesNeverDriveIntoEachOther) {
    struct Case {
        const char* name;
        std::function<void(VehicleTraffic&)> start;
        // Where each vehicle ends, within 6 m (a detour ends near its goal),
        // with its orders done.
        std::vector<Point2d> ends;
    } cases[] = {
        {"head-on",
         [](VehicleTraffic& f) {
             Drive(f.Vehicle(u"battle_tank", kUnitTank, {600, 500}, 0.0f), f.Now(), {790, 500});
             Drive(f.Vehicle(u"battle_tank", kUnitTank, {790, 500}, float(kPi)), f.Now(), {600, 500});
         },
         {{790, 500}, {600, 500}}},
        {"overtaking a slow truck",
         [](VehicleTraffic& f) {
             Drive(f.Vehicle(u"battle_tank", kUnitTank, {600, 460}, 0.0f), f.Now(), {800, 460});
             Drive(f.Vehicle(u"supply_truck", kUnitTruck, {640, 460}, 0.0f), f.Now(), {760, 460}, 1.5);
         },
         // The tank follows the truck, then drives round it where it stands.
         {{800, 460}, {760, 460}}},
        {"a truck crossing the way after the drive was planned",
         [](VehicleTraffic& f) {
             Drive(f.Vehicle(u"battle_tank", kUnitTank, {600, 600}, 0.0f), f.Now(), {800, 600});
             f.Run(4.0);
             Drive(f.Vehicle(u"supply_truck", kUnitTruck, {680, 560}, float(kPi / 2)), f.Now(), {680, 660});
         },
         {{800, 600}, {680, 660}}},
        {"a parked truck ahead",
         [](VehicleTraffic& f) {
             Drive(f.Vehicle(u"battle_tank", kUnitTank, {600, 520}, 0.0f), f.Now(), {800, 520});
             f.Vehicle(u"supply_truck", kUnitTruck, {690, 520}, 0.0f, false);
         },
         {{800, 520}, {690, 520}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vehicles.clear();
        Rebuild();
        c.start(*this);
        ASSERT_TRUE(Run(150.0));
        ASSERT_EQ(vehicles.size(), c.ends.size());
        for (size_t i = 0; i < vehicles.size(); ++i) {
            EXPECT_LT(Distance(vehicles[i]->CAIObject::mPosition, c.ends[i]), 6.0) << "vehicle " << i;
            EXPECT_TRUE(vehicles[i]->mOrders.IsEmpty()) << "vehicle " << i;
        }
    }
}

// ---- two tanks whose drives cross

// The first tank drives along x through the crossing, the second at the
// angle to it (180: head-on) from the offset further away; each from 60 m
// before the crossing to 60 m beyond it.
const Point2d kCrossing{700, 540};
constexpr double kLeg = 60.0;

struct CrossingCase {
    double angle;
    double offset;
};

struct Leg {
    Point2d from, to;
    float heading;
};

Leg FirstLeg() { return {{kCrossing.x - kLeg, kCrossing.y}, {kCrossing.x + kLeg, kCrossing.y}, 0.0f}; }

Leg SecondLeg(const CrossingCase& c) {
    const double h = c.angle * kPi / 180.0;
    const Point2d u{std::cos(h), std::sin(h)};
    return {kCrossing - u * (kLeg + c.offset), kCrossing + u * kLeg, float(h)};
}

std::vector<CrossingCase> CrossingTable() {
    std::vector<CrossingCase> table;
    for (double angle : {90.0, 45.0, 180.0})
        for (double offset = -3.0; offset <= 6.0; offset += 1.0) table.push_back({angle, offset});
    return table;
}

class VehicleCrossing : public VehicleTraffic {
public:
    // What a tank's drive took: when it stood at its goal with its orders
    // done (-1 never), and the fuel it burnt.
    struct Outcome {
        double arrived = -1.0;
        float fuel = 0.0f;
        // The most one behaviour step burnt.
        float step = 0.0f;
    };
    CVehicle* StartLeg(const Leg& leg) {
        CVehicle* v = Vehicle(u"battle_tank", kUnitTank, leg.from, leg.heading);
        if (v) Drive(v, Now(), leg.to);
        return v;
    }
    static bool Parked(const CVehicle* v) {
        return v->mOrders.IsEmpty() && !(v->mSpeed > 0.0) && !v->mSuspendFlag.mArmed;
    }
    // Steps the vehicles until all are parked (at most seconds); what each
    // took, counted from start. False when two footprints overlapped.
    bool RunToTheEnd(double seconds, double start, std::vector<Outcome>& out) {
        std::vector<float> fuel, last;
        for (const CVehicle* v : vehicles) fuel.push_back(v->mSupply.mFuel);
        last = fuel;
        out.assign(vehicles.size(), Outcome{});
        bool clear = true;
        while (Now() - start < seconds && clear) {
            clear = Run(kStep);
            for (size_t i = 0; i < vehicles.size(); ++i) {
                out[i].step = std::max(out[i].step, last[i] - vehicles[i]->mSupply.mFuel);
                last[i] = vehicles[i]->mSupply.mFuel;
            }
            bool all = true;
            for (size_t i = 0; i < vehicles.size(); ++i) {
                if (out[i].arrived < 0.0 && Parked(vehicles[i])) out[i].arrived = Now() - start;
                all = all && out[i].arrived >= 0.0;
            }
            if (all) break;
        }
        for (size_t i = 0; i < vehicles.size(); ++i) out[i].fuel = fuel[i] - vehicles[i]->mSupply.mFuel;
        return clear;
    }
    // A leg driven alone on a fresh level: the other tank stands parked out
    // of the way (the world's behaviour steps, which burn the fuel, come
    // round as often as with two driving).
    Outcome Alone(const Leg& leg) {
        vehicles.clear();
        Rebuild();
        StartLeg(leg);
        Vehicle(u"battle_tank", kUnitTank, {900, 900}, 0.0f);
        std::vector<Outcome> out;
        EXPECT_TRUE(RunToTheEnd(kAloneBound, Now(), out));
        return out.empty() ? Outcome{} : out.front();
    }

    // The units' records as the AI world writes them, each after its size;
    // false when one is missing or does not save.
    static bool WriteRecords(const fs::path& file, std::initializer_list<CUnit*> units) {
        std::ofstream records(file, std::ios::binary);
        for (CUnit* unit : units) {
            CSaveBuffer buffer;
            if (!unit || !unit->Save(&buffer)) return false;
            const uint32_t size = buffer.GetSize();
            records.write(reinterpret_cast<const char*>(&size), 4);
            records.write(reinterpret_cast<const char*>(buffer.GetData()), std::streamsize(size));
        }
        return bool(records);
    }

    static constexpr double kAloneBound = 60.0;
    // Meeting the other costs at most this much longer than the drive alone
    // (a wait for it to pass, or a detour round it),
    static constexpr double kDelayBound = 15.0;
    // and at most this share of fuel more.
    static constexpr float kFuelMargin = 0.25f;
};

// Two tanks arriving at a crossing together, at right angles, at 45 degrees
// and head-on, the second from 3 m nearer to 6 m further than the first:
// their hulls never overlap, both stand at their goals with their orders
// done within a bound of their drives alone, and neither burns more than a
// modest share over what its drive alone burns.
TEST_F(VehicleCrossing, TanksMeetingAtACrossingBothArrive) {
    const Outcome first = Alone(FirstLeg());
    ASSERT_GT(first.arrived, 0.0);
    ASSERT_GT(first.fuel, 0.0f);
    for (const CrossingCase& c : CrossingTable()) {
        SCOPED_TRACE(testing::Message() << c.angle << " degrees, offset " << c.offset << " m");
        const Outcome second = Alone(SecondLeg(c));
        ASSERT_GT(second.arrived, 0.0);
        vehicles.clear();
        Rebuild();
        CVehicle* a = StartLeg(FirstLeg());
        CVehicle* b = StartLeg(SecondLeg(c));
        ASSERT_TRUE(a && b);
        std::vector<Outcome> out;
        ASSERT_TRUE(RunToTheEnd(std::max(first.arrived, second.arrived) + kDelayBound + 5.0, Now(), out));
        const Outcome alone[2] = {first, second};
        const Point2d goals[2] = {FirstLeg().to, SecondLeg(c).to};
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_LT(Distance(vehicles[i]->CAIObject::mPosition, goals[i]), 1.0) << "tank " << i;
            EXPECT_GE(out[i].arrived, 0.0) << "tank " << i;
            EXPECT_LT(out[i].arrived, alone[i].arrived + kDelayBound) << "tank " << i;
            // The behaviour steps fall at other moments of the drive.
            EXPECT_LE(out[i].fuel, alone[i].fuel * (1.0f + kFuelMargin) + alone[i].step) << "tank " << i;
        }
    }
}

// Tanks set down with their hulls overlapping another's, each crewed one
// with a drive: backing off comes before anything else, so the hulls are
// apart within a few seconds, never overlap again, and every drive ends at
// its goal (round a parked truck that stays where it is).
TEST_F(VehicleCrossing, OverlappingHullsBackOffFirst) {
    struct Placed {
        Point2d at;
        float heading;
        Point2d to;  // none: parked, without a crew
    };
    const struct {
        const char* name;
        std::vector<Placed> drives;
    } cases[] = {
        {"across its nose", {{{700, 540}, 0.0f, {760, 540}}, {{704, 541}, float(kPi / 2), {704, 600}}}},
        {"nose to nose", {{{700, 540}, 0.0f, {640, 540}}, {{706, 540}, float(kPi), {760, 540}}}},
        {"into a parked truck", {{{700, 540}, 0.0f, {760, 540}}, {{705, 541}, 0.0f, {-1, -1}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vehicles.clear();
        Rebuild();
        for (const Placed& d : c.drives) {
            const bool parked = d.to.x < 0;
            CVehicle* v = parked ? Vehicle(u"supply_truck", kUnitTruck, d.at, d.heading, false)
                                 : Vehicle(u"battle_tank", kUnitTank, d.at, d.heading);
            ASSERT_NE(v, nullptr);
            if (!parked) VehicleTraffic::Drive(v, Now(), d.to);
        }
        OrientedRect a, b;
        vehicles[0]->GetFootprint(a);
        vehicles[1]->GetFootprint(b);
        ASSERT_TRUE(a.Overlaps(b));
        const double start = Now();
        while (a.Overlaps(b) && Now() - start < 5.0) {
            level->Step(kStep);
            vehicles[0]->GetFootprint(a);
            vehicles[1]->GetFootprint(b);
        }
        EXPECT_FALSE(a.Overlaps(b)) << "still overlapping after 5 s";
        std::vector<Outcome> out;
        ASSERT_TRUE(RunToTheEnd(60.0, Now(), out));
        for (size_t i = 0; i < c.drives.size(); ++i) {
            const Point2d end = c.drives[i].to.x < 0 ? c.drives[i].at : c.drives[i].to;
            EXPECT_LT(Distance(vehicles[i]->CAIObject::mPosition, end), 1.0) << "vehicle " << i;
        }
    }
}

// A tank driving up to a standing one goes round it and holds it still
// while it does, unless the standing one is itself setting off round
// something (turning on the spot toward its detour): then that one drives
// on, or each would stop the other in turn and neither get round.
TEST_F(VehicleCrossing, OnlyTheVehicleGoingRoundHoldsTheOther) {
    const struct {
        const char* name;
        bool goingRound;
    } cases[] = {{"parked", false}, {"setting off round an obstacle", true}};
    const Point2d detourEnd{700, 570};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vehicles.clear();
        Rebuild();
        CVehicle* coming = Vehicle(u"battle_tank", kUnitTank, {640, 540}, 0.0f);
        ASSERT_NE(coming, nullptr);
        Drive(coming, Now(), {750, 540});
        while (coming->CAIObject::mPosition.x < 670.0 && Now() < 30.0) ASSERT_TRUE(Run(kStep));
        ASSERT_GT(coming->mSpeed, 1.0);
        // Set down in its way as the drive's look-ahead comes upon it.
        CVehicle* standing = Vehicle(u"battle_tank", kUnitTank, {700, 540}, float(kPi / 2));
        ASSERT_NE(standing, nullptr);
        if (c.goingRound) {
            OrientedRect obstacle;
            obstacle.Set({700, 555}, 0.0f, 6.0, 4.0);
            // The drive, with a detour put before it.
            standing->AddPath(detourEnd, 0, 0.0);
            standing->AddMoveToVictim(obstacle, detourEnd);
            ASSERT_TRUE(standing->Run(Now()));
            ASSERT_EQ(standing->mOrders.GetCurrent()->mType, kTgtMoveToVictim);
        }
        ASSERT_FALSE(standing->mSpeed > 0.0);
        ASSERT_TRUE(coming->AvoidVehicle(Now(), standing));
        EXPECT_TRUE(coming->mSuspendFlag.mArmed) << "it brakes before it goes round";
        EXPECT_EQ(standing->mSuspendFlag.mArmed, !c.goingRound);
        std::vector<Outcome> out;
        ASSERT_TRUE(RunToTheEnd(60.0, Now(), out));
        EXPECT_LT(Distance(coming->CAIObject::mPosition, {750, 540}), 1.0);
        EXPECT_LT(Distance(standing->CAIObject::mPosition, c.goingRound ? detourEnd : Point2d{700, 540}), 1.0);
    }
}

// A tank with a truck waiting nose to nose with it, close ahead, and
// others paused close beside it (held still by its own drive round
// another, say): its drive round the truck is planned with the paused ones
// as standing hulls. Planned past them, each first swing ran into one; the
// step refused, it turned to go round that one, holding it, and ran into
// the other, for good.
TEST_F(VehicleTraffic, ADriveRoundKeepsClearOfThosePausedBesideIt) {
    const struct {
        const char* name;
        std::vector<double> beside;  // across the tank's heading, left positive
        int finds;                   // a way round is found: 1, none: 0, either: -1
        bool waitsForTheTruck = false;  // beside it, one waiting for the truck, not paused
    } cases[] = {
        {"nothing beside", {}, 1},
        {"paused on its left", {4.0}, -1},
        {"paused on its right", {-4.0}, -1},
        {"paused on both sides", {4.0, -4.0}, 0},
        // It moves on as the truck does: the drive round is found as it was
        // (refused, a queue's head and one yielding to it met again and
        // again at the causeway's east end).
        {"waiting for the truck on its left", {4.0}, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vehicles.clear();
        Rebuild();
        CVehicle* tank = Vehicle(u"battle_tank", kUnitTank, {640, 540}, 0.0f);
        CVehicle* truck = Vehicle(u"supply_truck", kUnitTruck, {650, 540}, float(kPi));
        ASSERT_TRUE(tank && truck);
        tank->AddPath({760, 540}, 0, 0.0);
        tank->mOrders.First();
        truck->AddPath({540, 540}, 0, 0.0);
        truck->mOrders.First();
        truck->Suspend(Now(), 1.0);
        std::vector<CVehicle*> paused;
        for (const double y : c.beside) {
            CVehicle* v = Vehicle(u"supply_truck", kUnitTruck, {640, 540 + y}, 0.0f);
            ASSERT_NE(v, nullptr);
            v->AddPath({760, 540 + y}, 0, 0.0);
            v->mOrders.First();
            if (c.waitsForTheTruck) {
                v->WaitFor(Now(), *truck, 2.0);
                continue;
            }
            v->Suspend(Now(), 2.0);
            paused.push_back(v);
        }
        const bool found = tank->DriveRound(Now(), *truck);
        if (c.finds >= 0) {
            EXPECT_EQ(found, c.finds == 1);
        }
        for (const CVehicle* v : paused) EXPECT_FALSE(traffic::DriveMeets(*tank, Now(), *v));
    }
}

// A truck backing out of a place with no way on, another truck close
// behind it on the move: it stops short for one coming on toward it, and
// backs on after one driving away. Stopped for any on the move, it braked
// at every step while the other drove off, and its back-outs came to
// nothing while one passed to and fro behind it, until it gave up.
TEST_F(VehicleTraffic, ABackOffStopsOnlyForOneComingOnBehindIt) {
    const struct {
        const char* name;
        Point2d from;    // the other truck
        float heading;
        Point2d to;
        bool backsAll;  // the back-off carries the truck to its end
    } cases[] = {
        {"driving away", {628, 540}, float(kPi), {540, 540}, true},
        {"coming on", {612, 540}, 0.0f, {700, 540}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vehicles.clear();
        Rebuild();
        CVehicle* backing = Vehicle(u"supply_truck", kUnitTruck, {640, 540}, 0.0f);
        CVehicle* other = Vehicle(u"supply_truck", kUnitTruck, c.from, c.heading);
        ASSERT_TRUE(backing && other);
        backing->AddPath({760, 540}, 0, 0.0);
        backing->mOrders.First();
        Drive(other, Now(), c.to);
        ASSERT_TRUE(Run(1.0));
        ASSERT_GT(other->mSpeed, 0.0);
        ASSERT_TRUE(backing->BackOff(Now(), {634, 540}));
        // How far back it came (then its order takes it on again).
        double x = 640.0;
        ASSERT_TRUE(Run(15.0, [&] { x = std::min(x, backing->CAIObject::mPosition.x); }));
        if (c.backsAll)
            EXPECT_NEAR(x, 634.0, 0.5);
        else
            EXPECT_GT(x, 635.0);
    }
}

// The rest of a saved row's line: what each vehicle waits for.
void WriteSavedWaits(std::ostream& rows, std::initializer_list<const CVehicle*> saved) {
    for (const CVehicle* v : saved) {
        const traffic::Wait& wait = v->MotionState().Waiting();
        rows << " " << int(wait.kind) << " " << wait.id << " " << wait.side;
    }
    rows << "\n";
}

// The same table, each row saved at the moment one of the tanks gives way
// (its wait begins): the tanks and their crews are loaded as the AI world
// loads saved units in a fresh process (one child run of this executable
// takes every row in turn, each on a fresh level). There the same tanks
// wait, the hulls never overlap and both tanks end where they end in the
// run that was never saved.
TEST_F(VehicleCrossing, SavedAtTheGiveWayBothArriveAfterALoadInAFreshProcess) {
    const fs::path folder = fs::current_path() / "crossing_saves";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::vector<CrossingCase> table = CrossingTable();
    std::vector<std::vector<Point2d>> unsaved;
    int vehicleWaits = 0;
    std::ofstream rows(folder / "rows.txt");
    rows.precision(17);
    for (size_t k = 0; k < table.size(); ++k) {
        const CrossingCase& c = table[k];
        SCOPED_TRACE(testing::Message() << c.angle << " degrees, offset " << c.offset << " m");
        vehicles.clear();
        Rebuild();
        CVehicle* a = StartLeg(FirstLeg());
        CVehicle* b = StartLeg(SecondLeg(c));
        ASSERT_TRUE(a && b);
        const double start = Now();
        for (int i = 0; i < 600 && !a->mSuspendFlag.mArmed && !b->mSuspendFlag.mArmed; ++i) ASSERT_TRUE(Run(kStep));
        ASSERT_TRUE(a->mSuspendFlag.mArmed || b->mSuspendFlag.mArmed) << "nobody gave way";
        // The records as the AI world writes them: crews, then tanks.
        ASSERT_TRUE(WriteRecords(folder / ("row" + std::to_string(k) + ".bin"),
                                 {World().getUnit(a->mCrewId), World().getUnit(b->mCrewId), a, b}));
        // Which wait: the first, the second or (head-on, one about to go
        // round the other) both; and what each waits for.
        rows << k << " " << Now() << " " << (a->mSuspendFlag.mArmed ? 1 : 0) + (b->mSuspendFlag.mArmed ? 2 : 0);
        WriteSavedWaits(rows, {a, b});
        for (const CVehicle* v : {a, b})
            vehicleWaits += v->MotionState().Waiting().kind == traffic::Wait::Kind::kVehicle ? 1 : 0;
        std::vector<Outcome> out;
        ASSERT_TRUE(RunToTheEnd(kAloneBound + kDelayBound, start, out));
        unsaved.push_back({a->CAIObject::mPosition, b->CAIObject::mPosition});
    }
    rows.close();
    EXPECT_GT(vehicleWaits, 0) << "no row saved a vehicle waiting for another";
    ASSERT_EQ(testsupport::RunChildTest("VehicleCrossing", "LoadedInAFreshProcess",
                                        {"CROSSING_SAVES=" + folder.string()}),
              0);
    std::ifstream theirs(folder / "ends.txt");
    for (size_t k = 0; k < table.size(); ++k) {
        SCOPED_TRACE(testing::Message() << table[k].angle << " degrees, offset " << table[k].offset << " m");
        size_t row = 0;
        ASSERT_TRUE(theirs >> row);
        ASSERT_EQ(row, k);
        for (size_t i = 0; i < 2; ++i) {
            Point2d p;
            ASSERT_TRUE(theirs >> p.x >> p.y) << "tank " << i;
            EXPECT_LT(Distance(p, unsaved[k][i]), 1.0) << "tank " << i;
        }
    }
    fs::remove_all(folder);
}

// A tank saved at every step of the last 2 s before it stops at its goal
// (its braking among them), each save loaded in a fresh process (one child
// run takes them all): there the drive, planned again from the loaded
// position and speed, stops where the run that was never saved stops.
TEST_F(VehicleCrossing, SavedAsItBrakesForItsGoalStopsThereAfterALoadInAFreshProcess) {
    const fs::path folder = fs::current_path() / "braking_saves";
    fs::remove_all(folder);
    fs::create_directories(folder);
    // The drive alone first: when the tank stops, and where.
    CVehicle* tank = StartLeg(FirstLeg());
    ASSERT_NE(tank, nullptr);
    std::vector<Outcome> out;
    ASSERT_TRUE(RunToTheEnd(kAloneBound, Now(), out));
    ASSERT_GE(out[0].arrived, 0.0);
    const double stopped = Now();
    const Point2d end = tank->CAIObject::mPosition;
    ASSERT_LT(Distance(end, FirstLeg().to), 1.0);

    vehicles.clear();
    Rebuild();
    tank = StartLeg(FirstLeg());
    std::ofstream rows(folder / "rows.txt");
    rows.precision(17);
    size_t k = 0, braking = 0;
    while (Now() < stopped - kStep / 2) {
        ASSERT_TRUE(Run(kStep));
        if (Now() < stopped - 2.0) continue;
        ASSERT_TRUE(WriteRecords(folder / ("row" + std::to_string(k) + ".bin"), {World().getUnit(tank->mCrewId), tank}));
        rows << k++ << " " << Now() << " " << (tank->mSuspendFlag.mArmed ? 1 : 0);
        WriteSavedWaits(rows, {tank});
        braking += tank->mSpeed > 0.0 && Distance(tank->CAIObject::mPosition, end) < 5.0;
    }
    rows.close();
    EXPECT_LT(Distance(tank->CAIObject::mPosition, end), 1e-9) << "the unsaved run stops as the first did";
    ASSERT_GE(k, 19u);
    ASSERT_GE(braking, 5u) << "saved in the braking";
    ASSERT_EQ(testsupport::RunChildTest("VehicleCrossing", "LoadedInAFreshProcess",
                                        {"CROSSING_SAVES=" + folder.string()}),
              0);
    std::ifstream theirs(folder / "ends.txt");
    for (size_t row = 0; row < k; ++row) {
        size_t read = 0;
        Point2d p;
        ASSERT_TRUE(theirs >> read >> p.x >> p.y) << "row " << row;
        ASSERT_EQ(read, row);
        EXPECT_LT(Distance(p, end), 0.05) << "save " << row << " of " << k;
    }
    fs::remove_all(folder);
}

// The child: for each saved row a fresh level, the records loaded as the AI
// world loads saved units (squads join their list first, then each relinks
// at its id; a unit with orders takes up the front one), the wait and what
// it is for checked, the drives ended.
TEST_F(VehicleCrossing, DISABLED_LoadedInAFreshProcess) {
    const char* saves = std::getenv("CROSSING_SAVES");
    ASSERT_TRUE(saves) << "run by SavedAtTheGiveWayBothArriveAfterALoadInAFreshProcess";
    const fs::path folder = saves;
    std::ifstream rows(folder / "rows.txt");
    std::ofstream ends(folder / "ends.txt");
    ends.precision(17);
    size_t k = 0;
    double time = 0.0;
    int waits = 0;
    for (std::string line; std::getline(rows, line);) {
        std::istringstream row(line);
        ASSERT_TRUE(row >> k >> time >> waits) << line;
        SCOPED_TRACE(testing::Message() << "row " << k);
        vehicles.clear();
        Rebuild();
        World().mWorldTime = time;
        std::ifstream in(folder / ("row" + std::to_string(k) + ".bin"), std::ios::binary);
        std::vector<CUnit*> loaded;
        for (uint32_t size = 0; in.read(reinterpret_cast<char*>(&size), 4);) {
            std::vector<uint8_t> bytes(size);
            ASSERT_TRUE(in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size)));
            CSaveBuffer buffer;
            buffer.Assign(bytes.data(), size);
            std::unique_ptr<CUnit> unit = LoadUnit(buffer);
            ASSERT_NE(unit, nullptr);
            CUnit* u = unit.release();
            if (u->mKind == kUnitSquad) World().addToKindList(u);
            u->RelinkToWorld(&World());
            loaded.push_back(u);
        }
        // The crews, then as many vehicles.
        ASSERT_TRUE(!loaded.empty() && loaded.size() % 2 == 0);
        for (size_t i = loaded.size() / 2; i < loaded.size(); ++i) {
            auto* v = dynamic_cast<CVehicle*>(loaded[i]);
            ASSERT_NE(v, nullptr);
            vehicles.push_back(v);
            if (!v->mOrders.GetCurrent()) v->Run(Now());
        }
        for (size_t i = 0; i < vehicles.size(); ++i) {
            EXPECT_EQ(vehicles[i]->mSuspendFlag.mArmed, (waits & (1 << i)) != 0) << "vehicle " << i;
            int kind = 0;
            traffic::Wait saved;
            ASSERT_TRUE(row >> kind >> saved.id >> saved.side) << line;
            saved.kind = traffic::Wait::Kind(kind);
            EXPECT_EQ(vehicles[i]->MotionState().Waiting(), saved) << "vehicle " << i;
        }
        std::vector<Outcome> out;
        ASSERT_TRUE(RunToTheEnd(kAloneBound + kDelayBound, Now(), out));
        ends << k;
        for (const CVehicle* v : vehicles) ends << " " << v->CAIObject::mPosition.x << " " << v->CAIObject::mPosition.y;
        ends << "\n";
    }
}

// ---- the sample level's causeway and a crossing in one lane

// Vehicles of a row: a drive from a point to a point, or (no goal) parked
// without a crew.
struct Traffic {
    const char16_t* type;
    int32_t kind;
    Point2d from, to;
    bool parked = false;
    // A parked one stands turned this far from the causeway's heading.
    float turn = 0.0f;
    // No way past it keeps out of the zones: the drive is given up, with
    // its reason.
    bool givesUp = false;
};

struct TrafficRow {
    std::string name;
    std::vector<Traffic> vehicles;
    // Meeting the others costs at most this much longer than the drive
    // alone, and at most this share of fuel more.
    double delay;
    float fuelMargin = 0.25f;
};

// The causeway across the river, west end to east end (the issue's own
// drive), and a way along it.
const Point2d kCausewayWest{340, 472.4}, kCausewayEast{445, 488.8};
Point2d AlongCauseway(const Point2d& p, double metres) {
    const Point2d d = kCausewayEast - kCausewayWest;
    return p + d * (metres / d.Length());
}
float CausewayHeading() {
    const Point2d d = kCausewayEast - kCausewayWest;
    return float(std::atan2(d.y, d.x));
}

std::vector<TrafficRow> CausewayTable() {
    std::vector<TrafficRow> rows;
    const Point2d parkedAt{390, 479.8};
    // Two tanks meeting on the causeway: the one with the lower id makes
    // way, backing off where no way round the other passes and trying
    // again, until one does; both cross, the first on up to two and a half
    // times its fuel.
    rows.push_back({"a tank each way",
                    {{u"battle_tank", kUnitTank, kCausewayWest, kCausewayEast},
                     {u"battle_tank", kUnitTank, kCausewayEast, kCausewayWest}},
                    45.0, 1.5f});
    // Past a truck parked in the causeway's middle: a way round it passes
    // the check, for a tank and for a truck.
    rows.push_back({"a tank past a parked truck",
                    {{u"battle_tank", kUnitTank, kCausewayWest, kCausewayEast},
                     {u"supply_truck", kUnitTruck, parkedAt, parkedAt, true}},
                    30.0});
    rows.push_back({"a truck past a parked truck",
                    {{u"supply_truck", kUnitTruck, kCausewayWest, kCausewayEast},
                     {u"supply_truck", kUnitTruck, parkedAt, parkedAt, true}},
                    30.0});
    // A truck parked across the causeway leaves no way round it that keeps
    // out of the river: no plan passes, and the tank gives its order up.
    rows.push_back({"a tank facing a truck parked across the causeway",
                    {{u"battle_tank", kUnitTank, kCausewayWest, kCausewayEast, false, 0.0f, true},
                     {u"supply_truck", kUnitTruck, parkedAt, parkedAt, true, float(kPi / 2)}},
                    30.0});
    // Three tanks eastward 15 m apart meeting two trucks westward 15 m apart,
    // the trucks setting off 10 m nearer, level or 10 m further away: every
    // one gets past. The causeway is a narrow taken one way at a time: those
    // held against drive to a waiting point off the road and back, which
    // costs time and, on a short way, several times its fuel.
    for (double offset : {-10.0, 0.0, 10.0}) {
        TrafficRow row{"three tanks meeting two trucks, offset " + std::to_string(int(offset)) + " m", {}, 150.0,
                       3.5f};
        for (int k = 0; k < 3; ++k)
            row.vehicles.push_back({u"battle_tank", kUnitTank, AlongCauseway(kCausewayWest, -15.0 * k),
                                    AlongCauseway(kCausewayEast, 15.0 - 10.0 * k)});
        for (int k = 0; k < 2; ++k)
            row.vehicles.push_back({u"supply_truck", kUnitTruck, AlongCauseway(kCausewayEast, 10.0 + offset + 15.0 * k),
                                    AlongCauseway(kCausewayWest, -15.0 * k)});
        rows.push_back(row);
    }
    return rows;
}

// Four tanks through one crossing point, the east-west pair head-on in its
// lane and the north-south pair too, the second pair from the offset
// further away.
const Point2d kFourWay{720, 600};

std::vector<TrafficRow> FourWayTable() {
    std::vector<TrafficRow> rows;
    // Every half metre: the two head-on pairs leave their crossing waits
    // facing each other at some of them.
    for (int half = -8; half <= 8; ++half) {
        const double offset = 0.5 * half;
        // Each may wait for the three others in turn, and sets off again
        // after each wait (the fault this bounds took three times the fuel).
        char name[40];
        std::snprintf(name, sizeof name, "four ways, offset %.1f m", offset);
        TrafficRow row{name, {}, 40.0, 0.75f};
        for (int k = 0; k < 4; ++k) {
            const double h = kPi / 2.0 * k;
            const Point2d u{std::cos(h), std::sin(h)};
            const double from = kLeg + (k % 2 ? offset : 0.0);
            row.vehicles.push_back({u"battle_tank", kUnitTank, kFourWay - u * from, kFourWay + u * kLeg});
        }
        rows.push_back(row);
    }
    return rows;
}

class VehicleTrafficTable : public VehicleCrossing {
public:
    static constexpr double kRouteCornerCut = 0.5;
    // A fresh level with the sample level's zones (the river, the houses).
    void RebuildWithZones() {
        vehicles.clear();
        Rebuild();
        std::ifstream in(std::string(TEST_DATA_DIR) + "/Assets/World/Fenwick/Terrain/Areas", std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty());
        ASSERT_TRUE(World().readAreasBinary(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    }
    CVehicle* Start(const Traffic& t) {
        const Point2d d = t.to - t.from;
        const float heading = t.parked ? CausewayHeading() + t.turn : float(std::atan2(d.y, d.x));
        CVehicle* v = Vehicle(t.type, t.kind, t.from, heading, !t.parked);
        if (v && !t.parked) Drive(v, Now(), t.to);
        return v;
    }
    // The row's drive k alone (the others, driving or parked, stand as
    // parked tanks out of the way, so the behaviour steps come round as
    // often).
    Outcome AloneOf(const TrafficRow& row, size_t k) {
        RebuildWithZones();
        CVehicle* v = Start(row.vehicles[k]);
        EXPECT_NE(v, nullptr);
        for (size_t i = 1; i < row.vehicles.size(); ++i)
            Vehicle(u"battle_tank", kUnitTank, {900.0 + 20.0 * double(i), 900}, 0.0f);
        std::vector<Outcome> out;
        EXPECT_TRUE(RunToTheEnd(kAloneBound + 60.0, Now(), out));
        return out.empty() ? Outcome{} : out.front();
    }
    // Every row: each vehicle alive, no footprint corner in a zone and no
    // two footprints overlapping at any step, each drive at its goal within
    // the row's bound of its drive alone, or its order given up with the
    // reason in the AI log; fuel within a bound.
    void PlayTable(const std::vector<TrafficRow>& rows) {
        for (const TrafficRow& row : rows) {
            SCOPED_TRACE(row.name);
            std::vector<Outcome> alone(row.vehicles.size());
            double longest = 0.0;
            for (size_t k = 0; k < row.vehicles.size(); ++k) {
                if (row.vehicles[k].parked) continue;
                alone[k] = AloneOf(row, k);
                ASSERT_GT(alone[k].arrived, 0.0) << "vehicle " << k << " alone";
                longest = std::max(longest, alone[k].arrived);
            }
            RebuildWithZones();
            for (const Traffic& t : row.vehicles) ASSERT_NE(Start(t), nullptr);
            const std::string logBefore = aitest::AILog();
            std::vector<int32_t> ids;
            std::vector<float> fuel;
            for (const CVehicle* v : vehicles) {
                ids.push_back(v->mID);
                fuel.push_back(v->mSupply.mFuel);
            }
            std::vector<Outcome> out(vehicles.size());
            double deepest = 0.0;
            // A vehicle lost or two hulls overlapping end the row's run.
            bool broken = false;
            const double start = Now();
            for (bool all = false; !all && Now() - start < longest + row.delay + 10.0;) {
                level->Step(kStep);
                // A vehicle lost (drowned, say) has left the world.
                for (size_t i = 0; i < vehicles.size(); ++i)
                    if (World().getUnit(ids[i]) != vehicles[i]) {
                        ADD_FAILURE() << "vehicle " << i << " was lost at " << Now();
                        broken = true;
                    }
                if (broken) break;
                for (size_t i = 0; i < vehicles.size(); ++i) {
                    OrientedRect a;
                    vehicles[i]->GetFootprint(a);
                    deepest = std::max(deepest, unitinvariants::DepthInVehicleZones(World(), a));
                    for (size_t j = i + 1; j < vehicles.size(); ++j) {
                        OrientedRect b;
                        vehicles[j]->GetFootprint(b);
                        if (a.Overlaps(b)) {
                            ADD_FAILURE() << "vehicles " << i << " and " << j << " overlap at " << Now();
                            broken = true;
                        }
                    }
                }
                if (broken) break;
                all = true;
                for (size_t i = 0; i < vehicles.size(); ++i) {
                    if (out[i].arrived < 0.0 && Parked(vehicles[i])) out[i].arrived = Now() - start;
                    all = all && out[i].arrived >= 0.0;
                }
            }
            // A route keeps the hull's middle half a width and a metre from
            // the zones; a corner of a hull turning past a zone's corner on
            // one cuts in by less than half a metre. Detours and back-offs
            // keep every corner out.
            EXPECT_LT(deepest, kRouteCornerCut) << "a footprint corner went into a vehicle-bounding zone";
            if (broken) continue;
            const std::string log = aitest::AILog().substr(logBefore.size());
            for (size_t i = 0; i < vehicles.size(); ++i) {
                SCOPED_TRACE(testing::Message() << "vehicle " << i);
                const CVehicle* v = vehicles[i];
                EXPECT_FALSE(v->mDead);
                EXPECT_GT(v->mHitPoints, 0);
                EXPECT_EQ(v->mDamageFlags & dmgFlooded, 0u);
                if (row.vehicles[i].parked) {
                    EXPECT_LT(Distance(v->CAIObject::mPosition, row.vehicles[i].from), 0.01);
                    continue;
                }
                EXPECT_GE(out[i].arrived, 0.0) << "still about its orders";
                const float burnt = fuel[i] - v->mSupply.mFuel;
                const bool there = Distance(v->CAIObject::mPosition, row.vehicles[i].to) < 1.0;
                EXPECT_NE(there, row.vehicles[i].givesUp) << "ends at (" << v->CAIObject::mPosition.x << ", "
                                              << v->CAIObject::mPosition.y << ")";
                if (there) {
                    EXPECT_LT(out[i].arrived, alone[i].arrived + row.delay);
                    EXPECT_LE(burnt, alone[i].fuel * (1.0f + row.fuelMargin) + alone[i].step);
                } else {
                    // Given up, and said why.
                    EXPECT_TRUE(v->mOrders.IsEmpty());
                    EXPECT_NE(log.find("Vehicle " + std::to_string(v->mID) + " gives up"), std::string::npos)
                        << "stands at (" << v->CAIObject::mPosition.x << ", " << v->CAIObject::mPosition.y
                        << ") without a word in the AI log";
                    EXPECT_LE(burnt, alone[i].fuel * (1.0f + row.fuelMargin) + alone[i].step);
                }
            }
        }
    }
};

// On the sample level's causeway (11 to 12 m between the two halves of the
// river): tanks each way, a tank and a truck past a truck parked in the
// middle, a column of three tanks meeting a column of two trucks, and a
// tank before a truck parked across it that gives its drive up.
TEST_F(VehicleTrafficTable, OnTheCausewayNobodyIsLostInTheRiver) { PlayTable(CausewayTable()); }

// Four tanks through one crossing point, two head-on pairs in one lane.
TEST_F(VehicleTrafficTable, FourTanksThroughOneCrossingPointAllArrive) { PlayTable(FourWayTable()); }

// A vehicle-bounding zone drawn exactly on a house's walls, a drive past it:
// no corner of the hull ever inside the zone, and the drive ends.
TEST_F(VehicleTraffic, HullsStayOutOfAZoneOnAHousesWalls) {
    const std::string areas =
        "<AREAS><BOUNDING_VEHICLE_POLYGONS><POLY><PNT x=\"690\" y=\"430\"/><PNT x=\"720\" y=\"430\"/>"
        "<PNT x=\"720\" y=\"470\"/><PNT x=\"690\" y=\"470\"/></POLY></BOUNDING_VEHICLE_POLYGONS></AREAS>";
    const auto inside = [](const Point2d& p) { return p.x > 690 && p.x < 720 && p.y > 430 && p.y < 470; };
    struct Case {
        const char16_t* type;
        int32_t kind;
        Point2d from, to;
    } cases[] = {{u"battle_tank", kUnitTank, {620, 452}, {800, 452}},
                 {u"supply_truck", kUnitTruck, {620, 440}, {800, 445}},
                 {u"battle_tank", kUnitTank, {705, 380}, {705, 530}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from.y);
        vehicles.clear();
        Rebuild();
        ASSERT_TRUE(World().readAreasXml(reinterpret_cast<const uint8_t*>(areas.data()), areas.size()));
        CVehicle* v = Vehicle(c.type, c.kind, c.from, float(std::atan2(c.to.y - c.from.y, c.to.x - c.from.x)));
        Drive(v, Now(), c.to);
        int cornersIn = 0;
        ASSERT_TRUE(Run(90.0, [&] {
            OrientedRect r;
            v->GetFootprint(r);
            for (const Point2d& p : {r.GetCorner1(), r.GetCorner2(), r.GetCorner3(), r.GetCorner4()})
                cornersIn += inside(p);
        }));
        EXPECT_EQ(cornersIn, 0);
        EXPECT_LT(Distance(v->CAIObject::mPosition, c.to), 1.5);
    }
}

// Over the road net with a bend of 45 and one of 90 degrees: the tank never
// runs faster than its road speed, in its speed or in its way per step.
TEST_F(VehicleTraffic, NoFasterThanTheRoadSpeedOnABend) {
    CRoadGraph& roads = *World().getRoadGraph();
    for (Point2d p : {Point2d{610, 380}, Point2d{700, 380}, Point2d{760, 440}, Point2d{760, 560}, Point2d{660, 560}})
        roads.AddNode(p);
    for (int i = 0; i < 4; ++i) roads.LinkNodes(i, i + 1);
    CVehicle* v = Vehicle(u"battle_tank", kUnitTank, {600, 370}, 0.0f);
    v->SetRoadMove(true);
    const double road = v->GetMaxSpeed();
    ASSERT_GT(road, 1.0);
    Drive(v, Now(), {650, 570});
    double fastest = 0.0, furthest = 0.0;
    Point2d last = v->CAIObject::mPosition;
    ASSERT_TRUE(Run(120.0, [&] {
        fastest = std::max(fastest, v->mSpeed);
        furthest = std::max(furthest, Distance(last, v->CAIObject::mPosition));
        last = v->CAIObject::mPosition;
    }));
    EXPECT_LE(fastest, road + 1e-9);
    EXPECT_LE(furthest, road * kStep + 1e-6);
    EXPECT_GT(fastest, 0.9 * road);
    EXPECT_LT(Distance(v->CAIObject::mPosition, {650, 570}), 1.5);
}

// A soldier-bounding zone on a house's walls: the walks planned past it
// (the way every soldier's path order plans) keep a soldier's half-width
// and more from the walls, on every stretch.
TEST_F(VehicleTraffic, SoldierWalksKeepHalfAWidthFromAZoneOnAHousesWalls) {
    const std::string areas =
        "<AREAS><BOUNDING_SOLDIER_POLYGONS><POLY><PNT x=\"690\" y=\"430\"/><PNT x=\"720\" y=\"430\"/>"
        "<PNT x=\"720\" y=\"470\"/><PNT x=\"690\" y=\"470\"/></POLY></BOUNDING_SOLDIER_POLYGONS></AREAS>";
    ASSERT_TRUE(World().readAreasXml(reinterpret_cast<const uint8_t*>(areas.data()), areas.size()));
    CPolygon walls;
    for (Point2d p : {Point2d{690, 430}, Point2d{720, 430}, Point2d{720, 470}, Point2d{690, 470}}) walls.AddPoint(p);
    walls.UpdateBounds();
    for (const Segment2d& walk : {Segment2d{{650, 450}, {760, 450}}, Segment2d{{650, 431}, {760, 469}},
                                  Segment2d{{705, 400}, {705, 500}}, Segment2d{{660, 428}, {750, 428}}}) {
        SCOPED_TRACE(walk.a.y);
        CPolygon path;
        CUnit::PlanPathAroundAreas(walk, &path);
        ASSERT_GE(path.GetCount(), 2);
        EXPECT_EQ(path.GetPoint(path.GetCount() - 1), walk.b);
        double closest = 1e9;
        for (int i = 0; i + 1 < path.GetCount(); ++i)
            for (int k = 0; k <= 200; ++k) {
                const Point2d p = Segment2d{path.GetPoint(i), path.GetPoint(i + 1)}.PointAt(k / 200.0);
                closest = std::min(closest, walls.Contains(p) ? -1.0 : Distance(p, walls.NearestPoint(p)));
            }
        EXPECT_GE(closest, CUnit::kSoldierHalfWidth);
    }
}

// The same zone, and the sample rifle squad walked past it and through it
// in formation: each member's own walk (its corners, its stride's scatter)
// never brings its body into the zone, and every member arrives.
TEST_F(VehicleTraffic, SquadMembersKeepTheirBodiesOutOfAZoneOnAHousesWalls) {
    const std::string areas =
        "<AREAS><BOUNDING_SOLDIER_POLYGONS><POLY><PNT x=\"690\" y=\"430\"/><PNT x=\"720\" y=\"430\"/>"
        "<PNT x=\"720\" y=\"470\"/><PNT x=\"690\" y=\"470\"/></POLY></BOUNDING_SOLDIER_POLYGONS></AREAS>";
    CPolygon walls;
    for (Point2d p : {Point2d{690, 430}, Point2d{720, 430}, Point2d{720, 470}, Point2d{690, 470}}) walls.AddPoint(p);
    walls.UpdateBounds();
    const Segment2d walks[] = {{{650, 450}, {760, 450}}, {{650, 431}, {760, 469}}, {{705, 400}, {705, 500}},
                               {{660, 425}, {750, 425}}, {{740, 480}, {670, 420}}};
    for (const Segment2d& walk : walks) {
        SCOPED_TRACE(testing::Message() << "from (" << walk.a.x << ", " << walk.a.y << ")");
        vehicles.clear();
        Rebuild();
        ASSERT_TRUE(World().readAreasXml(reinterpret_cast<const uint8_t*>(areas.data()), areas.size()));
        auto made = std::make_unique<CSquad>(nullptr, walk.a, 0.0f, String(u"rifle_squad"));
        made->SetPlayer(1);
        CSquad* squad = level->Add(std::move(made));
        ASSERT_EQ(squad->mMembers.size(), 5u);
        squad->AddPath(walk.b, 0, 0.0);
        squad->Run(Now());
        std::vector<Point2d> goals;
        for (const CSoldier* s : squad->mMembers) {
            ASSERT_FALSE(s->mOrders.IsEmpty());
            goals.push_back(static_cast<const CTargetPath*>(s->mOrders.Front())->mPoint);
        }
        // The nearest any member's body came to the walls (negative: inside).
        double closest = 1e9;
        ASSERT_TRUE(Run(120.0, [&] {
            for (const CSoldier* s : squad->mMembers) {
                const Point2d& p = s->CAIObject::mPosition;
                const double d = walls.Contains(p) ? -1.0 : Distance(p, walls.NearestPoint(p));
                closest = std::min(closest, d - CUnit::kSoldierHalfWidth);
            }
        }));
        EXPECT_GE(closest, 0.0);
        for (size_t i = 0; i < squad->mMembers.size(); ++i) {
            const CSoldier* s = squad->mMembers[i];
            EXPECT_TRUE(s->mOrders.IsEmpty()) << "member " << i;
            // Goals inside the grown zone are moved to its edge.
            if (!walls.Contains(goals[i]) && Distance(goals[i], walls.NearestPoint(goals[i])) > 1.0) {
                EXPECT_LT(Distance(s->CAIObject::mPosition, goals[i]), 1.0) << "member " << i;
            }
        }
    }
}

}  // namespace
