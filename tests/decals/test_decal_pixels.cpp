// Decals drawn headless over the sample level's terrain: a road's texture
// lies on the ground, a masked road shows only where its mask does, a road
// takes the ground's light from the light pass's picture, a river lies at
// the water level, the selection display shows its centre line and discs,
// and the map pass draws roads and spots but no river.
//
// The ground is drawn by a small probe effect of this test from the
// terrain's own patch streams: a flat colour, lit by the light picture when
// one is given, else by a constant. With DECAL_PIXELS_DIR set, every checked
// frame is also saved there as a PNG.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Engine/core/Assert.h"
#include "Engine/graphics/DecalEffect.h"
#include "Engine/graphics/FXMan.h"
#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/graphics/RiverEffect.h"
#include "Engine/graphics/RoadEffect.h"
#include "Engine/graphics/Texture.h"
#include "Engine/scene/Camera.h"
#include "platform/gfx/Image.h"
#include "Engine/terrain/TerrainBrush.h"
#include "Engine/terrain/TerrainEditor.h"
#include "tests/graphics/EffectTestEnv.h"
#include "tests/decals/DecalTestEnv.h"
#include "tests/terrain/ProbeDrawing.h"
#include "tests/support/FreeCamera.h"

namespace {

using decaltest::DecalDeviceTest;
using decaltest::Hooks;

const char kProbe[] = R"(
mat4 VP = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
vec4 origin;
vec4 albedo = {0.5, 0.4, 0.3, 1.0};
float lit;
texture light { AddressU = Clamp; AddressV = Clamp; MinFilter = Linear; MagFilter = Linear; };
varying vec4 vClip;
vertex ProbeVS {
void main() {
    vClip = VP * vec4(inPosition.xy + origin.xy, inTexCoord0.x, 1.0);
    gl_Position = vClip;
}
}
fragment ProbePS {
void main() {
    vec2 screen = vec2(0.5, -0.5) * (vClip.xy / max(vClip.w, 1e-5)) + 0.5;
    vec3 l = lit > 0.5 ? texture(light, clamp(screen, 0.0, 1.0)).rgb : vec3(1.0);
    fragColor = vec4(albedo.rgb * l, 1.0);
}
}
technique Probe { pass { vertex = ProbeVS; fragment = ProbePS; CullMode = None; } }
)";

using testsupport::FreeCamera;

int R(uint32_t c) { return int((c >> 16) & 255); }
int G(uint32_t c) { return int((c >> 8) & 255); }
int B(uint32_t c) { return int(c & 255); }

class DecalPixels : public DecalDeviceTest {
protected:
    void SetUp() override {
        DecalDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        env.quietAsserts = true;
        env.Start(device);
        env.man->CompileEffects();
        for (CGenericFX* e : {static_cast<CGenericFX*>(GetFX<CRoadEffect>()), static_cast<CGenericFX*>(GetFX<CRiverEffect>()),
                              static_cast<CGenericFX*>(GetFX<CDecalEffect>())}) {
            ASSERT_NE(e, nullptr);
            ASSERT_NE(e->GetEffect(), nullptr) << e->GetLastErrors();
        }
        resources = std::make_unique<CResourceManager>(env.store.get(), device);
        GetFX<CRiverEffect>()->LoadTextures();
        std::string errors;
        ASSERT_EQ(GfxCreateEffect(device, kProbe, sizeof(kProbe) - 1, "probe.fx", nullptr, nullptr, 0, nullptr,
                                  &probe, &errors),
                  S_OK)
            << errors;
        desc.sizeVerts = 256;
        desc.sizeMetres = 1024.0f;
        desc.levelPath = String(u"Millbrook\\");
        terrain = std::make_unique<CTerrainManager>();
        ASSERT_TRUE(terrain->Load(device, desc, false));
        manager = std::make_unique<CDecalMan>();
        hooks.Install(*manager);
        device->SetRenderState(D3DRS_ZENABLE, 1);
        cam.SetProjection(0.7853982f, 1.0f, 1.0f, 2500.0f);
    }
    void TearDown() override {
        manager.reset();
        owned.clear();
        for (GfxTexture* t : textures)
            t->Release();
        textures.clear();
        if (probe)
            probe->Release();
        resources.reset();
        env.Stop();
        SetWaterLevel(65.0f);
        DecalDeviceTest::TearDown();
    }

