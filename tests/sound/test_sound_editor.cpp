// The sound emitter tool: placing, dragging, raising, picking and deleting
// placed sounds through the editor manager's picked point and pick ray.

#include <algorithm>

#include "Engine/scene/EditorServices.h"
#include "tests/sound/SoundTestEnv.h"

using namespace soundtest;

namespace {

// Drives the sound tool by setting a picked point, a hit flag and a pick ray on the fixture, which
// two editor hooks hand to the tool in place of a real cursor. Clicks and moves then change the
// manager's list of placed sounds, and the tests read that list and the selection back. A height
// field lies under the sounds so that their z can be checked. A test must call Start or Create
// before it touches the tool, because the manager exists only from then on.
class SoundToolTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        // The base SetUp has to run first, since Assets() builds on the root it chooses. The
        // ground has to exist before Create(), which loads the height field only when one is set.
        ground = std::make_unique<Ground>(Assets());
        WriteTable({{"amb_wind", "wind.wav", "3d", "MinDistance=\"2\" MaxDistance=\"4\""}});
        WriteTone("wind.wav", 0.5);
        // The hooks read the fixture's fields at call time, so a test moves the cursor by
        // assigning to them. On a miss the output point is left unwritten.
        EditorServices().getPickedPoint = [this](Vector3* p) {
            if (pickValid) *p = picked;
            return pickValid;
        };
        EditorServices().getPickRay = [this](Ray3* r) { *r = ray; };
    }
    void TearDown() override {
        // The lambdas hold a pointer to this fixture, so they are replaced before it is destroyed.
        EditorServices() = EditorServiceHooks();
        SoundTest::TearDown();
    }
    CSoundEditor& Tool() { return manager->GetSoundEditor(); }
    const std::vector<CStaticSound*>& Records() const { return manager->GetStaticSounds(); }
    // Places a sound at (x, y) with a left click.
    CStaticSound* Place(float x, float y) {
        // The z given here has no effect on the sound, which takes its z from the ground at x and
        // y.
        picked = Vector3(x, y, 0);
        EXPECT_EQ(Tool().OnMouseButton(kSoundKeyLeft, String(u"Amb_Wind")), 1);
        return Tool().GetSelection();
    }

    Vector3 picked;
    bool pickValid = true;
    Ray3 ray;
};

}  // namespace

