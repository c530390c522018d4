// The step observer of UnitInvariants.h. Linked into a test executable as
// the object library test_unit_invariants: a listener of the test run fills
// the AI world's step watch at the start of every test and empties it at
// the end.

#include "tests/support/UnitInvariants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ailib/AreaPolygon.h"
#include "Engine/ai/UnitSet.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/units/Plane.h"
#include "Engine/units/Soldier.h"
#include "Engine/objects/Ground.h"
#include "Engine/scene/WaterLevel.h"
#include "Engine/units/Squad.h"
#include "Engine/units/Target.h"
#include "Engine/units/Vehicle.h"
#include "Engine/units/VehicleTasks.h"
#include "Engine/units/traffic/Narrows.h"

namespace unitinvariants {

namespace {

// A corner may cut this far into a zone (the fillets of a route round a
// zone's corner, the sway of a hull).
constexpr double kZoneTolerance = 1.0;
// Moves within this share of the top speed's way, and this much more (the
// arithmetic of the tasks), are within it.
constexpr double kSpeedShare = 1.01;
constexpr double kSpeedSlack = 1e-6;
// Planes higher than this above their ground are in the air; one that moves
// less than this in a step stands.
constexpr double kAirborne = 1.0;
constexpr double kStanding = 1e-6;
// The tightest circle a ground vehicle drives round (a broken track's
// roll-out); its hull turns no faster on the way than that circle turns it.
constexpr double kTightestCircle = 3.0;
// A hull may turn this much more in a step (a straight leg's heading set at
// its start, within a hundredth of a radian of the turn before it).
constexpr double kTurnSlack = 0.02;
// A boat's hull may reach this far over the shore (the ground's samples are
// 4 m apart, the water's edge lies between them).
constexpr double kLandTolerance = 0.25;
// A flying plane this far under the ground under it is in it.
constexpr double kGroundTolerance = 0.1;
// A vehicle backs to a point at most 45 m behind it, and backs off from
// others less far: one backing further than this from where it began is on
// a drive that goes on backwards past that reach (toward a goal far off).
// The way there may be longer: backing round its turning circle.
constexpr double kFurthestBack = 50.0;
// Failures reported of one world's run; the rest are counted at the end of
// the test.
constexpr int kReportsPerRun = 8;
// A soldier gets in or out of a vehicle within this much of its hull.
constexpr double kBoardingReach = 3.0;
// Aboard, a soldier beyond the seats waits hidden at the map's parking
// point; one seated stands where its vehicle stands.
constexpr Point2d kParkingPoint{10.0, 10.0};

uint32_t gAllowed = 0;
int64_t gSteps = 0;

// A busy vehicle's time without progress since it last made some: what
// counts (not while it waits for one that moves), and whether it was
// reported.
struct Stretch {
    double progressAt = -1.0;
    double unexcused = 0.0;
    bool reported = false;
};

// Measuring the bound: the longest stretch, appended to this file at each
// test's end (UNIT_INVARIANTS_PROGRESS_LOG).
const char* gProgressLog = std::getenv("UNIT_INVARIANTS_PROGRESS_LOG");
Stretch gLongest;
int32_t gLongestId = -1;
double gLongestAt = 0.0;
int gLongestWait = 0;

// Where a vehicle's run backwards began, and whether it was reported.
struct ReverseRun {
    Point2d from;
    bool reported = false;
};

struct VehicleState {
    const CVehicle* vehicle;
    int32_t id;
    Point2d at;
    OrientedRect hull;
    bool ground;    // in the overlap and zone tests
    double depth;   // of the deepest corner in a zone
    bool airborne;  // a plane in the air
    double land;    // a boat: how far its hull reaches over land
    const char* stuck;  // why it breaks the liveness invariant, or null
    const char* unbounded;  // why its state breaks its bounds, or null
    double heading;     // the hull's
    bool turns;         // a ground vehicle whose hull's turns are judged
    bool clock;         // its progress clock runs (busy with a drive)
    double progressAt;  // when it last made progress
    traffic::Wait wait; // what it waits for while its wait lasts (none: no wait)
    bool reverse;       // backing
};

struct SoldierState {
    const CSoldier* soldier;
    int32_t id;
    Point2d at;
    bool aboard;
    bool dying;
    // Its squad's transport: where it stands, and how far from it a soldier
    // gets in or out (none: the squad has no transport).
    const CVehicle* transport;
    Point2d transportAt;
    double reach;
};

struct StepState {
    double time = 0.0;
    std::vector<VehicleState> vehicles;
    std::vector<SoldierState> soldiers;
    // Pairs of vehicle ids whose hulls overlap.
    std::set<std::pair<int32_t, int32_t>> overlapping;
    // Planes that stood still in the air through the step.
    std::set<std::pair<const CVehicle*, int32_t>> standing;
};

const CUnitSet::KindList kVehicleLists[] = {CUnitSet::kTanks, CUnitSet::kTrucks, CUnitSet::kArmoredCars,
                                            CUnitSet::kPlanes, CUnitSet::kBoats, CUnitSet::kGuns};

const std::vector<CUnit*>& KindList(const CUnitSet& world, CUnitSet::KindList kind) {
    switch (kind) {
    case CUnitSet::kTanks: return world.mTanks;
    case CUnitSet::kTrucks: return world.mTrucks;
    case CUnitSet::kArmoredCars: return world.mArmoredCars;
    case CUnitSet::kPlanes: return world.mPlanes;
    case CUnitSet::kBoats: return world.mBoats;
    case CUnitSet::kGuns: return world.mGuns;
    default: return world.mSquads;
    }
}

double TopSpeed(const CVehicle& v) {
    double top = v.mpInfo ? double(v.mpInfo->mSpeed) : 0.0;
    if (v.mSkillValues) top = std::max(top, double(v.mSkillValues[kSkillDrive]));
    return top;
}

// The most a ground vehicle's hull turns in a step of dt in which it moved
// this far: on the spot at its turn rate, and along the way as much as the
// tightest circle turns a hull over that chord.
double MostTurn(const CVehicle& v, double moved, double dt) {
    const double rate = v.mpInfo ? std::fabs(double(v.mpInfo->mTurnRate)) : 0.0;
    double radius = kTightestCircle;
    if (v.mpInfo && v.mpInfo->mTurnRadius > 0.0f) radius = std::min(radius, double(v.mpInfo->mTurnRadius));
    const double along = 2.0 * std::asin(std::min(1.0, moved / (2.0 * radius)));
    return (rate * dt + along) * kSpeedShare + kTurnSlack;
}

std::string Name(const CUnit& u) {
    std::ostringstream out;
    out << "unit " << u.mID;
    std::string name;
    for (char16_t c : std::u16string(u.mName.c_str())) name += c < 128 ? char(c) : '?';
    if (!name.empty()) out << " (" << name << ")";
    return out.str();
}

class Observer {
public:
    void Start() {
        mReports = 0;
        mRunReports = 0;
        mHave = false;
        CUnitSet::StepWatch& watch = CUnitSet::stepWatch();
        mAfter = {};
        mWorld = nullptr;
        watch.before = [this](CUnitSet& world) {
            // The planes that stood through the step before stay known while
            // the same world steps on.
            std::set<std::pair<const CVehicle*, int32_t>> standing = std::move(mAfter.standing);
            if (&world != mWorld || world.mWorldTime != mAfter.time) {
                standing.clear();
                mRunReports = 0;
                mStretches.clear();
                mReverseRuns.clear();
            }
            mWorld = &world;
            mReentrant = CUnit::ReentrantRuns();
            Take(world, mBefore);
            mBefore.standing = std::move(standing);
            mHave = true;
        };
        watch.after = [this](CUnitSet& world) {
            if (!mHave) return;
            ++gSteps;
            Take(world, mAfter);
            Judge(world);
            if (const uint64_t runs = CUnit::ReentrantRuns() - mReentrant; runs > 0) {
                std::ostringstream out;
                out << runs << " run(s) of a unit's orders began from within a run of its own orders (Crash.log "
                                "names the unit)";
                Report(out.str());
            }
        };
    }
    void Stop() {
        CUnitSet::stepWatch() = {};
        mStretches.clear();
        mReverseRuns.clear();
        if (mReports > 0)
            std::fprintf(stderr, "[unit invariants] %d broken invariants in all in this test\n", mReports);
        if (gProgressLog) {
            if (FILE* f = std::fopen(gProgressLog, "a")) {
                const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
                std::fprintf(f, "%s.%s longest %.2f unit %d at %.2f since %.2f wait %d in %s\n",
                             test ? test->test_suite_name() : "?", test ? test->name() : "?", gLongest.unexcused,
                             gLongestId, gLongestAt, gLongest.progressAt, gLongestWait,
                             std::filesystem::current_path().string().c_str());
                std::fclose(f);
            }
            gLongest = {};
        }
        mHave = false;
    }

private:
    void Take(const CUnitSet& world, StepState& out) {
        out.time = world.mWorldTime;
        out.vehicles.clear();
        out.soldiers.clear();
        out.overlapping.clear();
        out.standing.clear();
        for (CUnitSet::KindList kind : kVehicleLists)
            for (const CUnit* u : KindList(world, kind)) {
                const auto* v = dynamic_cast<const CVehicle*>(u);
                if (!v || v->mDead) continue;
                const int32_t k = v->CAIObject::mKind;
                const bool ground = k != kUnitBoat && k != kUnitPlane;
                const traffic::Motion& motion = v->MotionState();
                VehicleState s{v,
                               v->mID,
                               v->CAIObject::mPosition,
                               {},
                               true,
                               0.0,
                               false,
                               0.0,
                               Stuck(*v),
                               Unbounded(*v),
                               double(v->mRotation),
                               ground && !v->IsDying(),
                               motion.ClockRuns() && !v->IsDying(),
                               motion.LastProgress(world.mWorldTime),
                               v->mSuspendFlag.mArmed ? motion.Waiting() : traffic::Wait::None(),
                               v->mReverse};
                v->GetFootprint(s.hull);
                if (v->CAIObject::mKind == kUnitBoat && !v->IsDying()) s.land = HeightOverWater(s.hull);
                if (const auto* plane = dynamic_cast<const CPlane*>(v)) {
                    s.airborne = plane->mAltitude > kAirborne;
                    s.ground = !s.airborne;
                }
                if (s.ground && v->CAIObject::mKind != kUnitBoat && v->CAIObject::mKind != kUnitPlane)
                    s.depth = DepthInVehicleZones(world, s.hull);
                out.vehicles.push_back(s);
            }
        for (size_t i = 0; i < out.vehicles.size(); ++i)
            for (size_t j = i + 1; j < out.vehicles.size(); ++j) {
                const VehicleState &a = out.vehicles[i], &b = out.vehicles[j];
                if (!a.ground || !b.ground || Distance(a.hull.centre, b.hull.centre) > a.hull.radius + b.hull.radius)
                    continue;
                if (a.hull.Overlaps(b.hull)) out.overlapping.insert(std::minmax(a.id, b.id));
            }
        for (const CUnit* squad : world.mSquads) {
            const auto* sq = dynamic_cast<const CSquad*>(squad);
            if (!sq || sq->mDead) continue;
            const auto* transport = dynamic_cast<const CVehicle*>(sq->GetTransport());
            Point2d transportAt;
            double reach = 0.0;
            if (transport) {
                OrientedRect hull;
                transport->GetFootprint(hull);
                transportAt = transport->CAIObject::mPosition;
                reach = hull.radius + kBoardingReach;
            }
            for (const CSoldier* s : sq->mMembers)
                if (s && !s->mDead)
                    out.soldiers.push_back({s, s->mID, s->CAIObject::mPosition, s->mInVehicle, s->mDying, transport,
                                            transportAt, reach});
        }
    }

