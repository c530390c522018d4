// The terrain's render passes: the visible patches in the renderer's and
// the world's passes, every patch for the minimap, the grass layer's turn,
// and the ground points of the view that the effects' camera values hold.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "Engine/core/Options.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/TerrainEffect.h"
#include "Engine/graphics/Texture.h"
#include "Engine/scene/Camera.h"
#include "Engine/scene/LightManager.h"
#include "Engine/scene/WaterLevel.h"
#include "Engine/terrain/TerrainManager.h"

namespace {

// Copies the elements byte for byte, so both matrix types must keep them in the same order and
// Data() must supply at least sizeof g.m bytes.
GfxMatrix ToGfx(const Matrix4& m) {
    GfxMatrix g;
    std::memcpy(g.m, m.Data(), sizeof g.m);
    return g;
}

// Both options have to be on; while no options instance exists, dynamic lights count as off.
bool LightsOn() {
    const VideoOptions* video = VideoOptions::Instance();
    return video && video->DynLights.Value() != 0 && video->Shaders20.Value() != 0;
}

// A horizontal unit vector, or (0, 1) when there is none.
Vector3 Flat(const Vector3& v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y);
    return l > 1e-6f ? Vector3(v.x / l, v.y / l, 0.0f) : Vector3(0.0f, 1.0f, 0.0f);
}

float FlatDistance(const Vector3& a, const Vector3& b) {
    const float x = a.x - b.x, y = a.y - b.y;
    return std::sqrt(x * x + y * y);
}

}  // namespace

// Half the side of the map. The negated comparison also catches NaN, and the fallback of 4096
// equals the result for a side of 8192 m.
float MapScaleFactorXY(float sizeMetres) {
    if (!(sizeMetres > 0.0f) || !std::isfinite(sizeMetres))
        return 4096.0f;
    return sizeMetres * 0.5f;
}

