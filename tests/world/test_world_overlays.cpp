// The world's render targets across device loss and reset, and the scene
// pass's overlays: cover batches, mine-field markers, polygon walls in
// pieces, markers, and the lasso selection.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Engine/core/Options.h"
#include "Engine/core/Signals.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/MaterialServices.h"
#include "Engine/scene/EditorServices.h"
#include "Engine/scene/RenderTarget.h"
#include "Engine/scene/UnitServices.h"
#include "Engine/world/CameraView.h"
#include "Engine/world/World.h"
#include "ailib/CoverPoint.h"
#include "ailib/MineField.h"
#include "platform/gfx/GfxDevice.h"
#include "world/WorldTestEnv.h"

namespace {

// A placed object whose box corners the test sets.
struct Standing : CWorldObject {
    Standing() { mTypeId = kObjectSimple; }
    void Render() override {}
    HRESULT OnCreate() override { return S_OK; }
    HRESULT OnDestroy() override { return S_OK; }
    const BoxCorners& GetCorners() const override { return corners; }
    // A 2 x 2 x 8 box at (x, y); lean moves the top corners along x.
    void Put(double x, double y, float lean = 0.0f) {
        // Corners 0 to 3 are the bottom at height 0 and 4 to 7 the top at height 8, each ring
        // running (-1,-1), (1,-1), (1,1), (-1,1) about the middle. Only the top takes the lean:
        // Put(17, 10, 8) spans x 16 to 18 below and 24 to 26 above.
        for (int c = 0; c < 8; ++c) {
            const float dx = (c % 4 == 1 || c % 4 == 2) ? 1.0f : -1.0f;
            const float dy = (c % 4 >= 2) ? 1.0f : -1.0f;
            corners.c[c] = Vector3(float(x) + dx + (c >= 4 ? lean : 0.0f), float(y) + dy, c >= 4 ? 8.0f : 0.0f);
        }
    }
    BoxCorners corners;
};

// Fixture for tests that draw through a real world and then read what it wrote into the trace.
// Hooks and clock are set here once, so a test replaces only the ones it is about.
class Overlays : public worldtest::WorldTest {
protected:
    void SetUp() override {
        worldtest::WorldTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so it has to be asked about
        // here before anything uses the device.
        if (IsSkipped())
            return;
        StartAll();
        camera.Look(Vector3(0, -50, 30), Vector3(0, 0, 0));
        CameraView().camera = [this] { return &camera; };
        world = std::make_unique<CWorld>();
        // The world writes its draw lines into this vector through the pointer. Lines pile up over
        // a whole test, so a test that draws several cases clears it between them.
        world->mFrameTrace = &trace;
        GetMaterialServices().gameClock = [] { return 1.25; };
    }
    void TearDown() override {
        // These hooks are global and outlive the fixture, while some of their lambdas capture it.
        // They are emptied before the base tears down, including the AI hook that only one test
        // sets.
        AIWorld() = AIWorldHooks();
        GetMaterialServices().gameClock = nullptr;
        CameraView() = CameraViewHooks();
        worldtest::WorldTest::TearDown();
    }
    // Lines that begin with the prefix, in drawing order. rfind from position 0 can match at the
    // start only, so "markers" does not pick up "mine markers 5".
    std::vector<std::string> Matching(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& s : trace)
            if (s.rfind(prefix, 0) == 0)
                out.push_back(s);
        return out;
    }
    // The corners are set before AddObject, so the world never holds the box without them. The
    // test does not delete the object; the returned pointer serves only to ask about it later.
    Standing* Place(double x, double y, float lean = 0.0f) {
        auto* o = new Standing();
        o->Put(x, y, lean);
        world->AddObject(o);
        return o;
    }

    worldtest::FreeCamera camera;
    std::vector<std::string> trace;
};

