/*
 * Wraps the shader for meshes and thumbnails: setup looks up the handles, setters write through
 * them, and Begin, BeginPass, EndPass and End bracket the drawing. The world matrix and the lights
 * are kept in the object and reach the effect only in CommitChanges, so a caller sets them,
 * commits and then draws. The two texture setters commit by themselves once their upload succeeds.
 * Begin also forgets which diffuse texture was last set, which ties the texture shortcut to one
 * Begin.
 */
#include "Engine/graphics/SimpleEffect.h"

#include "Engine/graphics/FXMan.h"

namespace {
const char* kFile = "SimpleEffect";
const char* kPars = "CSimpleEffect::SetupPars";
const char* kTechs = "CSimpleEffect::SetupTechs";

// Joins the two texts, as in "Effect parameter not found: campos". The std::string is needed
// because two plain character pointers cannot be added. As an argument, the message is built for
// each lookup, whether or not the name is found.
WString Missing(const char* what, const char* name) { return Utf8ToWide(std::string(what) + name); }
}  // namespace

// #member turns the handle's own name into text, so SIMPLE_PARAM(mh_VP, "mVP") passes both "mVP"
// and "mh_VP" to Param, and the two cannot drift apart when a member is renamed. The PLAIN form
// differs only in a message that leaves out the parameter's name.
#define SIMPLE_PARAM(member, name) member = Param(name, Missing("Effect parameter not found: ", name), #member, kPars, kFile)
#define SIMPLE_PARAM_PLAIN(member, name) member = Param(name, u"Effect parameter not found", #member, kPars, kFile)

CSimpleEffect::CSimpleEffect(const WString& name, const WString& file11, const WString& file20)
    : CGenericFX(name, file11, file20) {}

CSimpleEffect::~CSimpleEffect() = default;

HRESULT CSimpleEffect::SetupPars() {
    SIMPLE_PARAM(mh_campos, "campos");
    SIMPLE_PARAM(mh_near, "near");
    SIMPLE_PARAM(mh_nearwidth, "nearwidth");
    SIMPLE_PARAM(mh_depth, "depth");
    SIMPLE_PARAM(mh_zn, "zn");
    SIMPLE_PARAM(mh_zf, "zf");
    SIMPLE_PARAM(mh_vca, "vca");
    SIMPLE_PARAM(mh_ambient, "ambient");
    SIMPLE_PARAM(mh_sunlight, "sunlight");
    SIMPLE_PARAM(mh_lightdir, "lightdir");
    SIMPLE_PARAM(mh_pos, "pos");
    SIMPLE_PARAM(mh_rot, "rot");
    SIMPLE_PARAM(mh_World, "World");
    SIMPLE_PARAM(mh_VP, "mVP");
    SIMPLE_PARAM(mh_TexDiffuse, "TexDiffuse");
    SIMPLE_PARAM_PLAIN(mh_time, "time");
    SIMPLE_PARAM_PLAIN(mh_win, "win");
    SIMPLE_PARAM_PLAIN(mh_size, "size");
    mh_viewport = Param("viewport");
    SIMPLE_PARAM_PLAIN(mh_ambience, "ambience");
    SIMPLE_PARAM_PLAIN(mh_diffusion, "diffusion");
    SIMPLE_PARAM_PLAIN(mh_emission, "emission");
    SIMPLE_PARAM(mh_TexShadowMap, "TexShadowMap");
    SIMPLE_PARAM(mh_ScaleFactorXY, "fScaleFactorXY");
    SIMPLE_PARAM(mh_ScaleFactorZ, "fScaleFactorZ");
    SIMPLE_PARAM(mh_AUXLightPos, "AUXLightPos");
    SIMPLE_PARAM(mh_AUXLightCol, "AUXLightCol");
    SIMPLE_PARAM(mh_AUXLightNum, "AUXLightNum");
    return S_OK;
}

