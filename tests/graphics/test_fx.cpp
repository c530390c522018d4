// The effect manager and the effects of the engine: the eighteen effect files
// compile, defines follow the video options, an option change recompiles the
// effects it concerns, failed compilations keep the old effect, shared values
// cross effects, and the simple and terrain effects shade.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Engine/core/Assert.h"
#include "Engine/core/CmdManager.h"
#include "Engine/core/Options.h"
#include "Engine/core/Signals.h"
#include "Engine/core/Store.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/FXMan.h"
#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/graphics/SimpleEffect.h"
#include "Engine/graphics/TerrainEffect.h"
#include "Engine/graphics/Texture.h"
#include "tests/graphics/EffectTestEnv.h"
#include "tests/platform/gfx/GfxTestUtil.h"

namespace {

namespace fs = std::filesystem;


// Techniques and pass counts the engine relies on, by effect.
const std::map<std::string, std::vector<const char*>> kTechniques = {
    {"fx", {"P", "BL", "GBH", "GBV"}},
    {"animation", {"SM", "A"}},
    {"confirmation", {"Confirmation", "Visio", "Arrow", "Pointer"}},
    {"decal", {}},
    {"rain", {}},
    {"river", {}},
    {"simple", {"Simple_SM", "Simple_A", "Simple_T", "Simple_ANS", "Thumb", "Simple", "Map"}},
    {"speedtree", {"Branch", "Branch_Shadow", "Fronds", "Fronds_Shadow", "Leafs", "Leafs_Shadow", "Billboards"}},
    {"sky", {"Sun", "Sky", "Clouds"}},
    {"water", {"water", "flag"}},
    {"road", {"Map", "Main"}},
    {"skinmesh", {"P", "SM"}},
    {"terrain", {"Main", "Light", "Reflection", "Map"}},
    {"trail", {}},
    {"tossed", {"TA", "TM", "TSM"}},
    {"vegetation", {}},
    {"sun", {}},
    {"sunflare", {}},
};

// ---- without a device: parsing, defines, signals, console --------------------------------

class FxManager : public ::testing::Test {
protected:
    // Reports of missing names are expected in some tests; they must not stop them.
    void SetUp() override {
        env.quietAsserts = true;
        env.Start(nullptr);
    }
    void TearDown() override { env.Stop(); }
    // Looks the effect up afresh on each call, because a recompile replaces the object behind the
    // name. The name must be in the table, as the result of Find is used without a null check.
    GfxEffect* Effect(const char16_t* name) { return env.man->Find(String(name))->GetEffect(); }
    fxtest::Env env;
};

// The first key is "vegetation" and the last is "rain", so the table's order is not alphabetical;
// the test pins both of its ends.
TEST_F(FxManager, CreatesEighteenEffectsAndCompilesThemInNameOrder) {
    const auto& table = env.man->GetTable();
    ASSERT_EQ(table.size(), 18u);
    EXPECT_EQ(table.begin()->first.str(), u"vegetation");
    EXPECT_EQ(std::prev(table.end())->first.str(), u"rain");
    // The lookup by type and the lookup by name must give the same object.
    EXPECT_EQ(GetFX<CTerrainEffect>(), env.man->Find(String(u"terrain")));
    EXPECT_EQ(env.man->CompileEffects(), S_OK);
    // An effect with an empty technique list is still checked here for being present and compiled.
    // The two null checks are ASSERTs because the lines after them dereference the pointers.
    for (const auto& [name, techs] : kTechniques) {
        CGenericFX* fx = env.man->Find(String(Utf8ToWide(name)));
        ASSERT_NE(fx, nullptr) << name;
        ASSERT_NE(fx->GetEffect(), nullptr) << name << "\n" << fx->GetLastErrors();
        for (const char* t : techs) {
            GfxHandle h = fx->GetEffect()->GetTechniqueByName(t);
            EXPECT_NE(h, nullptr) << name << " " << t;
            // One pass per technique matters to drawing code that opens pass 0 and no other.
            EXPECT_EQ(fx->GetEffect()->GetPassCount(h), 1u) << name << " " << t;
        }
    }
    // The hooks of the device wrapper reach the manager.
    EXPECT_NE(CD3dDevice::sEffectHooks.reloadAll, nullptr);
    EXPECT_NE(CD3dDevice::sEffectHooks.lostDevice, nullptr);
}

TEST_F(FxManager, DefinesFollowTheOptions) {
    VideoOptions* v = VideoOptions::Instance();
    // Writes the macros as one string. The array ends at the entry whose name is null; a macro
    // with an empty definition gives just its name, another gives NAME=value, and each is followed
    // by a space, hence the trailing space in the expected strings.
    auto list = [&] {
        std::string s;
        for (const GfxMacro* d = env.man->GetDefines(); d->name; ++d)
            s += std::string(d->name) + (d->definition[0] ? std::string("=") + d->definition : "") + " ";
        return s;
    };
    EXPECT_EQ(list(), "DEPTH_EXP RECEIVE_SHADOWS DYN_LIGHTS SM_SIZE=2048.0 SPECULAR COOL_WATER ");
    struct Case {
        int shadows, lights, size;
        const char* expect;
    } cases[] = {
        {0, 0, 5, "DEPTH_EXP SM_SIZE=1024.0 SPECULAR COOL_WATER "},
        {1, 0, 2, "DEPTH_EXP RECEIVE_SHADOWS SM_SIZE=512.0 SPECULAR COOL_WATER "},
        {0, 1, 3, "DEPTH_EXP DYN_LIGHTS SM_SIZE=256.0 SPECULAR COOL_WATER "},
        {1, 1, 1, "DEPTH_EXP RECEIVE_SHADOWS DYN_LIGHTS SM_SIZE=1024.0 SPECULAR COOL_WATER "},
    };
    // Shadows and lights come and go independently while the order of the defines stays fixed.
    // Size option 1 gives 1024.0, 2 gives 512.0 and 3 gives 256.0; option 5 falls to 1024.0 as
    // well.
    for (const Case& c : cases) {
        v->Shadows.Set(c.shadows);
        v->DynLights.Set(c.lights);
        v->ShadowMapSize.Set(c.size);
        EXPECT_EQ(list(), c.expect);
    }
    // With both switches on and size option 0 the string must be the one seen at the start, so 0
    // stands for 2048.0.
    v->Shadows.Set(1);
    v->DynLights.Set(1);
    v->ShadowMapSize.Set(0);
    EXPECT_EQ(list(), "DEPTH_EXP RECEIVE_SHADOWS DYN_LIGHTS SM_SIZE=2048.0 SPECULAR COOL_WATER ");
}

// A recompile shows as a changed effect pointer. The full compilation comes first so that each
// effect has an object to compare with.
TEST_F(FxManager, AnOptionChangeRecompilesExactlyTheEffectsConcerned) {
    ASSERT_EQ(env.man->CompileEffects(), S_OK);
    VideoOptions* v = VideoOptions::Instance();
    struct Case {
        IntOptionItem* option;
        std::vector<std::u16string> recompiled;
    } cases[] = {
        {&v->Specular, {u"skinmesh", u"animation"}},
        {&v->CoolWater, {u"water"}},
        {&v->PsDepthExplosion, {u"fx"}},
        {&v->DynLights, {u"terrain", u"simple", u"skinmesh", u"animation"}},
        {&v->ShadowMapSize, {u"terrain", u"simple", u"skinmesh", u"animation"}},
        {&v->Shaders20, {}},
    };
    // The pointers are collected anew for each case, since restoring the option at the end of the
    // case before is itself a change that recompiles effects.
    for (const Case& c : cases) {
        std::map<std::u16string, GfxEffect*> before;
        for (const auto& [name, fx] : env.man->GetTable())
            before[name.str()] = fx->GetEffect();
        const int32_t old = c.option->Value();
        // The new value differs from the old whatever that was: 0 becomes 1, and 1 or 2 becomes 0.
        c.option->Set(old ? 0 : 1);
        for (const auto& [name, fx] : env.man->GetTable()) {
            // Checked in both directions: a listed effect must have a new object and an unlisted
            // one must keep its own. For Shaders20 the list is empty, so there no effect may
            // change.
            const bool expect = std::find(c.recompiled.begin(), c.recompiled.end(), name.str()) != c.recompiled.end();
            EXPECT_EQ(fx->GetEffect() != before[name.str()], expect) << WideToUtf8(name.str());
        }
        c.option->Set(old);
    }
    // The new compilation saw the new define.
    v->Specular.Set(0);
    // Starts at a value that is neither of the two expected, so a read that stores nothing cannot
    // pass.
    float on = -1;
    GfxEffect* skin = Effect(u"skinmesh");
    EXPECT_EQ(skin->GetFloat(skin->GetParameterByName(nullptr, "specularOn"), &on), S_OK);
    EXPECT_EQ(on, 0.0f);
    v->Specular.Set(1);
    // Setting the option replaced the effect object, so the pointer must be fetched again before
    // its parameters are read.
    skin = Effect(u"skinmesh");
    EXPECT_EQ(skin->GetFloat(skin->GetParameterByName(nullptr, "specularOn"), &on), S_OK);
    EXPECT_EQ(on, 1.0f);
}

TEST_F(FxManager, FailedCompilationKeepsTheOldEffect) {
    ASSERT_EQ(env.man->CompileEffects(), S_OK);
    CTerrainEffect* terrain = GetFX<CTerrainEffect>();
    GfxEffect* old = terrain->GetEffect();
    // A technique handle belongs to the effect object it came from. If the old effect is kept, the
    // stored handle must be kept with it, and both are compared after the failure.
    GfxHandle oldMain = terrain->mh_tMain;
    ASSERT_NE(oldMain, nullptr);
    {
        std::ofstream(CGenericFX::sFolder + "terrain.fx") << "float a;\nvec4 broken = {1, 2;\n";
    }
    EXPECT_EQ(env.man->Recompile(String(u"terrain")), E_FAIL);
    EXPECT_EQ(terrain->GetEffect(), old);
    EXPECT_EQ(terrain->mh_tMain, oldMain);
    EXPECT_NE(terrain->GetLastErrors().find("terrain.fx(2): error"), std::string::npos) << terrain->GetLastErrors();
    // Reloading everything keeps it too, and the others reload.
    GfxEffect* simple = Effect(u"simple");
    env.man->OnFXReloadAll(WString());
    EXPECT_EQ(terrain->GetEffect(), old);
    EXPECT_NE(Effect(u"simple"), simple);
    EXPECT_NE(Effect(u"simple"), nullptr);
    // A full compilation reports the failure.
    EXPECT_TRUE(FAILED(env.man->CompileEffects()));
    // After a failed full compilation the test asks only that some effect is left, not that it is
    // the same object as before.
    EXPECT_NE(terrain->GetEffect(), nullptr);
    // A missing file is an error of its own.
    fs::remove(CGenericFX::sFolder + "terrain.fx");
    EXPECT_TRUE(FAILED(env.man->Recompile(String(u"terrain"))));
    EXPECT_NE(terrain->GetLastErrors().find("cannot open"), std::string::npos);
}

TEST_F(FxManager, SharedParametersCrossEffects) {
    ASSERT_EQ(env.man->CompileEffects(), S_OK);
    GfxEffect* terrain = Effect(u"terrain");
    GfxEffect* road = Effect(u"road");
    const float dir[4] = {0.6f, 0.0f, -0.8f, 0.0f};
    ASSERT_EQ(terrain->SetVector(terrain->GetParameterByName(nullptr, "g_vLightDir"), dir), S_OK);
    // Zeroed first, so the values found below can only have come through the shared parameter that
    // was written by way of the terrain effect.
    float seen[4] = {};
    ASSERT_EQ(road->GetVector(road->GetParameterByName(nullptr, "g_vLightDir"), seen), S_OK);
    EXPECT_EQ(seen[0], 0.6f);
    EXPECT_EQ(seen[2], -0.8f);
    // Parameters that are not shared stay each effect's own.
    const float lights[4] = {1, 2, 3, 1};
    GfxEffect* simple = Effect(u"simple");
    simple->SetVectorArray(simple->GetParameterByName(nullptr, "AUXLightPos"), lights, 1);
    // The array still holds 0.6 from the read above, so finding 0 in it shows that the terrain's
    // own, untouched parameter was really read, and that the 1 given to the simple effect did not
    // reach it.
    ASSERT_EQ(terrain->GetVector(terrain->GetParameterByName(nullptr, "AUXLightPos"), seen), S_OK);
    EXPECT_EQ(seen[0], 0.0f);
}

TEST_F(FxManager, ConsoleCommands) {
    ASSERT_EQ(env.man->CompileEffects(), S_OK);
    CCmdManager* console = CCmdManager::Instance();
    GfxEffect* old = Effect(u"terrain");
    EXPECT_EQ(env.man->Recompile(String(u"Terrain")), E_FAIL);  // names match exactly
    console->ExecuteLine(u"fx.reload terrain", true);
    EXPECT_NE(Effect(u"terrain"), old);
    // The listing is written beside the source, under the effect's file name with ".html" added.
    console->ExecuteLine(u"fx.disasm terrain", true);
    std::ifstream html(CGenericFX::sFolder + "terrain.fx.html");
    ASSERT_TRUE(html.good());
    const std::string text((std::istreambuf_iterator<char>(html)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("technique Main"), std::string::npos);
    old = Effect(u"water");
    console->ExecuteLine(u"fx.all_reload", true);
    EXPECT_NE(Effect(u"water"), old);
    // A null pointer is refused with an error code.
    EXPECT_EQ(env.man->GetInclude()->Close(nullptr), E_INVALIDARG);
}

TEST_F(FxManager, IncludesComeFromTheShaderFolder) {
    const void* data = nullptr;
    uint32_t bytes = 0;
    ASSERT_EQ(env.man->GetInclude()->Open(0, "common.fxh", nullptr, &data, &bytes), S_OK);
    EXPECT_GT(bytes, 0u);
    // The string is built from the pointer and the byte count, so the data need not end in a zero.
    // A successful Open is paired with a Close of the same pointer.
    EXPECT_NE(std::string(static_cast<const char*>(data), bytes).find("shared"), std::string::npos);
    EXPECT_EQ(env.man->GetInclude()->Close(data), S_OK);
    EXPECT_EQ(env.man->GetInclude()->Open(1, "missing.fxh", nullptr, &data, &bytes), E_FAIL);
}

TEST_F(FxManager, EveryEffectCompilesForEitherShaderModel) {
    VideoOptions* v = VideoOptions::Instance();
    for (int32_t shaders20 : {0, 1}) {
        SCOPED_TRACE(shaders20);
        v->Shaders20.Set(shaders20);
        // The includes come from "Shaders11\E\" or "Shaders20\E\".
        const void* data = nullptr;
        uint32_t bytes = 0;
        for (const char* name : {"common.fxh", "lights.fxh", "quad.fxh", "shadow.fxh"}) {
            ASSERT_EQ(env.man->GetInclude()->Open(0, name, nullptr, &data, &bytes), S_OK) << name;
            env.man->GetInclude()->Close(data);
        }
        // Changing Shaders20 recompiles nothing by itself, as the option test above expects, so
        // the full compilation has to be asked for after each switch.
        EXPECT_EQ(env.man->CompileEffects(), S_OK);
        for (const auto& [name, fx] : env.man->GetTable())
            EXPECT_NE(fx->GetEffect(), nullptr) << WideToUtf8(name.str()) << "\n" << fx->GetLastErrors();
    }
}

TEST_F(FxManager, LightsAndTerrainSetters) {
    ASSERT_EQ(env.man->CompileEffects(), S_OK);
    CTerrainEffect* t = GetFX<CTerrainEffect>();
    GfxEffect* e = t->GetEffect();
    int32_t i = -1;
    float f = -1;
    // The setter stores the opposite of its argument: 1 leaves 0 in the parameter, and 0 leaves 1.
    t->SetNewFormat(1);
    e->GetInt(t->mh_gNewFormat, &i);
    EXPECT_EQ(i, 0);
    t->SetNewFormat(0);
    e->GetInt(t->mh_gNewFormat, &i);
    EXPECT_EQ(i, 1);
    // The expected scale is the first argument over the second: 32 / 8 = 4.
    t->SetPatchSize(32, 8);
    e->GetFloat(t->mh_fTex2, &f);
    EXPECT_EQ(f, 4.0f);
    EXPECT_EQ(t->SetStageTexture(8, nullptr), E_FAIL);
    EXPECT_EQ(t->SetMixTexture(nullptr), E_FAIL);

    // Light indices run from 0 to 15, so 16 is the first one refused.
    EXPECT_EQ(t->SetLight(16, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(t->SetLightCount(3), S_OK);
    // A count that is too large is reported as a failure but still takes effect, cut down to 16.
    // The count before it, 3, moves to the previous count, so a caller cannot take E_FAIL to mean
    // that nothing changed.
    EXPECT_EQ(t->SetLightCount(20), E_FAIL);
    EXPECT_EQ(t->GetLightCount(), 16);
    EXPECT_EQ(t->GetPrevLightCount(), 3);
    // Three lights, then none: one upload of the far black light, then nothing.
    const float p[4] = {1, 2, 3, 1}, c[4] = {1, 0, 0, 1};
    for (int k = 0; k < 3; ++k)
        t->SetLight(k, p, c);
    // Brings the count back from the 16 left by the refused call, so that the upload below carries
    // three lights.
    t->SetLightCount(3);
    t->ApplyLights(e);
    e->GetInt(t->mh_g_MaterialsCount, &i);
    GfxHandle num = e->GetParameterByName(nullptr, "AUXLightNum");
    GfxHandle pos = e->GetParameterByName(nullptr, "AUXLightPos");
    e->GetInt(num, &i);
    EXPECT_EQ(i, 3);
    t->SetLightCount(0);
    t->ApplyLights(e);
    float v[4];
    e->GetInt(num, &i);
    e->GetVector(pos, v);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(v[0], 1.0e11f);
    EXPECT_EQ(v[3], 1.0f);
    // 7 is a marker that no light count here would write. The count is still 0, so a second upload
    // would overwrite it with 0; finding 7 shows that the call uploaded nothing.
    e->SetInt(num, 7);
    t->ApplyLights(e);
    e->GetInt(num, &i);
    EXPECT_EQ(i, 7);
    // Nothing is uploaded while a shadow pass is drawn.
    t->SetLightCount(2);
    // The marker 7 is still in place, and an upload would replace it with 2. The mode is shared
    // scene state, so it goes back to 0 straight after the call.
    FXScene().shadowMode = 2;
    t->ApplyLights(e);
    FXScene().shadowMode = 0;
    e->GetInt(num, &i);
    EXPECT_EQ(i, 7);
}

// ---- pixels ---------------------------------------------------------------------------------

class FxPixels : public fxtest::EffectDeviceTest {
protected:
    FxPixels() { env.quietAsserts = true; }
    // Reads the red channel alone, which stands for the brightness only where the three channels
    // are equal. Under the red light of the terrain test it is also the channel that light would
    // change.
    static int Gray(uint32_t c) { return int((c >> 16) & 0xFF); }
};

// Eight floats, 32 bytes, in the order that D3DFVF_XYZ, NORMAL and TEX1 describe; the draw call
// uses the struct's size as its stride.
struct MeshVertex {
    float x, y, z, nx, ny, nz, u, v;
};

TEST_F(FxPixels, SimpleEffectDrawsALitTexturedQuad) {
    // Left texel white, right texel red.
    GfxTexture* tex = nullptr;
    ASSERT_EQ(device->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), S_OK);
    GfxLockedRect lr{};
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), S_OK);
    static_cast<uint32_t*>(lr.pBits)[0] = 0xFFFFFFFF;
    static_cast<uint32_t*>(lr.pBits)[1] = 0xFFFF0000;
    tex->UnlockRect(0);
    // Point sampling keeps the two texels apart: in the 64 pixel wide view, pixel 16 lies at u of
    // about 0.26, in the white texel, and pixel 48 at about 0.76, in the red one.
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);