    void Report(const std::string& what) {
        ++mReports;
        ++mRunReports;
        if (mRunReports <= kReportsPerRun)
            ADD_FAILURE() << "[unit invariants] step to t = " << mAfter.time << ": " << what;
        else if (mRunReports == kReportsPerRun + 1)
            ADD_FAILURE() << "[unit invariants] more broken invariants in this run; their count follows at the test's end";
    }

    // The same unit before the step (none: it was made in the step).
    const VehicleState* Before(const VehicleState& now) const {
        const auto found = mBeforeAt.find(now.vehicle);
        if (found == mBeforeAt.end()) return nullptr;
        const VehicleState& s = mBefore.vehicles[found->second];
        return s.id == now.id ? &s : nullptr;
    }
    const SoldierState* Before(const SoldierState& now) const {
        const auto found = mBeforeAt.find(now.soldier);
        if (found == mBeforeAt.end()) return nullptr;
        const SoldierState& s = mBefore.soldiers[found->second];
        return s.id == now.id ? &s : nullptr;
    }
    void Judge(const CUnitSet& world) {
        mBeforeAt.clear();
        for (size_t i = 0; i < mBefore.vehicles.size(); ++i) mBeforeAt[mBefore.vehicles[i].vehicle] = i;
        for (size_t i = 0; i < mBefore.soldiers.size(); ++i) mBeforeAt[mBefore.soldiers[i].soldier] = i;
        const double dt = world.mWorldTime - mBefore.time;
        for (const VehicleState& now : mAfter.vehicles) {
            const VehicleState* was = Before(now);
            if (!was) continue;  // made in the step
            const double moved = Distance(was->at, now.at);
            const double top = TopSpeed(*now.vehicle);
            if (!(gAllowed & kAllowJump) && moved > top * dt * kSpeedShare + kSpeedSlack) {
                std::ostringstream out;
                out << Name(*now.vehicle) << " moved " << moved << " m from (" << was->at.x << ", " << was->at.y
                    << ") in " << dt << " s; its top speed " << top << " m/s allows " << top * dt << " (task "
                    << (now.vehicle->mMoveTasks.mCurrent ? now.vehicle->mMoveTasks.mCurrent->mType : -1) << " from "
                    << (now.vehicle->mMoveTasks.mCurrent ? now.vehicle->mMoveTasks.mCurrent->mStartTime : 0.0) << ")";
                Report(out.str());
            }
            if (!(gAllowed & kAllowSpin) && now.turns && was->turns) {
                const double turned = std::fabs(NormalizeAngle(now.heading - was->heading));
                const double allowed = MostTurn(*now.vehicle, moved, dt);
                if (turned > allowed) {
                    std::ostringstream out;
                    out << Name(*now.vehicle) << " at (" << now.at.x << ", " << now.at.y << ") turned its hull "
                        << turned << " rad (from " << was->heading << " to " << now.heading << ") moving " << moved
                        << " m in " << dt << " s; its turning allows " << allowed << " (task "
                        << (now.vehicle->mMoveTasks.mCurrent ? now.vehicle->mMoveTasks.mCurrent->mType : -1)
                        << ", reversing " << now.vehicle->mReverse << ")";
                    Report(out.str());
                }
            }
            if (!(gAllowed & kAllowInZone) && now.depth > kZoneTolerance && now.depth > was->depth + kSpeedSlack) {
                std::ostringstream out;
                out << Name(*now.vehicle) << " at (" << now.at.x << ", " << now.at.y << ") has a corner " << now.depth
                    << " m inside a vehicle-bounding zone";
                Report(out.str());
            }
            if (!(gAllowed & kAllowAground) && now.land > kLandTolerance && now.land > was->land + kSpeedSlack) {
                std::ostringstream out;
                out << Name(*now.vehicle) << " at (" << now.at.x << ", " << now.at.y << ") reaches " << now.land
                    << " m over the water onto land";
                Report(out.str());
            }
            if (now.unbounded && !was->unbounded) {
                std::ostringstream out;
                out << Name(*now.vehicle) << " at (" << now.at.x << ", " << now.at.y << ") " << now.unbounded
                    << " (orders " << now.vehicle->mOrders.Size() << ", task "
                    << (now.vehicle->mMoveTasks.mCurrent ? now.vehicle->mMoveTasks.mCurrent->mType : -1) << ")";
                Report(out.str());
            }
            // Once, when it comes to it.
            if (!(gAllowed & kAllowStuck) && now.stuck && !was->stuck) {
                std::ostringstream out;
                out << Name(*now.vehicle) << " at (" << now.at.x << ", " << now.at.y << ") " << now.stuck << " (speed "
                    << now.vehicle->mSpeed << ", order "
                    << (now.vehicle->mOrders.GetCurrent() ? now.vehicle->mOrders.GetCurrent()->mType : -1) << ")";
                Report(out.str());
            }
            if (const auto* plane = dynamic_cast<const CPlane*>(now.vehicle);
                plane && now.airborne && !plane->IsDying() && !(gAllowed & kAllowInGround)) {
                const double ground = double(GroundHeightAt(float(now.at.x), float(now.at.y)));
                if (plane->GetWorldHeight() < ground - kGroundTolerance) {
                    std::ostringstream out;
                    out << Name(*now.vehicle) << " at (" << now.at.x << ", " << now.at.y << ") flies "
                        << ground - plane->GetWorldHeight() << " m inside the ground";
                    Report(out.str());
                }
            }
            // A plane plans its next flight in the step its tasks run out and
            // flies from the next: it may stand for that one step.
            const bool standing = now.airborne && was->airborne && !now.vehicle->IsDying() && moved < kStanding;
            if (standing) mAfter.standing.insert({now.vehicle, now.id});
            if (!(gAllowed & kAllowHovering) && standing && mBefore.standing.count({now.vehicle, now.id})) {
                std::ostringstream out;
                out << Name(*now.vehicle) << " stands still in the air at (" << now.at.x << ", " << now.at.y << ")";
                Report(out.str());
            }
        }
        JudgeProgress(world, dt);
        JudgeReverse();
        if (!(gAllowed & kAllowOverlap))
            for (const auto& pair : mAfter.overlapping)
                if (!mBefore.overlapping.count(pair)) {
                    std::ostringstream out;
                    out << "the hulls of units " << pair.first << " and " << pair.second << " overlap";
                    for (const VehicleState& s : mAfter.vehicles)
                        if (s.id == pair.first || s.id == pair.second)
                            out << "; " << Name(*s.vehicle) << " at (" << s.at.x << ", " << s.at.y << "), heading "
                                << s.hull.heading << ", speed " << s.vehicle->mSpeed;
                    Report(out.str());
                }
        if (gAllowed & kAllowJump) return;
        for (const SoldierState& now : mAfter.soldiers) {
            const SoldierState* was = Before(now);
            // A body thrown by a blast is no walk.
            if (!was || now.dying) continue;
            JudgeSoldier(*was, now, dt);
        }
    }

