// The remaining effects bind every name they look up in their files; a name
// missing from a file is reported with the message, member and function the
// class gives it (or not at all where the lookup is silent); the pass counts
// the renderers test; and the setters and Begin operations upload what the
// engine expects.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/core/Assert.h"
#include "Engine/core/CmdManager.h"
#include "Engine/core/Options.h"
#include "Engine/core/Signals.h"
#include "Engine/core/Store.h"
#include "Engine/graphics/AnimationEffect.h"
#include "Engine/graphics/ConfirmationEffect.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/DecalEffect.h"
#include "Engine/graphics/FX.h"
#include "Engine/graphics/FXMan.h"
#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/Material.h"
#include "Engine/graphics/MaterialServices.h"
#include "Engine/graphics/RiverEffect.h"
#include "Engine/graphics/RoadEffect.h"
#include "Engine/graphics/SkinMeshEffect.h"
#include "Engine/graphics/SkinnedMesh.h"
#include "Engine/graphics/SkyEffect.h"
#include "Engine/graphics/SpeedTreeEffect.h"
#include "Engine/graphics/TossedEffect.h"
#include "Engine/graphics/Texture.h"
#include "Engine/graphics/TrailEffect.h"
#include "Engine/graphics/VegetationEffect.h"
#include "Engine/graphics/WaterEffect.h"
#include "tests/graphics/EffectTestEnv.h"
#include "tests/platform/gfx/GfxTestUtil.h"

namespace {

namespace fs = std::filesystem;

// Owned copies of what an AssertInfo carries, so a test can read a report long after the handler
// that received it has returned.
struct Report {
    std::u16string message;
    std::string expression, function, file;
    int32_t line = 0;
};
// Filled by Record in the order the reports arrive. It outlives a single test, so SetUp empties it
// before compiling, and a test that counts reports empties it again just before the Recompile it
// watches.
std::vector<Report> gReports;
// The answer to a report of this expression: "ignore always".
std::string gIgnoreAlways;

// The handler SetUp installs. It never stops the run: it stores the report and answers "ignore",
// so a test can go on and look at what was reported.
int32_t Record(const AssertInfo& info, void*) {
    // Each pointer is checked first because building a std::string or std::u16string from a null
    // pointer is undefined; a null field is kept as an empty string.
    gReports.push_back({info.message ? info.message : u"", info.expression ? info.expression : "",
                        info.function ? info.function : "", info.file ? info.file : "", info.line});
    // The report is stored before the answer is given, so the very report that gets silenced is
    // still counted once. Only later checks at that place stay quiet.
    return gReports.back().expression == gIgnoreAlways ? kAssertIgnoreAlways : kAssertIgnore;
}

// The line of a source file that holds text (1-based), 0 when none does.
int32_t LineOf(const std::string& path, const std::string& text) {
    // A file that can't be opened makes the first getline fail, so the answer is 0 there too. When
    // several lines hold the text the first one wins, so callers pass a text specific enough to
    // find the right line.
    std::ifstream in(path);
    std::string line;
    for (int32_t n = 1; std::getline(in, line); ++n)
        if (line.find(text) != std::string::npos)
            return n;
    return 0;
}

// Reads in binary mode so that line endings come back untouched: the tests write this same text
// back to restore an effect file, and it has to match byte for byte. A file that can't be opened
// gives an empty string.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The cast matters because std::isalnum is undefined for negative values, which a plain char can
// hold. Counting '_' as part of a word keeps a search for NB from matching inside a name such as
// X_NB.
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// text with every whole-word use of word renamed to word + suffix.
std::string RenameWord(const std::string& text, const std::string& word, const std::string& suffix) {
    // from marks the end of what has been copied to out. Renaming SAR in "SAR SARx" copies "SAR"
    // and the suffix "_gone", moves from to 3, passes over SARx, and the last append adds " SARx",
    // giving "SAR_gone SARx".
    std::string out;
    size_t from = 0;
    // The search resumes after the whole word, whether the match was renamed or passed over. word
    // must not be empty, or the search would stay at the same position forever.
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) {
        const size_t end = at + word.size();
        // A neighbouring word character on either side means this is part of a longer name. from
        // is left alone, so the passed-over text is copied along with the next append.
        if ((at > 0 && IsWordChar(text[at - 1])) || (end < text.size() && IsWordChar(text[end]))) continue;
        out.append(text, from, end - from).append(suffix);
        from = end;
    }
    // Adds the rest after the last rename; with no match at all from is still 0 and this is the
    // whole text.
    return out.append(text, from, std::string::npos);
}

// Every effect compiled on a real device (the GLSL of every pass is built),
// with assertion reports recorded.
class EffectBindings : public gfxtest::GfxTest {
protected:
    // The base class comes first because env.Start needs its device. When the base skips or fails,
    // nothing is installed or started, yet gtest still calls TearDown, so env.Stop also meets an
    // env that was never started.
    void SetUp() override {
        gfxtest::GfxTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Installed before CompileEffects because the lookups run, and report, while the effects
        // compile. Installing it later would lose those reports, and the test that expects none
        // would prove nothing.
        previousHandler = SetAssertHandler(Record, nullptr);
        gReports.clear();
        env.Start(device);
        ASSERT_EQ(env.man->CompileEffects(), S_OK) << Errors();
    }
    // Undoes SetUp in reverse: the env stops while Record is still the handler, so reports made
    // during the stop land in gReports, and the base class goes last because the env was started
    // on its device.
    void TearDown() override {
        env.Stop();
        SetAssertHandler(previousHandler, nullptr);
        // A lookup silenced by "ignore always" reports again in the next test.
        RestoreAssertSites();
        gIgnoreAlways.clear();
        gfxtest::GfxTest::TearDown();
    }
    // Joins the last errors of every effect in the manager's table, so a failed CompileEffects
    // shows the compiler's text whichever effect it came from.
    std::string Errors() const {
        std::string all;
        for (const auto& [name, fx] : env.man->GetTable())
            all += fx->GetLastErrors();
        return all;
    }
    // Owns the effect manager the tests reach as env.man. One test resets that pointer itself, so
    // Stop in TearDown also has to run with no manager.
    fxtest::Env env;
    // The handler that was active before SetUp, handed back in TearDown. It stays null when SetUp
    // returns early.
    AssertHandler previousHandler = nullptr;
};

// Pairs a handle with a label for failure messages. The handle is a copy taken when the list is
// built, so the list doesn't follow an effect that binds again later.
struct Named {
    const char* name;
    GfxHandle handle;
};

