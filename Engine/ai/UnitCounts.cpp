/*
 * Counts the units of a region in two ways: CountUnitsInTrees queries the trees afresh for one
 * count, while UnitCountGrid files the units once in Build and then answers a batch of counts from
 * that copy. Both grow the region's bounds to find candidates and let a UnitTally settle the
 * number and the last unit by rank. Build must run again before Count can see units that have
 * moved, changed sides or gone, as the grid keeps positions, sides and bare unit pointers from the
 * time it ran.
 */
#include "Engine/ai/UnitCounts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Engine/math/QuadTree.h"
#include "Engine/units/Unit.h"

namespace {

using Entry = UnitCountGrid::Entry;

// Units per cell the grid aims at, and its most cells along a side.
constexpr size_t kUnitsPerCell = 8;
constexpr double kMaxCellsPerSide = 256.0;

Entry EntryOf(CUnit& unit, bool vehicle) {
    return Entry{unit.mPosition.x, unit.mPosition.y, UnitTally::Rank(vehicle, unit.mID), unit.mTypeFlag,
                 unit.mSide,       unit.mPlayer,     vehicle,                             &unit};
}

bool Placed(const Entry& e) { return std::isfinite(e.x) && std::isfinite(e.y); }

// Whether the filter takes the unit: soldiers by the mask's soldier bit,
// vehicles by a bit of their type flag (a mask without vehicle bits takes
// none), then who counts.
inline bool Takes(const UnitCountFilter& filter, const Entry& e) {
    // With mask 3 a soldier passes and so does a vehicle of type flag 2, while a vehicle of flag 4
    // fails. A soldier's own type flag is not looked at.
    if (e.vehicle ? !(filter.mask & kTypeVehicle) || !(e.typeFlag & filter.mask) : !(filter.mask & kTypeSoldier))
        return false;
    switch (filter.who.kind) {
    case UnitWho::kSide: return e.side == filter.who.value;
    case UnitWho::kPlayer: return e.player == filter.who.value;
    default: return true;
    }
}

// Every item a tree holds.
CQuadTreeItem* Everything(CQuadTree& tree) { return tree.QueryRect(Rect2d{-1e30, -1e30, 1e30, 1e30}); }

// A region's bounds, grown past the rounding of positions and of the
// trees' float boxes.
Rect2d Grown(const Rect2d& b) {
    // The margin is at least 1 and grows with the coordinates: bounds reaching 2000 get 1.002 on
    // each side. It widens the search only; a unit it lets in must still pass the region's own
    // test.
    const double m = 1.0 + 1e-6 * std::max({std::fabs(b.minX), std::fabs(b.minY), std::fabs(b.maxX), std::fabs(b.maxY)});
    return Rect2d{b.minX - m, b.minY - m, b.maxX + m, b.maxY + m};
}

}  // namespace

// ---- tally

UnitTally::UnitTally(uint32_t max, std::vector<std::pair<uint64_t, CUnit*>>& kept)
    : mMax(max == 0 ? UINT32_MAX : max), mLimited(mMax != UINT32_MAX), mKept(kept) {
    mKept.clear();
}