struct Sizes {
    uint32_t w, h;
};
// A null surface or a failed GetDesc gives 0x0, so a missing target fails the size comparison
// instead of crashing the test.
Sizes SurfaceSize(GfxSurface* s) {
    GfxSurfaceDesc d{};
    if (!s || FAILED(s->GetDesc(&d)))
        return {0, 0};
    return {d.Width, d.Height};
}
bool operator==(Sizes a, Sizes b) { return a.w == b.w && a.h == b.h; }
// googletest finds this by argument-dependent lookup, as it does the comparison, so both must stay
// in the namespace of Sizes. A failure then prints as 1024x768 and not as raw bytes.
void PrintTo(Sizes s, std::ostream* os) { *os << s.w << "x" << s.h; }

}  // namespace

TEST_F(Overlays, TargetSizesFollowTheBackBufferAndTheShadowOption) {
    device->mParams.BackBufferWidth = 1024;
    device->mParams.BackBufferHeight = 768;
    // The back buffer gets its new size before Create, since the targets take their sizes from it.
    ASSERT_EQ(device->Reset(), S_OK);
    VideoOptions* video = VideoOptions::Instance();
    const int32_t savedOption = video->ShadowMapSize.Value();
    video->ShadowMapSize.Set(1);
    world->Create(0);
    EXPECT_EQ(SurfaceSize(world->mSavedBackBuffer), (Sizes{1024, 768}));
    EXPECT_EQ(SurfaceSize(world->mScreenSurface), (Sizes{1024, 768}));
    // A quarter of each side: 1024 / 4 = 256 and 768 / 4 = 192. The lit target below halves the
    // width only, and the reflection halves both sides.
    EXPECT_EQ(SurfaceSize(world->mQuarterSurfaceA), (Sizes{256, 192}));
    EXPECT_EQ(SurfaceSize(world->mQuarterSurfaceB), (Sizes{256, 192}));
    EXPECT_EQ(SurfaceSize(world->mLitSurface), (Sizes{512, 768}));
    EXPECT_EQ(SurfaceSize(world->mLitDepth), (Sizes{512, 768}));
    EXPECT_EQ(SurfaceSize(world->mReflectionSurface), (Sizes{512, 384}));
    ASSERT_NE(world->GetShadowMap(), nullptr);
    EXPECT_EQ(world->GetShadowMap()->GetWidth(), 1024);
    // The option's signal replaces the shadow target whole.
    const struct {
        // Options 0 to 3 halve the side each time from 2048, and a value outside them gives 1024.
        // The row for 7 follows one of 256, so reading 1024 there proves the target was made anew
        // and not just left alone.
        int32_t option, side;
    } rows[] = {{0, 2048}, {2, 512}, {3, 256}, {7, 1024}, {1, 1024}};
    for (const auto& r : rows) {
        video->ShadowMapSize.Set(r.option);
        ASSERT_NE(world->GetShadowMap(), nullptr);
        EXPECT_EQ(world->GetShadowMap()->GetWidth(), r.side) << r.option;
        EXPECT_EQ(world->GetShadowMap()->GetHeight(), r.side) << r.option;
        EXPECT_NE(world->GetShadowMap()->GetTexture(), nullptr) << r.option;
    }
    EXPECT_EQ(CWorld::ShadowMapSide(-1), 1024);
    video->ShadowMapSize.Set(savedOption);
}

