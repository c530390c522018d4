#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Engine/graphics/Color.h"
#include "Engine/scene/Camera.h"
#include "Engine/terrain/Grass.h"
#include "Engine/terrain/TerrainManager.h"
#include "platform/os/CrtRand.h"
#include "tests/terrain/TerrainFixture.h"

namespace {

using namespace terraintest;

class Grass : public TerrainGfxTest {};

TEST_F(Grass, BladesComeFromTheRuntimeSequence) {
    CGrassBuffer buffer;
    CrtSrand(1);
    ASSERT_EQ(buffer.CreateDeviceObjects(device), S_OK);
    EXPECT_EQ(buffer.GetBladeCount(), 4000u);
    void* data = nullptr;
    ASSERT_EQ(buffer.GetVertexBuffer()->Lock(0, 0, &data, D3DLOCK_READONLY), S_OK);
    const auto* v = static_cast<const GrassVertex*>(data);
    CrtSrand(1);
    for (int j = 0; j < 12; ++j) {
        float r[9];
        for (float& x : r)
            x = float(CrtRand()) / 32767.0f;
        const float tint1 = r[0] * 0.25f + 0.75f, tint2 = r[1] * 0.25f + 0.75f, tint3 = r[2] * 0.25f + 0.75f;
        const Vector3 root(r[4], r[3], -1.0f);
        const Vector3 lean((r[7] - 0.5f) * 0.25f, (r[6] - 0.5f) * 0.25f, 0.4f - (r[5] - 0.5f) * 0.3f);
        const uint32_t color = ColorToArgb(Color4{tint3, tint2, tint1, r[8]});
        for (int k = 0; k < 3; ++k) {
            const GrassVertex& g = v[3 * j + k];
            EXPECT_EQ(g.root, root) << j;
            EXPECT_EQ(g.lean, lean) << j;
            EXPECT_EQ(g.color, color) << j;
            EXPECT_EQ(g.spare, -0.75f);
        }
        // Blades 0, 5, 10 take the second corner table: its tip is at (0.666, 0.087).
        EXPECT_EQ(v[3 * j + 2].uv[1], j % 5 == 0 ? 0.087f : 0.796f) << j;
        EXPECT_EQ(v[3 * j + 2].offset[1], -1.0f);
        EXPECT_EQ(v[3 * j].offset[0], -1.5f);
    }
    // The first blade's first three draws are 41, 18467 and 6334.
    EXPECT_EQ(v[0].color & 0xFF, uint32_t(std::lround((41 / 32767.0f * 0.25f + 0.75f) * 255.0f)));
    buffer.GetVertexBuffer()->Unlock();
    CGrassBuffer none;
    EXPECT_NE(none.CreateDeviceObjects(nullptr), S_OK);  // no device: a failure, no buffers
    EXPECT_FALSE(none.IsReady());
}

TEST_F(Grass, CellSlices) {
    UseLevel();
    ASSERT_TRUE(LoadTerrain());
    CGrass& grass = *terrain->GetGrass();
    EXPECT_EQ(grass.CellRandom(1000, 2000), 60208u);  // state 27 × 2000 + 53 × 1000 = 107000
    uint32_t first = 0, count = 0;
    CGrassBuffer::Slice(4000, float(1.0 * 0.02), 60208, &first, &count);
    EXPECT_EQ(first, 208u);  // m = 13
    EXPECT_EQ(count, 79u);   // the fraction 0.02 as a float is just below 0.02
    // A dense option draws only blades that exist.
    CGrassBuffer::Slice(4000, 0.75f, 94, &first, &count);
    EXPECT_EQ(first, 16u * 99u);
    EXPECT_EQ(first + count, 4000u);
    CGrassBuffer::Slice(4000, 0.75f, 95, &first, &count);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(count, 3000u);
    // The grass circle's cells: trunc(distance / 4) within 2 … 256.
    EXPECT_EQ(CGrass::CellRange(4.0f), 2);
    EXPECT_EQ(CGrass::CellRange(64.0f), 16);
    EXPECT_EQ(CGrass::CellRange(2000.0f), 256);
    EXPECT_EQ(CGrass::CellRange(std::nanf("")), 2);
}

// A camera that draws nothing: only the eye matters.
struct EyeCamera : CCamera {
    bool AcceptEyeTarget(Vector3&, Vector3&) override { return true; }
    void OnReject() override {}
};

TEST_F(Grass, CellsInReach) {
    UseLevel();
    // Grass only on the western half: x below 512 m.
    level->WriteMask("mask2.bmp", MakePicture(256, 256, [](int32_t x, int32_t, int32_t c) {
                         return c == 3 && x >= 128 ? 255 : 0;
                     }));
    ASSERT_TRUE(LoadTerrain());
    CGrass& grass = *terrain->GetGrass();
    const float r2 = 16.0f * 16.0f * 16.0f;  // n = 16: a 64 m circle
    const Vector3 eye(400, 400, 50);
    // A corner exactly on the circle weighs 0 and puts its cell in reach.
    CGrass::Cell cell = grass.MakeCell(400 + 64, 400, eye, r2);
    EXPECT_EQ(cell.corners[0].w, 0.0f);
    EXPECT_TRUE(cell.inReach);
    // Dense corners beyond the circle: out of reach.
    cell = grass.MakeCell(400 + 68, 400, eye, r2);
    EXPECT_FALSE(cell.inReach);
    // At the eye a full-density corner weighs 2.
    cell = grass.MakeCell(400, 400, eye, r2);
    EXPECT_NEAR(cell.corners[0].w, 2.0f, 1e-6f);
    EXPECT_EQ(cell.corners[0].z, terrain->GetMesh()->GetHeight(400, 400));
    // Bare corners (density 0) are in reach wherever they lie, even outside.
    cell = grass.MakeCell(600, 400, Vector3(700, 400, 50), r2);
    EXPECT_TRUE(cell.inReach);
    EXPECT_EQ(cell.corners[3].w, 0.0f);
    cell = grass.MakeCell(900, 400, Vector3(600, 400, 50), r2);
    EXPECT_TRUE(cell.inReach);
    // The eye's bounds: 127.9 draws nothing.
    EyeCamera cam;
    cam.mEye = Vector3(127.9f, 400, 50);
    EXPECT_EQ(grass.Render(cam), S_OK);
    EXPECT_EQ(grass.GetDrawnCells(), 0);
}

TEST_F(Grass, NothingWithoutBuffers) {
    CGrass grass(nullptr);
    EyeCamera cam;
    cam.mEye = Vector3(400, 400, 50);
    EXPECT_EQ(grass.Render(cam), S_OK);
    EXPECT_EQ(grass.GetDrawnCells(), 0);
    EXPECT_NE(grass.CreateDeviceObjects(nullptr), S_OK);  // no device wrapper either
}

}  // namespace
