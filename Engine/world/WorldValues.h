#pragma once
// Values of the world module that are not members of the world, one each
// for the whole engine: the vehicle models' level-of-detail distances, the
// shadow focus and the player damage factor. The world's console shows and
// sets them.

struct WorldModuleValues {
    float lodDistance[3] = {70.0f, 140.0f, 250.0f};
    float shadowFocusPercent = -0.6f;
    float shadowFocusDistance = 250.0f;
    double playerBonus = 1.0;
};
WorldModuleValues& WorldValues();
