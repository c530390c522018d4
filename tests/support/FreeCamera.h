#pragma once
// A camera that takes every eye and target, for tests that place it where
// they like: Look turns it from an eye on a target with the projection it
// has.

#include "Engine/math/Vector.h"
#include "Engine/scene/Camera.h"

namespace testsupport {

struct FreeCamera : CCamera {
    bool AcceptEyeTarget(Vector3&, Vector3&) override { return true; }
    void OnReject() override {}
    void Look(const Vector3& eye, const Vector3& target) {
        SetEyeTarget(eye, target);
        UpdateProjection();
        Update(Vector3());
    }
};

}  // namespace testsupport
