// The world: construction with the real console, signals and resource
// manager; the editors registry; creation and clearing; what destruction
// leaves behind; the flag offset; the utilities and the screen ray.

#include <gtest/gtest.h>

#include <cmath>

#include "Engine/core/CmdManager.h"
#include "Engine/core/Signals.h"
#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/scene/Camera.h"
#include "Engine/scene/WorldServices.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/world/CameraView.h"
#include "Engine/objects/SimpleObject.h"
#include "world/WorldTestEnv.h"

using objtest::At;
using objtest::BoxMesh;
using worldtest::TestEditor;
using worldtest::TestPresenter;

namespace {

// Adds nothing to the shared fixture. It gives these tests their own suite name while they use its
// StartAll, AddMesh, device and world.
class World : public worldtest::WorldTest {};

size_t Count(const std::vector<ConsoleEntryInfo>& entries) { return entries.size(); }

}  // namespace

TEST_F(World, RegistryOfTheEditorsThatExist) {
    StartAll();
    // The editors have to be installed before the world is built, because the registry is filled
    // during construction. The next test builds a world without them and finds it empty.
    worldtest::InstallTestEditors();
    // The terrain manager supplies the editor registered as "TerrainEditor", so it is built before
    // the world. As a local it also outlives the world, which is reset by hand further down.
    auto terrain = std::make_unique<CTerrainManager>();
    world = std::make_unique<CWorld>();
    EXPECT_EQ(CWorld::Instance(), world.get());
    for (const char16_t* name : {u"world", u"scene", u"TerrainEditor", u"Paths", u"MineField", u"Units", u"Triggers",
                                 u"StrategicPoints", u"Particles"})
        EXPECT_NE(world->FindEditor(String(name)), nullptr) << WideToUtf8(name);
    // The sound tool joins once it is an input listener and the sound manager exists.
    EXPECT_EQ(world->FindEditor(String(u"SoundEditor")), nullptr);
    EXPECT_EQ(world->EditorCount(), 9u);
    EXPECT_EQ(world->GetActiveEditor(), world->FindEditor(String(u"world")));
    // The registry hands out listener pointers, so the terrain's editor is cast to that base
    // before the addresses are compared.
    EXPECT_EQ(world->FindEditor(String(u"TerrainEditor")), static_cast<AInputListener*>(&terrain->GetEditor()));
    EXPECT_EQ(TestEditor::attached, world.get());
    // This counts live TestEditor objects, not registry entries, and is the figure that has to
    // fall to zero once the world is gone.
    EXPECT_EQ(TestEditor::alive, 9);
    world.reset();
    EXPECT_EQ(TestEditor::alive, 0);  // owned editors deleted; "Paths" and "MineField" removed themselves
}

TEST_F(World, WithoutEditorsNothingIsAttachedOrRegistered) {
    StartAll();
    world = std::make_unique<CWorld>();
    EXPECT_EQ(world->EditorCount(), 0u);
    EXPECT_EQ(world->GetActiveEditor(), nullptr);
    EXPECT_EQ(world->mPathsEditor, nullptr);
    // Even "world" cannot be activated here: the name means nothing special until an editor is
    // registered under it.
    EXPECT_EQ(world->SetActiveEditor(String(u"world")), E_FAIL);
}

TEST_F(World, RegistryResults) {
    StartAll();
    world = std::make_unique<CWorld>();
    TestEditor a, b;
    struct Row {
        const char* what;
        HRESULT got, expected;
    };
    // The calls run while this array is being initialised, in the order written, and each row
    // builds on the ones before it. "add taken" fails only because "add world" came first, and
    // "activate tool" needs "add other". The loop below merely compares the stored results, so
    // reordering rows changes what they test.
    const Row rows[] = {
        {"add world", world->AddEditor(String(u"world"), &a), S_OK},
        {"add empty name", world->AddEditor(String(), &b), E_INVALIDARG},
        {"add null", world->AddEditor(String(u"x"), nullptr), E_INVALIDARG},
        {"add taken", world->AddEditor(String(u"world"), &b), E_FAIL},
        {"add other", world->AddEditor(String(u"tool"), &b), S_OK},
        {"activate unknown", world->SetActiveEditor(String(u"none")), E_FAIL},
        {"activate empty", world->SetActiveEditor(String()), E_INVALIDARG},
        {"activate tool", world->SetActiveEditor(String(u"tool")), S_OK},
        {"remove unknown", world->RemoveEditor(String(u"none")), E_FAIL},
        {"remove empty", world->RemoveEditor(String()), E_INVALIDARG},
    };
    for (const Row& r : rows) EXPECT_EQ(r.got, r.expected) << r.what;
    EXPECT_EQ(world->FindEditor(String(u"world")), &a);  // the first stays
    // The failed activations and removals around "activate tool" have not disturbed the active
    // editor.
    EXPECT_EQ(world->GetActiveEditor(), &b);
    // Removing the active editor falls back to "world".
    EXPECT_EQ(world->RemoveEditor(String(u"tool")), S_OK);
    EXPECT_EQ(world->GetActiveEditor(), &a);
    EXPECT_EQ(world->RemoveEditor(String(u"world")), S_OK);
    // With "world" itself removed there is nothing left to fall back to, so the active editor
    // becomes null.
    EXPECT_EQ(world->GetActiveEditor(), nullptr);
    // The registry tells names apart by their text, hash and all.
    EXPECT_EQ(world->AddEditor(String(u"World"), &a), S_OK);
    // Lookup is case-sensitive: "World" was just added, yet "world" is not found.
    EXPECT_EQ(world->FindEditor(String(u"world")), nullptr);
}

