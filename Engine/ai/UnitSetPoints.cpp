// The AI world's strategic and bonus points: the two lists, the players'
// sets, the readers of the level's point files and what the world's frame
// draws of them.
#include "ailib/aarmament.h"
#include "Engine/ai/UnitSet.h"
#include "Engine/core/TxtSet.h"
#include "Engine/scene/UnitServices.h"
#include "Engine/scene/LevelFileNames.h"

namespace {

// The text of a point's name, or the name itself.
WString DisplayName(const WString& name) {
    const CTxtSet* texts = CTxtSet::Instance();
    return texts ? texts->GetText(name) : name;
}

// Scans from the front, so with duplicate names the lowest index wins; -1 means no match. The
// comparison is against mName, not the display text. The result works as an id because the add
// methods set mIndex to the point's place in the same list.
template <class Point>
int32_t IdOfName(const std::vector<std::unique_ptr<Point>>& points, const WString& name) {
    for (size_t i = 0; i < points.size(); ++i) {
        if (points[i]->mName == name) return int32_t(i);
    }
    return -1;
}

// The cast to unsigned lets one comparison reject both bad ends: -1 becomes 4294967295, which is
// past the end just as an index equal to the size is. The list keeps ownership, so the pointer
// dies when the list is cleared.
template <class Point>
Point* PointAt(const std::vector<std::unique_ptr<Point>>& points, int32_t index) {
    return uint32_t(index) < points.size() ? points[uint32_t(index)].get() : nullptr;
}

// Appends without emptying the output, so earlier entries stay. Hidden points get a view too, with
// shown false, which keeps the views in list order.
template <class Point>
void AppendViews(const std::vector<std::unique_ptr<Point>>& points, std::vector<UnitPointView>& out) {
    for (const auto& point : points) {
        UnitPointView view;
        view.shown = point->mVisible != 0;
        view.x = point->mPosition.x;
        view.y = point->mPosition.y;
        view.owner = point->mOwner;
        out.push_back(view);
    }
}

}  // namespace

void CUnitSet::pointViews(bool bonus, std::vector<UnitPointView>& out) const {
    if (bonus)
        AppendViews(mBonusPoints, out);
    else
        AppendViews(mStrategicPoints, out);
}

int32_t CUnitSet::addStrategicPoint(const WString& name, int32_t food, int32_t ammo, int32_t fuel,
                                    const CPolygon& outline, int32_t visible, const WString& objectId,
                                    const WString& screenShot, const WString& displayName, const Point2d& position) {
    auto point = std::make_unique<CStrategicPoint>(name, position, outline, objectId, screenShot, visible,
                                                   double(food), double(ammo), double(fuel));
    // Taken before the push, so the size is the slot the point is about to fill: the first point
    // gets 0, the next 1.
    point->mIndex = int32_t(mStrategicPoints.size());
    point->mDisplayName = displayName;
    mStrategicPoints.push_back(std::move(point));
    return mStrategicPoints.back()->mIndex;
}

int32_t CUnitSet::addBonusPoint(const WString& name, int32_t visible, const WString& objectId,
                                const WString& screenShot, const WString& displayName, const WString& bonusTextId,
                                const Point2d& position) {
    auto point = std::make_unique<CBonusPoint>(name, objectId, screenShot, position, visible, bonusTextId);
    point->mIndex = int32_t(mBonusPoints.size());
    point->mDisplayName = displayName;
    mBonusPoints.push_back(std::move(point));
    return mBonusPoints.back()->mIndex;
}

void CUnitSet::clearStrategicPoints() {
    // The sets only point into the list: they go with it, or they would
    // hold freed points.
    for (CStrategicPointSet& set : mPlayerPoints) set.Clear();
    mStrategicPoints.clear();
}

namespace {

void AddStrategicPoints(CUnitSet& world, const std::vector<StrategicPointEntry>& entries) {
    world.mStrategicPoints.reserve(entries.size());
    for (const StrategicPointEntry& e : entries) {
        // The amounts pass through int32_t parameters and become doubles again in
        // addStrategicPoint, so no fraction reaches the point. The raw name stays the lookup key,
        // while its text goes in separately for display.
        world.addStrategicPoint(e.name, SaturatingTrunc(e.food), SaturatingTrunc(e.ammo), SaturatingTrunc(e.fuel),
                                e.outline, e.visible, e.objectId, e.screenShot, DisplayName(e.name), e.position);
    }
}

void AddBonusPoints(CUnitSet& world, const std::vector<BonusPointEntry>& entries) {
    world.mBonusPoints.reserve(entries.size());
    for (const BonusPointEntry& e : entries) {
        world.addBonusPoint(e.name, e.visible, e.objectId, e.screenShot, DisplayName(e.name), e.bonusTextId,
                            e.position);
    }
}

}  // namespace

