// Texture and mesh previews and the level's minimap, drawn on the device the
// start-up made. Whoever draws takes the render turn (RenderTurn.h): the
// editor's thread for previews, the creation and save threads for the
// minimap.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Engine/render/EditorRenderer.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Store.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/Mesh.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/graphics/Texture.h"
#include "Engine/interface/EngineImpl.h"
#include "Engine/interface/LevelFiles.h"
#include "Engine/interface/LevelHooks.h"
#include "Engine/interface/MinimapFile.h"
#include "Engine/interface/RenderTurn.h"
#include "Engine/math/MathFuncs.h"
#include "Engine/math/Matrix.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/terrain/TerrainManager.h"
#include "platform/gfx/GfxSprite.h"
#include "platform/gfx/Image.h"
#include "Engine/scene/LevelFileNames.h"

namespace {

// Side in pixels of the square the minimap is drawn in. The depth surface is made at this size and
// the crop rectangle is computed from it, so the render target has to agree with it.
constexpr int32_t kMinimapSize = 512;

// Null while there is no device wrapper; the drawing methods test for that before they take the
// render turn.
GfxDevice* Device() {
    CD3dDevice* wrapper = CD3dDevice::Instance();
    return wrapper ? wrapper->GetDevice() : nullptr;
}

// Copies the elements as they lie in memory, without transposing, so both matrix types must keep
// the same element order and size.
GfxMatrix ToGfx(const Matrix4& m) {
    GfxMatrix g;
    std::memcpy(g.m, &m.m[0][0], sizeof(g.m));
    return g;
}

// Render target 0 and the depth surface of the device, put back at the end.
class TargetScope {
public:
    // The old surfaces are fetched before the new ones are set, since afterwards the device could
    // no longer name them. Each Get call hands over a reference that this object holds until its
    // destructor.
    TargetScope(GfxDevice* device, GfxSurface* target, GfxSurface* depth) : mDevice(device) {
        device->GetRenderTarget(0, &mTarget);
        device->GetDepthStencilSurface(&mDepth);
        device->SetRenderTarget(0, target);
        device->SetDepthStencilSurface(depth);
    }
    // Puts the old surfaces back first and only then drops the references to them. Either may be
    // null, in which case null is set again and there is nothing to release.
    ~TargetScope() {
        mDevice->SetRenderTarget(0, mTarget);
        mDevice->SetDepthStencilSurface(mDepth);
        if (mTarget)
            mTarget->Release();
        if (mDepth)
            mDepth->Release();
    }
    TargetScope(const TargetScope&) = delete;
    TargetScope& operator=(const TargetScope&) = delete;

private:
    GfxDevice* mDevice;
    GfxSurface* mTarget = nullptr;
    GfxSurface* mDepth = nullptr;
};

// Copies mip level 0 into a new image that the caller owns, or returns null. The copy takes four
// bytes per pixel for granted. LockRect is the last test in the condition, so a failed test leaves
// no lock behind to undo.
EngineImage* ImageOf(GfxTexture* texture) {
    GfxSurfaceDesc desc{};
    GfxLockedRect locked{};
    if (!texture || texture->GetLevelDesc(0, &desc) < 0 || texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY) < 0)
        return nullptr;
    auto* image = new EngineImage;
    image->width = int32_t(desc.Width);
    image->height = int32_t(desc.Height);
    image->pixels.resize(size_t(desc.Width) * desc.Height * 4);
    // Rows are copied one by one because the locked rows may be padded. With a width of 100 and a
    // pitch of 512, row 1 is read at byte 512 but written at byte 400.
    for (uint32_t y = 0; y < desc.Height; ++y)
        std::memcpy(&image->pixels[size_t(y) * desc.Width * 4],
                    static_cast<const uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch), size_t(desc.Width) * 4);
    texture->UnlockRect(0);
    return image;
}

}  // namespace

