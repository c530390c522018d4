// One level's data stays with it: the sample level Fenwick given one item
// of every editor's kind through the engine's slots and the editors'
// console, then another level made, loaded and saved, then Fenwick loaded
// again. And the whole level saved, loaded and saved again: every file the
// same.

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "EditorsTestEnv.h"
#include "WorldEditorsEnv.h"
#include "ailib/MineField.h"
#include "Engine/ai/UnitSet.h"
#include "Engine/core/CmdManager.h"
#include "Engine/editors/Action.h"
#include "Engine/editors/ActionsEdit.h"
#include "Engine/editors/ParticlesEdit.h"
#include "Engine/editors/PathsEdit.h"
#include "Engine/editors/RecordText.h"
#include "Engine/editors/UnitsEdit.h"
#include "Engine/scripting/TriggerSet.h"
#include "Engine/decals/DecalMan.h"
#include "Engine/units/Unit.h"
#include "Engine/world/World.h"
#include "tests/support/LevelFiles.h"

namespace {

using namespace edtest;

constexpr char16_t kFenwick[] = u"Fenwick";
constexpr char16_t kOther[] = u"Other";

using testsupport::FileBytes;

// What the level holds in memory, editor by editor.
struct Contents {
    // Zones are the sum of the soldier, vehicle and opaque lists, and actions the sum over the
    // triggers, so a zone that moved from one list to another would leave the total as it was.
    size_t zones = 0, covers = 0, triggers = 0, actions = 0, points = 0, mineFields = 0;
    size_t units = 0, roadNodes = 0, particleSources = 0, decals = 0;
    std::vector<std::string> unitNames;

    // The default compares member by member, so a field added here joins the comparison by itself,
    // while operator<< must be extended by hand. Vectors compare in order, which is why unitNames
    // has to be sorted on both sides.
    bool operator==(const Contents&) const = default;
};

// GoogleTest finds this operator and prints both sides of a failed EXPECT_EQ with it, so a
// mismatch names the differing count instead of showing raw bytes.
std::ostream& operator<<(std::ostream& out, const Contents& c) {
    out << "zones " << c.zones << ", covers " << c.covers << ", triggers " << c.triggers << ", actions "
        << c.actions << ", points " << c.points << ", mine fields " << c.mineFields << ", units " << c.units
        << ", road nodes " << c.roadNodes << ", particle sources " << c.particleSources << ", decals " << c.decals
        << ", names:";
    for (const std::string& n : c.unitNames)
        out << " " << n;
    return out;
}

// Each test starts with Fenwick loaded and the three world editors found. AddOneOfEach then fills
// the level, SaveAll writes it, and either Now (what is in memory) or Files (what is on disk)
// gives a snapshot to compare with an earlier one.
class LevelChange : public WorldEditorsTest {
protected:
    // Set in the constructor because GoogleTest runs SetUp only after it, so the name is in place
    // before the base set-up starts.
    LevelChange() { levelName = u"Scratch"; }
    // The designer's particle sources of Fenwick: a smoke over the hamlet.
    void PrepareAssets() override {
        // One source with the template smoke: the first test expects a count of 1 from it right
        // after loading, and looks for the same name again after the round trip.
        testsupport::WriteFileBytes(
            assets / "World" / "Fenwick" / "particlesys.xml",
            "<PARTICLE_SOURCES>\n\t<PSS tpl=\"smoke\" x=\"500.000000\" y=\"520.000000\" h=\"3.000000\" "
            "z=\"0.000000\" dx=\"0.000000\" dy=\"0.000000\" dz=\"1.000000\"/>\n</PARTICLE_SOURCES>\n");
    }
    void SetUp() override {
        WorldEditorsTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so without this check
        // the code below would go on to use a world that may not have been made.
        if (HasFatalFailure())
            return;
        // FindEditor gives a general editor, and the cast turns a missing editor or one of another
        // class into null, which the ASSERT below catches before a test uses the pointer.
        units = dynamic_cast<CUnitsEdit*>(world->FindEditor(String(u"Units")));
        paths = dynamic_cast<CPathsEdit*>(world->FindEditor(String(u"Paths")));
        particles = dynamic_cast<CParticlesEdit*>(world->FindEditor(String(u"Particles")));
        ASSERT_TRUE(units && paths && particles);
        Load(kFenwick);
    }
    // RunTask's first argument chooses the direction: false loads the level, true saves it as in
    // SaveAll. The ASSERT leaves only this helper, so a caller runs on after a failed load, though
    // the test is already marked as failed.
    void Load(const char16_t* name) {
        const EngineTaskResult r = RunTask(false, name);
        ASSERT_TRUE(r.Succeeded()) << WideToUtf8(r.detail);
    }
    // The level save, and the files the editors write on their own.
    void SaveAll(const char16_t* name) {
        const EngineTaskResult r = RunTask(true, name);
        ASSERT_TRUE(r.Succeeded()) << WideToUtf8(r.detail);
        // The level save does not cover these three, so leaving one out would make the next load
        // miss the road nodes, the particle sources or the units' script.
        for (const char16_t* line : {u"paths.save", u"particles.save 0", u"uniteditor.savelua 0"})
            ASSERT_TRUE(Run(line)) << WideToUtf8(line);
    }

