#pragma once
// The positioned, saveable root of everything the AI world moves or fights
// with: a ground position, a heading, a kind code and a dead flag.
//
// Saved record: version int8 (0), position (two doubles), rotation (float),
// dead (byte), kind (int32).

#include <cstdint>

#include "Engine/core/SaveBuffer.h"
#include "Engine/math/Ground2d.h"

// The kind field of every AI object.
enum UnitKind : int32_t {
    kUnitSoldier = 0,
    kUnitTank = 1,
    kUnitTruck = 2,
    kUnitArmoredCar = 3,
    kUnitPlane = 4,
    kUnitBoat = 5,
    kUnitGun = 6,
    kUnitSquad = 10,
    kUnitGroup = 11,
};

class CAIObject : public CSaveable {
public:
    static constexpr int8_t kVersion = 0;

    // Position (0, 0); the rest comes from Load.
    CAIObject();
    CAIObject(const Point2d& position, float rotation);
    ~CAIObject() override;

    int Save(CSaveBuffer* buffer) override;
    // Refuses a version byte above 0 (read signed) and a short record.
    int Load(CSaveBuffer* buffer) override;
    virtual void SetPosition(const Point2d& position);
    virtual void SetRotation(float rotation);

    // Planar distances from this object's position.
    double DistanceTo(double x, double y) const;
    double DistanceTo(const Point2d& p) const { return DistanceTo(p.x, p.y); }
    double DistanceToObject(const CAIObject* other) const { return DistanceTo(other->mPosition); }

    Point2d mPosition;
    float mRotation = 0.0f;
    int32_t mKind = kUnitSoldier;
    bool mDead = false;
};

// Reads a record's version byte: false when it is missing or newer than 0.
bool ReadVersionByte(CSaveBuffer* buffer);
