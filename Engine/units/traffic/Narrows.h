#pragma once
// Narrows: stretches of ground where the gap between two vehicle-bounding
// areas is narrower than two of the widest hulls side by side and a margin,
// so that two vehicles cannot pass each other there (a causeway between two
// arms of water, a lane between two houses). They are found once from the
// areas; each is a rectangle along its way with an entrance at either end
// and, outside each entrance and off the way, waiting points along the
// banks.
//
// Vehicles take a narrow in turn. It is held by the vehicles going through
// it one way (they follow each other in); one coming the other way waits at
// a waiting point of its entrance until the narrow is empty, then holds it.
// Those waiting at an entrance go in in the order they came; a side that
// keeps coming lets the other through once someone there has waited
// kPatience and kBatch of its own went in since its turn began (one at a
// time each way would leave the narrow empty most of the time, each
// vehicle coming from its waiting point); an empty narrow goes to the side
// that waited longest, but once someone there has waited kPatience, to the
// side whose turn did not come last (a long line on one side would
// otherwise take every turn). One in a line that stopped asking (it cannot
// move) holds up nobody until it asks again.
//
// The holds are derived state, kept per vehicle id; the vehicles' side of
// the rules (asking before they enter, letting go behind them, settling a
// meeting inside) is NarrowTraffic.h.

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "Engine/math/Ground2d.h"
#include "Engine/math/Polygon.h"

struct NarrowStretch {
    // The stretch: its heading runs from entrance 0 to entrance 1, its
    // width reaches the areas on either side.
    OrientedRect area;
    // On the way's middle line at either end.
    Point2d entrance[2];
    // Outside each entrance, off the way along the banks: where vehicles
    // wait their turn, nearest first.
    std::vector<Point2d> waits[2];
};

// Where a way runs through a narrow.
struct NarrowPass {
    int32_t narrow = -1;
    // The entrance it comes in by.
    int32_t from = 0;
    // Where it enters, and how far along the way that is (0: it starts
    // inside).
    Point2d entry;
    double before = 0.0;
};

class CNarrows {
public:
    // The gap must let two of the widest hulls pass each other, each
    // keeping a give-way clearance: 4 m a side.
    static constexpr double kMargin = 8.0;
    // Someone waiting this long at the other end stops the side that holds
    // the narrow from letting more in.
    static constexpr double kPatience = 10.0;
    // A side whose turn it is lets this many in before the other side's
    // patience ends its turn.
    static constexpr int32_t kBatch = 4;
    // A vehicle in a line that has not asked for this long (it cannot
    // move: out of fuel, broken down, its crew gone; one waits a second
    // between asks, or drives to its waiting point) holds up nobody.
    static constexpr double kAskedLately = 30.0;
    // Waiting points lie this far off a bank of the narrow, out beyond its
    // entrance: a hull there leaves too little room between it and the bank
    // for a way round it, and room to turn.
    static constexpr double kWaitOffBank = 10.0;

    // Finds the narrows between the areas (closed rings) for hulls at most
    // widestHull wide; the holds go with the old ones. Only the ground
    // (the level's, when given) and the gap around it is searched: the work
    // grows with the level's size and the areas' corners, never with how
    // far a corner lies out.
    void Build(const std::vector<const CPolygon*>& areas, double widestHull, const Rect2d* ground = nullptr);
    // What the last Build did: the boundary samples it took, the chords it
    // kept and the pairs of chords it compared.
    struct Work {
        size_t samples = 0;
        size_t chords = 0;
        size_t pairs = 0;
    };
    const Work& LastWork() const { return mWork; }
    void Clear();
    bool IsEmpty() const { return mNarrows.empty(); }
    const std::vector<NarrowStretch>& All() const { return mNarrows; }
    // The hull width the narrows were found for (0 before any Build).
    double WidestHull() const { return mWidestHull; }
    // The gap below which the areas make a narrow.
    double Gap() const { return 2.0 * mWidestHull + kMargin; }

    // The narrows the way (a polyline from its first point) runs through,
    // in the order it meets them: it starts or ends inside one, or goes in
    // and on along it at least half its length (not one clipping a corner).
    std::vector<NarrowPass> PassesOnWay(const CPolygon& way) const;
    // The narrow whose stretch the hull overlaps; -1 for none.
    int32_t Under(const OrientedRect& hull) const;
    // Whether a vehicle may stand at the point as at a waiting point: as
    // far from every area and narrow as kWaitOffBank.
    bool OpenGround(const Point2d& at) const;
    // How far a point inside the narrow lies from entrance from, along the
    // way: the way back out for one that came in there.
    double WayBack(int32_t narrow, int32_t from, const Point2d& at) const;

