#include "Engine/editors/AIUnitPlacing.h"

#include <memory>

#include "Engine/ai/UnitSet.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/units/Soldier.h"
#include "Engine/units/Squad.h"
#include "Engine/units/UnitFactory.h"
#include "Engine/units/Vehicle.h"

CUnit* PlaceAIUnit(int32_t kind, const WString& unitTemplate, const Point2d& position, float degrees, int32_t player,
                   const WString& name) {
    CUnitSet* world = CUnitSet::Instance();
    if (!world)
        return nullptr;
    const float heading = float(double(degrees) * 0.017453292519943295);
    std::unique_ptr<CUnit> unit;
    if (kind == kUnitSquad) {
        // The unit set file's reader refuses a squad without its row: none is made.
        const CModelsPool* pool = UnitModelsPool();
        if (pool && pool->GetSquadInfo(String(unitTemplate)))
            unit = std::make_unique<CSquad>(nullptr, position, heading, String(unitTemplate));
    } else if (kind == kUnitPlane) {
        PlaneSpec plane;
        plane.type = unitTemplate;
        plane.position = position;
        plane.rotation = heading;
        if (PlaneMaker())
            unit = PlaneMaker()(plane);
    } else if (kind == kUnitBoat) {
        if (BoatMaker())
            unit = BoatMaker()(position, heading, unitTemplate);
    } else {
        unit = CreateVehicle(kind, nullptr, position, heading, unitTemplate);
    }
    if (!unit)
        return nullptr;
    unit->SetPlayer(player);
    unit->mName = String(name);
    CUnit* u = unit.release();
    // Squads join their list here, the others in AddToWorld (as the level
    // load does); the list then owns the unit.
    if (u->mKind == kUnitSquad)
        world->addToKindList(u);
    u->AddToWorld(world);
    return u;
}
