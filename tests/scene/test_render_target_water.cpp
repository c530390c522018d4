// Render targets through creation, device loss and reset, binding and
// release; the water's grid, strip and registers, and its drawing.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/core/Signals.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/WaterEffect.h"
#include "Engine/scene/Camera.h"
#include "Engine/scene/RenderTarget.h"
#include "Engine/scene/Water.h"
#include "Engine/scene/WaterLevel.h"
#include "graphics/test_resource_util.h"
#include "tests/scene/SceneDeviceTest.h"
#include "tests/support/FreeCamera.h"

namespace {

using restest::Count;
using restest::MainLog;

using testsupport::FreeCamera;

class RenderTargetTest : public scenetest::SceneDeviceTest {
protected:
    void SetUp() override {
        scenetest::SceneDeviceTest::SetUp();
        // Remembers how long the log is now, so that the message counts in a test leave out what
        // earlier tests and the set-up wrote.
        restest::gLogStart = testsupport::ReadLog(testsupport::kMainLog).size();
    }
    // Adds up the subscribers of the four device signals. A living target listens to each of them
    // once, which makes the sum grow by 4.
    static size_t Subscribers() {
        CSignalManager* s = CSignalManager::Instance();
        return s->SubscriberCount(sigDeviceLost) + s->SubscriberCount(sigDeviceRelease) +
               s->SubscriberCount(sigDeviceReset) + s->SubscriberCount(sigDeviceCreate);
    }
};

TEST_F(RenderTargetTest, CreateTwiceKeepsTheFirst) {
    const size_t before = Subscribers();
    CRenderTarget target;
    EXPECT_EQ(target.GetTexture(), nullptr);
    EXPECT_EQ(target.Create(64, 32, D3DFMT_R32F, D3DFMT_D24S8), S_OK);
    ASSERT_NE(target.GetTexture(), nullptr);
    ASSERT_NE(target.GetSurface(), nullptr);
    ASSERT_NE(target.GetDepthSurface(), nullptr);
    EXPECT_EQ(Subscribers(), before + 4);
    // The second call must fail before it changes anything: the description read below still has
    // the first size and format, and the log has only one creation message.
    EXPECT_EQ(target.Create(16, 16, D3DFMT_A8R8G8B8, 0), -1);
    GfxSurfaceDesc desc{};
    target.GetSurface()->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 64u);
    EXPECT_EQ(desc.Height, 32u);
    EXPECT_EQ(desc.Format, uint32_t(D3DFMT_R32F));
    const std::string log = MainLog();
    EXPECT_EQ(Count(log, "Creating render target 64x32\n"), 1u) << log;
    EXPECT_EQ(Count(log, "Creating render target's depth surface 64x32\n"), 1u) << log;
    EXPECT_EQ(target.Release(), S_OK);
    EXPECT_EQ(target.GetTexture(), nullptr);
    // Release must also leave all four signals, or a later signal would reach a target that is
    // released or destroyed.
    EXPECT_EQ(Subscribers(), before);
    // Released, it may be created again.
    EXPECT_EQ(target.Create(8, 8, D3DFMT_A8R8G8B8, 0), S_OK);
    // A depth format of 0 asks for no depth surface, which is not an error.
    EXPECT_EQ(target.GetDepthSurface(), nullptr);
}