// Each depth surface matches the size of the target it is used with. A preview side of zero or
// less is raised to 1 so that a surface can still be made. The minimap's surface is not attempted
// when the preview's fails.
bool CEngineImpl::CreateDepthSurfaces(GfxDevice* device) {
    const uint32_t pw = uint32_t(std::max(mPreviewWidth, 1)), ph = uint32_t(std::max(mPreviewHeight, 1));
    return device->CreateDepthStencilSurface(pw, ph, D3DFMT_D24S8, 0, 0, 1, &mPreviewDepth, nullptr) >= 0 &&
           device->CreateDepthStencilSurface(kMinimapSize, kMinimapSize, D3DFMT_D24S8, 0, 0, 1, &mMinimapDepth,
                                             nullptr) >= 0;
}

// Closes the scene its caller opened, then copies the render target into the copy surface, whose
// texture ImageOf can lock for reading. Callers return its result directly, so the read finishes
// before their scopes put the targets back and give up the render turn.
EngineImage* CEngineImpl::FinishPreview(GfxDevice* device) {
    device->EndScene();
    if (device->GetRenderTargetData(mPreviewTargetSurface, mPreviewCopySurface) < 0)
        return nullptr;
    return ImageOf(mPreviewCopy);
}

// A null texture is a valid request and gives a plain black picture. Null comes back only when the
// device, the copy texture or the sprite is absent, or when the read-back fails.
EngineImage* CEngineImpl::RenderMaterialPreview(GfxTexture* texture) {
    GfxDevice* device = Device();
    if (!device || !mPreviewCopy || !mSprite)
        return nullptr;
    // The turn is declared before the targets, so it is destroyed after them: the device has its
    // old surfaces again before another thread can draw.
    CRenderTurnScope turn(device);
    TargetScope targets(device, mPreviewTargetSurface, mPreviewDepth);
    GfxSurfaceDesc preview{};
    mPreviewCopy->GetLevelDesc(0, &preview);
    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    GfxSurfaceDesc desc{};
    // A texture with a zero side is skipped, as the scaling below divides by both sides; the
    // picture then stays black.
    if (texture && texture->GetLevelDesc(0, &desc) >= 0 && desc.Width && desc.Height) {
        const float tw = float(desc.Width), th = float(desc.Height);
        mSprite->Begin(D3DXSPRITE_ALPHABLEND);
        GfxMatrix saved[3];
        // The view shares these transforms, so they are saved here and put back only after End, in
        // case the sprite holds its drawing back until then.
        device->GetTransform(D3DTS_WORLD, &saved[0]);
        device->GetTransform(D3DTS_VIEW, &saved[1]);
        device->GetTransform(D3DTS_PROJECTION, &saved[2]);
        // The texture's texels about its centre, scaled onto the whole target.
        const GfxMatrix world = ToGfx(Matrix4::Scaling(float(preview.Width) / tw, -float(preview.Height) / th, 1.0f));
        // View and projection together scale by 2 / size, which turns target pixels into the -1 to
        // 1 clip range. For a 256-texel texture on a 128-pixel target, the edge at 128 becomes 64
        // by the world scale, 8 by the view and 16 / 128 * 8 = 1 by the projection. The minus in
        // the world's height scale turns the picture over, because sprite rows run down while clip
        // space runs up.
        const GfxMatrix view = ToGfx(Matrix4::Scaling(0.125f, 0.125f, 1.0f));
        const GfxMatrix projection = ToGfx(
            Matrix4::Scaling(16.0f / float(std::max(preview.Width, 1u)), 16.0f / float(std::max(preview.Height, 1u)), 1.0f));
        device->SetTransform(D3DTS_WORLD, &world);
        device->SetTransform(D3DTS_VIEW, &view);
        device->SetTransform(D3DTS_PROJECTION, &projection);
        const GfxRect source{0, 0, int32_t(desc.Width), int32_t(desc.Height)};
        // Moves the texture's middle to the origin so that the scaling spreads it evenly to both
        // sides. The halves are whole numbers: a width of 5 gives 2.
        const GfxSpritePoint centre{float(desc.Width / 2), float(desc.Height / 2), 0.0f};
        mSprite->Draw(texture, &source, &centre, nullptr, 0xFFFFFFFF);
        mSprite->End();
        device->SetTransform(D3DTS_WORLD, &saved[0]);
        device->SetTransform(D3DTS_VIEW, &saved[1]);
        device->SetTransform(D3DTS_PROJECTION, &saved[2]);
    }
    return FinishPreview(device);
}

