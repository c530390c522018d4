/*
 * Feeds the river shader its view-projection matrix, world time and waves texture. The constructor
 * fetches the texture, SetupPars stores the parameter handles, and Begin uploads through those
 * handles before it starts the effect, so SetupPars has to run first. The value, reflection and
 * noise setters only store what they get and return the effect pointer, which can be null.
 */
#include "Engine/graphics/RiverEffect.h"

#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/graphics/Texture.h"

CRiverEffect::CRiverEffect(const WString& name, const WString& file11, const WString& file20)
    : CGenericFX(name, file11, file20) {
    LoadTextures();
}

CRiverEffect::~CRiverEffect() = default;

void CRiverEffect::LoadTextures() {
    CResourceManager* rm = CResourceManager::Instance();
    if (!rm)
        return;  // tools and tests without resources: the waves stay unbound
    CResource* r = nullptr;
    gLastHResult = rm->GetResource(rtTexture, String(u"waternoise"), &r);
    // The type check guards the cast: no resource, or one of another kind, leaves mWaves null, and
    // Begin then passes a null texture.
    mWaves = r && r->GetType() == rtTexture ? static_cast<CTexture*>(r) : nullptr;
}

HRESULT CRiverEffect::SetupPars() {
    mh_g_mViewProjection = Param("g_mViewProjection");
    mh_g_fTime = Param("g_fTime");
    mh_tex_waves = Param("tex_waves");
    return S_OK;
}

HRESULT CRiverEffect::SetupTechs() { return S_OK; }

GfxEffect* CRiverEffect::SetValueA(int32_t value) {
    mValueA = value;
    return mp_FX;
}

GfxEffect* CRiverEffect::SetValueB(int32_t value) {
    mValueB = value;
    return mp_FX;
}

GfxEffect* CRiverEffect::SetReflectionTexture(GfxBaseTexture* texture) {
    mReflection = texture;
    return mp_FX;
}

GfxEffect* CRiverEffect::SetNoiseTexture(GfxBaseTexture* texture) {
    mNoise = texture;
    return mp_FX;
}

HRESULT CRiverEffect::Begin(uint32_t* passes, uint32_t flags) {
    if (!mp_FX)
        return E_FAIL;
    const FXSceneState& scene = FXScene();
    gLastHResult = mp_FX->SetMatrix(mh_g_mViewProjection, &scene.viewProjection);
    gLastHResult = mp_FX->SetFloat(mh_g_fTime, float(scene.worldTime));
    gLastHResult = mp_FX->SetTexture(mh_tex_waves, mWaves ? mWaves->GetTexture() : nullptr);
    // The caller sees only this result; those of the three uploads go to gLastHResult.
    return mp_FX->Begin(passes, flags);
}