    // The time a busy vehicle goes without progress counts, except while
    // it waits for a vehicle that moves, or for its turn at a narrow one
    // that holds it moves through; or waits, down a queue, for one that
    // waits so.
    void JudgeProgress(const CUnitSet& world, double dt) {
        // Each vehicle this step: whether it moved, and what it waits for.
        struct Step {
            bool moved;
            traffic::Wait wait;
        };
        std::unordered_map<int32_t, Step> steps;
        for (const VehicleState& now : mAfter.vehicles) {
            const VehicleState* was = Before(now);
            steps[now.id] = {was && Distance(was->at, now.at) > kStanding, now.wait};
        }
        auto Moved = [&](int32_t id) {
            const auto found = steps.find(id);
            return found != steps.end() && found->second.moved;
        };
        const CNarrows* narrows = const_cast<CUnitSet&>(world).getNarrows();
        auto Excused = [&](int32_t self, traffic::Wait wait) {
            for (size_t links = 0; wait.kind == traffic::Wait::Kind::kVehicle; ++links) {
                const auto next = steps.find(wait.id);
                if (next == steps.end()) return false;
                if (next->second.moved) return true;
                // A circle of waits excuses nobody: round one the walk
                // outlasts the vehicles.
                if (links > steps.size()) return false;
                self = wait.id;
                wait = next->second.wait;
            }
            if (wait.kind != traffic::Wait::Kind::kNarrow || !narrows) return false;
            for (const auto& [id, use] : narrows->Uses())
                if (id != self && use.holds && use.pass.narrow == wait.id && Moved(id)) return true;
            return false;
        };
        std::unordered_map<int32_t, Stretch> kept;
        for (const VehicleState& now : mAfter.vehicles) {
            const VehicleState* was = Before(now);
            if (!was || !now.clock) continue;
            Stretch stretch;
            if (const auto found = mStretches.find(now.id); found != mStretches.end()) stretch = found->second;
            if (stretch.progressAt != now.progressAt) stretch = Stretch{now.progressAt};
            if (!Excused(now.id, now.wait)) stretch.unexcused += dt;
            if (gProgressLog && stretch.unexcused > gLongest.unexcused) {
                gLongest = stretch;
                gLongestId = now.id;
                gLongestAt = mAfter.time;
                gLongestWait = int(now.wait.kind);
            }
            if (!(gAllowed & kAllowStuck) && !stretch.reported && stretch.unexcused > kProgressBound) {
                stretch.reported = true;
                std::ostringstream out;
                out << Name(*now.vehicle) << " at (" << now.at.x << ", " << now.at.y << ") " << Stalled() << " ("
                    << stretch.unexcused << " s since t = " << now.progressAt << ", wait " << int(now.wait.kind)
                    << " for " << now.wait.id << ", speed " << now.vehicle->mSpeed << ")";
                Report(out.str());
            }
            kept[now.id] = stretch;
        }
        mStretches = std::move(kept);
    }