    CSimpleEffect* s = GetFX<CSimpleEffect>();
    const MeshVertex quad[4] = {{-1, 1, 0.5f, 0, 0, -1, 0, 0}, {1, 1, 0.5f, 0, 0, -1, 1, 0},
                                {-1, -1, 0.5f, 0, 0, -1, 0, 1}, {1, -1, 0.5f, 0, 0, -1, 1, 1}};
    // Draws the quad once with a given sun direction and texture. The camera, matrices and lights
    // go in before Begin; the texture is set inside the open pass, so CommitChanges must follow it
    // or the draw would not see it.
    auto draw = [&](const float* lightdir, GfxTexture* diffuse) {
        const float vca[2] = {0, 0}, campos[3] = {0, 0, -5}, nearp[3] = {0, 0, 0};
        const float amb[4] = {0.2f, 0.2f, 0.2f, 1}, sun[4] = {0.6f, 0.6f, 0.6f, 1};
        s->SetCamera(1, 1, 1, 100, vca, campos, nearp, amb, sun, lightdir);
        s->SetViewProjection(gfxtest::Identity());
        s->SetWorld(gfxtest::Identity());
        s->ApplyLights(s->GetEffect());
        ASSERT_EQ(s->SetTechA(), S_OK);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        // This Begin returns the number of passes, not a result code, hence the comparison with 1.
        ASSERT_EQ(s->Begin(), 1);
        ASSERT_EQ(s->BeginPass(0), S_OK);
        ASSERT_EQ(s->SetDiffuseTexture(diffuse), S_OK);
        ASSERT_EQ(s->CommitChanges(), S_OK);
        device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(MeshVertex)), S_OK);
        s->EndPass();
        s->End();
    };
    device->BeginScene();
    // These are the directions in which the light travels. The quad's normal is -z, so light going
    // towards +z strikes its face and light going towards -z comes from behind.
    const float towards[3] = {0, 0, 1}, away[3] = {0, 0, -1};
    draw(towards, tex);  // the sun shines on the face: ambient 0.2 + sun 0.6
    // 0.2 + 0.6 = 0.8, and 0.8 * 255 = 204 = 0xCC. The white texel shows it in all three channels,
    // the red texel in red alone. With ambient light only, 0.2 * 255 = 51 = 0x33.
    EXPECT_TRUE(gfxtest::Near(BackPixel(16, 32), 0xFFCCCCCC, 3)) << std::hex << BackPixel(16, 32);
    EXPECT_TRUE(gfxtest::Near(BackPixel(48, 32), 0xFFCC0000, 3)) << std::hex << BackPixel(48, 32);
    draw(away, tex);  // from behind: ambient only
    EXPECT_TRUE(gfxtest::Near(BackPixel(16, 32), 0xFF333333, 3)) << std::hex << BackPixel(16, 32);
    // A blue dynamic light in front of the quad.
    const float lp[4] = {0, 0, -2, 1}, lc[4] = {0, 0, 1, 1};
    s->SetLight(0, lp, lc);
    s->SetLightCount(1);
    draw(away, tex);
    const uint32_t lit = BackPixel(16, 32);
    // The sun is still behind the quad, so red has only the ambient share and the lead of blue
    // must come from the dynamic light.
    EXPECT_GT(int(lit & 0xFF), int((lit >> 16) & 0xFF) + 100) << std::hex << lit;
    s->SetLightCount(0);
    // A material without a texture in the next pass draws untextured, not
    // with the texture the pass before left.
    draw(towards, nullptr);
    // This pixel was CC0000 with the red texel; equal channels show that the old texture is gone.
    EXPECT_TRUE(gfxtest::Near(BackPixel(48, 32), 0xFFCCCCCC, 3)) << std::hex << BackPixel(48, 32);
    device->EndScene();
    // Unbound first, so that the device does not hold on to the texture when the test releases it.
    device->SetTexture(0, nullptr);
    tex->Release();
}