    void Look(const Vector3& eye, const Vector3& target) { terraintest::LookWith(cam, eye, target); }
    Vector3 Ground(float x, float y) const { return Vector3(x, y, terrain->GetMesh()->GetHeight(x, y)); }
    bool Project(const Vector3& p, int& x, int& y) const {
        const Vector3 c = cam.mViewProjection.TransformCoord(p);
        x = int((c.x * 0.5f + 0.5f) * kSize);
        y = int((0.5f - c.y * 0.5f) * kSize);
        return x >= 0 && y >= 0 && x < kSize && y < kSize;
    }

    // The ground of every patch at full detail; lit by the picture when given.
    void DrawGround(GfxTexture* light = nullptr) {
        probe->SetFloat(probe->GetParameterByName(nullptr, "lit"), light ? 1.0f : 0.0f);
        probe->SetTexture(probe->GetParameterByName(nullptr, "light"), light);
        terraintest::DrawPatches(device, *terrain, cam, probe, [this](const CTerrainPatch& p) {
            const float o[4] = {float(p.mColumn) * 256.0f, float(p.mRow) * 256.0f, 0, 0};
            probe->SetVector(probe->GetParameterByName(nullptr, "origin"), o);
        });
    }

    std::vector<uint32_t> Pixels(const char* name) {
        GfxSurface* back = nullptr;
        EXPECT_EQ(device->GetRenderTarget(0, &back), S_OK);
        std::vector<uint32_t> px;
        EXPECT_EQ(device->ReadPixels(back, px), S_OK);
        if (const char* dir = std::getenv("DECAL_PIXELS_DIR"))
            GfxSaveSurfaceToFile((std::string(dir) + "/" + name + ".png").c_str(), D3DXIFF_PNG, back, nullptr, nullptr);
        back->Release();
        return px;
    }
    static uint32_t At(const std::vector<uint32_t>& px, int x, int y) { return px[size_t(y) * kSize + size_t(x)]; }

    GfxTexture* Solid(uint32_t w, uint32_t h, const std::function<uint32_t(uint32_t, uint32_t)>& f) {
        textures.push_back(gfxtest::TextureOf(device, w, h, f));
        return textures.back();
    }
    // A texture resource for a decal.
    CTexture* Resource(GfxTexture* t) {
        auto r = std::make_unique<CIntTexture>(nullptr, String(u"test"));
        r->SetTexture(t);
        owned.push_back(std::move(r));
        return owned.back().get();
    }

    // A road along +x at y from x0 to x1 (the spline's run), half width w.
    CRoadDecal* Road(float x0, float x1, float y, float w, CTexture* material) {
        auto* road = new CRoadDecal();
        const float d = (x1 - x0) / 3.0f;
        for (int i = -1; i <= 4; ++i)
            road->Points().push_back(DecalPoint{x0 + d * i, y, w});
        road->SetTexture(material, String(u"material"));
        road->Build(0);
        manager->AddDecal(road);
        return road;
    }
    void DrawRoads() {
        ASSERT_EQ(manager->BeginRoadPass(), S_OK);
        for (int32_t i = 0; i < manager->GetCount(); ++i)
            if (manager->GetDecal(i)->GetTypeId() != kObjectRiver)
                manager->GetDecal(i)->Render();
        manager->EndRoadPass();
    }

    fxtest::Env env;
    std::unique_ptr<CResourceManager> resources;
    std::unique_ptr<CDecalMan> manager;
    Hooks hooks;
    GfxEffect* probe = nullptr;
    LevelDescription desc;
    FreeCamera cam;
    std::vector<GfxTexture*> textures;
    std::vector<std::unique_ptr<CIntTexture>> owned;
};

TEST_F(DecalPixels, RoadTextureLiesOnTheGround) {
    CTexture* red = Resource(Solid(4, 4, [](uint32_t, uint32_t) { return 0xFFFF0000u; }));
    CRoadDecal* road = Road(440, 560, 500, 3, red);
    ASSERT_GT(road->GetVertexCount(), 40);
    Look(Ground(500, 500) + Vector3(0, -120, 100), Ground(500, 500));
    DrawGround();
    DrawRoads();
    const std::vector<uint32_t> px = Pixels("road_on_ground");
    int onRoad = 0, checked = 0;
    for (float x = 450; x <= 550; x += 5) {
        int sx, sy;
        ASSERT_TRUE(Project(Ground(x, 500), sx, sy));
        const uint32_t c = At(px, sx, sy);
        ++checked;
        onRoad += R(c) > 150 && G(c) < 60 && B(c) < 60;
        // Beside the strip: the ground.
        for (float side : {-9.0f, 9.0f}) {
            ASSERT_TRUE(Project(Ground(x, 500 + side), sx, sy));
            const uint32_t g = At(px, sx, sy);
            EXPECT_NEAR(R(g), 0x80, 3);
            EXPECT_NEAR(G(g), 0x66, 3);
        }
    }
    EXPECT_GE(onRoad, checked * 9 / 10);
}