// Works like the texture preview but needs no sprite and clears depth too, since a mesh hides
// parts of itself. A null or empty mesh leaves just the dark grey background.
EngineImage* CEngineImpl::RenderModelPreview(CMesh* mesh) {
    GfxDevice* device = Device();
    if (!device || !mPreviewCopy)
        return nullptr;
    CRenderTurnScope turn(device);
    TargetScope targets(device, mPreviewTargetSurface, mPreviewDepth);
    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0F0F0F, 1.0f, 0);
    if (mesh && !mesh->IsEmpty()) {
        const Box3& box = mesh->mBox;
        const Vector3 extent(std::fabs(box.max.x - box.min.x), std::fabs(box.max.y - box.min.y),
                             std::fabs(box.max.z - box.min.z));
        // The camera distance follows the longest side of the box, so small and large meshes fill
        // a similar share of the picture. A box from (0,0,0) to (2,4,2) gives r = 4, centre
        // (1,2,1) and eye (5.8,4,5.8), about 1.77 r away.
        const float r = std::max({extent.x, extent.y, extent.z});
        const Vector3 c = (box.min + box.max) * 0.5f;
        const Vector3 eye(c.x + 1.2f * r, c.y + r / 2.0f, c.z + 1.2f * r);
        const Vector3 up(0.0f, 1.0f, 0.0f);
        Matrix4 view, projection;
        MatrixLookAtLH(&view, &eye, &c, &up);
        // The angle is 45 degrees. The aspect ratio is fixed at 1, so proportions are true for a
        // square preview.
        MatrixPerspectiveFovLH(&projection, 0.7853982f, 1.0f, 0.5f, 1000.0f);
        GfxMatrix saved[3];
        device->GetTransform(D3DTS_WORLD, &saved[0]);
        device->GetTransform(D3DTS_VIEW, &saved[1]);
        device->GetTransform(D3DTS_PROJECTION, &saved[2]);
        const GfxMatrix w = kGfxIdentityMatrix, v = ToGfx(view), p = ToGfx(projection);
        device->SetTransform(D3DTS_WORLD, &w);
        device->SetTransform(D3DTS_VIEW, &v);
        device->SetTransform(D3DTS_PROJECTION, &p);
        GfxLight light{};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
        light.Ambient = {0.5f, 0.5f, 0.5f, 1.0f};
        // The light shines from the eye towards the centre, so the sides facing the camera are the
        // lit ones.
        const Vector3 d = (c - eye).Normalized();
        light.Direction[0] = d.x, light.Direction[1] = d.y, light.Direction[2] = d.z;
        // Both states are read before they are changed, so that the view gets back its own values
        // after the mesh is drawn.
        uint32_t lighting = 0, zenable = 0;
        device->GetRenderState(D3DRS_LIGHTING, &lighting);
        device->GetRenderState(D3DRS_ZENABLE, &zenable);
        device->SetLight(0, &light);
        device->LightEnable(0, 1);
        // Our device lights only while lighting is on; the previews turn it on.
        device->SetRenderState(D3DRS_LIGHTING, 1);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        mesh->DrawLOD(0);
        device->SetRenderState(D3DRS_LIGHTING, lighting);
        device->SetRenderState(D3DRS_ZENABLE, zenable);
        device->LightEnable(0, 0);
        device->SetTransform(D3DTS_WORLD, &saved[0]);
        device->SetTransform(D3DTS_VIEW, &saved[1]);
        device->SetTransform(D3DTS_PROJECTION, &saved[2]);
    }
    return FinishPreview(device);
}

// A null name, an unknown texture or a missing resource manager leaves the texture null, and the
// caller gets the black picture rather than null.
EngineImage* CEngineImpl::GetTexturePreview(const char16_t* name) {
    CResourceManager* resources = CResourceManager::Instance();
    CResource* resource = nullptr;
    GfxTexture* texture = nullptr;
    if (name && resources && resources->GetResource(rtTexture, String(name), &resource) >= 0 && resource)
        texture = static_cast<CTexture*>(resource)->GetTexture();
    return RenderMaterialPreview(texture);
}