TEST_F(FxPixels, TerrainSlopeAwayFromASideLightIsDarker) {
    // A ridge along y: the left slope faces -x, the right one +x.
    const float s = 0.70710678f;
    // The height goes in the texture coordinate, as the patches' second
    // stream carries it.
    struct V {
        // Has the same layout of eight floats as the vertex format used in the draw. In the data
        // below h repeats z for each vertex; the two must be changed together.
        float x, y, z, nx, ny, nz, h, unused;
    };
    const V tris[12] = {
        {-1, 1, 0, -s, 0, s, 0, 0}, {0, 1, 1, -s, 0, s, 1, 0}, {-1, -1, 0, -s, 0, s, 0, 0},
        {0, 1, 1, -s, 0, s, 1, 0},  {0, -1, 1, -s, 0, s, 1, 0}, {-1, -1, 0, -s, 0, s, 0, 0},
        {0, 1, 1, s, 0, s, 1, 0},   {1, 1, 0, s, 0, s, 0, 0},  {0, -1, 1, s, 0, s, 1, 0},
        {1, 1, 0, s, 0, s, 0, 0},   {1, -1, 0, s, 0, s, 0, 0}, {0, -1, 1, s, 0, s, 1, 0},
    };
    // Looking straight down: x and y to the screen, height into depth.
    GfxMatrix vp = gfxtest::Identity();
    // Depth becomes 0.5 - 0.1 * height: the foot of the ridge lands at 0.5 and its crest at 0.4,
    // so higher ground is nearer and both stay within the 0 to 1 range.
    vp.m[10] = -0.1f;
    vp.m[14] = 0.5f;
    CTerrainEffect* t = GetFX<CTerrainEffect>();
    FXWorldLight light;
    // The light travels towards -x and slightly down. Against it the right slope's normal gives
    // 0.71 + 0.14 = 0.85, while the left slope's gives -0.71 + 0.14 = -0.57, so the left one gets
    // no sun.
    const float dir[4] = {-1, 0, -0.2f, 0}, amb[4] = {0.2f, 0.2f, 0.2f, 1}, direct[4] = {0.8f, 0.8f, 0.8f, 1};
    std::memcpy(light.direction, dir, 16);
    std::memcpy(light.ambient, amb, 16);
    std::memcpy(light.direct, direct, 16);
    t->SetLightSource(&light);
    t->SetViewProjection(vp);
    t->SetPos(0, 0, 0);
    t->SetPatchSize(2, 8);
    t->SetScaleFactor(1);
    t->SetLightCount(0);
    // The light buffer's technique: the light alone.
    ASSERT_EQ(t->SetTechLight(), S_OK);
    auto draw = [&] {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        uint32_t passes = 0;
        ASSERT_EQ(t->Begin(&passes, 0), S_OK);
        ASSERT_EQ(passes, 1u);
        ASSERT_EQ(t->GetEffect()->BeginPass(0), S_OK);
        device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 4, tris, sizeof(V)), S_OK);
        t->GetEffect()->EndPass();
        t->GetEffect()->End();
    };
    device->BeginScene();
    draw();
    // The light buffer holds the light at half strength.
    const int far = Gray(BackPixel(16, 32)), nearSide = Gray(BackPixel(48, 32));
    // 0.2 * 0.5 * 255 = 25.5, rounded to 26.
    EXPECT_NEAR(far, 26, 4);  // ambient only
    EXPECT_GT(nearSide, far + 50);
    // The patch is drawn wherever the ridge is (nothing left black).
    EXPECT_NE(BackPixel(2, 2) & 0xFFFFFF, 0u);
    // A red dynamic light beside the dark slope lights it; the other slope,
    // facing away from it, keeps its colour.
    const float lp[4] = {-3, 0, 1, 1}, lc[4] = {1, 0, 0, 1};
    // Seen from the middle of the left slope, (-0.5, 0, 0.5), the light lies at (-2.5, 0, 0.5), in
    // front of the surface. From the middle of the right slope it lies at (-3.5, 0, 0.5), behind
    // it.
    t->SetLight(0, lp, lc);
    t->SetLightCount(1);
    draw();
    const uint32_t litFar = BackPixel(16, 32), litNear = BackPixel(48, 32);
    EXPECT_GT(int((litFar >> 16) & 0xFF), far + 30) << std::hex << litFar;
    // The light is pure red, so blue must stay at the ambient level while red rises.
    EXPECT_NEAR(int(litFar & 0xFF), far, 4) << std::hex << litFar;
    EXPECT_NEAR(Gray(litNear), nearSide, 4) << std::hex << litNear;
    t->SetLightCount(0);
    device->EndScene();
    // Detached before the local light goes out of scope, so that the effect is not left with its
    // address.
    t->SetLightSource(nullptr);
}

