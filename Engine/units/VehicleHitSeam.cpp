// The vehicle's hit entries and crew fire animations, which the vehicle
// damage and crew code gives its bodies (docs/architecture.md's seam table);
// until then a shell that arrives does nothing and the crew does not move.

#include "Engine/units/Vehicle.h"

void CVehicle::OnExplosiveShell(const Point2d*, CShellInfo*, int32_t, double, Point2d) {}
void CVehicle::OnPiercingShell(const Point2d*, CPiercingShell*, int32_t, double, Point2d) {}
void CVehicle::PlayCrewFireAnimations(double) {}