TEST_F(World, DestructionLeavesNoConsoleEntryOrSignal) {
    StartAll();
    CCmdManager* console = CCmdManager::Instance();
    CSignalManager* signals = CSignalManager::Instance();
    // Baselines are taken before the world exists, because other parts may already have entries
    // and subscribers of their own.
    const size_t entries = Count(console->List());
    size_t subscribers[4];
    const int32_t ids[4] = {3, 8, 9, 23};
    for (int i = 0; i < 4; ++i) subscribers[i] = signals->SubscriberCount(ids[i]);
    world = std::make_unique<CWorld>();
    EXPECT_GT(Count(console->List()), entries);
    EXPECT_TRUE(console->HasCommand(String(u"obj.delete")));
    // The world subscribes exactly once to each of the four signals, so every count is one above
    // its baseline.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(signals->SubscriberCount(ids[i]), subscribers[i] + 1) << ids[i];
    EXPECT_NE(WorldServices().addObject, nullptr);
    world.reset();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(signals->SubscriberCount(ids[i]), subscribers[i]) << ids[i];
    EXPECT_FALSE(console->HasCommand(String(u"obj.delete")));
    EXPECT_FALSE(console->HasVariable(String(u"fog.start")));
    // The profiler's pair belongs to the profiler.
    EXPECT_TRUE(console->HasCommand(String(u"vtune.pause")));
    // The service hooks are filled by the world's construction and have to be empty again
    // afterwards, or a later caller would reach a destroyed world.
    EXPECT_EQ(WorldServices().addObject, nullptr);
    EXPECT_EQ(CWorld::Instance(), nullptr);
}

TEST_F(World, CreateClearAndPresenter) {
    StartAll();
    worldtest::InstallTestEditors();
    world = std::make_unique<CWorld>();
    // The counter is static and may already have been raised by earlier tests, so only the
    // difference is checked at the end.
    const int resetsBefore = TestPresenter::resets;
    EXPECT_EQ(FXScene().wind[0], 0.0f);  // no value waits for Create
    EXPECT_EQ(world->mWind, Vector3(0, 0, 0));
    auto* kept = CSimpleObject::CreateInstance();
    world->AddObject(kept);
    world->Clear();  // never created: keeps its objects
    EXPECT_EQ(world->GetObjects().size(), 1u);
    EXPECT_EQ(world->Create(0), 0);
    // Create(0) may be repeated and still leaves the world uncreated, with no presenter. It
    // returns 0 just as Create(1) does, so IsCreated is what tells them apart.
    EXPECT_EQ(world->Create(0), 0);
    EXPECT_EQ(world->IsCreated(), 0);
    EXPECT_EQ(world->mSoldierSetPresenter, nullptr);
    EXPECT_EQ(world->Create(1), 0);
    EXPECT_EQ(world->IsCreated(), 1);
    ASSERT_NE(world->mSoldierSetPresenter, nullptr);
    world->Create(1);
    // A second Create(1) does not leave a second presenter alive.
    EXPECT_EQ(TestPresenter::alive, 1);
    world->Clear();
    EXPECT_EQ(world->IsCreated(), 0);
    // The same call that kept the object before creation now empties the list, so kept must not be
    // used from here on.
    EXPECT_TRUE(world->GetObjects().empty());
    EXPECT_EQ(TestPresenter::resets - resetsBefore, 1);
    world.reset();
    EXPECT_EQ(TestPresenter::alive, 0);
}

