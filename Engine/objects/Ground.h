#pragma once
// The ground height under a point of the level, for placing and moving
// objects: the loaded terrain's height field, 0 while no terrain is loaded.

float GroundHeightAt(float x, float y);
// No ground height in the rectangle is higher (the largest float where it
// cannot tell); 0 while no terrain is loaded.
float HighestGroundIn(float minX, float minY, float maxX, float maxY);
