// The world's own frame: the order of its passes for a table of switches,
// and what a person sees: shadows near and not far, fog towards the
// horizon, bloom around a bright spot, nine tiles that make the frame, and
// translucent zone walls.

#include <gtest/gtest.h>

#include "Engine/core/CmdManager.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "Engine/core/Options.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/FX.h"
#include "Engine/scene/UnitServices.h"
#include "Engine/world/MapManager.h"
#include "world/FrameTestEnv.h"

namespace {

using frametest::Rgb;
using Steps = std::vector<std::string>;

class WorldFrame : public frametest::FrameTest {
protected:
    // Three boxes within 200 of the eye, one between 200 and 250.
    void PlaceFour() {
        Place(u"post", 1010, 650);
        Place(u"post", 1040, 620);
        Place(u"post", 1000, 700);
        Place(u"tower", 1030, 790);
    }
    Steps Run() {
        trace.clear();
        Frame();
        return trace;
    }
};

Steps Cat(std::initializer_list<Steps> parts) {
    Steps out;
    for (const Steps& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Steps kBloom = {"target quarterA", "tech GBH", "target quarterB", "tech GBV", "target back", "tech BL"};
const Steps kSky = {"tech Sky", "tech Clouds"};

}  // namespace

TEST_F(WorldFrame, PassOrderForTheSwitches) {
    PlaceFour();
    world->mRenderFlags[0] = 1;  // terrain
    world->mRenderFlags[7] = 1;  // water
    world->mSkyShown = 1;
    VideoOptions* video = VideoOptions::Instance();
    const Steps shadow = {"target shadow", "shadow objects 4", "units 2", "tech Simple_SM", "near 0"};
    const Steps objects = {"units 0", "scene objects 4", "tech Simple_ANS", "far 0", "tech Simple_A", "near 0"};
    const Steps terrainLit = {"target light", "tech Light", "target scene", "tech Main"};
    // The eye is within 50 of the water level here: the reflection draws the ground.
    const Steps reflection = {"target reflection", "tech Reflection", "tech Sky", "tech Clouds", "target scene"};
    SetWaterLevel(ground);

    video->Bloom.Set(1);
    EXPECT_EQ(Run(), Cat({{"target scene"}, shadow, {"target scene", "target scene"}, terrainLit, objects, kSky,
                          reflection, kBloom}));

    video->Bloom.Set(0);
    Steps expected = Cat({{"target back"}, shadow, {"target back", "target back"}, terrainLit, objects, kSky,
                          reflection});
    for (std::string& s : expected)
        if (s == "target scene")
            s = "target back";
    EXPECT_EQ(Run(), expected);

    // No shadow map, terrain light, reflection or sky without shader model 2.0,
    // and bloom needs it too.
    video->Bloom.Set(1);
    video->Shaders20.Set(0);
    EXPECT_EQ(Run(), Cat({{"target back", "target back", "target back", "tech Main"}, objects}));
    video->Shaders20.Set(1);

    video->Shadows.Set(0);
    EXPECT_EQ(Run(), Cat({{"target scene", "target scene"}, terrainLit, objects, kSky, reflection, kBloom}));
    video->Shadows.Set(1);

    // Every render flag off: fog, markers, flags, sky and bloom remain.
    for (int32_t& flag : world->mRenderFlags)
        flag = 0;
    EXPECT_EQ(Run(), Cat({{"target scene", "target shadow", "target scene", "target scene"}, kSky, kBloom}));
    for (int32_t& flag : world->mRenderFlags)
        flag = 1;

    // Object editing with a draw limit: only the first two objects of the bin.
    world->mEditMode = kEditScene;
    world->mDrawLimit = 2;
    const Steps limited = Run();
    EXPECT_NE(std::find(limited.begin(), limited.end(), "shadow objects 2"), limited.end());
    EXPECT_NE(std::find(limited.begin(), limited.end(), "scene objects 2"), limited.end());
    world->mDrawLimit = -1;
    world->mEditMode = 0;

    // The map mode: nine map tiles, column first, then the mode is off again.
    world->mMapMode = 1;
    const Steps map = Run();
    Steps tiles;
    for (const std::string& s : map)
        if (s.rfind("tile ", 0) == 0)
            tiles.push_back(s);
    EXPECT_EQ(tiles, (Steps{"tile 00", "tile 01", "tile 02", "tile 10", "tile 11", "tile 12", "tile 20", "tile 21",
                            "tile 22"}));
    const Steps firstTile(map.begin() + 7, map.begin() + 14);
    EXPECT_EQ(firstTile, (Steps{"target back", "tech Map", "map objects 4", "tech Map", "near 0", "tile 00",
                                "target back"}));
    EXPECT_EQ(world->mMapMode, 0);
    EXPECT_EQ(world->mHqScreenshot, 0);
    for (const char* name : {"frame_00.bmp", "frame_12.bmp", "frame_22.bmp"})
        EXPECT_TRUE(std::filesystem::exists(name)) << name;
    const Steps after = Run();
    EXPECT_EQ(std::count_if(after.begin(), after.end(), [](const std::string& s) { return s.rfind("tile", 0) == 0; }),
              0);
}

TEST_F(WorldFrame, NearObjectsCastShadowsAndFarOnesDoNot) {
    Place(u"ground", 1024, 700);
    Place(u"post", 1010, 650);   // about 90 from the eye
    Place(u"tower", 1030, 790);  // about 230: queued for the shadow map, not drawn into it
    const std::vector<uint32_t> px = Frame();
    SavePng(px, "frame_shadows.png");
    // The sun goes towards +x: shadows fall on the +x side.
    const Rgb shaded = At(px, 1017, 650), lit = At(px, 1003, 650);
    EXPECT_LT(shaded.Sum() * 10, lit.Sum() * 8) << shaded.Sum() << " vs " << lit.Sum();
    const Rgb behindFar = At(px, 1045, 790), besideFar = At(px, 1015, 790);
    EXPECT_NEAR(behindFar.Sum(), besideFar.Sum(), besideFar.Sum() / 10 + 6);
    EXPECT_GT(besideFar.Sum(), 100);
}

TEST_F(WorldFrame, SmSaveWritesEveryTargetTheShadowMapToo) {
    Place(u"ground", 1024, 700);
    Place(u"post", 1010, 650);
    Frame();
    const char* files[] = {"s_depth.tga", "s_lit.tga", "s_refl.tga", "s_bb.tga", "s_rt0.tga", "s_rt1.tga", "s_rt2.tga"};
    for (const char* f : files)
        std::filesystem::remove(f);
    ASSERT_TRUE(CCmdManager::Instance()->ExecuteLine(u"sm.save", false));
    for (const char* f : files) {
        EXPECT_TRUE(std::filesystem::exists(f)) << f;
        std::filesystem::remove(f);
    }
}

TEST_F(WorldFrame, FogThickensTowardsTheHorizon) {
    Place(u"ground", 1024, 700);
    const std::vector<uint32_t> px = Frame();
    SavePng(px, "frame_fog.png");
    const uint32_t fog = CD3dDevice::Instance()->mClearColor;
    auto distanceToFog = [&](Rgb c) {
        const Rgb f = frametest::ToRgb(fog);
        return std::abs(c.r - f.r) + std::abs(c.g - f.g) + std::abs(c.b - f.b);
    };
    const Rgb nearGround = At(px, 1024, 620), farGround = At(px, 1024, 1500);
    EXPECT_GT(distanceToFog(nearGround), 60);
    EXPECT_LT(distanceToFog(farGround), distanceToFog(nearGround) / 3);
    // The fog is the light's horizon colour, bluish by day and without weather.
    const Rgb f = frametest::ToRgb(fog);
    EXPECT_GT(f.b, f.r);
}

TEST_F(WorldFrame, BloomGlowsAroundABrightSpotAndDoesNotBuildUp) {
    Place(u"ground", 1024, 700);
    Place(u"lamp", 1024, 640);
    VideoOptions::Instance()->Bloom.Set(0);
    const std::vector<uint32_t> plain = Frame();
    VideoOptions::Instance()->Bloom.Set(1);
    const std::vector<uint32_t> first = Frame();
    std::vector<uint32_t> later;
    for (int i = 0; i < 4; ++i)
        later = Frame();
    SavePng(plain, "frame_bloom_off.png");
    SavePng(later, "frame_bloom_on.png");
    int lx = 0, ly = 0;
    ASSERT_TRUE(Project(Vector3(1024, 640, ground + 3), &lx, &ly));
    auto at = [&](const std::vector<uint32_t>& px, int x, int y) { return frametest::ToRgb(px[size_t(y) * 256 + size_t(x)]); };
    // Beside the lamp the glow adds light; far from it nothing changes.
    const int beside = lx + 7;
    EXPECT_GT(at(first, beside, ly).Sum(), at(plain, beside, ly).Sum() + 15);
    EXPECT_NEAR(at(first, 20, 250).Sum(), at(plain, 20, 250).Sum(), 6);
    for (int y = 0; y < 256; y += 16)
        for (int x = 0; x < 256; x += 16)
            ASSERT_NEAR(at(later, x, y).Sum(), at(first, x, y).Sum(), 3) << x << ", " << y;
}

TEST_F(WorldFrame, NineTilesMakeTheFrameWithBloomOn) {
    Place(u"ground", 1024, 700);
    Place(u"post", 1010, 650);
    Place(u"tower", 1040, 720);
    VideoOptions::Instance()->Bloom.Set(0);
    // The scene pass leaves the fog colour for the next frame's clear: the
    // second frame shows the sky as the tiles do.
    Frame();
    const std::vector<uint32_t> whole = Frame();
    VideoOptions::Instance()->Bloom.Set(1);
    world->mHqScreenshot = 1;
    Frame();
    // Each tile file is its ninth of the frame at three times the size.
    const int n = windowSize;
    std::vector<long> sum(size_t(n) * size_t(n) * 3, 0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const std::string name = "frame_" + std::to_string(i) + std::to_string(j) + ".bmp";
            std::ifstream in(name, std::ios::binary);
            const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            GfxImage image;
            ASSERT_TRUE(GfxDecodeImage(bytes.data(), bytes.size(), image)) << name;
            ASSERT_EQ(image.Width(), uint32_t(n));
            ASSERT_EQ(image.Height(), uint32_t(n));
            const std::vector<uint8_t>& bgra = image.levels[0].data;
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    const int wx = (i * n + x) / 3, wy = (j * n + y) / 3;
                    const size_t s = (size_t(y) * size_t(n) + size_t(x)) * 4;
                    long* t = &sum[(size_t(wy) * size_t(n) + size_t(wx)) * 3];
                    t[0] += bgra[s + 2];
                    t[1] += bgra[s + 1];
                    t[2] += bgra[s];
                }
        }
    int far = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const Rgb w = frametest::ToRgb(whole[size_t(y) * size_t(n) + size_t(x)]);
            const long* t = &sum[(size_t(y) * size_t(n) + size_t(x)) * 3];
            const long d = std::abs(t[0] / 9 - w.r) + std::abs(t[1] / 9 - w.g) + std::abs(t[2] / 9 - w.b);
            far += d > 40 ? 1 : 0;
        }
    // Edges of the boxes may differ by a pixel; everything else matches.
    EXPECT_LT(far, n * n / 50) << far;
}