    // Takes its counts from the editors, the AI world and the decal manager as they stand, so two
    // calls around a save and load tell whether the level came back. It changes nothing.
    Contents Now() {
        Contents c;
        c.zones = E().SoldierZones().size() + E().VehicleZones().size() + E().OpaqueZones().size();
        c.covers = Covers().Covers().size();
        c.triggers = size_t(Triggers().Triggers().GetCount());
        // FindActions may give null for a trigger, which then adds nothing to the sum.
        for (int32_t i = 0; i < Triggers().Triggers().GetCount(); ++i)
            if (const CTriggersEdit::ActionList* list = Triggers().FindActions(Triggers().Triggers().Get(i)))
                c.actions += list->size();
        c.points = Points().Points().size();
        c.mineFields = E().MineFields().size();
        // Units are kept in separate lists by kind. Going through all kKindLists of them puts
        // tanks and squads into one count and one list of names.
        for (int list = 0; list < CUnitSet::kKindLists; ++list)
            for (CUnit* u : ai->kindList(CUnitSet::KindList(list))) {
                ++c.units;
                c.unitNames.push_back(u->mName.ToUtf8());
            }
        // The names arrive grouped by kind list, and sorting makes the comparison independent of
        // that grouping and of the order in which a load creates the units.
        std::sort(c.unitNames.begin(), c.unitNames.end());
        c.roadNodes = size_t(ai->mRoadGraph.GetRoadNodeCount());
        c.particleSources = particles->GetSources().size();
        c.decals = size_t(CDecalMan::Instance()->GetCount());
        return c;
    }

