// The world editor and the mine-field editor in the real engine: the
// world's "world" editor over the presenter's selection and interface mode,
// and the "MineField" editor it hands ground clicks to.

#include "WorldEditorsEnv.h"
#include "Engine/ai/AIServices.h"
#include "Engine/editors/AIUnitPlacing.h"
#include "Engine/editors/InfaceHandlers.h"
#include "Engine/editors/MineFieldEdit.h"
#include "Engine/editors/SoldSetRender.h"
#include "Engine/editors/WorldEdit.h"
#include "Engine/core/Config.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/units/Unit.h"
#include "ailib/MineField.h"

namespace {

using namespace edtest;

// Button numbers as the events carry them. The middle button appears below as a bare 2.
constexpr int32_t kLeftButton = 0, kRightButton = 1;

// Set-up runs in two stages. The world editor is first tried while the world has no presenter,
// then MakeGameWorld supplies one and the presenter and mine-field editor are looked up. The three
// pointers are borrowed from the world, and edit is fetched before MakeGameWorld and not again, so
// it has to stay valid across that call.
class WorldEditTest : public WorldEditorsTest {
public:
    void SetUp() override {
        WorldEditorsTest::SetUp();
        // A fatal assertion in the base set-up leaves only that function, so this one has to stop
        // by itself before it uses world. The same check follows MakeGameWorld.
        if (HasFatalFailure())
            return;
        edit = dynamic_cast<CWorldEdit*>(world->FindEditor(String(u"world")));
        ASSERT_NE(edit, nullptr) << "the world registers its editor as \"world\"";
        // The editor's world has no presenter: nothing is handled.
        Pick(100, 100);
        EXPECT_EQ(edit->OnMouseDown(Event(kRightButton)), 0);
        EXPECT_EQ(edit->OnMouseClick(Event(kLeftButton)), 0);
        MakeGameWorld();
        if (HasFatalFailure())
            return;
        presenter = dynamic_cast<CSoldSetRender*>(world->mSoldierSetPresenter);
        ASSERT_NE(presenter, nullptr);
        mines = dynamic_cast<CMineFieldEdit*>(world->FindEditor(String(u"MineField")));
        ASSERT_NE(mines, nullptr) << "the mine-field editor registers itself as \"MineField\"";
        ASSERT_EQ(world->mMineFieldEditor, mines);
    }
    void TearDown() override {
        // Done before the base tears down, whatever state the last test left, since the press
        // table switches full control on for one of its rows.
        SetFullControl(false);
        WorldEditorsTest::TearDown();
    }
    // A mine field of the side, its corners as given, filed where the AI
    // world looks for fields.
    CMineField* AddField(int32_t side, std::vector<Point2d> corners, int32_t mines, int32_t capacity) {
        auto field = std::make_unique<CMineField>(CShellInfo(), side, false);
        for (const Point2d& c : corners)
            field->AddPoint(c);
        field->Rebuild();
        field->mCounter = mines;
        field->mCapacity = capacity;
        EXPECT_TRUE(ai->mMineFieldTree.Insert(field.get()));
        // Taken before the move below, after which the local pointer can't be relied on to hold
        // the field.
        CMineField* placed = field.get();
        ai->addMineField(std::move(field));
        return placed;
    }

    CWorldEdit* edit = nullptr;
    CSoldSetRender* presenter = nullptr;
    CMineFieldEdit* mines = nullptr;
};

}  // namespace

