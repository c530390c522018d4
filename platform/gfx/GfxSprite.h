#pragma once
// A sprite in the shape the texture previews use: begin, draw a rectangle of
// a texture about its centre, end. Unlike D3DX 9's sprite, which draws in
// screen space unless told otherwise, it draws in the device's current
// world, view and projection transforms (object space):
// the previews set those themselves to scale the picture onto the target.
// Sprite space has y growing downwards, like texture rows.

#include <cstdint>

#include "platform/gfx/GfxDevice.h"

enum : uint32_t { D3DXSPRITE_ALPHABLEND = 0x10 };

struct GfxSpritePoint {
    float x, y, z;
};

class GfxSprite : public GfxUnknown {
public:
    // Saves the states the sprite changes and sets its own: no culling, no
    // depth test or writes, no lighting or fog, texture times colour; with
    // D3DXSPRITE_ALPHABLEND source-alpha blending.
    HRESULT Begin(uint32_t flags);
    // The rectangle source (null: the whole texture) with its point center
    // (null: its top-left corner) at position (null: the origin), tinted by
    // colour (0xAARRGGBB). Drawn at once.
    HRESULT Draw(GfxTexture* texture, const GfxRect* source, const GfxSpritePoint* center,
                 const GfxSpritePoint* position, uint32_t color);
    // Puts the saved states back.
    HRESULT End();
    GfxDevice* Device() const { return mDevice; }

private:
    friend HRESULT GfxCreateSprite(GfxDevice* device, GfxSprite** sprite);
    explicit GfxSprite(GfxDevice* device);
    ~GfxSprite() override;

    struct Saved;
    GfxDevice* mDevice;
    Saved* mSaved = nullptr;
    bool mBegun = false;
};

HRESULT GfxCreateSprite(GfxDevice* device, GfxSprite** sprite);