    // A run backwards lasts while the vehicle moves backing, step by step.
    void JudgeReverse() {
        std::unordered_map<int32_t, ReverseRun> kept;
        for (const VehicleState& now : mAfter.vehicles) {
            const VehicleState* was = Before(now);
            const double moved = was ? Distance(was->at, now.at) : 0.0;
            if (!was || !now.reverse || !was->reverse || !(moved > kStanding) || !now.turns) continue;
            ReverseRun run{was->at};
            if (const auto found = mReverseRuns.find(now.id); found != mReverseRuns.end()) run = found->second;
            const double back = Distance(run.from, now.at);
            if (!run.reported && back > kFurthestBack) {
                run.reported = true;
                std::ostringstream out;
                out << Name(*now.vehicle) << " at (" << now.at.x << ", " << now.at.y << ") has backed " << back
                    << " m from (" << run.from.x << ", " << run.from.y << ") where it began backing (speed "
                    << now.vehicle->mSpeed << ", order "
                    << (now.vehicle->mOrders.GetCurrent() ? now.vehicle->mOrders.GetCurrent()->mType : -1) << ")";
                Report(out.str());
            }
            kept[now.id] = run;
        }
        mReverseRuns = std::move(kept);
    }

    void JudgeSoldier(const SoldierState& was, const SoldierState& now, double dt) {
        std::ostringstream out;
        out << "soldier " << Name(*now.soldier) << " ";
        const double moved = Distance(was.at, now.at);
        // Getting in and out: from and to within reach of the vehicle.
        if (!was.aboard && now.aboard) {
            if (!now.transport || Distance(was.at, now.transportAt) <= now.reach) return;
            out << "got in from (" << was.at.x << ", " << was.at.y << "), " << Distance(was.at, now.transportAt)
                << " m from its vehicle";
            Report(out.str());
            return;
        }
        if (was.aboard && !now.aboard) {
            const CVehicle* from = was.transport;
            if (!from || Distance(now.at, was.transportAt) <= was.reach) return;
            out << "got out at (" << now.at.x << ", " << now.at.y << "), " << Distance(now.at, was.transportAt)
                << " m from its vehicle";
            Report(out.str());
            return;
        }
        double top = CSoldier::kSpeed;
        if (now.aboard) {
            // Hidden aboard, the soldier is nowhere in the world.
            if (SamePlace(was.at, kParkingPoint) || SamePlace(now.at, kParkingPoint)) return;
            // Seated (where its vehicle stood when it last took its crew
            // along), it goes where the vehicle goes; it takes its seat from
            // within reach.
            const bool seated = now.transport && Near(now.at, now.transportAt, now.reach, *now.transport, dt);
            const bool wasSeated = was.transport && Near(was.at, was.transportAt, was.reach, *was.transport, dt);
            if (seated && !wasSeated) {
                out << "took its seat from (" << was.at.x << ", " << was.at.y << "), "
                    << Distance(was.at, now.transportAt) << " m from its vehicle";
                Report(out.str());
                return;
            }
            if (seated) top = std::max(top, TopSpeed(*now.transport));
        }
        if (moved > top * dt * kSpeedShare + kSpeedSlack) {
            out << (now.aboard ? "(aboard) " : "") << "moved " << moved << " m from (" << was.at.x << ", "
                << was.at.y << ") to (" << now.at.x << ", " << now.at.y << ") in " << dt << " s; " << top
                << " m/s allows " << top * dt << " (state " << now.soldier->mAnimState << ", task "
                << (now.soldier->mTasks.mCurrent ? now.soldier->mTasks.mCurrent->mType : -1) << ")";
            Report(out.str());
        }
    }

