#pragma once
// The terrain effect ("terrain", file "terrain.fx"): terrain patches with
// material textures, the sun light, wind, fog and up to 16 dynamic lights.

#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/GenericFX.h"
#include "Engine/graphics/LitEffect.h"

class CTexture;

class CTerrainEffect : public CGenericFX, public CLitEffect {
public:
    CTerrainEffect(const WString& name, const WString& file11, const WString& file20);
    ~CTerrainEffect() override;

    HRESULT SetupPars() override;
    HRESULT SetupTechs() override;

    HRESULT SetCamera(FXCameraParams params);
    HRESULT SetPos(float x, float y, float z);
    HRESULT SetPatchSize(float patchSize, float textureScale);
    HRESULT SetPatch(int32_t x, int32_t y);
    HRESULT SetScaleFactor(float factor);
    HRESULT SetNewFormat(int32_t flag);
    HRESULT SetViewProjection(const GfxMatrix& matrix);
    HRESULT SetSelfShadowTexture(GfxBaseTexture* texture);
    HRESULT SetMaterialsTextures(GfxBaseTexture* first, GfxBaseTexture* second);
    // A texture straight on a device stage (0 to 7); null unbinds it.
    HRESULT SetStageTexture(uint32_t stage, GfxBaseTexture* texture);
    HRESULT SetMixTexture(GfxBaseTexture* texture);
    HRESULT SetTerrainLitTexture(GfxBaseTexture* texture);
    HRESULT SetSST(const float* sst);
    HRESULT SetTechMain();
    HRESULT SetTechLight();
    HRESULT SetTechReflection();
    HRESULT SetTechMap();
    HRESULT Begin(uint32_t* passes, uint32_t flags);

    // The per-patch forms of "Main" and "Light" (see terrain.fx); each is
    // null when the effect file has none, and the terrain then draws with
    // the general technique. MainForm: masks 0 (one material, no masks), 1
    // or 2, stages 1 to 8; null while the brush circle (Center) is shown,
    // which the forms do not draw.
    GfxHandle MainForm(int32_t masks, int32_t stages) const;
    GfxHandle LightWithoutDynamicLights() const { return mh_tLightS; }
    // A per-patch form's weights (16 vectors) and unpainted ground (3).
    HRESULT SetPatchMaterials(const float* weights, const float* base);

    // The light the renderer draws with (its own world light), or null for
    // the scene renderer's current light.
    void SetLightSource(const FXWorldLight* light) { mLightSource = light; }
    // The "radius" texture; SetupPars fetches it from the resource manager.
    // Begin binds the device texture it holds then, which a texture quality
    // change replaces in place.
    void SetRadiusTexture(CTexture* texture) { mRadiusTexture = texture; }

    GfxHandle mh_campos = nullptr, mh_near = nullptr, mh_nearwidth = nullptr, mh_depth = nullptr, mh_zn = nullptr,
              mh_zf = nullptr, mh_vca = nullptr, mh_ambient = nullptr, mh_sunlight = nullptr;
    GfxHandle mh_pos = nullptr, mh_fPatchSize = nullptr, mh_fTex = nullptr, mh_fTex2 = nullptr;
    GfxHandle mh_iPatchX = nullptr, mh_iPatchY = nullptr, mh_gScaleFactor = nullptr, mh_gNewFormat = nullptr;
    GfxHandle mh_g_FogEnd = nullptr, mh_g_mWorld = nullptr, mh_g_mViewProjection = nullptr;
    GfxHandle mh_g_vLightDir = nullptr, mh_g_vWind = nullptr, mh_g_cLightAmbient = nullptr,
              mh_g_cLightDiffuse = nullptr;
    GfxHandle mh_g_MaterialsCount = nullptr, mh_g_ShadowTexture = nullptr, mh_g_SelfShadowTexture = nullptr;
    GfxHandle mh_g_MaterialsTexture = nullptr, mh_g_MaterialsTexture2 = nullptr, mh_MixTexture = nullptr;
    GfxHandle mh_g_MaterialDiffuse[5] = {};
    GfxHandle mh_TerrainLitTexture = nullptr, mh_SST = nullptr;
    GfxHandle mh_Center = nullptr, mh_RadiusTexture = nullptr;
    GfxHandle mh_tMain = nullptr, mh_tLight = nullptr, mh_tReflection = nullptr, mh_tMap = nullptr;
    GfxHandle mh_tMainT = nullptr, mh_tMainA[8] = {}, mh_tMainB[8] = {}, mh_tLightS = nullptr;
    GfxHandle mh_g_PatchWeights = nullptr, mh_g_PatchBase = nullptr;

private:
    CTexture* mRadiusTexture = nullptr;  // owned by the resource manager
    float mCenter[4] = {0, 0, 0, 0};
    const FXWorldLight* mLightSource = nullptr;
};
