// The world's console: the ninety-nine entries as the console holds them
// after construction, the argument rules, and the module values.

#include <gtest/gtest.h>

#include <map>

#include "Engine/core/CmdManager.h"
#include "Engine/scene/UnitServices.h"
#include "Engine/world/WorldValues.h"
#include "Engine/objects/SimpleObject.h"
#include "world/WorldTestEnv.h"

namespace {

// Tells whether a row describes a command or a variable. The console reports the same distinction
// as isVariable, and only variables carry a value to compare.
enum Kind { Cmd, Var };

// What the console is expected to report for one entry straight after the world is built.
// TheNinetyNineEntries compares each field with the matching one in ConsoleEntryInfo, so a change
// to a registered help text, type or flag needs the same change here.
struct Entry {
    const char16_t* name;
    Kind kind;
    int32_t type;
    const char16_t* help;
    // Written exactly as the console prints it, so the depth bias appears as -1e-05 and a float of
    // one as 1. Commands have null here, which skips the value check.
    const char16_t* value;  // a variable's value after construction
    // Compared with the registration flag as it stands. The rows with 0 also have an empty help
    // text, but an empty text alone does not mean 0, as soldset.reset shows.
    int32_t flag;
};

// One-letter names for the console's argument types keep each table row on a single line.
constexpr int32_t T = kConsoleText, I = kConsoleInt, F = kConsoleFloat, H = kConsoleHex;

// Registration order; flag 2 marks the entries that write files.
const Entry kEntries[] = {
    {u"zones.reload", Cmd, I, u"Reload areas", nullptr, 1},
    {u"zones.reload_xml", Cmd, I, u"Reload areas.xml", nullptr, 1},
    {u"soldset.reset", Cmd, I, u"", nullptr, 1},
    {u"light.amb", Var, F, u"Ambient factor", u"1.4", 1},
    {u"light.dir", Var, F, u"Directional factor", u"1", 1},
    {u"lod.dist1", Var, F, u"LOD distance 1", u"70", 1},
    {u"lod.dist2", Var, F, u"LOD distance 2", u"140", 1},
    {u"lod.dist3", Var, F, u"LOD distance 3", u"250", 1},
    {u"subunit.aabb", Var, I, u"Subunits AABB visibility", u"1", 1},
    {u"units.fogofwar", Var, I, u"Fog of war", u"0", 1},
    {u"soldiers.animation", Var, I, u"Fading effect", u"1", 1},
    {u"sky.visible", Var, I, u"Sky on/off", u"1", 1},
    {u"fog.visible", Var, I, u"Set fog visibility", u"1", 1},
    {u"rain.visible", Var, I, u"Set rain visibility", u"1", 1},
    {u"zone.visible", Var, I, u"Zone visibility", u"0", 1},
    {u"covers.visible", Var, I, u"Covers visibility", u"0", 1},
    {u"triggers.visible", Var, I, u"Triggers visibility", u"0", 1},
    {u"strategic_points.visible", Var, I, u"Strategic points visibility", u"0", 1},
    {u"sky.lowcolor", Var, H, u"Sky low color", u"0", 1},
    {u"sky.highcolor", Var, H, u"Sky high color", u"0", 1},
    {u"weather.dull", Var, F, u"Weather \"dullness\"", u"0", 1},
    {u"weather.rain", Var, F, u"Weather \"rainness\"", u"0", 1},
    {u"weather.changetime", Var, F, u"Weather \"rainness\"", u"0", 1},
    {u"obj.insert", Cmd, T, u"Insert new object into scene", nullptr, 1},
    {u"obj.edit", Var, I, u"Enable scene editing", u"0", 1},
    {u"obj.look_at", Cmd, T, u"Move camera to selected object", nullptr, 1},
    {u"vid.slopescaledepthbias", Var, F, u"Slope Scale Depth Bias", u"0", 1},
    {u"vid.depthbias", Var, F, u"Depth Bias", u"-1e-05", 1},
    {u"obj.rotate", Var, F, u"Rotate selected object", u"0", 1},
    {u"obj.id", Var, T, u"Get selected object id", u"", 1},
    {u"obj.move", Var, I, u"Enable object moving", u"0", 1},
    {u"obj.freeze", Cmd, I, u"Freeze selected objects", nullptr, 1},
    {u"HQSS", Cmd, I, u"HQ Screen Shot", nullptr, 1},
    {u"obj.unfreeze", Cmd, I, u"Unfreeze all objects", nullptr, 1},
    {u"obj.copy", Cmd, I, u"Copy selected objects to clipboard", nullptr, 1},
    {u"obj.paste", Cmd, I, u"Paste selected objects from clipboard", nullptr, 1},
    {u"obj.copyfrompivot", Cmd, I, u"", nullptr, 0},
    {u"obj.pasteto", Cmd, T, u"Paste selected objects from clipboard to defined position", nullptr, 1},
    {u"obj.delete", Cmd, I, u"Delete selected objects", nullptr, 1},
    {u"obj.movemode", Cmd, I, u"Switch to object moving mode", nullptr, 1},
    {u"obj.rotLeft", Cmd, I, u"Rotate object left", nullptr, 1},
    {u"obj.rotRight", Cmd, I, u"Rotate object right", nullptr, 1},
    {u"obj.moveUp", Cmd, I, u"Move object up", nullptr, 1},
    {u"obj.moveDown", Cmd, I, u"Move object down", nullptr, 1},
    {u"obj.moveZero", Cmd, I, u"Move object to terrain level", nullptr, 1},
    {u"obj.height", Var, F, u"Object height", u"0", 1},
    {u"obj.allmovex", Cmd, F, u"Move ALL objects x by param", nullptr, 1},
    {u"obj.allmovey", Cmd, F, u"Move ALL objects y by param", nullptr, 1},
    {u"player.bonus", Var, F, u"Player bonus", u"1", 1},
    {u"obj.save", Cmd, I, u"Save objects to file", nullptr, 2},
    {u"obj.load", Cmd, I, u"Reload objects from file", nullptr, 1},
    {u"load.auto", Cmd, I, u"Auto load AI from file", nullptr, 1},
    {u"load.quick", Cmd, I, u"Quick load AI from file", nullptr, 1},
    {u"load.user", Cmd, T, u"", nullptr, 0},
    {u"save.auto", Cmd, I, u"Auto save AI to file", nullptr, 1},
    {u"save.quick", Cmd, I, u"Quick save AI to file", nullptr, 1},
    {u"save.user", Cmd, T, u"", nullptr, 0},
    {u"save.erase_file", Cmd, T, u"", nullptr, 0},
    {u"lua.savetest", Cmd, I, u"Test Lua save", nullptr, 1},
    {u"vtune.resume", Cmd, I, u"Resumes VTune", nullptr, 1},
    {u"vtune.pause", Cmd, I, u"Suspends VTune", nullptr, 1},
    {u"unit.delete", Cmd, I, u"Deletes unit", nullptr, 1},
    {u"obj.savefile", Cmd, T, u"Save objects to file", nullptr, 2},
    {u"obj.savexml", Cmd, T, u"Save objects to XML file", nullptr, 2},
    {u"lua.savefile", Cmd, T, u"Save LUA state to file", nullptr, 2},
    {u"obj.copytofile", Cmd, T, u"Save clipboard to file", nullptr, 2},
    {u"obj.pastefromfile", Cmd, T, u"Paste objects from file", nullptr, 1},
    {u"obj.pastefromfileto", Cmd, T, u"Paste objects from file to point", nullptr, 1},
    {u"obj.gap", Var, F, u"", u"0", 0},
    {u"obj.group", Cmd, T, u"Group objects", nullptr, 1},
    {u"obj.ungroup", Cmd, T, u"Ungroup objects", nullptr, 1},
    {u"obj.ungroupall", Cmd, T, u"Ungroup all objects", nullptr, 1},
    {u"sm.save", Cmd, T, u"Save shadow map to file", nullptr, 2},
    {u"obj.loadfile", Cmd, T, u"Reload objects from file", nullptr, 1},
    {u"obj.mergefile", Cmd, T, u"Merge objects from file", nullptr, 1},
    {u"show.cmdmenu", Cmd, I, u"Show/Hide Command menu", nullptr, 1},
    {u"render.Terrain", Var, I, u"Terrain render enable/disable", u"1", 1},
    {u"render.Decals", Var, I, u"Decals render enable/disable", u"1", 1},
    {u"render.Objects", Var, I, u"Objects render enable/disable", u"1", 1},
    {u"render.Trees", Var, I, u"Trees render enable/disable", u"1", 1},
    {u"render.PS", Var, I, u"PS render enable/disable", u"1", 1},
    {u"render.Particles", Var, I, u"Particles render enable/disable", u"1", 1},
    {u"render.Confirmations", Var, I, u"Confirmations render enable/disable", u"1", 1},
    {u"render.Water", Var, I, u"Water render enable/disable", u"1", 1},
    {u"render.Weather", Var, I, u"Weather render enable/disable", u"1", 1},
    {u"render.Units", Var, I, u"Units render enable/disable", u"1", 1},
    {u"render.PathsMarkers", Var, I, u"Paths markers render enable/disable", u"1", 1},
    {u"fog.start", Var, F, u"Fog start distance", u"1500", 1},
    {u"fog.end", Var, F, u"Fog end distance", u"2000", 1},
    {u"shadow.focus_pct", Var, F, u"Shadow focus %", u"-0.6", 1},
    {u"shadow.focus_dist", Var, F, u"Shadow focus distance", u"250", 1},
    {u"MAP", Var, I, u"Render map mode", u"0", 1},
    {u"tl.save", Cmd, T, u"Save light map to file", nullptr, 2},
    {u"world.inctimescale", Cmd, I, u"Increase world timescale", nullptr, 1},
    {u"world.dectimescale", Cmd, I, u"Decrease world timescale", nullptr, 1},
    {u"world.normtimescale", Cmd, I, u"Normalize world timescale", nullptr, 1},
    {u"world.timescale", Var, F, u"Set/Get world timescale", u"1", 1},
    {u"covers.total_count", Cmd, T, u"Count of all covers", nullptr, 1},
    {u"covers.frustum_count", Cmd, T, u"Count of covers in frustum", nullptr, 1},
};
// Stops the build when a row is added or lost by accident. An entry newly registered by the world
// needs both a row above and a new number here.
static_assert(sizeof(kEntries) / sizeof(kEntries[0]) == 99, "the world registers ninety-nine entries");

// Fixture for the console tests. It starts the managers, builds a world and keeps a copy of the
// module values, which the tests change through console variables.
class WorldConsole : public worldtest::WorldTest {
protected:
    void SetUp() override {
        worldtest::WorldTest::SetUp();
        // The base SetUp may have skipped the test, and that does not stop this function by
        // itself, so it leaves before touching the managers.
        if (IsSkipped())
            return;
        AddMesh("box", objtest::BoxMesh({-1, 0, -1}, {1, 1, 1}));
        StartAll();
        console = CCmdManager::Instance();
        // Copied before the world is built, so what TearDown puts back is the state from before
        // this test.
        values = WorldValues();
        world = std::make_unique<CWorld>();
    }
    void TearDown() override {
        // The module values are not part of the world object and would carry a changed bonus or
        // time scale into the next test if they were not restored.
        WorldValues() = values;
        worldtest::WorldTest::TearDown();
    }
    bool Run(const char16_t* line) { return console->ExecuteLine(line, false); }
    // Reads a variable as the text the console would show. An unknown name is recorded as a
    // failure and yields an empty text, so the test goes on to its next check.
    WString Show(const char16_t* name) {
        WString text;
        EXPECT_TRUE(console->GetVariable(String(name), text)) << WideToUtf8(name);
        return text;
    }
    // Puts a box in the world's list without selecting it. The tests in this suite do not delete
    // what they place; the object stays with the world.
    CWorldObject* Place(Vector3 at) {
        CWorldObject* o = CSimpleObject::CreateInstance();
        EXPECT_EQ(o->Create(device.get(), String(u"box"), at, Quaternion()), S_OK);
        world->AddObject(o);
        return o;
    }
    CCmdManager* console = nullptr;
    WorldModuleValues values;
};

}  // namespace