// Material indices run from 0 to 7; one outside that range, or a missing terrain, gives the black
// picture.
EngineImage* CEngineImpl::GetMaterialPreview(int32_t index) {
    CTerrainManager* terrain = CTerrainManager::Instance();
    CTexture* material = terrain && index >= 0 && index < 8 ? terrain->GetMaterial(index) : nullptr;
    return RenderMaterialPreview(material ? material->GetTexture() : nullptr);
}

// A mesh is drawn for category 0 alone; other categories and names that lead to no mesh get the
// black picture.
EngineImage* CEngineImpl::GetModelPreview(const char16_t* name, int32_t category) {
    CResourceManager* resources = CResourceManager::Instance();
    CMesh* mesh = nullptr;
    String id(name ? name : u"");
    // The units panel asks by type name: a vehicle's mesh carries it, a
    // squad is shown by its first soldier's mesh.
    CModelsPool* pool = resources && resources->HasModelsPool() ? resources->GetModelsPool() : nullptr;
    // A name the resource manager already defines is used as it is, even if a squad shares it.
    // Otherwise the first non-null member of the squad supplies the mesh name, and with no such
    // squad or member the id stays unchanged.
    if (category == 0 && pool && !resources->IsDefined(id))
        if (const CSquadInfo* squad = pool->GetSquadInfo(id))
            for (const CSoldierInfo* member : squad->mMembers)
                if (member) {
                    id = String(member->mName);
                    break;
                }
    if (category == 0 && name && resources && resources->GetMesh(id, &mesh) >= 0 && mesh)
        return RenderModelPreview(mesh);
    return RenderMaterialPreview(nullptr);
}

// The fingerprint goes into the PNG as a text entry beside the pixels. False covers a failed
// drawing as well as a failed encoding.
bool CEngineImpl::DrawMinimapPng(const std::string& fingerprint, std::vector<uint8_t>& png) {
    std::vector<uint8_t> bgra;
    uint32_t width = 0, height = 0;
    if (!DrawMinimapPixels(bgra, width, height))
        return false;
    std::vector<GfxPngText> texts;
    if (!fingerprint.empty())
        texts.push_back({kMinimapFingerprintKey, fingerprint});
    return GfxEncodePng(bgra.data(), width, height, false, kMinimapZlibLevel, texts, png);
}

// Shared by the file writers and the editor's live picture. It draws into the large target,
// stretches the part inside the border onto the crop texture and reads that back, so width and
// height come from the crop read-back.
bool CEngineImpl::DrawMinimapPixels(std::vector<uint8_t>& bgra, uint32_t& width, uint32_t& height) {
    const LevelDescription& desc = gLevelDescription();
    GfxDevice* device = Device();
    GfxSurface* top = nullptr;
    GfxSurface* crop = nullptr;
    if (!device || !mMinimapTarget || !mMinimapCrop || desc.levelPath.IsEmpty())
        return false;
    // Written as a negated comparison so that a NaN size is refused along with zero and negative
    // ones; the size is a divisor further down.
    if (!(desc.sizeMetres > 0.0f)) {
        CLogger::Instance().Write(String(u"Engine: no minimap for a level of no size\n"), kLogMain);
        return false;
    }
    if (mMinimapTarget->GetSurfaceLevel(0, &top) < 0)
        return false;
    // No scope owns the two surfaces, so each way out from here has to release what was obtained
    // so far.
    if (mMinimapCrop->GetSurfaceLevel(0, &crop) < 0) {
        top->Release();
        return false;
    }
    bgra.clear();
    bool hasAlpha = false;
    {
        // The inner block ends both scopes before the surfaces are released, so the device no
        // longer draws to them by then.
        CRenderTurnScope turn(device);
        TargetScope targets(device, top, mMinimapDepth);
        device->BeginScene();
        if (CD3dDevice* wrapper = CD3dDevice::Instance())
            wrapper->ResetFrameStats();
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0F0F0F, 1.0f, 0);
        if (mMinimapPainter)
            mMinimapPainter();
        else if (CEditorRenderer* renderer = CEditorRenderer::Instance())
            renderer->RenderMinimap();
        device->EndScene();
        // The border cut away, kept inside the picture whatever the limits say.
        const float scale = float(kMinimapSize) / desc.sizeMetres;
        // The left limit alone sets the margin, and the same margin comes off all four sides. With
        // 1024 metres and xMin 64 the scale is 0.5, x is 32 and the square from 32 to 480 is kept.
        // The upper clamp of 255 still leaves a square of 2 pixels, from 255 to 257.
        const int32_t x = std::clamp(int32_t(desc.xMin * scale), 0, kMinimapSize / 2 - 1);
        const GfxRect rect{x, x, kMinimapSize - x, kMinimapSize - x};
        device->StretchRect(top, &rect, crop, nullptr, D3DTEXF_LINEAR);
        GfxReadSurfacePixels(crop, bgra, width, height, hasAlpha);
    }
    top->Release();
    crop->Release();
    // The buffer was emptied before drawing, so pixels in it now mean that the read-back delivered
    // something.
    return !bgra.empty();
}

