// The minimap of the sample level drawn into a render target: the whole
// level fills the picture in the colours its masks paint, ground under the
// water shows water, and every object and one tree icon per tree show,
// however far from the camera. Pictures are saved as PNG. The terrain drawn
// at the coarse detail the picture's pixels show is the same picture as at
// the finest.

#include <algorithm>
#include <cmath>

#include "Engine/graphics/GenericFX.h"
#include "Engine/graphics/TerrainEffect.h"
#include "Engine/scene/RenderTarget.h"
#include "Engine/terrain/TerrainFiles.h"
#include "tests/render/RenderTestEnv.h"

namespace {

using namespace rendertest;

constexpr uint32_t kMagenta = 0xFFFF00FFu;

class MinimapPixels : public RenderTest {
protected:
    MinimapPixels() { width = 512, height = 512; }
    void SetUp() override {
        RenderTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        MaskImage m;
        terrain->GetEditor().AssembleMask(0, m);
        mask = m;
        // The camera in the south-west corner, looking further south-west:
        // everything placed below is far out of its sight.
        Look(Vector3(30, 30, 300), Vector3(0, 0, 250));
    }

    std::vector<uint32_t> Minimap(const char* name) {
        CRenderTarget target;
        EXPECT_EQ(target.Create(width, height, D3DFMT_A8R8G8B8, D3DFMT_D24S8), S_OK);
        EXPECT_EQ(target.Begin(), S_OK);
        device->GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kMagenta, 1.0f, 0);
        renderer->RenderMinimap();
        target.End();
        SaveSurface(target.GetSurface(), name);
        std::vector<uint32_t> px;
        EXPECT_EQ(device->GetDevice()->ReadPixels(target.GetSurface(), px), S_OK);
        if (px.size() != size_t(width) * size_t(height))
            px.assign(size_t(width) * size_t(height), 0u);
        return px;
    }
    // The map terrain alone, for a picture pictureSide pixels across (0:
    // at the finest detail).
    std::vector<uint32_t> MapTerrain(int32_t pictureSide, const char* name) {
        CRenderTarget target;
        EXPECT_EQ(target.Create(width, height, D3DFMT_A8R8G8B8, D3DFMT_D24S8), S_OK);
        EXPECT_EQ(target.Begin(), S_OK);
        device->GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kMagenta, 1.0f, 0);
        if (CTerrainEffect* fx = GetFX<CTerrainEffect>()) {
            fx->SetTechMap();
            terrain->RenderMap(renderer->GetCamera(), pictureSide);
        }
        target.End();
        SaveSurface(target.GetSurface(), name);
        std::vector<uint32_t> px;
        EXPECT_EQ(device->GetDevice()->ReadPixels(target.GetSurface(), px), S_OK);
        if (px.size() != size_t(width) * size_t(height))
            px.assign(size_t(width) * size_t(height), 0u);
        return px;
    }
    // Ground metres to the picture: x east, y north, the level's side
    // across the whole picture.
    int Column(float x) const { return std::clamp(int(x / side * float(width)), 0, width - 1); }
    int Row(float y) const { return std::clamp(int((1.0f - y / side) * float(height)), 0, height - 1); }
    // The pixels that changed between two pictures, by the nearest of the
    // places; those farther than reach pixels from every place are strays.
    void ChangedNear(const std::vector<uint32_t>& before, const std::vector<uint32_t>& after,
                     const std::vector<Point2d>& places, int reach, std::vector<int>& near, int& stray) const {
        near.assign(places.size(), 0);
        stray = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint32_t a = At(before, x, y), b = At(after, x, y);
                if (std::abs(R(a) - R(b)) + std::abs(G(a) - G(b)) + std::abs(B(a) - B(b)) < 24)
                    continue;
                int best = -1, bestDistance = 1 << 30;
                for (size_t i = 0; i < places.size(); ++i) {
                    const int dx = x - Column(float(places[i].x)), dy = y - Row(float(places[i].y));
                    if (dx * dx + dy * dy < bestDistance)
                        bestDistance = dx * dx + dy * dy, best = int(i);
                }
                if (bestDistance <= reach * reach)
                    ++near[size_t(best)];
                else
                    ++stray;
            }
    }

    // The mean colour of the picture over a ground point, 5 x 5 pixels.
    void Mean(const std::vector<uint32_t>& px, float x, float y, int rgb[3]) const {
        rgb[0] = rgb[1] = rgb[2] = 0;
        for (int v = -2; v <= 2; ++v)
            for (int u = -2; u <= 2; ++u) {
                const uint32_t c =
                    At(px, std::clamp(Column(x) + u, 0, width - 1), std::clamp(Row(y) + v, 0, height - 1));
                rgb[0] += R(c), rgb[1] += G(c), rgb[2] += B(c);
            }
        for (int i = 0; i < 3; ++i)
            rgb[i] /= 25;
    }
    // A dry ground point (under the water the minimap shows water) whose
    // mask texels within 12 m give material channel c (R grass, G sand, B
    // rock) more than the least weight.
    bool FindMaterial(int channel, Point2d& out, int least) const {
        for (int ty = 4; ty < mask.size - 4; ++ty)
            for (int tx = 4; tx < mask.size - 4; ++tx) {
                bool ok = true;
                for (int v = -3; v <= 3 && ok; ++v)
                    for (int u = -3; u <= 3 && ok; ++u)
                        ok = mask.Texel(tx + u, ty + v)[2 - channel] > least;
                if (ok && Ground(tx * 4.0f + 2.0f, ty * 4.0f + 2.0f).z > 66.0f) {
                    out = Point2d{tx * 4.0 + 2.0, ty * 4.0 + 2.0};
                    return true;
                }
            }
        return false;
    }

    MaskImage mask;
    float side = 1024.0f;  // the level's size in metres
};

