#pragma once
// The ground under placed sounds and their markers: the loaded terrain's
// height at a point, 0 while no terrain is loaded.

float GroundHeight(float x, float y);
