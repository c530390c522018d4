#pragma once
// The waving-flag renderer: one shared 16 x 16 grid (the unit square, z = 0)
// drawn once per flag through the water effect's "flag" technique, with the
// "waternoise" texture on stage 0 driving the wave and the side's flag on
// stage 1. One object exists from library load; the engine start-up calls
// Init once the world exists, and the world's scene pass calls Render, then
// DrawOne per visible flag, then EndPass.
//
// Buffers that cannot be made leave the flags undrawn (logged); the buffers
// are released when the device goes (sigDeviceRelease) and made again by the
// next Init.

#include <cstdint>

#include "Engine/core/Signals.h"
#include "Engine/math/Vector.h"
#include "platform/gfx/GfxDefs.h"

class CTexture;
class GfxVertexBuffer;
class GfxIndexBuffer;

class CFlag : public CSignalReceiver {
public:
    static constexpr uint32_t kGridSide = 16;
    static constexpr uint32_t kVertexCount = kGridSide * kGridSide;  // 256
    static constexpr uint32_t kVertexBytes = kVertexCount * 12;      // 3072
    static constexpr uint32_t kIndexCount = 540;
    static constexpr uint32_t kIndexBytes = 1216;  // room for 608 indices, 540 written
    static constexpr uint32_t kFirstStateRegister = 36;  // c36..c39 the view-projection rows
    static constexpr uint32_t kFootRegister = 40;        // c40 the flag's foot

    // All fields zero and nothing else.
    CFlag() = default;
    ~CFlag() override;
    CFlag(const CFlag&) = delete;
    CFlag& operator=(const CFlag&) = delete;

    // Builds the grid's buffers and fetches the textures, logging each step.
    // S_OK, or the failing device result when a buffer could not be made or
    // filled (the textures are still fetched; nothing is drawn).
    HRESULT Init();
    // Begins the flags: noise on stage 0, the grid's stream and indices, the
    // "flag" technique of the water effect with the world time, its first
    // pass, the camera's view-projection in c36..c39. False (nothing set)
    // when there is no grid, device or water effect.
    bool Render();
    // One flag standing at position: its side's texture on stage 1, the foot
    // in c40, one strip draw. Sides above 1, or no Render in progress: nothing.
    void DrawOne(const Vector3& position, uint32_t side);
    // Ends the pass and the effect begun by Render.
    void EndPass();
    // Releases the buffers (the device is going).
    void Release();

    // The strip over the grid's 15 rows, joined by degenerate triangles:
    // writes kIndexCount indices and returns the triangles to draw (537).
    static uint32_t WriteStripIndices(uint16_t* out);

    CTexture* mpFlagTexture0 = nullptr;  // side 0 (the "flag_usa" one)
    CTexture* mpFlagTexture1 = nullptr;  // side 1 (the "flag_ger" one)
    CTexture* mpUssrTexture = nullptr;   // "flag_ussr"
    CTexture* mpUsaTexture = nullptr;    // "flag_usa"
    CTexture* mpNoiseTexture = nullptr;  // "waternoise"
    GfxVertexBuffer* mpVertexBuffer = nullptr;
    GfxIndexBuffer* mpIndexBuffer = nullptr;
    int32_t mPrimitiveCount = 0;

private:
    void OnDeviceRelease(int32_t signal);
    HRESULT BuildBuffers();

    bool mDrawing = false;  // between a successful Render and EndPass
};

// The renderer built at library load.
CFlag& GetFlag();