TEST_F(FxPixels, TerrainBindsTheRadiusTextureAQualityChangeReloaded) {
    // The terrain effect takes "radius" from the resource manager when it compiles.
    auto resources = std::make_unique<CResourceManager>(env.store.get(), device);
    ASSERT_EQ(env.man->Recompile(String(u"terrain")), S_OK);
    CTerrainEffect* t = GetFX<CTerrainEffect>();
    CResource* found = nullptr;
    ASSERT_EQ(resources->GetResource(rtTexture, String(u"radius"), &found), S_OK);
    auto* radius = static_cast<CTexture*>(found);
    ASSERT_NE(radius->GetTexture(), nullptr);
    // The size at the starting quality is kept as the base. Both rounds of the loop work out their
    // expected width from it, not from the width the round before left.
    GfxSurfaceDesc full{};
    radius->GetTexture()->GetLevelDesc(0, &full);
    VideoOptions& video = *VideoOptions::Instance();
    // Returns the texture that Begin left in the parameter. No pass is opened, since the binding
    // has to happen in Begin itself. The check is an EXPECT because an ASSERT cannot be used in a
    // function that returns a value.
    auto bound = [&] {
        uint32_t passes = 0;
        EXPECT_EQ(t->Begin(&passes, 0), S_OK);
        t->GetEffect()->End();
        GfxBaseTexture* texture = nullptr;
        t->GetEffect()->GetTexture(t->mh_RadiusTexture, &texture);
        return texture;
    };
    // A quality change reloads the texture in place, before and after a Begin:
    // each Begin binds the texture the resource holds now.
    for (int32_t quality : {1, 2}) {
        SCOPED_TRACE(quality);
        video.TexQuality.Set(quality);
        // Raised after the option is set, so that the reload it sets off works with the new
        // quality.
        ASSERT_TRUE(CSignalManager::Instance()->Raise(sigTextureQuality));
        ASSERT_NE(radius->GetTexture(), nullptr);
        GfxSurfaceDesc now{};
        radius->GetTexture()->GetLevelDesc(0, &now);
        EXPECT_EQ(now.Width, CTexture::QualitySize(full.Width, quality));
        EXPECT_EQ(bound(), radius->GetTexture());
    }
    video.TexQuality.Set(0);
    // With the radius texture set to null, Begin must bind null and not go back to the resource's
    // texture. This comes after the loop because it cuts the link the loop tests.
    t->SetRadiusTexture(nullptr);
    EXPECT_EQ(bound(), nullptr);
    // Destroyed only after the Begin that bound null, so the effect's parameter no longer names a
    // texture of this manager.
    resources.reset();
}

}  // namespace
