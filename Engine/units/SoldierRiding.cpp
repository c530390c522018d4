// What the soldier's drawing asks of its squad's transport.
#include "Engine/units/Soldier.h"
#include "Engine/units/Squad.h"
#include "Engine/units/Vehicle.h"

bool CSoldier::RidesOutOfSight() {
    if (!mInVehicle || IsBusy()) return false;
    const auto* squad = dynamic_cast<const CSquad*>(GetParentUnit());
    const auto* transport = squad ? dynamic_cast<const CVehicle*>(squad->GetTransport()) : nullptr;
    return transport && transport->mTransportMode;
}
