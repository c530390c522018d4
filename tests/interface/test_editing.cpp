// The editing operations and the editing slots of the engine object, on the
// real start-up over a copy of the sample asset tree: picking on a flat and
// a ramp terrain, placing, selecting, dragging, rows of copies, groups,
// deleting, every slot with the managers it reaches (recording fakes for
// the four sub-editors that are not built yet), a whole edit-save-load
// round through CEngine, and slot calls while a load runs.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <future>
#include <thread>

#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/interface/LevelHooks.h"
#include "Engine/interface/SingletonManager.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/scene/EditorServices.h"
#include "Engine/scene/LevelDescription.h"
#include "Engine/camera/CameraCtrl.h"
#include "Engine/render/EditorRenderer.h"
#include "Engine/sound/SndMan.h"
#include "Engine/sound/SoundEditor.h"
#include "Engine/sound/StaticSound.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/decals/Decal.h"
#include "Engine/decals/DecalMan.h"
#include "Engine/world/World.h"
#include "Engine/objects/SimpleObject.h"
#include "InterfaceTestEnv.h"
#include "RampAssets.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/os/Window.h"
#include "tests/support/EditorManagerAccess.h"
#include "tests/support/RequireGfx.h"

using namespace itest;

namespace {

// Bits of the keys argument of the mouse slots, combined with the or operator: shift and left give
// 5, shift and right 6, ctrl and right 10.
constexpr int32_t kLeft = 1, kRight = 2, kShift = 4, kCtrl = 8, kMiddle = 16;

// Without a loaded terrain the ground counts as height 0, so the helper can be called at any time.
// A result of 0 therefore does not prove that a terrain is there.
float Ground(float x, float y) {
    CTerrainManager* terrain = CTerrainManager::Instance();
    return terrain && terrain->IsLoaded() ? terrain->GetMesh()->GetHeight(x, y) : 0.0f;
}

// Compares axis by axis, with the limit itself still accepted. The tolerance is a cube around the
// point, not a sphere: with eps 1, a difference of (1, 1, 1) passes. A coordinate that is not a
// number fails the comparison, so it cannot slip through as equal.
bool Close(const Vector3& a, const Vector3& b, float eps = 1e-3f) {
    return std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps && std::fabs(a.z - b.z) <= eps;
}

std::string Str(const Vector3& v) {
    return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

// ---- recording sub-editors

struct SubLog {
    // The fakes of one test share this log, so the entries stand in the order the calls were made
    // across the editors. The fixture owns it and the fakes hold a reference, so a test can read
    // it while the engine owns the fakes.
    std::vector<std::string> calls;
    int32_t zonesMode = 0;
    bool coversOn = false;
    // Whether FakeTriggers::GetParams answers with the record below or with null; a test switches
    // it to play both cases. havePoint does the same for the strategic points.
    bool haveTrigger = false;
    bool havePoint = false;
    TriggerParams trigger{};
    StrategicPointParams point{};
    void Add(std::string c) { calls.push_back(std::move(c)); }
    // The empty string stands for no call yet, since back() on an empty vector is undefined.
    std::string Last() const { return calls.empty() ? std::string() : calls.back(); }
};

std::string N(int32_t v) { return std::to_string(v); }

// A recording fake of a sub-editor interface: every call it takes is logged
// as "<name>.<call> <arguments>". Its mouse calls (whose arguments are
// MouseArgs: the keys, or the keys and the cursor) answer the editor's base
// code plus 1, 2 and 3 (move, down, up), so a test sees which editor took
// them.
template <class Editor, class... MouseArgs>
class Recording : public Editor {
public:
    // The base codes lie far enough apart that an answer names both editor and call: zones start
    // at 10, covers at 20, triggers at 30 and points at 50, so 12 is a press taken by the zones
    // and 33 a release taken by the triggers.
    Recording(SubLog& log, const char* name, int32_t code) : mL(log), mName(name), mCode(code) {}
    int32_t OnMouseMove(MouseArgs... args) override { return Mouse("OnMouseMove", 1, args...); }
    int32_t OnMouseDown(MouseArgs... args) override { return Mouse("OnMouseDown", 2, args...); }
    int32_t OnMouseUp(MouseArgs... args) override { return Mouse("OnMouseUp", 3, args...); }

protected:
    // Logs the call; answers `answer`.
    int32_t Took(const std::string& call, int32_t answer = 0) {
        // Overrides hand their answer through here, so that logging and returning fit in one
        // statement. The editor's name goes in front of the call, which is what lets one log serve
        // several fakes.
        mL.Add(mName + "." + call);
        return answer;
    }
    // Appends the arguments from left to right, each after a blank. For the triggers fake,
    // OnMouseUp with keys 2 at (3, 4) is logged as "triggers.OnMouseUp 2 3 4" and answers 30 + 3 =
    // 33. An editor that takes the keys alone logs a single number.
    int32_t Mouse(const char* call, int32_t offset, MouseArgs... args) {
        std::string text = call;
        ((text += " " + N(args)), ...);
        return Took(text, mCode + offset);
    }

    // A reference, not a copy: the log must outlive the fake. The fixture resets its engine in
    // TearDown, before its own members are destroyed.
    SubLog& mL;
    const std::string mName;
    const int32_t mCode;
};

class FakeZones : public Recording<AZonesEditor, int32_t> {
public:
    explicit FakeZones(SubLog& l) : Recording(l, "zones", 10) {}
    // The mask is stored as well as logged, so that GetMode reports what was set last. The
    // engine's answer to a repeated SetSubEditor and its mouse routing are both tested against a
    // fake that remembers its mode.
    void SetMode(int32_t mask) override {
        Took("SetMode " + N(mask));
        mL.zonesMode = mask;
    }
    int32_t GetMode() const override { return mL.zonesMode; }
    // The three fakes with a key call answer 41, 42 and 43, so a key slot wired to the wrong
    // editor shows in its return value.
    int32_t OnKey(int32_t key) override { return Took("OnKey " + N(key), 41); }
    // Offset 4 continues the three mouse offsets of the base class: with base code 10 a double
    // click answers 14.
    int32_t OnDoubleClick(int32_t keys) override { return Mouse("OnDoubleClick", 4, keys); }
    bool GetView(ZoneEditorView*) const override { return false; }
    void Render(const CPolygon*) override {}
    void ForgetZones() override {}
};

class FakeCovers : public Recording<ACoversEditor, int32_t> {
public:
    explicit FakeCovers(SubLog& l) : Recording(l, "covers", 20) {}
    void SetActive(bool on) override {
        Took(std::string("SetActive ") + (on ? "1" : "0"));
        mL.coversOn = on;
    }
    bool IsActive() const override { return mL.coversOn; }
    void DeleteSelected() override { Took("DeleteSelected"); }
    // std::to_string writes a float with six decimals, so a bonus of 0.5 appears in the log as
    // 0.500000. The expected strings of the covers row are written that way.
    void PlaceCover(const CoverParams& p) override { Took("PlaceCover " + std::to_string(p.bonus) + " " + N(p.state)); }
    // Fills in fixed values which the covers row of the slot test expects back through GetCover.
    // They differ from the bonus and state that row places, so an echo of its own input would be
    // noticed.
    bool GetCoverAtCursor(CoverParams* p) override {
        Took("GetCoverAtCursor");
        p->bonus = 0.25f;
        p->state = 2;
        return true;
    }
    void SetBonus(float b) override { Took("SetBonus " + std::to_string(b)); }
    void SetState(int32_t s) override { Took("SetState " + N(s)); }
    void OnReload(const WString&) override {}
    bool Save(ALevelFileSink&) override { return true; }
    int32_t Render() override { return 0; }
    void DrawCovers() override {}
    bool HasSelection() const override { return false; }
};

// A triggers or strategic points editor: a mode set and read, keys that
// answer keyAnswer, files that load and save.
template <class Editor>
class ModeRecording : public Recording<Editor, int32_t, int32_t, int32_t> {
public:
    // keyAnswer is what OnKey returns: 42 for the triggers and 43 for the points. code is the base
    // of the mouse answers, as in Recording.
    ModeRecording(SubLog& log, const char* name, int32_t code, int32_t keyAnswer)
        : Recording<Editor, int32_t, int32_t, int32_t>(log, name, code), mKeyAnswer(keyAnswer) {}
    void SetActive(int32_t mode) override {
        // The base class depends on the template parameter, so its members are found only through
        // this->; a plain Took would not compile.
        this->Took("SetActive " + N(mode));
        // Unlike the zones and covers fakes, which keep their state in the shared log, the mode
        // lives in the fake itself and so starts at 0 with a new one.
        mMode = mode;
    }
    int32_t GetMode() const override { return mMode; }
    int32_t OnKey(int32_t key) override { return this->Took("OnKey " + N(key), mKeyAnswer); }
    bool Load(const WString&) override { return true; }
    bool Save(ALevelFileSink&) override { return true; }
    int32_t Render() override { return 0; }

private:
    const int32_t mKeyAnswer;
    int32_t mMode = 0;
};

class FakeTriggers : public ModeRecording<ATriggersEditor> {
public:
    explicit FakeTriggers(SubLog& l) : ModeRecording(l, "triggers", 30, 42) {}
    void SetParams(const TriggerParams& p) override { Took("SetParams " + WideToUtf8(p.name)); }
    // Hands out a pointer into the fixture's log, so the record stays valid while the test runs
    // and can be changed between two calls. Null plays the case of no current trigger.
    const TriggerParams* GetParams() override {
        Took("GetParams");
        return mL.haveTrigger ? &mL.trigger : nullptr;
    }
    // finish is logged as 1 or 0. The slot takes an integer in its place: the test passes 8 and
    // expects 1 here.
    void PlaceTrigger(const TriggerParams& p, bool finish) override {
        Took("PlaceTrigger " + WideToUtf8(p.name) + " " + (finish ? "1" : "0"));
    }
    bool RenameCurrent(const WString& name) override {
        Took("RenameCurrent " + WideToUtf8(name));
        return true;
    }
};

class FakePoints : public ModeRecording<AStrategicPointsEditor> {
public:
    explicit FakePoints(SubLog& l) : ModeRecording(l, "points", 50, 43) {}
    void PlacePoint(const StrategicPointParams& p, bool finish) override {
        Took("PlacePoint " + WideToUtf8(p.name) + " " + (finish ? "1" : "0"));
    }
    // Not logged, because Took is not const and this method is. Last() still shows the call before
    // it.
    const StrategicPointParams* GetCurrentParams() const override { return mL.havePoint ? &mL.point : nullptr; }
};

// ---- the engine on a copy of the sample tree

class EditEngineTest : public ::testing::Test {
protected:
    // The order matters: the asset copy writes resource.ini, which the engine reads when it
    // starts, and the hooks must be in place before the engine is started with them. Resetting
    // both hook sets first drops whatever an earlier test left in these globals.
    void SetUp() override {
        REQUIRE_GFX();
        static int serial = 0;
        assets = CopySampleAssetsWithRamp("edit_assets" + std::to_string(++serial));
        GetStartupHooks() = StartupHooks{};
        LevelHooks() = LevelHookSet{};
        // The flag has to be set before this runs; EditSlotsTest does so in its own SetUp. Without
        // it the hooks stay empty and the level has none of the four sub-editors.
        if (withSubEditors) {
            LevelHookSet& hooks = LevelHooks();
            // The lambdas hold this fixture's address and pass its log to the fakes. That is why
            // TearDown clears the hooks again.
            hooks.makeZonesEditor = [this] { return std::make_unique<FakeZones>(sub); };
            hooks.makeCoversEditor = [this] { return std::make_unique<FakeCovers>(sub); };
            hooks.makeTriggersEditor = [this] { return std::make_unique<FakeTriggers>(sub); };
            hooks.makeStrategicPointsEditor = [this] { return std::make_unique<FakePoints>(sub); };
        }
        // A null engine means that the reason has already been reported as a failure by
        // StartEngineWithHooks. The assertion after it keeps the test body from running.
        engine = StartEngineWithHooks(&window, listener);
        ASSERT_TRUE(engine);
    }
    void TearDown() override {
        if (!engine)
            return;
        // The engine goes first, while the hooks, the listener and the window it was given still
        // exist. The asset tree is deleted last, with an error code instead of an exception, so a
        // file that cannot be removed does not fail the test.
        engine->Shutdown();
        engine.reset();
        LevelHooks() = LevelHookSet{};
        std::error_code ec;
        fs::remove_all(assets, ec);
    }

    // Creates a level through the engine and waits until it is editable.
    void MakeLevel(const char16_t* name, const char16_t* heightMap = u"") {
        // Must come before the task starts. With an old completion still in the list, WaitDone
        // would return at once and Results().at(0) would describe an earlier task.
        listener.Clear();
        const LevelInfo info = HeightMapLevelInfo(name, heightMap);
        ASSERT_TRUE(engine->CreateLevel(&info, &listener));
        ASSERT_TRUE(listener.WaitDone());
        // WaitDone shows that the listener was called; this also waits for the engine's side of
        // the task before the test touches the level. The info record is a local and lives until
        // then.
        engine->WaitForTask();
        // A failed ASSERT in a helper leaves the helper alone, not the test that called it. The
        // caller goes on, and its next lines may then fail as a consequence of this one.
        ASSERT_TRUE(listener.Results().at(0).Succeeded()) << WideToUtf8(listener.Results()[0].detail);
        ASSERT_TRUE(engine->IsReady());
        ASSERT_NE(GetEditorManager(), nullptr);
    }
    // Takes the slot as a member pointer, so saving and loading share one sequence: clear the
    // listener, start, wait for the completion, wait for the engine, check the first result. A
    // task that is expected to fail cannot go through here, since the last line demands success.
    void RunTask(bool (CEngineImpl::*slot)(const LevelInfo*, CEngineListener*), const LevelInfo& info) {
        listener.Clear();
        ASSERT_TRUE((engine.get()->*slot)(&info, &listener));
        ASSERT_TRUE(listener.WaitDone());
        engine->WaitForTask();
        ASSERT_TRUE(listener.Results().at(0).Succeeded()) << WideToUtf8(listener.Results()[0].detail);
    }

    // Looked up anew at each use instead of being kept, so a test need not care whether creating
    // or loading a level changed the manager. It must not be used while GetEditorManager() is
    // null.
    CEditorManager& E() { return *GetEditorManager(); }
    // Sets the picked point directly, at ground height, without a camera or a pixel. Tests of
    // clicks and drags can so name places in the level and do not depend on the view.
    void PointAt(float x, float y) { CEditorManagerAccess::PointAt(E(), x, y, Ground(x, y)); }
    void NoPoint() { CEditorManagerAccess::NoPoint(E()); }

    // Places a static object at (x, y) through the slot; the object.
    CWorldObject* Place(const char16_t* model, float x, float y, int32_t category = 0) {
        PointAt(x, y);
        // The slot cuts trailing blanks in the caller's text, so it needs a writable copy and not
        // the literal itself.
        std::u16string name(model);
        name.push_back(0);
        StaticObjectParams params{};
        params.category = category;
        if (engine->PlaceObject(name.data(), &params) != 1)
            return nullptr;
        // Relies on the slot adding the new object at the end of the list. The list keeps the
        // object; the pointer is good until the object is deleted or the level replaced.
        return E().Objects().back();
    }
    std::vector<CWorldObject*> Selected(CEditSelection& s) {
        std::vector<CWorldObject*> out;
        // GetNext(nullptr) gives the first object and GetNext(o) the one after o, with null at the
        // end. The order is the selection's own, so tests that compare whole selections sort both
        // sides first.
        for (CWorldObject* o = s.GetNext(nullptr); o; o = s.GetNext(o))
            out.push_back(o);
        return out;
    }
    void Select(CEditSelection& s, std::initializer_list<CWorldObject*> objects) {
        // Adds the objects straight to the selection, past the click rules: a grouped object is
        // added without the rest of its group. Tests use that to set up states a plain click could
        // not reach.
        s.Clear();
        for (CWorldObject* o : objects)
            s.Add(o);
    }

    // A squad type of the pool whose members are the given models.
    void AddSquadType(const char16_t* name, std::vector<const char16_t*> models) {
        // The pool belongs to the current resource manager, so the type can be added only while
        // the engine runs.
        CModelsPool* pool = CResourceManager::Instance()->GetModelsPool();
        ASSERT_NE(pool, nullptr);
        auto squad = std::make_unique<CSquadInfo>();
        squad->mName = name;
        for (const char16_t* m : models) {
            // The squad stores raw pointers and this vector owns the soldiers. When the vector
            // grows it moves the unique_ptrs and not the soldiers, so pointers stored earlier stay
            // valid. The soldiers are freed with the fixture, after TearDown has ended the engine.
            soldiers.push_back(std::make_unique<CSoldierInfo>());
            soldiers.back()->mName = m;
            squad->mMembers.push_back(soldiers.back().get());
        }
        // A second call with the same name replaces the earlier type and frees it.
        pool->mSquadInfos[String(name)] = std::move(squad);
    }
    int32_t PlaceUnitSlot(const char16_t* type, EditorUnitInfo info) {
        // As for PlaceObject, the slot may shorten the type text in place, so it gets a writable
        // copy.
        std::u16string t(type);
        t.push_back(0);
        return engine->PlaceUnit(t.data(), &info);
    }

    // Read in SetUp, so changing it in a test body has no effect.
    bool withSubEditors = false;
    SubLog sub;
    std::vector<std::unique_ptr<CSoldierInfo>> soldiers;
    fs::path assets;
    // Small, to keep drawing cheap. The middle is pixel (32, 24), which the tests use as the
    // cursor's usual place.
    CMemoryWindow window{64, 48};
    RecordingListener listener;
    // Declared last, so it is destroyed first: the engine holds pointers to the window and the
    // listener above.
    std::unique_ptr<CEngineImpl> engine;
};

// The editing tests run on a flat and on a ramp ground.
class EditGroundTest : public EditEngineTest, public ::testing::WithParamInterface<bool> {
protected:
    void MakeGround(const char16_t* name) {
        // A parameter of true asks for the ramp; the empty path makes a flat level.
        MakeLevel(name, GetParam() ? u"HeightMaps\\ramp.tga" : u"");
        if (GetParam()) {
            // Guards the parameter itself: if the height map were not applied, the ramp variant
            // would repeat the flat one and still pass. Between x = 100 and x = 400 the ground
            // must differ by more than 1.
            ASSERT_GT(std::fabs(Ground(400, 100) - Ground(100, 100)), 1.0f) << "the ramp rises along x";
        } else {
            ASSERT_LT(std::fabs(Ground(400, 100) - Ground(100, 100)), 1e-3f);
        }
    }
};

class EditSlotsTest : public EditEngineTest {
protected:
    void SetUp() override {
        // Set before the base SetUp, which installs the hooks and then starts the engine.
        withSubEditors = true;
        EditEngineTest::SetUp();
    }
};

}  // namespace

// ---- picking

TEST_F(EditEngineTest, PickingOnAFlatAndARampTerrain) {
    for (const auto& [name, map] : {std::pair{u"Flat", u""}, std::pair{u"Ramp", u"HeightMaps\\ramp.tga"}}) {
        SCOPED_TRACE(WideToUtf8(name));
        MakeLevel(name, map);
        CCameraCtrl* camera = GetCameraCtrl();
        ASSERT_NE(camera, nullptr);
        // The camera is moved and the view refreshed before the first pixel is picked, so that the
        // rays below belong to the new camera position.
        engine->MoveCameraTo(512.0f, 300.0f);
        E().RefreshView();
        std::vector<float> heights;
        // The middle of the window, two pixels mirrored about it and one nearer the bottom. The
        // left and right ones see different x, so on the ramp their heights have to differ; that
        // is checked after the loop.
        for (const auto& [px, py] : {std::pair{32, 24}, std::pair{20, 30}, std::pair{44, 30}, std::pair{32, 40}}) {
            SCOPED_TRACE(std::to_string(px) + "," + std::to_string(py));
            engine->UpdateCursor(0, px, py);
            Vector3 point, eye, dir;
            ASSERT_EQ(E().GetPickedPoint(&point), 1);
            // Writes point a second time, so the checks below look at what the slot returns, after
            // the line above has shown that there is a point at all.
            engine->GetCursorAndCamera(&point, &eye, &dir);
            // On the ground under it, and on the ray from the eye through the pixel.
            EXPECT_NEAR(point.z, Ground(point.x, point.y), 0.05f);
            const Ray3 ray = E().GetPickRay();
            EXPECT_TRUE(Close(ray.origin, camera->GetCamera().mEye));
            EXPECT_TRUE(Close(eye, camera->GetCamera().mEye));
            Vector3 expectedDir;
            CWorld::Instance()->ScreenToRayDirection(&expectedDir, float(px), float(py));
            EXPECT_TRUE(Close(ray.direction, expectedDir));
            const Vector3 d = point - ray.origin;
            // The length of the cross product of d and a unit direction is the distance of the
            // picked point from the ray. The limit grows with the distance from the eye, by one
            // hundredth of it plus 0.05: at 100 away the point may lie 1.05 beside the ray.
            const Vector3 cross(d.y * ray.direction.z - d.z * ray.direction.y, d.z * ray.direction.x - d.x * ray.direction.z,
                                d.x * ray.direction.y - d.y * ray.direction.x);
            EXPECT_LT(std::sqrt(cross.x * cross.x + cross.y * cross.y + cross.z * cross.z),
                      0.01f * std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) + 0.05f);
            heights.push_back(point.z);
        }
        const auto [lo, hi] = std::minmax_element(heights.begin(), heights.end());
        // The first character tells the two maps apart: the flat level's path is empty, so it is
        // the terminating zero.
        if (map[0])
            EXPECT_GT(*hi - *lo, 1.0f) << "the ramp rises along x";
        else
            EXPECT_LT(*hi - *lo, 0.01f);

        // Placement at the picked point, else at the eye over the ground.
        engine->UpdateCursor(0, 32, 24);
        Vector3 point;
        ASSERT_EQ(E().GetPickedPoint(&point), 1);
        char16_t crate[] = u"crate";
        StaticObjectParams params{};
        ASSERT_EQ(engine->PlaceObject(crate, &params), 1);
        EXPECT_TRUE(Close(E().Objects().back()->GetPosition(), point)) << Str(E().Objects().back()->GetPosition());
        // With no picked point the slot falls back to the place under the camera: the eye's x and
        // y, at the height of the ground there. The object does not hang at the eye's own height.
        NoPoint();
        ASSERT_EQ(engine->PlaceObject(crate, &params), 1);
        const Vector3 eye = camera->GetCamera().mEye;
        EXPECT_TRUE(Close(E().Objects().back()->GetPosition(), Vector3(eye.x, eye.y, Ground(eye.x, eye.y))));
    }
}