TEST_F(DecalPixels, MaskedRoadShowsOnlyWhereItsMaskDoes) {
    CTexture* red = Resource(Solid(4, 4, [](uint32_t, uint32_t) { return 0xFFFF0000u; }));
    // u 0 (the road's right-hand side, y − w going along +x) kept, u 1 cut.
    CTexture* mask = Resource(Solid(4, 1, [](uint32_t x, uint32_t) { return x < 2 ? 0xFFFFFFFFu : 0xFF000000u; }));
    CRoadDecal* road = Road(440, 560, 500, 10, red);
    road->SetOpacityTexture(mask, String(u"mask"));
    Look(Ground(500, 500) + Vector3(0, -100, 100), Ground(500, 500));
    for (bool masked : {true, false}) {
        if (!masked)
            road->SetOpacityTexture(nullptr, String());
        DrawGround();
        DrawRoads();
        const std::vector<uint32_t> px = Pixels(masked ? "road_masked" : "road_unmasked");
        for (float x = 460; x <= 540; x += 10) {
            int sx, sy;
            ASSERT_TRUE(Project(Ground(x, 500 - 5), sx, sy));
            EXPECT_GT(R(At(px, sx, sy)), 150) << x;  // kept side
            ASSERT_TRUE(Project(Ground(x, 500 + 5), sx, sy));
            const uint32_t c = At(px, sx, sy);
            if (masked)
                EXPECT_NEAR(G(c), 0x66, 4) << x;  // cut: the ground shows
            else
                EXPECT_GT(R(c), 150) << x;
        }
    }
}

TEST_F(DecalPixels, RoadTakesTheGroundsLightFromTheLightPicture) {
    // The light pass's picture: a shadow over the left third, a dynamic
    // light's bright disc in the middle, the sun's light elsewhere.
    GfxTexture* light = Solid(kSize, kSize, [](uint32_t x, uint32_t y) {
        const int dx = int(x) - 40, dy = int(y) - 32;
        if (x < 22)
            return 0xFF303030u;
        return dx * dx + dy * dy < 10 * 10 ? 0xFFFFFFFFu : 0xFF909090u;
    });
    // The road's material is the ground's colour, so where both take the
    // same light the road cannot be told from the ground.
    CTexture* same = Resource(Solid(4, 4, [](uint32_t, uint32_t) { return 0xFF80664Cu; }));
    Road(420, 580, 500, 8, same);
    Look(Ground(500, 500) + Vector3(0, -60, 80), Ground(500, 500));
    DrawGround(light);
    const std::vector<uint32_t> ground = Pixels("light_ground");
    WorldServices().terrainLightTexture = [light] { return static_cast<GfxBaseTexture*>(light); };
    DrawGround(light);
    DrawRoads();
    const std::vector<uint32_t> withRoad = Pixels("light_road");
    // Without the picture the road is lit by the sun alone.
    WorldServices().terrainLightTexture = nullptr;
    DrawGround(light);
    DrawRoads();
    const std::vector<uint32_t> sunOnly = Pixels("light_road_sun");
    int inShadow = 0, inLight = 0, differsInShadow = 0;
    for (float x = 430; x <= 570; x += 4) {
        int sx, sy;
        if (!Project(Ground(x, 500), sx, sy))
            continue;
        const uint32_t g = At(ground, sx, sy), r = At(withRoad, sx, sy), s = At(sunOnly, sx, sy);
        EXPECT_NEAR(R(r), R(g), 3) << sx << ", " << sy;
        EXPECT_NEAR(G(r), G(g), 3) << sx << ", " << sy;
        EXPECT_NEAR(B(r), B(g), 3) << sx << ", " << sy;
        if (sx < 20) {
            ++inShadow;
            differsInShadow += std::abs(R(s) - R(g)) > 30;
        } else if (std::abs(sx - 40) + std::abs(sy - 32) < 6) {
            ++inLight;
        }
    }
    EXPECT_GT(inShadow, 2);
    EXPECT_GT(inLight, 0);
    EXPECT_EQ(differsInShadow, inShadow);  // the test can tell the two apart
}