HRESULT CSimpleEffect::SetupTechs() {
    mh_TechSM = Tech("Simple_SM", Missing("Effect technique not found: ", "Simple_SM"), "mh_TechSM", kTechs, kFile);
    mh_TechA = Tech("Simple_A", Missing("Effect technique not found: ", "Simple_A"), "mh_TechA", kTechs, kFile);
    mh_TechTR = Tech("Simple_T", Missing("Effect technique not found: ", "Simple_T"), "mh_TechTR", kTechs, kFile);
    mh_TechANS = Tech("Simple_ANS", Missing("Effect technique not found: ", "Simple_ANS"), "mh_TechANS", kTechs, kFile);
    mh_tThumb = Tech("Thumb", u"Effect technique not found", "mh_tThumb", kTechs, kFile);
    mh_tMap = Tech("Map", u"Effect technique not found", "mh_tMap", kTechs, kFile);
    return S_OK;
}

HRESULT CSimpleEffect::SetCamera(float nearwidth, float depth, float zn, float zf, const float* vca,
                                 const float* campos, const float* nearp, const float* ambient, const float* sunlight,
                                 const float* lightdir) {
    // The handles in braces are matched by position and share one type, so a swapped pair would
    // still compile and send values to the wrong parameters. Keep their order in step with what
    // SetCameraValues expects.
    return SetCameraValues(mp_FX,
                           {mh_nearwidth, mh_depth, mh_zn, mh_zf, mh_vca, mh_campos, mh_near, mh_ambient, mh_sunlight,
                            mh_lightdir},
                           nearwidth, depth, zn, zf, vca, campos, nearp, ambient, sunlight, lightdir);
}

HRESULT CSimpleEffect::SetViewProjection(const GfxMatrix& matrix) {
    return mp_FX ? mp_FX->SetMatrix(mh_VP, &matrix) : E_FAIL;
}

// Succeeds even without an effect, because it only stores the matrix; a draw sees it after the
// next CommitChanges.
HRESULT CSimpleEffect::SetWorld(const GfxMatrix& matrix) {
    mWorld = matrix;
    return S_OK;
}

HRESULT CSimpleEffect::SetScaleFactors(float xy, float z) {
    if (!mp_FX)
        return E_FAIL;
    // The first failure ends the work: if the XY factor is refused, Z is not sent and the XY error
    // is returned.
    HRESULT hr = mp_FX->SetFloat(mh_ScaleFactorXY, xy);
    if (SUCCEEDED(hr))
        hr = mp_FX->SetFloat(mh_ScaleFactorZ, z);
    return hr;
}

HRESULT CSimpleEffect::SetWin(const float* win) {
    if (!mp_FX)
        return E_FAIL;
    // The thumbnail places its window within the viewport it is drawn in.
    CFXMan* man = CFXMan::Instance();
    GfxViewport vp{};
    // Without a manager, a device or a readable viewport, the shader keeps the viewport value it
    // had and only the window is sent. A viewport at 10, 20 of size 64 by 48 goes up as {10, 20,
    // 64, 48}.
    if (GfxDevice* device = man ? man->GetDevice() : nullptr; device && SUCCEEDED(device->GetViewport(&vp))) {
        const float viewport[4] = {float(vp.X), float(vp.Y), float(vp.Width), float(vp.Height)};
        mp_FX->SetVector(mh_viewport, viewport);
    }
    return mp_FX->SetVector(mh_win, win);
}
HRESULT CSimpleEffect::SetTime(float time) { return mp_FX ? mp_FX->SetFloat(mh_time, time) : E_FAIL; }
HRESULT CSimpleEffect::SetSize(float size) { return mp_FX ? mp_FX->SetFloat(mh_size, size) : E_FAIL; }