TEST_F(SoundToolTest, GesturesFollowTheirKeyFlags) {
    Start();
    struct Step {
        const char* what;
        enum { Click, Move } kind;
        int32_t flags;
        int32_t y;
        Vector3 picked;
        bool pickValid;
        int32_t result;
        size_t records;
        float elevation;  // of the selection afterwards
        Vector3 at;       // of the selection afterwards
    };
    // The steps share one tool and build on each other, so their order matters. The sound starts
    // at elevation 10; a y of 140 adds 140 / 70 = 2, giving 12 and then 14. A y of -1400 takes off
    // 20, which would give -6, and is held at 0. The last step's 999 changes nothing because shift
    // is not held.
    const Step steps[] = {
        {"a move with no selection", Step::Move, kSoundKeyLeft, 0, {1, 1, 0}, true, 0, 0, 0, {}},
        {"no ground under the cursor", Step::Click, kSoundKeyLeft, 0, {}, false, 1, 0, 0, {}},
        {"left and middle", Step::Click, 0x11, 0, {100, 200, 0}, true, 0, 0, 0, {}},
        {"right", Step::Click, kSoundKeyRight, 0, {100, 200, 0}, true, 1, 0, 0, {}},
        {"left", Step::Click, kSoundKeyLeft, 0, {100, 200, 0}, true, 1, 1, 10.0f, {100, 200, 0}},
        {"shift raises by y / 70", Step::Move, kSoundKeyLeft | kSoundKeyShift, 140, {5, 5, 0}, true, 1, 1, 12.0f,
         {100, 200, 0}},
        {"and again by the same", Step::Move, kSoundKeyLeft | kSoundKeyShift, 140, {5, 5, 0}, true, 1, 1, 14.0f,
         {100, 200, 0}},
        {"never below the ground", Step::Move, kSoundKeyLeft | kSoundKeyShift, -1400, {5, 5, 0}, true, 1, 1, 0.0f,
         {100, 200, 0}},
        {"without the left button", Step::Move, kSoundKeyShift, 70, {5, 5, 0}, true, 0, 1, 0.0f, {100, 200, 0}},
        {"without ground", Step::Move, kSoundKeyLeft, 0, {5, 5, 0}, false, 0, 1, 0.0f, {100, 200, 0}},
        {"a plain drag", Step::Move, kSoundKeyLeft, 999, {40, 60, 7}, true, 1, 1, 0.0f, {40, 60, 0}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        picked = s.picked;
        pickValid = s.pickValid;
        const int32_t result = s.kind == Step::Click ? Tool().OnMouseButton(s.flags, String(u"Amb_Wind"))
                                                     : Tool().OnMouseMove(s.flags, 0, s.y);
        EXPECT_EQ(result, s.result);
        EXPECT_EQ(Records().size(), s.records);
        // Until the first sound is placed there is no selection, and the elevation and position
        // columns go unchecked.
        if (const CStaticSound* sel = Tool().GetSelection()) {
            EXPECT_FLOAT_EQ(sel->mElevation, s.elevation);
            EXPECT_EQ(sel->mPosition.x, s.at.x);
            EXPECT_EQ(sel->mPosition.y, s.at.y);
            EXPECT_EQ(sel->mPosition.z, ground->Height(s.at.x, s.at.y));
        }
    }
    const CStaticSound& placed = *Records()[0];
    EXPECT_EQ(placed.mId, String(u"Amb_Wind"));  // as the editor names it
    EXPECT_EQ(placed.mSoundIndex, 0);
    EXPECT_EQ(placed.mPeriod, 60);
    EXPECT_EQ(placed.mDelta, 10);
    EXPECT_EQ(placed.mNextPlayTime, 0.0);
    // The tool keeps the picked point as it came, z of 7 included, although the sound itself was
    // put at ground height.
    EXPECT_EQ(Tool().GetPickedPoint(), Vector3(40, 60, 7));
    EXPECT_EQ(Tool().SetMode(1, 2, 3), 1);
}

TEST_F(SoundToolTest, PickingHitsTheStandingBoxOfTheEarliestRecord) {
    Start();
    CStaticSound* first = Place(10, 10);
    CStaticSound* second = Place(11, 10);  // the boxes overlap
    Place(50, 50);
    // The higher of the two ground heights is used, so the downward rays start above both boxes.
    const float h = std::max(first->mPosition.z, second->mPosition.z);  // the boxes stand on the ground
    // At x = 10.5 the ray meets the boxes around 10 and 11, and the earlier record wins. At x =
    // 11.8 it is already outside the first box. The speaker, raised by the elevation of 10, does
    // not count as a hit.
    const struct {
        const char* what;
        Ray3 ray;
        CStaticSound* expected;
    } cases[] = {
        {"down through both", {{10.5f, 10, h + 100}, {0, 0, -1}}, first},
        {"down through the second only", {{11.8f, 10, h + 100}, {0, 0, -1}}, second},
        {"across 1 m above the ground", {{-100, 10, h + 1}, {1, 0, 0}}, first},
        {"through the speaker only", {{-100, 10, h + 10}, {1, 0, 0}}, nullptr},
        {"beside everything", {{30, 30, h + 100}, {0, 0, -1}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ray = c.ray;
        EXPECT_EQ(Tool().PickAt(), c.expected);
    }
}

TEST_F(SoundToolTest, DeletingTakesTheSelectionOrEverything) {
    Start();
    CStaticSound* a = Place(1, 1);
    Place(2, 2);
    CStaticSound* c = Place(3, 3);
    // Placing a sound leaves it selected, so the selection is cleared to reach the empty case.
    Tool().Select(nullptr);
    Tool().DeleteSelected();  // nothing selected: nothing goes
    EXPECT_EQ(Records().size(), 3u);
    Tool().Select(a);
    Tool().DeleteSelected();
    ASSERT_EQ(Records().size(), 2u);
    EXPECT_EQ(Records()[1], c);  // the others move up
    EXPECT_EQ(Tool().GetSelection(), nullptr);
    CStaticSound stranger;
    Tool().Select(&stranger);  // not in the list: nothing is selected
    EXPECT_EQ(Tool().GetSelection(), nullptr);
    Tool().Select(c);
    Tool().DeleteAll();
    EXPECT_TRUE(Records().empty());
    EXPECT_EQ(Tool().GetSelection(), nullptr);
}

TEST_F(SoundToolTest, WithSoundOffAPlacedSoundIsKeptSelectedAndSaved) {
    SoundOptions::Instance()->NoSound.Set(1);
    // Start() would fail here, as it expects an initialised manager; with sound off Init still
    // returns 1 but the manager stays uninitialised.
    CSndMan& m = Create();
    ASSERT_EQ(m.Init(), 1);
    CStaticSound* r = Place(100, 200);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_EQ(Records()[0], r);
    // The same name resolves to index 0 when sound is on.
    EXPECT_EQ(r->mSoundIndex, -1);
    m.PreviewSelection();  // uninitialised: nothing plays
    EXPECT_EQ(AilSystemSoundPath(), "");
    Tool().DeleteSelected();
    EXPECT_TRUE(Records().empty());
}