TEST_F(MinimapPixels, TheLevelFillsThePictureInItsMaterialsColours) {
    const std::vector<uint32_t> px = Minimap("minimap");
    int magenta = 0;
    for (uint32_t c : px)
        magenta += c == kMagenta;
    EXPECT_EQ(magenta, 0) << "the level covers the whole picture";
    Point2d grass, sand, rock;
    ASSERT_TRUE(FindMaterial(0, grass, 240));
    ASSERT_TRUE(FindMaterial(1, sand, 150));
    ASSERT_TRUE(FindMaterial(2, rock, 240));
    int g[3], s[3], r[3];
    Mean(px, float(grass.x), float(grass.y), g);
    Mean(px, float(sand.x), float(sand.y), s);
    Mean(px, float(rock.x), float(rock.y), r);
    EXPECT_GT(g[1], g[0] + 10) << g[0] << " " << g[1] << " " << g[2];
    EXPECT_GT(g[1], g[2] + 20);
    EXPECT_GT(s[0], s[2] + 15) << s[0] << " " << s[1] << " " << s[2];
    EXPECT_LT(std::max({r[0], r[1], r[2]}) - std::min({r[0], r[1], r[2]}), 40) << r[0] << " " << r[1] << " " << r[2];
}

TEST_F(MinimapPixels, GroundUnderTheWaterShowsWater) {
    const std::vector<uint32_t> px = Minimap("minimap_water");
    // The deepest ground of the sample level (its lake) and the highest.
    Vector3 deep(0, 0, 1e9f), high(0, 0, -1e9f);
    for (float y = 40; y < 1000; y += 8)
        for (float x = 40; x < 1000; x += 8) {
            const Vector3 p = Ground(x, y);
            if (p.z < deep.z)
                deep = p;
            if (p.z > high.z)
                high = p;
        }
    ASSERT_LT(deep.z, 63.0f) << "the sample level has water";
    ASSERT_GT(high.z, 67.0f);
    int w[3], d[3];
    Mean(px, deep.x, deep.y, w);
    Mean(px, high.x, high.y, d);
    EXPECT_GT(w[2], w[0] + 30) << w[0] << " " << w[1] << " " << w[2];
    EXPECT_GT(w[2], w[1]) << w[0] << " " << w[1] << " " << w[2];
    EXPECT_LT(d[2], std::max(d[0], d[1])) << d[0] << " " << d[1] << " " << d[2];
}

