// The squad's side of its vehicle's death, which the squad crews work
// fills (docs/architecture.md): until then the riders are left as they are.

#include "Engine/units/Squad.h"

void CSquad::OnVehicleDestroyed() {}