TEST_F(WorldEditTest, PressesAsATable) {
    CUnit* own = PlaceAIUnit(kUnitTank, u"battle_tank", {100, 100}, 0.0f, ai->mCurrentPlayer, u"own");
    // The next player number is enough to make this unit foreign to the current player.
    CUnit* foreign = PlaceAIUnit(kUnitTank, u"battle_tank", {120, 100}, 0.0f, ai->mCurrentPlayer + 1, u"theirs");
    ASSERT_TRUE(own && foreign);
    // Each row sets the state before one press. The answer and the kept point are separate
    // results: a foreign unit without full control gives 1 yet keeps no point, while a press
    // without a ground point gives 0.
    struct Case {
        const char* name;
        int32_t mode;
        CUnit* selected;
        bool fullControl;
        bool picked;
        int32_t button;
        int32_t answer;
        bool keepsPoint;
    } cases[] = {
        {"right press, nothing selected", 0, nullptr, false, true, kRightButton, 1, true},
        {"right press, own unit", 0, own, false, true, kRightButton, 1, true},
        {"right press, foreign unit: consumed, no point", 0, foreign, false, true, kRightButton, 1, false},
        {"right press, foreign unit with full control", 0, foreign, true, true, kRightButton, 1, true},
        {"right press without a ground point", 0, own, false, false, kRightButton, 0, false},
        {"right press in another interface mode: consumed", 13, own, false, true, kRightButton, 1, false},
        {"left press outside mine-field placement", 0, nullptr, false, true, kLeftButton, 0, false},
        {"middle press", 0, nullptr, false, true, 2, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new editor for each row, so a ground point kept by an earlier row can't pass for this
        // one's.
        CWorldEdit fresh;
        fresh.AttachWorld(world);
        presenter->SetInterfaceMode(c.mode);
        SELUNITS& s = presenter->GetSelection();
        s.unit = c.selected;
        // The id and the pointer have to agree, with -1 standing for no unit, because checkDead
        // drops a unit whose id names another.
        s.unitId = c.selected ? c.selected->mID : -1;
        SetFullControl(c.fullControl);
        if (c.picked)
            Pick(130, 140);
        else
            NoPick();
        EXPECT_EQ(fresh.OnMouseDown(Event(c.button)), c.answer);
        EXPECT_EQ(fresh.HasGroundPoint() != 0, c.keepsPoint);
        if (c.keepsPoint) {
            EXPECT_EQ(fresh.GetGroundPoint().x, 130.0f);
        }
    }
    presenter->SetInterfaceMode(0);
    // Clicks: the presenter takes every left one; a double click never.
    for (int32_t button : {0, 1, 2}) {
        EXPECT_EQ(edit->OnMouseClick(Event(button)), button == kLeftButton ? 1 : 0) << button;
        EXPECT_EQ(edit->OnMouseDoubleClick(Event(button)), 0) << button;
    }
    // Without a world nothing is handled.
    CWorldEdit detached;
    EXPECT_EQ(detached.OnMouseDown(Event(kRightButton)), 0);
    EXPECT_EQ(detached.OnMouseClick(Event(kLeftButton)), 0);
}

TEST_F(WorldEditTest, TheSelectionRecordDropsWhatNoLongerStands) {
    CUnit* a = PlaceAIUnit(kUnitTank, u"battle_tank", {100, 100}, 0.0f, 1, u"a");
    CUnit* b = PlaceAIUnit(kUnitTank, u"battle_tank", {120, 100}, 0.0f, 1, u"b");
    ASSERT_TRUE(a && b);
    SELUNITS s;
    s.unitId = a->mID;
    s.unit = a;
    // The marks 7 and 9 are arbitrary non-zero values, so a cleared state shows up as 0.
    s.unitState[0] = 7;
    s.secondUnitId = b->mID;
    s.secondState[3] = 9;
    SELUNITS::checkDead(s);
    EXPECT_EQ(s.unit, a);
    EXPECT_EQ(s.unitState[0], 7);
    EXPECT_EQ(s.secondState[3], 9);
    // The id now names another unit: the first reference goes.
    s.unitId = b->mID;
    SELUNITS::checkDead(s);
    EXPECT_EQ(s.unit, nullptr);
    EXPECT_EQ(s.unitId, -1);
    EXPECT_EQ(s.unitState[0], 0);
    // Both references hold b's id at this point, but only the first also held a pointer to a
    // different unit. Each is judged on its own, so the second survives.
    EXPECT_EQ(s.secondUnitId, b->mID);
    // An id of no unit: the second goes.
    s.secondUnitId = 99999;
    SELUNITS::checkDead(s);
    EXPECT_EQ(s.secondUnitId, -1);
    EXPECT_EQ(s.secondState[3], 0);
    EXPECT_EQ(ReturnZero(), 0);
}

TEST_F(WorldEditTest, ALeftPressInMineFieldModeReachesAnActiveMineFieldEditor) {
    presenter->SetInterfaceMode(CSoldSetRender::kModeMineField);
    Pick(300, 310);
    EXPECT_EQ(edit->OnMouseDown(Event(kLeftButton)), 0) << "the mine-field editor is off";
    // The console command reaches the same editor object the fixture found, as the counts below
    // show.
    ASSERT_TRUE(Run(u"minefield.edit 1"));
    EXPECT_EQ(edit->OnMouseDown(Event(kLeftButton)), 1);
    EXPECT_EQ(mines->GetPlaced(), 1);
    // One press is enough for a whole outline: four corners, with the pressed point kept as the
    // first point.
    EXPECT_EQ(mines->GetOutline().GetCount(), 4);
    EXPECT_EQ(mines->GetFirstPoint(), (Point2d{300, 310}));
    NoPick();
    // Mode and editor are still on here, so the absent ground point alone turns the answer to 0.
    EXPECT_EQ(edit->OnMouseDown(Event(kLeftButton)), 0) << "no ground point";
    presenter->SetInterfaceMode(0);
}

TEST_F(WorldEditTest, MineFieldClicks) {
    ASSERT_TRUE(Run(u"minefield.edit 1"));
    const int32_t side = mines->GetSide();
    ASSERT_EQ(side, ai->getCurrentSide());
    const std::vector<Point2d> square = {{100, 100}, {200, 100}, {200, 200}, {100, 200}};
    const std::vector<Point2d> far = {{500, 500}, {600, 500}, {600, 600}, {500, 600}};
    const std::vector<Point2d> other = {{800, 100}, {900, 100}, {900, 200}, {800, 200}};
    CMineField* open = AddField(side, square, 3, 10);
    CMineField* full = AddField(side, far, 10, 10);
    // Sides 0 and 1 swap through 1 - side. This field is empty, 0 of 10, so its refusal below can
    // only come from its side, not from lack of room.
    CMineField* theirs = AddField(1 - side, other, 0, 10);
    // The square's right edge is at x = 200, so 200.9 and 201.1 bracket the tolerance from both
    // sides. The rows share one editor and run in order: the last must also replace the field
    // found by the row before it with none.
    const struct {
        const char* name;
        Point2d p;
        const CMineField* field;
        int32_t valid;
    } cases[] = {
        {"inside a field of the side with room", {150, 150}, open, 1},
        {"0.9 m outside an edge counts as inside", {200.9, 150}, open, 1},
        {"a full field of the side", {550, 550}, full, 0},
        {"a field of the other side", {850, 150}, theirs, 0},
        {"1.1 m outside: no field, a new outline", {201.1, 150}, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mines->AddPoint(c.p);
        EXPECT_EQ(mines->GetMineField(), c.field);
        EXPECT_EQ(mines->GetValid(), c.valid);
    }
    // The world points at the editor's own marker list, not at a copy, so the link has to be cut
    // when editing ends, as the loop below checks.
    EXPECT_EQ(world->mMarkers, &mines->GetMarkers());
    EXPECT_NE(world->mMarkerMesh, nullptr) << "flag_mines";
    EXPECT_FALSE(world->mMarkerFixedAngle);

    // Off, even when already off, forgets the placement and the markers.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(Run(u"minefield.edit 0"));
        EXPECT_EQ(mines->GetPlaced(), 0);
        EXPECT_EQ(mines->GetValid(), 0);
        EXPECT_EQ(mines->GetMineField(), nullptr);
        EXPECT_EQ(world->mMarkers, nullptr);
        // This point lies in the field with room, so the second pass switches off an editor that
        // has been given a point while already off.
        mines->AddPoint({150, 150});
    }
    EXPECT_EQ(Get(u"minefield.edit"), "0");
    ASSERT_TRUE(Run(u"minefield.create 3"));
}

TEST_F(WorldEditTest, AMineFieldEditorBeforeAnyLevelsAIData) {
    // A fresh AI world: no side table yet.
    ai->clear();
    ai->setPlayers({});
    // The start-up reads the armament table before it makes the world, so
    // the world's editor found the mines' shell, as any later one does.
    CModelsPool* pool = CResourceManager::Instance()->GetModelsPool();
    ASSERT_NE(pool, nullptr);
    EXPECT_NE(mines->GetShell(), nullptr);
    // Equal pointers, not just equal contents: the editors share the pool's entry.
    EXPECT_EQ(mines->GetShell(), pool->GetShell(u"minefield_exp"));
    CMineFieldEdit early(nullptr);
    EXPECT_EQ(early.GetShell(), pool->GetShell(u"minefield_exp"));
    EXPECT_NE(early.GetShell(), nullptr);
    early.SetActive(1);
    EXPECT_EQ(early.GetSide(), 2) << "neutral while no side is known";
    early.AddPoint({10, 10});
    // An unknown side doesn't stop a placement from being started.
    EXPECT_EQ(early.GetPlaced(), 1);
    early.SetActive(0);
}