// The old points go before the read, so a failed read returns 0 and leaves the list empty. Entries
// are gathered locally first, so a failure adds none of them.
int32_t CUnitSet::loadStrategicPoints(const WString& path) {
    clearStrategicPoints();
    std::vector<StrategicPointEntry> entries;
    if (!ReadStrategicPointsFile(String(path), entries)) return 0;
    AddStrategicPoints(*this, entries);
    return 1;
}

int32_t CUnitSet::readStrategicPoints(const uint8_t* data, size_t size) {
    clearStrategicPoints();
    std::vector<StrategicPointEntry> entries;
    if (!ReadStrategicPointsBytes(data, size, entries, LevelFileText(LevelFile::kStrategicPoints))) return 0;
    AddStrategicPoints(*this, entries);
    return 1;
}

// Bonus points are in no player set, so clearing the list is enough here.
int32_t CUnitSet::loadBonusPoints(const WString& path) {
    mBonusPoints.clear();
    std::vector<BonusPointEntry> entries;
    if (!ReadBonusPointsFile(String(path), entries)) return 0;
    AddBonusPoints(*this, entries);
    return 1;
}

int32_t CUnitSet::readBonusPoints(const uint8_t* data, size_t size) {
    mBonusPoints.clear();
    std::vector<BonusPointEntry> entries;
    if (!ReadBonusPointsBytes(data, size, entries, LevelFileText(LevelFile::kBonusPoints))) return 0;
    AddBonusPoints(*this, entries);
    return 1;
}

int32_t CUnitSet::getStrategicPointId(const WString& name) const { return IdOfName(mStrategicPoints, name); }

int32_t CUnitSet::getBonusPointId(const WString& name) const { return IdOfName(mBonusPoints, name); }

// The result -1 covers both an index outside the list and a point that belongs to nobody.
int32_t CUnitSet::getStrategicPointOwner(int32_t index) const {
    const CStrategicPoint* point = PointAt(mStrategicPoints, index);
    return point ? point->mOwner : -1;
}

int32_t CUnitSet::getBonusPointOwner(int32_t index) const {
    const CBonusPoint* point = PointAt(mBonusPoints, index);
    return point ? point->mOwner : -1;
}

// Keeps mOwner and the player sets in step. Moving a point from player 0 to player 2 with one set
// present takes it out of set 0, grows the sets to three and adds it to set 2.
void CUnitSet::giveStrategicPoint(int32_t owner, int32_t index) {
    CStrategicPoint* point = PointAt(mStrategicPoints, index);
    if (!point || point->mOwner == owner) return;
    // Checked before anything changes, so an unknown player leaves the point with its present
    // owner. -1 is let through because it means taking the point from everyone.
    if (owner != -1 && uint32_t(owner) >= mPlayerSides.size()) return;
    // Must run while mOwner still names the old player. For an unowned point, -1 yields null here
    // and nothing is removed.
    if (CStrategicPointSet* old = getPlayerPoints(point->mOwner)) old->Remove(point);
    point->mOwner = -1;
    if (owner == -1) return;
    // Growing may move the sets in memory, so pointers got earlier from getPlayerPoints must not
    // be kept across this call.
    if (mPlayerPoints.size() <= uint32_t(owner)) mPlayerPoints.resize(uint32_t(owner) + 1);
    // Repeated on every give, so a set just made by the resize has its source before the point is
    // added.
    mPlayerPoints[uint32_t(owner)].SetSource(&mStrategicPoints);
    mPlayerPoints[uint32_t(owner)].Add(point);
    point->mOwner = owner;
}

void CUnitSet::giveBonusPoint(int32_t owner, int32_t index) {
    if (CBonusPoint* point = PointAt(mBonusPoints, index)) point->mOwner = owner;
}

void CUnitSet::setStrategicPointObjectId(int32_t index, const WString& text) {
    if (CStrategicPoint* point = PointAt(mStrategicPoints, index)) point->mObjectId = text;
}

// Sets are made on demand by giveStrategicPoint, so null can also mean a valid player who has not
// been given a point yet.
CStrategicPointSet* CUnitSet::getPlayerPoints(int32_t player) {
    return uint32_t(player) < mPlayerPoints.size() ? &mPlayerPoints[uint32_t(player)] : nullptr;
}
