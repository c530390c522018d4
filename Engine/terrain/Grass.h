#pragma once
// Grass: small textured blades drawn on the ground around the camera. One
// fixed set of blades lives in a managed vertex buffer; each visible 4 m
// cell near the camera draws a slice of it, placed and weighted by the
// vegetation effect from the cell's corners.

#include <cstdint>

#include "platform/gfx/GfxDevice.h"

class CCamera;
class CTerrainManager;
class CTexture;

class CGrass {
public:
    explicit CGrass(const CTerrainManager* terrain);
    virtual ~CGrass();
    CGrass(const CGrass&) = delete;
    CGrass& operator=(const CGrass&) = delete;

    // The blade buffers on device (null: the device wrapper's device).
    HRESULT CreateDeviceObjects(GfxDevice* device = nullptr);
    // Looks up the texture "grass"; the resource manager's result.
    HRESULT LoadTexture();
    // Draws the grass around the camera.
    HRESULT Render(const CCamera& camera);

    CTexture* GetTexture() const { return mTexture; }

private:
    const CTerrainManager* mTerrain;
    CTexture* mTexture = nullptr;
};
