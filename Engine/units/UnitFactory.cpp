/*
 * Turns a kind number into a unit object. Vehicles are built from a type name and kept only if
 * they pass IsValid; planes and boats come from function objects that callers reach by reference.
 * Saved units take another path: LoadUnit peeks at the kind, has NewUnitOfKind make a blank
 * object, and lets that object read the record. The caller owns whatever comes back, and null
 * means failure.
 */
#include "Engine/units/UnitFactory.h"

#include <cstring>

#include "Engine/core/Logger.h"
#include "Engine/units/Boat.h"
#include "Engine/units/ComplexElement.h"
#include "Engine/units/Plane.h"
#include "Engine/units/Soldier.h"
#include "Engine/units/Squad.h"
#include "Engine/units/Vehicle.h"

namespace {

// Where the kind sits in a unit record: version (1), position (16),
// heading (4), dead flag (1).
constexpr uint32_t kKindOffset = 22;

// The parameter owns the vehicle, so a rejected one is destroyed on return. The pointer itself is
// not tested and must not be null.
template <class T>
std::unique_ptr<CVehicle> Valid(std::unique_ptr<T> vehicle) {
    if (!vehicle->IsValid()) return nullptr;
    return vehicle;
}

}  // namespace

// Planes and boats get null here, although NewUnitOfKind knows them: PlaneMaker and BoatMaker
// build those.
std::unique_ptr<CVehicle> CreateVehicle(int32_t kind, CUnit* parent, const Point2d& position, float rotation,
                                        const WString& typeName) {
    switch (kind) {
    case kUnitTank: return Valid(std::make_unique<CTank>(parent, position, rotation, typeName));
    case kUnitTruck: return Valid(std::make_unique<CTruck>(parent, position, rotation, typeName));
    case kUnitArmoredCar: return Valid(std::make_unique<CArmoredCar>(parent, position, rotation, typeName));
    case kUnitGun: return Valid(std::make_unique<CGun>(parent, position, rotation, typeName));
    default: return nullptr;
    }
}

namespace {

std::unique_ptr<CUnit> MakePlane(const PlaneSpec& spec) {
    auto plane = std::make_unique<CPlane>(nullptr, spec.position, spec.rotation, spec.type);
    if (!plane->IsValid()) return nullptr;
    // Without mpGun the charge is ignored, and ReadPlaneSpec reports 0 for such a plane.
    if (plane->mpGun) plane->mSupply.mAmmo = float(spec.charge);
    plane->mMaxAltitude = spec.maxHeight;
    plane->mPlaneType = spec.role;
    // A plane not in the air keeps the altitude, speed and engine state its constructor gave it.
    // ComputeBounds comes last, once the altitude is set.
    if (spec.inAir) {
        plane->mAltitude = spec.maxHeight;
        plane->mSpeed = plane->GetMaxSpeed();
        plane->mEngineOn = true;
        plane->ComputeBounds();
    }
    return plane;
}

// Leaves out.type as the caller had it, and on false leaves all of out untouched.
bool ReadPlaneSpec(const CUnit& unit, PlaneSpec& out) {
    const auto* plane = dynamic_cast<const CPlane*>(&unit);
    if (!plane) return false;
    out.position = plane->CAIObject::mPosition;
    out.rotation = plane->mRotation;
    // The cast drops the fraction: 3.7 becomes 3.
    out.charge = plane->mpGun ? int32_t(plane->mSupply.mAmmo) : 0;
    out.maxHeight = plane->mMaxAltitude;
    out.role = plane->mPlaneType;
    out.inAir = plane->mAltitude >= CPlane::kOnGround;
    return true;
}

}  // namespace

// The static is built on the first call and shared from then on, so assigning through the
// reference changes the maker for every later caller.
std::function<std::unique_ptr<CUnit>(const PlaneSpec& plane)>& PlaneMaker() {
    static std::function<std::unique_ptr<CUnit>(const PlaneSpec& plane)> maker = MakePlane;
    return maker;
}

std::function<std::unique_ptr<CUnit>(const Point2d& position, float rotation, const WString& type)>& BoatMaker() {
    // The lambda spells out its return type because nullptr and the boat pointer would not deduce
    // to one type.
    static std::function<std::unique_ptr<CUnit>(const Point2d& position, float rotation, const WString& type)> maker =
        [](const Point2d& position, float rotation, const WString& type) -> std::unique_ptr<CUnit> {
        auto boat = std::make_unique<CBoat>(nullptr, position, rotation, type);
        if (!boat->IsValid()) return nullptr;
        return boat;
    };
    return maker;
}

std::function<bool(const CUnit& unit, PlaneSpec& out)>& PlaneSpecOf() {
    static std::function<bool(const CUnit& unit, PlaneSpec& out)> reader = ReadPlaneSpec;
    return reader;
}

// No IsValid check here: the object is blank until its Load has run. A class left out of this
// switch cannot be loaded by LoadUnit.
std::unique_ptr<CUnit> NewUnitOfKind(int32_t kind) {
    switch (kind) {
    case kUnitSoldier: return std::make_unique<CSoldier>();
    case kUnitTank: return std::make_unique<CTank>();
    case kUnitTruck: return std::make_unique<CTruck>();
    case kUnitArmoredCar: return std::make_unique<CArmoredCar>();
    case kUnitGun: return std::make_unique<CGun>();
    case kUnitPlane: return std::make_unique<CPlane>();
    case kUnitBoat: return std::make_unique<CBoat>();
    case kUnitSquad: return std::make_unique<CSquad>();
    case kUnitGroup: return std::make_unique<CComplexElement>();
    default: return nullptr;
    }
}

bool PeekSavedKind(const CSaveBuffer& buffer, int32_t& kind) {
    // Needs 22 + 4 = 26 bytes from the read position; on false, kind keeps its old value.
    if (!buffer.CanRead(kKindOffset + 4)) return false;
    const uint8_t* at = buffer.GetData() + buffer.GetReadPos() + kKindOffset;
    // Lowest byte first, whatever the host's byte order or alignment: 05 00 00 00 gives 5, FF FF
    // FF FF gives -1.
    kind = int32_t(uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24);
    return true;
}

std::unique_ptr<CUnit> LoadUnit(CSaveBuffer& buffer) {
    int32_t kind = -1;
    if (!PeekSavedKind(buffer, kind)) {
        LOG_ERROR(kLogAI, String(u"Unit record too short to name its kind\n"));
        return nullptr;
    }
    std::unique_ptr<CUnit> unit = NewUnitOfKind(kind);
    if (!unit) {
        LOG_ERROR(kLogAI, String(Format(u"Unit record of kind %d: no such unit class\n", kind)));
        return nullptr;
    }
    // The peek did not move the read position, so Load starts at the record's version byte. A unit
    // that fails is destroyed on return.
    if (!unit->Load(&buffer)) {
        LOG_ERROR(kLogAI, String(Format(u"Unit record of kind %d does not load\n", kind)));
        return nullptr;
    }
    return unit;
}