// Every handle of every effect of this module, by the member's name.
std::vector<Named> AllHandles() {
    // Each block is passed over when GetFX gives null, so an absent effect shortens the list
    // instead of crashing. The null check in the loop can't notice that; the expected size of the
    // list does. A member added to an effect needs an entry here and a new total in the test.
    std::vector<Named> h;
    if (auto* a = GetFX<CAnimationEffect>())
        h.insert(h.end(), {{"anim.mhRotations", a->mhRotations}, {"anim.mhOffsets", a->mhOffsets},
                           {"anim.mhViewProj", a->mhViewProj}, {"anim.mhRotation", a->mhRotation},
                           {"anim.mhTextureOffset", a->mhTextureOffset}, {"anim.mhActiveOffset", a->mhActiveOffset},
                           {"anim.mhLightDirection", a->mhLightDirection}, {"anim.mhAmbientLight", a->mhAmbientLight},
                           {"anim.mhDirectLight", a->mhDirectLight}, {"anim.mhDrawShadow", a->mhDrawShadow},
                           {"anim.mhSelfShadowTexture", a->mhSelfShadowTexture},
                           {"anim.mhDiffuseTexture", a->mhDiffuseTexture},
                           {"anim.mhSpecularTexture", a->mhSpecularTexture},
                           {"anim.mhAmbientTexture", a->mhAmbientTexture}, {"anim.mhAlphaRef", a->mhAlphaRef},
                           {"anim.mh_world", a->mh_world}, {"anim.mh_nearwidth", a->mh_nearwidth},
                           {"anim.mh_depth", a->mh_depth}, {"anim.mh_zn", a->mh_zn}, {"anim.mh_zf", a->mh_zf},
                           {"anim.mh_vca", a->mh_vca}, {"anim.mh_campos", a->mh_campos}, {"anim.mh_near", a->mh_near},
                           {"anim.mh_ambient", a->mh_ambient}, {"anim.mh_sunlight", a->mh_sunlight},
                           {"anim.mh_NB", a->mh_NB}, {"anim.mh_speccol", a->mh_speccol},
                           {"anim.mh_specpow", a->mh_specpow}, {"anim.mh_tSM", a->mh_tSM}, {"anim.mh_tA", a->mh_tA}});
    if (auto* s = GetFX<CSkinMeshEffect>())
        h.insert(h.end(), {{"skin.mh_VPM", s->mh_VPM}, {"skin.mh_tex", s->mh_tex},
                           {"skin.mh_tex_spec", s->mh_tex_spec}, {"skin.mh_BM", s->mh_BM},
                           {"skin.mh_campos", s->mh_campos}, {"skin.mh_near", s->mh_near},
                           {"skin.mh_nearwidth", s->mh_nearwidth}, {"skin.mh_depth", s->mh_depth},
                           {"skin.mh_zn", s->mh_zn}, {"skin.mh_zf", s->mh_zf}, {"skin.mh_vca", s->mh_vca},
                           {"skin.mh_ambient", s->mh_ambient}, {"skin.mh_sunlight", s->mh_sunlight},
                           {"skin.mh_lightdir", s->mh_lightdir}, {"skin.mh_tP", s->mh_tP}, {"skin.mh_tSM", s->mh_tSM}});
    // Parameters and techniques share one handle type, so both go in the same list; the last seven
    // entries here are techniques. The labels tree.Leafs and tree.Leafs_Shadow are spelled
    // differently from their members, mh_Tech_Leaves and mh_Tech_Leaves_Shadow.
    if (auto* t = GetFX<CSpeedTreeEffect>())
        h.insert(h.end(), {{"tree.mhSunCamViewProjection", t->mhSunCamViewProjection}, {"tree.mhNT", t->mhNT},
                           {"tree.mhWindMatrix", t->mhWindMatrix}, {"tree.mhLeaf", t->mhLeaf},
                           {"tree.mhWorld", t->mhWorld}, {"tree.mhViewProjection", t->mhViewProjection},
                           {"tree.mhLightDir", t->mhLightDir}, {"tree.mhLeafLightAdjustment", t->mhLeafLightAdjustment},
                           {"tree.mhLightAmbient", t->mhLightAmbient}, {"tree.mhLightDiffuse", t->mhLightDiffuse},
                           {"tree.mhBranchAmbient", t->mhBranchAmbient}, {"tree.mhBranchDiffuse", t->mhBranchDiffuse},
                           {"tree.mhMaterialTexture", t->mhMaterialTexture}, {"tree.mhShadowTexture", t->mhShadowTexture},
                           {"tree.mhLeafTexture", t->mhLeafTexture}, {"tree.mhSelfShadowTexture", t->mhSelfShadowTexture},
                           {"tree.mhAlphaRef", t->mhAlphaRef}, {"tree.mhDrawShadow", t->mhDrawShadow},
                           {"tree.mh_nearwidth", t->mh_nearwidth}, {"tree.mh_depth", t->mh_depth},
                           {"tree.mh_zn", t->mh_zn}, {"tree.mh_zf", t->mh_zf}, {"tree.mh_vca", t->mh_vca},
                           {"tree.mh_campos", t->mh_campos}, {"tree.mh_near", t->mh_near},
                           {"tree.mh_ambient", t->mh_ambient}, {"tree.mh_sunlight", t->mh_sunlight},
                           {"tree.Branch", t->mh_Tech_Branch}, {"tree.Branch_Shadow", t->mh_Tech_Branch_Shadow},
                           {"tree.Fronds", t->mh_Tech_Fronds}, {"tree.Fronds_Shadow", t->mh_Tech_Fronds_Shadow},
                           {"tree.Leafs", t->mh_Tech_Leaves}, {"tree.Leafs_Shadow", t->mh_Tech_Leaves_Shadow},
                           {"tree.Billboards", t->mh_Tech_Billboards}});
    if (auto* r = GetFX<CRoadEffect>())
        h.insert(h.end(), {{"road.g_mViewProjection", r->mh_g_mViewProjection},
                           {"road.g_mSunCamViewProjection", r->mh_g_mSunCamViewProjection}, {"road.g_mNT", r->mh_g_mNT},
                           {"road.g_vLightDir", r->mh_g_vLightDir}, {"road.g_vWind", r->mh_g_vWind},
                           {"road.g_cLightAmbient", r->mh_g_cLightAmbient}, {"road.g_cLightDiffuse", r->mh_g_cLightDiffuse},
                           {"road.g_ShadowTexture", r->mh_g_ShadowTexture},
                           {"road.g_SelfShadowTexture", r->mh_g_SelfShadowTexture},
                           {"road.TerrainLitTexture", r->mh_TerrainLitTexture},
                           {"road.g_texRoadMaterial", r->mh_g_texRoadMaterial},
                           {"road.g_texRoadOpacity", r->mh_g_texRoadOpacity}, {"road.Scale_U", r->mh_Scale_U},
                           {"road.Scale_V", r->mh_Scale_V}, {"road.Masked", r->mh_Masked},
                           {"road.nearwidth", r->mh_nearwidth}, {"road.depth", r->mh_depth}, {"road.zn", r->mh_zn},
                           {"road.zf", r->mh_zf}, {"road.vca", r->mh_vca}, {"road.campos", r->mh_campos},
                           {"road.near", r->mh_near}, {"road.ambient", r->mh_ambient}, {"road.sunlight", r->mh_sunlight},
                           {"road.gScaleFactor", r->mh_gScaleFactor}, {"road.Map", r->mh_tMap}, {"road.Main", r->mh_tMain}});
    if (auto* d = GetFX<CDecalEffect>())
        h.insert(h.end(), {{"decal.mh_Color", d->mh_Color}, {"decal.mh_VPM", d->mh_VPM}});
    if (auto* r = GetFX<CRiverEffect>())
        h.insert(h.end(), {{"river.g_mViewProjection", r->mh_g_mViewProjection}, {"river.g_fTime", r->mh_g_fTime},
                           {"river.tex_waves", r->mh_tex_waves}});
    if (auto* w = GetFX<CWaterEffect>())
        h.insert(h.end(), {{"water.g_mWorld", w->mh_g_mWorld}, {"water.g_mViewProjection", w->mh_g_mViewProjection},
                           {"water.g_vCamPos", w->mh_g_vCamPos}, {"water.g_vLightDir", w->mh_g_vLightDir},
                           {"water.g_cLightDiffuse", w->mh_g_cLightDiffuse},
                           {"water.g_tNormalTexture", w->mh_g_tNormalTexture},
                           {"water.g_tReflectionTexture", w->mh_g_tReflectionTexture}, {"water.g_fTime", w->mh_g_fTime},
                           {"water.flag_pos", w->mh_flag_pos}, {"water.water", w->mh_tWater}, {"water.flag", w->mh_tFlag}});
    if (auto* v = GetFX<CVegetationEffect>())
        h.insert(h.end(), {{"veg.VPM", v->mh_VPM}, {"veg.tex", v->mh_tex}, {"veg.texlb", v->mh_texlb},
                           {"veg.wind", v->mh_wind}, {"veg.p00", v->mh_p00}, {"veg.p01", v->mh_p01},
                           {"veg.p10", v->mh_p10}, {"veg.p11", v->mh_p11}});
    if (auto* s = GetFX<CSkyEffect>())
        h.insert(h.end(), {{"sky.mhViewProjection", s->mhViewProjection}, {"sky.mhCamPos", s->mhCamPos},
                           {"sky.mhLightDir", s->mhLightDir}, {"sky.mhLightAmbient", s->mhLightAmbient},
                           {"sky.mhLightDiffuse", s->mhLightDiffuse}, {"sky.mhSkyLowColor", s->mhSkyLowColor},
                           {"sky.mhSkyHighColor", s->mhSkyHighColor}, {"sky.mhTime", s->mhTime},
                           {"sky.mhNormalTexture", s->mhNormalTexture}, {"sky.mh_cld_dens", s->mh_cld_dens},
                           {"sky.mh_cld_bias", s->mh_cld_bias}, {"sky.mh_SunOcclusion", s->mh_SunOcclusion},
                           {"sky.mh_Flare", s->mh_Flare}, {"sky.Sun", s->mh_tSun}, {"sky.Sky", s->mh_tSky},
                           {"sky.Clouds", s->mh_tClouds}});
    if (auto* f = GetFX<CFX>())
        h.insert(h.end(), {{"fx.VPM", f->mh_VPM}, {"fx.SAR", f->mh_SAR}, {"fx.P", f->mh_tP}, {"fx.BL", f->mh_tBL},
                           {"fx.GBH", f->mh_tGBH}, {"fx.GBV", f->mh_tGBV}});
    if (auto* t = GetFX<CTossedEffect>())
        h.insert(h.end(), {{"tossed.campos", t->mh_campos}, {"tossed.near", t->mh_near},
                           {"tossed.nearwidth", t->mh_nearwidth}, {"tossed.depth", t->mh_depth}, {"tossed.zn", t->mh_zn},
                           {"tossed.zf", t->mh_zf}, {"tossed.vca", t->mh_vca}, {"tossed.amb", t->mh_ambient},
                           {"tossed.sun", t->mh_sunlight}, {"tossed.ldir", t->mh_lightdir}, {"tossed.tex", t->mh_tex},
                           {"tossed.col", t->mh_col}, {"tossed.VP", t->mh_VP}, {"tossed.WM", t->mh_WM},
                           {"tossed.TA", t->mh_TA}, {"tossed.TM", t->mh_TM}, {"tossed.TSM", t->mh_TSM}});
    if (auto* t = GetFX<CTrailEffect>())
        h.insert(h.end(), {{"trail.VP", t->mh_VP}, {"trail.amb", t->mh_amb}, {"trail.sun", t->mh_sun},
                           {"trail.a", t->mh_a}, {"trail.w", t->mh_w}, {"trail.TS", t->mh_TS}, {"trail.tex", t->mh_tex},
                           {"trail.L", t->mh_L}, {"trail.P", t->mh_P}, {"trail.bc", t->mh_bc}});
    if (auto* c = GetFX<CConfirmationEffect>())
        h.insert(h.end(), {{"conf.VP", c->mh_VP}, {"conf.col", c->mh_col}, {"conf.pos", c->mh_pos},
                           {"conf.aim", c->mh_aim}, {"conf.rs", c->mh_rs}, {"conf.tex", c->mh_tex},
                           {"conf.tos", c->mh_tos}, {"conf.rad", c->mh_rad}, {"conf.sc", c->mh_sc}, {"conf.T", c->mh_T},
                           {"conf.R", c->mh_R}, {"conf.size", c->mh_size}, {"conf.Confirmation", c->mh_T_conf},
                           {"conf.Visio", c->mh_T_visi}, {"conf.Arrow", c->mh_T_arrow},
                           {"conf.Pointer", c->mh_T_pointer}});
    return h;
}

