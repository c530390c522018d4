// The sound tool's markers drawn over the sample level's ground: crosses,
// stems and speakers of every placed sound; the selected one also shows its
// box and its two circles, which follow the terrain half a metre above it.
// The fog state is left as it was found.

#include <cmath>

#include "Engine/graphics/D3dDevice.h"
#include "Engine/scene/Camera.h"
#include "graphics/test_mesh_env.h"
#include "tests/sound/SoundTestEnv.h"
#include "tests/support/RequireGfx.h"

using namespace soundtest;

namespace {

// Renders the sound editor's markers into a small in-memory window, reads the pixels back and
// compares them with world points projected in software. The marker test places sounds through
// Add, sets a camera, calls Draw and then asks Shows whether a colour lies near a point. The
// camera must be updated first, because Project reads its view and projection matrix. The ground
// in the fixture supplies the heights that the circles should follow.
constexpr int kSize = 128;
constexpr uint32_t kYellow = 0xFFFF00, kGreen = 0x00FF00, kOrange = 0xFF0F00;

// Any eye and target passes unchanged, so no rule about where a camera may stand bends the test's
// view.
class FixedCamera : public CCamera {
public:
    bool AcceptEyeTarget(Vector3&, Vector3&) override { return true; }
    void OnReject() override {}
};

class MarkerPixels : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        meshtest::EnsureManagers();
        REQUIRE_GFX();
        window = std::make_unique<CMemoryWindow>(kSize, kSize);
        // The options get the window's own size, since Project scales to kSize and Draw discards a
        // picture with any other pixel count.
        VideoOptions::Instance()->XRes.Set(kSize);
        VideoOptions::Instance()->YRes.Set(kSize);
        VideoOptions::Instance()->FS.Set(0);
        device = std::make_unique<CD3dDevice>();
        ASSERT_EQ(device->Init(window.get()), S_OK);
        ground = std::make_unique<Ground>(Assets());
        // The distances 3 and 6 are the radii at which the first test later looks for the two
        // circles.
        WriteTable({{"amb_bell", "bell.wav", "3d", "MinDistance=\"3\" MaxDistance=\"6\""}});
        WriteTone("bell.wav", 0.2);
        Start();
    }
    void TearDown() override {
        SoundTest::TearDown();
        // The device goes before the window whose pointer it got in Init.
        device.reset();
        window.reset();
    }

    // The manager gets the raw pointer and must return the same one; nothing here deletes it. The
    // elevation counts upwards from mPosition.
    CStaticSound* Add(float x, float y, float elevation) {
        auto* r = new CStaticSound;
        r->mId = String(u"amb_bell");
        r->mPosition = Vector3(x, y, 0);
        r->mElevation = elevation;
        r->mPeriod = r->mDelta = 10;
        EXPECT_EQ(manager->AddStaticSound(r), r);
        return r;
    }
    // The steepest place facing the camera: where the ground 6 m north and
    // south of a point differs most.
    Vector3 FindSlope(float* rise) const {
        Vector3 best;
        *rise = 0.0f;
        // Samples run from 40 to 976 in both directions. On flat ground rise stays 0 and no point
        // is chosen, so a caller has to check rise before it uses the result.
        for (float y = 40; y < 980; y += 8)
            for (float x = 40; x < 980; x += 8) {
                // Only the north-south difference counts: heights of 12 and 5 give 7.
                const float d = std::fabs(ground->Height(x, y + 6) - ground->Height(x, y - 6));
                if (d > *rise) {
                    *rise = d;
                    best = Vector3(x, y, ground->Height(x, y));
                }
            }
        return best;
    }
    std::vector<uint32_t> Draw(const FixedCamera& camera) {
        GfxDevice* gfx = device->GetDevice();
        EXPECT_EQ(device->BeginScene(), S_OK);
        // Opaque black matches none of the marker colours, so a coloured pixel must have been
        // drawn after this.
        gfx->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        manager->GetSoundEditor().Render(&camera);
        EXPECT_EQ(device->EndScene(), S_OK);
        GfxSurface* back = nullptr;
        std::vector<uint32_t> px;
        EXPECT_EQ(gfx->GetRenderTarget(0, &back), S_OK);
        if (back) {
            EXPECT_EQ(gfx->ReadPixels(back, px), S_OK);
            back->Release();
        }
        // A failed or odd-sized read becomes a black picture, which keeps the index in Shows
        // within bounds.
        if (px.size() != size_t(kSize * kSize)) px.assign(size_t(kSize * kSize), 0u);
        return px;
    }
    // Where a world point lands on the picture; false behind the eye.
    static bool Project(const FixedCamera& c, const Vector3& p, int& px, int& py) {
        const Matrix4& m = c.mViewProjection;
        float v[4];
        for (int i = 0; i < 4; ++i) v[i] = p.x * m.m[0][i] + p.y * m.m[1][i] + p.z * m.m[2][i] + m.m[3][i];
        if (v[3] <= 0.0f) return false;
        // After the division x runs from -1 to 1 rightwards and y upwards, so y is flipped: 0.5
        // and 0.25 land on pixel 96, 48. Floor puts a point just off the left edge at -1, where a
        // plain cast would move it to 0.
        px = int(std::floor((v[0] / v[3] + 1.0f) * 0.5f * kSize));
        py = int(std::floor((1.0f - v[1] / v[3]) * 0.5f * kSize));
        return px >= 0 && py >= 0 && px < kSize && py < kSize;
    }
    // Whether a pixel of that colour lies within one pixel of the point.
    static bool Shows(const std::vector<uint32_t>& px, const FixedCamera& c, const Vector3& p, uint32_t rgb) {
        int x = 0, y = 0;
        // A point off the picture counts as not shown, so a check for absence needs its own
        // Project call first.
        if (!Project(c, p, x, y)) return false;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int xx = x + dx, yy = y + dy;
                // The bounds come first: without them x = -1 would read the last pixel of the row
                // above.
                if (xx >= 0 && yy >= 0 && xx < kSize && yy < kSize && (px[size_t(yy * kSize + xx)] & 0xFFFFFF) == rgb)
                    return true;
            }
        return false;
    }

    std::unique_ptr<CMemoryWindow> window;
    std::unique_ptr<CD3dDevice> device;
};

}  // namespace