// ---- selection

TEST_P(EditGroundTest, ClickRulesTable) {
    MakeGround(u"Clicks");
    // The three crates stand 20 apart along x with the same y, so the x in the table below decides
    // which one a click meets.
    CWorldObject* a = Place(u"crate", 100, 100);
    CWorldObject* b = Place(u"crate", 120, 100);
    CWorldObject* c = Place(u"crate", 140, 100);
    ASSERT_TRUE(a && b && c);
    Select(E().ObjectSelection(), {b, c});
    // The group stays in force for the whole table, since the rows change the selection alone.
    // This is why a click on b in the rows brings in c as well.
    E().GroupSelection();  // b and c are one group

    struct Row {
        const char* what;
        // What is selected before the click. It is added object by object, so {a, b} really means
        // b without its group partner c.
        std::vector<CWorldObject*> before;
        int32_t keys;
        float x;  // the click's place; < 0 no picked point
        // What the slot returns: 1 when there was a picked point, even if the click changed
        // nothing, as with the middle button; 0 without one.
        int32_t result;
        // The expected selection, in any order. One row traced: a is selected and shift-left hits
        // b at x = 120; b comes with its group, so a, b and c are selected. With plain left the
        // old selection goes first, which leaves b and c.
        std::vector<CWorldObject*> after;
    };
    const std::vector<Row> rows = {
        {"left on an unselected object", {}, kLeft, 100, 1, {a}},
        {"left on another object", {a}, kLeft, 120, 1, {b, c}},
        {"left on a selected object", {a}, kLeft, 100, 1, {a}},
        {"left on one of two selected", {a, b}, kLeft, 100, 1, {a, b}},
        {"left on the bare ground", {a}, kLeft, 400, 1, {}},
        {"shift-left on an unselected object", {a}, kShift | kLeft, 120, 1, {a, b, c}},
        {"shift-left on a selected object", {a}, kShift | kLeft, 100, 1, {a}},
        {"shift-right on a selected object", {a, b}, kShift | kRight, 100, 1, {b}},
        {"shift-right on an unselected object", {a}, kShift | kRight, 120, 1, {a}},
        {"right alone", {a}, kRight, 120, 1, {a}},
        {"middle", {a}, kMiddle, 120, 1, {a}},
        {"ctrl-left counts as left", {a}, kCtrl | kLeft, 120, 1, {b, c}},
        {"no picked point", {a}, kLeft, -1, 0, {a}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Select(E().ObjectSelection(), {});
        for (CWorldObject* o : r.before)
            E().ObjectSelection().Add(o);
        if (r.x < 0)
            NoPoint();
        else
            PointAt(r.x, 100);
        // The pixel (7, 9) has nothing to do with the place of the click. The rows come out right
        // regardless, because the selection goes by the picked point set above.
        EXPECT_EQ(engine->SelectObject(r.keys, 7, 9), r.result);
        std::vector<CWorldObject*> got = Selected(E().ObjectSelection()), want = r.after;
        // Sorted by address on both sides, since the table does not fix the selection's order.
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
    }
}

TEST_P(EditGroundTest, OverlappingObjectsSelectTheFirstInTheList) {
    MakeGround(u"Overlap");
    CWorldObject* first = Place(u"crate", 300, 300);
    CWorldObject* second = Place(u"crate", 300, 300);
    ASSERT_TRUE(first && second);
    // The second stands higher, so a ray from above meets it first.
    second->MoveTo(second->GetPosition() + Vector3(0, 0, 1));
    second->UpdateTransform();
    PointAt(300, 300);
    EXPECT_EQ(engine->SelectObject(kLeft, 0, 0), 1);
    EXPECT_EQ(Selected(E().ObjectSelection()), std::vector<CWorldObject*>{first});
    // A turned object is hit in its own frame: its own box, not the box
    // around it in the world.
    Select(E().ObjectSelection(), {});
    CWorldObject* turned = Place(u"house", 500, 500);
    ASSERT_NE(turned, nullptr);
    const Vector3 at = turned->GetPosition();
    // Taken before the turn and relative to the position: the house's own box, in its own frame.
    // GetBox() is in world coordinates and grows when the object turns, as the box below it shows.
    const Box3 own(turned->GetBox()->min - at, turned->GetBox()->max - at);
    // An eighth of a full turn (pi / 4), where the box around a turned rectangle stands out
    // furthest beyond a square one's sides.
    constexpr float kTurn = 0.7853982f;
    turned->RotateTo(Quaternion::FromYaw(kTurn));
    turned->UpdateTransform();
    const Box3 around(turned->GetBox()->min - at, turned->GetBox()->max - at);
    // The expected answer, worked out apart from the editor: the offset is turned back by the
    // object's angle and held against its own footprint. For a square footprint of half size h,
    // the offset (0.95h, 0.95h) turns back to about (1.34h, 0), which is outside, although it lies
    // well inside the world box.
    auto inside = [&](float dx, float dy) {
        const float c = std::cos(-kTurn), s = std::sin(-kTurn);
        const float lx = c * dx - s * dy, ly = s * dx + c * dy;
        return lx >= own.min.x && lx <= own.max.x && ly >= own.min.y && ly <= own.max.y;
    };
    const float hx = own.max.x, hy = own.max.y;
    // Counts the points on which the two ways of testing disagree: within the world box, but
    // outside the house itself. With none of them the loop would pass for either way and prove
    // nothing.
    int discriminating = 0;
    for (const auto& [dx, dy] : {std::pair{hx * 1.05f, 0.0f}, std::pair{hx * 0.95f, hy * 0.95f},
                                 std::pair{around.max.x * 0.9f, around.max.y * 0.9f}, std::pair{0.0f, 0.0f}}) {
        SCOPED_TRACE(std::to_string(dx) + "," + std::to_string(dy));
        PointAt(at.x + dx, at.y + dy);
        // Cleared again for each point, or a hit from the round before would still be selected.
        Select(E().ObjectSelection(), {});
        engine->SelectObject(kLeft, 0, 0);
        EXPECT_EQ(E().ObjectSelection().Contains(turned), inside(dx, dy));
        if (!inside(dx, dy) && dx <= around.max.x && dy <= around.max.y)
            ++discriminating;
    }
    EXPECT_GT(discriminating, 0) << "a point inside the world box but outside the object";
}

// ---- placing units

TEST_P(EditGroundTest, SevenMemberSquadStandsInRowsOfThree) {
    MakeGround(u"Squads");
    AddSquadType(u"seven", {u"crate", u"crate", u"crate", u"crate", u"crate", u"crate", u"crate"});
    PointAt(200, 200);
    const Vector3 p(200, 200, Ground(200, 200));
    EditorUnitInfo info{};
    info.kind = EditorUnitInfo::kKindSquad;
    SetUnitText(info.name, u"Able");
    SetUnitText(info.typeString1, u"seven");
    // Zeros on purpose: the record is expected to come back with the first two raised to 1 and the
    // third left at 0.
    info.percentages[0] = 0;
    info.percentages[1] = 0;
    info.percentages[2] = 0;
    info.side = 1;
    char16_t type[] = u"seven   ";
    ASSERT_EQ(engine->PlaceUnit(type, &info), 1);
    EXPECT_EQ(std::u16string(type), u"seven");  // blanks cut in the caller's text
    ASSERT_EQ(E().Squads().size(), 1u);
    const CEditorSquad& squad = *E().Squads()[0];
    ASSERT_EQ(squad.GetMembers().size(), 7u);
    // The spacing is taken from the first member's box. The members are the same model, so one box
    // does for the whole formation.
    const Box3* box = squad.GetMembers()[0]->GetBox();
    ASSERT_NE(box, nullptr);
    const float w = box->max.x - box->min.x, d = box->max.y - box->min.y;
    // The place across the row for j % 3: the first member in the middle, the second to the left,
    // the third to the right.
    const float column[3] = {0, -1, 1};
    for (size_t j = 0; j < 7; ++j) {
        SCOPED_TRACE(j);
        // Rows follow each other by 1.5 box depths and columns by 1.3 box widths. Member 4 has
        // column -1 and row 1, so it stands at x = 200 - 1.3w and y = 200 + 1.5d; member 6 starts
        // the third row, at y = 200 + 3d. The height is the picked point's for the whole squad, on
        // the ramp too.
        const Vector3 want(p.x + w * 1.3f * column[j % 3], p.y + d * 1.5f * float(j / 3), p.z);
        EXPECT_TRUE(Close(squad.GetMembers()[j]->GetPosition(), want)) << Str(squad.GetMembers()[j]->GetPosition());
        EXPECT_TRUE(E().UnitSelection().Contains(squad.GetMembers()[j]));
    }
    // The record: the name kept, percentages 1 and 2 raised from 0, the third not.
    EXPECT_EQ(UnitText(squad.mInfo.name), u"Able");
    EXPECT_EQ(squad.mInfo.percentages[0], 1);
    EXPECT_EQ(squad.mInfo.percentages[1], 1);
    EXPECT_EQ(squad.mInfo.percentages[2], 0);
    EXPECT_EQ(squad.mInfo.side, 1);
    // The type is stored as cut, without the blanks the caller passed.
    EXPECT_EQ(squad.mTypeName, String(u"seven"));

    // A vehicle: its one model; a one-character or blank name places nothing.
    PointAt(400, 200);
    EditorUnitInfo tank{};
    tank.kind = EditorUnitInfo::kKindVehicle;
    // The unit's own name. The type comes separately, as the slot's first argument.
    SetUnitText(tank.name, u"battle_tank 1");
    ASSERT_EQ(PlaceUnitSlot(u"battle_tank", tank), 1);
    ASSERT_EQ(E().Units().size(), 1u);
    EXPECT_EQ(UnitText(E().Units()[0]->mInfo.name), u"battle_tank 1");
    EXPECT_TRUE(Close(E().Units()[0]->GetObject()->GetPosition(), Vector3(400, 200, Ground(400, 200))));
    // The length is judged after the blanks are cut: "b   " becomes one character and is refused
    // like "b", and four blanks count as empty.
    for (const char16_t* refused : {u"b", u"b   ", u"    ", u""}) {
        SCOPED_TRACE(WideToUtf8(refused));
        EXPECT_EQ(PlaceUnitSlot(refused, tank), 0);
    }
    EXPECT_EQ(engine->PlaceUnit(nullptr, &tank), 0);
    EXPECT_EQ(PlaceUnitSlot(u"no_such_tank", tank), 0);
    EXPECT_EQ(E().Units().size(), 1u);
}

// The mission script spawns units by name and the units file keeps the name:
// no two units share one. A name another unit or squad has gets a number at
// placing and at renaming, as triggers' names do; a units file that repeats
// one (written before) is numbered as it is read, with a line in the log.
TEST_F(EditEngineTest, EachUnitHasANameOfItsOwn) {
    MakeLevel(u"Names");
    AddSquadType(u"pair", {u"crate", u"crate"});
    float x = 100;
    auto place = [&](const char16_t* type, int32_t kind, const WString& name) {
        EditorUnitInfo info{};
        info.kind = kind;
        SetUnitText(info.name, name);
        SetUnitText(info.typeString1, type);
        // The step is taken before the point is set, so the first unit stands at x = 140 and the
        // next at 180. No two are placed on one spot.
        PointAt(x += 40, 300);
        ASSERT_EQ(PlaceUnitSlot(type, info), 1);
        EXPECT_EQ(UnitText(info.name), name) << "the caller's record keeps the name typed";
    };
    // Units first, then squads, whatever order they were placed in. The squad is placed third but
    // its name comes last in the expected lists.
    auto names = [&] {
        std::vector<WString> out;
        for (const CEditorUnit* u : E().Units())
            out.push_back(UnitText(u->mInfo.name));
        for (const CEditorSquad* s : E().Squads())
            out.push_back(UnitText(s->mInfo.name));
        return out;
    };
    // At 259 characters there is no room left for a number. The second unit with this name is
    // expected to lose its last two characters to the suffix: 257 kept plus "_2" is 259 again.
    const WString longest(259, u'n');
    const int32_t vehicle = EditorUnitInfo::kKindVehicle;
    place(u"battle_tank", vehicle, u"dup");
    place(u"battle_tank", vehicle, u"dup");
    place(u"pair", EditorUnitInfo::kKindSquad, u"dup");
    place(u"battle_tank", vehicle, u"");
    place(u"battle_tank", vehicle, u"");
    place(u"battle_tank", vehicle, longest);
    place(u"battle_tank", vehicle, longest);
    // Units and squads share one set of names: the two tanks take dup and dup_2, so the squad gets
    // dup_3. Empty names are the exception and may repeat without being numbered.
    EXPECT_EQ(names(), (std::vector<WString>{u"dup", u"dup_2", u"", u"", longest, longest.substr(0, 257) + u"_2",
                                             u"dup_3"}));

    // Renaming through the selection: a name another has is numbered, the
    // unit's own is its own.
    EditorUnitInfo w{};
    auto rename = [&](size_t unit, const char16_t* name) {
        // Selects one unit and writes the record back through the slot, which returns 0 here
        // although the name was written. The result is therefore read from the unit itself.
        Select(E().UnitSelection(), {E().Units().at(unit)->GetObject()});
        SetUnitText(w.name, name);
        EXPECT_EQ(engine->SetSelectedUnits(&w), 0);
        return UnitText(E().Units().at(unit)->mInfo.name);
    };
    // Unit 1 is called dup_2 when it asks for dup. Unit 0 has dup, so a number is needed, and its
    // own dup_2 does not count as taken. It keeps dup_2 and does not move on to a higher number.
    EXPECT_EQ(rename(1, u"dup"), u"dup_2");
    EXPECT_EQ(rename(1, u"lead"), u"lead");
    EXPECT_EQ(rename(0, u"lead"), u"lead_2");
    // dup is free again: unit 0 gave it up in the line before, and unit 1 is called lead by now.
    EXPECT_EQ(rename(0, u"dup"), u"dup");

    // A units file that repeats a name: numbered as it is read.
    SetUnitText(E().Units()[3]->mInfo.name, u"lead");
    LevelInfo info{};
    engine->GetLevelInfo(&info);
    RunTask(&CEngineImpl::SaveLevel, info);
    // Measured after the save and before the load, so the lines read later come from the load.
    const size_t logFrom = MainLogSize();
    RunTask(&CEngineImpl::LoadLevel, info);
    // The earlier unit in the file keeps its name and the later one is numbered: unit 1 stays
    // lead, unit 3 becomes lead_2. The other names come back as they were, cut and numbered ones
    // included.
    EXPECT_EQ(names(), (std::vector<WString>{u"dup", u"lead", u"", u"lead_2", longest,
                                             longest.substr(0, 257) + u"_2", u"dup_3"}));
    const std::vector<std::string> lines = MainLogLines(logFrom);
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "[Editor::loadLevelForEditing] Another unit is named \"lead\": this one is now \"lead_2\""),
              1)
        << lines.size();
}

