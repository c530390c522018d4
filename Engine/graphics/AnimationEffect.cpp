/*
 * Feeds the animation shader and offers it to the skinned meshes through a forwarding adapter.
 * SetupPars and SetupTechs look up the handles that the setters use. Some setters write to the
 * effect at once, while textures, texture offset, camera and shadow pass are only stored;
 * CommitTextures and EnableTextureOffset send the textures and the offset.
 * InstallAnimationSkinEffect hands CSkinnedMesh the adapter and the function that describes
 * materials.
 */
#include "Engine/graphics/AnimationEffect.h"

#include <cstring>

#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/Material.h"
#include "Engine/graphics/SkinnedMesh.h"
#include "Engine/graphics/Texture.h"

namespace {
const char* kFile = "AnimationEffect";
const char* kPars = "CAnimationEffect::SetupPars";
}  // namespace

// The name must be a string literal: u##name turns it into a wide one that joins the message
// before it, and #member passes the handle's own name as text.
#define FX_PARAM(member, name) member = Param(name, u"Effect parameter not found: " u##name, #member, kPars, kFile)

CAnimationEffect::CAnimationEffect(const WString& name, const WString& file11, const WString& file20)
    : CGenericFX(name, file11, file20) {}

CAnimationEffect::~CAnimationEffect() = default;

HRESULT CAnimationEffect::SetupPars() {
    FX_PARAM(mhRotations, "mRotations");
    FX_PARAM(mhOffsets, "mOffsets");
    FX_PARAM(mhViewProj, "g_mViewProjection");
    FX_PARAM(mhRotation, "mRotation");
    FX_PARAM(mhTextureOffset, "mTextureOffset");
    FX_PARAM(mhActiveOffset, "mActiveOffset");
    FX_PARAM(mhLightDirection, "g_vLightDir");
    FX_PARAM(mhAmbientLight, "g_cLightAmbient");
    FX_PARAM(mhDirectLight, "g_cLightDiffuse");
    FX_PARAM(mhDrawShadow, "g_bDrawShadow");
    FX_PARAM(mhSelfShadowTexture, "g_SelfShadowTexture");
    FX_PARAM(mhDiffuseTexture, "g_texDiffuse");
    FX_PARAM(mhSpecularTexture, "tex_spec");
    FX_PARAM(mhAmbientTexture, "tex_amb");
    FX_PARAM(mhAlphaRef, "g_AlphaRef");
    FX_PARAM(mh_world, "World");
    FX_PARAM(mh_nearwidth, "nearwidth");
    FX_PARAM(mh_depth, "depth");
    FX_PARAM(mh_zn, "zn");
    FX_PARAM(mh_zf, "zf");
    FX_PARAM(mh_vca, "vca");
    FX_PARAM(mh_campos, "campos");
    FX_PARAM(mh_near, "near");
    FX_PARAM(mh_ambient, "ambient");
    FX_PARAM(mh_sunlight, "sunlight");
    FX_PARAM(mh_NB, "NB");
    FX_PARAM(mh_speccol, "speccol");
    FX_PARAM(mh_specpow, "specpow");
    // Runs last, once all the handles above have been looked up.
    ConnectParams(mp_FX);
    return S_OK;
}

HRESULT CAnimationEffect::SetupTechs() {
    mh_tSM = Tech("SM");
    mh_tA = Tech("A");
    return S_OK;
}

// The count is in vectors of four floats, so xyzw must hold 4 * count values. The effect's own
// result goes to gLastHResult; the return value only tells whether the arguments and the effect
// were usable.
HRESULT CAnimationEffect::SetRotations(const float* xyzw, int32_t count) {
    if (!mp_FX || !xyzw || count < 0)
        return E_FAIL;
    gLastHResult = mp_FX->SetVectorArray(mhRotations, xyzw, uint32_t(count));
    return S_OK;
}

HRESULT CAnimationEffect::SetOffsets(const float* xyzw, int32_t count) {
    if (!mp_FX || !xyzw || count < 0)
        return E_FAIL;
    gLastHResult = mp_FX->SetVectorArray(mhOffsets, xyzw, uint32_t(count));
    return S_OK;
}

HRESULT CAnimationEffect::SetBoneCount(int32_t count) { return mp_FX ? mp_FX->SetInt(mh_NB, count) : E_FAIL; }