TEST_F(MarkerPixels, PlacedSoundsShowTheirMarkersAndTheSelectionItsCirclesOnTheGround) {
    float rise = 0.0f;
    const Vector3 slope = FindSlope(&rise);
    ASSERT_GT(rise, 5.0f) << "the sample level has slopes";
    CStaticSound* selected = Add(slope.x, slope.y, 6.0f);
    // About 8.5 m away, the second sound keeps its cross outside the selected one's 6 m circle.
    CStaticSound* other = Add(slope.x - 8, slope.y - 3, 4.0f);
    manager->GetSoundEditor().Select(selected);

    FixedCamera camera;
    camera.SetProjection(1.0f, 1.0f, 1.0f, 1000.0f);
    camera.SetEyeTarget(slope + Vector3(0, -17, 16), slope + Vector3(0, 1, 1));
    camera.Update(Vector3());
    const std::vector<uint32_t> px = Draw(camera);

    for (const CStaticSound* r : {selected, other}) {
        SCOPED_TRACE(r == selected ? "selected" : "other");
        const Vector3 at = r->mPosition;
        const Vector3 top = at + Vector3(0, 0, r->mElevation);
        EXPECT_TRUE(Shows(px, camera, at + Vector3(0, -1, 0), kYellow)) << "cross, near side";
        EXPECT_TRUE(Shows(px, camera, at + Vector3(0.5f, 0.5f, 0), kYellow)) << "cross, diagonal";
        EXPECT_TRUE(Shows(px, camera, at + Vector3(0, 0, r->mElevation * 0.5f), kGreen)) << "stem";
        EXPECT_TRUE(Shows(px, camera, top + Vector3(1.864f, 1.24f, 0.0f), kGreen)) << "speaker mouth";
        EXPECT_TRUE(Shows(px, camera, top + Vector3(1.523f, -0.94f, -0.9f), kGreen)) << "speaker side";
        EXPECT_EQ(Shows(px, camera, at + Vector3(1, -1, 1), kOrange), r == selected) << "box edge";
    }
    // The circles of 3 and 6 m stand half a metre above the ground under
    // them, wherever it rises or falls: where a circle at the centre's height
    // would show far from both, nothing is drawn.
    std::vector<std::pair<int, int>> drawn;
    // 800 steps put neighbouring points of the larger circle less than 5 cm apart, so the list has
    // no gaps that a probe could mistake for empty ground.
    for (float radius : {3.0f, 6.0f})
        for (int i = 0; i < 800; ++i) {
            const float angle = float(i) / 800.0f * float(M_PI) * 2.0f;
            const float x = selected->mPosition.x + radius * std::cos(angle);
            const float y = selected->mPosition.y + radius * std::sin(angle);
            int sx = 0, sy = 0;
            if (Project(camera, Vector3(x, y, ground->Height(x, y) + 0.5f), sx, sy)) drawn.push_back({sx, sy});
        }
    for (const CStaticSound* r : {selected, other})  // the crosses are yellow too
        for (float u = -1.0f; u <= 1.0f; u += 0.125f)
            for (float v = -1.0f; v <= 1.0f; v += 0.125f) {
                int sx = 0, sy = 0;
                if (Project(camera, r->mPosition + Vector3(u, v, 0), sx, sy)) drawn.push_back({sx, sy});
            }
    // A probe has to be at least 4 pixels away on one axis from each listed point, because Shows
    // itself looks one pixel around.
    auto farFromDrawn = [&](int x, int y) {
        for (const auto& d : drawn)
            if (std::abs(d.first - x) <= 3 && std::abs(d.second - y) <= 3) return false;
        return true;
    };
    // Counts the absence checks that really ran; if all probes were skipped, the test would prove
    // nothing about the terrain.
    int followed = 0;
    for (float radius : {3.0f, 6.0f})
        for (int i = 0; i < 200; i += 25) {
            const float angle = float(i) / 200.0f * float(M_PI) * 2.0f;
            const float x = selected->mPosition.x + radius * std::cos(angle);
            const float y = selected->mPosition.y + radius * std::sin(angle);
            const Vector3 onGround(x, y, ground->Height(x, y) + 0.5f);
            SCOPED_TRACE(testing::Message() << "radius " << radius << " step " << i);
            EXPECT_TRUE(Shows(px, camera, onGround, kYellow));
            const Vector3 flat(x, y, selected->mPosition.z + 0.5f);
            int fx = 0, fy = 0;
            if (Project(camera, flat, fx, fy) && farFromDrawn(fx, fy)) {
                EXPECT_FALSE(Shows(px, camera, flat, kYellow));
                ++followed;
            }
        }
    EXPECT_GE(followed, 2);  // where the ground leaves the centre's height, the circle follows it
}

TEST_F(MarkerPixels, DrawingLeavesTheFogStateAsFound) {
    FixedCamera camera;
    camera.SetEyeTarget(Vector3(0, -10, 10), Vector3());
    camera.Update(Vector3());
    // Both values are tried, so a renderer that simply leaves fog on or off fails one round.
    for (uint32_t fog : {1u, 0u}) {
        SCOPED_TRACE(fog);
        device->SetRenderState(D3DRS_FOGENABLE, fog);
        Draw(camera);  // an empty list
        // 7 is neither state, so a query that writes nothing shows up.
        uint32_t now = 7;
        device->GetRenderState(D3DRS_FOGENABLE, &now);
        EXPECT_EQ(now, fog);
        Add(1, 1, 2);
        manager->GetSoundEditor().Select(manager->GetStaticSounds().back());
        Draw(camera);
        device->GetRenderState(D3DRS_FOGENABLE, &now);
        EXPECT_EQ(now, fog);
        manager->ClearStaticSounds();
    }
}
