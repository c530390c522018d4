#pragma once
// The effect for bone-animated meshes ("animation", file "animation.fx"):
// bone rotations (quaternions) and offsets arrive as vector arrays, and the
// vertex stage blends up to four influences per vertex.

#include "Engine/graphics/GenericFX.h"
#include "Engine/graphics/LitEffect.h"

class CTexture;
class CMaterial;
class ASkinEffect;
struct SkinMaterialParams;

class CAnimationEffect : public CGenericFX, public CLitEffect {
public:
    CAnimationEffect(const WString& name, const WString& file11, const WString& file20);
    ~CAnimationEffect() override;

    HRESULT SetupPars() override;
    HRESULT SetupTechs() override;

    // count 4-float vectors; the effect's result goes to gLastHResult, 0 returned.
    HRESULT SetRotations(const float* xyzw, int32_t count);
    HRESULT SetOffsets(const float* xyzw, int32_t count);
    HRESULT SetBoneCount(int32_t count);
    HRESULT SetActiveOffset(int32_t index);
    HRESULT SetTextureOffset(const float* offset);
    void EnableTextureOffset(int32_t enable);
    HRESULT SetDiffuseTexture(CTexture* texture);
    HRESULT SetSpecularTexture(CTexture* texture);
    // The same with a device texture, as the skinned meshes hold them.
    HRESULT SetDiffuseTexture(GfxBaseTexture* texture);
    HRESULT SetSpecularTexture(GfxBaseTexture* texture);
    HRESULT CommitTextures();
    HRESULT SetAlphaRef(float ref);
    HRESULT SetSpecularColor(const float* rgba);
    HRESULT SetSpecularPower(float power);
    // Kept only; the camera values reach the effect through the shared pool.
    HRESULT SetCamera(const FXCameraParams& params);
    // Called by the skinned meshes; neither changes the picture.
    HRESULT SetShadowPass(int32_t shadow);
    HRESULT SetTrack(int32_t track);
    HRESULT CommitChanges();
    HRESULT SetTechSM();
    HRESULT SetTechA();

    const FXCameraParams& GetCamera() const { return mCamera; }
    const float* GetTextureOffset() const { return mTextureOffset; }

    GfxHandle mhRotations = nullptr, mhOffsets = nullptr, mhViewProj = nullptr, mhRotation = nullptr;
    GfxHandle mhTextureOffset = nullptr, mhActiveOffset = nullptr;
    GfxHandle mhLightDirection = nullptr, mhAmbientLight = nullptr, mhDirectLight = nullptr;
    GfxHandle mhDrawShadow = nullptr, mhSelfShadowTexture = nullptr;
    GfxHandle mhDiffuseTexture = nullptr, mhSpecularTexture = nullptr, mhAmbientTexture = nullptr;
    GfxHandle mhAlphaRef = nullptr, mh_world = nullptr;
    GfxHandle mh_nearwidth = nullptr, mh_depth = nullptr, mh_zn = nullptr, mh_zf = nullptr, mh_vca = nullptr,
              mh_campos = nullptr, mh_near = nullptr, mh_ambient = nullptr, mh_sunlight = nullptr;
    GfxHandle mh_NB = nullptr, mh_speccol = nullptr, mh_specpow = nullptr;
    GfxHandle mh_tSM = nullptr, mh_tA = nullptr;

private:
    GfxMatrix mRotation = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    float mTextureOffset[4] = {0, 0, 0, 0};
    GfxBaseTexture* mDiffuse = nullptr;   // not owned
    GfxBaseTexture* mSpecular = nullptr;  // not owned
    FXCameraParams mCamera = {};
    int32_t mShadowPass = 0;
};

// The skinned meshes' view of the animation effect.
ASkinEffect* GetAnimationSkinEffect();
// What a skinned mesh draws a material with: blend and alpha-test states,
// specular values and the device textures; false for no material.
bool DescribeSkinMaterial(const CMaterial* material, SkinMaterialParams& out);
// Points the skinned meshes at the animation effect and the material
// description; start-up calls it once the effect manager exists. Without a
// manager the effect hook is cleared, so the meshes fall back to skinning on
// the processor.
void InstallAnimationSkinEffect();