TEST_F(RenderTargetTest, LossAndResetRebuildWithTheStoredSize) {
    CRenderTarget target;
    ASSERT_EQ(target.Create(32, 32, D3DFMT_R32F, D3DFMT_D16), S_OK);
    CSignalManager* signals = CSignalManager::Instance();
    // Moves the log's start past the messages of Create, so that the counts below are those of the
    // rebuild alone.
    restest::gLogStart = testsupport::ReadLog(testsupport::kMainLog).size();
    // Direct3D 9 cannot reset a device while render targets are still held, so the loss signal has
    // to let go of all three objects.
    signals->Raise(sigDeviceLost);
    EXPECT_EQ(target.GetTexture(), nullptr);
    EXPECT_EQ(target.GetSurface(), nullptr);
    EXPECT_EQ(target.GetDepthSurface(), nullptr);
    signals->Raise(sigDeviceReset);
    ASSERT_NE(target.GetTexture(), nullptr);
    ASSERT_NE(target.GetDepthSurface(), nullptr);
    GfxSurfaceDesc desc{};
    target.GetSurface()->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 32u);
    // The size and formats given to Create outlive the objects; the reset signal brings no values
    // of its own.
    EXPECT_EQ(target.GetDepthFormat(), uint32_t(D3DFMT_D16));
    std::string log = MainLog();
    EXPECT_EQ(Count(log, "Creating render target 32x32\n"), 1u) << log;
    EXPECT_EQ(Count(log, "Creating render target's depth surface 32x32\n"), 1u) << log;
    // A reset or create signal with the objects present replaces them: no
    // second set is left behind (each release drops the one reference).
    signals->Raise(sigDeviceCreate);
    signals->Raise(sigDeviceReset);
    ASSERT_NE(target.GetTexture(), nullptr);
    // Its own reference and the level surface's.
    GfxTexture* texture = target.GetTexture();
    // Release returns the references that remain, so a matching AddRef and Release reads the count
    // without changing it. A third holder would make it 3.
    texture->AddRef();
    EXPECT_EQ(texture->Release(), 2u);
    // Release and other signals.
    signals->Raise(sigDeviceRelease);
    EXPECT_EQ(target.GetTexture(), nullptr);
    // Only the device signals may rebuild the target. This unrelated one must leave it empty.
    signals->Raise(sigTextureQuality);
    EXPECT_EQ(target.GetTexture(), nullptr);
}

TEST_F(RenderTargetTest, BeginDrawsIntoTheTargetAndEndPutsTheOldOnesBack) {
    GfxDevice* d = Gfx();
    GfxSurface* back = nullptr;
    GfxSurface* backDepth = nullptr;
    // The device adds a reference to each surface it returns, so every one fetched in this test is
    // released again. These two are kept until the end to compare with.
    d->GetRenderTarget(0, &back);
    d->GetDepthStencilSurface(&backDepth);
    CRenderTarget target;
    ASSERT_EQ(target.Create(16, 16, D3DFMT_A8R8G8B8, D3DFMT_D24S8), S_OK);
    ASSERT_EQ(target.Begin(), S_OK);
    GfxSurface* bound = nullptr;
    d->GetRenderTarget(0, &bound);
    EXPECT_EQ(bound, target.GetSurface());
    bound->Release();
    d->GetDepthStencilSurface(&bound);
    EXPECT_EQ(bound, target.GetDepthSurface());
    bound->Release();
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0);
    ASSERT_EQ(target.End(), S_OK);
    d->GetRenderTarget(0, &bound);
    // End must bring back the very surfaces that were bound before Begin, both colour and depth,
    // or all later drawing would go into the small target.
    EXPECT_EQ(bound, back);
    bound->Release();
    d->GetDepthStencilSurface(&bound);
    EXPECT_EQ(bound, backDepth);
    bound->Release();
    std::vector<uint32_t> px;
    ASSERT_EQ(d->ReadPixels(target.GetSurface(), px), S_OK);
    // The clear was made between Begin and End, so the green in the target shows that it was
    // really bound then. Any pixel would do, as the whole surface was cleared.
    EXPECT_EQ(px[5], 0xFF00FF00u);

    // Without a depth format Begin binds no depth surface.
    CRenderTarget flat;
    ASSERT_EQ(flat.Create(16, 16, D3DFMT_A8R8G8B8, 0), S_OK);
    ASSERT_EQ(flat.Begin(), S_OK);
    d->GetDepthStencilSurface(&bound);
    // bound still holds the old depth surface's address from the check above, so this passes only
    // if the device itself writes null.
    EXPECT_EQ(bound, nullptr);
    if (bound)
        bound->Release();
    EXPECT_EQ(flat.End(), S_OK);

    // A target whose texture was refused cannot be bound, and the old
    // target stays.
    CRenderTarget refused;
    // A size of 0 by 0 makes the texture creation fail, which leaves the target without a surface
    // to bind.
    EXPECT_LT(refused.Create(0, 0, D3DFMT_A8R8G8B8, 0), 0);
    EXPECT_NE(MainLog().find("D3DXCreateTexture FAILED!!!!!!!!!!!!!! FAILURE just around the corner!!!! hr = "),
              std::string::npos);
    EXPECT_LT(refused.Begin(), 0);
    d->GetRenderTarget(0, &bound);
    // The failed Begin must not have unbound anything on its way out.
    EXPECT_EQ(bound, back);
    bound->Release();
    back->Release();
    backDepth->Release();
}

