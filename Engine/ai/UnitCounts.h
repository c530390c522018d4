#pragma once
// Counting the units of a region: the AI world's region counts (the region
// triggers, the info library's counts).
//
// A count takes the units of a mask and of who counts whose position the
// region contains, soldiers first and then vehicles, each in the order of
// their ids; it stops at max, and the last unit counted is the one it
// names. The order is the units' own, never a tree's, so a count gives the
// same answer whatever way its units were found.
//
// UnitCountGrid holds the units once in a grid of cells (a few units each)
// for a batch of counts, the trigger check: a count walks the cells of its
// region's bounds, takes the units of a cell wholly inside without testing
// their positions, skips a cell wholly outside, and tests the units of the
// cells its region's edge crosses. Its cost follows the units near the
// region, not every unit.

#include <cstdint>
#include <utility>
#include <vector>

#include "Engine/ai/UnitRegion.h"

class CQuadTree;
class CUnit;

// Which units a count takes.
struct UnitCountFilter {
    UnitCountFilter(int32_t typeMask, UnitWho whoCounts = UnitWho::Anyone()) : mask(typeMask), who(whoCounts) {}
    int32_t mask;  // unit type bits: soldier 1, tank 2 .. gun 64
    UnitWho who;
};

// Gathers the units a count takes, in any order, and names the count and
// the last unit counted.
class UnitTally {
public:
    // max 0 or UINT32_MAX: no limit. kept: room for the ranks under a limit.
    UnitTally(uint32_t max, std::vector<std::pair<uint64_t, CUnit*>>& kept);
    // rank: the unit's place in the counting order.
    // n units at once, whose last is unit, under no limit.
    bool AddMany(uint32_t n, uint64_t lastRank, CUnit* unit) {
        if (mLimited) return false;
        mCount += n;
        if (n > 0 && (!mBest || lastRank > mBestRank)) {
            mBest = unit;
            mBestRank = lastRank;
        }
        return true;
    }
    void Add(uint64_t rank, CUnit* unit) {
        ++mCount;
        if (mLimited)
            mKept.emplace_back(rank, unit);
        else if (!mBest || rank > mBestRank) {
            mBest = unit;
            mBestRank = rank;
        }
    }
    // The count; *last is the last unit counted (untouched when none is).
    uint32_t Finish(CUnit** last);

    // The place of a unit in the counting order.
    static uint64_t Rank(bool vehicle, int32_t id) { return (uint64_t(vehicle) << 32) | uint32_t(id); }

private:
    uint32_t mMax;
    bool mLimited;
    std::vector<std::pair<uint64_t, CUnit*>>& mKept;
    uint32_t mCount = 0;
    CUnit* mBest = nullptr;
    uint64_t mBestRank = 0;
};

// A count over the units the trees hold, found through the trees (one
// count on its own: a script's question).
uint32_t CountUnitsInTrees(CQuadTree* soldiers, CQuadTree* vehicles, const UnitRegion& region,
                           const UnitCountFilter& filter, CUnit** last, uint32_t max);

class UnitCountGrid {
public:
    // Takes the units filed in the soldier and vehicle trees now.
    void Build(CQuadTree* soldiers, CQuadTree* vehicles);
    uint32_t Count(const UnitRegion& region, const UnitCountFilter& filter, CUnit** last, uint32_t max);

    // A unit as the grid keeps it.
    struct Entry {
        double x, y;
        uint64_t rank;
        int32_t typeFlag;
        int32_t side;
        int32_t player;
        bool vehicle;
        CUnit* unit;
    };

private:
    // What a cell wholly inside a region gives a count of every kind, for
    // anyone (slot 3) or for side 0, 1 or 2: the units and the last of them.
    struct CellSum {
        uint32_t count[4] = {};
        uint64_t lastRank[4] = {};
        CUnit* last[4] = {};
        bool everyKind = true;  // every unit has a kind a full mask takes
    };

    UnitCellGrid mGrid;
    std::vector<Entry> mUnits;         // by cell
    std::vector<uint32_t> mCellStart;  // mUnits[mCellStart[c] .. mCellStart[c + 1])
    std::vector<CellSum> mSums;
    std::vector<UnitRegion::Cover> mCovers;
    std::vector<std::pair<uint64_t, CUnit*>> mKept;
};
