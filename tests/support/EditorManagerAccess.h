#pragma once
// The editor manager's cursor state set straight, for tests that pick
// without a view (the editor manager lets this class in).

#include <cstdint>

#include "Engine/interface/EditorManager.h"

class CEditorManagerAccess {
public:
    // A ray straight down onto p and the ground point it meets.
    static void PointAt(CEditorManager& e, const Vector3& p) {
        e.mPickRayOrigin = p + Vector3(0.0f, 0.0f, 500.0f);
        e.mPickRayDirection = Vector3(0.0f, 0.0f, -1.0f);
        e.mPickedPoint = p;
        e.mPickValid = 1;
    }
    static void PointAt(CEditorManager& e, float x, float y, float z) { PointAt(e, Vector3(x, y, z)); }
    static void NoPoint(CEditorManager& e) { e.mPickValid = 0; }
    static int32_t Dragging(const CEditorManager& e) { return e.mDragging; }
};
