// The world's render targets and how they follow the device, the marker,
// wall, mine-field and cover overlays of its scene pass, and the lasso
// selection.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Engine/core/Options.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/MaterialServices.h"
#include "Engine/graphics/Mesh.h"
#include "Engine/graphics/TossedEffect.h"
#include "Engine/math/Polygon.h"
#include "Engine/scene/Camera.h"
#include "Engine/scene/EditorServices.h"
#include "Engine/scene/RenderTarget.h"
#include "Engine/scene/UnitServices.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/world/World.h"
#include "Engine/world/WorldDraw.h"
#include "Engine/objects/WorldObject.h"
#include "ailib/CoverPoint.h"
#include "ailib/MineField.h"
#include "platform/gfx/GfxDevice.h"

namespace {

// Null when there is no wrapper or when the wrapper has no device yet, so one test covers both
// cases.
GfxDevice* Device() {
    CD3dDevice* wrapper = CD3dDevice::Instance();
    return wrapper ? wrapper->GetDevice() : nullptr;
}

// Releases the one reference a holder owns and clears it. Every holder of
// the world owns exactly one, so this is what releasing "until the count is
// 0" means for the world's own share: the device's references stay its own.
template <class T>
void ReleaseHolder(T*& holder) {
    if (holder)
        holder->Release();
    holder = nullptr;
}

// The level surface's reference counts on its texture: both go.
void ReleaseTexture(GfxTexture*& texture, GfxSurface*& surface) {
    ReleaseHolder(surface);
    ReleaseHolder(texture);
}

// The height of the height-field vertex at the point's cell corner.
float NearestGroundHeight(double x, double y) {
    const CTerrainManager* terrain = CTerrainManager::Instance();
    const CTerrainMesh* mesh = terrain ? terrain->GetMesh() : nullptr;
    return mesh ? mesh->GetCellCornerHeight(float(x), float(y)) : 0.0f;
}

// Unlike NearestGroundHeight, this asks for the height at the point itself, which the walls and
// cover posts stand on. Without a terrain mesh both return 0.
float GroundHeight(double x, double y) {
    const CTerrainManager* terrain = CTerrainManager::Instance();
    const CTerrainMesh* mesh = terrain ? terrain->GetMesh() : nullptr;
    return mesh ? mesh->GetHeight(float(x), float(y)) : 0.0f;
}

// States other than 0, 1 and 2 fall back to white. State 1 with alpha 0x80 gives 0x8000FF00.
uint32_t CoverColor(int32_t state, uint32_t alpha) {
    uint32_t rgb = 0xFFFFFFu;
    switch (state) {
    case 0: rgb = 0xFF0000u; break;
    case 1: rgb = 0x00FF00u; break;
    case 2: rgb = 0x0000FFu; break;
    default: break;
    }
    return alpha << 24 | rgb;
}

}  // namespace

// Sets up the fixed-function pipeline for untextured, blended, double-sided geometry given in
// world coordinates. The wrapper and its device are used untested, so callers check them first.
// With stencilAndFactor false the colour is ignored and the caller must set the texture factor
// itself, as DrawCoverMarkers does for each batch.
void BeginFlatOverlay(const CCamera& camera, bool stencilAndFactor, uint32_t color) {
    CD3dDevice* wrapper = CD3dDevice::Instance();
    GfxDevice* device = wrapper->GetDevice();
    wrapper->SetFVF(D3DFVF_XYZ, false);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    wrapper->SetRenderState(D3DRS_ALPHATESTENABLE, 0, true);
    if (stencilAndFactor)
        wrapper->SetRenderState(D3DRS_STENCILENABLE, 0, true);
    wrapper->SetRenderState(D3DRS_ALPHABLENDENABLE, 1, true);
    wrapper->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA, true);
    wrapper->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA, true);
    wrapper->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE, true);
    if (stencilAndFactor)
        wrapper->SetRenderState(D3DRS_TEXTUREFACTOR, color, true);
    // Stage 0 passes the texture factor through as both colour and alpha, so one render state
    // colours the whole draw and the vertices need only positions. Disabling stage 1 ends the
    // cascade there.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    // The overlay vertices are already world positions, so the world transform must be the
    // identity; a matrix left from an earlier draw would shift them.
    const GfxMatrix identity = kGfxIdentityMatrix;
    const GfxMatrix projection = ToGfxMatrix(camera.mProjection);
    const GfxMatrix view = ToGfxMatrix(camera.mView);
    device->SetTransform(D3DTS_WORLD, &identity);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetTransform(D3DTS_VIEW, &view);
}