TEST_F(DecalPixels, RiverLiesAtTheWaterLevel) {
    // A river across a slope: the water level between the lowest and the
    // highest ground under it.
    const float y = 500;
    float low = 1e9f, high = -1e9f;
    for (float x = 300; x <= 700; x += 4) {
        low = std::min(low, Ground(x, y).z);
        high = std::max(high, Ground(x, y).z);
    }
    ASSERT_GT(high - low, 6.0f) << "the sample ground is too flat here";
    const float water = (low + high) / 2;
    SetWaterLevel(water);
    auto* river = new CRiverDecal();
    river->OnCreate();
    for (int i = -1; i <= 4; ++i)
        river->Points().push_back(DecalPoint{300.0 + 400.0 / 3 * i, y, 10});
    river->Build(0);
    manager->AddDecal(river);
    Look(Vector3(500, y - 300, high + 250), Vector3(500, y, water));
    DrawGround();
    river->Render();
    const std::vector<uint32_t> px = Pixels("river");
    int wet = 0, wetChecked = 0, dry = 0, dryChecked = 0;
    for (float x = 310; x <= 690; x += 5) {
        const float h = Ground(x, y).z;
        int sx, sy;
        if (h < water - 2 && Project(Vector3(x, y, water), sx, sy)) {
            const uint32_t c = At(px, sx, sy);
            ++wetChecked;
            wet += B(c) > R(c) + 10;  // water, not the warm ground
        } else if (h > water + 2 && Project(Vector3(x, y, h), sx, sy)) {
            const uint32_t c = At(px, sx, sy);
            ++dryChecked;
            dry += std::abs(R(c) - 0x80) <= 3 && std::abs(G(c) - 0x66) <= 3;  // the ground hides the river
        }
    }
    ASSERT_GT(wetChecked, 5);
    ASSERT_GT(dryChecked, 5);
    EXPECT_GE(wet, wetChecked * 9 / 10);
    EXPECT_GE(dry, dryChecked * 9 / 10);
}

TEST_F(DecalPixels, SelectionShowsTheCentreLineAndTheDiscs) {
    CTexture* black = Resource(Solid(4, 4, [](uint32_t, uint32_t) { return 0xFF000000u; }));
    CRoadDecal* road = Road(440, 560, 500, 10, black);
    manager->SetSelected(0);
    manager->SetEditing(1);
    road->SetSelectedPoint(2);  // the point at x = 480
    Look(Ground(500, 500) + Vector3(0, -40, 140), Ground(500, 500));
    DrawGround();
    DrawRoads();
    manager->RenderEditOverlay();
    const std::vector<uint32_t> px = Pixels("selection");
    int sx, sy;
    // The centre line between the points, above the ground.
    int red = 0, seen = 0;
    for (float x = 455; x <= 545; x += 5) {
        if (std::fabs(x - 480) < 12 || std::fabs(x - 520) < 12 || !Project(Ground(x, 500) + Vector3(0, 0, 0.2f), sx, sy))
            continue;  // the discs cover the line there
        // The line is one pixel wide: look at the pixel and its neighbours.
        bool found = false;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int x1 = std::clamp(sx + dx, 0, kSize - 1), y1 = std::clamp(sy + dy, 0, kSize - 1);
                const uint32_t c = At(px, x1, y1);
                found = found || (R(c) > 200 && G(c) < 130 && B(c) < 130);
            }
        ++seen;
        red += found;
    }
    EXPECT_GE(seen, 6);
    EXPECT_GE(red, seen - 1);
    // The selected point's disc: yellow; the others' red. Sampled beside
    // the centre line, inside the discs.
    auto disc = [&](float x) {
        EXPECT_TRUE(Project(Ground(x, 500 + 4.5f), sx, sy));
        return At(px, sx, sy);
    };
    const uint32_t selected = disc(480), other = disc(520);
    EXPECT_GT(R(selected), 100);
    EXPECT_NEAR(G(selected), R(selected), 30);
    EXPECT_LT(B(selected), R(selected) - 40);
    EXPECT_GT(R(other), 100);
    EXPECT_LT(G(other), R(other) - 50);
    EXPECT_NEAR(G(other), B(other), 10);
    // Off the road, the ground is untouched.
    ASSERT_TRUE(Project(Ground(500, 525), sx, sy));
    EXPECT_NEAR(G(At(px, sx, sy)), 0x66, 3);
}