    static bool SamePlace(const Point2d& a, const Point2d& b) { return Distance(a, b) < 1e-9; }
    // Within reach of a vehicle, or of where it stood a step ago (its crew
    // is seated at the start of its update).
    static bool Near(const Point2d& p, const Point2d& vehicle, double reach, const CVehicle& v, double dt) {
        return Distance(p, vehicle) <= reach + TopSpeed(v) * dt * kSpeedShare;
    }

    StepState mBefore, mAfter;
    std::unordered_map<const void*, size_t> mBeforeAt;
    // Busy vehicles' time without progress, by id.
    std::unordered_map<int32_t, Stretch> mStretches;
    // Where each vehicle backing began its run.
    std::unordered_map<int32_t, ReverseRun> mReverseRuns;
    const CUnitSet* mWorld = nullptr;
    uint64_t mReentrant = 0;
    bool mHave = false;
    int mReports = 0;
    // Those of the world stepping now.
    int mRunReports = 0;
};

Observer gObserver;

class Listener : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override {
        gAllowed = 0;
        gObserver.Start();
    }
    void OnTestEnd(const testing::TestInfo&) override {
        gObserver.Stop();
        gAllowed = 0;
    }
};

const bool gListening = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new Listener);
    return true;
}();

}  // namespace

ScopedAllowance::ScopedAllowance(uint32_t allowed) : mBefore(gAllowed) { gAllowed |= allowed; }
ScopedAllowance::~ScopedAllowance() { gAllowed = mBefore; }

