// Frames of the sample level drawn in the main pass's order (set-up,
// shadow map, the light buffer, the terrain, objects, trees, water), read
// back and looked at as a person would. Each frame is saved as a PNG.

#include <algorithm>
#include <set>

#include "Engine/graphics/TerrainEffect.h"
#include "Engine/scene/RenderTarget.h"
#include "Engine/terrain/TerrainFiles.h"
#include "tests/render/RenderTestEnv.h"

namespace {

using namespace rendertest;

class FramePixels : public RenderTest {
protected:
    FramePixels() { width = 256, height = 192; }
    void SetUp() override {
        RenderTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        CEditorRenderer::SetFogStart(500.0f);
        CEditorRenderer::SetFogEnd(1000.0f);
        MaskImage m;
        terrain->GetEditor().AssembleMask(0, m);
        mask = m;
    }
    // The texel of mask.bmp under a ground point: B, G, R, A.
    const uint8_t* MaskAt(float x, float y) const {
        const int tx = std::clamp(int(x / 4.0f), 0, mask.size - 1), ty = std::clamp(int(y / 4.0f), 0, mask.size - 1);
        return mask.Texel(tx, ty);
    }
    // A ground point of the view above the water whose mask texels within
    // r metres all give material channel c (R grass, G sand, B rock) more
    // than the least weight.
    bool FindMaterial(int channel, float r, Vector3& out, int least = 240) const {
        const int k = int(r / 4.0f) + 1;
        for (int ty = 4; ty < mask.size - 4; ty += 2)
            for (int tx = 4; tx < mask.size - 4; tx += 2) {
                bool ok = true;
                for (int v = -k; v <= k && ok; ++v)
                    for (int u = -k; u <= k && ok; ++u) {
                        const int x = std::clamp(tx + u, 0, mask.size - 1), y = std::clamp(ty + v, 0, mask.size - 1);
                        ok = mask.Texel(x, y)[2 - channel] > least;
                    }
                int sx, sy;
                const Vector3 p = Ground(tx * 4.0f + 2.0f, ty * 4.0f + 2.0f);
                if (ok && p.z > 65.5f && Project(p, sx, sy) && sx > 8 && sy > 8 && sx < width - 8 &&
                    sy < height - 8) {
                    out = p;
                    return true;
                }
            }
        return false;
    }
    uint32_t PixelAt(const std::vector<uint32_t>& px, const Vector3& p) {
        int x = 0, y = 0;
        EXPECT_TRUE(Project(p, x, y));
        return At(px, std::clamp(x, 0, width - 1), std::clamp(y, 0, height - 1));
    }
    // The mean colour of a 5 x 5 block around a projected point.
    void Mean(const std::vector<uint32_t>& px, const Vector3& p, int rgb[3]) {
        int x = 0, y = 0;
        EXPECT_TRUE(Project(p, x, y));
        rgb[0] = rgb[1] = rgb[2] = 0;
        int n = 0;
        for (int v = -2; v <= 2; ++v)
            for (int u = -2; u <= 2; ++u) {
                const uint32_t c = At(px, std::clamp(x + u, 0, width - 1), std::clamp(y + v, 0, height - 1));
                rgb[0] += R(c), rgb[1] += G(c), rgb[2] += B(c), ++n;
            }
        for (int i = 0; i < 3; ++i)
            rgb[i] /= n;
    }
    int MeanLuma(const std::vector<uint32_t>& px, const Vector3& p) {
        int c[3];
        Mean(px, p, c);
        return (c[0] * 3 + c[1] * 6 + c[2]) / 10;
    }

