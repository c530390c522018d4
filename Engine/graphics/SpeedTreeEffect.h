#pragma once
// The tree effect ("speedtree", file "speedtree.fx"): branches, fronds,
// leaves and billboards of the trees the tree kit computes, swayed by four
// wind matrices, with a table of leaf-corner vectors and the one dynamic
// light nearest to each tree.

#include "Engine/graphics/GenericFX.h"
#include "Engine/graphics/LitEffect.h"

class CTexture;

class CSpeedTreeEffect : public CGenericFX, public CLitEffect {
public:
    static constexpr int32_t kWindMatrices = 4;
    static constexpr int32_t kLeafVectors = 50;
    // Half-size of the cube searched for a tree's dynamic light.
    static constexpr float kLightRadius = 50.0f;

    CSpeedTreeEffect(const WString& name, const WString& file11, const WString& file20);
    ~CSpeedTreeEffect() override;

    HRESULT SetupPars() override;
    HRESULT SetupTechs() override;

    // w = 1 for "vca", "campos" and "near".
    HRESULT SetCamera(const FXCameraParams& params);
    // Indices outside the tables are refused with E_INVALIDARG.
    HRESULT SetWindMatrix(int32_t index, const GfxMatrix& matrix);
    HRESULT SetLeafVector(int32_t index, const float* xyzw);
    HRESULT CommitLeafTable();
    HRESULT SetBranchAmbient(const float* rgba);
    HRESULT SetBranchDiffuse(const float* rgba);
    HRESULT SetMaterialTexture(CTexture* texture);
    HRESULT SetShadowTexture(CTexture* texture);
    HRESULT SetLeafTexture(CTexture* texture);
    HRESULT SetSelfShadowTexture(GfxBaseTexture* texture);
    HRESULT SetAlphaRef(float ref);
    // Takes the nearest dynamic light (when dynamic lights and shader model
    // 2.0 are on), then uploads the tree's world matrix.
    HRESULT SetWorld(const GfxMatrix& matrix);
    // Branches, fronds and leaves; also known by the name Begin.
    HRESULT BeginTrees(uint32_t* passes, uint32_t flags);
    HRESULT Begin(uint32_t* passes, uint32_t flags) { return BeginTrees(passes, flags); }
    HRESULT BeginBillboards(uint32_t* passes, uint32_t flags);

    void SetLeafLightAdjustment(float value) { mLeafLightAdjustment = value; }
    const GfxMatrix& GetWindMatrix(int32_t index) const { return mWind[index & 3]; }
    const float* GetLeafVector(int32_t index) const { return mLeaf[index % kLeafVectors]; }

    GfxHandle mhSunCamViewProjection = nullptr, mhNT = nullptr, mhWindMatrix = nullptr, mhLeaf = nullptr;
    GfxHandle mhWorld = nullptr, mhViewProjection = nullptr, mhLightDir = nullptr, mhLeafLightAdjustment = nullptr;
    GfxHandle mhLightAmbient = nullptr, mhLightDiffuse = nullptr, mhBranchAmbient = nullptr, mhBranchDiffuse = nullptr;
    GfxHandle mhMaterialTexture = nullptr, mhShadowTexture = nullptr, mhLeafTexture = nullptr;
    GfxHandle mhSelfShadowTexture = nullptr, mhAlphaRef = nullptr, mhDrawShadow = nullptr;
    GfxHandle mh_nearwidth = nullptr, mh_depth = nullptr, mh_zn = nullptr, mh_zf = nullptr, mh_vca = nullptr,
              mh_campos = nullptr, mh_near = nullptr, mh_ambient = nullptr, mh_sunlight = nullptr;
    GfxHandle mh_Tech_Branch = nullptr, mh_Tech_Branch_Shadow = nullptr, mh_Tech_Fronds = nullptr,
              mh_Tech_Fronds_Shadow = nullptr, mh_Tech_Leaves = nullptr, mh_Tech_Leaves_Shadow = nullptr,
              mh_Tech_Billboards = nullptr;

private:
    void SetSceneLight();

    GfxMatrix mWind[kWindMatrices];
    float mLeaf[kLeafVectors][4] = {};
    float mLeafLightAdjustment = 0.0f;
    float mBranchAmbient[4] = {1, 1, 1, 1};
    float mBranchDiffuse[4] = {1, 1, 1, 1};
};