TEST_F(MinimapPixels, EveryObjectAndOneIconPerTreeShowFarFromTheCamera) {
    const std::vector<uint32_t> before = Minimap("minimap_empty");
    // Hundreds of metres from the camera's eye, on meadow and hillside.
    const Point2d places[] = {{120, 420}, {700, 300}, {600, 800}, {300, 850}};
    Place<CSimpleObject>(u"house", Ground(float(places[0].x), float(places[0].y)));
    for (int i = 1; i < 4; ++i)
        Place<CTreeObject>(u"oak", Ground(float(places[i].x), float(places[i].y)));
    Look(Vector3(30, 30, 300), Vector3(0, 0, 250));
    const std::vector<uint32_t> after = Minimap("minimap_objects");
    std::vector<int> near;
    int stray = 0;
    ChangedNear(before, after, {std::begin(places), std::end(places)}, 12, near, stray);
    for (int i = 0; i < 4; ++i)
        EXPECT_GT(near[size_t(i)], 2) << "object " << i << " at " << places[i].x << ", " << places[i].y;
    EXPECT_EQ(stray, 0);
}

// A level over 2000 m: houses near its four corners show where they stand,
// none cut off at the far edges, none drifted inward.
TEST_F(MinimapPixels, MarkersNearTheFourCornersOfA2048MetreLevel) {
    LevelDescription d = Millbrook();
    d.sizeMetres = d.xMax = d.yMax = side = 2048.0f;
    terrain.reset();
    terrain = std::make_unique<CTerrainManager>();
    ASSERT_TRUE(terrain->Load(device->GetDevice(), d, false));
    Look(Vector3(30, 30, 300), Vector3(0, 0, 250));
    const std::vector<uint32_t> before = Minimap("minimap_2048_empty");
    const std::vector<Point2d> corners = {{40, 40}, {2008, 40}, {40, 2008}, {2008, 2008}};
    for (const Point2d& p : corners)
        Place<CSimpleObject>(u"house", Ground(float(p.x), float(p.y)));
    Look(Vector3(30, 30, 300), Vector3(0, 0, 250));
    const std::vector<uint32_t> after = Minimap("minimap_2048_corners");
    std::vector<int> near;
    int stray = 0;
    // A house is about 3 pixels here; 5 pixels are 20 m.
    ChangedNear(before, after, corners, 5, near, stray);
    for (size_t i = 0; i < corners.size(); ++i)
        EXPECT_GT(near[i], 1) << "house " << i << " at " << corners[i].x << ", " << corners[i].y;
    EXPECT_EQ(stray, 0);
}

TEST_F(MinimapPixels, TheCoarseTerrainIsTheSamePictureAsTheFinest) {
    const int32_t finest = terrain->GetMesh()->GetFinestLevel();
    // Vertices 4 m apart, 2 m a pixel: every other vertex is enough.
    EXPECT_EQ(terrain->MapLevel(width), finest - 1);
    EXPECT_EQ(terrain->MapLevel(0), finest);
    EXPECT_EQ(terrain->MapLevel(1 << 16), finest);  // a picture finer than the cells
    EXPECT_EQ(terrain->MapLevel(1), 0);
    const std::vector<uint32_t> fine = MapTerrain(0, "map_terrain_finest");
    const std::vector<uint32_t> coarse = MapTerrain(width, "map_terrain_coarse");
    // The same picture but for rounding along the sharpest slopes.
    int differ = 0, worst = 0;
    long total = 0;
    for (size_t i = 0; i < fine.size(); ++i) {
        const int d = std::max({std::abs(R(fine[i]) - R(coarse[i])), std::abs(G(fine[i]) - G(coarse[i])),
                                std::abs(B(fine[i]) - B(coarse[i]))});
        differ += d > 16;
        worst = std::max(worst, d);
        total += d;
    }
    EXPECT_LT(differ, int(fine.size() / 200)) << "worst " << worst;
    EXPECT_LT(double(total) / double(fine.size()), 2.0);
}

TEST_F(MinimapPixels, LevelsOfEverySizeFillThePicture) {
    // The sample heights with cells of 8 and 32 m: levels of 2048 and 8192 m
    // (the 1024 m level is the test above; below 2000 m the picture shows
    // the level's own size).
    for (float size : {2048.0f, 8192.0f}) {
        SCOPED_TRACE(size);
        LevelDescription d = Millbrook();
        d.sizeMetres = d.xMax = d.yMax = size;
        terrain.reset();
        terrain = std::make_unique<CTerrainManager>();
        ASSERT_TRUE(terrain->Load(device->GetDevice(), d, false));
        const std::vector<uint32_t> px = Minimap(size < 4000.0f ? "minimap_2048" : "minimap_8192");
        int magenta = 0;
        for (uint32_t c : px)
            magenta += c == kMagenta;
        EXPECT_EQ(magenta, 0);
    }
}

}  // namespace