    // One item of every editor's kind, each through its editor.
    void AddOneOfEach() {
        // A soldier-bounding zone: the panel's toggle, then an outline.
        ASSERT_EQ(engine->SetSubEditor(1, 2), 1);
        Click(600, 600);
        // With the double click below, the corners form a square of 30 by 30 from (600, 600) to
        // (630, 630). The double click gives the fourth corner and ends the outline, and the tests
        // count one more zone from it.
        for (const Point2d& p : {Point2d{600, 600}, Point2d{630, 600}, Point2d{630, 630}})
            Click(p.x, p.y);
        DoubleClick(600, 630);
        // The sub-editor is set back to 0 before the next one is turned on, as with the covers,
        // triggers and points below, so that later input does not go to it.
        ASSERT_EQ(engine->SetSubEditor(1, 0), 1);
        // A cover.
        ASSERT_EQ(engine->SetSubEditor(2, 1), 1);
        At(640, 610);
        CoverParams cover{1.5f, 0};
        ASSERT_EQ(engine->PlaceCover(&cover), 1);
        ASSERT_EQ(engine->SetSubEditor(2, 0), 1);
        // A circle trigger, and an action of it.
        ASSERT_EQ(engine->SetSubEditor(3, 1), 1);
        // The empty braces zero all the fields, so those not set below go to the engine as 0 and
        // not as leftover memory.
        TriggerParams trigger{};
        CopyRecordText(trigger.name, u"ford");
        trigger.shape = 3;
        trigger.side = 3;
        trigger.player = -1;
        trigger.radius = 12;
        trigger.unitMask = 127;
        At(660, 660);
        ASSERT_EQ(engine->PlaceTrigger(&trigger, 0), 1);
        ASSERT_EQ(engine->SetSubEditor(3, 0), 1);
        // The new trigger is taken to be the last in the set: with 4 triggers after placing, its
        // index is 3. If placing ever inserted elsewhere, the action would go to another trigger.
        const int32_t last = Triggers().Triggers().GetCount() - 1;
        CTriggersEdit::ActionList* actions = Triggers().FindActions(Triggers().Triggers().Get(last));
        ASSERT_NE(actions, nullptr);
        const ActionTemplate* move = CActionsEdit::Current()->FindTemplate(u"Move unit");
        ASSERT_NE(move, nullptr);
        std::unique_ptr<CAction> action = move->CreateAction();
        // Only borrows the action that the unique_ptr owns. The finish point is set through it
        // before the move below, which hands the action to the trigger's list and leaves the
        // unique_ptr empty.
        auto* moveAction = dynamic_cast<CMoveUnitAction*>(action.get());
        ASSERT_NE(moveAction, nullptr);
        moveAction->SetFinish(700, 700);
        actions->push_back(std::move(action));
        // A strategic point with its outline.
        ASSERT_EQ(engine->SetSubEditor(4, 1), 1);
        StrategicPointParams point{};
        CopyRecordText(point.name, u"hamlet");
        point.food = point.ammo = point.fuel = 100;
        // Three calls with 0 as the last argument lay the corners of a triangle, and the call with
        // 1 then places the point itself at (540, 535), which lies inside it. The tests count one
        // point from the four calls.
        for (const Point2d& c : {Point2d{520, 520}, Point2d{560, 520}, Point2d{540, 560}}) {
            At(c.x, c.y);
            ASSERT_EQ(engine->PlaceStrategicPoint(&point, 0), 1);
        }
        At(540, 535);
        ASSERT_EQ(engine->PlaceStrategicPoint(&point, 1), 1);
        ASSERT_EQ(engine->SetSubEditor(4, 0), 1);
        // A tank and a squad from the units editor.
        ASSERT_TRUE(Run(u"uniteditor.edit 1"));
        // Both tuples need the same element types, or the braced list has no common type and the
        // loop does not compile: hence 450.0 as double and 113.86f as float in each. The first
        // test checks these positions and angles again after the reload.
        for (const auto& [type, vehicle, templ, name, x, degrees] :
             {std::tuple{2, 1, u"battle_tank", u"fen_tank", 450.0, 113.86f},
              std::tuple{1, 1, u"rifle_squad", u"fen_squad", 480.0, 40.06f}}) {
            // Type, vehicle type and template are set before the mouse press that places the unit.
            // Their results are not asserted; a wrong choice shows up in the name lookup at the
            // end of the loop.
            Run(u"uniteditor.unittype " + Utf8ToWide(std::to_string(type)));
            Run(u"uniteditor.vehicletype " + Utf8ToWide(std::to_string(vehicle)));
            Run(u"uniteditor.unittemplate " + WString(templ));
            ASSERT_TRUE(Run(u"uniteditor.player 1"));
            units->SetUnitName(name);
            units->SetRotation(degrees);
            Pick(x, 450);
            units->OnMouseDown(Event(0));
            // getUnitId gives -1 for an unknown name, so this proves that the press made a unit
            // and that it took the name set above.
            ASSERT_NE(ai->getUnitId(String(name)), -1) << WideToUtf8(name);
        }
        ASSERT_TRUE(Run(u"uniteditor.edit 0"));
        // A road node.
        ASSERT_TRUE(Run(u"paths.edit 1"));
        // The pick has to come before the click, since the click takes its place from the world's
        // picked point and not from the event.
        Pick(470, 480);
        paths->OnMouseClick(Event(0));
        ASSERT_TRUE(Run(u"paths.edit 0"));
        // A mine field of the level's areas (only the file makes them).
        auto field = std::make_unique<CMineField>(CShellInfo(String(), String(), u"minefield_exp", true, 5.0, 2.0),
                                                  1, false);
        for (const Point2d& p : {Point2d{700, 500}, Point2d{720, 500}, Point2d{720, 520}, Point2d{700, 520}})
            field->AddPoint(p);
        // Called once the four corners of the 20 by 20 square are in, and before the field is
        // handed over.
        field->ComputeCapacity();
        // The editor's list owns the field from here on, and the local pointer is empty.
        E().MineFields().push_back(std::move(field));
        // A spot decal.
        engine->SetDecalKind(u"spot");
        engine->EnableDecalEditing(1);
        At(610, 480);
        // Press and release at the same place make one decal. Both must return 1, and editing is
        // turned off afterwards.
        ASSERT_EQ(engine->DecalNewMouseDown(kLeft, 0, 0), 1);
        ASSERT_EQ(engine->DecalMouseUp(kLeft, 0, 0), 1);
        engine->EnableDecalEditing(0);
    }

