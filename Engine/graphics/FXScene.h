#pragma once
// What the effects pull from the scene each frame: the renderer's light, the
// world's wind, time and shadow mode, the camera. The renderers and the world
// fill it; the effects only read it.

#include <cstdint>

#include "platform/gfx/GfxDefs.h"

class GfxBaseTexture;

// The sun and sky light of a level, as the effects read it.
struct FXWorldLight {
    float direct[4] = {1, 1, 1, 1};
    float ambient[4] = {0.3f, 0.3f, 0.3f, 1};
    float direction[4] = {0, 0, -1, 0};
    float skyHigh[4] = {0.3f, 0.5f, 0.9f, 1};
    float skyLow[4] = {0.7f, 0.8f, 0.9f, 1};
};

struct FXSceneState {
    // The scene renderer's current light and its own world light.
    float lightDir[4] = {0, 0, -1, 0};
    float lightColor[4] = {1, 1, 1, 1};
    FXWorldLight rendererLight;
    // The editor renderer's shadow map, which tree leaves read as their
    // self-shadow (null when there is none).
    GfxBaseTexture* rendererShadowTexture = nullptr;
    // The world.
    float wind[4] = {0, 0, 0, 0};
    int32_t shadowMode = 0;  // non-zero while a shadow pass is drawn
    double worldTime = 0.0;
    FXWorldLight worldLight;
    // The camera controller.
    GfxMatrix viewProjection = kGfxIdentityMatrix;
    float eye[3] = {0, 0, 0};
    float vca[4] = {0, 0, 0, 0};
};

// The one scene state of the engine.
FXSceneState& FXScene();
