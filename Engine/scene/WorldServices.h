#pragma once
// What the scene, terrain, sound and decal code needs of the world, which
// sits above them: the world fills these hooks when it is constructed and
// empties them when it goes. An empty hook means "no world": callers then do
// nothing (or use the default the comment gives) and never fail because of it.
// World time is FXScene().worldTime.

#include <cstdint>
#include <functional>

#include "Engine/math/Vector.h"
#include "platform/gfx/GfxDefs.h"

class AInputListener;
class CWorldObject;
class GfxBaseTexture;

struct WorldServiceHooks {
    // Where the level lies, for the clock and the sky.
    float longitude = 30.516666f;  // degrees east
    float latitude = 50.433334f;   // degrees north
    int32_t timeZone = 2;          // whole hours

    // The unit world-space direction of the view ray through a back-buffer
    // pixel.
    std::function<Vector3(float x, float y)> screenToRayDirection;
    // The world's own picked point; the world never sets one.
    std::function<bool(Vector3* point)> getPickedPoint;
    // Render-target textures of the world (null before they exist).
    std::function<GfxBaseTexture*()> terrainLightTexture;  // "texlb"
    std::function<GfxBaseTexture*()> reflectionTexture;
    std::function<GfxBaseTexture*()> shadowMapTexture;

    // The object list.
    std::function<HRESULT(CWorldObject*)> addObject;
    std::function<HRESULT(CWorldObject*)> removeObject;
    std::function<HRESULT(CWorldObject*, CWorldObject*)> swapObjects;
    std::function<void()> setObjectsChanged;
    std::function<void()> updateScene;

    // The registry of scene editors.
    std::function<HRESULT(const char16_t* name, AInputListener* listener)> addEditor;
    std::function<HRESULT(const char16_t* name)> removeEditor;
    std::function<HRESULT(const char16_t* name)> setActiveEditor;
    std::function<int32_t()> getEditMode;
    std::function<void(int32_t)> setEditMode;
};

WorldServiceHooks& WorldServices();