// Only blending and culling are set back. The null shaders, the transforms, the alpha test and the
// stencil state stay as BeginFlatOverlay left them, so a following draw must set what it needs.
void EndFlatOverlay() {
    CD3dDevice* wrapper = CD3dDevice::Instance();
    wrapper->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    wrapper->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
}

// A raw copy with no transpose; it relies on both types storing their elements in the same order
// and on Matrix4 holding at least sizeof g.m bytes.
GfxMatrix ToGfxMatrix(const Matrix4& m) {
    GfxMatrix g;
    std::memcpy(g.m, m.Data(), sizeof g.m);
    return g;
}

// Draws the subsets with whatever effect pass the caller has open; it neither begins nor ends one.
// The effect and the texture handle may be null, and then no texture is set. The marker and
// mine-field code calls it that way.
void DrawMeshInPass(CMesh* mesh, unsigned lodIndex, GfxEffect* effect, GfxHandle textureParameter) {
    CD3dDevice* wrapper = CD3dDevice::Instance();
    if (!mesh || mesh->IsEmpty() || !wrapper || !wrapper->GetDevice())
        return;
    // A level beyond the last is clamped to the coarsest one: index 5 on a mesh with 3 levels
    // draws level 2.
    const MeshLod& lod = *mesh->GetLod(std::min(lodIndex, mesh->mLodCount - 1));
    wrapper->SetIndices(lod.indexBuffer, false);
    wrapper->SetStreamSource(0, lod.vertexBuffer, 0, lod.vertexSize, false);
    wrapper->SetFVF(CMesh::kDrawFVF, false);
    MaterialServices& services = GetMaterialServices();
    for (const MeshSubset& s : lod.subsets) {
        if (effect && textureParameter) {
            CMaterial* m = s.material;
            GfxBaseTexture* texture = m && m->mDiffuseTexture && services.deviceTexture
                                          ? services.deviceTexture(m->mDiffuseTexture)
                                          : nullptr;
            effect->SetTexture(textureParameter, texture);
            // Parameters changed while an effect pass is open reach the device only through
            // CommitChanges, so it has to precede the draw.
            effect->CommitChanges();
        }
        // The start index counts indices, not triangles: a subset whose first triangle is 10
        // starts at index 30.
        wrapper->DrawIndexedPrimitive(lod.primitiveType, 0, s.minVertexIndex, s.vertexCount, s.firstTriangle * 3,
                                      s.triangleCount);
    }
}

// ---- targets ------------------------------------------------------------------------------------

int32_t CWorld::ShadowMapSide(int32_t option) {
    // The default covers option 1, which the callers also use when there are no video options, as
    // well as values outside 0 to 3.
    switch (option) {
    case 0: return 2048;
    case 2: return 512;
    case 3: return 256;
    default: return 1024;
    }
}

// Does nothing if the target exists, so it may be called again. After a failed Create the member
// stays null, and the near queue is then drawn with the unshadowed technique.
void CWorld::MakeShadowTarget() {
    if (mShadowTarget || !Device())
        return;
    VideoOptions* video = VideoOptions::Instance();
    const int32_t side = ShadowMapSide(video ? video->ShadowMapSize.Value() : 1);
    // CWorld takes ownership only after Create succeeds; until then the object belongs to this
    // method, which deletes it on failure.
    auto* target = new CRenderTarget();
    gLastHResult = target->Create(side, side, D3DFMT_R32F, D3DFMT_D24S8);
    if (FAILED(gLastHResult))
        delete target;  // the frame then draws without shadows
    else
        mShadowTarget = target;
}

