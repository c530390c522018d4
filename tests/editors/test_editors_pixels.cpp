// What the designer sees of the zones and covers editors in the editor's
// frame over the sample level: the picked zone's vertex markers (yellow for
// the selected vertex, dark for the others), cover markers red, green and
// blue by state (translucent, bright when selected, faint beside a
// selection, each drawn once), the yellow fence of a rectangle selection,
// and 3,000 covers of alternating states. Frames are saved as PNG.

#include <algorithm>
#include <cmath>
#include <memory>

#include "Engine/editors/CoversEdit.h"
#include "Engine/editors/EditorsModule.h"
#include "Engine/editors/ZonesEdit.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/interface/LevelHooks.h"
#include "Engine/scene/EditorServices.h"
#include "ailib/AreaPolygon.h"
#include "ailib/CoverPoint.h"
#include "tests/scene/render/RenderTestEnv.h"

class CEditorManagerAccess {
public:
    static void PointAt(CEditorManager& e, const Vector3& p) {
        e.mPickRayOrigin = p + Vector3(0.0f, 0.0f, 500.0f);
        e.mPickRayDirection = Vector3(0.0f, 0.0f, -1.0f);
        e.mPickedPoint = p;
        e.mPickValid = 1;
    }
};

namespace {

using namespace rendertest;

double ClockAtZero() { return 0.0; }

class EditorPixels : public RenderTest {
protected:
    EditorPixels() { width = 256, height = 192; }
    void SetUp() override {
        RenderTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        saved = EditorServices();
        LevelHooks() = LevelHookSet{};
        InstallEditorsModule();
        manager = std::make_unique<CEditorManager>();
        manager->ResetLevel();
        manager->ResetZoneTrees(terrain->GetBounds());
        CEditorRenderer::SetFogStart(2500.0f);
        CEditorRenderer::SetFogEnd(2500.0f);
        renderer->SetClock(&ClockAtZero);
        covers = static_cast<CCoversEdit*>(manager->GetCoversEditor());
        zones = static_cast<CZonesEdit*>(manager->GetZonesEditor());
        ASSERT_TRUE(covers && zones);
        covers->SetActive(true);
    }
    void TearDown() override {
        manager.reset();
        LevelHooks() = LevelHookSet{};
        EditorServices() = saved;
        RenderTest::TearDown();
    }
    void PointAt(float x, float y) { CEditorManagerAccess::PointAt(*manager, Ground(x, y)); }
    void PlaceCover(float x, float y, int32_t state) {
        PointAt(x, y);
        covers->PlaceCover(CoverParams{1.0f, state});
    }
    std::vector<uint32_t> FrameWith(int32_t mask, const char* name) {
        renderer->mEditMask = mask;
        Frame();
        Save(name);
        return Pixels();
    }
    uint32_t Under(const std::vector<uint32_t>& px, const Vector3& p) {
        int x = 0, y = 0;
        EXPECT_TRUE(Project(p, x, y));
        return At(px, std::clamp(x, 0, width - 1), std::clamp(y, 0, height - 1));
    }
    // colour with alpha a over the plain pixel, per channel within tolerance.
    static bool Blended(uint32_t plain, uint32_t drawn, uint32_t rgb, int a, int tolerance, std::string* why) {
        const int src[3] = {R(rgb), G(rgb), B(rgb)}, dst[3] = {R(plain), G(plain), B(plain)};
        const int got[3] = {R(drawn), G(drawn), B(drawn)};
        for (int i = 0; i < 3; ++i) {
            const int want = (a * src[i] + (255 - a) * dst[i]) / 255;
            if (std::abs(got[i] - want) > tolerance) {
                *why = "channel " + std::to_string(i) + ": want " + std::to_string(want) + " got " +
                       std::to_string(got[i]);
                return false;
            }
        }
        return true;
    }
    // Pixels of a window about a world point that satisfy a test.
    template <class Test>
    int CountNear(const std::vector<uint32_t>& px, const Vector3& p, int half, Test test) {
        int cx = 0, cy = 0;
        Project(p, cx, cy);
        int n = 0;
        for (int y = std::max(0, cy - half); y <= std::min(height - 1, cy + half); ++y)
            for (int x = std::max(0, cx - half); x <= std::min(width - 1, cx + half); ++x)
                n += test(At(px, x, y)) ? 1 : 0;
        return n;
    }
    static bool Yellow(uint32_t c) { return R(c) > 200 && G(c) > 200 && B(c) < 70; }

