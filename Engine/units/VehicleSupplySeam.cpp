// The vehicle's refill at strategic points, which the vehicle supply work
// fills (docs/architecture.md): until then nothing is refilled.

#include "Engine/units/Vehicle.h"

void CVehicle::UpdateSupply(double) {}