TEST_F(EffectBindings, EveryEffectBindsEveryNameItLooksUp) {
    const auto handles = AllHandles();
    // The sum of the blocks in AllHandles: 30 animation, 16 skin, 34 tree, 27 road, 2 decal, 3
    // river, 11 water, 8 vegetation, 16 sky, 6 fx, 17 tossed, 10 trail and 16 confirmation. A
    // lower number means an effect wasn't found.
    EXPECT_EQ(handles.size(), 196u);
    // Uses EXPECT rather than ASSERT so that one run names every unbound handle, not just the
    // first.
    for (const Named& n : handles)
        EXPECT_NE(n.handle, nullptr) << n.name;
    // gtest evaluates the streamed message only when the check fails, and then the list isn't
    // empty; calling front() on an empty vector would be undefined.
    EXPECT_TRUE(gReports.empty()) << WideToUtf8(gReports.front().message);
    // The dynamic-light arrays of the lit effects.
    for (CLitEffect* lit : {static_cast<CLitEffect*>(GetFX<CAnimationEffect>()),
                            static_cast<CLitEffect*>(GetFX<CSpeedTreeEffect>())}) {
        // A null pointer stays null through the cast to the base class, so this also covers an
        // effect that GetFX didn't find.
        ASSERT_NE(lit, nullptr);
        EXPECT_EQ(lit->ApplyLights(nullptr), S_OK);  // nothing to upload yet
    }
}