TEST_F(WorldConsole, TheNinetyNineEntries) {
    // Indexed by name because the test looks up each table row in turn and does not depend on the
    // order in which the console lists its entries.
    std::map<String, ConsoleEntryInfo> held;
    for (const ConsoleEntryInfo& e : console->List()) held[e.name] = e;
    for (const Entry& e : kEntries) {
        const std::string name = WideToUtf8(e.name);
        auto it = held.find(String(e.name));
        // This has to end the test at once, because the iterator is dereferenced on the next line.
        ASSERT_NE(it, held.end()) << name;
        const ConsoleEntryInfo& info = it->second;
        EXPECT_EQ(info.isVariable, e.kind == Var) << name;
        EXPECT_EQ(info.type, e.type) << name;
        EXPECT_EQ(info.help, WString(e.help)) << name;
        EXPECT_EQ(info.registrationFlag, e.flag) << name;
        // Not a column of the table, since the expected value is the same for all of the entries.
        EXPECT_EQ(info.developerOnly, 0) << name;
        if (e.value) {
            // Nothing has been written through the console yet in this test, so these are the
            // values the entries start with.
            EXPECT_EQ(Show(e.name), WString(e.value)) << name;
        }
    }
    // Every entry but the profiler's belongs to the world.
    world.reset();
    // Both sides are truth values: an entry may still exist after the world is gone exactly when
    // its name begins with "vtune.". Searching backwards from position 0 can only match at the
    // start, which makes it a prefix test.
    for (const Entry& e : kEntries)
        EXPECT_EQ(console->HasCommand(String(e.name)) || console->HasVariable(String(e.name)),
                  WString(e.name).rfind(u"vtune.", 0) == 0)
            << WideToUtf8(e.name);
}