HRESULT CAnimationEffect::SetActiveOffset(int32_t index) {
    return mp_FX ? mp_FX->SetInt(mhActiveOffset, index) : E_FAIL;
}

// Only stores the offset, and null keeps the old one. The shader sees it at the next
// EnableTextureOffset with a non-zero argument.
HRESULT CAnimationEffect::SetTextureOffset(const float* offset) {
    if (offset)
        std::memcpy(mTextureOffset, offset, sizeof(mTextureOffset));
    return S_OK;
}

void CAnimationEffect::EnableTextureOffset(int32_t enable) {
    // Switching off sends a zero offset instead of skipping the call, since the effect would
    // otherwise keep the last offset for the next mesh.
    static const float none[4] = {0, 0, 0, 0};
    if (mp_FX)
        mp_FX->SetVector(mhTextureOffset, enable ? mTextureOffset : none);
}

// Keeps a bare pointer until CommitTextures, so the texture must live at least that long. Null
// stands for no texture.
HRESULT CAnimationEffect::SetDiffuseTexture(CTexture* texture) {
    mDiffuse = texture ? texture->GetTexture() : nullptr;
    return S_OK;
}

HRESULT CAnimationEffect::SetSpecularTexture(CTexture* texture) {
    mSpecular = texture ? texture->GetTexture() : nullptr;
    return S_OK;
}

HRESULT CAnimationEffect::SetDiffuseTexture(GfxBaseTexture* texture) {
    mDiffuse = texture;
    return S_OK;
}

HRESULT CAnimationEffect::SetSpecularTexture(GfxBaseTexture* texture) {
    mSpecular = texture;
    return S_OK;
}

// Sends the stored rotation and both textures together, so it has to follow the texture setters.
// Only the result of the last call is returned.
HRESULT CAnimationEffect::CommitTextures() {
    if (!mp_FX)
        return E_FAIL;
    mp_FX->SetMatrix(mhRotation, &mRotation);
    mp_FX->SetTexture(mhDiffuseTexture, mDiffuse);
    return mp_FX->SetTexture(mhSpecularTexture, mSpecular);
}

HRESULT CAnimationEffect::SetAlphaRef(float ref) { return mp_FX ? mp_FX->SetFloat(mhAlphaRef, ref) : E_FAIL; }

HRESULT CAnimationEffect::SetSpecularColor(const float* rgba) {
    return mp_FX && rgba ? mp_FX->SetVector(mh_speccol, rgba) : E_FAIL;
}

HRESULT CAnimationEffect::SetSpecularPower(float power) {
    return mp_FX ? mp_FX->SetFloat(mh_specpow, power) : E_FAIL;
}

// Only keeps a copy of the parameters; nothing reaches the effect here.
HRESULT CAnimationEffect::SetCamera(const FXCameraParams& params) {
    mCamera = params;
    return S_OK;
}

HRESULT CAnimationEffect::SetShadowPass(int32_t shadow) {
    mShadowPass = shadow;
    return S_OK;
}

// Accepts the call and ignores it, so the adapter can forward its whole interface.
HRESULT CAnimationEffect::SetTrack(int32_t) { return S_OK; }

// As with D3DX effects, values set while a pass is open reach the device only through this call,
// so it belongs after the setters and before the draw.
HRESULT CAnimationEffect::CommitChanges() { return mp_FX ? mp_FX->CommitChanges() : E_FAIL; }

HRESULT CAnimationEffect::SetTechSM() { return mp_FX ? mp_FX->SetTechnique(mh_tSM) : E_FAIL; }
HRESULT CAnimationEffect::SetTechA() { return mp_FX ? mp_FX->SetTechnique(mh_tA) : E_FAIL; }

// ---- the skinned meshes' view --------------------------------------------------------------