// The empty fingerprint means the file carries none. Nothing is written unless drawing and
// encoding both succeeded, so a failure there leaves an existing file as it was.
bool CEngineImpl::SaveMinimap(const WString& storePath) {
    const LevelDescription& desc = gLevelDescription();
    const WString path = storePath.empty() ? LevelStorePath(desc.levelPath.str(), LevelFileText(LevelFile::kMinimap)) : storePath;
    std::vector<uint8_t> png;
    return DrawMinimapPng(std::string(), png) && WriteAssetFile(String(path), png.data(), png.size());
}

EngineImage* CEngineImpl::GetMinimap() {
    // A worker may be replacing the level (and the description it names).
    if (!TaskIdle())
        return nullptr;
    const WString path = LevelStorePath(gLevelDescription().levelPath.str(), LevelFileText(LevelFile::kMinimap));
    GfxImage image;
    // Each call reads into a fresh MemFile, so the second attempt does not meet leftovers of the
    // first.
    auto load = [&]() {
        MemFile mem;
        return ReadAssetFile(String(path), mem) && GfxDecodeImage(mem.GetData(), mem.GetSize(), image);
    };
    // The stored picture is preferred. If it is missing or cannot be decoded, the minimap is
    // drawn, written to the same path and read again; null is returned when that fails too.
    if (gLevelDescription().levelPath.IsEmpty() || (!load() && !(SaveMinimap(path) && load())))
        return nullptr;
    std::vector<uint8_t> bgra;
    if (!GfxImageLevelToBgra(image, 0, bgra))
        return nullptr;
    return MinimapImage(bgra, image.Width(), image.Height());
}

// Unlike GetMinimap, this draws the level as it is now and neither reads nor writes the stored
// file.
EngineImage* CEngineImpl::DrawMinimap() {
    if (!TaskIdle() || gLevelDescription().levelPath.IsEmpty())
        return nullptr;
    std::vector<uint8_t> bgra;
    uint32_t width = 0, height = 0;
    return DrawMinimapPixels(bgra, width, height) ? MinimapImage(bgra, width, height) : nullptr;
}

// Returns a new image the caller owns, at least 1 by 1, or null when resizing fails. The colour
// key is applied after resizing and matches exact black only, so edge pixels blended with another
// colour stay opaque, as does the dark grey the drawing starts from.
EngineImage* CEngineImpl::MinimapImage(const std::vector<uint8_t>& bgra, uint32_t width, uint32_t height) const {
    const uint32_t w = uint32_t(std::max(mMinimapWidth, 1)), h = uint32_t(std::max(mMinimapHeight, 1));
    auto* out = new EngineImage;
    out->width = int32_t(w);
    out->height = int32_t(h);
    out->pixels.resize(size_t(w) * h * 4);
    if (width == w && height == h)
        out->pixels = bgra;
    else if (!GfxStbResize(bgra.data(), width, height, out->pixels.data(), w, h)) {
        delete out;
        return nullptr;
    }
    // The colour key: opaque black becomes transparent black.
    for (size_t i = 0; i < out->pixels.size(); i += 4)
        if (out->pixels[i] == 0 && out->pixels[i + 1] == 0 && out->pixels[i + 2] == 0 && out->pixels[i + 3] == 0xFF)
            out->pixels[i + 3] = 0;
    return out;
}
