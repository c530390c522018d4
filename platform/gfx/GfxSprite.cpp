/*
 * Draws textured, tinted rectangles through the device's fixed-function pipeline. Begin saves the
 * render and stage states it is about to change and sets up flat 2D drawing, Draw sends one quad
 * at once with no batching, and End puts the saved states back. The calls must come in that order:
 * mBegun makes a second Begin, or a Draw or End outside a pair, fail. Shaders and the stage 0
 * texture are not saved, so a caller that needs its own must set them again after drawing.
 */
#include "platform/gfx/GfxSprite.h"

#include <array>

namespace {

// Begin and End walk this list by index, so it must name every render state that Begin sets. One
// left out would keep its sprite value after End.
constexpr std::array<uint32_t, 11> kStates = {
    D3DRS_CULLMODE,        D3DRS_ZENABLE,   D3DRS_ZWRITEENABLE, D3DRS_LIGHTING,
    D3DRS_FOGENABLE,       D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND, D3DRS_DESTBLEND,
    D3DRS_ALPHATESTENABLE, D3DRS_COLORVERTEX, D3DRS_CLIPPLANEENABLE,
};
constexpr std::array<uint32_t, 6> kStageStates = {
    D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2,
};

// The field order and sizes must match the FVF set in Draw: position, diffuse colour, one texture
// coordinate pair, 24 bytes in all.
struct SpriteVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};

}  // namespace

// Array sizes come from the lists above, so a new entry there gets its slot here without further
// change.
struct GfxSprite::Saved {
    uint32_t states[kStates.size()];
    uint32_t stage0[kStageStates.size()];
    uint32_t stage1Color;
    uint32_t fvf;
};

// Holds a counted reference, so the device lives at least as long as the sprite.
GfxSprite::GfxSprite(GfxDevice* device) : mDevice(device) { mDevice->AddRef(); }

GfxSprite::~GfxSprite() {
    delete mSaved;
    mDevice->Release();
}

HRESULT GfxCreateSprite(GfxDevice* device, GfxSprite** sprite) {
    if (!device || !sprite)
        return D3DERR_INVALIDCALL;
    *sprite = new GfxSprite(device);
    return S_OK;
}

HRESULT GfxSprite::Begin(uint32_t flags) {
    if (mBegun)
        return D3DERR_INVALIDCALL;
    // Allocated on the first Begin and reused by later ones until the destructor frees it.
    if (!mSaved)
        mSaved = new Saved;
    for (size_t i = 0; i < kStates.size(); ++i)
        mDevice->GetRenderState(kStates[i], &mSaved->states[i]);
    for (size_t i = 0; i < kStageStates.size(); ++i)
        mDevice->GetTextureStageState(0, kStageStates[i], &mSaved->stage0[i]);
    mDevice->GetTextureStageState(1, D3DTSS_COLOROP, &mSaved->stage1Color);
    mDevice->GetFVF(&mSaved->fvf);

    mDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    mDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    mDevice->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    mDevice->SetRenderState(D3DRS_LIGHTING, 0);
    mDevice->SetRenderState(D3DRS_FOGENABLE, 0);
    mDevice->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    mDevice->SetRenderState(D3DRS_COLORVERTEX, 1);
    mDevice->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    const bool blend = (flags & D3DXSPRITE_ALPHABLEND) != 0;
    mDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, blend ? 1 : 0);
    if (blend) {
        mDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        mDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    }
    mDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    mDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    mDevice->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    mDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    mDevice->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    mDevice->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    // Ends the texture stage chain after stage 0, so a second stage left on by the caller does not
    // alter the sprite.
    mDevice->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    mBegun = true;
    return S_OK;
}

HRESULT GfxSprite::Draw(GfxTexture* texture, const GfxRect* source, const GfxSpritePoint* center,
                        const GfxSpritePoint* position, uint32_t color) {
    if (!mBegun || !texture)
        return D3DERR_INVALIDCALL;
    GfxSurfaceDesc desc{};
    if (texture->GetLevelDesc(0, &desc) < 0 || desc.Width == 0 || desc.Height == 0)
        return D3DERR_INVALIDCALL;
    // No source rectangle means the whole of level 0. A given one is in texels and is not clipped
    // to the texture.
    const GfxRect r = source ? *source : GfxRect{0, 0, int32_t(desc.Width), int32_t(desc.Height)};
    const GfxSpritePoint c = center ? *center : GfxSpritePoint{0, 0, 0};
    const GfxSpritePoint p = position ? *position : GfxSpritePoint{0, 0, 0};
    const float w = float(r.right - r.left), h = float(r.bottom - r.top);
    // center is the point of the sprite that lands on position: center (32, 16) at position (100,
    // 50) puts the top left corner at (68, 34).
    const float x0 = p.x - c.x, y0 = p.y - c.y, z = p.z - c.z;
    // Texels become 0 to 1 coordinates: in a 256x128 texture, source {64, 32, 128, 64} gives u and
    // v both from 0.25 to 0.5, on a quad 64 by 32.
    const float u0 = float(r.left) / float(desc.Width), v0 = float(r.top) / float(desc.Height);
    const float u1 = float(r.right) / float(desc.Width), v1 = float(r.bottom) / float(desc.Height);
    // Strip order, top pair and then bottom pair, so four vertices make the two triangles.
    const SpriteVertex quad[4] = {
        {x0, y0, z, color, u0, v0},
        {x0 + w, y0, z, color, u1, v0},
        {x0, y0 + h, z, color, u0, v1},
        {x0 + w, y0 + h, z, color, u1, v1},
    };
    mDevice->SetVertexShader(nullptr);
    mDevice->SetPixelShader(nullptr);
    mDevice->SetTexture(0, texture);
    mDevice->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    const HRESULT hr = mDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(SpriteVertex));
    // Unbound again even if the draw failed, so the device is not left with the sprite's texture
    // on stage 0.
    mDevice->SetTexture(0, nullptr);
    return hr;
}

// Restores from the copy made by the latest Begin, so state changes the caller made in between to
// any listed state are undone too.
HRESULT GfxSprite::End() {
    if (!mBegun)
        return D3DERR_INVALIDCALL;
    for (size_t i = 0; i < kStates.size(); ++i)
        mDevice->SetRenderState(kStates[i], mSaved->states[i]);
    for (size_t i = 0; i < kStageStates.size(); ++i)
        mDevice->SetTextureStageState(0, kStageStates[i], mSaved->stage0[i]);
    mDevice->SetTextureStageState(1, D3DTSS_COLOROP, mSaved->stage1Color);
    mDevice->SetFVF(mSaved->fvf);
    mBegun = false;
    return S_OK;
}