TEST_F(WorldFrame, ZoneWallsAreTranslucentInTheirColours) {
    Place(u"ground", 1024, 700);
    CPolygon soldiers, vehicles;
    for (Point2d p : {Point2d{1000, 640}, Point2d{1010, 640}, Point2d{1010, 660}, Point2d{1000, 660}})
        soldiers.AddPoint(p);
    for (Point2d p : {Point2d{1035, 640}, Point2d{1045, 640}, Point2d{1045, 660}, Point2d{1035, 660}})
        vehicles.AddPoint(p);
    AIWorld().areaList = [&](int32_t list, std::vector<const CPolygon*>& out) {
        if (list == 0)
            out.push_back(&soldiers);
        if (list == 1)
            out.push_back(&vehicles);
    };
    const std::vector<uint32_t> bare = Frame();
    world->mZonesShown = 1;
    const std::vector<uint32_t> zones = Frame();
    SavePng(zones, "frame_zones.png");
    // The front walls of each zone, one metre up.
    const Rgb g0 = At(bare, 1005, 640, 1), g1 = At(zones, 1005, 640, 1);
    const Rgb r0 = At(bare, 1040, 640, 1), r1 = At(zones, 1040, 640, 1);
    EXPECT_GT(g1.g - g1.r, g0.g - g0.r + 15);
    EXPECT_GT(r1.r - r1.g, r0.r - r0.g + 15);
    // Translucent: the ground still shows through.
    EXPECT_GT(g1.r, 20);
    EXPECT_GT(r1.g, 20);
}