namespace {
// The simple-object factory with one model that cannot be made.
HRESULT (*gRealSimpleFactory)(const String&, CWorldObject**) = nullptr;
// Stands in for the resource manager's own factory and passes other models on to it, so the rest
// of the squad is made as usual. gRealSimpleFactory must be set before this is installed.
HRESULT FailingSimpleFactory(const String& id, CWorldObject** out) {
    if (id == String(u"unmakeable")) {
        *out = nullptr;
        return E_FAIL;
    }
    return gRealSimpleFactory(id, out);
}
}  // namespace

TEST_F(EditEngineTest, ASquadThatCannotBeMadeWholeLeavesNothing) {
    MakeLevel(u"Broken");
    // The model that fails is the third of four, so two members already exist when the squad is
    // given up and have to be undone.
    AddSquadType(u"broken", {u"crate", u"crate", u"unmakeable", u"crate"});
    gRealSimpleFactory = CResourceManager::sObjectFactories.simple;
    ASSERT_NE(gRealSimpleFactory, nullptr);
    // The factory table is static and would stay changed for later tests. Between here and the
    // line that puts the real one back there are EXPECTs but no ASSERTs, so a failure cannot leave
    // the test early with the fake still installed.
    CResourceManager::sObjectFactories.simple = FailingSimpleFactory;
    PointAt(200, 200);
    EditorUnitInfo info{};
    info.kind = EditorUnitInfo::kKindSquad;
    // Taken before the attempt, so the checks after it show that no object or unit is left over
    // from the broken squad.
    const size_t objects = E().Objects().size(), units = E().Units().size();
    // The two members made before the failure are freed with the squad
    // (the leak checker of the sanitizer build would see them otherwise).
    EXPECT_EQ(PlaceUnitSlot(u"broken", info), 0);
    CResourceManager::sObjectFactories.simple = gRealSimpleFactory;
    EXPECT_TRUE(E().Squads().empty());
    EXPECT_TRUE(E().UnitSelection().IsEmpty());
    EXPECT_EQ(E().Objects().size(), objects);
    EXPECT_EQ(E().Units().size(), units);
    // The same squad type places whole once every model can be made.
    EXPECT_EQ(PlaceUnitSlot(u"broken", info), 1);
    ASSERT_EQ(E().Squads().size(), 1u);
    EXPECT_EQ(E().Squads()[0]->GetMembers().size(), 4u);
}

// ---- rows of copies

