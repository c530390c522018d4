#pragma once
// The engine-wide water level: 65 m until a terrain load sets the level's
// own. The terrain's reflection, the water and river surfaces, the camera
// limits, particle impacts and units read it.

float GetWaterLevel();
void SetWaterLevel(float level);