    // Every file of the level: its folder, description and editor file.
    testsupport::LevelFileMap Files(const char16_t* name) const {
        // Maps each file's name to its bytes. Being a sorted map, it gives two snapshots of the
        // same files in the same order.
        return testsupport::ReadLevelFiles(assets / "World", WideToUtf8(name));
    }

    // Borrowed from the world, which the editors belong to, and looked up anew in each SetUp.
    CUnitsEdit* units = nullptr;
    CPathsEdit* paths = nullptr;
    CParticlesEdit* particles = nullptr;
};

}  // namespace

TEST_F(LevelChange, NothingOfOneLevelReachesTheOtherAndFenwickComesBackWhole) {
    const Contents sample = Now();
    EXPECT_EQ(sample.particleSources, 1u) << "the level's particle sources load with it";
    AddOneOfEach();
    // The expectation is the sample plus what AddOneOfEach adds, so it holds whatever the sample
    // level has of its own. Units grow by 2, the other counts by 1.
    Contents fenwick = sample;
    fenwick.zones += 1;
    fenwick.covers += 1;
    fenwick.triggers += 1;
    fenwick.actions += 1;
    fenwick.points += 1;
    fenwick.mineFields += 1;
    fenwick.units += 2;
    fenwick.unitNames.insert(fenwick.unitNames.end(), {"fen_squad", "fen_tank"});
    // The two names were put at the end, while Now returns them sorted; without this the vectors
    // would differ though the names are the same.
    std::sort(fenwick.unitNames.begin(), fenwick.unitNames.end());
    fenwick.roadNodes += 1;
    fenwick.decals += 1;
    // Checked before saving, so that a mismatch after the reload points to the save or the load
    // and not to the placing.
    ASSERT_EQ(Now(), fenwick);
    SaveAll(kFenwick);

    MakeLevel(kOther, false);
    // Contents{} has zero in every count and no names. It is checked after making, after loading
    // and after saving, since Fenwick's data could stay behind at any of these steps.
    EXPECT_EQ(Now(), Contents{}) << "a new level starts empty";
    Load(kOther);
    EXPECT_EQ(Now(), Contents{});
    SaveAll(kOther);
    EXPECT_EQ(Now(), Contents{});
    const fs::path other = assets / "World" / "Other";
    // Memory may be empty while a writer still puts out old data, so the files are searched as
    // well, for names given in AddOneOfEach and for pieces of the sample level.
    for (const auto& [file, bytes] : Files(kOther))
        for (const char* fenwickOnly : {"fen_tank", "fen_squad", "ford", "bridge", "hamlet", "smoke", "SPOT", "RIVER", "<PNT"})
            EXPECT_EQ(bytes.find(fenwickOnly), std::string::npos) << fenwickOnly << " in " << file;

    Load(kFenwick);
    EXPECT_EQ(Now(), fenwick);
    const CUnit* tank = ai->getUnit(ai->getUnitId(String(u"fen_tank")));
    const CUnit* squad = ai->getUnit(ai->getUnitId(String(u"fen_squad")));
    ASSERT_TRUE(tank && squad);
    EXPECT_EQ(tank->mPosition.x, 450.0);
    // The rotation is held in radians, while the editor was given degrees: 113.86 degrees is about
    // 1.987 radians. The tolerance allows for float rounding and the way through the files; x is a
    // whole number and is compared exactly.
    EXPECT_NEAR(tank->mRotation * 180.0 / M_PI, 113.86, 1e-3);
    EXPECT_EQ(squad->mPosition.x, 480.0);
    EXPECT_NEAR(squad->mRotation * 180.0 / M_PI, 40.06, 1e-3);
    ASSERT_EQ(particles->GetSources().size(), 1u);
    EXPECT_EQ(particles->GetSources().front().tpl, String(u"smoke"));
}