TEST_F(EffectBindings, PassCountsTheRenderersRelyOn) {
    // A null technique stands for the first one in the file, taken by index instead of by name.
    // low and high give a range, so a file may change its number of passes as long as the drawing
    // code can still cope.
    struct Case {
        const char16_t* effect;
        const char* technique;
        uint32_t low, high;  // inclusive
    } cases[] = {
        {u"road", "Main", 1, 6},  // the road pass refuses 7 or more
        {u"road", "Map", 1, 6},
        {u"decal", nullptr, 3, 4},  // passes 0 to 2 are drawn, more than 4 refused
        {u"river", nullptr, 1, 1}, {u"water", "water", 1, 1}, {u"water", "flag", 1, 1},
        {u"sky", "Sky", 1, 1},     {u"sky", "Clouds", 1, 1},  {u"vegetation", nullptr, 1, 1},
    };
    for (const Case& c : cases) {
        // The result of Find is used without a check, so each name in the table has to be one the
        // manager knows.
        GfxEffect* e = env.man->Find(String(c.effect))->GetEffect();
        ASSERT_NE(e, nullptr);
        GfxHandle t = c.technique ? e->GetTechniqueByName(c.technique) : e->GetTechnique(0);
        ASSERT_NE(t, nullptr) << c.technique;
        const uint32_t passes = e->GetPassCount(t);
        EXPECT_GE(passes, c.low) << WideToUtf8(c.effect) << " " << (c.technique ? c.technique : "");
        EXPECT_LE(passes, c.high) << WideToUtf8(c.effect) << " " << (c.technique ? c.technique : "");
    }
    // The decal effect hands its pass count out, and a null pointer is fine.
    CDecalEffect* decal = GetFX<CDecalEffect>();
    // 99 is a value no effect here should give, so a Begin that leaves the count unwritten fails
    // the check below.
    uint32_t passes = 99;
    // Unlike the road's Begin, this one leaves the passes to the caller, which is why End follows
    // directly with no EndPass.
    ASSERT_EQ(decal->Begin(&passes, 0), S_OK);
    EXPECT_EQ(passes, 3u);
    decal->GetEffect()->End();
    ASSERT_EQ(decal->Begin(nullptr, 0), S_OK);
    // Pass 2 is the last of the three, counted from 0. Beginning it shows that the Begin without a
    // count pointer really started the effect.
    EXPECT_EQ(decal->GetEffect()->BeginPass(2), S_OK);
    decal->GetEffect()->EndPass();
    decal->GetEffect()->End();
    // The road's Begin begins its first pass too.
    CRoadEffect* road = GetFX<CRoadEffect>();
    ASSERT_EQ(road->SetTechMain(), S_OK);
    // passes still holds 3 from the decal effect, so reading 1 afterwards proves the road's Begin
    // wrote it.
    ASSERT_EQ(road->Begin(&passes, 0), S_OK);
    EXPECT_EQ(passes, 1u);
    // The test never calls BeginPass itself, so EndPass can only succeed because Begin has already
    // opened the pass. Callers of the road's Begin must therefore call EndPass before End.
    EXPECT_EQ(road->GetEffect()->EndPass(), S_OK);
    EXPECT_EQ(road->GetEffect()->End(), S_OK);
    // The post-process Begin runs pass 0 alone.
    CFX* fx = GetFX<CFX>();
    // The technique is chosen directly on the engine effect before Begin, since Begin takes no
    // argument that would name one.
    fx->GetEffect()->SetTechnique(fx->mh_tGBH);
    EXPECT_EQ(fx->Begin(), S_OK);
    EXPECT_EQ(fx->End(), S_OK);
}