// Makes a colour texture, its depth surface and the texture's level surface as one group. The
// failure path releases through the three pointers, so they must be null or hold an owned
// reference on entry. The device is used untested; MakeScreenTargets checks it beforehand.
HRESULT CWorld::MakeLightTarget(GfxTexture** texture, GfxSurface** depth, GfxSurface** surface, uint32_t width,
                                uint32_t height) {
    GfxDevice* d = Device();
    HRESULT hr = d->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, texture,
                                  nullptr);
    if (SUCCEEDED(hr))
        hr = d->CreateDepthStencilSurface(width, height, D3DFMT_D16, 0, 0, 1, depth, nullptr);
    if (SUCCEEDED(hr))
        hr = (*texture)->GetSurfaceLevel(0, surface);
    if (SUCCEEDED(hr)) {
        // Both surfaces must be bound for Clear to reach them, and they stay bound afterwards.
        // That is why CreateRenderTargets finishes with RestoreRenderTargets.
        d->SetRenderTarget(0, *surface);
        d->SetDepthStencilSurface(*depth);
        hr = d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    }
    if (FAILED(hr)) {
        // A group is judged by its texture: all of it, or nothing.
        ReleaseHolder(*depth);
        ReleaseTexture(*texture, *surface);
    }
    return hr;
}

// The restore comes last because making the light targets leaves one of them bound in place of the
// back buffer.
void CWorld::CreateRenderTargets() {
    MakeShadowTarget();
    MakeScreenTargets();
    RestoreRenderTargets();
}

// Each resource is made only if its holder is null, so the method serves both the first creation
// and the reset, where ReleaseScreenTargets has emptied the holders before.
void CWorld::MakeScreenTargets() {
    GfxDevice* d = Device();
    if (!d)
        return;
    const CD3dDevice* wrapper = CD3dDevice::Instance();
    // A texture cannot have a zero side, so the back buffer size is raised to at least 1, and the
    // divided sizes below are guarded in the same way.
    const uint32_t w = std::max(1u, wrapper->mParams.BackBufferWidth);
    const uint32_t h = std::max(1u, wrapper->mParams.BackBufferHeight);
    // The back buffer and its depth surface must be fetched before the light targets are made,
    // since MakeLightTarget binds its own surfaces and GetRenderTarget would then return those.
    if (!mSavedBackBuffer)
        gLastHResult = d->GetRenderTarget(0, &mSavedBackBuffer);
    if (!mSavedDepthStencil)
        gLastHResult = d->GetDepthStencilSurface(&mSavedDepthStencil);
    // Makes a colour target without a depth surface. The texture alone decides whether the pair
    // exists, as with the light groups.
    auto colour = [&](GfxTexture*& texture, GfxSurface*& surface, uint32_t tw, uint32_t th) {
        if (texture)
            return;
        gLastHResult = d->CreateTexture(std::max(1u, tw), std::max(1u, th), 1, D3DUSAGE_RENDERTARGET,
                                        D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr);
        if (SUCCEEDED(gLastHResult))
            gLastHResult = texture->GetSurfaceLevel(0, &surface);
    };
    colour(mScreenTexture, mScreenSurface, w, h);
    colour(mQuarterTextureA, mQuarterSurfaceA, w / 4, h / 4);
    colour(mQuarterTextureB, mQuarterSurfaceB, w / 4, h / 4);
    // Half the width but the full height: a 1920 by 1080 back buffer gives a 960 by 1080 lit
    // target, a 960 by 540 reflection and 480 by 270 quarter targets.
    if (!mLitTexture)
        gLastHResult = MakeLightTarget(&mLitTexture, &mLitDepth, &mLitSurface, std::max(1u, w / 2), h);
    if (!mReflectionTexture)
        gLastHResult =
            MakeLightTarget(&mReflectionTexture, &mReflectionDepth, &mReflectionSurface, std::max(1u, w / 2),
                            std::max(1u, h / 2));
}

// The counterpart of MakeScreenTargets. The holders are nulled as well as released, which is what
// lets that method make them again. The shadow target is not touched.
void CWorld::ReleaseScreenTargets() {
    ReleaseHolder(mSavedDepthStencil);
    ReleaseHolder(mSavedBackBuffer);
    ReleaseTexture(mScreenTexture, mScreenSurface);
    ReleaseTexture(mQuarterTextureA, mQuarterSurfaceA);
    ReleaseTexture(mQuarterTextureB, mQuarterSurfaceB);
    ReleaseHolder(mLitDepth);
    ReleaseTexture(mLitTexture, mLitSurface);
    ReleaseHolder(mReflectionDepth);
    ReleaseTexture(mReflectionTexture, mReflectionSurface);
}