TEST_F(LevelChange, TheWholeLevelSavedLoadedAndSavedIsTheSameFiles) {
    AddOneOfEach();
    SaveAll(kFenwick);
    // Read fully into memory here, because the second save writes to the same paths.
    const std::map<std::string, std::string> first = Files(kFenwick);
    // The files hold what was added: the units (squad and tank), the road
    // node, the particle source, the trigger and its action.
    using namespace std::string_literals;
    // The s suffix keeps the zero bytes: "smoke" in UTF-16 is 10 bytes, s 0 m 0 and so on. As a
    // plain literal it would end at the first zero, and the search would be for "s" alone, which
    // nearly any file holds.
    const struct {
        const char* file;
        std::string holds;  // the two UTF-16 files' texts as their bytes
    } held[] = {{"Fenwick/SoldierSet.xml", "id=\"fen_squad\""},
                {"Fenwick/SoldierSet.xml", "id=\"fen_tank\""},
                {"Fenwick/Scripts/AutoSpawn.lua", "\"fen_squad\""},
                {"Fenwick/Terrain/roads.xml", "<PNT"},
                {"Fenwick/particlesys.xml", "s\0m\0o\0k\0e\0"s},
                {"Fenwick/Actions.bin", "M\0o\0v\0e\0"s}};
    for (const auto& h : held) {
        // Stops with the file's name if it is absent; at() on the next line would throw instead.
        ASSERT_EQ(first.count(h.file), 1u) << h.file;
        EXPECT_NE(first.at(h.file).find(h.holds), std::string::npos) << h.file << " lacks what was added";
    }
    Load(kFenwick);
    SaveAll(kFenwick);
    const std::map<std::string, std::string> second = Files(kFenwick);
    std::vector<std::string> names, again;
    for (const auto& [file, bytes] : first)
        names.push_back(file);
    for (const auto& [file, bytes] : second)
        again.push_back(file);
    // The names must match first. This catches a file that appeared or vanished, and makes sure
    // that second.at(file) below finds each name.
    ASSERT_EQ(again, names);
    for (const auto& [file, bytes] : first)
        EXPECT_TRUE(second.at(file) == bytes) << file << " changed:\n" << bytes.substr(0, 600) << "\n---\n"
                                              << second.at(file).substr(0, 600);
}