TEST_F(Overlays, LossEmptiesAllButTheShadowTargetAndResetRebuildsAtTheNewSize) {
    world->Create(0);
    // Kept to show later that the loss leaves this very object in place, while the other targets
    // are let go.
    CRenderTarget* shadow = world->GetShadowMap();
    ASSERT_NE(shadow, nullptr);
    // Something in the light and reflection targets that a rebuild must not keep.
    GfxDevice* d = device->GetDevice();
    for (GfxSurface* s : {world->mLitSurface, world->mReflectionSurface}) {
        d->SetRenderTarget(0, s);
        d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0);
    }
    // The order matters: the loss signal makes the world drop its targets, then the device resets,
    // then the reset signal builds them again. In Direct3D 9 a Reset fails while resources of the
    // default pool are still held.
    CSignalManager::Instance()->Raise(sigDeviceLost);
    for (const void* holder :
         {static_cast<const void*>(world->mSavedBackBuffer), static_cast<const void*>(world->mSavedDepthStencil),
          static_cast<const void*>(world->mScreenTexture), static_cast<const void*>(world->mScreenSurface),
          static_cast<const void*>(world->mQuarterTextureA), static_cast<const void*>(world->mQuarterSurfaceB),
          static_cast<const void*>(world->mLitTexture), static_cast<const void*>(world->mLitSurface),
          static_cast<const void*>(world->mLitDepth), static_cast<const void*>(world->mReflectionTexture),
          static_cast<const void*>(world->mReflectionDepth), static_cast<const void*>(gSkinVertexDecl)})
        EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(world->GetShadowMap(), shadow);

    device->mParams.BackBufferWidth = 96;
    device->mParams.BackBufferHeight = 40;
    ASSERT_EQ(device->Reset(), S_OK);
    CSignalManager::Instance()->Raise(sigDeviceReset);
    EXPECT_NE(gSkinVertexDecl, nullptr);
    EXPECT_EQ(SurfaceSize(world->mSavedBackBuffer), (Sizes{96, 40}));
    EXPECT_EQ(SurfaceSize(world->mScreenSurface), (Sizes{96, 40}));
    // From 96 x 40: a quarter is 24 x 10, the lit target 48 x 40 and the reflection 48 x 20.
    EXPECT_EQ(SurfaceSize(world->mQuarterSurfaceA), (Sizes{24, 10}));
    EXPECT_EQ(SurfaceSize(world->mLitSurface), (Sizes{48, 40}));
    EXPECT_EQ(SurfaceSize(world->mReflectionSurface), (Sizes{48, 20}));
    for (GfxSurface* s : {world->mLitSurface, world->mReflectionSurface}) {
        std::vector<uint32_t> px;
        ASSERT_EQ(d->ReadPixels(s, px), S_OK);
        // Without this an empty read would pass, because the loop below would compare nothing.
        // Each pixel must be 0, so neither the red from before the loss nor leftover memory may
        // show.
        ASSERT_FALSE(px.empty());
        for (uint32_t p : px)
            ASSERT_EQ(p, 0u);
    }
    EXPECT_NE(world->GetShadowMap()->GetTexture(), nullptr);
    // A loss with no reset after it leaves the world without targets.
    CSignalManager::Instance()->Raise(sigDeviceLost);
    EXPECT_EQ(world->mScreenTexture, nullptr);
    world->RestoreRenderTargets();  // nothing to bind, nothing breaks
    CSignalManager::Instance()->Raise(sigDeviceReset);
}

