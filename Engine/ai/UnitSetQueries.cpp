// The AI world's region, sight and shot-line queries, the drawing
// collection and the impact effects. Every query narrows its candidates
// through a tree first and walks the tree's result chain: none allocates.
#include <cmath>

#include "ailib/AreaPolygon.h"
#include "ailib/CoverPoint.h"
#include "ailib/MineField.h"
#include "Engine/ai/UnitSet.h"
#include "Engine/math/Frustum.h"
#include "Engine/math/ObstacleSet.h"
#include "Engine/models/ModelInstance.h"
#include "Engine/scene/Camera.h"
#include "Engine/scene/WaterLevel.h"
#include "Engine/particles/ParticleManager.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/terrain/TerrainMesh.h"
#include "Engine/units/SimpleUnit.h"
#include "Engine/units/Wreck.h"
#include "Engine/interface/LevelHooks.h"
#include "Engine/scene/UnitServices.h"
#include "Engine/world/CameraView.h"
#include "Engine/world/World.h"

namespace {

// Draw distances of soldiers, squared: near, mid, far; beyond far a
// soldier is updated but not filed.
constexpr double kNearSq = 150.0 * 150.0;
constexpr double kMidSq = 300.0 * 300.0;
constexpr double kFarSq = 600.0 * 600.0;
// Covers worth drawing.
constexpr float kShownCoverValue = 4.0f;

}  // namespace

// ---- region counts

uint32_t CUnitSet::countUnits(const UnitRegion& region, const UnitCountFilter& filter, CUnit** last, uint32_t max) {
    if (mCountBatch == 0 || (!mCountGridFresh && mCountsThroughTrees++ < kCountsBeforeGrid))
        return CountUnitsInTrees(getSoldierTree(), getVehicleTree(), region, filter, last, max);
    if (!mCountGridFresh) {
        if (!mCountGrid) mCountGrid = std::make_unique<UnitCountGrid>();
        mCountGrid->Build(getSoldierTree(), getVehicleTree());
        mCountGridFresh = true;
    }
    return mCountGrid->Count(region, filter, last, max);
}

void CUnitSet::beginUnitCounts() {
    if (mCountBatch++ == 0) unitsMayHaveChanged();
}

void CUnitSet::endUnitCounts() {
    if (mCountBatch > 0 && --mCountBatch == 0) unitsMayHaveChanged();
}

void CUnitSet::changePlayer(int32_t mask, int32_t from, int32_t to) {
    static constexpr struct {
        int32_t bit;
        KindList list;
    } kOrder[] = {{kTypeSoldier, kSquads}, {kTypeTank, kTanks}, {kTypeTruck, kTrucks}, {kTypeArmoredCar, kArmoredCars},
                  {kTypePlane, kPlanes},   {kTypeGun, kGuns},   {kTypeBoat, kBoats}};
    for (const auto& kind : kOrder) {
        if (!(mask & kind.bit)) continue;
        for (CUnit* unit : *mKindLists[kind.list])
            if (unit->mPlayer == from) unit->SetPlayer(to);
    }
}

// ---- sight, shot lines, mine fields

bool CUnitSet::isVisible(const Point2d& a, const Point2d& b) {
    CObstacleSet opaque;
    collectAreasOnSegment(Segment2d{a, b}, &opaque, kAreaOpaque);
    // One crossing means an end inside an area: only passing through blocks.
    return !opaque.CrossingsExceed(a, b, 1);
}

CQuadTree* CUnitSet::areaTree(int32_t kind) {
    switch (kind) {
    case kAreaSoldierBounding: return Built(mSoldierAreaTree);
    case kAreaVehicleBounding: return Built(mVehicleAreaTree);
    case kAreaOpaque: return Built(mOpaqueAreaTree);
    default: return nullptr;
    }
}

void CUnitSet::collectAreasOnSegment(const Segment2d& segment, CObstacleSet* set, int32_t kind) {
    CQuadTree* tree = areaTree(kind);
    if (!tree || !set) return;
    for (CQuadTreeItem* item = tree->QuerySegment(segment); item; item = item->GetNextResult())
        set->AddBorrowed(static_cast<CAreaPolygon*>(item));
}