// A level without a decals file: the decal manager's commands work on it,
// never on the file of the level loaded before.
TEST_F(LevelChange, TheDecalCommandsKeepToTheOpenLevel) {
    const fs::path fenwickDecals = assets / "World" / "Fenwick" / "Terrain" / "Decals.xml";
    const std::string sample = FileBytes(fenwickDecals);
    // Makes sure that Fenwick has a river to leak; without one, the empty counts below would prove
    // little.
    ASSERT_NE(sample.find("<RIVER"), std::string::npos);
    MakeLevel(u"Bare", false);
    // Fenwick has to be the level open just before Bare, as its decals and its file path are what
    // could be carried over.
    Load(kFenwick);
    const fs::path bareDecals = assets / "World" / "Bare" / "Terrain" / "Decals.xml";
    // remove gives false when there was no file, so this also proves that a newly made level comes
    // with a decals file.
    ASSERT_TRUE(fs::remove(bareDecals));
    Load(u"Bare");
    EXPECT_EQ(CDecalMan::Instance()->GetCount(), 0);
    ASSERT_TRUE(Run(u"decals.load"));
    EXPECT_EQ(CDecalMan::Instance()->GetCount(), 0) << "nothing of Fenwick's decals.xml";
    ASSERT_TRUE(Run(u"decals.save"));
    // Saving with no decals in memory would empty Fenwick's file if the path had stayed with it,
    // so its bytes are compared with those read at the start.
    EXPECT_EQ(FileBytes(fenwickDecals), sample);
    // Made anew under the name the list of a level's files gives it.
    EXPECT_EQ(FileBytes(bareDecals), "<DECAL_SET>\n</DECAL_SET>\n");
}

// A world that is cleared keeps no unit of the AI world.
TEST_F(LevelChange, AClearedWorldKeepsNoUnits) {
    MakeGameWorld();
    AddOneOfEach();
    // Proves that the tank is in the AI world before the clearing; otherwise the empty lists below
    // could pass without a unit ever having been there.
    ASSERT_FALSE(ai->mTanks.empty());
    world->Clear();
    for (int list = 0; list < CUnitSet::kKindLists; ++list)
        EXPECT_TRUE(ai->kindList(CUnitSet::KindList(list)).empty()) << list;
    // The lookup by name is checked apart from the lists, since a name could outlive its unit.
    EXPECT_EQ(ai->getUnitId(String(u"fen_tank")), -1);
}

// Straight after the editor makes or loads a level (no soldset.reset), the
// units and paths editors work on its AI world; when one refuses, the log
// says why.
class EditorsAfterALoad : public EditorsEngineTest {
protected:
    // These are set in the constructor so that the base start-up finds them: an AI world is
    // wanted, and a level named Fresh.
    EditorsAfterALoad() {
        withUnitSet = true;
        startLevel = u"Fresh";
    }
    void Started() override {
        world = CWorld::Instance();
        ai = CUnitSet::Instance();
        ASSERT_TRUE(world && ai);
    }
    // Puts the picked point straight into the world in place of a cursor pick, with the height
    // taken from the ground at that spot. The valid flag must be set too, as the editors refuse a
    // click without it.
    void Pick(double x, double y) {
        world->mPickedPoint = Vector3(float(x), float(y), Ground(float(x), float(y)));
        world->mPickedValid = 1;
    }
    CWorld* world = nullptr;
    CUnitSet* ai = nullptr;
};

