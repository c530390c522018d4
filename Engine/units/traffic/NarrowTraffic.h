#pragma once
// Ground vehicles taking the narrows (Narrows.h) in turn.
//
// A drive whose way runs through a narrow holds it before the vehicle
// enters: asked for when the drive is planned with the entrance near, or on
// the way once it comes within kAskReach of it. Held against it, the vehicle
// stops, drives to its waiting point (its order held meanwhile, as in a
// wait) and asks again each second there. Through the narrow (out by its
// far end and clear of the lead-in there), or off any way through it, it
// lets go.
//
// Two vehicles that meet inside a narrow anyway (after a load, a script's
// spawn, a narrow found late) settle it: whoever has the shorter way back
// out backs straight out to its entrance and waits its turn.

#include <cstdint>
#include <vector>

class CNarrows;
struct Point2d;
class CPolygon;
class CUnit;
class CVehicle;
namespace traffic {
struct Verdict;
}

namespace narrowtraffic {

// A vehicle asks for a narrow once its way enters it this close ahead.
inline constexpr double kAskReach = 50.0;
// Nearer than this to its waiting point, a vehicle waits where it stands.
inline constexpr double kAtWaitingPoint = 3.0;

// Before a drive along way (from where the vehicle stands) is planned:
// true to plan it (through no narrow, through one it holds, or through one
// still far enough ahead to ask for on the way); false when the narrow is
// held against it and the vehicle waits instead (at or on its way to its
// waiting point, or backing out of the narrow): until is then when that
// plan ends.
bool BeforeDrive(CVehicle& vehicle, const CPolygon& way, double t, double& until);
// The drive planned after BeforeDrive passed no check (why), the vehicle
// holding a narrow: outside it (at its waiting point, its way in hemmed in
// by the bank or by hulls), it drives straight to the entrance, or else by
// a lead-in straight out from it, and on through to beyond the other end,
// its order taken up again there; in it, straight on out beyond the other
// end (a plan round a hull far beyond may find no way while the narrow
// hems its route in), backing out to the lead-in first when that fails in
// its mouth. Beyond the other end is past the lead-in there where that
// drive passes (room to go round those waiting on that side), else just
// clear of the narrow. With no such drive for a vehicle waiting its turn
// in the way, that one is asked to make way and this one waits, letting
// the narrow go when outside it. True when any of that happened (until:
// when that plan ends); false when it holds no narrow or what stops it
// stands for good (the order is then given up).
bool ReachNarrow(CVehicle& vehicle, double t, const traffic::Verdict& why, double& until);
// Each step of a ground vehicle: it lets go of a narrow behind it or off
// its way, and asks for the one it is about to enter.
void EachStep(CVehicle& vehicle, double t);
// Whether the vehicle waits for its turn at a narrow.
bool Waits(const CVehicle& vehicle);
// The waiting vehicle stands in the way of one that does not wait itself
// (holding the narrow, on its way in or out, let go on the far side, or
// passing by): it moves on to another waiting point, or, with none it can
// drive to, steps aside along its own axis off the way the other heads, or
// (standing along that way) drives off to one side of it; the other waits
// for it meanwhile.
void MakeWay(const CVehicle& waiting, const CVehicle& holder);
// The vehicle asks the waiting one in its way to make way, and waits a
// second for it.
void WaitForItToMakeWay(CVehicle& vehicle, const CVehicle& waiting, double t);
// Whether a manoeuvre of the vehicle to the point (its hull moved there)
// takes it into a narrow it does not hold, or deeper in; or, waiting its
// turn, into the lead-in before the narrow or the room beyond it where
// those coming out drive on, or deeper in, along or across: one without
// its turn there stands in the way of those whose turn it is, and its own
// line behind it (or theirs, come in) hems it in there.
bool IntoNarrowWithoutTurn(const CVehicle& vehicle, const Point2d& to);
// Whether both wait for (or are on their way to) the same entrance of the
// same narrow: the one behind queues rather than going round.
bool SameLine(const CVehicle& a, const CVehicle& b);
// Of two whose turn came at the same entrance of the same narrow, whether
// a goes in after b: its hull is wholly behind b's along the way in
// (further short of the entrance, or less far into the narrow).
bool GoesAfter(const CVehicle& a, const CVehicle& b);
// The holds of the vehicles that stand in a narrow (or, bound away from
// it, in the lead-in beyond an end) with a drive under way, rebuilt from
// where they stand and where their orders lead (a loaded game, narrows
// found anew). Where both ways stand in one narrow, the way with the
// shorter way back out gets none: its vehicles back out when they take
// their orders up again.
void RebuildHolds(CNarrows& narrows, const std::vector<CUnit*>& vehicles);

}  // namespace narrowtraffic
