#pragma once
// The vehicles' waits judged together, once a step, in id order. A vehicle
// waits for another (its id) or for its turn at a narrow (then for those
// holding it); a circle of such waits never ends by itself, each vehicle
// standing until the next moves. Meetings break the circles they see
// (Meet); this breaks the rest, the ones that run through a narrow's turn
// or that no meeting sees, once every vehicle in one has stood without
// progress for kLockAfter (a turn at a narrow passes to the other side
// well within it), or for kBehindAStand where it waits for one that has:
// its members, lowest id first, make way as a pair's
// yielder does (a way round, the other round it, a back-off); else one
// plans its order again with the others standing, to be gone round
// (through the crowd about them where the way round each in turn leads
// into the next: PlansForALock, GiveWay.h), and
// gives it up itself where no plan passes (those not waiting their turn
// at a narrow first). One busy without
// progress for kStallAfter in no such wait (turning back and forth on the spot,
// one pause after another) plans again with those at rest near it
// standing. Each at most kLockYields times an order (one not waiting its
// turn plans again up to twice that), a vehicle acted on judged again no
// sooner than kLockAgain after.

#include <cstdint>
#include <vector>

class CVehicle;

namespace traffic {

inline constexpr double kLockAfter = 150.0;
// One waiting for a vehicle judged so is judged after this long without
// progress of its own: creeping up behind one that stands is none.
inline constexpr double kBehindAStand = 30.0;
// One in no such wait stalls after this long without progress (in a crowd
// at a narrow's mouth a vehicle may take pauses that long and come free).
inline constexpr double kStallAfter = 240.0;
inline constexpr int32_t kLockYields = 2;
// A vehicle acted on is judged again no sooner than this.
inline constexpr double kLockAgain = 30.0;

// The circles among vehicles (any order; those that are not judged are
// skipped), each as its members in the order they wait for one another,
// the lowest id first.
std::vector<std::vector<CVehicle*>> WaitCircles(const std::vector<CVehicle*>& vehicles, double t);
// Acts on each circle and each stalled vehicle as above; t is the step's
// time.
void JudgeWaits(const std::vector<CVehicle*>& vehicles, double t);

}  // namespace traffic