TEST_F(Overlays, CoversAreDrawnInBatchesOfOneColour) {
    std::vector<std::unique_ptr<CCoverPoint>> owned;
    // Makes a cover that lives in owned, since the lists passed to the world hold bare pointers.
    // Each cover has its own allocation, so the pointers stay good when the vector grows.
    auto cover = [&](double x, int32_t state, bool saved = true) {
        owned.push_back(std::make_unique<CCoverPoint>(Point2d{x, 0.0}, 1.0f, state));
        owned.back()->mSaved = saved ? 1 : 0;
        return owned.back().get();
    };
    struct Row {
        const char* name;
        std::vector<int32_t> states;  // -1: a cover not marked saved, state 0
        std::vector<std::string> draws;
    };
    // Each cover adds 12 to its batch's traced number and a batch holds at most 170: 170 x 12 =
    // 2040, and the 171st starts a new batch of 12.
    std::vector<int32_t> many(171, 0), exact(170, 2);
    // Covers are drawn in list order, not sorted by colour: states 1, 1, 2, 1 give 24, 12, 12, the
    // last one not joining the first two. What counts is the colour, not the state, so 7 and 9
    // share a batch, and an unsaved cover between two others does not split theirs.
    const Row rows[] = {
        {"170 of one colour, then the 171st", many, {"covers 2040", "covers 12"}},
        {"170 exactly", exact, {"covers 2040"}},
        {"two colours in a row", {0, 1}, {"covers 12", "covers 12"}},
        {"colour changes and back", {1, 1, 2, 1}, {"covers 24", "covers 12", "covers 12"}},
        {"unsaved covers are left out", {-1, 0, -1, 0}, {"covers 24"}},
        {"a state beyond 2 is white", {7, 9}, {"covers 24"}},
        {"none", {}, {}},
    };
    for (const Row& r : rows) {
        owned.clear();
        std::vector<const CCoverPoint*> list;
        for (int32_t s : r.states)
            list.push_back(cover(double(list.size()), s < 0 ? 0 : s, s >= 0));
        // Cleared for each row, so that only this row's batches are compared.
        trace.clear();
        EXPECT_EQ(world->DrawCoverPosts(list), 0) << r.name;
        EXPECT_EQ(Matching("covers "), r.draws) << r.name;
    }
    // After the AI world's covers the covers editor adds its selection
    // fence, never its covers: the editor renderer draws those.
    const EditorServiceHooks saved = EditorServices();
    int editorCovers = 0, fences = 0;
    EditorServices().renderCovers = [&] { ++editorCovers; };
    EditorServices().renderCoverFence = [&] { ++fences; };
    std::vector<const CCoverPoint*> list{cover(0.0, 1)};
    EXPECT_EQ(world->DrawCoverPosts(list), 0);
    EXPECT_EQ(fences, 1);
    EXPECT_EQ(editorCovers, 0);
    EditorServices() = saved;
}

TEST_F(Overlays, MineFieldMarkersAboutEveryTwoUnitsOfEachEdge) {
    // The outline closes itself: the last edge runs from (3, 1.5) back to (0, 0), about 3.35 long.
    // The repeated point makes an edge of length 0, which adds no marker, so the total is 2 + 1 +
    // 0 + 2 = 5.
    CMineField own(CShellInfo(), 0, false), theirs(CShellInfo(), 0, false), found(CShellInfo(), 0, false);
    // Edges 3, 1.5, 0 and sqrt(11.25): 2, 1, 0 and 2 markers.
    for (Point2d p : {Point2d{0, 0}, Point2d{3, 0}, Point2d{3, 1.5}, Point2d{3, 1.5}})
        own.AddPoint(p);
    own.mSide = 1;
    // Four edges of 10 units give 5 markers each, 20 in all. Both fields share this outline and
    // the other side's number, and differ only in mDiscovered.
    for (Point2d p : {Point2d{0, 0}, Point2d{10, 0}, Point2d{10, 10}, Point2d{0, 10}}) {
        theirs.AddPoint(p);
        found.AddPoint(p);
    }
    theirs.mSide = 0;
    found.mSide = 0;
    found.mDiscovered = 1;
    AIWorld().currentSide = [] { return 1; };
    world->DrawMineFields({&own});
    // A field of the other side that is not discovered adds no markers, and a null entry is passed
    // over. The call still traces a line with 0, whereas the empty list further down traces none:
    // four calls, three lines.
    world->DrawMineFields({&theirs, nullptr});
    world->DrawMineFields({&found});
    world->DrawMineFields({});
    EXPECT_EQ(Matching("mine markers "),
              (std::vector<std::string>{"mine markers 5", "mine markers 0", "mine markers 20"}));
    // The markers spin with the level clock: without one there are none.
    GetMaterialServices().gameClock = nullptr;
    trace.clear();
    world->DrawMineFields({&own});
    EXPECT_TRUE(Matching("mine markers ").empty());
}