void CUnitSet::collectAreasInRect(const Rect2d& rect, std::vector<const CPolygon*>& out, int32_t kind) {
    CQuadTree* tree = areaTree(kind);
    if (!tree) return;
    for (CQuadTreeItem* item = tree->QueryRect(rect); item; item = item->GetNextResult())
        out.push_back(static_cast<const CAreaPolygon*>(item));
}

void CUnitSet::collectGrownAreasOnSegment(const Segment2d& segment, double margin, CObstacleSet* set,
                                          int32_t kind) {
    CQuadTree* tree = areaTree(kind);
    if (!tree || !set) return;
    // Every area whose box comes within the margin of the segment's box:
    // one the segment only passes near is an obstacle once it is grown.
    Rect2d near = Rect2d::FromPoints(segment.a, segment.b);
    near.minX -= margin;
    near.minY -= margin;
    near.maxX += margin;
    near.maxY += margin;
    for (CQuadTreeItem* item = tree->QueryRect(near); item; item = item->GetNextResult())
        set->AddGrown(static_cast<CAreaPolygon*>(item), margin);
}

CUnit* CUnitSet::findVehicleOnSegment(const Point2d& a, const Point2d& b, const CUnit* leave) {
    CQuadTree* vehicles = getVehicleTree();
    if (!vehicles) return nullptr;
    Circle2d around;
    around.Set((a + b) * 0.5, (b - a).Length() / 2.0 + 1.0);
    CUnit* found = nullptr;
    double best = 1e51;
    for (CQuadTreeItem* item = vehicles->QueryCircle(around); item; item = item->GetNextResult()) {
        CUnit* unit = CUnit::OfBody(item);
        const auto* placed = dynamic_cast<const APlacedUnit*>(item);
        // A unit that left the world stays filed until the next purge.
        if (!unit || unit == leave || !placed || unit->mDead) continue;
        OrientedRect footprint;
        placed->GetFootprint(footprint);
        double t = 0.0;
        // Strictly between the ends, and strictly nearer: the first of equals stays.
        if (footprint.HitParam(a, b, t) && t > 0.0 && t < 1.0 && t < best) {
            best = t;
            found = unit;
        }
    }
    return found;
}

CMineField* CUnitSet::getMineFieldAt(const Point2d& point, double radius) {
    CQuadTree* tree = Built(mMineFieldTree);
    if (!tree) return nullptr;
    Circle2d circle;
    circle.Set(point, radius);
    CQuadTreeItem* first = tree->QueryCircle(circle);
    return first ? static_cast<CMineField*>(first) : nullptr;
}

// ---- drawing