// A name taken out of an effect file: the report it gives, if any.
TEST_F(EffectBindings, AMissingNameIsReportedAsItsClassSays) {
    // One row per name taken away. A null message marks a silent lookup, where no report may
    // appear. The texts follow each class as it stands: some messages end with the missing name
    // and others don't, so a row can't be derived from its neighbours.
    struct Case {
        const char16_t* effect;
        const char* file;
        const char* name;  // renamed in the file, uses included
        const char16_t* message;
        const char* expression;
        const char* function;
        const char* source;
    } cases[] = {
        {u"animation", "animation.fx", "NB", u"Effect parameter not found: NB", "mh_NB", "CAnimationEffect::SetupPars",
         "AnimationEffect"},
        {u"skinmesh", "skinnedmesh.fx", "BM", u"Effect parameter not found", "mh_BM", "CSkinMeshEffect::SetupPars",
         "SkinMeshEffect"},
        {u"skinmesh", "skinnedmesh.fx", "P", u"Effect technique not found", "mh_tP", "CSkinMeshEffect::SetupTechs",
         "SkinMeshEffect"},
        {u"speedtree", "speedtree.fx", "g_vLeaf", u"Effect parameter not found: g_vLeaf", "mhLeaf",
         "CSpeedTreeEffect::SetupPars", "SpeedTreeEffect"},
        {u"speedtree", "speedtree.fx", "Billboards", u"Effect technique not found: Billboards", "mh_Tech_Billboards",
         "CSpeedTreeEffect::SetupTechs", "SpeedTreeEffect"},
        {u"road", "road.fx", "Map", u"Effect technique not found", "mh_tMap", "CRoadEffect::SetupTechs", "RoadEffect"},
        {u"road", "road.fx", "Masked", nullptr, nullptr, nullptr, nullptr},
        {u"decal", "decal.fx", "g_Color", u"Effect parameter not found: g_Color", "mh_Color",
         "CDecalEffect::SetupPars", "DecalEffect"},
        {u"river", "river.fx", "tex_waves", nullptr, nullptr, nullptr, nullptr},
        {u"water", "water.fx", "flag_pos", nullptr, nullptr, nullptr, nullptr},
        {u"vegetation", "vegetation.fx", "wind", u"Effect parameter not found", "mh_wind",
         "CVegetationEffect::SetupPars", "VegetationEffect"},
        {u"sky", "sky.fx", "g_fTime", u"Effect parameter not found: g_fTime", "mhTime", "CSkyEffect::SetupPars",
         "SkyEffect"},
        {u"sky", "sky.fx", "cld_dens", u"Effect parameter not found", "mh_cld_dens", "CSkyEffect::SetupPars",
         "SkyEffect"},
        {u"sky", "sky.fx", "Sun", u"Effect technique not found: Sun", "mh_tSun", "CSkyEffect::SetupTechs", "SkyEffect"},
        {u"fx", "fx2.fx", "SAR", u"Effect parameter not found", "mh_SAR", "CFX::SetupPars", "FX"},
        {u"fx", "fx2.fx", "GBV", u"Effect technique not found", "mh_tGBV", "CFX::SetupTechs", "FX"},
        {u"tossed", "tossed.fx", "col", u"Effect parameter not found: col", "mh_col", "CTossedEffect::SetupPars",
         "tossedeffect"},
        {u"tossed", "tossed.fx", "TSM", u"Effect technique not found: TSM", "mh_TSM", "CTossedEffect::SetupTechs",
         "tossedeffect"},
        {u"trail", "trail.fx", "bc", u"Effect parameter not found", "mh_bc", "CTrailEffect::SetupPars", "TrailEffect"},
        {u"confirmation", "confirmation.fx", "Arrow", u"Effect technique not found: Arrow", "mh_T_arrow",
         "CConfirmationEffect::SetupTechs", "ConfirmationEffect"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file name is appended directly, so sFolder has to end with its own separator.
        const std::string path = CGenericFX::sFolder + c.file;
        const std::string original = ReadText(path);
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before Recompile reads it. Since the uses are renamed along with the declaration,
        // the effect still compiles and only the lookup by the old name comes up empty.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << RenameWord(original, c.name, "_gone");
        gReports.clear();
        // A name that isn't found doesn't make the compile fail: S_OK is expected for the silent
        // rows and the reported ones alike.
        ASSERT_EQ(env.man->Recompile(String(c.effect)), S_OK) << env.man->Find(String(c.effect))->GetLastErrors();
        if (!c.message) {
            EXPECT_TRUE(gReports.empty());
        } else {
            // Exactly one report shows that taking away one name disturbs no other lookup. It has
            // to be an ASSERT, because the checks below index the first element.
            ASSERT_EQ(gReports.size(), 1u);
            EXPECT_EQ(gReports[0].message, c.message);
            EXPECT_EQ(gReports[0].expression, c.expression);
            EXPECT_EQ(gReports[0].function, c.function);
            // The expected source is a bare name without folder or extension, and its case counts:
            // tossedeffect is all lower case while the others are not.
            EXPECT_EQ(gReports[0].file, c.source);
            // Only that there is a line at all; the exact number is compared for the terrain
            // effect in the next test.
            EXPECT_GT(gReports[0].line, 0);
        }
        // The file goes back and is compiled again at once because several effects have more than
        // one row. Sky has three, and a name still missing from an earlier row would add a second
        // report to the next one.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << original;
        ASSERT_EQ(env.man->Recompile(String(c.effect)), S_OK);
    }
}

// Each lookup is a check of its own: it carries its line, and "ignore always"
// silences it alone.
TEST_F(EffectBindings, ALookupReportCarriesItsLineAndCanBeSilencedAlone) {
    const std::string path = CGenericFX::sFolder + "terrain.fx";
    const std::string original = ReadText(path);
    // Two names are taken out in one go, so one compile gives two reports from the same function
    // and their lines can be told apart.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        << RenameWord(RenameWord(original, "SST", "_gone"), "TerrainLitTexture", "_gone");
    // Points at the source of the effect class itself, so the expected lines are looked up at run
    // time and needn't be changed here when that file is edited.
    const std::string source = std::string(TEST_SOURCE_DIR) + "/Engine/graphics/TerrainEffect.cpp";
    // Only the report whose expression is mh_SST gets the "ignore always" answer; the other lookup
    // gets a plain "ignore" and must keep reporting.
    gIgnoreAlways = "mh_SST";
    gReports.clear();
    ASSERT_EQ(env.man->Recompile(String(u"terrain")), S_OK);
    // Both appear this first time because Record stores a report before answering it. Their order
    // is the order of the lookups: TerrainLitTexture, then SST.
    ASSERT_EQ(gReports.size(), 2u);
    EXPECT_EQ(gReports[0].expression, "mh_TerrainLitTexture");
    // LineOf matches within a single line, so the opening of the call and the name in quotes must
    // stay together on one line in that source.
    EXPECT_EQ(gReports[0].line, LineOf(source, "Param(\"TerrainLitTexture\""));
    EXPECT_EQ(gReports[1].expression, "mh_SST");
    EXPECT_EQ(gReports[1].line, LineOf(source, "Param(\"SST\""));
    EXPECT_NE(gReports[0].line, gReports[1].line);
    gReports.clear();
    ASSERT_EQ(env.man->Recompile(String(u"terrain")), S_OK);
    // The file still lacks both names, so the one report left shows that SST was silenced and its
    // neighbour wasn't.
    ASSERT_EQ(gReports.size(), 1u);
    EXPECT_EQ(gReports[0].expression, "mh_TerrainLitTexture");
    gIgnoreAlways.clear();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << original;
    ASSERT_EQ(env.man->Recompile(String(u"terrain")), S_OK);
}

// ---- setters and Begin operations ---------------------------------------------------------

std::vector<float> Vec(GfxEffect* e, GfxHandle h, uint32_t count = 1) {
    // count is in vectors of four floats, so component c of vector i is found at 4 * i + c. The -7
    // filling makes a read that wrote nothing show up as -7, which can't be mistaken for an
    // uploaded 0.
    std::vector<float> v(4 * count, -7.0f);
    e->GetVectorArray(h, v.data(), count);
    return v;
}

float Float(GfxEffect* e, GfxHandle h) {
    // The same marker as in Vec: -7 left over means GetFloat wrote nothing.
    float f = -7.0f;
    e->GetFloat(h, &f);
    return f;
}

TEST_F(EffectBindings, AnimationTextureOffsetAndTextures) {
    CAnimationEffect* a = GetFX<CAnimationEffect>();
    GfxEffect* e = a->GetEffect();
    const float offset[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    a->SetTextureOffset(offset);
    // Switching the offset off uploads zeros but doesn't forget the value given to
    // SetTextureOffset: switching it on again below brings back the same four numbers without
    // setting them anew.
    a->EnableTextureOffset(0);
    EXPECT_EQ(Vec(e, a->mhTextureOffset), std::vector<float>({0, 0, 0, 0}));
    a->EnableTextureOffset(1);
    EXPECT_EQ(Vec(e, a->mhTextureOffset), std::vector<float>({0.25f, 0.5f, 0.75f, 1.0f}));

    GfxTexture* tex = nullptr;
    ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), S_OK);
    // The setters are called with both GfxBaseTexture and CTexture pointers, so the casts state
    // which type is meant. That matters most for the null pointers further down, which have no
    // type of their own.
    a->SetDiffuseTexture(static_cast<GfxBaseTexture*>(tex));
    a->SetSpecularTexture(static_cast<GfxBaseTexture*>(tex));
    a->CommitTextures();
    GfxBaseTexture* bound = nullptr;
    e->GetTexture(a->mhSpecularTexture, &bound);
    EXPECT_EQ(bound, tex);
    // No specular texture unbinds it.
    a->SetSpecularTexture(static_cast<CTexture*>(nullptr));
    a->CommitTextures();
    // bound still holds tex from the read above, so null here has to come from the effect. The
    // diffuse texture, which wasn't touched, must stay bound.
    e->GetTexture(a->mhSpecularTexture, &bound);
    EXPECT_EQ(bound, nullptr);
    e->GetTexture(a->mhDiffuseTexture, &bound);
    EXPECT_EQ(bound, tex);
    // Takes the texture out of the effect before the test gives up its own reference to it below.
    a->SetDiffuseTexture(static_cast<GfxBaseTexture*>(nullptr));
    a->CommitTextures();
    // Starts as all zeros, so the ones read at both ends of the diagonal come from the effect's
    // own rotation matrix, which nothing in this test has set.
    GfxMatrix m{};
    e->GetMatrix(a->mhRotation, &m);
    EXPECT_EQ(m.m[0], 1.0f);
    EXPECT_EQ(m.m[15], 1.0f);
    tex->Release();

    // Bone arrays, with their results in gLastHResult.
    const float rot[8] = {0, 0, 0, 1, 0, 0, 0.70710678f, 0.70710678f};
    // Set to a failure first, so that S_OK afterwards proves SetRotations stored its own result
    // there.
    gLastHResult = E_FAIL;
    EXPECT_EQ(a->SetRotations(rot, 2), S_OK);
    EXPECT_EQ(gLastHResult, S_OK);
    EXPECT_EQ(Vec(e, a->mhRotations, 2)[6], 0.70710678f);
    a->SetBoneCount(3);
    int32_t nb = 0;
    e->GetInt(a->mh_NB, &nb);
    EXPECT_EQ(nb, 3);
    // The camera is kept, not uploaded.
    FXCameraParams cam{};
    cam.zf = 1234;
    EXPECT_EQ(a->SetCamera(cam), S_OK);
    EXPECT_EQ(a->GetCamera().zf, 1234.0f);
    // The effect's own value must differ from 1234: SetCamera only stores the camera for GetCamera
    // to return, and code that relies on the uploaded far value can't count on this call.
    EXPECT_NE(Float(e, a->mh_zf), 1234.0f);
}