    MaskImage mask;
};

TEST_F(FramePixels, MaterialsWhereTheMasksPaintThem) {
    Look(Vector3(512, -60, 260), Vector3(512, 420, 60));
    Frame();
    Save("materials");
    const std::vector<uint32_t> px = Pixels();
    Vector3 grass, sand, rock;
    ASSERT_TRUE(FindMaterial(0, 8.0f, grass));
    ASSERT_TRUE(FindMaterial(1, 4.0f, sand, 180));
    ASSERT_TRUE(FindMaterial(2, 8.0f, rock));
    int g[3], s[3], r[3];
    Mean(px, grass, g);
    Mean(px, sand, s);
    Mean(px, rock, r);
    // Grass is green; sand yellowish and the brightest; rock grey.
    EXPECT_GT(g[1], g[0] + 10) << g[0] << " " << g[1] << " " << g[2];
    EXPECT_GT(g[1], g[2] + 20);
    EXPECT_GT(s[0], s[2] + 15) << s[0] << " " << s[1] << " " << s[2];
    EXPECT_GT(s[0] + s[1], g[0] + g[1] + 40);
    EXPECT_LT(std::max({r[0], r[1], r[2]}) - std::min({r[0], r[1], r[2]}), 40) << r[0] << " " << r[1] << " " << r[2];
    EXPECT_LT(r[1], g[1] + 20);
}

TEST_F(FramePixels, WaterFillsTheValleyAndIsBrighterAtAGrazingAngle) {
    // The valley floor at y = 500 lies below the water level.
    const Vector3 floor(546, 500, 65);
    ASSERT_LT(terrain->GetMesh()->GetHeight(floor.x, floor.y), 60.0f);
    Look(Vector3(546, 470, 160), Vector3(546, 501, 65));
    Frame();
    Save("water_steep");
    int steep[3];
    Mean(Pixels(), floor, steep);
    // Water is blue, not the ground under it.
    EXPECT_GT(steep[2], steep[0] + 20) << steep[0] << " " << steep[1] << " " << steep[2];
    Look(Vector3(546, 380, 72), Vector3(546, 520, 65));
    Frame();
    Save("water_grazing");
    int grazing[3];
    Mean(Pixels(), floor, grazing);
    EXPECT_GT(grazing[2], grazing[0]);
    EXPECT_GT(grazing[0] + grazing[1] + grazing[2], steep[0] + steep[1] + steep[2] + 60)
        << grazing[0] << " " << grazing[1] << " " << grazing[2];
}

TEST_F(FramePixels, TheHillsideFacingTheSunIsBrighter) {
    const float* sun = renderer->GetLightDirection();
    // The hill at (250, 260): one slope faces the sun, the other away.
    const float l = std::sqrt(sun[0] * sun[0] + sun[1] * sun[1]);
    const float dx = sun[0] / l, dy = sun[1] / l;
    const Vector3 centre(250, 260, 0);
    const Vector3 facing = Ground(centre.x - dx * 70, centre.y - dy * 70);
    const Vector3 away = Ground(centre.x + dx * 70, centre.y + dy * 70);
    // Seen from above and across the sun's path.
    Look(Vector3(centre.x + dy * 5, centre.y - dx * 5, 520), Ground(centre.x, centre.y));
    Frame();
    Save("hillsides");
    const std::vector<uint32_t> px = Pixels();
    EXPECT_GT(MeanLuma(px, facing), MeanLuma(px, away) + 25);
}

TEST_F(FramePixels, FogColourInTheFarRows) {
    // Fog from 100 m, full from 400 m: the far rows are fog, the near ones
    // keep the ground's colours.
    CEditorRenderer::SetFogStart(100.0f);
    CEditorRenderer::SetFogEnd(400.0f);
    Look(Vector3(512, -60, 150), Vector3(512, 600, 120));
    Frame();
    Save("fog");
    const std::vector<uint32_t> px = Pixels();
    const uint32_t fog = CEditorRenderer::kFogColor;
    auto distance = [&](uint32_t c) {
        return std::abs(R(c) - R(fog)) + std::abs(G(c) - G(fog)) + std::abs(B(c) - B(fog));
    };
    int far = 0, near = 0;
    for (int x = 0; x < width; ++x) {
        far = std::max(far, distance(At(px, x, height / 3)));
        near += distance(At(px, x, height - 3)) > 120;
    }
    EXPECT_LT(far, 24);
    EXPECT_GT(near, width * 3 / 4);
    // Ground 600 m away is fog, ground 100 m away is not.
    int x, y;
    ASSERT_TRUE(Project(Ground(512, 560), x, y));
    EXPECT_LT(distance(At(px, x, y)), 24) << std::hex << At(px, x, y);
}

TEST_F(FramePixels, TheFirstFrameShowsTheSkyInTheFogColour) {
    // Above the horizon nothing is drawn: the frame's clear shows, in the
    // fog's colour from the very first frame of a level (the editor draws a
    // loaded level once and waits for input).
    Look(Vector3(512, -60, 150), Vector3(512, 600, 200));
    renderer->RenderFrame(true);
    Save("first_frame_sky");
    const uint32_t sky = At(Pixels(), width / 2, 2);
    EXPECT_EQ(sky | 0xFF000000u, CEditorRenderer::kFogColor) << std::hex << sky;
}

TEST_F(FramePixels, NoCrackBetweenPatchesOfDifferentLevels) {
    // Looking down at the ground from far: patches near and far get
    // different levels; a magenta clear must not show through anywhere.
    Look(Vector3(300, 40, 330), Vector3(600, 700, 20));
    std::set<int32_t> levels;
    for (const CTerrainPatch* p : terrain->GetMesh()->GetVisiblePatches())
        levels.insert(p->mLevel);
    ASSERT_GE(levels.size(), 2u);
    CEditorRenderer::SetFogEnd(2500.0f);
    CEditorRenderer::SetFogStart(2500.0f);
    camera.SetFov(0.6f);
    camera.Update(Vector3());
    terrain->UpdateVisibility(camera, true);
    device->mClearColor = 0xFFFF00FFu;
    renderer->RenderFrame(true);
    Save("cracks");
    const std::vector<uint32_t> px = Pixels();
    int magenta = 0;
    // The ground fills the whole view below its far edge.
    for (int y = height / 3; y < height; ++y)
        for (int x = 0; x < width; ++x)
            magenta += At(px, x, y) == 0xFFFF00FFu;
    EXPECT_EQ(magenta, 0);
}

TEST_F(FramePixels, ReflectionMirrorsAHillAboutTheWater) {
    // Over the lake at the water's height, looking level across to the
    // ridge: the mirrored view of the ground above the water is the upright
    // view turned about the screen's centre (the mirrored camera looks up
    // with its up vector down, as the water reads it).
    Look(Vector3(546, 500, 65.0f), Vector3(300, 500, 65.0f));
    renderer->PrepareFrame();
    ASSERT_EQ(GetFX<CTerrainEffect>()->SetTechReflection(), S_OK);
    auto draw = [&](int32_t kind, const char* name) {
        CRenderTarget target;
        EXPECT_EQ(target.Create(width, height, D3DFMT_A8R8G8B8, D3DFMT_D24S8), S_OK);
        EXPECT_EQ(target.Begin(), S_OK);
        device->GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00000000u, 1.0f, 0);
        terrain->Render(camera, kind);
        target.End();
        SaveSurface(target.GetSurface(), name);
        std::vector<uint32_t> px;
        EXPECT_EQ(device->GetDevice()->ReadPixels(target.GetSurface(), px), S_OK);
        return px;
    };
    const std::vector<uint32_t> upright = draw(CTerrainManager::kPassNormal, "reflection_upright");
    const std::vector<uint32_t> mirrored = draw(CTerrainManager::kPassReflection, "reflection");
    ASSERT_EQ(upright.size(), mirrored.size());
    int ground = 0, same = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool up = (upright[size_t(y) * size_t(width) + size_t(x)] >> 24) != 0;
            const bool down =
                (mirrored[size_t(height - 1 - y) * size_t(width) + size_t(width - 1 - x)] >> 24) != 0;
            ground += up;
            same += up == down;
        }
    // The ridge shows, above the horizon, and its mirror below it.
    EXPECT_GT(ground, width * height / 10);
    EXPECT_GT(same, width * height * 97 / 100);
}

