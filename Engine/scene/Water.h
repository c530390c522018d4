#pragma once
// The level's water: one flat surface at the water level covering the part
// of that plane the camera sees. The geometry is a fixed 16 x 16 grid over
// the unit square drawn as one 540-index triangle strip (537 primitives);
// the water effect spreads it over the quadrilateral the camera reports
// (far right, far left, near right, near left), which reaches it through
// vertex registers:
//   c31      x the far edge's length, y the near edge's;
//   c32..c35 the four corners;
//   c36..c39 the view-projection rows.
// Stage 0 takes the mirrored view, stage 1 the "waternoise" texture, stage 2
// the terrain's light buffer.
//
// A device that refuses the declaration or a buffer leaves the water
// without it: such a water draws nothing.

#include <cstdint>

#include "Engine/core/Signals.h"
#include "platform/gfx/GfxDefs.h"

class CCamera;
class CTexture;
class GfxBaseTexture;
class GfxDevice;
class GfxIndexBuffer;
class GfxVertexBuffer;
class GfxVertexDeclaration;

class CWater : public CSignalReceiver {
public:
    static constexpr int32_t kGrid = 16;
    static constexpr int32_t kVertices = kGrid * kGrid;
    static constexpr int32_t kStripIndices = 540;
    static constexpr uint32_t kIndexBufferBytes = 1216;
    static constexpr int32_t kPrimitives = 537;

    // On the device wrapper's current device.
    CWater();
    ~CWater() override;
    CWater(const CWater&) = delete;
    CWater& operator=(const CWater&) = delete;

    // Draws the water the camera sees at the engine-wide water level, with
    // the mirrored view on stage 0 and the terrain light on stage 2; the
    // result of ending the effect. Nothing (S_FALSE) when the camera does
    // not see the plane or the water has no device objects.
    HRESULT Render(const CCamera& camera, GfxBaseTexture* reflection, GfxBaseTexture* terrainLight);

    // The grid vertex (u, v, 0) of row i, column j, and the strip.
    static void FillGrid(float* xyz);
    static int32_t FillStrip(uint16_t* indices);
    // The register values of a quadrilateral: c31 and c32..c35.
    static void QuadRegisters(const float* a, const float* b, const float* c, const float* d, float out[5][4]);

    bool IsReady() const { return mDeclaration && mVertexBuffer && mIndexBuffer; }
    CTexture* GetNoiseTexture() const { return mNoise; }
    GfxVertexBuffer* GetVertexBuffer() const { return mVertexBuffer; }
    GfxIndexBuffer* GetIndexBuffer() const { return mIndexBuffer; }
    int32_t GetPrimitiveCount() const { return mPrimitiveCount; }

private:
    CTexture* mNoise = nullptr;  // the resource manager's
    GfxVertexDeclaration* mDeclaration = nullptr;
    GfxVertexBuffer* mVertexBuffer = nullptr;
    GfxIndexBuffer* mIndexBuffer = nullptr;
    int32_t mPrimitiveCount = 0;
};