// The limit lies between 1023 points, still one draw, and 1024, which need two; 3000 take three.
// Even a single point costs one draw.
TEST_F(Overlays, LongPolygonWallsAreDrawnInPieces) {
    const struct {
        int points, draws;
    } rows[] = {{1, 1}, {10, 1}, {1023, 1}, {1024, 2}, {3000, 3}};
    for (const auto& r : rows) {
        CPolygon polygon;
        for (int i = 0; i < r.points; ++i)
            polygon.AddPoint(Point2d{double(i % 100), double(i / 100)});
        // Zeroed for each wall, so the count of calls belongs to this polygon alone.
        device->ResetFrameStats();
        EXPECT_EQ(world->DrawPolygonWall(polygon, 0x5F00FF00u), 0) << r.points;
        EXPECT_EQ(device->mStats[1].calls, r.draws) << r.points;
    }
}

TEST_F(Overlays, MarkersKeepTheirAngleUnlessFixed) {
    std::vector<WorldMarker> list(1);
    world->SetMarkers(&list, nullptr, true, 0.5f);
    EXPECT_FLOAT_EQ(world->mMarkerAngle, 0.5f);
    // With the flag false the angle passed in is ignored: 2.0 leaves the stored 0.5 as it was, and
    // only the flag changes.
    world->SetMarkers(&list, nullptr, false, 2.0f);
    EXPECT_FLOAT_EQ(world->mMarkerAngle, 0.5f);
    EXPECT_FALSE(world->mMarkerFixedAngle);
    // A null mesh draws nothing; an empty list does not begin the effect.
    world->DrawMarkers();
    std::vector<WorldMarker> none;
    // The reverse of the case before: here there is a mesh but no marker. The trace is not cleared
    // in between, so the check at the end covers both draws.
    world->SetMarkers(&none, world->mNodeMesh, false, 0.0f);
    world->DrawMarkers();
    EXPECT_TRUE(Matching("markers").empty());
}

TEST_F(Overlays, LassoTakesBottomCornersAndGroupsWhole) {
    // The lasso's outline is written straight into the world, with no mouse drag: a square from 0
    // to 20 on the ground.
    world->mFramePolygon.AddPoint(Point2d{0, 0});
    world->mFramePolygon.AddPoint(Point2d{20, 0});
    world->mFramePolygon.AddPoint(Point2d{20, 20});
    world->mFramePolygon.AddPoint(Point2d{0, 20});
    Standing* leaning = Place(17, 10, 8.0f);  // top corners outside, bottom inside
    // Its bottom corners lie at x 18.5 and 20.5, so two of the four are beyond the edge at 20. A
    // box is taken only when all its bottom corners are inside.
    Standing* straddling = Place(19.5, 10);   // one side outside
    Standing* outside = Place(40, 10);
    Standing* member = Place(5, 5);
    Standing* farMember = Place(60, 60);  // in the group of member, far outside
    CEditSelection& selection = world->GetSelection();
    // A group is made from whatever is selected, so the two members are selected first. The
    // selection is then cleared, so that what is found afterwards comes from the lasso alone.
    selection.Add(member);
    selection.Add(farMember);
    world->GroupSelection(WString());
    selection.Clear();

    world->SelectInFrustum();
    EXPECT_TRUE(selection.Contains(leaning));
    EXPECT_FALSE(selection.Contains(straddling));
    EXPECT_FALSE(selection.Contains(outside));
    EXPECT_TRUE(selection.Contains(member));
    EXPECT_TRUE(selection.Contains(farMember));
    // The leaning box and the member by their own corners, the far member only through its group.
    EXPECT_EQ(selection.GetCount(), 3);
    // Adding again keeps what is selected and adds nothing twice.
    world->SelectInFrustum();
    EXPECT_EQ(selection.GetCount(), 3);
}