TEST_F(EditorsAfterALoad, TheUnitsAndPathsEditorsWorkAndSayWhyTheyRefuse) {
    EXPECT_TRUE(ai->mLevelLoaded);
    EXPECT_EQ(ai->mPlayerCount, 3);
    // This fixture does not derive from WorldEditorsTest, so Run and Get are called by their
    // qualified names.
    ASSERT_TRUE(WorldEditorsTest::Run(u"uniteditor.player 2"));
    EXPECT_EQ(WorldEditorsTest::Get(u"uniteditor.player"), "2");

    auto* paths = dynamic_cast<CPathsEdit*>(world->FindEditor(String(u"Paths")));
    ASSERT_NE(paths, nullptr);
    ASSERT_TRUE(WorldEditorsTest::Run(u"paths.edit 1"));
    Pick(200, 200);
    paths->OnMouseClick(Event(0));
    EXPECT_EQ(ai->mRoadGraph.GetRoadNodeCount(), 1);
    // Taken after the click that worked, so that only lines written from here on are searched for
    // the refusals.
    const size_t logStart = MainLogSize();
    // The flag is cleared and NoPoint called before the click, so the editor has no ground point
    // to work with. The node count must stay at 1, and the units editor's press below meets the
    // same state.
    world->mPickedValid = 0;
    NoPoint();
    paths->OnMouseClick(Event(0));
    EXPECT_EQ(ai->mRoadGraph.GetRoadNodeCount(), 1);
    auto* units = dynamic_cast<CUnitsEdit*>(world->FindEditor(String(u"Units")));
    ASSERT_NE(units, nullptr);
    units->OnMouseDown(Event(0));
    // Drops the level's AI data while the world object stays. The edit commands below still
    // succeed, and the reason why nothing can be edited goes to the log.
    ai->clear();
    ASSERT_TRUE(WorldEditorsTest::Run(u"paths.edit 1"));
    ASSERT_TRUE(WorldEditorsTest::Run(u"uniteditor.edit 1"));
    const std::vector<std::string> lines = MainLogLines(logStart);
    for (const char* why : {"[Paths] click refused: no ground point under the cursor",
                            "[UnitsEdit] click refused: no ground point under the cursor",
                            "[Paths] editing is on, but no level's AI data is loaded",
                            "[UnitsEdit] editing is on, but no level's AI data is loaded"})
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [why](const std::string& l) { return l.find(why) != std::string::npos; }))
            << why << "\n" << testing::PrintToString(lines);
}

// Without an AI world the units placed in a level's unit set file are not
// in memory: the level save keeps the file as it is rather than write it
// without them. A file of the type list alone is written again as before.
class WithoutAnAIWorld : public EditorsEngineTest {};

TEST_F(WithoutAnAIWorld, TheLevelSaveKeepsAUnitSetFileItCouldNotRead) {
    MakeLevel(u"Kept", false);
    // The whole test rests on this: with an AI world present the units would be read, and the save
    // would have them to write.
    ASSERT_EQ(CUnitSet::Instance(), nullptr);
    const fs::path file = assets / "World" / "Kept" / "SoldierSet.xml";
    // The tank has an id and a player, which makes it a placed unit and not an entry of the type
    // list.
    const std::string placed =
        "<SOLDIER_SET players=\"2\" script=\"main.lua\" player1side=\"allies\" player2side=\"axis\">\r\n"
        "<TANKS>\r\n<TANK type=\"battle_tank\" id=\"lone_tank\" x=\"300\" player=\"2\" y=\"310\" rot=\"180\"/>\r\n"
        "</TANKS>\r\n</SOLDIER_SET>\r\n";
    testsupport::WriteFileBytes(file, placed);
    ASSERT_TRUE(RunTask(false, u"Kept").Succeeded());
    const size_t logStart = MainLogSize();
    ASSERT_TRUE(RunTask(true, u"Kept").Succeeded());
    // Compared byte for byte, line ends included, so a file written again with the same content in
    // another form would fail too.
    EXPECT_EQ(FileBytes(file), placed);
    const std::vector<std::string> lines = MainLogLines(logStart);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("was not read into the AI world: kept as it is, with its units") != std::string::npos;
    })) << testing::PrintToString(lines);

    // The squad here has neither id nor player, so the file holds no placed unit that a new write
    // could lose.
    const std::string typeListOnly =
        "<SOLDIER_SET players=\"2\" script=\"main.lua\" player1side=\"allies\" player2side=\"axis\">\r\n"
        "<SQUADS>\r\n<SQUAD type=\"rifle_squad\" side=\"0\" x=\"0\" y=\"0\" rot=\"0\"/>\r\n</SQUADS>\r\n"
        "</SOLDIER_SET>\r\n";
    testsupport::WriteFileBytes(file, typeListOnly);
    ASSERT_TRUE(RunTask(false, u"Kept").Succeeded());
    ASSERT_TRUE(RunTask(true, u"Kept").Succeeded());
    // Any difference in the bytes shows that the file was written again; the test does not fix
    // what the new text is.
    EXPECT_NE(FileBytes(file), typeListOnly) << "the UNITS panel's type list written again";
}