TEST(WaterGeometry, GridAndStrip) {
    std::vector<float> grid(CWater::kVertices * 3);
    CWater::FillGrid(grid.data());
    // Vertex 17 is the second in the second row of 16, so both of its coordinates are one step of
    // 1/15. Vertex 255 is the far corner at (1, 1).
    EXPECT_FLOAT_EQ(grid[17 * 3 + 0], 1.0f / 15.0f);
    EXPECT_FLOAT_EQ(grid[17 * 3 + 1], 1.0f / 15.0f);
    EXPECT_FLOAT_EQ(grid[255 * 3 + 0], 1.0f);
    EXPECT_FLOAT_EQ(grid[255 * 3 + 1], 1.0f);
    EXPECT_FLOAT_EQ(grid[255 * 3 + 2], 0.0f);

    // Filled with 0xFFFF, which is no vertex of the grid, so that places the writer did not touch
    // can be told from written ones.
    std::vector<uint16_t> strip(CWater::kIndexBufferBytes / 2, 0xFFFF);
    const int32_t n = CWater::FillStrip(strip.data());
    // 15 rows of 36 indices: 32 for the vertex pairs and 4 for the join to the next row.
    EXPECT_EQ(n, 540);
    EXPECT_EQ(n - 3, CWater::kPrimitives);
    const std::vector<uint16_t> head(strip.begin(), strip.begin() + 6);
    EXPECT_EQ(head, (std::vector<uint16_t>{0, 16, 1, 17, 2, 18}));
    const std::vector<uint16_t> rowEnd(strip.begin() + 30, strip.begin() + 36);
    // Starts at the row's last pair, 15 and 31, and goes on with the join: 31 twice, then 16
    // twice, which is where the next row begins.
    EXPECT_EQ(rowEnd, (std::vector<uint16_t>{15, 31, 31, 31, 16, 16}));
    for (int32_t i = 0; i < n; ++i)
        EXPECT_LT(strip[size_t(i)], CWater::kVertices) << i;
    EXPECT_EQ(strip[540], 0xFFFF);  // the rest of the buffer is not written
}

TEST(WaterGeometry, QuadRegisters) {
    const float a[3] = {100, 200, 65}, b[3] = {-100, 200, 65}, c[3] = {30, 10, 65}, d[3] = {-30, 10, 65};
    float r[5][4];
    CWater::QuadRegisters(a, b, c, d, r);
    // Register 0 holds the lengths of two edges: a to b is 200 and c to d is 60. The corners
    // follow in registers 1 to 4. Only their first 12 bytes, x, y and z, are compared.
    EXPECT_FLOAT_EQ(r[0][0], 200.0f);
    EXPECT_FLOAT_EQ(r[0][1], 60.0f);
    EXPECT_EQ(std::memcmp(r[1], a, 12), 0);
    EXPECT_EQ(std::memcmp(r[4], d, 12), 0);
}