TEST_F(DecalPixels, MapPassDrawsRoadsAndSpotsButNoRiver) {
    gLevelDescription().sizeMetres = 2048;  // the picture shows 0 … 2000 m
    CTexture* red = Resource(Solid(4, 4, [](uint32_t, uint32_t) { return 0xFFFF0000u; }));
    CRoadDecal* road = Road(300, 700, 300, 50, red);
    road->SetAllWidths(50);
    road->Build(0);
    auto* spot = new CSpotDecal();
    spot->Points() = {{1500, 1500, 1}, {1600, 1500, 1}, {1500, 1400, 1}};
    spot->SetStep(20);
    spot->SetTexture(red, String(u"red"));
    spot->Build(0);
    manager->AddDecal(spot);
    auto* river = new CRiverDecal();
    river->OnCreate();
    river->Points() = {{300, 1700, 50}, {400, 1700, 50}, {700, 1700, 50}, {800, 1700, 50}};
    river->Build(0);
    manager->AddDecal(river);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    manager->RenderMap();
    const std::vector<uint32_t> px = Pixels("map");
    gLevelDescription().sizeMetres = 8192;
    // Ground x, y (metres) to picture pixels: 1000 m is the middle.
    auto pixel = [&](float x, float y) { return At(px, int(x / 2000 * kSize), int((1 - y / 2000) * kSize)); };
    EXPECT_GT(R(pixel(500, 300)), 200);
    EXPECT_GT(R(pixel(1500, 1500)), 200);
    EXPECT_EQ(pixel(550, 1700) & 0xFFFFFF, 0u);
    EXPECT_EQ(pixel(1000, 1000) & 0xFFFFFF, 0u);
}

TEST_F(DecalPixels, MapPassBlendsSoftEdgesWhateverAlphaTestWasLeftOn) {
    gLevelDescription().sizeMetres = 2048;
    CTexture* red = Resource(Solid(4, 4, [](uint32_t, uint32_t) { return 0xFFFF0000u; }));
    // A faint road: its mask lets an eighth of it through, below the
    // objects' alpha reference of 64.
    CTexture* faint = Resource(Solid(4, 1, [](uint32_t, uint32_t) { return 0x20FFFFFFu; }));
    CRoadDecal* road = Road(300, 700, 300, 50, red);
    road->SetOpacityTexture(faint, String(u"faint"));
    road->Build(0);
    auto map = [&](bool alphaTestLeftOn, const char* name) {
        device->SetRenderState(D3DRS_ALPHATESTENABLE, alphaTestLeftOn ? 1 : 0);
        device->SetRenderState(D3DRS_ALPHAREF, 64);
        device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        manager->RenderMap();
        device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
        return Pixels(name);
    };
    const std::vector<uint32_t> clean = map(false, "map_faint"), after = map(true, "map_faint_after_alpha_test");
    gLevelDescription().sizeMetres = 8192;
    const uint32_t c = At(clean, int(500.0f / 2000 * kSize), int((1 - 300.0f / 2000) * kSize));
    EXPECT_NEAR(R(c), 0x20, 6) << std::hex << c;
    EXPECT_EQ(clean, after);
}

TEST_F(DecalPixels, DrawHandsTheScalesAndTheMaskToTheRoadEffect) {
    CTexture* red = Resource(Solid(4, 4, [](uint32_t, uint32_t) { return 0xFFFF0000u; }));
    CRoadDecal* road = Road(440, 560, 500, 3, red);
    road->SetUScale(0.5);
    road->SetVScale(2);
    auto* spot = new CSpotDecal();
    spot->Points() = {{500, 500, 1}, {502, 502, 1}, {502, 498, 1}};
    spot->SetTexture(red, String(u"red"));
    spot->SetUScale(0.5);
    spot->SetVScale(2);
    spot->Build(0);
    manager->AddDecal(spot);
    CRoadEffect* effect = GetFX<CRoadEffect>();
    GfxEffect* e = effect->GetEffect();
    int32_t masked = -1;
    ASSERT_EQ(manager->BeginRoadPass(), S_OK);
    // A road's scale is its length times its U scale; a spot's its U scale.
    EXPECT_EQ(road->Draw(), S_OK);
    EXPECT_EQ(effect->GetScaleU(), float(double(road->GetTotalLength()) * 0.5));
    EXPECT_EQ(effect->GetScaleV(), 2.0f);
    ASSERT_EQ(e->GetInt(effect->mh_Masked, &masked), S_OK);
    EXPECT_EQ(masked, 0);
    EXPECT_EQ(spot->Draw(), S_OK);
    EXPECT_EQ(effect->GetScaleU(), 0.5f);
    EXPECT_EQ(effect->GetScaleV(), 2.0f);
    // Masked exactly when the decal has an opacity texture of its own.
    spot->SetOpacityTexture(red, String(u"red"));
    EXPECT_EQ(spot->Draw(), S_OK);
    ASSERT_EQ(e->GetInt(effect->mh_Masked, &masked), S_OK);
    EXPECT_EQ(masked, 1);
    spot->SetOpacityTexture(red, String());  // the fallback stand-in is no mask
    EXPECT_EQ(spot->Draw(), S_OK);
    ASSERT_EQ(e->GetInt(effect->mh_Masked, &masked), S_OK);
    EXPECT_EQ(masked, 0);
    manager->EndRoadPass();
}