    // ---- turns, by vehicle id
    // What a vehicle has to do with a narrow: the pass its way makes, and
    // whether it holds the narrow (and has been inside it) or waits.
    struct Use {
        NarrowPass pass;
        bool holds = false;
        bool entered = false;
        bool waits = false;
        double since = 0.0;  // waiting since, or holding since
        double asked = 0.0;  // when it last asked for its turn
        // The narrows its way runs through after this one, in order.
        std::vector<NarrowPass> later;
        // Where it waited in the way of one taking the narrow: it waits
        // elsewhere.
        std::vector<Point2d> cleared;
        // The last vehicle it stood in the way of (-1: none).
        int32_t clearFor = -1;
    };
    // Notes the pass of a vehicle's way (not yet asked for) and the passes
    // after it: any other use of it goes; one of the same narrow and way
    // keeps its hold or place.
    void Note(int32_t id, const NarrowPass& pass, const std::vector<NarrowPass>& later = {});
    // Through its narrow: the next pass of its way, noted (true), or none
    // left (false) and the vehicle has no use any more.
    bool Next(int32_t id);
    // The vehicle asks to go in by entrance from at time t: true when it
    // holds the narrow (already, or from now); false when it waits, in its
    // place in the line of its entrance.
    bool Ask(int32_t id, const NarrowPass& pass, double t);
    // Holds it whatever the line (a hold rebuilt from where the vehicle
    // stands, a meeting settled in its favour).
    void Take(int32_t id, const NarrowPass& pass, bool entered);
    // Every hold and wait of the vehicle goes.
    void Leave(int32_t id);
    // Its hold is taken back (another settled a meeting inside): it asks
    // again before it enters, its pass kept.
    void Revoke(int32_t id);
    void MarkEntered(int32_t id);
    // The waiting vehicle stands in the way of one taking the narrow (for,
    // when known): it waits away from there from now on.
    void ClearOf(int32_t id, const Point2d& at, int32_t forId = -1);
    const Use* UseOf(int32_t id) const;
    // The vehicles that hold the narrow, in id order.
    std::vector<int32_t> Holders(int32_t narrow) const;
    // The entrance the narrow is held from; -1 while nobody holds it.
    int32_t HeldFrom(int32_t narrow) const;
    // Whether a vehicle waits at the entrance.
    bool Waiting(int32_t narrow, int32_t from) const;
    // The waiting point of a vehicle that waits: the one of its place in
    // the line (the last when the line is longer), skipping those for which
    // taken answers true. False when the entrance has none.
    template <class Taken>
    bool WaitingPoint(int32_t id, Point2d& at, Taken taken) const {
        const Use* use = UseOf(id);
        if (!use || use->pass.narrow < 0) return false;
        const std::vector<Point2d>& points = mNarrows[size_t(use->pass.narrow)].waits[use->pass.from];
        if (points.empty()) return false;
        for (size_t k = size_t(PlaceInLine(id)); k < points.size(); ++k)
            if (!taken(points[k])) {
                at = points[k];
                return true;
            }
        at = points.back();
        return true;
    }
    // The uses of every vehicle, by id (the sweep of vehicles gone).
    const std::map<int32_t, Use>& Uses() const { return mUses; }
    // Every hold and wait, the narrows themselves kept.
    void ClearTurns() {
        mUses.clear();
        mTurns.assign(mNarrows.size(), Turn{});
    }

private:
    // The side a narrow's turn is with and how many went in since it began.
    struct Turn {
        int32_t from = -1;
        int32_t admitted = 0;
    };
    // One more goes in from the entrance; a fresh turn (the narrow was
    // empty, or held the other way) counts from none.
    void Admit(int32_t narrow, int32_t from, bool fresh);

    // How many wait before the vehicle at its entrance.
    int32_t PlaceInLine(int32_t id) const;

    std::vector<NarrowStretch> mNarrows;
    // The areas they were found between.
    std::vector<CPolygon> mAreas;
    double mWidestHull = 0.0;
    Work mWork;
    std::map<int32_t, Use> mUses;
    std::vector<Turn> mTurns;
};