uint32_t UnitTally::Finish(CUnit** last) {
    if (mCount == 0) return 0;
    if (!mLimited) {
        if (last) *last = mBest;
        return mCount;
    }
    // The count stops at max: the unit it stops at is the max-th in order.
    const size_t k = std::min<size_t>(mCount, mMax) - 1;
    // With ranks 10, 4, 7, 1, 9 and max 3, k is 2 and the unit of rank 7 is named. Only that one
    // place has to be right, so a full sort is not needed; with fewer units than max, k falls on
    // the highest rank.
    std::nth_element(mKept.begin(), mKept.begin() + long(k), mKept.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    if (last) *last = mKept[k].second;
    return uint32_t(k + 1);
}

// ---- through the trees

uint32_t CountUnitsInTrees(CQuadTree* soldiers, CQuadTree* vehicles, const UnitRegion& region,
                           const UnitCountFilter& filter, CUnit** last, uint32_t max) {
    // Kept between calls so its storage is reused, and one for each thread so that counts on
    // different threads don't share it.
    thread_local std::vector<std::pair<uint64_t, CUnit*>> kept;
    UnitTally tally(max, kept);
    const Rect2d box = Grown(region.Bounds());
    const struct {
        CQuadTree* tree;
        bool vehicle;
        bool wanted;
    } trees[] = {{soldiers, false, (filter.mask & kTypeSoldier) != 0}, {vehicles, true, (filter.mask & kTypeVehicle) != 0}};
    for (const auto& t : trees) {
        if (!t.tree || !t.wanted) continue;
        for (CQuadTreeItem* item = t.tree->QueryRect(box); item; item = item->GetNextResult()) {
            CUnit* unit = CUnit::OfBody(item);
            if (!unit) continue;
            const Entry e = EntryOf(*unit, t.vehicle);
            if (Placed(e) && Takes(filter, e) && region.Contains({e.x, e.y})) tally.Add(e.rank, unit);
        }
    }
    return tally.Finish(last);
}

// ---- the grid

void UnitCountGrid::Build(CQuadTree* soldiers, CQuadTree* vehicles) {
    std::vector<Entry> all;
    for (const auto& [tree, vehicle] : {std::pair{soldiers, false}, std::pair{vehicles, true}}) {
        if (!tree) continue;
        for (CQuadTreeItem* item = Everything(*tree); item; item = item->GetNextResult())
            if (CUnit* unit = CUnit::OfBody(item)) {
                const Entry e = EntryOf(*unit, vehicle);
                // A unit at no real position is in no region.
                if (Placed(e)) all.push_back(e);
            }
    }
    Rect2d box{0.0, 0.0, 1.0, 1.0};
    if (!all.empty()) {
        box = Rect2d{all[0].x, all[0].y, all[0].x, all[0].y};
        for (const Entry& e : all) box.AddPoint({e.x, e.y});
    }
    // About kUnitsPerCell units a cell, the cells as square as the box allows.
    const double width = std::max(box.maxX - box.minX, 1e-3), height = std::max(box.maxY - box.minY, 1e-3);
    const double cells = std::max(1.0, double(all.size()) / double(kUnitsPerCell));
    // 256 units over 400 by 200 aim at 32 cells: nx is sqrt(32 x 2) = 8, ny is 32 / 8 = 4, and
    // each cell is 50 by 50.
    const double nx = std::clamp(std::round(std::sqrt(cells * width / height)), 1.0, kMaxCellsPerSide);
    const double ny = std::clamp(std::round(cells / nx), 1.0, kMaxCellsPerSide);
    mGrid.box = Rect2d{box.minX, box.minY, box.minX + width, box.minY + height};
    mGrid.nx = int32_t(nx);
    mGrid.ny = int32_t(ny);
    mGrid.cw = width / nx;
    mGrid.ch = height / ny;

    // The units by cell (a count needs no order within a cell).
    const size_t cellCount = size_t(mGrid.nx) * size_t(mGrid.ny);
    // A counting sort. Each cell's count goes one slot up, so the running sum turns counts 2, 0, 3
    // into starts 0, 2, 2, 5, and the extra last slot closes the final cell.
    mCellStart.assign(cellCount + 1, 0);
    std::vector<uint32_t> cellOf(all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        cellOf[i] = uint32_t(size_t(mGrid.Row(all[i].y)) * size_t(mGrid.nx) + size_t(mGrid.Column(all[i].x)));
        ++mCellStart[cellOf[i] + 1];
    }
    for (size_t c = 0; c < cellCount; ++c) mCellStart[c + 1] += mCellStart[c];
    mUnits.resize(all.size());
    std::vector<uint32_t> next(mCellStart.begin(), mCellStart.end() - 1);
    for (size_t i = 0; i < all.size(); ++i) mUnits[next[cellOf[i]]++] = all[i];

    mSums.assign(cellCount, CellSum());
    for (size_t c = 0; c < cellCount; ++c) {
        CellSum& sum = mSums[c];
        for (uint32_t i = mCellStart[c]; i < mCellStart[c + 1]; ++i) {
            const Entry& e = mUnits[i];
            // A vehicle whose type flag has no vehicle bit is refused by Takes even under a full
            // mask, yet it is added to the sums below. One such unit therefore bars the whole cell
            // from the shortcut in Count.
            sum.everyKind = sum.everyKind && (!e.vehicle || (e.typeFlag & kTypeVehicle) != 0);
            // A unit of side 1 goes into slots 3 and 1; one of side 5 only into slot 3.
            for (int slot : {3, e.side >= 0 && e.side <= 2 ? e.side : -1}) {
                if (slot < 0) continue;
                ++sum.count[slot];
                if (!sum.last[slot] || e.rank > sum.lastRank[slot]) {
                    sum.last[slot] = e.unit;
                    sum.lastRank[slot] = e.rank;
                }
            }
        }
    }
}

uint32_t UnitCountGrid::Count(const UnitRegion& region, const UnitCountFilter& filter, CUnit** last, uint32_t max) {
    UnitTally tally(max, mKept);
    const Rect2d b = Grown(region.Bounds());
    const Rect2d& g = mGrid.box;
    if (mUnits.empty() || b.minX > g.maxX || b.maxX < g.minX || b.minY > g.maxY || b.maxY < g.minY)
        return tally.Finish(last);
    const int32_t x0 = mGrid.Column(b.minX), x1 = mGrid.Column(b.maxX);
    const int32_t y0 = mGrid.Row(b.minY), y1 = mGrid.Row(b.maxY);
    region.CoverCells(mGrid, x0, y0, x1, y1, mCovers);
    // A full mask for anyone or one side of 0 to 2 takes a whole cell's
    // units from its sums.
    int slot = -1;
    if ((filter.mask & (kTypeSoldier | kTypeVehicle)) == (kTypeSoldier | kTypeVehicle)) {
        if (filter.who.kind == UnitWho::kAnyone) slot = 3;
        if (filter.who.kind == UnitWho::kSide && filter.who.value >= 0 && filter.who.value <= 2) slot = filter.who.value;
    }
    size_t k = 0;
    for (int32_t y = y0; y <= y1; ++y) {
        for (int32_t x = x0; x <= x1; ++x, ++k) {
            const UnitRegion::Cover cover = mCovers[k];
            if (cover == UnitRegion::kOutside) continue;
            const size_t cell = size_t(y) * size_t(mGrid.nx) + size_t(x);
            if (cover == UnitRegion::kInside && slot >= 0 && mSums[cell].everyKind) {
                const CellSum& sum = mSums[cell];
                // A limited tally refuses the sums, since finding the max-th unit needs each
                // unit's own rank; the loop below then adds them singly.
                if (tally.AddMany(sum.count[slot], sum.lastRank[slot], sum.last[slot])) continue;
            }
            for (uint32_t i = mCellStart[cell]; i < mCellStart[cell + 1]; ++i) {
                const Entry& e = mUnits[i];
                if (!Takes(filter, e)) continue;
                if (cover == UnitRegion::kPartly && !region.Contains({e.x, e.y})) continue;
                tally.Add(e.rank, e.unit);
            }
        }
    }
    return tally.Finish(last);
}