TEST_F(DecalPixels, SelectionDisplayDrawsALineOfTwentyFiveStepsPerSegmentAndADiscPerPoint) {
    CRoadDecal* road = Road(440, 560, 500, 3, nullptr);  // six points
    road->SetSelectedPoint(1);
    wrapper->ResetFrameStats();
    EXPECT_EQ(road->RenderSelected(), 0);
    EXPECT_EQ(wrapper->mStats[0].calls, 1 + 6);
    EXPECT_EQ(wrapper->mStats[0].primitives, 75 + 6 * 24);
    auto* spot = new CSpotDecal();
    spot->Points() = {{500, 500, 0}, {502, 502, 1}, {502, 498, 1}};  // a disc of width 0 too
    manager->AddDecal(spot);
    wrapper->ResetFrameStats();
    EXPECT_EQ(spot->RenderSelected(), 0);
    EXPECT_EQ(wrapper->mStats[0].calls, 3);  // no line for three points
    EXPECT_EQ(wrapper->mStats[0].primitives, 3 * 24);
}

TEST_F(DecalPixels, RiverDrawsEveryPassOfItsEffectAndNothingInTheRoadPass) {
    auto* river = new CRiverDecal();
    river->OnCreate();
    for (int i = 0; i < 4; ++i)
        river->Points().push_back(DecalPoint{400.0 + 50 * i, 500, 5});
    river->Build(0);
    manager->AddDecal(river);
    GfxEffect* e = GetFX<CRiverEffect>()->GetEffect();
    const uint32_t passes = e->GetPassCount(e->GetCurrentTechnique());
    ASSERT_GT(passes, 0u);
    wrapper->ResetFrameStats();
    EXPECT_EQ(river->Draw(), 0);
    EXPECT_EQ(wrapper->mStats[0].calls, 0);
    river->Render();
    EXPECT_EQ(gLastHResult, S_OK);
    EXPECT_EQ(wrapper->mStats[0].calls, int32_t(passes));
    EXPECT_EQ(wrapper->mStats[0].primitives, int32_t(passes) * (river->GetVertexBuffer()->GetCount() - 2));
    wrapper->ResetFrameStats();
    EXPECT_EQ(river->DrawGeometry(), S_OK);
    EXPECT_EQ(wrapper->mStats[0].calls, 1);
}

