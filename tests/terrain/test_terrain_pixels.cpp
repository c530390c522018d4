// The sample level's terrain drawn headless: a raise stroke shows as a lit
// bump, a paint stroke as the new material, the brush outline as a yellow
// ring on the ground, grass blades stand on the meadow and not on rock, and
// grass takes the terrain light where it stands on the screen.
//
// The terrain passes are drawn by a small probe effect of this test: the
// patches' two vertex streams, their index strips and mask tiles are the
// engine's, the colours flat per material.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "Engine/core/Assert.h"
#include "Engine/graphics/DecalEffect.h"
#include "Engine/graphics/FXMan.h"
#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/graphics/VegetationEffect.h"
#include "Engine/scene/Camera.h"
#include "Engine/scene/WorldServices.h"
#include "Engine/terrain/Grass.h"
#include "Engine/terrain/TerrainManager.h"
#include "platform/os/CrtRand.h"
#include "tests/graphics/EffectTestEnv.h"
#include "tests/platform/gfx/GfxTestUtil.h"
#include "tests/terrain/ProbeDrawing.h"
#include "tests/terrain/TerrainFixture.h"
#include "tests/support/FreeCamera.h"

namespace {

const char kProbe[] = R"(
mat4 VP = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
vec4 origin;
vec4 sun = {0.7, 0.0, -0.714, 0.0};
vec4 base = {0.15, 0.35, 0.1, 1.0};
vec4 tint1 = {0.2, 0.6, 0.15, 1.0};
vec4 tint2 = {0.5, 0.5, 0.55, 1.0};
vec4 tint3 = {0.85, 0.8, 0.45, 1.0};
texture mask { AddressU = Clamp; AddressV = Clamp; MinFilter = Point; MagFilter = Point; };
varying vec3 vN;
varying vec2 vUV;
vertex ProbeVS {
void main() {
    vec3 p = vec3(inPosition.xy + origin.xy, inTexCoord0.x);
    vN = inNormal;
    vUV = (origin.zw + inPosition.xy / 4.0) / 256.0;
    gl_Position = VP * vec4(p, 1.0);
}
}
fragment ProbePS {
void main() {
    vec4 w = texture(mask, vUV);
    vec3 c = base.rgb + w.r * (tint1.rgb - base.rgb) + w.g * (tint2.rgb - base.rgb) + w.b * (tint3.rgb - base.rgb);
    float l = 0.25 + 0.75 * max(dot(normalize(vN), -normalize(sun.xyz)), 0.0);
    fragColor = vec4(c * l, 1.0);
}
}
technique Probe { pass { vertex = ProbeVS; fragment = ProbePS; CullMode = None; } }
)";

using testsupport::FreeCamera;

int Luma(uint32_t c) { return int((c >> 16) & 255) * 3 + int((c >> 8) & 255) * 6 + int(c & 255); }

class TerrainPixels : public fxtest::EffectDeviceTest {
protected:
    TerrainPixels() { env.quietAsserts = true; }
    void SetUp() override {
        fxtest::EffectDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The two effects drawn here must compile.
        for (CGenericFX* fx : {static_cast<CGenericFX*>(GetFX<CDecalEffect>()),
                               static_cast<CGenericFX*>(GetFX<CVegetationEffect>())}) {
            ASSERT_NE(fx, nullptr);
            ASSERT_NE(fx->GetEffect(), nullptr) << fx->GetLastErrors();
        }
        resources = std::make_unique<CResourceManager>(env.store.get(), device);
        std::string errors;
        ASSERT_EQ(GfxCreateEffect(device, kProbe, sizeof(kProbe) - 1, "probe.fx", nullptr, nullptr, 0, nullptr,
                                  &probe, &errors),
                  S_OK)
            << errors;
        LevelDescription d;
        d.sizeVerts = 256;
        d.sizeMetres = 1024.0f;
        d.levelPath = String(u"Millbrook\\");
        desc = d;
        // The blade set (built at the load) the same in every test.
        CrtSrand(1);
        terrain = std::make_unique<CTerrainManager>();
        ASSERT_TRUE(terrain->Load(device, desc, false));
        editor = &terrain->GetEditor();
        device->SetRenderState(D3DRS_ZENABLE, 1);
        cam.SetProjection(0.7853982f, 1.0f, 1.0f, 2500.0f);
    }
    void TearDown() override {
        terrain.reset();
        if (probe)
            probe->Release();
        resources.reset();
        WorldServices() = WorldServiceHooks();
        for (GfxTexture* t : textures)
            t->Release();
        fxtest::EffectDeviceTest::TearDown();
    }