TEST_F(WorldConsole, ArgumentRules) {
    struct Row {
        const char16_t* line;
        bool acts;
    };
    // obj.freeze acts on 0 only (an empty argument is 0).
    for (const Row& r : {Row{u"obj.freeze 1", false}, Row{u"obj.freeze 2", false}, Row{u"obj.freeze", true},
                         Row{u"obj.freeze 0", true}}) {
        // Each row gets a new object, because one frozen by an earlier row would stay frozen and
        // spoil the next check.
        CWorldObject* o = Place(Vector3(10, 10, 0));
        world->GetSelection().Add(o);
        Run(r.line);
        EXPECT_EQ(o->IsFrozen(), r.acts) << WideToUtf8(r.line);
        // Freezing also empties the selection, so a command that acted leaves nothing selected and
        // one that was ignored leaves the object in it.
        EXPECT_EQ(world->GetSelection().IsEmpty(), r.acts) << WideToUtf8(r.line);
        // Needed after the ignored rows, whose object is still selected and would otherwise be
        // frozen along with the next one.
        world->GetSelection().Clear();
    }
    // obj.rotLeft and obj.moveUp act on 0 and 2.
    CWorldObject* o = Place(Vector3(20, 20, 5));
    world->GetSelection().Add(o);
    for (const Row& r : {Row{u"obj.rotLeft 1", false}, Row{u"obj.rotLeft 2", true}, Row{u"obj.rotLeft", true}}) {
        // The angle is compared with its value just before each line, so a row passes or fails
        // without regard to how far the earlier rows turned the object.
        const float before = world->GetSelectionAngle();
        Run(r.line);
        EXPECT_EQ(world->GetSelectionAngle() != before, r.acts) << WideToUtf8(r.line);
    }
    // The object starts unrotated, and the two lines that acted bring it to 30 degrees together.
    EXPECT_NEAR(world->GetSelectionAngle(), 30.0f, 1e-3f);
    // The refused rows check that 3 is not accepted by moveUp and that moveZero, unlike moveUp,
    // ignores an argument of 2.
    for (const Row& r : {Row{u"obj.moveUp 2", true}, Row{u"obj.moveUp 3", false}, Row{u"obj.moveZero 2", false}}) {
        const float z = o->GetPosition().z;
        Run(r.line);
        EXPECT_EQ(o->GetPosition().z != z, r.acts) << WideToUtf8(r.line);
    }
    // Placed at height 5 and raised once by 1; the two ignored lines have added nothing.
    EXPECT_EQ(o->GetPosition().z, 6.0f);
    Run(u"obj.moveZero");
    EXPECT_EQ(o->GetPosition().z, 0.0f);  // no terrain: the ground is at 0
    // HQSS takes any argument.
    Run(u"HQSS 7");
    // Any argument is accepted, unlike the commands above, and the request is only noted in a
    // flag.
    EXPECT_EQ(world->mHqScreenshot, 1);
    // The requests are only recorded; obj.paste clears the argument.
    Run(u"obj.insert house");
    EXPECT_EQ(world->mPendingAction, kPendingInsert);
    // The text after the command is stored with the request, and the next request replaces it.
    EXPECT_EQ(world->mPendingArgument, u"house");
    Run(u"obj.paste something");
    EXPECT_EQ(world->mPendingAction, kPendingPaste);
    // Neither the word given to obj.paste nor the "house" left by the insert request remains.
    EXPECT_TRUE(world->mPendingArgument.empty());
    Run(u"obj.pastefromfile stamp");
    EXPECT_EQ(world->mPendingAction, kPendingPasteFromFile);
}