int64_t StepsWatched() { return gSteps; }

double DepthInVehicleZones(const CUnitSet& world, const OrientedRect& footprint) {
    Point2d lo, hi;
    footprint.GetBoundingRect(lo, hi);
    double deepest = 0.0;
    for (const auto& zone : world.mVehicleAreas) {
        if (!zone || zone->GetCount() < 3) continue;
        const Rect2d& box = zone->GetBounds();
        if (hi.x < box.minX || lo.x > box.maxX || hi.y < box.minY || lo.y > box.maxY) continue;
        for (const Point2d& c :
             {footprint.GetCorner1(), footprint.GetCorner2(), footprint.GetCorner3(), footprint.GetCorner4()})
            if (zone->Contains(c)) deepest = std::max(deepest, Distance(c, zone->NearestPoint(c)));
    }
    return deepest;
}

double HeightOverWater(const OrientedRect& footprint) {
    const double water = double(GetWaterLevel());
    double highest = 0.0;
    for (const Point2d& c : {footprint.centre, footprint.GetCorner1(), footprint.GetCorner2(), footprint.GetCorner3(),
                             footprint.GetCorner4()})
        highest = std::max(highest, double(GroundHeightAt(float(c.x), float(c.y))) - water);
    return highest;
}

const char* Stuck(const CVehicle& v) {
    if (v.mDead || v.IsDying() || v.CAIObject::mKind == kUnitPlane) return nullptr;
    if (v.mMoveTasks.IsEmpty() && v.mSpeed > kStanding) return "moves with no movement task";
    const CTarget* order = v.mOrders.GetCurrent();
    // Passengers getting out keep their vehicle where it is.
    if (!order || order->mType == kTgtUnloadInVeh) return nullptr;
    // Orders a planner posted, run at the next step.
    if (v.RunPending()) return nullptr;
    if (v.mMoveTasks.IsEmpty() && !v.mSuspendFlag.mArmed) return "carries an order out with nothing to do or wait for";
    return nullptr;
}