namespace {

// Forwards to whichever animation effect the manager holds at the moment, so
// a recompilation or a new manager needs no new installation.
class CAnimationSkinAdapter : public ASkinEffect {
public:
    void SetSpecularPower(float power) override {
        if (auto* fx = Fx()) fx->SetSpecularPower(power);
    }
    void SetSpecularColor(const float* rgba) override {
        if (auto* fx = Fx()) fx->SetSpecularColor(rgba);
    }
    void SetAlphaRef(float ref) override {
        if (auto* fx = Fx()) fx->SetAlphaRef(ref);
    }
    void SetDiffuseTexture(GfxBaseTexture* texture) override {
        if (auto* fx = Fx()) fx->SetDiffuseTexture(texture);
    }
    void SetSpecularTexture(GfxBaseTexture* texture) override {
        if (auto* fx = Fx()) fx->SetSpecularTexture(texture);
    }
    void SetRotations(const Quaternion* rotations, int count) override {
        // The array is handed on as plain floats, so two rotations must be exactly eight floats in
        // a row; padding in the type would shift every rotation after the first.
        static_assert(sizeof(Quaternion) == 4 * sizeof(float), "a rotation is four floats");
        if (auto* fx = Fx()) fx->SetRotations(&rotations->x, count);
    }
    void SetOffsets(const Vector4* offsets, int count) override {
        static_assert(sizeof(Vector4) == 4 * sizeof(float), "an offset is four floats");
        if (auto* fx = Fx()) fx->SetOffsets(reinterpret_cast<const float*>(offsets), count);
    }
    void SetBoneCount(int count) override {
        if (auto* fx = Fx()) fx->SetBoneCount(count);
    }
    void SetActiveOffset(int index) override {
        if (auto* fx = Fx()) fx->SetActiveOffset(index);
    }
    void EnableTextureOffset(bool enable) override {
        if (auto* fx = Fx()) fx->EnableTextureOffset(enable ? 1 : 0);
    }
    void SetShadowPass(bool shadow) override {
        if (auto* fx = Fx()) fx->SetShadowPass(shadow ? 1 : 0);
    }
    void SetTrack(bool track) override {
        if (auto* fx = Fx()) fx->SetTrack(track ? 1 : 0);
    }
    void CommitTextures() override {
        if (auto* fx = Fx()) fx->CommitTextures();
    }
    void CommitChanges() override {
        if (auto* fx = Fx()) fx->CommitChanges();
    }

private:
    // Looked up again on each call and never stored, so a replaced effect is picked up at once.
    // When there is none, or it holds no compiled effect, the null makes each setter above do
    // nothing.
    static CAnimationEffect* Fx() {
        CAnimationEffect* fx = GetFX<CAnimationEffect>();
        return fx && fx->GetEffect() ? fx : nullptr;
    }
};

}  // namespace

// The one adapter is made on first use and lasts until the program ends, so the pointer may be
// kept while effects come and go.
ASkinEffect* GetAnimationSkinEffect() {
    static CAnimationSkinAdapter adapter;
    return &adapter;
}

// A null material gives false and leaves out untouched. The texture pointers are borrowed from the
// material, so out must not outlive its textures.
bool DescribeSkinMaterial(const CMaterial* material, SkinMaterialParams& out) {
    if (!material)
        return false;
    out.power = material->mPower;
    out.specular[0] = material->mSpecular.r;
    out.specular[1] = material->mSpecular.g;
    out.specular[2] = material->mSpecular.b;
    out.specular[3] = material->mSpecular.a;
    out.alphablend = uint32_t(material->mAlphaBlend);
    out.srcblend = material->mSrcBlend;
    out.dstblend = material->mDstBlend;
    out.alphatest = material->mAlphaTest;
    out.alpharef = uint32_t(material->mAlphaRef);
    out.diffuse = material->mDiffuseTexture ? material->mDiffuseTexture->GetTexture() : nullptr;
    out.specularMap = material->mSpecularTexture ? material->mSpecularTexture->GetTexture() : nullptr;
    // The order is fixed: diffuse, specular, bump, map. An absent texture leaves an empty name in
    // its slot, so the others keep their index.
    const CTexture* held[4] = {material->mDiffuseTexture, material->mSpecularTexture, material->mBumpTexture,
                               material->mMapTexture};
    for (int i = 0; i < 4; ++i)
        out.textures[i] = held[i] ? held[i]->GetId() : String();
    return true;
}

// The effect must already exist when this runs, otherwise the meshes get a null sEffect until it
// is called again. Once the adapter is installed, a later change of effect needs no new call.
void InstallAnimationSkinEffect() {
    CSkinnedMesh::sEffect = GetFX<CAnimationEffect>() ? GetAnimationSkinEffect() : nullptr;
    CSkinnedMesh::sDescribeMaterial = &DescribeSkinMaterial;
}