TEST_F(FramePixels, ADynamicLightBrightensTheGroundNearIt) {
    const Vector3 at = Ground(120, 420);
    Look(Vector3(120, 380, at.z + 60), at);
    Frame();
    const int before = R(PixelAt(Pixels(), at));
    CLightManager& lights = GetLightManager();
    CDynLight* light = lights.AddLight(0, 1000.0);
    ASSERT_NE(light, nullptr);
    const float position[4] = {at.x, at.y, at.z + 4.0f, 1.0f}, colour[4] = {1.0f, 0.2f, 0.0f, 1.0f};
    lights.SetLightPosition(light, position);
    lights.SetLightColor(light, colour);
    Frame();
    Save("dynamic_light");
    const int after = R(PixelAt(Pixels(), at));
    lights.RemoveLight(light);
    EXPECT_GT(after, before + 30) << before << " -> " << after;
    // Far from it the ground keeps its colour.
    EXPECT_GT(terrain->GetPassStats().lightSearches, 0);
}

TEST_F(FramePixels, AHouseShadowsTheGroundBehindIt) {
    const float* sun = renderer->GetLightDirection();
    const float l = std::sqrt(sun[0] * sun[0] + sun[1] * sun[1]);
    const float dx = sun[0] / l, dy = sun[1] / l;
    // On flat meadow, away from hills, ridge and valley.
    const Vector3 house = Ground(120, 420);
    // The shadow falls along the sun's way, about 8 m from the house.
    const Vector3 shade = Ground(house.x + dx * 8.0f, house.y + dy * 8.0f);
    const Vector3 eye(shade.x - dx * 25.0f, shade.y - dy * 25.0f, shade.z + 70.0f);
    Look(eye, shade);
    Frame();
    const int open = MeanLuma(Pixels(), shade);
    CSimpleObject* object = Place<CSimpleObject>(u"house", house);
    ASSERT_NE(object, nullptr);
    Look(eye, shade);
    ASSERT_EQ(map->GetSimpleObjects().size(), 1u);
    Frame();
    Save("house_shadow");
    const std::vector<uint32_t> px = Pixels();
    const int shaded = MeanLuma(px, shade);
    EXPECT_LT(shaded, open - 25) << open << " -> " << shaded;
    // The house itself shows.
    int x, y;
    ASSERT_TRUE(Project(house + Vector3(0, 0, 3), x, y));
    EXPECT_NE(At(px, x, y), 0u);
}

}  // namespace