// Puts material i on stage i, the layout the general technique reads. MainFormOf breaks this
// layout, so Render calls this again before it returns to the general technique. Slots from
// mMaterialCount upwards keep a presence of 0 and their stages are left as they were. The device
// is used unchecked, so callers test it first.
void CTerrainManager::BindMaterials() {
    CTerrainEffect* fx = GetFX<CTerrainEffect>();
    if (!fx || !fx->GetEffect())
        return;
    float present[kMaterialCount] = {};
    for (int32_t i = 0; i < mMaterialCount && i < kMaterialCount; ++i) {
        GfxTexture* t = mMaterials[i] ? mMaterials[i]->GetTexture() : nullptr;
        fx->SetStageTexture(uint32_t(i), t);
        present[i] = t ? 1.0f : 0.0f;
        // The materials repeat over the ground and are filtered.
        mDevice->SetSamplerState(uint32_t(i), D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        mDevice->SetSamplerState(uint32_t(i), D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
        mDevice->SetSamplerState(uint32_t(i), D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        mDevice->SetSamplerState(uint32_t(i), D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        mDevice->SetSamplerState(uint32_t(i), D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    }
    GfxEffect* effect = fx->GetEffect();
    // The flags travel four to a vector: slot 5 arrives as the second component of the second
    // vector. kMaterialCount therefore has to be a multiple of 4 for every flag to be sent.
    if (GfxHandle h = effect->GetParameterByName(nullptr, "g_MaterialPresent"))
        effect->SetVectorArray(h, present, kMaterialCount / 4);
}

// Sets the effect values that hold for a whole pass, before Begin. A shadow pass returns at once,
// so it draws with whatever matrices and textures the effect already holds. The reflection pass
// takes the view mirrored at the water level in place of the camera's own.
void CTerrainManager::PreparePass(const CCamera& camera, int32_t kind) {
    if (kind == kPassShadow)
        return;
    CTerrainEffect* fx = GetFX<CTerrainEffect>();
    if (!fx || !fx->GetEffect() || !mDevice)
        return;
    GfxEffect* effect = fx->GetEffect();
    if (kind == kPassReflection) {
        Matrix4 mirrored;
        Plane3 clip;
        camera.GetReflection(GetWaterLevel(), Vector3(), &mirrored, &clip);
        fx->SetViewProjection(ToGfx(mirrored));
        if (GfxHandle h = effect->GetParameterByName(nullptr, "g_WaterLevel"))
            effect->SetFloat(h, GetWaterLevel());
    } else {
        fx->SetViewProjection(ToGfx(camera.mViewProjection));
    }
    if (mMixTexture && mMixTexture->GetTexture())
        fx->SetMixTexture(mMixTexture->GetTexture());
    // The integer quotient is the number of patches along one side of a mask tile, and the second
    // argument is one patch's share of it: 512 texels over 64 cells give 8 patches and 0.125. The
    // tile must be at least as large as a patch, or the quotient is 0.
    fx->SetPatchSize(mPatchSize, 1.0f / float(mTileSize / mPatchCells));
    fx->SetSelfShadowTexture(FXScene().rendererShadowTexture);
    BindMaterials();
    effect->CommitChanges();
}

// Leaves searched false when the lights are switched off, so that SetupPatch and PatchTechnique
// can tell "not searched" from "searched and none found".
CTerrainManager::PatchLights CTerrainManager::FindPatchLights(const CTerrainPatch& patch) {
    PatchLights lights;
    if (!LightsOn())
        return lights;
    ++mPassStats.lightSearches;
    const Vector3& centre = patch.GetCentre();
    // The search starts from the patch's minimum corner at height 0, the same point SetupPatch
    // passes to the effect as the patch position.
    const float origin[3] = {centre.x - mPatchSize * 0.5f, centre.y - mPatchSize * 0.5f, 0.0f};
    lights.count = GetLightManager().FindInRadius(origin, kPatchLightRadius, lights.found, kPatchLights);
    lights.searched = true;
    return lights;
}

void CTerrainManager::SetupPatch(const CTerrainPatch& patch) { SetupPatch(patch, FindPatchLights(patch)); }

void CTerrainManager::SetupPatch(const CTerrainPatch& patch, const PatchLights& lights) {
    CTerrainEffect* fx = GetFX<CTerrainEffect>();
    if (!fx || !fx->GetEffect())
        return;
    fx->SetPatch(patch.mTileColumn, patch.mTileRow);
    const Vector3& centre = patch.GetCentre();
    const float origin[3] = {centre.x - mPatchSize * 0.5f, centre.y - mPatchSize * 0.5f, 0.0f};
    // A search that found nothing still writes a count of 0, so the previous patch's lights do not
    // carry over. Without a search the effect keeps the count it had, which is why PatchTechnique
    // asks the effect for it.
    if (lights.searched) {
        for (int32_t i = 0; i < lights.count; ++i) {
            float colour[4];
            lights.found[i]->GetColor(colour);
            fx->SetLight(i, lights.found[i]->mLightPosition, colour);
        }
        fx->SetLightCount(lights.count);
        fx->ApplyLights(fx->GetEffect());
    }
    fx->SetPos(origin[0], origin[1], origin[2]);
    // Render and RenderMap call this inside an open pass, where changed effect parameters reach
    // the device only through CommitChanges. Without it the patch would draw with the values of
    // the one before, including materials just set by MainFormOf.
    fx->GetEffect()->CommitChanges();
}

// Gives each slot the number of the first slot with the same picture, or -1 when it has no
// texture. If slots 0, 2 and 5 share a file, all three entries become 0.
void CTerrainManager::MaterialPicturesOf(MaterialPictures& out) const {
    // Slots loaded from one file hold one picture.
    String keys[kMaterialCount];
    for (int32_t i = 0; i < kMaterialCount; ++i) {
        out[i] = -1;
        if (i >= mMaterialCount || !mMaterials[i] || !mMaterials[i]->GetTexture())
            continue;
        // Case and slash direction are levelled out, so "Ground/Grass" and "ground\grass" count as
        // the same file.
        std::u16string key = mMaterialPaths[i].Lower().str();
        std::replace(key.begin(), key.end(), u'/', u'\\');
        keys[i] = String(key);
        out[i] = int8_t(i);
        // Requiring out[j] == j matches only the first slot of a group, so an entry never points
        // to a slot that itself points elsewhere. Slots with an empty path are never merged.
        for (int32_t j = 0; j < i; ++j)
            if (out[j] == j && !keys[i].IsEmpty() && keys[j] == keys[i]) {
                out[i] = int8_t(j);
                break;
            }
    }
}

MaskRect CTerrainManager::PatchMaskRect(const CTerrainPatch& patch, int32_t x0, int32_t y0, int32_t x1,
                                        int32_t y1) const {
    // The texels the patch's mask coordinates reach (the effect's fTex and
    // fTex2), one more each side for the bilinear filter and rounding.
    const float scale = 1.0f / float(mTileSize / mPatchCells);
    const float size = float(mTileSize);
    const float cells = float(1 << mFinestLevel);
    // Works on one axis; lo is the first texel and hi is one past the last. With 512 texels, 64
    // cells a patch and place 2, a is 160. The whole patch then runs from 160 to 224, and the
    // result is 158 to 226, clamped to the tile.
    auto span = [&](int32_t place, int32_t from, int32_t to, int32_t& lo, int32_t& hi) {
        const float a = (scale * 0.5f + scale * float(place)) * size;
        lo = std::max(0, int32_t(std::floor(a + scale * size * (float(from) / cells) - 0.5f)) - 1);
        hi = std::min(mTileSize, int32_t(std::floor(a + scale * size * (float(to) / cells) - 0.5f)) + 3);
    };
    MaskRect rect;
    span(patch.mTileColumn, x0, x1, rect.x0, rect.x1);
    span(patch.mTileRow, y0, y1, rect.y0, rect.y1);
    return rect;
}

// Locks the tile's masks once for all rectangles, because GetPatchBands asks for many at a time.
// On false nothing has been written to out, so the caller's plans are as they were.
bool CTerrainManager::PlanRects(const CTerrainPatch& patch, const MaskRect* rects, size_t count,
                                PatchMaterialPlan* out) {
    const TerrainTile* tile = GetTile(patch.mTile);
    if (!tile)
        return false;
    // The effect reads the second mask only in the two-mask layout.
    const GfxTexture* second = mNewFormat ? nullptr : tile->slot[1];
    GfxLockedRect first{}, other{};
    if (!tile->slot[0] || (!mNewFormat && !second) ||
        FAILED(tile->slot[0]->LockRect(0, &first, nullptr, D3DLOCK_READONLY)))
        return false;
    // The first mask is already locked here and has to be unlocked before leaving.
    if (second && FAILED(tile->slot[1]->LockRect(0, &other, nullptr, D3DLOCK_READONLY))) {
        tile->slot[0]->UnlockRect(0);
        return false;
    }
    // PlanPatchMaterials takes a single pitch for both masks, so masks whose rows differ in length
    // cannot be planned. The unlocking below runs in either case.
    const bool ok = first.Pitch == (second ? other.Pitch : first.Pitch);
    if (ok) {
        MaterialPictures pictures;
        MaterialPicturesOf(pictures);
        for (size_t i = 0; i < count; ++i)
            out[i] = PlanPatchMaterials(static_cast<const uint8_t*>(first.pBits),
                                        second ? static_cast<const uint8_t*>(other.pBits) : nullptr, first.Pitch,
                                        rects[i], pictures);
    }
    tile->slot[0]->UnlockRect(0);
    if (second)
        tile->slot[1]->UnlockRect(0);
    return ok;
}

// Returns the plan for the whole patch from a cache with one entry per patch, indexed by row and
// column. The reference points into mPlans, or to a shared empty plan when the patch has no tile
// or no valid place.
const PatchMaterialPlan& CTerrainManager::GetPatchPlan(const CTerrainPatch& patch) {
    static const PatchMaterialPlan kNone;
    const int32_t index = patch.mRow * mPatchesPerSide + patch.mColumn;
    const TerrainTile* tile = GetTile(patch.mTile);
    if (index < 0 || index >= mPatchCount || !tile)
        return kNone;
    if (mPlans.size() < size_t(mPatchCount))
        mPlans.resize(size_t(mPatchCount));
    PlanEntry& e = mPlans[size_t(index)];
    const GfxTexture* second = mNewFormat ? nullptr : tile->slot[1];
    const uint32_t v0 = tile->slot[0] ? tile->slot[0]->ContentVersion() : 0;
    const uint32_t v1 = second ? second->ContentVersion() : 0;
    // An entry holds as long as the material loads, the mask textures and their contents are
    // unchanged. Pointers are compared as well as versions, since two different textures can carry
    // the same version number.
    if (e.materials == mLoadsVersion && e.tiles[0] == tile->slot[0] && e.tiles[1] == second && e.versions[0] == v0 &&
        e.versions[1] == v1)
        return e.plan;
    e.plan = PatchMaterialPlan();
    e.tiles[0] = tile->slot[0];
    e.tiles[1] = second;
    e.versions[0] = v0;
    e.versions[1] = v1;
    e.materials = mLoadsVersion;
    // The bands were planned from the same masks. Level -1 matches no request, so GetPatchBands
    // has to build them again.
    e.bandLevel = -1;
    e.bands.clear();
    ++mPassStats.plansMade;
    const int32_t cells = 1 << mFinestLevel;
    const MaskRect rect = PatchMaskRect(patch, 0, 0, cells, cells);
    // The key is already stored at this point, so if the masks cannot be read the default plan
    // stays in the entry until one of the key values changes.
    PlanRects(patch, &rect, 1, &e.plan);
    return e.plan;
}

namespace {

// Compares the arrays byte by byte and in full, including entries beyond the used stages. Weights
// that are merely close count as different, which costs an extra band but never joins ground that
// needs different values.
bool SamePlan(const PatchMaterialPlan& a, const PatchMaterialPlan& b) {
    return a.form == b.form && a.stages == b.stages &&
           std::memcmp(a.slotOfStage, b.slotOfStage, sizeof a.slotOfStage) == 0 &&
           std::memcmp(a.weights, b.weights, sizeof a.weights) == 0 &&
           std::memcmp(a.base, b.base, sizeof a.base) == 0;
}

}  // namespace

// Splits the strip of one level and stitch code into stretches of triangles, each with the plan
// its own ground needs. A stretch that touches fewer materials than the whole patch can then use a
// simpler form. Only the last level and code asked for are kept per patch.
const std::vector<CTerrainManager::PlanBand>& CTerrainManager::GetPatchBands(const CTerrainPatch& patch,
                                                                            int32_t level, uint32_t code) {
    static const std::vector<PlanBand> kNone;
    // This call comes first because it sizes mPlans and drops bands made from outdated masks; the
    // cache test below relies on both.
    const PatchMaterialPlan& whole = GetPatchPlan(patch);
    const int32_t index = patch.mRow * mPatchesPerSide + patch.mColumn;
    if (index < 0 || size_t(index) >= mPlans.size() || level < 0 || level > mFinestLevel ||
        code >= uint32_t(CTerrainMesh::kCodes))
        return kNone;
    PlanEntry& e = mPlans[size_t(index)];
    if (e.bandLevel == level && e.bandCode == code)
        return e.bands;
    e.bandLevel = level;
    e.bandCode = code;
    e.bands.clear();
    // The strips depend on level and code alone, so all patches share them and each is built when
    // first needed. Level 3 with code 5 uses slot 3 × 256 + 5 = 773.
    const size_t slot = size_t(level) * CTerrainMesh::kCodes + code;
    if (mStrips.size() <= slot)
        mStrips.resize(size_t(mFinestLevel + 1) * CTerrainMesh::kCodes);
    std::vector<uint16_t>& strip = mStrips[slot];
    if (strip.empty())
        strip = BuildTerrainStrip(mFinestLevel, level, code);
    // A strip of n indices holds n - 2 triangles. An empty strip gives -2, so no bands are
    // returned and Render goes on to draw the patch as a whole.
    const int32_t primitives = int32_t(strip.size()) - 2;
    if (primitives < 1)
        return e.bands;
    // Runs of an even length, so that every triangle keeps the corner order
    // it has in the whole strip.
    constexpr int32_t kRun = 128;
    // Strip indices count vertices row by row. With 64 cells the pitch is 65, so index 200 is
    // column 5 of row 3.
    const int32_t pitch = (1 << mFinestLevel) + 1;
    std::vector<MaskRect> rects;
    std::vector<PlanBand> runs;
    // 300 triangles become runs of 128, 128 and 44. A run of n triangles reads n + 2 indices, so
    // neighbouring runs share two of them and the rectangle must cover both.
    for (int32_t first = 0; first < primitives; first += kRun) {
        PlanBand run;
        run.first = first;
        run.count = std::min(kRun, primitives - first);
        int32_t x0 = pitch, y0 = pitch, x1 = 0, y1 = 0;
        for (int32_t k = first; k < first + run.count + 2; ++k) {
            const int32_t x = strip[size_t(k)] % pitch, y = strip[size_t(k)] / pitch;
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
        }
        rects.push_back(PatchMaskRect(patch, x0, y0, x1, y1));
        runs.push_back(run);
    }
    std::vector<PatchMaterialPlan> plans(rects.size());
    if (!PlanRects(patch, rects.data(), rects.size(), plans.data())) {
        // The whole patch's plan, as one run.
        e.bands.push_back(PlanBand{0, primitives, whole});
        return e.bands;
    }
    // Only adjacent runs with equal plans are joined, so the bands cover the strip in order
    // without gaps, and each still starts at a multiple of 128.
    for (size_t i = 0; i < runs.size(); ++i) {
        if (!e.bands.empty() && SamePlan(e.bands.back().plan, plans[i])) {
            e.bands.back().count += runs[i].count;
            continue;
        }
        runs[i].plan = plans[i];
        e.bands.push_back(runs[i]);
    }
    return e.bands;
}

// Returns the technique that draws this plan, or null when the general one is needed. On success
// it has also moved the plan's materials to stages 0 upwards: a plan using slots 4 and 9 puts them
// on stages 0 and 1. On null nothing has been bound.
GfxHandle CTerrainManager::MainFormOf(const PatchMaterialPlan& plan) {
    CTerrainEffect* fx = GetFX<CTerrainEffect>();
    const GfxHandle form = plan.form == PatchMaterialPlan::kGeneral ? nullptr : fx->MainForm(plan.form, plan.stages);
    if (!form)
        return nullptr;
    for (int32_t i = 0; i < plan.stages; ++i) {
        const CTexture* material = mMaterials[plan.slotOfStage[i]];
        fx->SetStageTexture(uint32_t(i), material ? material->GetTexture() : nullptr);
    }
    fx->SetPatchMaterials(&plan.weights[0][0], &plan.base[0][0]);
    return form;
}

// Chooses one technique for a whole patch. Under the main technique this also moves materials
// through MainFormOf; the light variant leaves the stages alone.
GfxHandle CTerrainManager::PatchTechnique(const CTerrainPatch& patch, GfxHandle general, const PatchLights& lights) {
    CTerrainEffect* fx = GetFX<CTerrainEffect>();
    if (general == fx->mh_tMain) {
        const GfxHandle form = MainFormOf(GetPatchPlan(patch));
        return form ? form : general;
    }
    if (general == fx->mh_tLight && fx->LightWithoutDynamicLights()) {
        // No light found here, or none searched and none left set from before.
        if (lights.count == 0 && (lights.searched || fx->EffectLightCount(fx->GetEffect()) == 0))
            return fx->LightWithoutDynamicLights();
    }
    return general;
}

// Draws count triangles of the patch's strip from triangle first; a negative count means all the
// rest. Callers start boundTile at -1 and pass the same variable for every patch, so the masks are
// bound only when the tile changes.
void CTerrainManager::DrawPatch(const CTerrainPatch& patch, int32_t level, uint32_t code, int32_t& boundTile,
                                const PatchLights& lights, int32_t first, int32_t count) {
    CTerrainEffect* fx = GetFX<CTerrainEffect>();
    if (patch.mTile != boundTile) {
        const TerrainTile* tile = GetTile(patch.mTile);
        fx->SetMaterialsTextures(tile ? tile->slot[0] : nullptr, tile ? tile->slot[1] : nullptr);
        boundTile = patch.mTile;
        ++mPassStats.tileBinds;
    }
    SetupPatch(patch, lights);
    GfxIndexBuffer* indices = mMesh->GetIndexBuffer(level, code);
    const int32_t indexCount = mMesh->GetIndexCount(level, code);
    if (!indices || indexCount < 3 || !patch.mVertexBuffer)
        return;
    const int32_t all = indexCount - 2;
    if (first < 0 || first >= all)
        return;
    // In a strip, triangle k starts at index k, so first also serves as the start index. With 298
    // triangles, first 256 and count 128, only the remaining 42 are drawn.
    const uint32_t primitives = uint32_t(count < 0 ? all - first : std::min(count, all - first));
    mDevice->SetStreamSource(1, patch.mVertexBuffer, 0, uint32_t(mPatchStride));
    mDevice->SetIndices(indices);
    if (CD3dDevice* wrapper = CD3dDevice::Instance())
        wrapper->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, uint32_t(mVerticesPerPatch), uint32_t(first),
                                      primitives);
    else
        mDevice->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, uint32_t(mVerticesPerPatch), uint32_t(first),
                                      primitives);
    // A patch drawn in bands counts once.
    mPassStats.patches += first == 0;
    mPassStats.primitives += int32_t(primitives);
}

// Draws the visible patches with the technique the caller has set on the effect, and leaves that
// same technique set at the end. In the normal pass, patches may switch to simpler forms in
// between.
void CTerrainManager::Render(const CCamera& camera, int32_t kind) {
    mPassStats = PassStats();
    CTerrainEffect* fx = GetFX<CTerrainEffect>();
    if (!mDevice || !mMesh || !fx || !fx->GetEffect())
        return;
    GfxEffect* effect = fx->GetEffect();
    mDevice->SetVertexDeclaration(mDeclaration);
    // Stream 0 holds the position grid that all patches share; DrawPatch adds each patch's own
    // normals and heights as stream 1.
    mDevice->SetStreamSource(0, mGridBuffer, 0, uint32_t(mGridStride));
    const GfxMatrix identity = ToGfx(mIdentity);
    mDevice->SetTransform(D3DTS_WORLD, &identity);
    mDevice->SetTransform(D3DTS_VIEW, &identity);
    mDevice->SetTransform(D3DTS_PROJECTION, &identity);
    PreparePass(camera, kind);
    fx->SetNewFormat(mNewFormat ? 1 : 0);
    uint32_t passes = 0;
    fx->Begin(&passes, 0);
    effect->BeginPass(0);
    int32_t boundTile = -1;
    // Patches keep their order; the technique changes where the form does.
    const GfxHandle general = effect->GetCurrentTechnique();
    // Forms replace only the main and light techniques, and only in the normal pass. The null test
    // keeps a missing technique from matching a handle that is null too.
    const bool forms = mPatchForms && kind == kPassNormal && general &&
                       (general == fx->mh_tMain || general == fx->mh_tLight);
    GfxHandle current = general;
    // Whether a form left its materials on the stages the general technique
    // reads each material from.
    bool stagesMoved = false;
    // Switches technique only when it differs, since each switch closes and reopens the effect.
    // The pass must end before SetTechnique and begin again after it. The materials are put back
    // first, because the general technique expects slot i on stage i.
    auto use = [&](GfxHandle technique) {
        if (technique == general && stagesMoved) {
            BindMaterials();
            stagesMoved = false;
        }
        if (technique == current)
            return;
        effect->EndPass();
        effect->End();
        effect->SetTechnique(technique);
        fx->Begin(&passes, 0);
        effect->BeginPass(0);
        current = technique;
    };
    for (const CTerrainPatch* patch : mMesh->GetVisiblePatches()) {
        const PatchLights lights = FindPatchLights(*patch);
        // A patch at level 0 has no stitched edges.
        const int32_t level = patch->mLevel;
        const uint32_t code = level != 0 ? patch->mCode : 0u;
        if (forms && general == fx->mh_tMain) {
            // The main technique by bands, each in the form its ground needs.
            const std::vector<PlanBand>& bands = GetPatchBands(*patch, level, code);
            bool formed = false;
            for (const PlanBand& band : bands) {
                const GfxHandle form = MainFormOf(band.plan);
                // Recorded before the switch, because MainFormOf has already changed the stages
                // even if the technique stays the same.
                stagesMoved |= form != nullptr;
                use(form ? form : general);
                formed |= form != nullptr;
                DrawPatch(*patch, level, code, boundTile, lights, band.first, band.count);
            }
            mPassStats.formPatches += formed;
            // With no bands nothing has been drawn yet, and the patch falls through to the
            // whole-patch path.
            if (!bands.empty())
                continue;
        }
        if (forms) {
            const GfxHandle technique = PatchTechnique(*patch, general, lights);
            // The variant without dynamic lights keeps every material on its stage, so only forms
            // of the main technique count as moving them.
            stagesMoved |= technique != general && general == fx->mh_tMain;
            use(technique);
            mPassStats.formPatches += technique != general;
        }
        DrawPatch(*patch, level, code, boundTile, lights);
    }
    effect->EndPass();
    effect->End();
    if (current != general || mPassStats.formPatches > 0) {
        // The caller's technique again, and every material on its stage.
        effect->SetTechnique(general);
        BindMaterials();
    }
    // Streams and indices went straight to the device.
    if (CD3dDevice* wrapper = CD3dDevice::Instance())
        wrapper->ForgetCaches();
}

// Finds the coarsest level whose vertices still stand at most kMapVertexPixels apart in the
// picture. Without a mesh it answers 0; without a usable picture or cell size it answers the
// finest level.
int32_t CTerrainManager::MapLevel(int32_t pictureSide) const {
    if (!mMesh)
        return 0;
    const int32_t finest = mMesh->GetFinestLevel();
    if (pictureSide <= 0 || !(mCellSize > 0.0f))
        return finest;
    // The picture shows twice the scale factor across.
    const float metresPerPixel = 2.0f * MapScaleFactorXY(float(mN) * mCellSize) / float(pictureSide);
    int32_t level = finest;
    float spacing = mCellSize;
    // Each step down doubles the vertex spacing. If the limit came to 16 m, cells of 4 m at level
    // 6 would pass 8 and 16, then stop at level 4.
    while (level > 0 && spacing * 2.0f <= kMapVertexPixels * metresPerPixel) {
        spacing *= 2.0f;
        --level;
    }
    return level;
}

// Draws every patch, not just the visible ones, and always with the technique already set. Without
// a camera the view-projection in the effect stays as the caller left it; the other pass values
// are set below in both cases.
void CTerrainManager::RenderMap(const CCamera* camera, int32_t pictureSide) {
    mPassStats = PassStats();
    CTerrainEffect* fx = GetFX<CTerrainEffect>();
    if (!mDevice || !mMesh || !fx || !fx->GetEffect())
        return;
    GfxEffect* effect = fx->GetEffect();
    if (camera)
        PreparePass(*camera, kPassNormal);
    mDevice->SetVertexDeclaration(mDeclaration);
    mDevice->SetStreamSource(0, mGridBuffer, 0, uint32_t(mGridStride));
    const GfxMatrix identity = ToGfx(mIdentity);
    mDevice->SetTransform(D3DTS_WORLD, &identity);
    mDevice->SetTransform(D3DTS_VIEW, &identity);
    mDevice->SetTransform(D3DTS_PROJECTION, &identity);
    fx->SetScaleFactor(MapScaleFactorXY(float(mN) * mCellSize));
    fx->SetNewFormat(mNewFormat ? 1 : 0);
    if (GfxHandle h = effect->GetParameterByName(nullptr, "g_WaterLevel"))
        effect->SetFloat(h, GetWaterLevel());
    if (mMixTexture && mMixTexture->GetTexture())
        fx->SetMixTexture(mMixTexture->GetTexture());
    fx->SetPatchSize(mPatchSize, 1.0f / float(mTileSize / mPatchCells));
    fx->SetSelfShadowTexture(FXScene().rendererShadowTexture);
    BindMaterials();
    uint32_t passes = 0;
    fx->Begin(&passes, 0);
    effect->BeginPass(0);
    int32_t boundTile = -1;
    // One level for the whole map means neighbouring edges always match, so stitch code 0 is
    // enough for each patch.
    const int32_t level = MapLevel(pictureSide);
    for (int32_t k = 0; k < mMesh->GetPatchCount(); ++k)
        if (const CTerrainPatch* patch = mMesh->GetPatchByIndex(k))
            DrawPatch(*patch, level, 0u, boundTile, FindPatchLights(*patch));
    effect->EndPass();
    effect->End();
    if (CD3dDevice* wrapper = CD3dDevice::Instance())
        wrapper->ForgetCaches();
}

void CTerrainManager::RenderGrass(const CCamera& camera) {
    if (mGrass)
        mGrass->Render(camera);
}

void CTerrainManager::ComputeViewGroundPoints(const CCamera& camera, FXCameraParams* out) const {
    CD3dDevice* wrapper = CD3dDevice::Instance();
    // Without a device wrapper, or with a back buffer size of 0, the picture counts as 1024 × 768.
    const float w = wrapper && wrapper->mParams.BackBufferWidth ? float(wrapper->mParams.BackBufferWidth) : 1024.0f;
    const float h = wrapper && wrapper->mParams.BackBufferHeight ? float(wrapper->mParams.BackBufferHeight) : 768.0f;
    ComputeViewGroundPoints(camera, w, h, out);
}

// Sends rays through the middle of the lower and upper picture edges and through the two lower
// corners, then derives the effects' distances from where they meet the ground.
void CTerrainManager::ComputeViewGroundPoints(const CCamera& camera, float w, float h, FXCameraParams* out) const {
    if (!out)
        return;
    const Vector3 eye = camera.mEye;
    // The ground under a pixel, or 250 along its ray when the ray misses.
    auto ground = [&](float x, float y, bool* hit) {
        const Vector3 dir = ScreenRay(camera, x, y, w, h);
        Vector3 p;
        const bool ok = mMesh && mMesh->RayTest(Ray3(eye, dir), &p);
        if (hit)
            *hit = ok;
        return ok ? p : eye + dir * kFarPointReach;
    };
    const Vector3 nearPoint = ground(w * 0.5f, h, nullptr);
    bool farHit = false;
    Vector3 farPoint = ground(w * 0.5f, 0.0f, &farHit);
    // A far point that misses the ground or lies too far off is replaced by one exactly
    // kFarPointReach from the near point, at the same height. This bounds the depth even when the
    // camera looks at the horizon.
    if (!farHit || Vector3::Distance(nearPoint, farPoint) > kFarPointReach) {
        // Straight down the near point's direction is no direction: then the
        // camera's own heading.
        Vector3 ahead = nearPoint - eye;
        ahead.z = 0.0f;
        // The limit is on the squared length, so it means a horizontal offset below 0.0001.
        if (ahead.x * ahead.x + ahead.y * ahead.y < 1e-8f)
            ahead = camera.mDirection;
        farPoint = nearPoint + Flat(ahead) * kFarPointReach;
    }
    const Vector3 left = ground(0.0f, h, nullptr);
    const Vector3 right = ground(w, h, nullptr);
    // Width and depth ignore height differences, while zn and zf are full distances from the eye.
    out->nearwidth = FlatDistance(left, right);
    out->depth = FlatDistance(nearPoint, farPoint);
    out->zn = Vector3::Distance(nearPoint, eye);
    out->zf = Vector3::Distance(farPoint, eye);
    // Points from the far point back towards the near one, and becomes (0, 1) when the two
    // coincide on the ground plane.
    const Vector3 vca = Flat(nearPoint - farPoint);
    out->vca[0] = vca.x;
    out->vca[1] = vca.y;
    // Copies x, y and z as 12 bytes, which relies on the three floats lying next to each other in
    // Vector3.
    std::memcpy(out->campos, &eye.x, 12);
    std::memcpy(out->near_, &nearPoint.x, 12);
}
