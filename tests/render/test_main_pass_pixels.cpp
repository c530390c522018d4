// The main pass's editing overlays over the sample level: selection boxes
// and sound markers by edit mask, zone outlines as 2 m ribbons on the ground
// in their list's colour (pulsing when selected), and an outline longer than
// the ribbon's buffer drawn whole; and a house, a tree and the lake each
// where they belong. Frames are saved as PNG.

#include <algorithm>
#include <cmath>

#include "Engine/math/Polygon.h"
#include "Engine/scene/EditorServices.h"
#include "Engine/sound/SndMan.h"
#include "Engine/sound/StaticSound.h"
#include "Engine/objects/EditSelection.h"
#include "tests/render/RenderTestEnv.h"

namespace {

using namespace rendertest;

class MainPassPixels : public RenderTest {
protected:
    MainPassPixels() { width = 256, height = 192; }
    void SetUp() override {
        RenderTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        saved = EditorServices();
        EditorServices() = EditorServiceHooks();
        WithoutFogOrPulse();
    }
    void TearDown() override {
        EditorServices() = saved;
        sounds.reset();
        RenderTest::TearDown();
    }
    // A closed outline of n points on a circle about the meadow at (120, 420).
    static CPolygon Circle(int n, float radius) {
        CPolygon p;
        for (int i = 0; i < n; ++i) {
            const double a = 2.0 * 3.14159265358979323846 * double(i) / double(n);
            p.AddPoint(Point2d{120.0 + radius * std::cos(a), 420.0 + radius * std::sin(a)});
        }
        return p;
    }
    // The ribbon's colour over the plain frame's pixel: the list colour
    // blended by its alpha.
    static bool Blended(uint32_t plain, uint32_t drawn, uint32_t colour, int tolerance, std::string* why) {
        return RenderTest::Blended(plain, drawn, colour, int(colour >> 24), tolerance, why);
    }

    EditorServiceHooks saved;
    std::unique_ptr<CSndMan> sounds;
};

TEST_F(MainPassPixels, EditMaskShowsObjectBoxesOrSoundMarkers) {
    CSimpleObject* house = Place<CSimpleObject>(u"house", Ground(120, 420));
    ASSERT_NE(house, nullptr);
    CEditSelection selection;
    ASSERT_TRUE(selection.Add(house));
    EditorServices().objectSelection = [&] { return &selection; };
    // A sound manager without a device keeps its placed sounds and draws them.
    if (!SoundOptions::Instance())
        new SoundOptions;  // lives as long as the process
    sounds = std::make_unique<CSndMan>();
    gSndMan = sounds.get();
    auto* sound = new CStaticSound;
    sound->mId = String(u"amb_bell");
    sound->mPosition = Vector3(150, 420, 0);
    sound->mElevation = 3.0f;
    sound->mPeriod = sound->mDelta = 10;
    ASSERT_EQ(sounds->AddStaticSound(sound), sound);
    Look(Vector3(135, 380, Ground(135, 420).z + 30.0f), Ground(135, 420));

    // Box edges are green and change the frame only about the house; the
    // marker's cross is yellow.
    int hx = 0, hy = 0;
    ASSERT_TRUE(Project(house->GetPosition() + Vector3(0, 0, 3), hx, hy));
    const std::vector<uint32_t> plain = FrameWith(1, "overlay_none");
    auto count = [&](const std::vector<uint32_t>& px, int* green, int* yellow) {
        *green = *yellow = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint32_t c = At(px, x, y), p = At(plain, x, y);
                if (R(c) > 200 && G(c) > 200 && B(c) < 60)
                    ++*yellow;
                const int change = std::abs(R(c) - R(p)) + std::abs(G(c) - G(p)) + std::abs(B(c) - B(p));
                if (change > 60 && G(c) > R(c) + 40 && G(c) > B(c) + 40 && std::abs(x - hx) < 40 &&
                    std::abs(y - hy) < 40)
                    ++*green;
            }
    };
    int green = 0, yellow = 0;
    count(plain, &green, &yellow);
    EXPECT_EQ(yellow, 0);
    count(FrameWith(0x88, "overlay_boxes"), &green, &yellow);
    EXPECT_GT(green, 30);
    EXPECT_EQ(yellow, 0) << "sound markers only with the sound mask alone";
    count(FrameWith(0x80, "overlay_sounds"), &green, &yellow);
    EXPECT_GT(yellow, 5);
    EXPECT_EQ(green, 0) << "no boxes without mask 0x08";
    gSndMan = nullptr;
}