    void Look(const Vector3& eye, const Vector3& target) { terraintest::LookWith(cam, eye, target); }

    // Every patch at full detail through the probe effect.
    void DrawTerrain() {
        terraintest::DrawPatches(device, *terrain, cam, probe, [this](const CTerrainPatch& p) {
            const float o[4] = {float(p.mColumn) * 256.0f, float(p.mRow) * 256.0f,
                                32.0f + 64.0f * float(p.mTileColumn), 32.0f + 64.0f * float(p.mTileRow)};
            probe->SetVector(probe->GetParameterByName(nullptr, "origin"), o);
            probe->SetTexture(probe->GetParameterByName(nullptr, "mask"), terrain->GetTile(p.mTile)->slot[0]);
        });
    }

    // Where a world point lands in the 64 × 64 picture.
    bool Project(const Vector3& p, int& x, int& y) {
        const Vector3 c = cam.mViewProjection.TransformCoord(p);
        x = int((c.x * 0.5f + 0.5f) * gfxtest::kSize);
        y = int((0.5f - c.y * 0.5f) * gfxtest::kSize);
        return x >= 0 && y >= 0 && x < gfxtest::kSize && y < gfxtest::kSize;
    }
    Vector3 Ground(float x, float y) { return Vector3(x, y, terrain->GetMesh()->GetHeight(x, y)); }

    // A place on open meadow: every mask texel within r metres is meadow.
    Vector3 Meadow(float r) {
        MaskImage m;
        editor->AssembleMask(0, m);
        for (int32_t ty = 40; ty < 216; ++ty)
            for (int32_t tx = 40; tx < 216; ++tx) {
                bool ok = true;
                const int32_t k = int32_t(r / 4.0f) + 1;
                for (int32_t v = -k; v <= k && ok; ++v)
                    for (int32_t u = -k; u <= k && ok; ++u)
                        ok = m.Texel(tx + u, ty + v)[2] > 240;  // R: material 1
                if (ok)
                    return Ground(tx * 4.0f + 2.0f, ty * 4.0f + 2.0f);
            }
        ADD_FAILURE() << "no meadow";
        return Vector3();
    }

    GfxTexture* Solid(uint32_t w, uint32_t h, uint32_t (*f)(uint32_t x, uint32_t y)) {
        textures.push_back(gfxtest::TextureOf(device, w, h, f));
        return textures.back();
    }

    std::unique_ptr<CResourceManager> resources;
    GfxEffect* probe = nullptr;
    LevelDescription desc;
    std::unique_ptr<CTerrainManager> terrain;
    CTerrainEditor* editor = nullptr;
    FreeCamera cam;
    std::vector<GfxTexture*> textures;
};

TEST_F(TerrainPixels, RaiseStrokeShowsALitBump) {
    const Vector3 spot = Meadow(60.0f);
    // The sun travels along +x: the bump's west flank faces it.
    Look(spot + Vector3(0, -160, 120), spot);
    DrawTerrain();
    const std::vector<uint32_t> before = BackPixels();
    editor->SetMode(CTerrainEditor::kModeHeight);
    editor->mHeightBrush.mRadius = 25.0f;
    editor->mHeightBrush.mPower = 60.0f;
    editor->mHeightBrush.mMaxHeight = 1000.0f;
    for (int k = 0; k < 4; ++k)
        editor->StrokeRay(true, spot + Vector3(0, 0, 500), Vector3(0, 0, -1));
    EXPECT_GT(terrain->GetMesh()->GetHeight(spot.x, spot.y) - spot.z, 8.0f);
    DrawTerrain();
    const std::vector<uint32_t> after = BackPixels();
    int x, y;
    ASSERT_TRUE(Project(Ground(spot.x - 12, spot.y), x, y));
    const int lit = Luma(after[size_t(y) * 64 + size_t(x)]) - Luma(before[size_t(y) * 64 + size_t(x)]);
    ASSERT_TRUE(Project(Ground(spot.x + 12, spot.y), x, y));
    const int shaded = Luma(after[size_t(y) * 64 + size_t(x)]) - Luma(before[size_t(y) * 64 + size_t(x)]);
    EXPECT_GT(lit, 100);      // the flank facing the sun brightens
    EXPECT_LT(shaded, -100);  // the far flank darkens
    // Far from the brush nothing changed.
    ASSERT_TRUE(Project(Ground(spot.x - 55, spot.y + 30), x, y));
    EXPECT_TRUE(gfxtest::Near(after[size_t(y) * 64 + size_t(x)], before[size_t(y) * 64 + size_t(x)], 4));
}