TEST_F(EffectBindings, TreeWorldTakesTheNearestDynamicLight) {
    CSpeedTreeEffect* t = GetFX<CSpeedTreeEffect>();
    GfxEffect* e = t->GetEffect();
    VideoOptions* v = VideoOptions::Instance();
    // Static so that the lambda below can use them without capturing anything; the test moves the
    // light by changing sLightX between calls.
    static float sLightX = 0;
    static float sAskedRadius = 0;
    GetMaterialServices().nearestLight = [](const Vector3& at, float r, Vector4* p, Color4* c) {
        sAskedRadius = r;
        // The light sits on the x axis, so comparing x is enough. With the tree at 0 and a radius
        // of 50, a light at 10 is found (10 is not more than 50) and one at 60 is not.
        if (std::fabs(at.x - sLightX) > r)
            return false;
        *p = Vector4(sLightX, 0, 0, 1);
        *c = Color4(1, 0.5f, 0, 1);
        return true;
    };
    // These two are looked up in the effect by name, with null as the parent because they are
    // top-level parameters.
    GfxHandle num = e->GetParameterByName(nullptr, "AUXLightNum");
    GfxHandle pos = e->GetParameterByName(nullptr, "AUXLightPos");
    auto count = [&] {
        // Starts at -1, which is no valid number of lights, so a failed read can't pass for "no
        // lights".
        int32_t n = -1;
        e->GetInt(num, &n);
        return n;
    };
    // A tree 10 units from the light gets it.
    sLightX = 10;
    GfxMatrix world = gfxtest::Translation(0, 0, 0);
    ASSERT_EQ(t->SetWorld(world), S_OK);
    EXPECT_EQ(sAskedRadius, 50.0f);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(Vec(e, pos)[0], 10.0f);
    GfxMatrix seen{};
    e->GetMatrix(t->mhWorld, &seen);
    // The x part of a translation is element 12 of the matrix, y is 13 and z is 14. The later
    // checks of m[12] and m[13] use the same layout.
    EXPECT_EQ(seen.m[12], 0.0f);
    // 60 units away: none, and the black far light replaces it once.
    sLightX = 60;
    t->SetWorld(world);
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(Vec(e, pos)[0], 1.0e11f);
    // With dynamic lights off only the world matrix is uploaded.
    v->DynLights.Set(0);
    // The light is now 3 units from the tree's next position, well inside the radius, so a query
    // would find it and set the count to 1. The count of 5 planted below must survive, which shows
    // that the lights were left alone.
    sLightX = 0;
    e->SetInt(num, 5);
    world = gfxtest::Translation(3, 0, 0);
    t->SetWorld(world);
    EXPECT_EQ(count(), 5);
    e->GetMatrix(t->mhWorld, &seen);
    EXPECT_EQ(seen.m[12], 3.0f);
    // The options and the service hook are shared by the whole program, so both are put back; a
    // hook left in place would hand this test's light to whatever runs next.
    v->DynLights.Set(1);
    GetMaterialServices().nearestLight = nullptr;
}