TEST_F(World, FlagOffsetFromTheFlagPointMesh) {
    struct Case {
        bool mesh;
        bool dummy;
        Vector3 offset;
    };
    // The dummy at (1, 2, 3) comes out as the offset (3, 1, 2): z moves to the front, followed by
    // x and y. A mesh without the dummy gives zero, while a missing mesh leaves the default (0, 0,
    // 9).
    for (const Case c : {Case{true, true, Vector3(3, 1, 2)}, Case{true, false, Vector3(0, 0, 0)},
                         Case{false, false, Vector3(0, 0, 9)}}) {
        // Each case needs a fresh environment. The framework has already called SetUp once and
        // will call TearDown at the end, so tearing down first keeps the calls paired.
        TearDown();
        SetUp();
        if (c.mesh)
            AddMesh("flag_point", BoxMesh({-1, 0, -1}, {1, 1, 1},
                                          c.dummy ? std::vector<meshw::Dummy>{At("flag", 1, 2, 3)}
                                                  : std::vector<meshw::Dummy>{}));
        if (c.mesh)
            AddMesh("node", BoxMesh({-1, 0, -1}, {1, 1, 1}));
        StartAll();
        // Without a "flag_point" alias the request still hands out the error mesh,
        // but fails: the default offset stays.
        world = std::make_unique<CWorld>();
        EXPECT_EQ(world->mFlagOffset, c.offset) << c.mesh << c.dummy;
        EXPECT_NE(world->mFlagMesh, nullptr);
    }
}

// Each channel is scaled by 255, truncated and cut to its low byte. So 0.5 gives 127.5 and then
// 7F, 2.0 gives 510 (1FE) and then FE, and -1.0 gives -255, whose low byte is 01.
TEST(WorldUtilities, ColorToArgbTruncatesWithoutClamping) {
    struct Row {
        float r, g, b, a;
        uint32_t argb;
    };
    for (const Row& row : {Row{1.0f, 0.5f, 0.25f, 1.0f, 0xFFFF7F3Fu}, Row{2.0f, 0, 0, 1, 0xFFFE0000u},
                           Row{0, 0, 0, 0, 0u}, Row{-1.0f, 0, 0, 0, 0x00010000u}})
        EXPECT_EQ(ColorToArgb(row.r, row.g, row.b, row.a), row.argb);
    // Only the red byte is checked: a NaN has to end up as zero there.
    EXPECT_EQ(ColorToArgb(std::nanf(""), 0, 0, 1) & 0x00FF0000u, 0u);
}

TEST(WorldUtilities, TrimBlanksAndUpperCopy) {
    struct Row {
        const char16_t* in;
        const char16_t* out;
    };
    // Only spaces at the two ends are removed. The inner space and the leading tab stay, and a
    // string of nothing but spaces becomes empty.
    for (const Row& r : {Row{u"  two words  ", u"two words"}, Row{u"    ", u""}, Row{u"\tx ", u"\tx"}, Row{u"", u""}}) {
        WString s = r.in;
        TrimBlanks(s);
        EXPECT_EQ(s, WString(r.out));
    }
    EXPECT_EQ(MakeUpperCopy(u"SimpleObject"), u"SIMPLEOBJECT");
}

TEST_F(World, ScreenRaysMatchUnprojectedPixels) {
    StartAll();
    world = std::make_unique<CWorld>();
    worldtest::FreeCamera camera;
    camera.Look(Vector3(100, 200, 50), Vector3(300, 260, 10));
    // The hook is global and holds a reference to a local camera. The last line of the test puts
    // empty hooks back, so that nothing calls it after the camera is gone.
    CameraView().camera = [&camera] { return &camera; };
    const float w = float(device->mParams.BackBufferWidth), h = float(device->mParams.BackBufferHeight);
    const Matrix4 inverse = (camera.mView * camera.mProjection).Inverse();
    for (const auto& [x, y] : {std::pair{w / 2, h / 2}, std::pair{0.0f, 0.0f}, std::pair{w, h / 3}, std::pair{7.0f, h}}) {
        Vector3 d;
        world->ScreenToRayDirection(&d, x, y);
        // Through the pixel: near and far points of the inverse projection.
        const float cx = 2 * x / w - 1, cy = 1 - 2 * y / h;
        // Pixels map to the range -1 to 1 with y turned over: (0, 0) becomes (-1, 1) and (w, h/3)
        // becomes (1, 1/3). Depth 0 is the near plane and 1 the far plane, so b - a points away
        // from the viewer.
        const Vector3 a = inverse.TransformCoord(Vector3(cx, cy, 0)), b = inverse.TransformCoord(Vector3(cx, cy, 1));
        const Vector3 expect = (b - a).Normalized();
        // Two unit vectors in the same direction have a dot product of 1, and a reversed ray would
        // give -1.
        EXPECT_NEAR(d.Dot(expect), 1.0f, 1e-4f) << x << "," << y;
    }
    Vector3 centre;
    world->ScreenToRayDirection(&centre, w / 2, h / 2);
    // The ray through the middle of the screen has to agree with the camera's own line from eye to
    // target, which checks the result without using the inverse matrix.
    const Vector3 view = (Vector3(300, 260, 10) - Vector3(100, 200, 50)).Normalized();
    EXPECT_NEAR(centre.Dot(view), 1.0f, 1e-5f);
    CameraView() = CameraViewHooks();
}
