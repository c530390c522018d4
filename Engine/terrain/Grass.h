#pragma once
// Grass: small textured blades drawn on the ground around the camera. One
// fixed set of 4000 blades lives in a managed vertex buffer; each visible
// 4 m cell within the grass circle draws a slice of it, which the
// vegetation effect places inside the cell from the cell's four corners
// (position, ground height, weight) and sways with a wind table. The weight
// follows the terrain's grass map and fades to 0 at the edge of the circle.

#include <cstdint>

#include "Engine/math/Random.h"
#include "Engine/math/Vector.h"
#include "platform/gfx/GfxDevice.h"

class CCamera;
class CTerrainManager;
class CTexture;

// One blade vertex (48 bytes).
struct GrassVertex {
    Vector3 root;        // (u, v, −1): the blade's place in its cell
    uint32_t color;      // 0xAARRGGBB
    Vector3 lean;
    float uv[2];         // the corner's texture coordinate
    float spare;         // −0.75
    float offset[2];     // the corner's offset: (∓1.5, 1) at the foot, (0, −1) at the tip
};
static_assert(sizeof(GrassVertex) == 48, "grass vertices are 48 bytes");

// The blade set on the device.
class CGrassBuffer {
public:
    static constexpr uint32_t kVertices = 65500;
    static constexpr uint32_t kBlades = 4000;
    static constexpr uint32_t kStride = 48;

    CGrassBuffer() = default;
    virtual ~CGrassBuffer();
    CGrassBuffer(const CGrassBuffer&) = delete;
    CGrassBuffer& operator=(const CGrassBuffer&) = delete;

    // The vertex buffer, the index buffer (entry i holds i) and the
    // declaration, then the blades. A failure is reported and leaves none.
    HRESULT CreateDeviceObjects(GfxDevice* device);
    // 4000 blades from the calling thread's C runtime sequence.
    HRESULT BuildBlades();
    // Declaration, stream 0 and indices, straight on the device.
    HRESULT SetStreams(GfxDevice* device);
    // Blades 16m … 16m + b − 1 with m = (random + 5) mod 100 and
    // b = trunc(4000 × fraction), kept inside the 4000 built blades.
    HRESULT Draw(GfxDevice* device, float fraction, uint32_t random);
    // The blades a draw shows: first blade and count.
    static void Slice(uint32_t bladeCount, float fraction, uint32_t random, uint32_t* first, uint32_t* count);
    void Release();

    bool IsReady() const { return mVertexBuffer && mIndexBuffer && mDeclaration; }
    GfxVertexBuffer* GetVertexBuffer() const { return mVertexBuffer; }
    uint32_t GetBladeCount() const { return mBladeCount; }
    GfxDevice* GetDevice() const { return mDevice; }

private:
    GfxVertexBuffer* mVertexBuffer = nullptr;
    GfxVertexDeclaration* mDeclaration = nullptr;
    GfxIndexBuffer* mIndexBuffer = nullptr;
    uint32_t mBladeCount = 0;
    GfxDevice* mDevice = nullptr;
};

class CGrass {
public:
    // Cells are 4 m; the camera must stay this far inside an 8192 m terrain.
    static constexpr float kCell = 4.0f;
    static constexpr float kEyeMin = 128.0f;
    static constexpr float kEyeMax = 8062.0f;

    explicit CGrass(const CTerrainManager* terrain);
    virtual ~CGrass();
    CGrass(const CGrass&) = delete;
    CGrass& operator=(const CGrass&) = delete;

    // The blade buffers on device (null: the device wrapper's device); a
    // second call once they exist does nothing.
    HRESULT CreateDeviceObjects(GfxDevice* device = nullptr);
    // Looks up the texture "grass"; the resource manager's result.
    HRESULT LoadTexture();
    // Draws the grass around the camera; nothing without blade buffers,
    // terrain or vegetation effect.
    HRESULT Render(const CCamera& camera);

    // What Render decides for one cell: its four corners (x, y, ground
    // height, weight) and whether it is within the grass circle.
    struct Cell {
        Vector4 corners[4];  // p00, p01, p10, p11
        bool inReach = false;
    };
    Cell MakeCell(int32_t x, int32_t y, const Vector3& eye, float r2) const;
    // Cells from the camera to the edge of the grass square, from the
    // option's render distance: trunc(distance / 4) within 2 … 256.
    static int32_t CellRange(float renderDistance);
    // The random number a cell draws with: the generator seeded with
    // 27 y + 53 x, one uniform deviate times 65536.
    uint32_t CellRandom(int32_t x, int32_t y);

    CTexture* GetTexture() const { return mTexture; }
    CGrassBuffer* GetBuffer() const { return mBuffer; }
    // Cells drawn by the last Render.
    int32_t GetDrawnCells() const { return mDrawnCells; }

private:
    CGrassBuffer* mBuffer;
    CTexture* mTexture = nullptr;
    CRandom mGenerator;
    const CTerrainManager* mTerrain;
    int32_t mDrawnCells = 0;
};
