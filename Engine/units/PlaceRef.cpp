/*
 * Refers to a place that is either a fixed point or a unit known by its id. The unit is looked up
 * again at each query, so the reference holds no pointer that could outlive it. SetUnit and
 * Release form a pair that keeps the unit's mAssaulters count, and the position queries fall back
 * to the stored point when no unit is found.
 */
#include "Engine/units/PlaceRef.h"

#include <cstring>

#include "Engine/core/ByteOrder.h"
#include "Engine/core/SaveBuffer.h"
#include "Engine/math/QuadTree.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/terrain/TerrainMesh.h"
#include "Engine/units/RawImage.h"
#include "Engine/units/Unit.h"
#include "Engine/units/UnitWorld.h"

namespace {

// Ground height at a point; 0 without a terrain.
float GroundHeight(const Point2d& p) {
    const CTerrainManager* terrain = CTerrainManager::Instance();
    const CTerrainMesh* mesh = terrain ? terrain->GetMesh() : nullptr;
    return mesh ? mesh->GetHeight(float(p.x), float(p.y)) : 0.0f;
}

}  // namespace

// Does not lower the count of a unit set before; call Release first when replacing a unit.
void CPlaceRef::SetPoint(const Point2d& point) {
    mPoint = point;
    mUnitId = -1;
}

void CPlaceRef::SetUnit(CUnit* unit) {
    mPoint = {0.0, 0.0};
    mUnitId = unit ? unit->mID : -1;
    if (unit) ++unit->mAssaulters;
}

// The id stays in place, so a second call would lower the count again: call it once for each
// SetUnit. Returns null, with nothing counted down, when the unit is no longer found.
CUnit* CPlaceRef::Release() {
    CUnit* unit = GetUnit();
    if (unit) --unit->mAssaulters;
    return unit;
}

CUnit* CPlaceRef::GetUnit() const {
    if (mUnitId == -1) return nullptr;
    const AUnitWorld* world = GetUnitWorld();
    return world ? world->getUnit(mUnitId) : nullptr;
}

void CPlaceRef::GetPosition(Point2d* out) const {
    // For a unit that has vanished this gives (0, 0), the point SetUnit stored, so ask IsGone
    // before relying on the position.
    const CUnit* unit = GetUnit();
    *out = unit ? unit->mPosition : mPoint;
}

void CPlaceRef::GetPosition3(float out[3]) const {
    CUnit* unit = GetUnit();
    // A unit with a body answers with the body's own height; a unit without one, or a point, is
    // placed on the ground.
    if (const CQuadTreeItem* body = unit ? unit->GetBody() : nullptr) {
        out[0] = body->mPosition.x;
        out[1] = body->mPosition.y;
        out[2] = body->mPosition.z;
        return;
    }
    const Point2d& p = unit ? unit->mPosition : mPoint;
    out[0] = float(p.x);
    out[1] = float(p.y);
    out[2] = GroundHeight(p);
}

bool CPlaceRef::IsGone() const {
    if (IsPoint()) return false;
    const CUnit* unit = GetUnit();
    return !unit || unit->IsDying();
}

int32_t CPlaceRef::GetTargetKind() const {
    const CUnit* unit = GetUnit();
    return unit ? unit->mKind : -1;
}

void CPlaceRef::ToImage(uint8_t* out) const {
    std::memset(out, 0, kImageBytes);
    StoreLEDouble(out, mPoint.x);
    StoreLEDouble(out + 8, mPoint.y);
    StoreLE32(out + 16, uint32_t(mUnitId));
}

// Restores the id alone and, unlike SetUnit, leaves the unit's mAssaulters untouched.
void CPlaceRef::FromImage(const uint8_t* in) {
    mPoint = {LoadLEDouble(in), LoadLEDouble(in + 8)};
    mUnitId = int32_t(LoadLE32(in + 16));
}

bool CPlaceRef::Save(CSaveBuffer& buffer) const { return SaveRawImage(buffer, *this); }

bool CPlaceRef::Load(CSaveBuffer& buffer) { return LoadRawImage(buffer, *this); }