    EditorServiceHooks saved;
    std::unique_ptr<CEditorManager> manager;
    CCoversEdit* covers = nullptr;
    CZonesEdit* zones = nullptr;
};

TEST_F(EditorPixels, VertexMarkersOfThePickedZone) {
    auto zone = std::make_unique<CAreaPolygon>(kAreaVehicleBounding, true);
    for (Point2d p : {Point2d{110, 410}, Point2d{130, 410}, Point2d{130, 430}, Point2d{110, 430}})
        zone->AddPoint(p);
    manager->VehicleZones().push_back(std::move(zone));
    zones->SetMode(CZonesEdit::kModeVehicle);
    Look(Vector3(120, 385, Ground(120, 410).z + 14.0f), Ground(120, 418));
    const std::vector<uint32_t> plain = FrameWith(1, "zones_no_pick");
    // The zone picked, its first vertex selected.
    PointAt(120, 420);
    ASSERT_TRUE(zones->PickZone());
    PointAt(110, 410);
    ASSERT_TRUE(zones->PickVertex());
    EXPECT_EQ(zones->GetSelectedVertex(), 0);
    const std::vector<uint32_t> drawn = FrameWith(1, "zones_vertex_markers");
    const Vector3 first = Ground(110, 410) + Vector3(0, 0, 0.75f), second = Ground(130, 410) + Vector3(0, 0, 0.75f);
    EXPECT_GT(CountNear(drawn, first, 14, Yellow), 10) << "the selected vertex's cube";
    EXPECT_EQ(CountNear(plain, first, 14, Yellow), 0);
    auto dark = [](uint32_t c) { return R(c) < 90 && B(c) < 90 && G(c) < 30 && std::abs(R(c) - B(c)) < 25; };
    EXPECT_GT(CountNear(drawn, second, 14, dark), 10) << "another vertex's dark cube";
    EXPECT_EQ(CountNear(drawn, second, 14, Yellow), 0);
    EXPECT_LE(CountNear(plain, second, 14, dark), 2);
}

TEST_F(EditorPixels, CoverMarkersByStateAndSelection) {
    const float xs[3] = {112, 120, 128};
    for (int i = 0; i < 3; ++i)
        PlaceCover(xs[i], 420, i);
    Look(Vector3(120, 400, Ground(120, 420).z + 3.0f), Ground(120, 420) + Vector3(0, 0, 1.0f));
    const std::vector<uint32_t> plain = FrameWith(1, "covers_plain");
    const uint32_t rgb[3] = {0xFF0000u, 0x00FF00u, 0x0000FFu};
    // Beside its centre line only the quad facing the eye covers a pixel:
    // one blend of the state's colour means the marker was drawn once.
    auto check = [&](const std::vector<uint32_t>& drawn, int i, int alpha) {
        const Vector3 p = Ground(xs[i], 420) + Vector3(0.3f, 0, 1.0f);
        std::string why;
        EXPECT_TRUE(Blended(Under(plain, p), Under(drawn, p), rgb[i], alpha, 14, &why))
            << "cover " << i << " alpha " << alpha << ": " << why;
    };
    const std::vector<uint32_t> none = FrameWith(0x40, "covers_none_selected");
    for (int i = 0; i < 3; ++i)
        check(none, i, 0x80);
    // The green one selected: it bright, the others faint.
    covers->SelectInRect(Rect2d{119, 419, 121, 421});
    ASSERT_EQ(covers->Selected().size(), 1u);
    const std::vector<uint32_t> one = FrameWith(0x40, "covers_one_selected");
    check(one, 0, 0x30);
    check(one, 1, 0xFF);
    check(one, 2, 0x30);
    // Without the zones bit nothing of the covers is drawn.
    const std::vector<uint32_t> off = FrameWith(1, "covers_mask_off");
    for (int i = 0; i < 3; ++i)
        check(off, i, 0);
}

TEST_F(EditorPixels, ARectangleSelectionShowsItsFence) {
    PlaceCover(120, 420, 0);
    Look(Vector3(120, 395, Ground(120, 420).z + 12.0f), Ground(120, 420));
    const std::vector<uint32_t> plain = FrameWith(0x40, "fence_none");
    auto yellowIn = [&](const std::vector<uint32_t>& px) {
        int n = 0;
        for (uint32_t c : px)
            n += Yellow(c) ? 1 : 0;
        return n;
    };
    EXPECT_EQ(yellowIn(plain), 0);
    PointAt(112, 412);
    covers->OnMouseMove(0);
    ASSERT_EQ(covers->OnMouseDown(4), 1);
    PointAt(128, 428);
    covers->OnMouseMove(4);
    const std::vector<uint32_t> fence = FrameWith(0x40, "fence_drawn");
    EXPECT_GT(yellowIn(fence), 200);
    // Its near side runs along y = 412 a metre high.
    EXPECT_TRUE(Yellow(Under(fence, Ground(116, 412) + Vector3(0, 0, 0.5f))));
    EXPECT_FALSE(Yellow(Under(fence, Ground(116, 412) + Vector3(0, 0, 1.6f))));
    covers->OnMouseUp(4);
    EXPECT_EQ(yellowIn(FrameWith(0x40, "fence_gone")), 0);
    EXPECT_EQ(covers->Selected().size(), 1u);
}

TEST_F(EditorPixels, ThreeThousandCoversOfAlternatingStates) {
    // A row along x from the meadow, every marker a colour of its own batch.
    for (int i = 0; i < 3000; ++i)
        PlaceCover(112.0f + 2.0f * float(i % 60), 420.0f + 3.0f * float(i / 60), i % 3);
    Look(Vector3(118, 396, Ground(118, 420).z + 2.0f), Ground(118, 420) + Vector3(0, 0, 1.0f));
    const std::vector<uint32_t> plain = FrameWith(1, "many_plain");
    CD3dDevice* wrapper = CD3dDevice::Instance();
    wrapper->ResetFrameStats();
    renderer->mEditMask = 0x40;
    renderer->RenderFrame(true);
    const int32_t draws = wrapper->mStats[0].calls;
    const std::vector<uint32_t> drawn = FrameWith(0x40, "many_covers");
    EXPECT_GE(draws, 3000) << "one batch per marker when every marker changes colour";
    // The nearest markers, in the front row, alternate red, green, blue.
    for (int i = 0; i < 6; ++i) {
        const uint32_t c = Under(drawn, Ground(112.0f + 2.0f * float(i), 420) + Vector3(0.3f, 0, 1.0f));
        const uint32_t p = Under(plain, Ground(112.0f + 2.0f * float(i), 420) + Vector3(0.3f, 0, 1.0f));
        const int gain[3] = {R(c) - R(p), G(c) - G(p), B(c) - B(p)};
        const int strongest = int(std::max_element(gain, gain + 3) - gain);
        EXPECT_EQ(strongest, i % 3) << "marker " << i << ": " << gain[0] << " " << gain[1] << " " << gain[2];
    }
}

}  // namespace
