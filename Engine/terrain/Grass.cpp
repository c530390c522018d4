/*
 * Draws grass around the camera from one fixed set of random blades. The blades are built once per
 * device as single triangles, and each grid cell near the eye draws a slice of them, placed by the
 * cell's four corner vectors of position, height and weight. The slice comes from a random number
 * seeded by the cell's coordinates, so a cell shows the same blades in every frame. Device objects
 * have to be created before Render, which otherwise returns without drawing.
 */
#include "Engine/terrain/Grass.h"

#include <cmath>
#include <cstring>

#include "Engine/core/Logger.h"
#include "Engine/core/Options.h"
#include "Engine/graphics/Color.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/GenericFX.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/graphics/Texture.h"
#include "Engine/graphics/VegetationEffect.h"
#include "Engine/scene/Camera.h"
#include "Engine/scene/WorldServices.h"
#include "Engine/terrain/TerrainManager.h"
#include "platform/os/CrtRand.h"

namespace {

// The offsets have to agree with where GrassVertex keeps its fields, because BuildBlades writes
// the buffer through that struct. The last element starts at 40 and ends at byte 48.
const GfxVertexElement kGrassElements[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {0, 16, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    {0, 28, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
    {0, 36, D3DDECLTYPE_FLOAT1, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 2},
    {0, 40, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 3},
    GFX_DECL_END(),
};

// The blades' corners in the grass texture: two regions, each a triangle
// with its tip at corner 2.
constexpr float kCornerUV[2][3][2] = {
    {{0.636f, 0.243f}, {0.004f, 0.243f}, {0.32f, 0.796f}},
    {{0.974f, 0.862f}, {0.358f, 0.862f}, {0.666f, 0.087f}},
};
// Same corner order as kCornerUV: corners 0 and 1 lie 3 units apart, and the tip is centred
// between them.
constexpr float kCornerOffset[3][2] = {{-1.5f, 1.0f}, {1.5f, 1.0f}, {0.0f, -1.0f}};
// Angular speeds of the eight wind phases.
constexpr float kWindSpeed[8] = {1.45f, -1.5f, 2.15f, -1.85f, 1.45f, -2.3f, -2.55f, 2.15f};

// Both ends are included: a draw of 0 gives 0 and a draw of 32767 gives exactly 1.
float Draw01() { return float(CrtRand()) / 32767.0f; }

// Takes the pointer by reference so that it is null afterwards and a second call does nothing.
template <class T>
void ReleaseAndClear(T*& object) {
    if (object) {
        object->Release();
        object = nullptr;
    }
}

}  // namespace

// ---- blade buffer ---------------------------------------------------------------------------

CGrassBuffer::~CGrassBuffer() { Release(); }

// Also resets the blade count and the device, so Slice yields no blades and
// CGrass::CreateDeviceObjects does not mistake the buffer for one already built.
void CGrassBuffer::Release() {
    ReleaseAndClear(mVertexBuffer);
    ReleaseAndClear(mIndexBuffer);
    ReleaseAndClear(mDeclaration);
    mBladeCount = 0;
    mDevice = nullptr;
}

// Rebuilds everything from nothing: old objects go first, and a failure at any step releases what
// was made before it. The device is recorded only once the indices are written.
HRESULT CGrassBuffer::CreateDeviceObjects(GfxDevice* device) {
    if (!device)
        return E_FAIL;
    Release();
    void* data = nullptr;
    HRESULT hr = device->CreateVertexBuffer(kVertices * kStride, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED,
                                            &mVertexBuffer, nullptr);
    if (SUCCEEDED(hr))
        hr = device->CreateIndexBuffer(kVertices * 4, D3DUSAGE_WRITEONLY, D3DFMT_INDEX32, D3DPOOL_MANAGED,
                                       &mIndexBuffer, nullptr);
    if (SUCCEEDED(hr))
        hr = device->CreateVertexDeclaration(kGrassElements, &mDeclaration);
    if (SUCCEEDED(hr) && IsReady())
        hr = mIndexBuffer->Lock(0, 0, &data, 0);
    if (FAILED(hr) || !IsReady() || !data) {
        LOG_ERROR(kLogMain, String(u"Cannot create the grass buffers\n"));
        Release();
        return FAILED(hr) ? hr : E_FAIL;
    }
    // Plain counting indices, 0, 1, 2 and on, since no two blades share a vertex.
    auto* indices = static_cast<uint32_t*>(data);
    for (uint32_t i = 0; i < kVertices; ++i)
        indices[i] = i;
    mIndexBuffer->Unlock();
    mDevice = device;
    hr = BuildBlades();
    if (FAILED(hr))
        Release();
    return hr;
}

HRESULT CGrassBuffer::BuildBlades() {
    mBladeCount = 0;
    void* data = nullptr;
    if (!mVertexBuffer || FAILED(mVertexBuffer->Lock(0, 0, &data, 0)) || !data)
        return E_FAIL;
    auto* v = static_cast<GrassVertex*>(data);
    for (uint32_t j = 0; j < kBlades; ++j) {
        // The draw order of the values is part of the blade set.
        const float tint1 = Draw01() * 0.25f + 0.75f;
        const float tint2 = Draw01() * 0.25f + 0.75f;
        const float tint3 = Draw01() * 0.25f + 0.75f;
        // Each draw goes into a named value first, because C++ leaves the evaluation order of call
        // arguments open and the sequence would no longer be fixed.
        const float r1 = Draw01(), r2 = Draw01();
        const Vector3 root(r2, r1, -1.0f);
        const float ra = Draw01(), rb = Draw01(), rc = Draw01();
        // The x and y parts stay within 0.125 either way; the z part runs from 0.55 for ra 0 down
        // to 0.25 for ra 1.
        const Vector3 lean((rc - 0.5f) * 0.25f, (rb - 0.5f) * 0.25f, 0.4f - (ra - 0.5f) * 0.3f);
        const float alpha = Draw01();
        // Packed as the engine packs every colour (ColorToArgb: each value
        // times 255, rounded): the tints keep their full 0.75 … 1 span
        // (191 … 255) with the third tint in red, the first in blue.
        const uint32_t color = ColorToArgb(Color4{tint3, tint2, tint1, alpha});
        // Blades 0, 5, 10 and so on use the second texture region, the others the first.
        const int table = j % 5 == 0 ? 1 : 0;
        for (int k = 0; k < 3; ++k, ++v) {
            v->root = root;
            v->color = color;
            v->lean = lean;
            v->uv[0] = kCornerUV[table][k][0];
            v->uv[1] = kCornerUV[table][k][1];
            v->spare = -0.75f;
            v->offset[0] = kCornerOffset[k][0];
            v->offset[1] = kCornerOffset[k][1];
        }
        ++mBladeCount;
    }
    mVertexBuffer->Unlock();
    return S_OK;
}

// The results are joined with |, so all three calls are made and one failure keeps the sign bit
// that FAILED tests. The combined value may not be a real error code.
HRESULT CGrassBuffer::SetStreams(GfxDevice* device) {
    if (!device)
        return E_FAIL;
    return device->SetVertexDeclaration(mDeclaration) | device->SetStreamSource(0, mVertexBuffer, 0, kStride) |
           device->SetIndices(mIndexBuffer);
}

// Picks the run of blades for one cell. The start is one of 100 places, 16 blades apart, from 0 to
// 1584: random 97 gives m = 2 and first = 32.
void CGrassBuffer::Slice(uint32_t bladeCount, float fraction, uint32_t random, uint32_t* first, uint32_t* count) {
    const uint32_t m = (random + 5u) % 100u;
    *first = 16u * m;
    // In double precision: 4000 × 0.02f is just below 80 and draws 79.
    const double wanted = double(bladeCount) * double(fraction);
    // The bounds come before the cast, since converting a negative or too large double to uint32_t
    // is undefined. A NaN fails the first test and gives 0.
    uint32_t b = wanted > 0.0 ? (wanted < 4294967295.0 ? uint32_t(wanted) : 0xFFFFFFFFu) : 0u;
    // Past the built blades the buffer holds nothing: a dense option shows
    // at most the blades that exist.
    if (*first >= bladeCount)
        b = 0;
    else if (b > bladeCount - *first)
        b = bladeCount - *first;
    *count = b;
}

HRESULT CGrassBuffer::Draw(GfxDevice* device, float fraction, uint32_t random) {
    uint32_t first = 0, count = 0;
    Slice(mBladeCount, fraction, random, &first, &count);
    if (!device || !IsReady() || count == 0)
        return S_OK;
    // The slice is selected by the base vertex, not the start index: for first = 32 the indices 0,
    // 1, 2 reach vertices 96, 97, 98.
    return device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, int32_t(3 * first), 0, 3 * count, 0, count);
}

// ---- grass layer ----------------------------------------------------------------------------

CGrass::CGrass(const CTerrainManager* terrain) : mBuffer(new CGrassBuffer), mTerrain(terrain) {
    mGenerator.Reset();
}

CGrass::~CGrass() { delete mBuffer; }

HRESULT CGrass::CreateDeviceObjects(GfxDevice* device) {
    if (!mBuffer)
        return E_FAIL;
    if (!device) {
        CD3dDevice* wrapper = CD3dDevice::Instance();
        device = wrapper ? wrapper->GetDevice() : nullptr;
    }
    if (!device)
        return E_FAIL;
    // A repeated call with the same device keeps the existing blades; another device forces a
    // rebuild.
    if (mBuffer->IsReady() && mBuffer->GetDevice() == device)
        return S_OK;
    return mBuffer->CreateDeviceObjects(device);
}

HRESULT CGrass::LoadTexture() {
    CResourceManager* resources = CResourceManager::Instance();
    if (!resources)
        return E_FAIL;
    CResource* resource = nullptr;
    const HRESULT hr = resources->GetResource(rtTexture, String(u"grass"), &resource);
    mTexture = static_cast<CTexture*>(resource);
    return hr;
}

// The lower limit of 2 also keeps the squared radius in Render above zero, by which MakeCell
// divides. The upper limit bounds the cell loops, which visit (2n)² cells.
int32_t CGrass::CellRange(float renderDistance) {
    return ClampInt(FloatToInt(renderDistance / kCell), 2, 256);
}

// Overwrites the generator's state, so nothing carries over from the cell before. Cell x = 4, y =
// 8 is seeded with 216 + 212 = 428.
uint32_t CGrass::CellRandom(int32_t x, int32_t y) {
    mGenerator.mState = 27 * y + 53 * x;
    return uint32_t(mGenerator.Uniform() * 65536.0);
}

// Computes the four corners in the order of the effect's p00, p01, p10 and p11, with y changing
// fastest. The weight falls with the squared distance, from 2 at the eye to 0 at the radius for
// full density. With r2 = 4096 and a squared distance of 1024 it is 3072 * 2 / 4096 = 1.5.
CGrass::Cell CGrass::MakeCell(int32_t x, int32_t y, const Vector3& eye, float r2) const {
    Cell cell;
    const CTerrainMesh* mesh = mTerrain ? mTerrain->GetMesh() : nullptr;
    const int32_t xs[4] = {x, x, x + 4, x + 4};
    const int32_t ys[4] = {y, y + 4, y, y + 4};
    const float k = 2.0f / r2;
    for (int c = 0; c < 4; ++c) {
        const float cx = float(xs[c]), cy = float(ys[c]);
        // The height at the corner itself: a vertex of a 4 m grid, and
        // right on a grid of other cell sizes too.
        const float h = mesh ? mesh->GetHeight(cx, cy) : 0.0f;
        const float g = mTerrain ? float(mTerrain->GetGrassDensity(cx, cy)) : 0.0f;
        const float dx = eye.x - cx, dy = eye.y - cy;
        float weight = g / 255.0f * (r2 - (dx * dx + dy * dy)) * k;
        // Zero counts as in reach, so a corner without grass does too. Negative weights are cut to
        // 0 because a cell with one corner in reach is still drawn whole.
        if (weight >= 0.0f)
            cell.inReach = true;
        else
            weight = 0.0f;
        cell.corners[c] = Vector4(cx, cy, h, weight);
    }
    return cell;
}

HRESULT CGrass::Render(const CCamera& camera) {
    mDrawnCells = 0;
    const Vector3& eye = camera.mEye;
    // Written as a negated range test so that a NaN coordinate also leaves here.
    if (!(eye.x >= kEyeMin && eye.x <= kEyeMax && eye.y >= kEyeMin && eye.y <= kEyeMax))
        return S_OK;
    CVegetationEffect* effect = GetFX<CVegetationEffect>();
    GfxEffect* fx = effect ? effect->GetEffect() : nullptr;
    GfxDevice* device = mBuffer ? mBuffer->GetDevice() : nullptr;
    if (!fx || !device || !mBuffer->IsReady() || !mTerrain || !mTerrain->GetMesh())
        return S_OK;
    VideoOptions* video = VideoOptions::Instance();
    const float distance = video ? video->GrassRenderDistance.Value() : 64.0f;
    const float density = video ? video->GrassDensity.Value() : 1.0f;
    const int32_t n = CellRange(distance);
    // The squared radius of n cells of side 4: n = 16 gives 4096, a radius of 64.
    const float r2 = 16.0f * float(n) * float(n);

    GfxMatrix vp;
    std::memcpy(vp.m, camera.mViewProjection.Data(), sizeof(vp.m));
    fx->SetMatrix(effect->mh_VPM, &vp);
    effect->SetTexture(mTexture ? mTexture->GetTexture() : nullptr);
    const WorldServiceHooks& world = WorldServices();
    fx->SetTexture(effect->mh_texlb, world.terrainLightTexture ? world.terrainLightTexture() : nullptr);
    const double t = FXScene().worldTime;
    float wind[8][4] = {};
    for (int i = 0; i < 8; ++i) {
        // Each phase passes its sine and cosine in the first two components; the other two stay 0.
        wind[i][0] = float(std::sin(kWindSpeed[i] * t));
        wind[i][1] = float(std::cos(kWindSpeed[i] * t));
    }
    fx->SetVectorArray(effect->mh_wind, &wind[0][0], 8);

    uint32_t passes = 0;
    if (SUCCEEDED(fx->Begin(&passes, 0)) && passes > 0 && SUCCEEDED(fx->BeginPass(0))) {
        mBuffer->SetStreams(device);
        // The centre is snapped to multiples of 4, so cells keep their coordinates, and with them
        // their seed and blades, while the camera moves.
        const int32_t cx = FloatToInt(eye.x / kCell) * 4, cy = FloatToInt(eye.y / kCell) * 4;
        // A density of 1 asks for about 2% of all blades in each cell.
        const float fraction = float(double(density) * 0.02);
        const GfxHandle corners[4] = {effect->mh_p00, effect->mh_p01, effect->mh_p10, effect->mh_p11};
        for (int32_t i = -n; i < n; ++i)
            for (int32_t j = -n; j < n; ++j) {
                const int32_t x = cx + 4 * i, y = cy + 4 * j;
                const Cell cell = MakeCell(x, y, eye, r2);
                if (!cell.inReach)
                    continue;
                bool visible = false;
                // One corner inside the frustum is enough to draw the cell.
                for (int c = 0; c < 4 && !visible; ++c)
                    visible = camera.mFrustum.ContainsPoint(cell.corners[c].XYZ());
                if (!visible)
                    continue;
                for (int c = 0; c < 4; ++c)
                    fx->SetVector(corners[c], &cell.corners[c].x);
                // Parameters changed between BeginPass and EndPass reach the device only through
                // CommitChanges; without it the cell would be drawn with earlier corners.
                fx->CommitChanges();
                mBuffer->Draw(device, fraction, CellRandom(x, y));
                // Counts cells that passed both tests, even when their slice holds no blades.
                ++mDrawnCells;
            }
        fx->EndPass();
    }
    fx->End();
    // Both textures are taken out again so the effect does not hold on to them between frames.
    effect->SetTexture(nullptr);
    fx->SetTexture(effect->mh_texlb, nullptr);
    return S_OK;
}
