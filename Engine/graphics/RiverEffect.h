#pragma once
// The effect for river decals ("river", file "river.fx"): flowing water over
// the river's strip, its waves from the "waternoise" texture.

#include "Engine/graphics/GenericFX.h"

class CTexture;

class CRiverEffect : public CGenericFX {
public:
    CRiverEffect(const WString& name, const WString& file11, const WString& file20);
    ~CRiverEffect() override;

    HRESULT SetupPars() override;
    HRESULT SetupTechs() override;

    // Two values the rivers keep in the effect; Begin binds neither. The
    // rivers hand textures (reflection, noise), other callers integers.
    GfxEffect* SetValueA(int32_t value);
    GfxEffect* SetValueB(int32_t value);
    GfxEffect* SetReflectionTexture(GfxBaseTexture* texture);
    GfxEffect* SetNoiseTexture(GfxBaseTexture* texture);
    int32_t GetValueA() const { return mValueA; }
    int32_t GetValueB() const { return mValueB; }
    GfxBaseTexture* GetReflectionTexture() const { return mReflection; }
    GfxBaseTexture* GetNoiseTexture() const { return mNoise; }

    // View-projection, world time and the waves texture, then the effect's Begin.
    HRESULT Begin(uint32_t* passes, uint32_t flags);

    // Fetches "waternoise" from the resource manager (the constructor does).
    void LoadTextures();
    void SetWavesTexture(CTexture* texture) { mWaves = texture; }
    CTexture* GetWavesTexture() const { return mWaves; }

    GfxHandle mh_g_mViewProjection = nullptr, mh_g_fTime = nullptr, mh_tex_waves = nullptr;

private:
    CTexture* mWaves = nullptr;  // owned by the resource manager
    int32_t mValueA = 0;
    int32_t mValueB = 0;
    GfxBaseTexture* mReflection = nullptr;  // not owned
    GfxBaseTexture* mNoise = nullptr;       // not owned
};