const char* Stalled() { return "made no progress for longer than a busy vehicle may"; }

const char* Unbounded(const CVehicle& v) {
    if (v.mDead) return nullptr;
    int holds = 0, detours = 0;
    for (const auto& order : v.mOrders.Orders()) {
        holds += order->mType == kTgtEmpty ? 1 : 0;
        detours += order->mType == kTgtMoveToVictim ? 1 : 0;
    }
    if (holds > 1) return "holds more than one wait in its order queue";
    if (detours > 1) return "holds more than one detour in its order queue";
    for (size_t i = 0; i < v.mMoveTasks.Size(); ++i) {
        const CTask* task = v.mMoveTasks.At(i);
        double length = -1.0;
        if (const auto* line = dynamic_cast<const VehicleAccelMoveTask*>(task))
            length = Distance(line->mFrom, line->mTo);
        else if (const auto* move = dynamic_cast<const VehicleMoveTask*>(task))
            length = Distance(move->mFrom, move->mTo);
        else if (const auto* arc = dynamic_cast<const VehicleArcMoveTask*>(task))
            length = std::fabs(arc->mArc.sweep) * arc->mArc.radius;
        // A task of no length lasts its stand-in.
        if (length > kZeroDuration && task->mEndTime - task->mStartTime > LongestMoveDuration(length) + 1e-6)
            return "has a movement task that lasts longer than its length at the least mean speed";
    }
    return nullptr;
}

}  // namespace unitinvariants
