#pragma once
// The camera the world and the map manager look through: the camera
// controller's camera (its eye, view and projection, frustum and frustum
// box). The camera controller fills the hook when it is created and empties
// it when it goes; without it there is no view, so nothing is binned by view
// and screen rays are straight ahead.

#include <functional>

#include "Engine/math/Vector.h"

class CCamera;

struct CameraViewHooks {
    std::function<const CCamera*()> camera;
    // Points the camera at the ground point (x, y), keeping its offset.
    std::function<void(float x, float y)> lookAt;
    // Sets the camera controller to look from eye to target (saved games).
    std::function<void(const Vector3& eye, const Vector3& target)> setEyeTarget;
};
CameraViewHooks& CameraView();

// The current camera, or null.
const CCamera* CurrentCamera();