TEST_F(EffectBindings, TreeBeginUploadsTablesAndSceneLight) {
    CSpeedTreeEffect* t = GetFX<CSpeedTreeEffect>();
    GfxEffect* e = t->GetEffect();
    // Index 4 is refused here and index 2 is accepted below. For the leaves 50 is refused and 49
    // accepted, though the refused leaf call also passes a null pointer, so it doesn't tell the
    // two reasons apart.
    EXPECT_EQ(t->SetWindMatrix(4, gfxtest::Identity()), E_INVALIDARG);
    EXPECT_EQ(t->SetLeafVector(50, nullptr), E_INVALIDARG);
    ASSERT_EQ(t->SetWindMatrix(2, gfxtest::Translation(0, 0, 5)), S_OK);
    const float leaf[4] = {1, 2, 3, 0};
    ASSERT_EQ(t->SetLeafVector(49, leaf), S_OK);
    const float amb[4] = {0.5f, 0.5f, 0.5f, 1};
    t->SetBranchAmbient(amb);
    // The scene light, direction and matrix are only written to the shared scene here. No setter
    // of the tree effect is called for them, so the values read back below must have been fetched
    // by BeginTrees.
    FXScene().rendererLight.ambient[0] = 0.25f;
    FXScene().lightDir[0] = 0.6f;
    FXScene().viewProjection = gfxtest::Translation(0, 7, 0);
    uint32_t passes = 0;
    ASSERT_EQ(t->BeginTrees(&passes, 0), S_OK);
    EXPECT_EQ(passes, 1u);
    e->End();
    // Reads all 50 vectors, 200 floats, and looks at the last one: 49 * 4 + 2 = 198 is its third
    // component, which was set to 3.
    EXPECT_EQ(Vec(e, t->mhLeaf, 50)[49 * 4 + 2], 3.0f);
    EXPECT_EQ(Vec(e, t->mhBranchAmbient)[0], 0.5f);
    EXPECT_EQ(Vec(e, t->mhLightAmbient)[0], 0.25f);
    EXPECT_EQ(Vec(e, t->mhLightDir)[0], 0.6f);
    GfxMatrix m{};
    e->GetMatrix(t->mhViewProjection, &m);
    EXPECT_EQ(m.m[13], 7.0f);
    // Billboards take the camera's direction vector and eye.
    FXScene().vca[0] = 0.3f;
    FXScene().eye[1] = 9.0f;
    ASSERT_EQ(t->BeginBillboards(&passes, 0), S_OK);
    e->End();
    EXPECT_EQ(Vec(e, t->mh_vca)[0], 0.3f);
    EXPECT_EQ(Vec(e, t->mh_campos)[1], 9.0f);
}

TEST_F(EffectBindings, RoadDecalRiverWaterUploads) {
    CRoadEffect* road = GetFX<CRoadEffect>();
    GfxEffect* e = road->GetEffect();
    road->SetScaleUV(60, 2);
    // Puts a foreign 0 into the effect after SetScaleUV. Reading 60 after Begin proves that the
    // road object keeps its scale and uploads it again each time it begins.
    e->SetFloat(road->mh_Scale_U, 0);  // someone else's value in between
    FXCameraParams cam{};
    cam.vca[0] = 0.5f;
    cam.campos[2] = 30;
    road->SetCamera(cam);
    FXScene().wind[1] = 4;
    uint32_t passes = 0;
    ASSERT_EQ(road->Begin(&passes, 0), S_OK);
    // The pass was opened by the road's Begin, so it is closed here before End.
    e->EndPass();
    e->End();
    EXPECT_EQ(Float(e, road->mh_Scale_U), 60.0f);
    EXPECT_EQ(Float(e, road->mh_Scale_V), 2.0f);
    // The fourth component reaches the effect as 1 for both the direction and the position of the
    // camera, while the water effect below sends its camera position with 0 there.
    EXPECT_EQ(Vec(e, road->mh_vca), std::vector<float>({0.5f, 0, 0, 1}));
    EXPECT_EQ(Vec(e, road->mh_campos), std::vector<float>({0, 0, 30, 1}));
    EXPECT_EQ(Vec(e, road->mh_g_vWind)[1], 4.0f);
    gLastHResult = E_FAIL;
    EXPECT_EQ(road->SetMasked(true), S_OK);
    EXPECT_EQ(gLastHResult, S_OK);
    road->SetRoadOpacityTexture(nullptr);
    // A pointer value that is neither null nor a real texture. It is never followed; it only makes
    // sure that the null checked below was written by GetTexture.
    GfxBaseTexture* bound = reinterpret_cast<GfxBaseTexture*>(1);
    e->GetTexture(road->mh_g_texRoadOpacity, &bound);
    EXPECT_EQ(bound, nullptr);

    CRiverEffect* river = GetFX<CRiverEffect>();
    FXScene().worldTime = 90.0;
    ASSERT_EQ(river->Begin(&passes, 0), S_OK);
    river->GetEffect()->End();
    EXPECT_EQ(Float(river->GetEffect(), river->mh_g_fTime), 90.0f);
    // The values the rivers keep, integers or textures, are never bound.
    EXPECT_EQ(river->SetValueA(7), river->GetEffect());
    EXPECT_EQ(river->SetValueB(9), river->GetEffect());
    EXPECT_EQ(river->GetValueA(), 7);
    EXPECT_EQ(river->GetValueB(), 9);
    EXPECT_EQ(river->SetReflectionTexture(nullptr), river->GetEffect());
    EXPECT_EQ(river->SetNoiseTexture(nullptr), river->GetEffect());

    CWaterEffect* water = GetFX<CWaterEffect>();
    FXScene().eye[0] = 5;
    ASSERT_EQ(water->Begin(&passes, 0), S_OK);
    water->GetEffect()->End();
    EXPECT_EQ(Float(water->GetEffect(), water->mh_g_fTime), 1.0f);  // whatever the world time
    EXPECT_EQ(Vec(water->GetEffect(), water->mh_g_vCamPos), std::vector<float>({5, 0, 0, 0}));
    EXPECT_EQ(water->CommitChanges(), S_OK);
}