TEST_F(TerrainPixels, PaintStrokeShowsTheNewMaterial) {
    const Vector3 spot = Meadow(40.0f);
    Look(spot + Vector3(0, 0, 150), spot + Vector3(0, 1, 0));
    DrawTerrain();
    int x, y;
    ASSERT_TRUE(Project(spot, x, y));
    const uint32_t before = BackPixel(x, y);
    editor->SetMode(CTerrainEditor::kModePaint);
    editor->SelectMaterial(2);  // rock, the level's second material
    editor->mPaintBrush.mRadius = 20.0f;
    editor->mPaintBrush.mPower = 1.0f;  // half the rock weight under the centre
    editor->StrokeRay(true, spot + Vector3(0, 0, 500), Vector3(0, 0, -1));
    DrawTerrain();
    const uint32_t after = BackPixel(x, y);
    // Meadow green turned towards grey rock: more red, more blue.
    EXPECT_GT(int((after >> 16) & 255), int((before >> 16) & 255) + 15);
    EXPECT_GT(int(after & 255), int(before & 255) + 10);
    // Beyond the brush the meadow stays.
    int fx, fy;
    ASSERT_TRUE(Project(Ground(spot.x + 30, spot.y + 30), fx, fy));
    const std::vector<uint32_t> px = BackPixels();
    EXPECT_EQ(int((px[size_t(fy) * 64 + size_t(fx)] >> 16) & 255) < int((after >> 16) & 255) - 15, true);
}

TEST_F(TerrainPixels, BrushOutlineIsAYellowRingOnTheGround) {
    const Vector3 spot = Meadow(30.0f);
    Look(spot + Vector3(0, -90, 70), spot);
    DrawTerrain();
    editor->SetMode(CTerrainEditor::kModeHeight);
    editor->mHeightBrush.mRadius = 20.0f;
    editor->StrokeRay(false, spot + Vector3(0, 0, 500), Vector3(0, 0, -1));
    editor->RenderBrush();
    const std::vector<uint32_t> px = BackPixels();
    auto yellow = [&](int x, int y) {
        const uint32_t c = px[size_t(y) * 64 + size_t(x)];
        return ((c >> 16) & 255) > 200 && ((c >> 8) & 255) > 200 && (c & 255) < 60;
    };
    // On the ring: at every eighth of the circle a yellow pixel lies at
    // (or right next to) the ground point's place in the picture.
    for (int k = 0; k < 8; ++k) {
        const float a = float(k) * 0.7853982f;
        int x, y;
        ASSERT_TRUE(Project(Ground(spot.x + 20 * std::cos(a), spot.y + 20 * std::sin(a)), x, y));
        bool found = false;
        for (int v = -1; v <= 1; ++v)
            for (int u = -1; u <= 1; ++u)
                found |= x + u >= 0 && x + u < 64 && y + v >= 0 && y + v < 64 && yellow(x + u, y + v);
        EXPECT_TRUE(found) << k;
    }
    int x, y;
    ASSERT_TRUE(Project(spot, x, y));
    EXPECT_FALSE(yellow(x, y));  // the middle is ground
    // Hidden while Ctrl is held.
    DrawTerrain();
    editor->OnKeyDown(InputEvent{0, kKeyLeftCtrl, 0, 0});
    editor->RenderBrush();
    int count = 0;
    const std::vector<uint32_t> hidden = BackPixels();
    for (uint32_t c : hidden)
        count += ((c >> 16) & 255) > 200 && ((c >> 8) & 255) > 200 && (c & 255) < 60;
    EXPECT_EQ(count, 0);
}

