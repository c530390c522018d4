/*
 * Holds the one shared set of camera hooks, created on first use.
 */
#include "Engine/world/CameraView.h"

CameraViewHooks& CameraView() {
    static CameraViewHooks hooks;
    return hooks;
}

const CCamera* CurrentCamera() {
    const CameraViewHooks& hooks = CameraView();
    return hooks.camera ? hooks.camera() : nullptr;
}