TEST_P(EditGroundTest, GenerateObjectsCountsAndSelections) {
    MakeGround(u"Rows");
    CWorldObject* probe = Place(u"crate", 50, 50);
    ASSERT_NE(probe, nullptr);
    const Box3* box = probe->GetBox();
    ASSERT_NE(box, nullptr);
    // The copies are spaced by the template's box size, so the expected places are given in units
    // of it. The crate is measured from a probe and no number is written down here.
    const float s = box->max.y - box->min.y;  // along y without the X-axis flag
    ASSERT_GT(s, 0.0f);

    struct Row {
        int32_t count;
        int32_t copies;
        float spacing;  // in box sizes
    };
    // The two objects stand ten sizes apart. Count -1 fills the gap with 9 copies one size apart,
    // and 20 is cut to those same 9. Count 3 spreads its copies over 10 - 0.5 = 9.5 sizes, about
    // 3.17 each, so the last ends half a size short of the end object.
    for (const Row& r : {Row{-1, 9, 1.0f}, Row{9, 9, 1.0f}, Row{3, 3, (10.0f - 0.5f) / 3.0f}, Row{20, 9, 1.0f}}) {
        SCOPED_TRACE(r.count);
        // A column of its own for each count: -1 gives x = 140, 3 gives 300, 9 gives 540 and 20
        // gives 980. The rows run along y and do not meet.
        const float x = 100.0f + 40.0f * float(r.count + 2);
        CWorldObject* one = Place(u"crate", x, 100);
        CWorldObject* two = Place(u"crate", x, 100 + 10 * s);  // ten box sizes apart along y
        ASSERT_TRUE(one && two);
        // The selection's own order: the first is the end object, the second the template.
        Select(E().ObjectSelection(), {one, two});
        CWorldObject* end = E().ObjectSelection().GetNext(nullptr);
        CWorldObject* templ = E().ObjectSelection().GetNext(end);
        const Vector3 t = templ->GetPosition();
        // The selection may give the two objects in either order, so the row may run up or down
        // the y axis. The sign makes the expected places right for both.
        const float dir = end->GetPosition().y > t.y ? 1.0f : -1.0f;
        const size_t before = E().Objects().size();
        ASSERT_EQ(engine->GenerateObjects(r.count, 0, 1, 0), 1);
        ASSERT_EQ(E().Objects().size(), before + size_t(r.copies));
        for (int i = 1; i <= r.copies; ++i) {
            SCOPED_TRACE(i);
            // Counted from the template outward: copy 1 is its neighbour. With count -1, copy 9
            // stands 9 sizes from the template, one size before the end object.
            const Vector3 want(t.x, t.y + dir * s * r.spacing * float(i), t.z);
            EXPECT_TRUE(Close(E().Objects()[before + size_t(i) - 1]->GetPosition(), want, 1e-2f))
                << Str(E().Objects()[before + size_t(i) - 1]->GetPosition()) << " want " << Str(want);
        }
        // The template and its copies are one group and the selection; the end stays out.
        EXPECT_EQ(E().ObjectSelection().GetCount(), r.copies + 1);
        EXPECT_FALSE(E().ObjectSelection().Contains(end));
        CEditSelection* group = E().FindGroupOfObject(templ);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->GetCount(), r.copies + 1);
        EXPECT_EQ(E().FindGroupOfObject(end), nullptr);
    }
    if (HasFailure())
        return;

    // With the last copy of the count-3 row half a box short of the end object.
    // One or three selected, counts 0 and -2 and a template without a size: nothing.
    CWorldObject* x1 = Place(u"crate", 900, 100);
    CWorldObject* x2 = Place(u"crate", 900, 100 + 10 * s);
    CWorldObject* x3 = Place(u"crate", 920, 100);
    const size_t before = E().Objects().size();
    Select(E().ObjectSelection(), {x1});
    EXPECT_EQ(engine->GenerateObjects(-1, 0, 1, 0), 0);
    Select(E().ObjectSelection(), {x1, x2, x3});
    EXPECT_EQ(engine->GenerateObjects(-1, 0, 1, 0), 0);
    for (int32_t count : {0, -2, -100}) {
        // Of the counts below 1, -1 alone has a meaning, to fill the gap; 0 and the other negative
        // ones are refused.
        Select(E().ObjectSelection(), {x2, x1});
        EXPECT_EQ(engine->GenerateObjects(count, 0, 1, 0), 0) << count;
    }
    // Two objects without a size, so the template has none whatever the
    // selection's order.
    auto* flat1 = new NamedObject(u"flat", 0);
    auto* flat2 = new NamedObject(u"flat", 0);
    flat1->MoveTo(Vector3(900, 300, 0));
    flat2->MoveTo(Vector3(900, 400, 0));
    E().Objects().push_back(flat1);
    E().Objects().push_back(flat2);
    Select(E().ObjectSelection(), {flat1, flat2});
    EXPECT_EQ(engine->GenerateObjects(-1, 0, 1, 0), 0);
    // The 2 are the objects pushed above; the refused calls added nothing.
    EXPECT_EQ(E().Objects().size(), before + 2);
}

TEST_F(EditEngineTest, GenerateObjectsAlongXFollowsTheGroundAndAligns) {
    MakeLevel(u"RowsX", u"HeightMaps\\ramp.tga");
    // Three directions of the same length, ten sizes: (8, 6) gives the square root of 64 + 36,
    // which is 10. So each row has room for nine copies, whatever its angle; the last runs along y
    // against the axis.
    for (const auto& [dx, dy] : {std::pair{8.0f, 6.0f}, std::pair{10.0f, 0.0f}, std::pair{0.0f, -10.0f}}) {
        SCOPED_TRACE(std::to_string(dx) + "," + std::to_string(dy));
        CWorldObject* one = Place(u"crate", 300, 300);
        ASSERT_NE(one, nullptr);
        // Measured along x here, as the call below passes 1 for the X-axis flag, where the test
        // before passed 0.
        const float s = one->GetBox()->max.x - one->GetBox()->min.x;
        CWorldObject* two = Place(u"crate", 300 + dx * s, 300 + dy * s);  // ten box sizes apart
        Select(E().ObjectSelection(), {one, two});
        CWorldObject* end = E().ObjectSelection().GetNext(nullptr);
        CWorldObject* templ = E().ObjectSelection().GetNext(end);
        const Vector3 t = templ->GetPosition();
        // The row's direction on the ground, without the height: on the ramp the two ends differ
        // in z, and that must not shorten the horizontal steps.
        const Vector3 u = Vector3(end->GetPosition().x - t.x, end->GetPosition().y - t.y, 0).Normalized();
        const size_t before = E().Objects().size();
        ASSERT_EQ(engine->GenerateObjects(-1, 1, 0, 1), 1);
        ASSERT_EQ(E().Objects().size(), before + 9);
        // Aligned: the X axis turned onto the row's direction, the copies too,
        // also for a row that runs against the axis.
        for (CWorldObject* o : {templ, E().Objects()[before], E().Objects()[before + 8]}) {
            // Where the object's own X axis points after the turn. The template is checked along
            // with the first and last copies, as it is turned too.
            const Vector3 axis = o->GetWorldMatrix().TransformNormal(Vector3(1, 0, 0));
            EXPECT_NEAR(axis.x, u.x, 1e-3f);
            EXPECT_NEAR(axis.y, u.y, 1e-3f);
        }
        for (size_t i = 0; i < 9; ++i) {
            const Vector3 p = E().Objects()[before + i]->GetPosition();
            EXPECT_NEAR(p.x, t.x + u.x * s * float(i + 1), 1e-2f);
            EXPECT_NEAR(p.y, t.y + u.y * s * float(i + 1), 1e-2f);
            EXPECT_NEAR(p.z, Ground(p.x, p.y), 1e-2f);  // on the ramp
        }
        // The ramp rises along x, so a row that moves in x has to change height. The row along y
        // stays level and is left out.
        if (u.x != 0.0f) {
            EXPECT_GT(std::fabs(E().Objects()[before + 8]->GetPosition().z - t.z), 0.01f);
        }
        // Takes the end object and the template out of the list before they are deleted. The nine
        // copies stay in the level; the next direction counts from its own starting size, so they
        // do not disturb it.
        for (CWorldObject* o : {one, two})
            E().Objects().erase(std::find(E().Objects().begin(), E().Objects().end(), o)), o->Destroy(), delete o;
        E().ObjectSelection().Clear();
        while (!E().Groups().empty())
            E().Ungroup(E().Groups().back().get());
    }
}

// ---- dragging

TEST_P(EditGroundTest, MoveCopyDragTurnAndRaise) {
    MakeGround(u"Drag");
    CWorldObject* a = Place(u"crate", 200, 200);
    CWorldObject* b = Place(u"crate", 210, 200);
    ASSERT_TRUE(a && b);
    Select(E().ObjectSelection(), {a, b});
    const Vector3 a0 = a->GetPosition(), b0 = b->GetPosition();

    // Move: the first event only stores the start; the next moves by the
    // ground delta.
    PointAt(200, 200);
    // The start of a drag: this event returns 0 and moves nothing. Later moves are measured from
    // the point set here and not from where the objects stand.
    EXPECT_EQ(engine->DragSelection(0, 10, 10, 0), 0);
    PointAt(203, 204);
    EXPECT_EQ(engine->DragSelection(kLeft, 12, 10, 0), 1);
    // Ungrouped objects stand on the ground of their new place.
    auto moved = [](const Vector3& p, float dx, float dy) { return Vector3(p.x + dx, p.y + dy, Ground(p.x + dx, p.y + dy)); };
    EXPECT_TRUE(Close(a->GetPosition(), moved(a0, 3, 4), 1e-2f)) << Str(a->GetPosition());
    EXPECT_TRUE(Close(b->GetPosition(), moved(b0, 3, 4), 1e-2f));
    // Without a picked point nothing moves and the stored values stay.
    NoPoint();
    EXPECT_EQ(engine->DragSelection(kLeft, 30, 10, 0), 0);
    // From the stored point (203, 204) this is a step of 1 along x, which makes (4, 4) in all from
    // the start. If the event without a point had cleared the stored values, this one would have
    // had nothing to measure from.
    PointAt(204, 204);
    EXPECT_EQ(engine->DragSelection(kLeft, 13, 10, 0), 1);
    EXPECT_TRUE(Close(a->GetPosition(), moved(a0, 4, 4), 1e-2f)) << Str(a->GetPosition());

    // Turn: one step per event, whatever the mouse moved.
    const Quaternion r0 = a->GetRotation();
    // Only the sign of the horizontal step counts. The last x was 13: going to 113 gives +1 step,
    // back to 13 gives -1, and staying at 13 gives +1, which leaves one step in all.
    EXPECT_EQ(engine->DragSelection(kRight, 113, 10, 0), 1);  // +100 px: +1 step
    EXPECT_EQ(engine->DragSelection(kRight, 13, 10, 0), 1);   // -100 px: -1 step
    EXPECT_EQ(engine->DragSelection(kRight, 13, 10, 0), 1);   // no horizontal step: +1
    // For a turn about z the angle is twice atan2 of the quaternion's z and w; the difference is
    // how far the three events turned the object.
    const float yaw = 2.0f * std::atan2(a->GetRotation().z, a->GetRotation().w) - 2.0f * std::atan2(r0.z, r0.w);
    EXPECT_NEAR(yaw, CEditorManager::kRotateStep, 1e-4f);

    // Raise: Ctrl puts the mouse's vertical step into z; the height changes
    // by minus a tenth of it.
    const float za = a->GetPosition().z;
    // The stored mouse y is 10, so 30 is a step of 20 downward, and minus a tenth of it lowers the
    // object by 2.
    EXPECT_EQ(engine->DragSelection(kRight | kCtrl, 13, 30, 0), 1);  // y 10 -> 30
    EXPECT_NEAR(a->GetPosition().z, za - 2.0f, 1e-3f);

    // Copy-drag: the first Shift event copies and moves nothing; the copies
    // are the selection and move with the next events; the originals stay.
    const Vector3 a1 = a->GetPosition();
    const size_t before = E().Objects().size();
    EXPECT_EQ(engine->DragSelection(kLeft | kShift, 13, 30, 0), 1);
    EXPECT_EQ(CEditorManagerAccess::Dragging(E()), 1);
    ASSERT_EQ(E().Objects().size(), before + 2);
    // The two copies may have been made in either order. The copy of a is the one standing where a
    // stands, as b is 10 away.
    CWorldObject* copy = Close(E().Objects()[before]->GetPosition(), a1) ? E().Objects()[before] : E().Objects()[before + 1];
    EXPECT_TRUE(Close(copy->GetPosition(), a1)) << Str(copy->GetPosition());
    EXPECT_FALSE(E().ObjectSelection().Contains(a));
    EXPECT_TRUE(E().ObjectSelection().Contains(copy));
    // A step of 10 along x from the stored point (204, 204). The copy follows it, and the next
    // event with Shift still held makes no further copies.
    PointAt(214, 204);
    EXPECT_EQ(engine->DragSelection(kLeft | kShift, 14, 30, 0), 1);
    EXPECT_EQ(E().Objects().size(), before + 2);  // one copy per drag
    // The raise is gone: the copy stands on the ground again.
    EXPECT_TRUE(Close(copy->GetPosition(), moved(a1, 10, 0), 1e-2f))
        << Str(copy->GetPosition());
    EXPECT_TRUE(Close(a->GetPosition(), a1));
    // Ends the copy-drag by clearing the flag checked below, which was set to 1 by the first Shift
    // event.
    EXPECT_EQ(engine->EndDrag(0, 0, 0), 1);
    EXPECT_EQ(CEditorManagerAccess::Dragging(E()), 0);

    // Units move with the units flag; the unit selection alone.
    AddSquadType(u"pair", {u"crate", u"crate"});
    PointAt(600, 600);
    EditorUnitInfo info{};
    info.kind = EditorUnitInfo::kKindSquad;
    ASSERT_EQ(PlaceUnitSlot(u"pair", info), 1);
    CWorldObject* m0 = E().Squads()[0]->GetMembers()[0];
    const Vector3 m00 = m0->GetPosition();
    // The last argument chooses the unit selection over the object selection. Placing the squad
    // has left its members selected, so nothing is selected by hand here.
    EXPECT_EQ(engine->DragSelection(0, 0, 0, 1), 0);
    PointAt(605, 600);
    EXPECT_EQ(engine->DragSelection(kLeft, 0, 0, 1), 1);
    EXPECT_NEAR(m0->GetPosition().x, m00.x + 5, 1e-2f);
}

// ---- groups and deleting

