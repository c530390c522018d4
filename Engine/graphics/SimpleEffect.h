#pragma once
// The simple effect ("simple", file "simple.fx"): static meshes, their
// material queues and thumbnails, lit by the sun and one dynamic light.

#include "Engine/graphics/GenericFX.h"
#include "Engine/graphics/LitEffect.h"

class CSimpleEffect : public CGenericFX, public CLitEffect {
public:
    CSimpleEffect(const WString& name, const WString& file11, const WString& file20);
    ~CSimpleEffect() override;

    HRESULT SetupPars() override;
    HRESULT SetupTechs() override;

    HRESULT SetCamera(float nearwidth, float depth, float zn, float zf, const float* vca, const float* campos,
                      const float* nearp, const float* ambient, const float* sunlight, const float* lightdir);
    HRESULT SetViewProjection(const GfxMatrix& matrix);
    // Kept for CommitChanges; the meshes read it back.
    HRESULT SetWorld(const GfxMatrix& matrix);
    const GfxMatrix& GetWorld() const { return mWorld; }
    HRESULT SetScaleFactors(float xy, float z);
    // The thumbnail's window (left, top, width, height in pixels of the
    // target); the device's current viewport goes up with it.
    HRESULT SetWin(const float* win);
    HRESULT SetTime(float time);
    HRESULT SetSize(float size);
    HRESULT SetDiffuseTexture(GfxBaseTexture* texture);
    HRESULT SetShadowMapTexture(GfxBaseTexture* texture);
    HRESULT SetTechSM();
    HRESULT SetTechA();
    HRESULT SetTechTR();
    HRESULT SetTechANS();
    HRESULT SetTechThumb();
    HRESULT SetTechMap();
    // The number of passes; 0 without an effect.
    int32_t Begin();
    HRESULT BeginPass(uint32_t pass);
    HRESULT EndPass();
    HRESULT End();
    // The first light, the light count (0 or 1) and the world.
    HRESULT CommitChanges();

    GfxHandle mh_campos = nullptr, mh_near = nullptr, mh_nearwidth = nullptr, mh_depth = nullptr, mh_zn = nullptr,
              mh_zf = nullptr, mh_vca = nullptr, mh_ambient = nullptr, mh_sunlight = nullptr, mh_lightdir = nullptr;
    GfxHandle mh_pos = nullptr, mh_rot = nullptr, mh_World = nullptr, mh_VP = nullptr, mh_TexDiffuse = nullptr;
    GfxHandle mh_time = nullptr, mh_win = nullptr, mh_size = nullptr, mh_viewport = nullptr;
    GfxHandle mh_ambience = nullptr, mh_diffusion = nullptr, mh_emission = nullptr;
    GfxHandle mh_TexShadowMap = nullptr, mh_ScaleFactorXY = nullptr, mh_ScaleFactorZ = nullptr;
    GfxHandle mh_TechSM = nullptr, mh_TechA = nullptr, mh_TechTR = nullptr, mh_TechANS = nullptr;
    GfxHandle mh_tThumb = nullptr, mh_tMap = nullptr;

private:
    // The diffuse texture the effect holds (not owned); forgotten by Begin,
    // so the first texture of a pass always reaches the effect, none too.
    GfxBaseTexture* mLastDiffuse = nullptr;
    bool mDiffuseKnown = false;
    GfxMatrix mWorld = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
};
