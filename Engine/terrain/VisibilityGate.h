#pragma once
// Keeps the terrain's visible set from being rebuilt while the camera
// neither moves by one metre nor turns by more than about a quarter of a
// degree. The terrain manager holds one and asks it before each update.

#include "Engine/math/Vector.h"

struct TerrainVisibilityGate {
    static constexpr float kMoveSq = 1.0f;
    static constexpr float kTurnDot = 0.999990827019f;

    Vector3 lastEye;
    Vector3 lastDirection;

    // True, storing eye and direction, when the visible set must be rebuilt.
    bool Pass(const Vector3& eye, const Vector3& direction, bool force) {
        if (!force && lastEye.DistanceSq(eye) < kMoveSq && lastDirection.Dot(direction) > kTurnDot)
            return false;
        lastEye = eye;
        lastDirection = direction;
        return true;
    }
    void Reset() {
        lastEye = Vector3();
        lastDirection = Vector3();
    }
};