// "P" copies what the frame binds on stage 0: a red picture stays red.
TEST_F(WorldFrame, CopyPassKeepsStageZero) {
    GfxDevice* d = device->GetDevice();
    GfxTexture* red = nullptr;
    GfxSurface* level = nullptr;
    ASSERT_EQ(d->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &red, nullptr),
              S_OK);
    ASSERT_EQ(red->GetSurfaceLevel(0, &level), S_OK);
    GfxSurface* back = nullptr;
    ASSERT_EQ(d->GetRenderTarget(0, &back), S_OK);
    d->SetRenderTarget(0, level);
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0);
    d->SetRenderTarget(0, back);
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
    CFX* fx = GetFX<CFX>();
    ASSERT_NE(fx, nullptr);
    ASSERT_NE(fx->GetEffect(), nullptr);
    device->BeginScene();
    d->SetTexture(0, red);
    fx->GetEffect()->SetTechnique(fx->mh_tP);
    fx->Begin();
    const float quad[4][5] = {{1, -1, 0, 1, 1}, {-1, -1, 0, 0, 1}, {1, 1, 0, 1, 0}, {-1, 1, 0, 0, 0}};
    device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1, false);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 20);
    fx->End();
    d->SetTexture(0, nullptr);
    device->EndScene();
    const std::vector<uint32_t> px = BackBuffer();
    ASSERT_FALSE(px.empty());
    for (size_t i : {size_t(0), px.size() / 2 + 128, px.size() - 1}) {
        const Rgb c = frametest::ToRgb(px[i]);
        EXPECT_GT(c.r, 240) << i;
        EXPECT_LT(c.g + c.b, 15) << i;
    }
    level->Release();
    red->Release();
    back->Release();
}