TEST_F(MainPassPixels, AZoneOutlineIsATwoMetreRibbonInItsListsColour) {
    // A square of 40 m on the meadow with a point every 2 m, so the ribbon
    // follows the ground between its corners.
    CPolygon square;
    auto edge = [&](float x0, float y0, float x1, float y1) {
        for (int k = 0; k < 20; ++k)
            square.AddPoint(Point2d{x0 + (x1 - x0) * k / 20.0, y0 + (y1 - y0) * k / 20.0});
    };
    edge(100, 400, 140, 400);
    edge(140, 400, 140, 440);
    edge(140, 440, 100, 440);
    edge(100, 440, 100, 400);
    const CPolygon* selected = nullptr;
    int32_t listOfSquare = 1;
    EditorServices().zoneList = [&](int32_t list, std::vector<const CPolygon*>& out) {
        if (list == listOfSquare)
            out.push_back(&square);
    };
    EditorServices().zoneEditor = [&](ZoneEditorView* view) {
        view->selected = selected;
        view->selectedValid = true;
        return true;
    };
    Look(Vector3(120, 365, Ground(120, 400).z + 22.0f), Ground(120, 415));
    const std::vector<uint32_t> plain = FrameWith(1, "zone_plain");

    // At t = 0 the selected polygon of list 1 carries 64 more green, of
    // list 2 full red.
    EXPECT_EQ(CEditorRenderer::PulsingColor(1, 0.0), 0x5F00BF00u);
    EXPECT_EQ(CEditorRenderer::PulsingColor(2, 0.0), 0x5FFF0000u);
    struct Case {
        int32_t list;
        bool selected;
        uint32_t colour;
        const char* name;
    };
    const Case cases[] = {{1, false, 0x5F007F00u, "zone_list1"},
                          {1, true, 0x5F00BF00u, "zone_list1_selected"},
                          {2, true, 0x5FFF0000u, "zone_list2_selected"},
                          {3, false, 0x5F00007Fu, "zone_list3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        listOfSquare = c.list;
        selected = c.selected ? &square : nullptr;
        const std::vector<uint32_t> drawn = FrameWith(CEditorRenderer::kMaskZones, c.name);
        // Along the near edge: half a metre and 1.5 m up the ribbon take its
        // colour; 3 m up shows what was there before.
        for (float x = 106; x <= 134; x += 7) {
            const Vector3 g = Ground(x, 400);
            std::string why;
            for (float up : {0.5f, 1.5f})
                EXPECT_TRUE(Blended(Under(plain, g + Vector3(0, 0, up)), Under(drawn, g + Vector3(0, 0, up)),
                                    c.colour, 12, &why))
                    << x << " +" << up << ": " << why;
            const uint32_t above = Under(drawn, g + Vector3(0, 0, 3.0f)), before = Under(plain, g + Vector3(0, 0, 3.0f));
            EXPECT_LE(std::abs(R(above) - R(before)) + std::abs(G(above) - G(before)) + std::abs(B(above) - B(before)),
                      6)
                << x;
        }
    }
}

TEST_F(MainPassPixels, A2000PointOutlineIsDrawnWhole) {
    // 2000 points: more than one draw of the 2048-vertex ribbon holds.
    const CPolygon circle = Circle(2000, 25.0f);
    EditorServices().contourList = [&](int32_t list, std::vector<const CPolygon*>& out) {
        if (list == 1)
            out.push_back(&circle);
    };
    Look(Vector3(120, 350, Ground(120, 420).z + 45.0f), Ground(120, 420));
    const std::vector<uint32_t> plain = FrameWith(1, "long_outline_plain");
    const std::vector<uint32_t> drawn = FrameWith(CEditorRenderer::kMaskContours, "long_outline");
    // Around the ring, but where the eye sees the ribbon edge on (about
    // 201 and 339 degrees); from 184 degrees on the points lie past the
    // first draw's 1023 segments.
    int checked = 0;
    for (int degrees : {20, 40, 60, 80, 100, 120, 140, 160, 240, 260, 280, 300}) {
        const double a = degrees * 3.14159265358979323846 / 180.0;
        const Vector3 g = Ground(120.0f + 25.0f * float(std::cos(a)), 420.0f + 25.0f * float(std::sin(a)));
        std::string why;
        EXPECT_TRUE(Blended(Under(plain, g + Vector3(0, 0, 1)), Under(drawn, g + Vector3(0, 0, 1)),
                            CEditorRenderer::BaseColor(1), 14, &why))
            << degrees << ": " << why;
        ++checked;
    }
    EXPECT_EQ(checked, 12);
    // The outline leaves culling on, as the passes after it expect.
    EXPECT_EQ(renderer->DrawOutline(circle, CEditorRenderer::kWhiteOutline), S_OK);
    uint32_t cull = 0;
    device->GetRenderState(D3DRS_CULLMODE, &cull);
    EXPECT_EQ(cull, uint32_t(D3DCULL_CCW));
}

TEST_F(MainPassPixels, TerrainObjectTreeAndWaterEachWhereTheyBelong) {
    // On the shore of the valley's lake: the first dry ground north of the
    // flooded floor at (546, 500), a house and a tree on it, the lake beyond.
    Vector3 shore = Ground(546, 500);
    ASSERT_LT(shore.z, 60.0f);
    for (float y = 500; y > 300 && shore.z < 68.0f; y -= 2)
        shore = Ground(546, y);
    ASSERT_GE(shore.z, 68.0f);
    const Vector3 house = Ground(shore.x - 12, shore.y - 12), tree = Ground(shore.x + 12, shore.y - 12);
    const Vector3 water(546, 500, 65), meadow = Ground(shore.x, shore.y - 30);
    Look(Vector3(shore.x, shore.y - 70, shore.z + 30), Vector3(546, shore.y + 10, 65));
    const std::vector<uint32_t> plain = FrameWith(1, "picture_plain");
    Place<CSimpleObject>(u"house", house);
    Place<CTreeObject>(u"oak", tree);
    Look(Vector3(shore.x, shore.y - 70, shore.z + 30), Vector3(546, shore.y + 10, 65));
    ASSERT_EQ(map->GetSimpleObjects().size(), 1u);
    const std::vector<uint32_t> px = FrameWith(1, "picture");
    auto differs = [&](const Vector3& p) {
        const uint32_t a = Under(plain, p), b = Under(px, p);
        return std::abs(R(a) - R(b)) + std::abs(G(a) - G(b)) + std::abs(B(a) - B(b));
    };
    // The house and the tree's crown stand where they were placed.
    EXPECT_GT(differs(house + Vector3(0, 0, 3)), 60);
    const float top = map->GetTreeBins()[0][0]->GetBox()->max.z;
    const uint32_t crown = Under(px, tree + Vector3(0, 0, (top - tree.z) * 0.7f));
    EXPECT_GT(differs(tree + Vector3(0, 0, (top - tree.z) * 0.7f)), 30);
    EXPECT_GT(G(crown), R(crown)) << std::hex << crown;
    // The lake is blue, the meadow in front green, neither changed by them.
    const uint32_t lake = Under(px, water), grass = Under(px, meadow);
    EXPECT_GT(B(lake), R(lake) + 20) << std::hex << lake;
    EXPECT_GT(G(grass), R(grass) + 10) << std::hex << grass;
    EXPECT_LT(differs(water), 12);
    EXPECT_LT(differs(meadow), 12);
}

}  // namespace