HRESULT CSimpleEffect::SetDiffuseTexture(GfxBaseTexture* texture) {
    // Skips both upload and commit for a repeated texture. The pointer alone cannot tell, since
    // null is a valid argument: after Begin the remembered pointer is null, and without the flag a
    // first call with null would pass for a repeat and leave the earlier texture bound.
    if (mDiffuseKnown && texture == mLastDiffuse)
        return S_OK;
    if (!mp_FX)
        return E_FAIL;
    const HRESULT hr = mp_FX->SetTexture(mh_TexDiffuse, texture);
    mLastDiffuse = texture;
    // A refused texture leaves the flag off, so the next call with the same pointer tries again
    // instead of reporting success.
    mDiffuseKnown = SUCCEEDED(hr);
    if (FAILED(hr))
        return hr;
    // Inside a begun pass, a changed parameter reaches the device only through a commit.
    return mp_FX->CommitChanges();
}

HRESULT CSimpleEffect::SetShadowMapTexture(GfxBaseTexture* texture) {
    if (!mp_FX)
        return E_FAIL;
    const HRESULT hr = mp_FX->SetTexture(mh_TexShadowMap, texture);
    return FAILED(hr) ? hr : mp_FX->CommitChanges();
}

// For these four techniques a null handle gives E_FAIL before the effect is asked, so the current
// technique stays selected. The thumbnail and map setters below hand their handle over unchecked
// by this class.
HRESULT CSimpleEffect::SetTechSM() { return mp_FX && mh_TechSM ? mp_FX->SetTechnique(mh_TechSM) : E_FAIL; }
HRESULT CSimpleEffect::SetTechA() { return mp_FX && mh_TechA ? mp_FX->SetTechnique(mh_TechA) : E_FAIL; }
HRESULT CSimpleEffect::SetTechTR() { return mp_FX && mh_TechTR ? mp_FX->SetTechnique(mh_TechTR) : E_FAIL; }
HRESULT CSimpleEffect::SetTechANS() { return mp_FX && mh_TechANS ? mp_FX->SetTechnique(mh_TechANS) : E_FAIL; }
HRESULT CSimpleEffect::SetTechThumb() { return mp_FX ? mp_FX->SetTechnique(mh_tThumb) : E_FAIL; }
HRESULT CSimpleEffect::SetTechMap() { return mp_FX ? mp_FX->SetTechnique(mh_tMap) : E_FAIL; }

// The texture memory and the device's world transform are reset before the effect is checked, so
// both happen even when the answer is 0. That 0 stands for a missing effect as well as a failed
// start; in either case nothing was begun, and a loop over the passes draws nothing.
int32_t CSimpleEffect::Begin() {
    mLastDiffuse = nullptr;
    mDiffuseKnown = false;
    CFXMan* man = CFXMan::Instance();
    if (GfxDevice* device = man ? man->GetDevice() : nullptr) {
        static const GfxMatrix identity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
        device->SetTransform(D3DTS_WORLD, &identity);
    }
    if (!mp_FX)
        return 0;
    uint32_t passes = 0;
    if (FAILED(mp_FX->Begin(&passes, 0)))
        return 0;
    return int32_t(passes);
}

HRESULT CSimpleEffect::BeginPass(uint32_t pass) { return mp_FX ? mp_FX->BeginPass(pass) : E_FAIL; }
HRESULT CSimpleEffect::EndPass() { return mp_FX ? mp_FX->EndPass() : E_FAIL; }
HRESULT CSimpleEffect::End() { return mp_FX ? mp_FX->End() : E_FAIL; }

HRESULT CSimpleEffect::CommitChanges() {
    if (!mp_FX)
        return E_FAIL;
    // The first light only; with the count, so that the light the material
    // queues set shows without an ApplyLights of its own.
    mp_FX->SetVectorArray(mh_AUXLightCol, mLightColors[0], 1);
    mp_FX->SetVectorArray(mh_AUXLightPos, mLightPositions[0], 1);
    // Capped to match the single array element sent above: three stored lights go up as a count of
    // 1. With none stored, the first color and position are still sent, but the count is 0.
    mp_FX->SetInt(mh_AUXLightNum, mLightCount > 0 ? 1 : 0);
    // Uploading the world here rather than in SetWorld means that several SetWorld calls before
    // one commit cost a single upload, and the last one wins.
    mp_FX->SetMatrix(mh_World, &mWorld);
    return mp_FX->CommitChanges();
}
