// Two flags drawn through the water effect's "flag" technique with the
// sample tree's textures: each shows its side's picture, the cloth moves
// with the world time, a side beyond 1 draws nothing, and the set-up logs
// its ten steps in order.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/Texture.h"
#include "Engine/math/MathFuncs.h"
#include "Engine/scene/Flag.h"
#include "tests/scene/SceneDeviceTest.h"
#include "tests/graphics/test_resource_util.h"

namespace {

std::string MainLog() { return testsupport::ReadLog(testsupport::kMainLog); }

// The flag object and the FXScene state are shared by the whole process, so both outlive a single
// test. Each SetUp runs Init on the same object again and fills the scene state, and TearDown puts
// that state back to its defaults.
class FlagPixels : public scenetest::SceneDeviceTest {
protected:
    void SetUp() override {
        scenetest::SceneDeviceTest::SetUp();
        // A skip or fatal failure inside the base SetUp returns only from that function, so it has
        // to be checked here before anything uses the device.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The log's length before Init, so that the log test can cut off whatever was written
        // earlier.
        logStart = MainLog().size();
        ASSERT_EQ(flag.Init(), S_OK);
        // Looking north at two flags standing side by side on y = 0.
        Matrix4 view, projection;
        // From 5 units away a 0.9 radian field of view shows 5 * tan(0.45), about 2.4 units, to
        // each side of the centre, which leaves room for flags with their feet at x = -1.8 and
        // 0.3.
        const Vector3 eye(0, -5, 0.5f), at(0, 0, 0.5f), up(0, 0, 1);
        MatrixLookAtLH(&view, &eye, &at, &up);
        MatrixPerspectiveFovLH(&projection, 0.9f, 1.0f, 0.5f, 100.0f);
        const Matrix4 vp = view * projection;
        std::memcpy(FXScene().viewProjection.m, vp.m, sizeof(vp.m));
        const float sun[4] = {0, 1, -0.3f, 0}, white[4] = {1, 1, 1, 1};
        std::memcpy(FXScene().rendererLight.direction, sun, sizeof(sun));
        std::memcpy(FXScene().rendererLight.direct, white, sizeof(white));
    }
    void TearDown() override {
        FXScene() = FXSceneState();
        scenetest::SceneDeviceTest::TearDown();
    }

    // DrawOne draws only between a successful Render and EndPass, so both flags share one pass.
    // The clear to black matters to the callers, which take a pixel that isn't black for cloth.
    std::vector<uint32_t> DrawFlags(double time) {
        FXScene().worldTime = time;
        EXPECT_EQ(device->BeginScene(), S_OK);
        Gfx()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        EXPECT_TRUE(flag.Render());
        flag.DrawOne(Vector3(-1.8f, 0, 0), 0);
        flag.DrawOne(Vector3(0.3f, 0, 0), 1);
        flag.EndPass();
        EXPECT_EQ(device->EndScene(), S_OK);
        return Pixels();
    }

    // The back-buffer pixel of a world point.
    static void ScreenOf(const Vector3& p, int& x, int& y) {
        const float* m = FXScene().viewProjection.m;
        float c[4];
        // Row vector times matrix, with the translation in elements 12 to 15. c[3] is the w that
        // the lines below divide by.
        for (int i = 0; i < 4; ++i)
            c[i] = p.x * m[i] + p.y * m[4 + i] + p.z * m[8 + i] + m[12 + i];
        x = int((c[0] / c[3] * 0.5f + 0.5f) * 128.0f);
        // Clip y points up while pixel rows count down, hence the subtraction. A point at z = 0.25
        // on y = 0 gives c[1] / c[3] of about -0.104 and so row 70.
        y = int((0.5f - c[1] / c[3] * 0.5f) * 128.0f);
        // The margin keeps the caller's window of 6 columns and 4 rows around the point inside the
        // 128 x 128 picture: 119 + 6 is still 125.
        x = x < 8 ? 8 : x > 119 ? 119 : x;
        y = y < 8 ? 8 : y > 119 ? 119 : y;
    }

