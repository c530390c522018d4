#pragma once
// What the scene, terrain, sound and decal code needs of the editor manager,
// which sits above them: the editor manager fills these hooks when it is
// created and empties them when it goes. An empty hook answers "nothing":
// no picked point, an empty ray, no refresh.

#include <functional>

#include "Engine/math/Plane.h"  // Ray3: the pick ray, origin and unit direction
#include "Engine/math/Vector.h"

struct EditorServiceHooks {
    // The ground point under the cursor from the last mouse move; false when
    // that pick missed the ground.
    std::function<bool(Vector3* point)> getPickedPoint;
    std::function<void(Ray3* ray)> getPickRay;
    // After an edit: camera, terrain visibility, map bins, selection markers.
    std::function<void()> refreshView;
};

EditorServiceHooks& EditorServices();