// Binds the surfaces saved by MakeScreenTargets. A holder that is still null is skipped, leaving
// the device's current binding.
void CWorld::RestoreRenderTargets() {
    GfxDevice* d = Device();
    if (!d)
        return;
    if (mSavedBackBuffer)
        gLastHResult = d->SetRenderTarget(0, mSavedBackBuffer);
    if (mSavedDepthStencil)
        gLastHResult = d->SetDepthStencilSurface(mSavedDepthStencil);
}

void CWorld::OnDeviceLost(int32_t) {
    // The declaration is made again by the reset; nothing may use it between.
    ReleaseHolder(gSkinVertexDecl);
    // Direct3D 9 refuses a reset while resources from the default pool are still held, so these
    // must go before it. The saved back buffer counts among them.
    ReleaseScreenTargets();
    // The loop variable is a reference to the pointer, so ReleaseHolder clears the array entry
    // itself and not a copy.
    for (GfxUnknown*& object : mFrameObjects)
        ReleaseHolder(object);
    if (mLight)
        mLight->ReleaseQueries();
}

void CWorld::OnDeviceReset(int32_t) {
    GfxDevice* d = Device();
    // Made only when the holder is empty, so a reset that was not preceded by OnDeviceLost does
    // not leak the old declaration.
    if (d && !gSkinVertexDecl)
        gLastHResult = d->CreateVertexDeclaration(kSkinVertexElements, &gSkinVertexDecl);
    // Everything but the shadow target, which follows the device itself;
    // render target 0 stays on the last target cleared until the next frame.
    MakeScreenTargets();
    if (mLight)
        mLight->CreateQueries();
}

void CWorld::OnShadowMapSize(int32_t) {
    // With no target there is nothing to resize; MakeShadowTarget reads the option itself when it
    // makes one.
    if (!mShadowTarget)
        return;
    VideoOptions* video = VideoOptions::Instance();
    const int32_t side = ShadowMapSide(video ? video->ShadowMapSize.Value() : 1);
    // Release precedes Create so the same object is reused and mShadowTarget stays valid for its
    // users.
    mShadowTarget->Release();
    gLastHResult = mShadowTarget->Create(side, side, D3DFMT_R32F, D3DFMT_D24S8);
}

// ---- markers ------------------------------------------------------------------------------------

void CWorld::SetMarkers(const std::vector<WorldMarker>* list, CMesh* mesh, bool fixedAngle, float angle) {
    // Only the pointer is kept, not a copy: the list must outlive its use by DrawMarkers or be
    // replaced by another call. A null list turns the markers off.
    mMarkers = list;
    mMarkerMesh = mesh;
    mMarkerFixedAngle = fixedAngle;
    // A spinning set leaves the old angle alone, as DrawMarkerList reads the angle only when it is
    // fixed.
    if (fixedAngle)
        mMarkerAngle = angle;
}

// Opens one effect pass for the whole list and changes matrix and colour per marker. Without the
// effect the meshes are still drawn, but no position or colour is set for them here.
void CWorld::DrawMarkerList(const std::vector<WorldMarker>& list, CMesh* mesh, bool fixedAngle, float angle) {
    double clock = 0.0;
    // Markers that spin need the level clock.
    if (!mesh || list.empty() || (!fixedAngle && !LevelClock(&clock)))
        return;
    CTossedEffect* fx = GetFX<CTossedEffect>();
    GfxEffect* effect = fx ? fx->GetEffect() : nullptr;
    uint32_t passes = 0;
    if (effect) {
        fx->SelectTechnique(nullptr);
        fx->Begin(&passes, 0);
        effect->BeginPass(0);
    }
    for (const WorldMarker& m : list) {
        // A fixed marker is first tipped by a quarter turn about x, then turned by the angle about
        // z. A spinning one turns 3 radians per clock unit, a full turn in about 2.09 units.
        Matrix4 world = fixedAngle ? Matrix4::RotationX(1.5707964f) * Matrix4::RotationZ(angle)
                                   : Matrix4::RotationZ(float(3.0 * clock));
        world.SetTranslation(Vector3(float(m.x), float(m.y), NearestGroundHeight(m.x, m.y)));
        if (effect) {
            const GfxMatrix g = ToGfxMatrix(world);
            const float colour[4] = {m.r, m.g, m.b, m.a};
            // The pass is already open, so the new matrix and colour must be committed before this
            // marker's draw, or it would appear with the previous marker's values.
            effect->SetMatrix(fx->mh_WM, &g);
            fx->SetColor(colour);
            effect->CommitChanges();
        }
        DrawMeshInPass(mesh, 0, effect, nullptr);
    }
    Trace("markers " + std::to_string(list.size()));
    if (effect) {
        effect->EndPass();
        effect->End();
    }
}

