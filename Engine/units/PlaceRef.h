#pragma once
// What a unit with a body attacks or was sent to attack: a ground point, or
// a unit by id. While it names a unit it is counted in that unit's
// mAssaulters; owners call Release before they delete or replace a
// reference that may name a unit. The unit is looked up in the AI world on
// every use, so a reference outlives the unit it names.
//
// Record (24 bytes): x, y (doubles), unit id (int32, -1 for a point), 4
// reserved bytes (zero). A loaded reference is taken as stored: the unit's
// count is not raised again.

#include <cstdint>

#include "Engine/math/Ground2d.h"

class CSaveBuffer;
class CUnit;

class CPlaceRef {
public:
    static constexpr int kImageBytes = 24;

    void SetPoint(const Point2d& point);
    // Names the unit (the point becomes (0, 0)) and counts itself in it;
    // null names the point (0, 0).
    void SetUnit(CUnit* unit);
    // The named unit, uncounted; null for a point or a unit that is gone.
    CUnit* Release();
    // The named unit from the AI world; null for a point or an empty slot.
    CUnit* GetUnit() const;
    // The named unit's position while it exists, else the stored point.
    void GetPosition(Point2d* out) const;
    // The named unit's 3-D position as filed in the AI world's trees (a
    // unit without a body: its ground position at terrain height); else the
    // stored point at terrain height.
    void GetPosition3(float out[3]) const;
    // A unit reference whose unit no longer exists or has begun to die.
    bool IsGone() const;
    bool IsPoint() const { return mUnitId == -1; }
    // The named unit's kind; -1 for a point or a unit that is gone.
    int32_t GetTargetKind() const;

    void ToImage(uint8_t* out) const;
    void FromImage(const uint8_t* in);
    bool Save(CSaveBuffer& buffer) const;
    bool Load(CSaveBuffer& buffer);

    Point2d mPoint;
    int32_t mUnitId = -1;
};