// A water whose buffers were refused (here: no device at all) is not ready
// and draws nothing, whatever the camera sees.
TEST(WaterGeometry, WithoutItsBuffersItDrawsNothing) {
    ASSERT_EQ(CD3dDevice::Instance(), nullptr);
    SetWaterLevel(65.0f);
    CWater water;
    EXPECT_FALSE(water.IsReady());
    EXPECT_EQ(water.GetPrimitiveCount(), 0);
    FreeCamera camera;
    camera.SetProjection(0.7853982f, 1.0f, 1.0f, 1500.0f);
    // The camera looks down at the water, so only the missing buffers can be the reason that
    // nothing is drawn.
    camera.Look(Vector3(0, 0, 150), Vector3(0, 200, 65));
    // S_FALSE is a success code, so a caller that tests with FAILED does not take skipped water
    // for an error.
    EXPECT_EQ(water.Render(camera, nullptr, nullptr), S_FALSE);
}

class WaterTest : public scenetest::SceneDeviceTest {};

TEST_F(WaterTest, BuildsItsBuffersAndDrawsOnlyWhenThePlaneIsSeen) {
    SetWaterLevel(65.0f);
    CWater water;
    ASSERT_TRUE(water.IsReady());
    EXPECT_EQ(water.GetPrimitiveCount(), 537);
    EXPECT_NE(water.GetNoiseTexture(), nullptr);
    void* data = nullptr;
    ASSERT_EQ(water.GetIndexBuffer()->Lock(0, 0, &data, 0), S_OK);
    // The last index written is the first vertex of the last row: 16 * 14 + 16 = 240.
    EXPECT_EQ(static_cast<uint16_t*>(data)[539], 240);
    water.GetIndexBuffer()->Unlock();

    FreeCamera camera;
    camera.SetProjection(0.7853982f, 1.0f, 1.0f, 1500.0f);
    // Looking up: the plane is not seen, nothing is drawn.
    camera.Look(Vector3(0, 0, 100), Vector3(0, 100, 200));
    device->ResetFrameStats();
    EXPECT_EQ(water.Render(camera, nullptr, nullptr), S_FALSE);
    EXPECT_EQ(device->mStats[1].calls, 0);
    // Looking down: one strip of 537 triangles over the water.
    camera.Look(Vector3(0, 0, 150), Vector3(0, 200, 65));
    // Copies 12 bytes starting at x, which relies on y and z following it in memory without gaps.
    std::memcpy(FXScene().eye, &camera.mEye.x, 12);
    Gfx()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    // Sets the counts back so that they cover the next Render alone.
    device->ResetFrameStats();
    EXPECT_EQ(water.Render(camera, nullptr, nullptr), S_OK);
    EXPECT_EQ(device->mStats[1].calls, 1);
    EXPECT_EQ(device->mStats[1].primitives, 537);
    // c31 holds the edge lengths, c36..c39 the view-projection rows.
    const float* c = Gfx()->VertexShaderConstants();
    // Each register is four floats, so c31 starts at 31 * 4. The part of the plane that the camera
    // sees gets wider with distance, which makes the first edge longer than the second.
    EXPECT_GT(c[31 * 4], c[31 * 4 + 1]);
    // Element 1 of the matrix must land in the second component of c36. A transposed upload would
    // put element 4 there.
    EXPECT_FLOAT_EQ(c[36 * 4 + 1], camera.mViewProjection.Data()[1]);
    // Water covers the lower middle of the picture.
    const std::vector<uint32_t> px = Pixels();
    // Row 120, column 64 of a picture 128 pixels wide. The clear colour is black, so a bluish
    // pixel can only come from the water.
    const uint32_t w = px[120 * 128 + 64];
    EXPECT_GT(B(w), R(w)) << std::hex << w;
    EXPECT_NE(w, 0xFF000000u);
}

}  // namespace
