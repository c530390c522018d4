/*
 * Hands back the drawing turn, kept as one shared lock.
 */
#include "Engine/interface/RenderTurn.h"

#include "platform/gfx/GfxDevice.h"

void CRenderTurn::Give(GfxDevice* device) {
    // A null device still unlocks.
    if (device)
        device->ReleaseThreadContext();
    mLock.unlock();
}

CRenderTurn& RenderTurn() {
    static CRenderTurn turn;
    return turn;
}