// Writes each variable and reads it back as text, which shows whether the value was taken, limited
// or ignored.
TEST_F(WorldConsole, ModuleValuesAndTheirBounds) {
    struct Row {
        const char16_t* name;
        const char16_t* value;  // null: run the command instead
        const char16_t* shows;
        // Has a default so that only the row that runs a command needs to give it.
        const char16_t* command = nullptr;
    };
    // Rows run in order on one world, so a later one may start from what an earlier one left:
    // normtimescale returns to 1 from the 0 written just before. A negative LOD distance is
    // refused and 70 stays, while 0 is taken. The focus percentage is limited to -1 to 1 and the
    // focus distance to 10 to 500. The ambient factor takes 9 unlimited, and sky.lowcolor and
    // obj.move keep showing 0 whatever is written.
    const Row rows[] = {
        {u"lod.dist1", u"-5", u"70"},          {u"lod.dist1", u"0", u"0"},
        {u"shadow.focus_pct", u"3", u"1"},     {u"shadow.focus_pct", u"-7", u"-1"},
        {u"shadow.focus_dist", u"5", u"10"},   {u"shadow.focus_dist", u"900", u"500"},
        {u"light.amb", u"9", u"9"},            {u"player.bonus", u"0.5", u"0.5"},
        {u"obj.gap", u"2.5", u"2.5"},          {u"world.timescale", u"0", u"0"},
        {u"world.timescale", nullptr, u"1", u"world.normtimescale"},
        {u"sky.lowcolor", u"FF", u"0"},        {u"obj.move", u"1", u"0"},
        {u"obj.edit", u"1", u"1"},             {u"obj.edit", u"0", u"0"},
    };
    for (const Row& r : rows) {
        // SetVariable succeeds for the refused and limited values too, so only the text read back
        // tells what happened.
        if (r.value)
            EXPECT_TRUE(console->SetVariable(String(r.name), r.value));
        else
            Run(r.command);
        EXPECT_EQ(Show(r.name), WString(r.shows)) << WideToUtf8(r.name) << " " << (r.value ? WideToUtf8(r.value) : "");
    }
    // The bonus written through the console ends up in the module values, where code without
    // access to the console can read it.
    EXPECT_EQ(WorldValues().playerBonus, 0.5);
}