TEST_P(EditGroundTest, GroupsAndDeleting) {
    MakeGround(u"Groups");
    CWorldObject* a = Place(u"crate", 100, 100);
    CWorldObject* b = Place(u"crate", 110, 100);
    CWorldObject* c = Place(u"crate", 120, 100);
    CWorldObject* d = Place(u"crate", 130, 100);
    ASSERT_TRUE(a && b && c && d);

    // One selected: nothing.
    Select(E().ObjectSelection(), {a});
    engine->ToggleGroup();
    EXPECT_TRUE(E().Groups().empty());
    // Two: a group; again: dissolved.
    Select(E().ObjectSelection(), {a, b});
    engine->ToggleGroup();
    ASSERT_EQ(E().Groups().size(), 1u);
    engine->ToggleGroup();
    EXPECT_TRUE(E().Groups().empty());
    // One grouped among ungrouped ones: its group goes, none is made.
    Select(E().ObjectSelection(), {c, d});
    engine->ToggleGroup();
    ASSERT_EQ(E().Groups().size(), 1u);
    // c belongs to the group of c and d, while a and b are free. The toggle takes this as a
    // request to dissolve, and a second toggle would be needed to group the three.
    Select(E().ObjectSelection(), {a, b, c});
    engine->ToggleGroup();
    EXPECT_TRUE(E().Groups().empty());

    // Deleting drops the objects from the list, the groups and the selection.
    Select(E().ObjectSelection(), {a, b});
    engine->ToggleGroup();
    Select(E().ObjectSelection(), {a});
    engine->DeleteSelectedObjects();
    EXPECT_TRUE(E().ObjectSelection().IsEmpty());
    // Deleting a leaves b alone in the group, and a group of one is not kept.
    EXPECT_TRUE(E().Groups().empty());
    EXPECT_EQ(std::count(E().Objects().begin(), E().Objects().end(), a), 0);
    EXPECT_EQ(E().Objects().size(), 3u);
    // b is still there and can be clicked.
    PointAt(110, 100);
    EXPECT_EQ(engine->SelectObject(kLeft, 0, 0), 1);
    // b alone is selected, which shows in another way that no trace of the group with a is left.
    EXPECT_EQ(Selected(E().ObjectSelection()), std::vector<CWorldObject*>{b});
    // Nothing selected: nothing deleted.
    Select(E().ObjectSelection(), {});
    engine->DeleteSelectedObjects();
    EXPECT_EQ(E().Objects().size(), 3u);

    // One member of a squad deletes the squad; a single unit goes alone.
    AddSquadType(u"four", {u"crate", u"crate", u"crate", u"crate"});
    EditorUnitInfo info{};
    info.kind = EditorUnitInfo::kKindSquad;
    PointAt(300, 300);
    ASSERT_EQ(PlaceUnitSlot(u"four", info), 1);
    PointAt(500, 300);
    ASSERT_EQ(PlaceUnitSlot(u"four", info), 1);
    EditorUnitInfo tank{};
    tank.kind = EditorUnitInfo::kKindVehicle;
    PointAt(700, 300);
    ASSERT_EQ(PlaceUnitSlot(u"battle_tank", tank), 1);
    ASSERT_EQ(E().Squads().size(), 2u);
    CEditorSquad* second = E().Squads()[1];
    // One member out of four is selected, yet the whole squad has to go. The second squad is the
    // control: it is compared by address, so that deleting the wrong one would be seen.
    Select(E().UnitSelection(), {E().Squads()[0]->GetMembers()[2]});
    engine->DeleteSelectedUnits();
    ASSERT_EQ(E().Squads().size(), 1u);
    EXPECT_EQ(E().Squads()[0], second);
    EXPECT_TRUE(E().UnitSelection().IsEmpty());
    Select(E().UnitSelection(), {E().Units()[0]->GetObject()});
    engine->DeleteSelectedUnits();
    EXPECT_TRUE(E().Units().empty());
    EXPECT_EQ(E().Squads().size(), 1u);
}

