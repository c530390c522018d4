#pragma once
// Making units by kind: the AI world's level loader, the scripts' spawning,
// the editors and the saved-game reader build soldiers, squads and vehicles
// here instead of naming the classes. A saved unit record names its kind
// (the AIObject part: version, position, heading, dead flag, then the kind),
// which picks the class to load it into.

#include <cstdint>
#include <functional>
#include <memory>

#include "Engine/core/String.h"
#include "Engine/math/Ground2d.h"

class CSaveBuffer;
class CUnit;
class CVehicle;

// A tank, truck, armoured car or gun of the type, bound to its model; null
// for another kind and for a type whose model, wreck or info is missing
// (the vehicle logged why).
std::unique_ptr<CVehicle> CreateVehicle(int32_t kind, CUnit* parent, const Point2d& position, float rotation,
                                        const WString& typeName);

// A plane as the unit set file describes it: its role code is 0
// reconnaissance, 1 bomber, 2 dive bomber, 3 fighter, 4 battle plane.
struct PlaneSpec {
    WString type;
    Point2d position;
    float rotation = 0.0f;
    int32_t charge = 0;         // the bomb load, for a plane that carries bombs
    double maxHeight = 150.0;   // flight altitude
    int32_t role = 0;
    // Spawned in the air: flying at maxHeight with the type's flight speed.
    bool inAir = false;
};

// The makers of planes and boats (null when the type has no model, logged
// by the maker), filled from the start.
std::function<std::unique_ptr<CUnit>(const PlaneSpec& plane)>& PlaneMaker();
std::function<std::unique_ptr<CUnit>(const Point2d& position, float rotation, const WString& type)>& BoatMaker();
// What a plane unit carries of its PlaneSpec (role, bomb load, altitude),
// for the writers of the unit set file. False for a unit that is no plane;
// while empty a plane is written with the values it is made with
// (reconnaissance, no load, 150 m).
std::function<bool(const CUnit& unit, PlaneSpec& out)>& PlaneSpecOf();

// An empty unit of the kind, ready for Load: soldier, tank, truck, armoured
// car, gun, plane, boat, squad or group; null for any other kind.
std::unique_ptr<CUnit> NewUnitOfKind(int32_t kind);

// The kind of the unit record starting at the buffer's read position,
// without reading it; false when the record is too short to hold one.
bool PeekSavedKind(const CSaveBuffer& buffer, int32_t& kind);

// Reads one unit record into a unit of the class its kind picks; null,
// logged, when the kind has no class or the record does not load.
std::unique_ptr<CUnit> LoadUnit(CSaveBuffer& buffer);
