// The squad's ammunition, supply and voice. Soldiers call these from their
// behaviour; the squad orders work gives them their bodies (listed in
// docs/architecture.md's seam table until then).

#include "Engine/units/Squad.h"

void CSquad::UseAmmo(float) {}

void CSquad::UpdateSupply(double) {}

void CSquad::PlaySound(int32_t) {}