// Bool() runs each test with false and with true; the lambda turns that into the endings Flat and
// Ramp in the test names.
INSTANTIATE_TEST_SUITE_P(FlatAndRamp, EditGroundTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Ramp" : "Flat"; });

// ---- the slot table

TEST_F(EditSlotsTest, EverySlotReachesItsOperation) {
    MakeLevel(u"Slots");
    CEditorManager& e = E();
    CTerrainEditor& terrain = CTerrainManager::Instance()->GetEditor();
    CDecalMan* decals = CDecalMan::Instance();
    CCameraCtrl* camera = GetCameraCtrl();
    ASSERT_TRUE(decals && camera && gSndMan && CEditorRenderer::Instance());
    CWorldObject* a = Place(u"crate", 100, 100);
    CWorldObject* b = Place(u"crate", 120, 100);
    ASSERT_TRUE(a && b);

    struct Row {
        // The slot number serves the trace text alone. Rows run from top to bottom and some need
        // what earlier ones left: 47, 48, 50 and 60 use the decal made by 45, 62 deletes a unit
        // placed by 32, and 67 starts from the editors that 68 switched on. They cannot be
        // reordered freely.
        int slot;
        const char* what;
        std::function<void()> run;
    };
    const std::vector<Row> rows = {
        {6, "SetEditorFlag", [&] {
             engine->SetEditorFlag(7);
             EXPECT_EQ(e.GetEditorFlag(), 7);
         }},
        {7, "ToggleGroup", [&] {
             Select(e.ObjectSelection(), {a, b});
             engine->ToggleGroup();
             EXPECT_EQ(e.Groups().size(), 1u);
             engine->ToggleGroup();
             EXPECT_TRUE(e.Groups().empty());
         }},
        {8, "MoveCameraTo keeps the height", [&] {
             const float z = camera->GetCamera().mEye.z;
             engine->MoveCameraTo(300.0f, 400.0f);
             EXPECT_NEAR(camera->GetCamera().mEye.x, 300.0f, 1e-3f);
             EXPECT_NEAR(camera->GetCamera().mEye.y, 400.0f, 1e-3f);
             EXPECT_NEAR(camera->GetCamera().mEye.z, z, 1e-3f);
         }},
        {9, "CameraInput", [&] {
             // The three accepted input types each have to refresh the view exactly once per call.
             for (int32_t type : {1, 2, 3}) {
                 const uint32_t n = e.RefreshCount();
                 EXPECT_TRUE(engine->CameraInput(&window, type, 4, 3, type == 1 ? 1 : 0, 0)) << type;
                 EXPECT_EQ(e.RefreshCount(), n + 1) << type;
             }
             const Vector3 eye = camera->GetCamera().mEye;
             const uint32_t n = e.RefreshCount();
             // Types outside 1 to 3 are refused. The large mouse steps passed with them would move
             // the camera visibly if they were used, so an unchanged eye and refresh count show
             // that nothing happened.
             for (int32_t type : {0, 4, -1}) {
                 EXPECT_FALSE(engine->CameraInput(&window, type, 50, 50, 3, 0)) << type;
             }
             EXPECT_EQ(e.RefreshCount(), n);
             EXPECT_TRUE(Close(camera->GetCamera().mEye, eye));
         }},
        {10, "GetCursorAndCamera", [&] {
             PointAt(150, 160);
             Vector3 p, eye, dir;
             engine->GetCursorAndCamera(&p, &eye, &dir);
             EXPECT_TRUE(Close(p, Vector3(150, 160, Ground(150, 160))));
             EXPECT_TRUE(Close(eye, camera->GetCamera().mEye));
             EXPECT_TRUE(Close(dir, camera->GetCamera().mDirection));
         }},
        {11, "GetMapSize", [&] { EXPECT_EQ(engine->GetMapSize(), gLevelDescription().sizeMetres); }},
        {12, "GetMapBorder", [&] { EXPECT_EQ(engine->GetMapBorder(), gLevelDescription().xMin); }},
        {13, "SetMapBorder", [&] {
             // The description is a global that later rows read as well, so the row puts it back
             // as it was. The border is one number: setting it writes the four sides alike, and
             // reading it takes xMin.
             const LevelDescription keep = gLevelDescription();
             engine->SetMapBorder(33.0f);
             const LevelDescription& d = gLevelDescription();
             EXPECT_EQ(d.xMin, 33.0f);
             EXPECT_EQ(d.xMax, 33.0f);
             EXPECT_EQ(d.yMin, 33.0f);
             EXPECT_EQ(d.yMax, 33.0f);
             EXPECT_EQ(engine->GetMapBorder(), 33.0f);
             gLevelDescription() = keep;
         }},
        {14, "UpdateCursor", [&] {
             NoPoint();
             engine->UpdateCursor(0, 32, 24);
             // The return value alone is wanted here, so no vector is passed for the point.
             EXPECT_EQ(e.GetPickedPoint(nullptr), 1);
         }},
        {15, "EndDrag", [&] { EXPECT_EQ(engine->EndDrag(1, 2, 3), 1); }},
        {17, "SetEditMask", [&] {
             engine->SetEditMask(40);
             EXPECT_EQ(CEditorRenderer::Instance()->mEditMask, 40);
             engine->SetEditMask(1);
         }},
        {19, "FillStyleCombo appends", [&] {
             std::vector<std::u16string> texts = {u"kept"};
             engine->FillStyleCombo(&texts);
             ASSERT_EQ(texts.size(), e.GetStyles().size() + 1);
             EXPECT_EQ(texts[0], u"kept");
             // A style is stored as a path of names and shown as one text joined with slashes: the
             // names a and b give a/b. The loop rebuilds that text and expects it one place later,
             // because the list already held an entry.
             for (size_t i = 0; i < e.GetStyles().size(); ++i) {
                 std::u16string want;
                 for (size_t k = 0; k < e.GetStyles()[i].size(); ++k)
                     want += (k ? u"/" : u"") + e.GetStyles()[i][k];
                 EXPECT_EQ(texts[i + 1], want);
             }
             EXPECT_NE(std::find(texts.begin(), texts.end(), u"summer"), texts.end());
             engine->FillStyleCombo(nullptr);
         }},
        {24, "SelectBrushMaterial", [&] {
             // Number 0 is not a material but switches the brush to erasing; another number
             // switches back.
             engine->SelectBrushMaterial(0);
             EXPECT_TRUE(terrain.IsErasing());
             engine->SelectBrushMaterial(3);
             EXPECT_FALSE(terrain.IsErasing());
         }},
        {25, "GetMaterialPreview 8 is black", [&] {
             // The unique_ptr frees the image, as the caller owns it. The mask leaves out the top
             // byte, so black is judged by the three colour channels.
             std::unique_ptr<EngineImage> image(engine->GetMaterialPreview(8));
             ASSERT_NE(image, nullptr);
             EXPECT_EQ(image->Pixel(image->width / 2, image->height / 2) & 0xFFFFFF, 0u);
         }},
        {36, "SetPaintBrush", [&] {
             // The radius is held between 1 and 100: 0.5 becomes 1, 250 becomes 100 and 12.5
             // passes unchanged. Setting the brush also switches the terrain editor to painting.
             engine->SetPaintBrush(0.5f, 0.07f);
             EXPECT_EQ(terrain.mPaintBrush.mRadius, 1.0f);
             EXPECT_FLOAT_EQ(terrain.mPaintBrush.mPower, 0.07f);
             EXPECT_EQ(terrain.GetMode(), CTerrainEditor::kModePaint);
             engine->SetPaintBrush(250.0f, 0.01f);
             EXPECT_EQ(terrain.mPaintBrush.mRadius, 100.0f);
             engine->SetPaintBrush(12.5f, 0.01f);
             EXPECT_EQ(terrain.mPaintBrush.mRadius, 12.5f);
         }},
        {37, "StopPaintBrush", [&] {
             engine->StopPaintBrush();
             EXPECT_EQ(terrain.GetMode(), CTerrainEditor::kModeNone);
         }},
        {38, "SetHeightBrush", [&] {
             struct T {
                 float radius;
                 int32_t type;
                 float wantRadius;
                 int32_t wantType;
             };
             // The slot's types 0, 1 and 2 become the brush's 1, 2 and 3, and a type outside that
             // range, 7 or 3, falls back to 1. The radius has the same limits as the paint brush.
             // The power is not limited and may be negative; the smoothing power is set to the
             // same value.
             for (const T& t : {T{0.5f, 0, 1.0f, 1}, T{250.0f, 7, 100.0f, 1}, T{10.0f, 1, 10.0f, 2},
                                T{10.0f, 2, 10.0f, 3}, T{10.0f, 3, 10.0f, 1}}) {
                 engine->SetHeightBrush(t.radius, -2.5f, t.type);
                 EXPECT_EQ(terrain.mHeightBrush.mRadius, t.wantRadius);
                 EXPECT_EQ(terrain.mHeightBrush.mType, t.wantType) << t.type;
                 EXPECT_EQ(terrain.mHeightBrush.mPower, -2.5f);
                 EXPECT_EQ(terrain.GetSmoothPower(), -2.5f);
                 EXPECT_EQ(terrain.GetMode(), CTerrainEditor::kModeHeight);
             }
         }},
        {39, "StopHeightBrush is slot 37", [&] {
             engine->StopHeightBrush();
             EXPECT_EQ(terrain.GetMode(), CTerrainEditor::kModeNone);
         }},
        {40, "ApplyBrush", [&] {
             // The row before has switched the brush off, so there is nothing to apply.
             EXPECT_FALSE(engine->ApplyBrush(1, 32, 24));  // no brush on
             engine->SetHeightBrush(10.0f, 5.0f, 0);
             engine->UpdateCursor(0, 32, 24);
             Vector3 p;
             ASSERT_EQ(e.GetPickedPoint(&p), 1);
             const float h0 = Ground(p.x, p.y);
             // With keys 1 the brush works on the ground at the cursor; with keys 0, below, the
             // call still answers true. Type 0 with a positive power raises.
             EXPECT_TRUE(engine->ApplyBrush(1, 32, 24));
             EXPECT_GT(Ground(p.x, p.y), h0);  // raised under the cursor
             EXPECT_TRUE(Close(terrain.GetBrushCenter(), p, 0.05f));
             EXPECT_TRUE(engine->ApplyBrush(0, 32, 24));  // moves only
             engine->StopHeightBrush();
         }},
        {41, "SetDecalKind", [&] {
             engine->SetDecalKind(u"road");
             EXPECT_EQ(decals->GetCurrentKind(), String(u"road"));
             engine->SetDecalKind(u"spot");
             EXPECT_EQ(decals->GetCurrentKind(), String(u"spot"));
         }},
        {42, "EnableDecalEditing", [&] {
             // Not switched off again, so editing stays on for the decal rows that follow.
             engine->EnableDecalEditing(1);
             EXPECT_EQ(decals->IsEditing(), 1);
         }},
        {43, "decal tool without a picked point", [&] {
             const int32_t count = decals->GetCount();
             NoPoint();
             EXPECT_EQ(engine->DecalMouseDown(kLeft, 0, 0), 0);
             EXPECT_EQ(engine->DecalMouseUp(kLeft, 0, 0), 0);
             EXPECT_EQ(engine->DecalNewMouseDown(kLeft, 0, 0), 0);
             // Moving answers 1 even without a picked point, unlike the three button calls. The
             // unchanged count shows that no decal was made.
             EXPECT_EQ(engine->DecalMouseMove(kLeft, 0, 0), 1);
             EXPECT_EQ(decals->GetCount(), count);
         }},
        {45, "DecalNewMouseDown makes a decal", [&] {
             PointAt(250.7f, 260.2f);
             const int32_t count = decals->GetCount();
             // Refused because of the button, not the place: the same call with the left button
             // succeeds just below.
             EXPECT_EQ(engine->DecalNewMouseDown(kRight, 0, 0), 0);  // the left button only
             const uint32_t n = e.RefreshCount();
             EXPECT_EQ(engine->DecalNewMouseDown(kLeft, 0, 0), 1);
             EXPECT_GT(e.RefreshCount(), n);
             EXPECT_EQ(engine->DecalMouseUp(kLeft, 0, 0), 1);
             EXPECT_EQ(decals->GetCount(), count + 1);
             // The new decal is left selected; the texture, parameter, copy and delete rows below
             // work on it.
             EXPECT_NE(decals->GetSelectedDecal(), nullptr);
             EXPECT_EQ(engine->DecalMouseMove(0, 0, 0), 1);
             EXPECT_EQ(engine->DecalMouseDown(kRight, 0, 0), 0);
             EXPECT_EQ(engine->DecalMouseDown(kLeft, 0, 0), 1);
             EXPECT_EQ(engine->DecalMouseUp(kLeft, 0, 0), 1);
         }},
        {47, "SetDecalTexture", [&] {
             CDecal* d = decals->GetSelectedDecal();
             ASSERT_NE(d, nullptr);
             engine->SetDecalTexture(u"voronka", 1);
             EXPECT_EQ(d->GetTextureName(), String(u"voronka"));
             engine->SetDecalTexture(nullptr, 1);
         }},
        {48, "Get/SetDecalParams", [&] {
             DecalParams p{};
             EXPECT_FALSE(engine->GetDecalParams(nullptr));
             EXPECT_FALSE(engine->SetDecalParams(nullptr));
             ASSERT_TRUE(engine->GetDecalParams(&p));
             EXPECT_EQ(p.step, decals->GetStep());
             EXPECT_EQ(p.uScale, decals->GetUScale());
             // Three different values, so two scales exchanged on the way would be noticed: the
             // third field has to arrive as the V scale and the fourth as the U scale. The step is
             // passed back unchanged.
             const DecalParams set{p.step, 1.5f, 2.5f, 3.5f};
             EXPECT_TRUE(engine->SetDecalParams(&set));
             DecalParams back{};
             ASSERT_TRUE(engine->GetDecalParams(&back));
             EXPECT_EQ(back.stretch, decals->GetStretch());
             EXPECT_EQ(back.vScale, decals->GetVScale());
             EXPECT_EQ(back.uScale, decals->GetUScale());
             EXPECT_EQ(decals->GetUScale(), 3.5f);
             EXPECT_EQ(decals->GetVScale(), 2.5f);
             const int32_t keep = decals->GetSelected();
             // -1 is no selection, and both calls then refuse. The selection is restored
             // afterwards because the rows for slots 50 and 60 need the decal.
             decals->SetSelected(-1);
             EXPECT_FALSE(engine->GetDecalParams(&back));
             EXPECT_FALSE(engine->SetDecalParams(&set));
             decals->SetSelected(keep);
         }},
        {50, "CopyDecal", [&] {
             engine->CopyDecal();
             EXPECT_FALSE(decals->GetCopiedKind().IsEmpty());
         }},
        {51, "SetDecalPasteMode", [&] {
             engine->SetDecalPasteMode(1);
             EXPECT_TRUE(decals->IsPasteMode());
             engine->SetDecalPasteMode(0);
             EXPECT_FALSE(decals->IsPasteMode());
         }},
        {60, "DeleteSelectedDecal", [&] {
             const int32_t count = decals->GetCount();
             engine->DeleteSelectedDecal();
             EXPECT_EQ(decals->GetCount(), count - 1);
         }},
        {52, "PlaceObject", [&] {
             char16_t name[] = u"crate  ";
             StaticObjectParams params{};
             params.category = 0;
             params.opaqueAreas = 1;
             params.vehicleAreas = 0;
             params.soldierAreas = 1;
             params.damageState = 0;
             PointAt(180, 180);
             const size_t n = e.Objects().size();
             EXPECT_EQ(engine->PlaceObject(name, &params), 1);
             // The blanks are cut in the caller's own buffer, as for units.
             EXPECT_EQ(std::u16string(name), u"crate");
             EXPECT_EQ(e.Objects().size(), n + 1);
             auto* placed = dynamic_cast<CSimpleObject*>(e.Objects().back());
             ASSERT_NE(placed, nullptr);
             // The object's flags are numbers of which the record tells only zero from not zero,
             // hence the comparison with 0.
             EXPECT_EQ(placed->GetFlagOpaque() > 0, true);
             EXPECT_EQ(placed->GetFlagVehicle() > 0, false);
             // The manager's result, not 1 whatever happened.
             char16_t none[] = u"no_such_object_anywhere";
             params.category = 1;  // no such tree model: never made
             EXPECT_EQ(engine->PlaceObject(none, &params), 0);
             // Category 3 is refused although the name is a good one, and so is a missing
             // parameter record.
             params.category = 3;
             EXPECT_EQ(engine->PlaceObject(name, &params), 0);
             EXPECT_EQ(engine->PlaceObject(name, nullptr), 0);
             // One character is left after the cut, which is too short. The cut itself has
             // happened all the same, as the text shows.
             char16_t one[] = u"c ";
             params.category = 0;
             EXPECT_EQ(engine->PlaceObject(one, &params), 0);
             EXPECT_EQ(std::u16string(one), u"c");
             EXPECT_EQ(e.Objects().size(), n + 1);
         }},
        {53, "SelectObject", [&] {
             PointAt(100, 100);
             Select(e.ObjectSelection(), {});
             EXPECT_EQ(engine->SelectObject(kLeft, 0, 0), 1);
             EXPECT_EQ(Selected(e.ObjectSelection()), std::vector<CWorldObject*>{a});
         }},
        {54, "Get/SetSelectedObject", [&] {
             auto* sa = dynamic_cast<CSimpleObject*>(a);
             auto* sb = dynamic_cast<CSimpleObject*>(b);
             ASSERT_TRUE(sa && sb);
             // The order of arguments is opaque, soldier, vehicle. Values above 1 are used so that
             // the read-back can be seen to reduce them to 1.
             sa->SetFlags(2, 0, 5);  // opaque 2, soldier 0, vehicle 5
             Select(e.ObjectSelection(), {a});
             StaticObjectParams p{};
             // Marks in two fields that the read-back is expected to leave alone; they are checked
             // for the same values below.
             p.category = 9;
             p.reserved = 77;
             ASSERT_EQ(engine->GetSelectedObject(&p), 1);
             EXPECT_EQ(std::u16string(p.name), a->GetName().str());
             EXPECT_EQ(p.opaqueAreas, 1);
             EXPECT_EQ(p.vehicleAreas, 1);
             EXPECT_EQ(p.soldierAreas, 0);
             EXPECT_EQ(p.damageState, sa->GetDamageState());
             EXPECT_TRUE(Close(p.position, a->GetPosition()));
             EXPECT_EQ(p.category, 9);
             EXPECT_EQ(p.reserved, 77);
             // Two selected: read-back refuses and leaves the record; write-back changes the first only.
             Select(e.ObjectSelection(), {a, b});
             StaticObjectParams untouched;
             // Fills the record's bytes with a pattern, so that comparing the whole memory catches
             // a write to any field when the call is refused.
             std::memset(static_cast<void*>(&untouched), 0x3C, sizeof(untouched));
             StaticObjectParams q = untouched;
             EXPECT_EQ(engine->GetSelectedObject(&q), 0);
             EXPECT_EQ(std::memcmp(static_cast<const void*>(&q), static_cast<const void*>(&untouched), sizeof(q)), 0);
             sb->SetFlags(0, 0, 0);
             StaticObjectParams w{};
             // Chosen to differ from what both objects have: a has opaque set, and b has neither
             // vehicle nor soldier set. Whichever of them is first, the write can be seen on it.
             w.opaqueAreas = 0;
             w.vehicleAreas = 1;
             w.soldierAreas = 1;
             EXPECT_EQ(engine->SetSelectedObject(&w), 1);
             const CSimpleObject* first = dynamic_cast<CSimpleObject*>(e.ObjectSelection().GetNext(nullptr));
             // Which object counts as first depends on the selection's order, so the row asks for
             // it and then checks that the other kept its own flags.
             const CSimpleObject* other = first == sa ? sb : sa;
             EXPECT_EQ(first->GetFlagOpaque(), 0);
             EXPECT_EQ(first->GetFlagVehicle() > 0, true);
             EXPECT_EQ(first->GetFlagSoldier() > 0, true);
             if (other == sb) {
                 EXPECT_EQ(sb->GetFlagVehicle(), 0);
                 EXPECT_EQ(sb->GetFlagSoldier(), 0);
             } else {
                 EXPECT_GT(sa->GetFlagOpaque(), 0);
                 EXPECT_GT(sa->GetFlagVehicle(), 0);
             }
             Select(e.ObjectSelection(), {});
             EXPECT_EQ(engine->SetSelectedObject(&w), 0);
             EXPECT_EQ(engine->GetSelectedObject(&p), 0);
         }},
        {56, "DragSelection", [&] {
             Select(e.ObjectSelection(), {b});
             const Vector3 b0 = b->GetPosition();
             PointAt(120, 100);
             EXPECT_EQ(engine->DragSelection(0, 5, 5, 0), 0);
             PointAt(121, 102);
             EXPECT_EQ(engine->DragSelection(kLeft, 6, 5, 0), 1);
             EXPECT_TRUE(Close(b->GetPosition(), b0 + Vector3(1, 2, 0), 1e-2f));
         }},
        {57, "GenerateObjects", [&] {
             Select(e.ObjectSelection(), {a});
             EXPECT_EQ(engine->GenerateObjects(-1, 0, 0, 0), 0);
         }},
        {32, "PlaceUnit, Get/SetSelectedUnit(s)", [&] {
             AddSquadType(u"quad", {u"crate", u"crate", u"crate", u"crate"});
             EditorUnitInfo info{};
             info.kind = EditorUnitInfo::kKindSquad;
             SetUnitText(info.name, u"Baker");
             SetUnitText(info.typeString1, u"quad");
             SetUnitText(info.typeString2, u"Infantry");
             SetUnitText(info.typeString3, u"Allies");
             info.setting = 5;
             PointAt(700, 700);
             ASSERT_EQ(PlaceUnitSlot(u"quad", info), 1);
             CEditorSquad* squad = e.Squads().back();
             EXPECT_EQ(e.UnitSelection().GetCount(), 4);
             EditorUnitInfo got{};
             // Fields the read-back should not touch get values of their own first. Had they been
             // left empty, a field that was wrongly written with nothing could not be told from
             // one left alone.
             SetUnitText(got.typeString2, u"keep2");
             SetUnitText(got.typeString3, u"keep3");
             got.kind = 99;
             ASSERT_EQ(engine->GetSelectedUnit(&got), 1);
             EXPECT_EQ(UnitText(got.name), u"Baker");
             EXPECT_EQ(UnitText(got.typeString1), u"quad");
             EXPECT_EQ(UnitText(got.typeString2), u"keep2");
             EXPECT_EQ(UnitText(got.typeString3), u"keep3");
             EXPECT_EQ(got.kind, 99);
             EXPECT_EQ(got.setting, 5);
             // Two of four: 0.
             Select(e.UnitSelection(), {squad->GetMembers()[0], squad->GetMembers()[1]});
             EditorUnitInfo two{};
             EXPECT_EQ(engine->GetSelectedUnit(&two), 0);
             // Write-back reaches the squad's record, and is read back with all four.
             EditorUnitInfo w{};
             SetUnitText(w.name, u"Charlie");
             w.side = 1;
             w.percentages[3] = 42;
             w.setting = 9;
             // Writing is less strict than reading: two of the four members are still selected and
             // the squad's record changes. The answer is 0 here too, so the record has to be
             // looked at. The type text stays, although w holds an empty one.
             EXPECT_EQ(engine->SetSelectedUnits(&w), 0);
             EXPECT_EQ(UnitText(squad->mInfo.name), u"Charlie");
             EXPECT_EQ(squad->mInfo.side, 1);
             EXPECT_EQ(squad->mInfo.percentages[3], 42);
             EXPECT_EQ(UnitText(squad->mInfo.typeString1), u"quad");  // not written
             Select(e.UnitSelection(), {});
             for (CWorldObject* m : squad->GetMembers())
                 e.UnitSelection().Add(m);
             ASSERT_EQ(engine->GetSelectedUnit(&got), 1);
             EXPECT_EQ(UnitText(got.name), u"Charlie");
             // A lone unit.
             EditorUnitInfo tank{};
             tank.kind = EditorUnitInfo::kKindVehicle;
             SetUnitText(tank.name, u"Dog");
             PointAt(800, 700);
             // The new tank replaces the squad as the selection, so the read-back below describes
             // the tank without a click.
             ASSERT_EQ(PlaceUnitSlot(u"battle_tank", tank), 1);
             ASSERT_EQ(engine->GetSelectedUnit(&got), 1);
             EXPECT_EQ(UnitText(got.name), u"Dog");
             // SelectUnit (slot 33) with the cursor on a squad member selects the squad.
             PointAt(700, 700);
             EXPECT_EQ(engine->SelectUnit(kLeft, 0, 0), 1);
             EXPECT_EQ(e.UnitSelection().GetCount(), 4);
             Select(e.UnitSelection(), {});
             EXPECT_EQ(engine->GetSelectedUnit(&got), 0);
         }},
        {61, "DeleteSelectedObjects", [&] {
             CWorldObject* c = Place(u"crate", 140, 140);
             Select(e.ObjectSelection(), {c});
             const size_t n = e.Objects().size();
             engine->DeleteSelectedObjects();
             EXPECT_EQ(e.Objects().size(), n - 1);
         }},
        {62, "DeleteSelectedUnits", [&] {
             const size_t n = e.Units().size();
             ASSERT_GT(n, 0u);
             Select(e.UnitSelection(), {e.Units().back()->GetObject()});
             engine->DeleteSelectedUnits();
             EXPECT_EQ(e.Units().size(), n - 1);
         }},
        {68, "SetSubEditor", [&] {
             // Emptied so that the size check two calls further down counts from here.
             sub.calls.clear();
             // The mask 1 arrives as 4, because bits 0 and 2 change places. The mask 10 has bits 1
             // and 3 set and so passes unchanged, as the third call shows.
             EXPECT_EQ(engine->SetSubEditor(1, 1), 1);  // bits 0 and 2 exchanged
             EXPECT_EQ(sub.Last(), "zones.SetMode 4");
             EXPECT_EQ(engine->SetSubEditor(1, 1), 1);  // unchanged: not called again
             EXPECT_EQ(sub.calls.size(), 1u);
             EXPECT_EQ(engine->SetSubEditor(1, 10), 1);
             EXPECT_EQ(sub.Last(), "zones.SetMode 10");
             EXPECT_EQ(engine->SetSubEditor(1, 0), 1);
             EXPECT_EQ(engine->SetSubEditor(2, 1), 1);
             EXPECT_EQ(sub.Last(), "covers.SetActive 1");
             EXPECT_EQ(engine->SetSubEditor(3, 2), 1);
             EXPECT_EQ(sub.Last(), "triggers.SetActive 2");
             EXPECT_EQ(engine->SetSubEditor(4, 3), 1);
             EXPECT_EQ(sub.Last(), "points.SetActive 3");
             const size_t n = sub.calls.size();
             // Sub-editors are numbered 1 to 4. Numbers on either side of that answer 0 and reach
             // no editor.
             EXPECT_EQ(engine->SetSubEditor(5, 1), 0);
             EXPECT_EQ(engine->SetSubEditor(0, 1), 0);
             EXPECT_EQ(sub.calls.size(), n);
         }},
        {67, "ZonesMouse routing", [&] {
             // Zones off, covers on (and triggers on): covers get it.
             EXPECT_EQ(engine->ZonesMouse(kLeft, 3, 4, 0), 21);
             EXPECT_EQ(sub.Last(), "covers.OnMouseMove 1");
             EXPECT_EQ(engine->ZonesMouse(kLeft, 3, 4, 3), 0);  // double clicks: zones only
             // The routing goes zones, covers, triggers, points, and the first that is switched on
             // gets the event. With the zones on again they win over the covers, which are still
             // on: 10 + 2 = 12.
             engine->SetSubEditor(1, 4);
             EXPECT_EQ(engine->ZonesMouse(kLeft, 3, 4, 1), 12);
             EXPECT_EQ(sub.Last(), "zones.OnMouseDown 1");
             EXPECT_EQ(engine->ZonesMouse(kLeft, 3, 4, 3), 14);
             engine->SetSubEditor(1, 0);
             engine->SetSubEditor(2, 0);
             // Zones and covers are off now, so the triggers take it: 30 + 3 = 33. They and the
             // points are also given the cursor position, here (3, 4).
             EXPECT_EQ(engine->ZonesMouse(kRight, 3, 4, 2), 33);
             EXPECT_EQ(sub.Last(), "triggers.OnMouseUp 2 3 4");
             engine->SetSubEditor(3, 0);
             EXPECT_EQ(engine->ZonesMouse(kRight, 5, 6, 1), 52);
             EXPECT_EQ(sub.Last(), "points.OnMouseDown 2 5 6");
             engine->SetSubEditor(4, 0);
             // With the four switched off nobody takes the event.
             EXPECT_EQ(engine->ZonesMouse(kRight, 5, 6, 1), 0);
         }},
        {63, "the key slots", [&] {
             // The row before left the four sub-editors switched off. Keys reach their editors
             // regardless; each key slot has one fixed target and does not go through the routing.
             EXPECT_EQ(engine->ZonesKey(211), 41);
             EXPECT_EQ(sub.Last(), "zones.OnKey 211");
             EXPECT_EQ(engine->TriggersKey(46), 42);
             EXPECT_EQ(sub.Last(), "triggers.OnKey 46");
             EXPECT_EQ(engine->StrategicPointsKey(47), 43);
             EXPECT_EQ(sub.Last(), "points.OnKey 47");
         }},
        {64, "covers", [&] {
             engine->DeleteCover();
             EXPECT_EQ(sub.Last(), "covers.DeleteSelected");
             const CoverParams c{0.5f, 1};
             EXPECT_EQ(engine->PlaceCover(&c), 1);
             EXPECT_EQ(sub.Last(), "covers.PlaceCover 0.500000 1");
             CoverParams got{};
             EXPECT_TRUE(engine->GetCover(&got));
             EXPECT_EQ(got.bonus, 0.25f);
             EXPECT_EQ(got.state, 2);
             sub.calls.clear();
             EXPECT_EQ(engine->SetCoverParams(&c), 1);
             // Exactly these two calls in this order, with no other call between them; the log was
             // emptied just before.
             EXPECT_EQ(sub.calls, (std::vector<std::string>{"covers.SetBonus 0.500000", "covers.SetState 1"}));
         }},
        {73, "triggers", [&] {
             TriggerParams t{};
             std::u16string n(u"bridge");
             std::copy(n.begin(), n.end(), t.name);
             EXPECT_EQ(engine->SetTrigger(&t), 1);
             EXPECT_EQ(sub.Last(), "triggers.SetParams bridge");
             // The slot's second argument is a number and 8 arrives as finish = 1; what counts is
             // that it is not zero.
             EXPECT_EQ(engine->PlaceTrigger(&t, 8), 1);
             EXPECT_EQ(sub.Last(), "triggers.PlaceTrigger bridge 1");
             TriggerParams got;
             // A pattern to recognise an untouched record: a 16-bit character made of two bytes
             // 0x11 reads 0x1111. After the refused call the name must still begin with it.
             std::memset(&got, 0x11, sizeof(got));
             sub.haveTrigger = false;
             EXPECT_EQ(engine->GetTrigger(&got), 0);
             EXPECT_EQ(got.name[0], 0x1111);
             sub.haveTrigger = true;
             sub.trigger = t;
             // Makes the fake's record differ from the one the test passed in earlier, so the
             // comparison proves that GetTrigger returns what the editor holds.
             sub.trigger.unitMask = 9;
             EXPECT_EQ(engine->GetTrigger(&got), 1);
             EXPECT_EQ(std::memcmp(&got, &sub.trigger, sizeof(got)), 0);
         }},
        {76, "strategic points", [&] {
             EXPECT_EQ(engine->SetStrategicPoint(5), 1);
             StrategicPointParams p{};
             std::u16string n(u"hill");
             std::copy(n.begin(), n.end(), p.name);
             EXPECT_EQ(engine->PlaceStrategicPoint(&p, 0), 1);
             EXPECT_EQ(sub.Last(), "points.PlacePoint hill 0");
             StrategicPointParams got{};
             sub.havePoint = false;
             EXPECT_EQ(engine->GetStrategicPoint(&got), 0);
             sub.havePoint = true;
             sub.point = p;
             // As for the trigger, one field is changed so that the record read back is the
             // editor's and not the one that was placed.
             sub.point.fuel = 3.0f;
             EXPECT_EQ(engine->GetStrategicPoint(&got), 1);
             EXPECT_EQ(std::memcmp(&got, &sub.point, sizeof(got)), 0);
         }},
        {69, "Nop69", [&] { EXPECT_EQ(engine->Nop69(5), 0); }},
        {80, "IsSoundSelected", [&] { EXPECT_FALSE(engine->IsSoundSelected()); }},
        {84, "the sound slots", [&] {
             CSoundEditor& sounds = gSndMan->GetSoundEditor();
             const size_t n = gSndMan->GetStaticSounds().size();
             SoundEmitterInfo info{};
             std::u16string name(u"birds");
             std::copy(name.begin(), name.end(), info.name);
             PointAt(333, 444);
             EXPECT_TRUE(engine->PlaceSound(kLeft, 0, 0, &info));
             ASSERT_EQ(gSndMan->GetStaticSounds().size(), n + 1);
             CStaticSound* placed = gSndMan->GetStaticSounds().back();
             EXPECT_EQ(placed->mId, String(u"birds"));
             EXPECT_NEAR(placed->mPosition.x, 333.0f, 1e-3f);
             // Picked again: name, period, dispersion; the index is not written.
             sounds.Select(nullptr);
             SoundEmitterInfo got{};
             got.soundIndex = 1234;
             EXPECT_TRUE(engine->PickSound(kLeft, 0, 0, &got));
             EXPECT_EQ(sounds.GetSelection(), placed);
             EXPECT_EQ(std::u16string(got.name), u"birds");
             EXPECT_EQ(got.period, placed->mPeriod);
             EXPECT_EQ(got.dispersion, placed->mDelta);
             EXPECT_EQ(got.soundIndex, 1234);
             SoundEmitterInfo sel{};
             // Reads the index too, which PickSound leaves as it was.
             engine->GetSelectedSound(&sel);
             EXPECT_EQ(std::u16string(sel.name), u"birds");
             EXPECT_EQ(sel.soundIndex, placed->mSoundIndex);
             // Dragging moves it to the new ground point.
             PointAt(350, 444);
             EXPECT_TRUE(engine->DragSound(kLeft, 0, 0));
             EXPECT_NEAR(placed->mPosition.x, 350.0f, 1e-3f);
             // The three forms of the argument, the marker for the selected sound, a record and
             // null, only have to return; nothing is checked about what is heard.
             engine->PlaySoundPreview(kPreviewSelectedSound);
             engine->PlaySoundPreview(&got);
             engine->PlaySoundPreview(nullptr);
             // Nothing under the cursor: nothing selected, the record kept.
             PointAt(900, 900);
             SoundEmitterInfo none{};
             none.period = -5;
             // True even though no sound is there: the answer does not tell whether one was hit.
             // The selection does, and so does the record, whose -5 must survive.
             EXPECT_TRUE(engine->PickSound(kLeft, 0, 0, &none));
             EXPECT_EQ(sounds.GetSelection(), nullptr);
             EXPECT_EQ(none.period, -5);
             sel.period = -6;
             engine->GetSelectedSound(&sel);
             EXPECT_EQ(sel.period, -6);
             // The sound was dragged here from x = 333. Deleting it brings the list back to the
             // size it had when the row began.
             PointAt(350, 444);
             EXPECT_TRUE(engine->PickSound(kLeft, 0, 0, &none));
             engine->DeleteSelectedSound();
             EXPECT_EQ(gSndMan->GetStaticSounds().size(), n);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("slot " + std::to_string(row.slot) + " " + row.what);
        // An ASSERT that fails inside a row leaves that row's lambda only, and the rows after it
        // still run. Several reports may then have one cause, so read the first one first.
        row.run();
    }
}

TEST_F(EditEngineTest, SlotsOfAbsentSubEditorsDoNothing) {
    MakeLevel(u"NoSub");
    // This fixture leaves the hooks empty, so the level has no sub-editors; the rest of the test
    // depends on that.
    ASSERT_EQ(E().GetZonesEditor(), nullptr);
    for (int32_t which = 1; which <= 5; ++which)
        EXPECT_EQ(engine->SetSubEditor(which, 1), 0) << which;
    EXPECT_EQ(engine->ZonesKey(1), 0);
    EXPECT_EQ(engine->TriggersKey(1), 0);
    EXPECT_EQ(engine->StrategicPointsKey(1), 0);
    // The four kinds of mouse event, from move to double click.
    for (int32_t kind = 0; kind < 4; ++kind)
        EXPECT_EQ(engine->ZonesMouse(kLeft, 1, 2, kind), 0);
    engine->DeleteCover();
    // Valid records are passed on purpose, so the refusals below come from the missing editors and
    // not from bad arguments.
    const CoverParams c{1, 1};
    EXPECT_EQ(engine->PlaceCover(&c), 0);
    CoverParams got{};
    EXPECT_FALSE(engine->GetCover(&got));
    EXPECT_EQ(engine->SetCoverParams(&c), 0);
    TriggerParams t{};
    EXPECT_EQ(engine->SetTrigger(&t), 0);
    EXPECT_EQ(engine->GetTrigger(&t), 0);
    EXPECT_EQ(engine->PlaceTrigger(&t, 1), 0);
    StrategicPointParams p{};
    EXPECT_EQ(engine->GetStrategicPoint(&p), 0);
    EXPECT_EQ(engine->PlaceStrategicPoint(&p, 1), 0);
}

TEST_F(EditEngineTest, TheRendererSeesBothSelections) {
    MakeLevel(u"Boxes");
    EditorServiceHooks& hooks = EditorServices();
    ASSERT_TRUE(hooks.objectSelection && hooks.unitSelection);
    // Compared by address: the renderer has to see the editor's live selections, not copies that
    // would fall behind as soon as the user clicks.
    EXPECT_EQ(hooks.objectSelection(), &E().ObjectSelection());
    EXPECT_EQ(hooks.unitSelection(), &E().UnitSelection());
}

// ---- end to end

TEST_F(EditEngineTest, EditSaveAndLoadThroughTheEngine) {
    MakeLevel(u"Round");
    engine->MoveCameraTo(400.0f, 300.0f);
    // Unlike most tests here this one goes through real pixels and the camera, the way a user's
    // mouse would, and does not set the picked point directly.
    engine->UpdateCursor(0, 32, 24);
    Vector3 point;
    ASSERT_EQ(E().GetPickedPoint(&point), 1);
    char16_t crate[] = u"crate";
    StaticObjectParams params{};
    ASSERT_EQ(engine->PlaceObject(crate, &params), 1);
    engine->UpdateCursor(0, 20, 30);
    EditorUnitInfo tank{};
    tank.kind = EditorUnitInfo::kKindVehicle;
    SetUnitText(tank.name, u"battle_tank 7");
    SetUnitText(tank.typeString1, u"battle_tank");
    char16_t type[] = u"battle_tank";
    ASSERT_EQ(engine->PlaceUnit(type, &tank), 1);

    // Select the crate under the first pixel and drag it with the mouse.
    engine->UpdateCursor(0, 32, 24);
    ASSERT_EQ(engine->SelectObject(kLeft, 32, 24), 1);
    ASSERT_EQ(E().ObjectSelection().GetCount(), 1);
    // Stores the start point, which is also where the crate was placed. The move to the second
    // point should therefore put the crate at that point, within the tolerance below.
    EXPECT_EQ(engine->DragSelection(0, 32, 24, 0), 0);
    engine->UpdateCursor(kLeft, 36, 24);
    Vector3 to;
    ASSERT_EQ(E().GetPickedPoint(&to), 1);
    EXPECT_EQ(engine->DragSelection(kLeft, 36, 24, 0), 1);
    EXPECT_EQ(engine->EndDrag(0, 36, 24), 1);
    CWorldObject* moved = E().Objects().back();
    EXPECT_NEAR(moved->GetPosition().x, to.x, 0.05f);
    EXPECT_NEAR(moved->GetPosition().y, to.y, 0.05f);

    // Names and positions are copied out. The objects themselves do not last until the comparison,
    // because another level is opened in between.
    struct Placed {
        std::u16string name;
        Vector3 at;
    };
    auto objects = [&] {
        std::vector<Placed> out;
        for (CWorldObject* o : E().Objects())
            out.push_back({o->GetName().str(), o->GetPosition()});
        return out;
    };
    const std::vector<Placed> before = objects();
    const Vector3 tankAt = E().Units().at(0)->GetObject()->GetPosition();

    LevelInfo info{};
    engine->GetLevelInfo(&info);
    EXPECT_EQ(std::u16string(info.name), u"Round");
    RunTask(&CEngineImpl::SaveLevel, info);
    // Something else, then the level again.
    MakeLevel(u"Other");
    // Shows that the first level's contents are gone, so what is found after the load was read
    // from the file.
    EXPECT_TRUE(E().Objects().empty());
    RunTask(&CEngineImpl::LoadLevel, info);
    ASSERT_TRUE(engine->IsReady());
    const std::vector<Placed> after = objects();
    // An ASSERT, because the loop below indexes both lists by the same number.
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i].name, before[i].name);
        EXPECT_TRUE(Close(after[i].at, before[i].at, 1e-2f)) << Str(after[i].at) << " " << Str(before[i].at);
    }
    ASSERT_EQ(E().Units().size(), 1u);
    EXPECT_EQ(UnitText(E().Units()[0]->mInfo.name), u"battle_tank 7");
    EXPECT_TRUE(Close(E().Units()[0]->GetObject()->GetPosition(), tankAt, 1e-2f));

    // A frame draws after the load: the view is not one flat colour.
    engine->RenderFrame();
    // Reads each second pixel in both directions, 32 by 24 samples, and counts the colours without
    // the top byte. More than four different ones cannot come from a view that was merely cleared.
    std::map<uint32_t, int> colours;
    for (int y = 0; y < 48; y += 2)
        for (int x = 0; x < 64; x += 2)
            ++colours[window.Pixel(x, y) & 0xFFFFFF];
    EXPECT_GT(colours.size(), 4u);
}

