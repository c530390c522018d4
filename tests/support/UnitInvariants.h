#pragma once
// The unit simulation's invariants, watched at every step of the AI world
// (CUnitSet::stepWatch) while a test runs: a test executable that links
// UnitInvariants.cpp in (test_unit_invariants, tests/support/CMakeLists.txt)
// checks every step of every test it runs, child processes included. A
// broken invariant fails the running test with the step's time and the
// unit:
//
// - no corner of a ground vehicle's footprint goes more than 1 m into a
//   vehicle-bounding zone (boats sail where those zones lie, planes fly
//   over them);
// - no two hulls come to overlap (planes in the air fly over);
// - no soldier or vehicle moves farther in a step than its top speed
//   allows; a soldier aboard moves with its vehicle, getting in and out
//   included;
// - no ground vehicle's hull turns more in a step than its turning allows
//   (on the spot at its turn rate, on the move round no circle tighter than
//   the tightest it drives);
// - no plane stands still in the air;
// - a ground vehicle or boat carrying an order out has movement tasks or a
//   wait to end (or unloads its passengers); one without movement tasks
//   stands with speed 0;
// - no boat's hull reaches over land (a corner or its middle over ground
//   above the water level);
// - no plane in the air flies below the ground under it;
// - a vehicle's order queue holds at most one wait (an empty order) and one
//   detour beyond the orders it was given;
// - no movement task lasts longer than its length at the least mean speed
//   (LongestMoveDuration, VehicleTasks.h);
// - no unit's orders are run from within a run of its own orders deeper
//   than it allows (CUnit::ReentrantRuns);
// - no ground vehicle backs further than 50 m from where it began backing
//   (it backs to points at most 45 m behind it, and off from others less
//   far);
// - no ground vehicle or boat busy with a drive goes longer than
//   kProgressBound without progress (traffic::Motion's clock: a new order,
//   or 2 m from where it last made progress), the time it waits for a
//   vehicle that moves, or for its turn at a narrow one holding it moves
//   through, not counted. With UNIT_INVARIANTS_PROGRESS_LOG set to a file, each test's
//   longest such stretch is appended to it (how the bound was chosen).
//
// What a test does between steps (placing, moving, deleting units) is not
// the simulation's: each step is judged from the state it starts in, so a
// unit the test sets down moves no distance, and hulls or corners the test
// sets down overlapping or inside a zone are judged only when they go
// further in.

#include <cstdint>

class CUnitSet;
class CVehicle;
struct OrientedRect;

namespace unitinvariants {

// What a test may break on purpose while it lives.
enum Allowance : uint32_t {
    kAllowOverlap = 1,   // hulls overlapping
    kAllowInZone = 2,    // footprints inside vehicle-bounding zones
    kAllowJump = 4,      // moves faster than the top speed
    kAllowHovering = 8,  // planes standing in the air
    kAllowStuck = 16,    // vehicles busy with nothing to do, or moving without a task
    kAllowAground = 32,  // boats over land
    kAllowInGround = 64, // planes below the ground
    kAllowSpin = 128,    // hulls turning faster than they can
};

class ScopedAllowance {
public:
    explicit ScopedAllowance(uint32_t allowed);
    ~ScopedAllowance();
    ScopedAllowance(const ScopedAllowance&) = delete;
    ScopedAllowance& operator=(const ScopedAllowance&) = delete;

private:
    uint32_t mBefore;
};

// The steps the observer has judged since the process started (a test that
// must run under the observer can ask whether it did).
int64_t StepsWatched();

// How deep the footprint's deepest corner lies inside the world's
// vehicle-bounding zones (0 when every corner is outside): the measure of
// the first invariant, for tests that assert it of their own rows.
double DepthInVehicleZones(const CUnitSet& world, const OrientedRect& footprint);
// How far the ground under the footprint's corners and middle rises above
// the water level (0 when it is all under water): the boats' measure.
double HeightOverWater(const OrientedRect& footprint);
// Why a ground vehicle or boat breaks the liveness invariant, or null.
const char* Stuck(const CVehicle& v);
// Why a vehicle's state breaks its bounds (an order queue that grows), or
// null.
const char* Unbounded(const CVehicle& v);
// The longest a busy vehicle may go without progress, in seconds of the
// world, and the words of that failure. Measured: the suite's traffic tests
// and fixed soak seeds reach 145 s (seed 3999); soak seeds where every
// vehicle arrives, 135 s with 60 vehicles and 290 s with 80; vehicles that
// end stuck, 417 s and more.
inline constexpr double kProgressBound = 300.0;
const char* Stalled();

}  // namespace unitinvariants