TEST_F(EffectBindings, SkyCloudsTimeAndTossedTechniques) {
    CSkyEffect* sky = GetFX<CSkyEffect>();
    GfxEffect* e = sky->GetEffect();
    // The time wraps every 512 units and is given as a fraction of that span: 256 is half of it,
    // 512 starts over at 0, and 640 leaves 128, which is 128 / 512 = 0.25.
    EXPECT_EQ(CSkyEffect::TimeFraction(256.0), 0.5f);
    EXPECT_EQ(CSkyEffect::TimeFraction(512.0), 0.0f);
    EXPECT_EQ(CSkyEffect::TimeFraction(640.0), 0.25f);
    FXScene().worldTime = 256.0;
    uint32_t passes = 0;
    ASSERT_EQ(sky->SetTechSky(), S_OK);
    ASSERT_EQ(sky->Begin(&passes, 0), S_OK);
    e->End();
    EXPECT_EQ(Float(e, sky->mhTime), 0.5f);
    // The density comes first and the bias second. The two differ here so that swapped arguments
    // would be noticed.
    EXPECT_EQ(sky->SetClouds(0.8f, 0.1f), S_OK);
    EXPECT_EQ(Float(e, sky->mh_cld_bias), 0.1f);
    EXPECT_EQ(Float(e, sky->mh_cld_dens), 0.8f);

    CTossedEffect* tossed = GetFX<CTossedEffect>();
    GfxEffect* t = tossed->GetEffect();
    // The two ways of selecting disagree on the plain case: no texture gives mh_TM, while a zero
    // flag gives mh_TA. A texture or a flag other than zero leads both to mh_TSM; 5 shows that the
    // flag needn't be 1.
    struct Case {
        int kind;  // 0: by texture, 1: by flag
        int arg;
        GfxHandle expect;
    } cases[] = {{0, 0, tossed->mh_TM}, {0, 1, tossed->mh_TSM}, {1, 0, tossed->mh_TA}, {1, 5, tossed->mh_TSM}};
    // Only its address is used, as a pointer that isn't null.
    int dummy = 0;
    for (const Case& c : cases) {
        if (c.kind == 0)
            tossed->SelectTechnique(c.arg ? &dummy : nullptr);
        else
            tossed->SelectTechniqueByFlag(c.arg);
        EXPECT_EQ(t->GetCurrentTechnique(), c.expect) << c.kind << " " << c.arg;
    }
}

TEST_F(EffectBindings, SkinnedMeshesReachTheAnimationEffectOnceInstalled) {
    // Cleared first so that the comparison below can only hold if the install call set it.
    CSkinnedMesh::sEffect = nullptr;
    InstallAnimationSkinEffect();
    ASSERT_EQ(CSkinnedMesh::sEffect, GetAnimationSkinEffect());
    CAnimationEffect* a = GetFX<CAnimationEffect>();
    // Goes through the hook the meshes use, and the result is read from the animation effect
    // itself, which shows that both lead to the same engine effect.
    CSkinnedMesh::sEffect->SetBoneCount(2);
    int32_t nb = 0;
    a->GetEffect()->GetInt(a->mh_NB, &nb);
    EXPECT_EQ(nb, 2);
    const float spec[4] = {0.1f, 0.2f, 0.3f, 1};
    CSkinnedMesh::sEffect->SetSpecularColor(spec);
    CSkinnedMesh::sEffect->SetSpecularPower(12);
    EXPECT_EQ(Vec(a->GetEffect(), a->mh_speccol)[2], 0.3f);
    EXPECT_EQ(Float(a->GetEffect(), a->mh_specpow), 12.0f);
    // Materials are described for the meshes.
    ASSERT_EQ(CSkinnedMesh::sDescribeMaterial, &DescribeSkinMaterial);
    // Nearly every field set here has a value of its own, so a field copied to the wrong place
    // would show. No destination blend is set: the 6 expected below is what a material gives when
    // nobody has chosen one.
    CMaterial m(String(u"hull"));
    m.mAlphaBlend = 1;
    m.mSrcBlend = 2;
    m.mAlphaTest = 5;
    m.mAlphaRef = 100;
    m.mPower = 8;
    m.mSpecular = Color4(0.5f, 0.25f, 0, 1);
    m.mDiffuseMap = String(u"hull_d");
    SkinMaterialParams p;
    ASSERT_TRUE(DescribeSkinMaterial(&m, p));
    EXPECT_EQ(p.alphablend, 1u);
    EXPECT_EQ(p.srcblend, 2u);
    EXPECT_EQ(p.dstblend, 6u);
    EXPECT_EQ(p.alphatest, 5u);
    EXPECT_EQ(p.alpharef, 100u);
    EXPECT_EQ(p.power, 8.0f);
    EXPECT_EQ(p.specular[1], 0.25f);
    // The material names a diffuse map but holds no texture object, and describing it doesn't load
    // one.
    EXPECT_EQ(p.diffuse, nullptr);
    // Texture ids are those of the textures held, not the map names.
    EXPECT_TRUE(p.textures[0].IsEmpty());
    CTexture standIn(nullptr, String(u"!error!"));
    // With a texture held, its own name becomes the id even though mDiffuseMap still says hull_d.
    m.mDiffuseTexture = &standIn;
    ASSERT_TRUE(DescribeSkinMaterial(&m, p));
    EXPECT_EQ(p.textures[0].str(), u"!error!");
    // A null material is answered with false, so callers have to check the result before using the
    // parameters.
    EXPECT_FALSE(DescribeSkinMaterial(nullptr, p));
    // Without a manager the effect hook is cleared.
    env.man.reset();
    InstallAnimationSkinEffect();
    EXPECT_EQ(CSkinnedMesh::sEffect, nullptr);
    // A static hook that outlives the test and isn't reset by this fixture's TearDown, so it is
    // cleared by hand.
    CSkinnedMesh::sDescribeMaterial = nullptr;
}

}  // namespace