// ---- while a load runs

// The editor's level back end, whose load first waits until the test lets
// it go: the task is surely running meanwhile, however busy the machine.
class HeldLoadTasks : public ALevelTasks {
public:
    explicit HeldLoadTasks(std::shared_future<void> go) : mGo(std::move(go)) {}
    void LoadEditorResources(CEngineListener* listener) override { mReal->LoadEditorResources(listener); }
    EngineTaskResult NewLevel(LevelInfo* info, CEngineListener* listener) override {
        return mReal->NewLevel(info, listener);
    }
    EngineTaskResult LoadLevel(LevelInfo* info, CEngineListener* listener) override {
        // Blocks the thread that runs the task until the test sets the promise. If the test is
        // left early the promise is destroyed, which also makes the future ready, so the load
        // cannot hang for good.
        mGo.wait();
        return mReal->LoadLevel(info, listener);
    }
    EngineTaskResult SaveLevel(const LevelInfo& info, CEngineListener* listener,
                               const std::function<bool(const ALevelFileSink& save)>& alsoWrite) override {
        return mReal->SaveLevel(info, listener, alsoWrite);
    }
    bool CanSaveLevel(const LevelInfo& info) override { return mReal->CanSaveLevel(info); }
    bool LevelLoaded() override { return mReal->LevelLoaded(); }

private:
    // The calls other than LoadLevel go straight through to the editor's own back end, so the
    // level that is finally loaded is a real one.
    std::unique_ptr<ALevelTasks> mReal = MakeEditorLevelTasks();
    std::shared_future<void> mGo;
};