void CWorld::DrawMarkers() {
    if (mMarkers)
        DrawMarkerList(*mMarkers, mMarkerMesh, mMarkerFixedAngle, mMarkerAngle);
}

// The path markers spin, so they are not drawn while the level clock is unavailable.
void CWorld::DrawPathMarkers() { DrawMarkerList(mMarkerRecords, mNodeMesh, false, 0.0f); }

// ---- walls --------------------------------------------------------------------------------------

HRESULT CWorld::DrawPolygonWall(const CPolygon& polygon, uint32_t color) {
    const CCamera* camera = FrameCamera();
    CD3dDevice* wrapper = CD3dDevice::Instance();
    const int32_t n = polygon.GetCount();
    if (!camera || !wrapper || !wrapper->GetDevice() || n < 1)
        return S_OK;
    BeginFlatOverlay(*camera, true, color);
    // The indices simply count 0 to 2047, because the vertices are already in strip order. They
    // never change, so they are filled once and shared by later walls.
    if (!mWallIndicesFilled) {
        for (uint16_t i = 0; i < 2048; ++i)
            mWallIndices[i] = i;
        mWallIndicesFilled = true;
    }
    // The closed outline p0 .. pn-1, p0 as strips of at most 1024 points
    // (the buffer's 2048 vertices), each starting where the last ended.
    constexpr int32_t kMaxPoints = 1024;
    // Static storage keeps 24 KB off the stack, and thread_local gives each thread its own buffer.
    static thread_local float vertices[2048 * 3];
    // One more than the point count, because the first point is visited again to close the
    // outline.
    const int32_t total = n + 1;
    // The step is one less than the strip length, so neighbouring strips share a point and leave
    // no gap. With 2000 points the strips cover 0 to 1023 and 1023 to 2000, where point 2000 wraps
    // round to 0.
    for (int32_t first = 0; first < total - 1; first += kMaxPoints - 1) {
        const int32_t count = std::min(kMaxPoints, total - first);
        for (int32_t k = 0; k < count; ++k) {
            const Point2d& p = polygon.GetPoint((first + k) % n);
            const float z = GroundHeight(p.x, p.y);
            // Six floats per outline point: a vertex on the ground, then one 2 units above it.
            // Point k therefore fills vertices 2k and 2k + 1, which is the zigzag a triangle strip
            // needs.
            float* v = vertices + size_t(k) * 6;
            v[0] = v[3] = float(p.x);
            v[1] = v[4] = float(p.y);
            v[2] = z;
            v[5] = z + 2.0f;
        }
        // A strip has two triangles fewer than vertices: a square has 5 points with the closing
        // one, so 10 vertices and 8 triangles, two for each side.
        const uint32_t vertexCount = uint32_t(count) * 2;
        const HRESULT hr = wrapper->DrawIndexedPrimitiveUP(D3DPT_TRIANGLESTRIP, 0, vertexCount, vertexCount - 2,
                                                           mWallIndices, D3DFMT_INDEX16, vertices, 12);
        if (FAILED(hr))
            return hr;
    }
    EndFlatOverlay();
    return 0;
}

int32_t CWorld::DrawPolygonList(const std::vector<const CPolygon*>& list, uint32_t base, uint32_t pulse) {
    double clock = 0.0;
    LevelClock(&clock);
    // Built once per call, so the polygons of one list are coloured from the same clock reading;
    // Of then picks the colour for a polygon.
    const ZoneListColours colours(base, pulse, clock);
    for (const CPolygon* polygon : list)
        if (polygon)
            DrawPolygonWall(*polygon, colours.Of(polygon));
    return 0;
}

// ---- mine fields and covers ---------------------------------------------------------------------