TEST_F(WorldConsole, UnitSetEntriesGoThroughItsHooks) {
    // The hooks are global and the ones set below refer to locals of this test, so the originals
    // are kept and put back at the end.
    UnitServiceHooks saved = UnitServices();
    bool fog = true;
    std::vector<int32_t> deleted;
    UnitServices().getFogOfWar = [&] { return fog; };
    UnitServices().setFogOfWar = [&](bool on) { fog = on; };
    // A fixed reading, which makes it plain that the console asks the hook every time instead of
    // keeping a value of its own.
    UnitServices().weatherDullness = [] { return 0.25f; };
    UnitServices().deleteUnit = [&](int32_t id) {
        deleted.push_back(id);
        return true;
    };
    // The flag starts as true and is shown as 1; writing 0 then reaches the local through the
    // setter.
    EXPECT_EQ(Show(u"units.fogofwar"), u"1");
    console->SetVariable(String(u"units.fogofwar"), u"0");
    EXPECT_FALSE(fog);
    EXPECT_EQ(Show(u"weather.dull"), u"0.25");
    console->SetVariable(String(u"weather.dull"), u"0.9");
    // The 0.9 just written is not kept, since the displayed value still comes from the hook.
    EXPECT_EQ(Show(u"weather.dull"), u"0.25");
    Run(u"unit.delete");
    Run(u"unit.delete 17");
    // Without an argument the command still calls the hook, with id 0; a given number is passed on
    // as it is. The list also shows that each line makes exactly one call.
    EXPECT_EQ(deleted, (std::vector<int32_t>{0, 17}));
    UnitServices() = saved;
}