TEST_F(EditEngineTest, ThreadSlotsWhileALoadRunsDoNothing) {
    MakeLevel(u"Busy");
    CWorldObject* a = Place(u"crate", 100, 100);
    ASSERT_NE(a, nullptr);
    // Kept for the end of the test: several of the calls made during the load return nothing, and
    // the crate's place shows that they left no mark.
    const Vector3 savedAt = a->GetPosition();
    LevelInfo info{};
    engine->GetLevelInfo(&info);
    RunTask(&CEngineImpl::SaveLevel, info);
    std::promise<void> go;
    // The back end is exchanged after the save, so that the save ran without waiting.
    engine->SetLevelTasks(std::make_unique<HeldLoadTasks>(go.get_future().share()));
    listener.Clear();
    ASSERT_TRUE(engine->LoadLevel(&info, &listener));
    // Only rounds that end with the task still running count: all their
    // calls were made while it ran. The load waits for the first three,
    // then runs while the rounds go on.
    constexpr int kHeldRounds = 3;
    int rounds = 0, acted = 0;
    bool released = false;
    char16_t crate[] = u"crate";
    StaticObjectParams params{};
    EditorUnitInfo unit{};
    unit.kind = EditorUnitInfo::kKindVehicle;
    char16_t tank[] = u"battle_tank";
    while (engine->TaskRunning()) {
        // Sums up what the calls of one round answered. A call that did something adds at least 1,
        // so a round in which nothing acted ends at 0.
        int round = 0;
        std::vector<std::u16string> styles;
        engine->RenderFrame();
        engine->UpdateCursor(0, 32, 24);
        round += engine->CameraInput(&window, 1, 0, 0, 1, 0) ? 1 : 0;
        round += engine->SelectObject(kLeft, 32, 24);
        round += engine->DragSelection(kLeft, 33, 24, 0);
        round += engine->PlaceObject(crate, &params);
        round += engine->PlaceUnit(tank, &unit);
        round += engine->GenerateObjects(-1, 0, 0, 0);
        round += engine->SetSubEditor(1, 1);
        round += engine->DecalMouseDown(kLeft, 1, 1);
        round += engine->ApplyBrush(1, 32, 24) ? 1 : 0;
        engine->SetPaintBrush(5, 1);
        engine->ToggleGroup();
        engine->DeleteSelectedObjects();
        engine->DeleteSelectedUnits();
        engine->MoveCameraTo(10, 10);
        engine->FillStyleCombo(&styles);
        round += int(styles.size());
        round += engine->GetMapSize() != 0.0f ? 1 : 0;
        std::unique_ptr<EngineImage> minimap(engine->GetMinimap());
        round += minimap ? 1 : 0;
        // Asked again at the end of the round: the load may finish halfway through, and the later
        // calls would then rightly act. Such a round is dropped as a whole.
        if (engine->TaskRunning()) {
            ++rounds;
            acted += round;
        }
        // A promise can be set once and throws the second time, hence the flag. The three rounds
        // before this are certain to have run during the load; how many come after depends on the
        // machine.
        if (rounds == kHeldRounds && !released) {
            go.set_value();
            released = true;
        }
        std::this_thread::yield();
    }
    ASSERT_TRUE(listener.WaitDone());
    engine->WaitForTask();
    engine->SetLevelTasks(nullptr);
    ASSERT_TRUE(listener.Results().at(0).Succeeded());
    EXPECT_GE(rounds, kHeldRounds);
    // Means something only together with the line above: without a counted round the sum would be
    // 0 as well.
    EXPECT_EQ(acted, 0);
    // The level came back whole: the crate where it was saved.
    EXPECT_TRUE(engine->IsReady());
    ASSERT_GE(E().Objects().size(), 1u);
    EXPECT_TRUE(Close(E().Objects()[0]->GetPosition(), savedAt, 1e-2f));
    engine->RenderFrame();
}

// ---- without a level

TEST_F(EditEngineTest, WithoutALevelTheLevelSlotsDoNothingAndNothingIsSaved) {
    char16_t crate[] = u"crate";
    StaticObjectParams params{};
    EXPECT_EQ(engine->PlaceObject(crate, &params), 0);
    EXPECT_EQ(engine->GetMapSize(), 0.0f);
    ASSERT_NE(GetEditorManager(), nullptr);
    EXPECT_TRUE(E().Objects().empty());
    // The styles need no level.
    std::vector<std::u16string> styles;
    engine->FillStyleCombo(&styles);
    EXPECT_FALSE(styles.empty());
    // A save with no level is refused and writes nothing.
    const size_t files = std::distance(fs::recursive_directory_iterator(assets / "World"), {});
    const LevelInfo info = HeightMapLevelInfo(u"Nothing", u"");
    // The refusal comes from the call itself and no task is started, so there is no completion to
    // wait for.
    EXPECT_FALSE(engine->SaveLevel(&info, &listener));
    EXPECT_FALSE(engine->TaskRunning());
    EXPECT_EQ(size_t(std::distance(fs::recursive_directory_iterator(assets / "World"), {})), files);
}

TEST_F(EditEngineTest, ARefusedLoadOrCreationKeepsTheOpenLevelsRecord) {
    MakeLevel(u"Kept");
    LevelInfo open{};
    engine->GetLevelInfo(&open);
    ASSERT_EQ(std::u16string(open.name), u"Kept");
    const LevelInfo missing = HeightMapLevelInfo(u"NoSuchLevel", u"");
    listener.Clear();
    // The call answers true, as a task is started; that the level does not exist comes out in the
    // task's result. RunTask cannot be used here, since it demands success.
    ASSERT_TRUE(engine->LoadLevel(&missing, &listener));
    ASSERT_TRUE(listener.WaitDone());
    engine->WaitForTask();
    EXPECT_FALSE(listener.Results().at(0).Succeeded());
    LevelInfo back{};
    engine->GetLevelInfo(&back);
    EXPECT_EQ(std::u16string(back.name), u"Kept");
    // The open level is still usable after the failed load, not just its record.
    EXPECT_TRUE(engine->IsReady());
    // A creation over an existing level is refused the same way.
    const LevelInfo again = HeightMapLevelInfo(u"Kept", u"");
    listener.Clear();
    // The name is that of the level made at the start of the test and is still taken. Here too the
    // task starts and then reports the failure.
    ASSERT_TRUE(engine->CreateLevel(&again, &listener));
    ASSERT_TRUE(listener.WaitDone());
    engine->WaitForTask();
    EXPECT_FALSE(listener.Results().at(0).Succeeded());
    engine->GetLevelInfo(&back);
    EXPECT_EQ(std::u16string(back.name), u"Kept");
    EXPECT_EQ(std::u16string(back.style), std::u16string(open.style));
    EXPECT_EQ(back.sizeIndex, open.sizeIndex);
}