int32_t CWorld::DrawMineFields(const std::vector<const CMineField*>& list) {
    double clock = 0.0;
    if (list.empty() || !LevelClock(&clock))
        return 0;
    CTossedEffect* fx = GetFX<CTossedEffect>();
    GfxEffect* effect = fx ? fx->GetEffect() : nullptr;
    uint32_t passes = 0;
    if (effect) {
        static const float kRed[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        fx->SelectTechnique(nullptr);
        // The colour is the same for the whole call, so it is set before Begin, and only the
        // matrix needs a commit per marker.
        fx->SetColor(kRed);
        fx->Begin(&passes, 0);
        effect->BeginPass(0);
    }
    const AIWorldHooks& ai = AIWorld();
    const int32_t side = ai.currentSide ? ai.currentSide() : 0;
    // One rotation is shared by the whole call, so the markers turn in step; each copy then gets
    // its own translation.
    const Matrix4 turn = Matrix4::RotationZ(float(3.0 * clock));
    size_t markers = 0;
    // A field is shown if it belongs to the current side or has been discovered. Without the hook
    // the current side is taken as 0.
    for (const CMineField* field : list) {
        if (!field || (int32_t(field->mSide) != side && !field->mDiscovered))
            continue;
        const int32_t n = field->GetCount();
        for (int32_t i = 0; i < n; ++i) {
            const Point2d& a = field->GetPoint(i);
            // The modulo joins the last point back to the first, so the closing side gets markers
            // too.
            const Point2d& b = field->GetPoint((i + 1) % n);
            const double d = std::hypot(b.x - a.x, b.y - a.y);
            // Half the side's length, which spaces the markers 2 units apart. A side of length 10
            // gives m = 5 and markers at 0, 2, 4, 6 and 8; its far end is left to the next side. A
            // length of 5 gives m = 2.5 and markers at 0, 2 and 4. If two points coincide m is 0,
            // so the loop does not run and k / m is never computed.
            const double m = std::fabs(d / 2.0);
            for (int32_t k = 0; k < m; ++k) {
                const double f = k / m;
                const double x = a.x + f * (b.x - a.x), y = a.y + f * (b.y - a.y);
                Matrix4 world = turn;
                world.SetTranslation(Vector3(float(x), float(y), NearestGroundHeight(x, y)));
                if (effect) {
                    const GfxMatrix g = ToGfxMatrix(world);
                    effect->SetMatrix(fx->mh_WM, &g);
                    effect->CommitChanges();
                }
                DrawMeshInPass(mMineFlagMesh, 0, effect, nullptr);
                ++markers;
            }
        }
    }
    Trace("mine markers " + std::to_string(markers));
    if (effect) {
        effect->EndPass();
        effect->End();
    }
    return 0;
}

HRESULT CWorld::DrawCoverPosts(const std::vector<const CCoverPoint*>& covers) {
    const CCamera* camera = FrameCamera();
    CD3dDevice* wrapper = CD3dDevice::Instance();
    if (covers.empty() || !camera || !wrapper || !wrapper->GetDevice())
        return 0;
    const EditorServiceHooks& editor = EditorServices();
    // This decides the alpha of all the posts: once something is selected, the unselected ones are
    // dimmed.
    const bool anySelected = editor.coversSelected && editor.coversSelected();
    const HRESULT hr = DrawCoverMarkers(covers, anySelected, *camera,
                                        [this](int32_t n) { Trace("covers " + std::to_string(n)); });
    if (FAILED(hr))
        return hr;
    wrapper->SetRenderState(D3DRS_FOGENABLE, uint32_t(mFogShown));
    // The covers editor's selection fence; its own covers are the editor
    // renderer's to draw.
    if (editor.renderCoverFence)
        editor.renderCoverFence();
    return 0;
}

// Needs no CWorld, so camera and selection state come in as arguments. The callback may be empty;
// otherwise it gets the vertex count of each batch. The fog state is read first and put back at
// the end.
HRESULT DrawCoverMarkers(const std::vector<const CCoverPoint*>& covers, bool anySelected, const CCamera& camera,
                         const std::function<void(int32_t vertices)>& batchDrawn) {
    CD3dDevice* wrapper = CD3dDevice::Instance();
    GfxDevice* device = wrapper ? wrapper->GetDevice() : nullptr;
    if (!device)
        return S_OK;
    uint32_t fog = 0;
    wrapper->GetRenderState(D3DRS_FOGENABLE, &fog);
    BeginFlatOverlay(camera, false, 0);
    wrapper->SetRenderState(D3DRS_FOGENABLE, 0, true);
    device->SetTexture(0, nullptr);

    // A marker adds 12 vertices, and one may start at a count of 2035 at most, which ends at 2047
    // and still fits 2048. As counts are multiples of 12, the last one allowed is 2028, so a batch
    // holds up to 2040 vertices, or 170 markers.
    constexpr int32_t kCapacity = 2048, kFull = 2035, kPerMarker = 12;
    static thread_local float vertices[kCapacity * 3];
    int32_t count = 0;
    uint32_t batchColour = 0;
    // The colour is a single render state, so a batch can hold only one colour. The count is reset
    // even if the draw fails, and the draw's result is returned.
    auto flush = [&]() -> HRESULT {
        if (count == 0)
            return S_OK;
        wrapper->SetRenderState(D3DRS_TEXTUREFACTOR, batchColour, true);
        gLastHResult = wrapper->DrawPrimitiveUP(D3DPT_TRIANGLELIST, uint32_t(count / 3), vertices, 12);
        if (batchDrawn)
            batchDrawn(count);
        count = 0;
        return gLastHResult;
    };
    HRESULT result = S_OK;
    for (const CCoverPoint* cover : covers) {
        if (!cover || !cover->mSaved)
            continue;
        // With a selection, selected covers are opaque and the others faint at 0x30; without one
        // they share the middle value 0x80.
        const uint32_t alpha = anySelected ? (cover->mSelected ? 0xFFu : 0x30u) : 0x80u;
        const uint32_t colour = CoverColor(cover->mState, alpha);
        if (count > kFull || (count > 0 && colour != batchColour)) {
            result = flush();
            if (FAILED(result))
                break;
        }
        // This must follow the flush, which still has to draw the collected vertices in the old
        // colour.
        batchColour = colour;
        const float x = float(cover->mPoint.x), y = float(cover->mPoint.y);
        const float z = GroundHeight(x, y), top = z + 2.0f;
        // Two upright quads crossing at the point, one along x and one along y, each 1 unit wide
        // and 2 high. That makes 4 triangles, and since culling is off they show from both sides.
        const float quads[kPerMarker][3] = {
            {x - 0.5f, y, z}, {x - 0.5f, y, top}, {x + 0.5f, y, z}, {x - 0.5f, y, top}, {x + 0.5f, y, top},
            {x + 0.5f, y, z}, {x, y - 0.5f, z}, {x, y - 0.5f, top}, {x, y + 0.5f, z}, {x, y - 0.5f, top},
            {x, y + 0.5f, top}, {x, y + 0.5f, z}};
        std::memcpy(vertices + size_t(count) * 3, quads, sizeof quads);
        count += kPerMarker;
    }
    // The loop flushes only on a change of colour or a full buffer, so the last batch is still
    // waiting here. After a failed draw it is skipped and the error is kept.
    if (SUCCEEDED(result))
        result = flush();
    EndFlatOverlay();
    wrapper->SetRenderState(D3DRS_FOGENABLE, fog, true);
    return result;
}

// ---- lasso --------------------------------------------------------------------------------------

void CWorld::SelectInFrustum() {
    // An object counts as caught only if the first four corners of its box lie in the lasso. The
    // test uses x and y alone, so height plays no part, and the corner loop stops at the first one
    // outside.
    for (CWorldObject* object : mObjects) {
        const BoxCorners& corners = object->GetCorners();
        bool inside = true;
        for (int c = 0; c < 4 && inside; ++c)
            inside = mFramePolygon.Contains(Point2d{corners.c[c].x, corners.c[c].y});
        if (!inside)
            continue;
        // A grouped object brings in its whole group, including members outside the lasso. If
        // several members are caught, the group is walked once for each of them, so Add receives
        // the same objects again.
        if (CEditSelection* group = FindGroupOf(object)) {
            for (CWorldObject* member = group->GetNext(nullptr); member; member = group->GetNext(member))
                mSelection.Add(member);
        } else {
            mSelection.Add(object);
        }
    }
}