TEST_F(DecalPixels, PostInitFindsTheCraterTrackAndFallbackTextures) {
    ASSERT_TRUE(manager->PostInit());
    CResource* error = resources->FindLoaded(rtTexture, String(u"!error!"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(manager->GetFallbackTexture(), error);
    EXPECT_EQ(manager->GetCraterTexture(), resources->FindLoaded(rtTexture, String(u"voronka")));
    EXPECT_EQ(manager->GetTrackTexture(), resources->FindLoaded(rtTexture, String(u"tanktrail")));
    for (CTexture* t : {manager->GetCraterTexture(), manager->GetTrackTexture()}) {
        ASSERT_NE(t, nullptr);
        EXPECT_NE(static_cast<CResource*>(t), error);
        EXPECT_NE(t->GetTexture(), nullptr);
    }
}

TEST_F(DecalPixels, LoadedDecalsTakeTheirTexturesWithTheirFallbacks) {
    // The file lies in a level of its own; the textures come from the sample tree.
    terraintest::LevelFolder other;
    CStore levelStore(other.Work().string());
    gStore = &levelStore;
    std::ofstream(other.AssetTerrain() / "decals.xml")
        << "<DECAL_SET><ROAD Texture=\"road\" TextureOpacity=\"\"/><SPOT Texture=\"no such\" "
           "TextureOpacity=\"crate\"/><RIVER/></DECAL_SET>";
    const HRESULT hr = manager->LoadXml(other.desc);
    gStore = env.store.get();
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(manager->GetCount(), 3);
    CResource* error = resources->FindLoaded(rtTexture, String(u"!error!"));
    const CDecal* road = manager->GetDecal(0);
    EXPECT_EQ(road->GetTexture(), resources->FindLoaded(rtTexture, String(u"road")));
    EXPECT_EQ(road->GetOpacityTexture(), error);  // the stand-in for no mask
    EXPECT_TRUE(road->GetOpacityName().IsEmpty());
    EXPECT_FALSE(road->IsMasked());
    const CDecal* spot = manager->GetDecal(1);
    EXPECT_EQ(spot->GetTexture(), error);  // an unknown name keeps its name
    EXPECT_EQ(spot->GetTextureName(), String(u"no such"));
    EXPECT_EQ(spot->GetOpacityTexture(), resources->FindLoaded(rtTexture, String(u"crate")));
    EXPECT_TRUE(spot->IsMasked());
    // The river's noise texture is the waves texture's.
    const auto* river = static_cast<const CRiverDecal*>(manager->GetDecal(2));
    CResource* noise = resources->FindLoaded(rtTexture, String(u"waternoise"));
    ASSERT_NE(noise, nullptr);
    EXPECT_EQ(river->GetNoiseTexture(), static_cast<CTexture*>(noise)->GetTexture());
}

// A steep mound raised under a road, and a road laid over it afterwards (as
// a level saved and opened again builds it): across and along, the road
// follows the ground's curve closely enough that the ground nowhere shows
// through it.
TEST_F(DecalPixels, TheGroundNowhereShowsThroughARoadOverASteepMound) {
    CTexture* red = Resource(Solid(4, 4, [](uint32_t, uint32_t) { return 0xFFFF0000u; }));
    const float halfWidth = 3.3f;  // the sample level's road
    Road(440, 560, 500, halfWidth, red);
    CTerrainEditor& editor = terrain->GetEditor();
    editor.SetMode(CTerrainEditor::kModeHeight);
    editor.SetBrushType(CHeightBrush::kRaise);
    editor.mHeightBrush.mRadius = 12.0f;
    editor.mHeightBrush.mPower = 6.0f;
    editor.mHeightBrush.mMinHeight = 0.0f;
    editor.mHeightBrush.mMaxHeight = 1000.0f;
    const float before = Ground(500, 500).z;
    for (int k = 0; k < 16; ++k)
        editor.StrokeRay(true, Vector3(500, 500, 3000), Vector3(0, 0, -1));
    ASSERT_GT(Ground(500, 500).z - before, 6.0f) << "a mound steep enough to show the fault";
    ASSERT_TRUE(manager->OnTerrainEdited(500, 500, editor.mHeightBrush.mRadius));
    for (const bool reopened : {false, true}) {
        SCOPED_TRACE(reopened ? "laid over the mound" : "rebuilt under the brush");
        if (reopened) {
            ASSERT_TRUE(manager->DeleteDecal(manager->GetDecal(0)));
            Road(440, 560, 500, halfWidth, red);
        }
        // Steep enough that no slope of the mound hides the road.
        for (const Vector3& from : {Vector3(0, -20, 45), Vector3(22, 22, 40)}) {
            Look(Ground(500, 500) + from, Ground(500, 500));
            DrawGround();
            DrawRoads();
            const std::string shot = std::string(reopened ? "road_laid_over_mound" : "road_over_mound") +
                                     (from.x > 0 ? "_from_the_east" : "_from_the_south");
            const std::vector<uint32_t> px = Pixels(shot.c_str());
            int checked = 0;
            std::string showing;
            for (float x = 486; x <= 514; x += 1.0f)
                for (float across = -0.6f; across <= 0.61f; across += 0.2f) {
                    int sx, sy;
                    if (!Project(Ground(x, 500 + across * halfWidth), sx, sy))
                        continue;
                    ++checked;
                    // The probe's ground colour, whatever light the road takes.
                    const uint32_t c = At(px, sx, sy);
                    if (std::abs(R(c) - 0x80) <= 3 && std::abs(G(c) - 0x66) <= 3 && std::abs(B(c) - 0x4C) <= 3)
                        showing += " (" + std::to_string(int(x)) + ", " + std::to_string(across) + ")";
                }
            EXPECT_GT(checked, 100);
            EXPECT_EQ(showing, "") << "the ground shows through at these points (x, share of the half width)";
        }
    }
}

// A height stroke just beside a road, its circle short of the road's box:
// the ground between vertices is bilinear, so the road's cells move with
// vertices up to a cell's diagonal away. Afterwards the road is the one
// laid on the new ground (every vertex where a road built now has it, none
// under the ground), as the engine's brush slot leaves it.
TEST_F(DecalPixels, AStrokeBesideARoadLeavesEveryVertexOnTheGround) {
    const struct {
        const char* what;
        int32_t type;
        float power;
    } cases[] = {
        {"raise", CHeightBrush::kRaise, 6.0f},
        {"lower", CHeightBrush::kRaise, -6.0f},
        {"flatten", CHeightBrush::kFlatten, 6.0f},
    };
    CTerrainEditor& editor = terrain->GetEditor();
    editor.SetMode(CTerrainEditor::kModeHeight);
    editor.mHeightBrush.mRadius = 10.0f;
    editor.mHeightBrush.mMinHeight = 0.0f;
    editor.mHeightBrush.mMaxHeight = 1000.0f;
    float x = 300.0f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        x += 150.0f;
        CRoadDecal* road = Road(x - 60, x + 60, 500, 3, nullptr);
        const float edge = road->GetBox()->min.y;
        // Half a metre short of the road; the vertex row below the road's
        // cells lies inside the circle.
        const Vector3 centre(x, edge - editor.mHeightBrush.mRadius - 0.5f, 0.0f);
        ASSERT_GT(std::fmod(edge, terrain->GetCellSize()), 0.5f);
        editor.SetBrushType(c.type);
        editor.mHeightBrush.mPower = c.power;
        const float before = terrain->GetMesh()->GetHeight(x, edge);
        for (int k = 0; k < 3; ++k)
            editor.StrokeRay(true, centre + Vector3(0, 0, 3000), Vector3(0, 0, -1));
        ASSERT_GT(std::fabs(terrain->GetMesh()->GetHeight(x, edge) - before), 0.05f) << "the road's ground moved";
        EXPECT_TRUE(manager->OnTerrainEdited(centre.x, centre.y, editor.mHeightBrush.mRadius));

        CRoadDecal now;
        now.Points() = road->Points();
        now.Build(0);
        const std::vector<RoadVertex> v = decaltest::ReadRoadVertices(road->GetVertexBuffer());
        const std::vector<RoadVertex> laid = decaltest::ReadRoadVertices(now.GetVertexBuffer());
        ASSERT_GT(v.size(), 40u);
        ASSERT_EQ(v.size(), laid.size());
        int off = 0, under = 0;
        float worst = 0.0f;
        for (size_t i = 0; i < v.size(); ++i) {
            off += std::memcmp(&v[i], &laid[i], sizeof(RoadVertex)) != 0;
            worst = std::max(worst, std::fabs(v[i].z - laid[i].z));
            under += v[i].z < CDecal::DrawnGroundHeight(v[i].x, v[i].y);
        }
        EXPECT_EQ(off, 0) << "worst " << worst << " m from the road laid now";
        EXPECT_EQ(under, 0);
    }
}

TEST_F(DecalPixels, ATerrainEditRebuildsTheDecalsUnderTheBrush) {
    CRoadDecal* near = Road(440, 560, 500, 3, nullptr);
    CRoadDecal* far = Road(440, 560, 800, 3, nullptr);
    const Box3 before = *near->GetBox();
    const Box3 farBefore = *far->GetBox();
    // Wider points, not yet built.
    near->SetAllWidths(6);
    far->SetAllWidths(6);
    EXPECT_TRUE(manager->OnTerrainEdited(500, 510, 20));
    EXPECT_NEAR(near->GetBox()->max.y - near->GetBox()->min.y, 12.0f, 0.5f);
    EXPECT_LT(before.max.y - before.min.y, 7.0f);
    EXPECT_EQ(far->GetBox()->max.y, farBefore.max.y);  // outside the circle: untouched
    EXPECT_EQ(near->GetTree(), nullptr);  // only a decal already filed is filed again
}

}  // namespace