// Blade pixels of the grass alone (on black) in a square of the picture.
int BladePixels(const std::vector<uint32_t>& px, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = std::max(0, y0); y <= std::min(63, y1); ++y)
        for (int x = std::max(0, x0); x <= std::min(63, x1); ++x)
            n += (px[size_t(y) * 64 + size_t(x)] & 0xFFFFFF) != 0;
    return n;
}

TEST_F(TerrainPixels, GrassStandsOnMeadowNotOnRock) {
    // A meadow vertex with bare rock 6 m along x.
    const std::vector<uint8_t>& g = terrain->GrassMap();
    Vector3 edge;
    bool found = false;
    for (int32_t y = 40; y < 216 && !found; ++y)
        for (int32_t x = 40; x < 210 && !found; ++x)
            if (g[size_t(x) + size_t(y) * 257] == 128 && g[size_t(x - 1) + size_t(y) * 257] == 128 &&
                g[size_t(x + 2) + size_t(y) * 257] == 0 && g[size_t(x + 3) + size_t(y) * 257] == 0 &&
                g[size_t(x + 2) + size_t(y + 1) * 257] == 0 && g[size_t(x - 1) + size_t(y + 1) * 257] == 128) {
                edge = Ground(float(x) * 4.0f, float(y) * 4.0f);
                found = true;
            }
    ASSERT_TRUE(found);
    ASSERT_EQ(terrain->GetGrass()->CreateDeviceObjects(device), S_OK);
    WorldServices().terrainLightTexture = [this] {
        static GfxTexture* white = nullptr;
        white = Solid(4, 4, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; });
        return static_cast<GfxBaseTexture*>(white);
    };
    // Looking slantwise down at the edge: meadow on the left, rock on the right.
    Look(edge + Vector3(4, -14, 10), edge + Vector3(4, 2, 0));
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(terrain->GetGrass()->Render(cam), S_OK);
    EXPECT_GT(terrain->GetGrass()->GetDrawnCells(), 0);
    const std::vector<uint32_t> px = BackPixels();
    int mx, my, rx, ry;
    ASSERT_TRUE(Project(edge + Vector3(-3, 2, 0), mx, my));
    ASSERT_TRUE(Project(edge + Vector3(10, 2, 0), rx, ry));
    const int meadow = BladePixels(px, mx - 5, my - 5, mx + 5, my + 5);
    const int rock = BladePixels(px, rx - 5, ry - 5, rx + 5, ry + 5);
    EXPECT_GT(meadow, 8);
    EXPECT_LT(rock, meadow / 4 + 1);
}

TEST_F(TerrainPixels, GrassIsLitByTheTerrainLightWhereItStands) {
    const Vector3 spot = Meadow(30.0f);
    ASSERT_EQ(terrain->GetGrass()->CreateDeviceObjects(device), S_OK);
    // The terrain light of the picture: a bright circle in the middle (a
    // dynamic light's pool), dim around it.
    GfxTexture* light = Solid(64, 64, [](uint32_t x, uint32_t y) {
        const int dx = int(x) - 32, dy = int(y) - 32;
        return dx * dx + dy * dy < 14 * 14 ? 0xFFFFFFFFu : 0xFF404040u;
    });
    WorldServices().terrainLightTexture = [light] { return static_cast<GfxBaseTexture*>(light); };
    Look(spot + Vector3(0, -10, 8), spot);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(terrain->GetGrass()->Render(cam), S_OK);
    const std::vector<uint32_t> px = BackPixels();
    long inside = 0, outside = 0;
    int nIn = 0, nOut = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint32_t c = px[size_t(y) * 64 + size_t(x)];
            if ((c & 0xFFFFFF) == 0)
                continue;
            const int dx = x - 32, dy = y - 32, d2 = dx * dx + dy * dy;
            if (d2 < 10 * 10) {
                inside += Luma(c);
                ++nIn;
            } else if (d2 > 18 * 18) {
                outside += Luma(c);
                ++nOut;
            }
        }
    ASSERT_GT(nIn, 10);
    ASSERT_GT(nOut, 10);
    EXPECT_GT(inside / nIn, 2 * outside / nOut);
}

}  // namespace