    CFlag& flag = GetFlag();
    size_t logStart = 0;
};

TEST_F(FlagPixels, TwoFlagsShowTheirSidesAndWave) {
    EXPECT_EQ(flag.mPrimitiveCount, 537);
    EXPECT_EQ(flag.mpFlagTexture0, flag.mpUsaTexture);
    EXPECT_NE(flag.mpFlagTexture1, nullptr);
    EXPECT_NE(flag.mpFlagTexture1, flag.mpUsaTexture);
    EXPECT_NE(flag.mpUssrTexture, nullptr);
    EXPECT_NE(flag.mpNoiseTexture, nullptr);

    const std::vector<uint32_t> first = DrawFlags(0.0);
    // Around the middle of each cloth its side's picture shows: the first
    // side's blue for side 0, the third side's grey-green for side 1.
    int blue = 0, green = 0, covered = 0;
    for (const auto& [foot, side] : {std::pair{Vector3(-1.8f, 0, 0), 0}, std::pair{Vector3(0.3f, 0, 0), 1}}) {
        int px = 0, py = 0;
        ScreenOf(foot + Vector3(0.75f, 0, 0.25f), px, py);
        for (int y = py - 4; y <= py + 4; ++y)
            for (int x = px - 6; x <= px + 6; ++x) {
                const uint32_t c = first[size_t(y) * 128 + size_t(x)];
                if (side == 0)
                    blue += B(c) > R(c) + 30 && B(c) > G(c) + 20;
                else
                    green += G(c) > B(c) && R(c) < G(c) + 5 && G(c) > 40;
            }
    }
    // Each window holds 13 x 9 = 117 pixels, so more than two thirds of them must have the side's
    // colour.
    EXPECT_GT(blue, 80);
    EXPECT_GT(green, 80);
    for (uint32_t c : first)
        covered += (c & 0xFFFFFF) != 0;
    // Between a twentieth and half of the picture must be cloth, which rules out both an empty
    // frame and one painted all over. The corner pixel must still have the clear colour.
    EXPECT_GT(covered, 128 * 128 / 20);
    EXPECT_LT(covered, 128 * 128 / 2);
    EXPECT_EQ(first[0] & 0xFFFFFF, 0u);

    // Later the cloth has moved.
    const std::vector<uint32_t> later = DrawFlags(0.3);
    int changed = 0;
    for (size_t i = 0; i < first.size(); ++i)
        changed += first[i] != later[i];
    EXPECT_GT(changed, 100);
}

TEST_F(FlagPixels, SideTwoDrawsNothingAndChangesNothing) {
    EXPECT_EQ(device->BeginScene(), S_OK);
    ASSERT_TRUE(flag.Render());
    const GfxCounters before = Gfx()->Counters();
    const int32_t draws = device->mStats[1].calls;
    float c40[4];
    std::memcpy(c40, Gfx()->VertexShaderConstants() + 4 * CFlag::kFootRegister, sizeof(c40));
    flag.DrawOne(Vector3(5, 5, 5), 2);
    // The largest unsigned value would be -1 if read as signed, and would then pass a check for an
    // upper limit alone.
    flag.DrawOne(Vector3(5, 5, 5), 0xFFFFFFFFu);
    EXPECT_EQ(Gfx()->Counters().drawCalls, before.drawCalls);
    EXPECT_EQ(Gfx()->Counters().glStateCalls, before.glStateCalls);
    EXPECT_EQ(device->mStats[1].calls, draws);
    EXPECT_EQ(std::memcmp(c40, Gfx()->VertexShaderConstants() + 4 * CFlag::kFootRegister, sizeof(c40)), 0);
    // A valid side must add exactly one draw and write its foot to the register, which shows that
    // the unchanged values above mean something.
    flag.DrawOne(Vector3(5, 5, 5), 1);
    EXPECT_EQ(device->mStats[1].calls, draws + 1);
    EXPECT_EQ(Gfx()->VertexShaderConstants()[4 * CFlag::kFootRegister], 5.0f);
    flag.EndPass();
    EXPECT_EQ(device->EndScene(), S_OK);
    // Outside Render..EndPass nothing is drawn either.
    flag.DrawOne(Vector3(5, 5, 5), 0);
    EXPECT_EQ(device->mStats[1].calls, draws + 1);
}

TEST_F(FlagPixels, InitLogsItsStepsInOrder) {
    const std::string log = MainLog().substr(logStart);
    const char* const steps[] = {"CFlag::Init:\n",
                                 "SD3dDeviceI->CreateVertexDeclaration:\n",
                                 "SD3dDeviceI->CreateVertexBuffer:\n",
                                 "CFlag::Init:Lock Unlock:\n",
                                 "CFlag::Init:CreateIndexBuffer Lock Unlock:\n",
                                 "CFlag GetResource<CTexture> waternoise:\n",
                                 "CFlag GetResource<CTexture> flag_usa:\n",
                                 "CFlag GetResource<CTexture> flag_ussr:\n",
                                 "CFlag GetResource<CTexture> flag_ger:\n",
                                 "CFlag::Init:OK\n"};
    size_t at = 0;
    for (const char* step : steps) {
        // Each search starts behind the previous match, so the steps must come in this order,
        // though other lines may stand between them. The newline in the first step keeps it from
        // matching "CFlag::Init:Lock Unlock:".
        const size_t found = log.find(step, at);
        ASSERT_NE(found, std::string::npos) << step << "in:\n" << log;
        at = found + std::strlen(step);
    }
}

TEST_F(FlagPixels, BuffersGoWithTheDevice) {
    ASSERT_NE(flag.mpVertexBuffer, nullptr);
    ASSERT_NE(flag.mpIndexBuffer, nullptr);
    device.reset();  // raises the device's release signal
    EXPECT_EQ(flag.mpVertexBuffer, nullptr);
    EXPECT_EQ(flag.mpIndexBuffer, nullptr);
    EXPECT_EQ(flag.mPrimitiveCount, 0);
    // Without buffers nothing begins.
    EXPECT_FALSE(flag.Render());
}

}  // namespace