void CUnitSet::collectVisibleUnits(const Box3& box, const Vector3& camera, const CFrustum* frustum) {
    // The bins hold one frame: a frame that is not collected leaves the
    // last one's, which nothing deletes meanwhile (update and clear empty
    // them before units go).
    clearBins();
    mCorpsesShown.clear();
    mWrecksShown.clear();
    mCoversShown.clear();
    ++mSeenFrame;
    const double now = mWorldTime;

    if (CQuadTree* soldiers = getSoldierTree()) {
        for (CQuadTreeItem* item = soldiers->QueryBox(box, frustum); item; item = item->GetNextResult()) {
            auto* soldier = dynamic_cast<CSimpleUnit*>(item);
            if (!soldier || soldier->RidesOutOfSight()) continue;
            if (!soldier->mShown || (mFogOfWar && !soldier->IsVisibleToPlayer())) continue;
            const Vector3& p = item->mPosition;
            const double dx = p.x - camera.x, dy = p.y - camera.y, dz = p.z - camera.z;
            const double d2 = dx * dx + dy * dy + dz * dz;
            soldier->UpdateVisual(now, d2);
            soldier->MarkSeen();
            if (d2 < kNearSq)
                mSoldiersNear.push_back(soldier);
            else if (d2 < kMidSq)
                mSoldiersMid.push_back(soldier);
            else if (d2 < kFarSq)
                mSoldiersFar.push_back(soldier);
        }
    }

    if (CQuadTree* vehicles = getVehicleTree()) {
        std::vector<CUnit*>* const bins[] = {nullptr,       &mTanksShown,  &mTrucksShown, &mArmoredCarsShown,
                                             &mPlanesShown, &mBoatsShown, &mGunsShown};
        mVehicleQuery = vehicles->QueryBox(box, frustum);
        for (CQuadTreeItem* item = mVehicleQuery; item; item = item->GetNextResult()) {
            auto* vehicle = dynamic_cast<CSimpleUnit*>(item);
            if (!vehicle || !vehicle->mShown) continue;
            // Planes and neutral vehicles are always drawn; the rest while
            // the player may see them or the fog is off.
            const int32_t kind = vehicle->CAIObject::mKind;
            if (mFogOfWar && kind != kUnitPlane && vehicle->mSide != kSideNeutral && !vehicle->IsVisibleToPlayer())
                continue;
            vehicle->UpdateVisual(now, double(Vector3::DistanceSq(camera, item->mPosition)));
            vehicle->MarkSeen();
            if (kind >= kUnitTank && kind <= kUnitGun) bins[kind]->push_back(vehicle);
        }
    }

    if (CQuadTree* wrecks = Built(mWreckTree)) {
        for (CQuadTreeItem* item = wrecks->QueryBox(box, frustum); item; item = item->GetNextResult()) {
            auto* wreck = static_cast<CWreck*>(item);
            wreck->mLastSeen = now;
            mWrecksShown.push_back(wreck);
        }
    }

    // Corpses keep no time of their own to stamp.
    if (CQuadTree* corpses = getCorpseTree()) {
        for (CQuadTreeItem* item = corpses->QueryBox(box, frustum); item; item = item->GetNextResult())
            if (auto* corpse = dynamic_cast<CAIObject*>(item)) mCorpsesShown.push_back(corpse);
    }

    const CWorld* world = CWorld::Instance();
    CQuadTree* covers = Built(mCoverTree);
    if (covers && world && world->mCoversShown == 1) {
        for (CQuadTreeItem* item = covers->QueryBox(box, frustum); item; item = item->GetNextResult()) {
            auto* cover = static_cast<CCoverPoint*>(item);
            if (cover->mValue > kShownCoverValue) mCoversShown.push_back(cover);
        }
    }
}

void CUnitSet::connectDrawHooks() {
    AIWorldHooks& ai = AIWorld();
    ai.strategicPoints = [this](std::vector<UnitPointView>& out) { pointViews(false, out); };
    ai.bonusPoints = [this](std::vector<UnitPointView>& out) { pointViews(true, out); };
    ai.collectVisibleUnits = [this](const Box3& box, const Vector3& eye, const CFrustum& frustum) {
        collectVisibleUnits(box, eye, &frustum);
    };
    // The editor's frame names no view: the current camera's.
    LevelHooks().collectVisibleUnits = [this] {
        if (const CCamera* camera = CurrentCamera())
            collectVisibleUnits(camera->mFrustum.GetBounds(), camera->mEye, &camera->mFrustum);
    };
    UnitServices().coversInFrustum = [this] { return int32_t(mCoversShown.size()); };
}

void CUnitSet::disconnectDrawHooks() {
    AIWorldHooks& ai = AIWorld();
    ai.strategicPoints = nullptr;
    ai.bonusPoints = nullptr;
    ai.collectVisibleUnits = nullptr;
    LevelHooks().collectVisibleUnits = nullptr;
    UnitServices().coversInFrustum = nullptr;
}

// ---- effects

void CUnitSet::spawnImpact(const String& groundTemplate, const String& waterTemplate, const Vector3& point) {
    if (CParticleManager* particles = GetParticleManager())
        particles->SpawnImpact(groundTemplate, waterTemplate, point);
}

void CUnitSet::spawnImpactOnGround(const String& groundTemplate, const String& waterTemplate,
                                   const Point2d& point) {
    const CTerrainManager* terrain = CTerrainManager::Instance();
    const CTerrainMesh* mesh = terrain ? terrain->GetMesh() : nullptr;
    // Without a terrain the ground is at the water level.
    const float height = mesh ? mesh->GetHeightAboveWater(point) : GetWaterLevel();
    spawnImpact(groundTemplate, waterTemplate, Vector3(float(point.x), float(point.y), height));
}
