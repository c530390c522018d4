// Trigger actions and the actions editor: the spawn and move texts built
// from template tokens (names escaped for Lua, a value holding its own
// token), the template files of ActionsList.xml, the action console
// entries, the spawn action's preview unit, and Actions.bin saved with the
// level's triggers, read back at a level load and written again alike.

#include <cstring>

#include "EditorsTestEnv.h"
#include "Engine/ai/UnitSet.h"
#include "Engine/core/CmdManager.h"
#include "Engine/core/SaveBuffer.h"
#include "Engine/editors/Action.h"
#include "Engine/editors/ActionsEdit.h"
#include "Engine/interface/LevelSave.h"
#include "Engine/scene/WorldServices.h"
#include "Engine/scripting/ScriptHost.h"
#include "Engine/units/Unit.h"
#include "Engine/world/World.h"
#include "tests/support/LevelFiles.h"

namespace {

using namespace edtest;

// Builds a template in memory, so the text tests need neither an engine nor template files. Any
// field not set here keeps its default.
ActionTemplate Template(const char16_t* name, const char16_t* type, const char16_t* text) {
    ActionTemplate t;
    t.name = name;
    t.type = type;
    t.text = text;
    return t;
}

// ---- texts (no engine)

TEST(ActionText, ReplaceAllResumesAfterEachValue) {
    // found is what the call must return: whether the token occurred, not whether the text grew or
    // shrank. An empty value that deletes the token still counts as found.
    struct Case {
        const char16_t* text;
        const char16_t* token;
        const char16_t* value;
        const char16_t* want;
        bool found;
    };
    // In the fifth case "%xx" loses its "%x" to "%", and that "%" joins the leftover "x" into a
    // new "%x". The search goes on behind the inserted value, so the new token stays. The same
    // rule ends the third case, where searching the value again would never finish. An empty token
    // matches nothing and leaves the text alone.
    const Case cases[] = {
        {u"a%xb%x", u"%x", u"1", u"a1b1", true},
        {u"abc", u"%x", u"1", u"abc", false},
        {u"%x", u"%x", u"%x%x", u"%x%x", true},  // holds its own token: ends
        {u"%x%x", u"%x", u"", u"", true},
        {u"%xx", u"%x", u"%", u"%x", true},  // the value is not searched again
        {u"%X", u"%x", u"1", u"%X", false},  // case-sensitive
        {u"abc", u"", u"1", u"abc", false},
    };
    for (const Case& c : cases) {
        WString text = c.text;
        EXPECT_EQ(CAction::ReplaceAll(text, c.token, c.value), c.found) << Narrow(c.text);
        EXPECT_EQ(text, c.want) << Narrow(c.text);
    }
    // Both calls work on the same text, so the second must leave the first result in place. Floats
    // are written with two decimals and rounded: 2.126 becomes 2.13.
    WString text = u"%i %f";
    EXPECT_TRUE(CAction::ReplaceInt(text, u"%i", -7));
    EXPECT_TRUE(CAction::ReplaceFloat(text, u"%f", 2.126f));
    EXPECT_EQ(text, u"-7 2.13");
}

TEST(ActionText, SpawnTextSubstitutesTheSevenTokensInOrder) {
    struct Case {
        const char* what;
        const char16_t* text;
        const char16_t* name;
        float rotation;
        int32_t vehicleType;
        const char16_t* want;
    };
    // Names are escaped as they go in: a quote or backslash gets a backslash, and '%', a newline
    // and non-ASCII bytes become three-digit decimal codes. '%' is 37, so the name "a%rot" enters
    // as a\037rot, and the later rotation step finds just the template's own %rot and writes 12.50
    // there. The "é" turns into its two UTF-8 bytes, 195 and 169. Coordinates and rotation take
    // two decimals.
    const Case cases[] = {
        {"%name once", u"spawn(\"%name\")\n", u"Alpha", 0, 1, u"spawn(\"Alpha\")\n"},
        {"no tokens", u"print(1)\n", u"Alpha", 0, 1, u"print(1)\n"},
        {"%x twice", u"%x,%x,%y", u"A", 0, 1, u"1.50,1.50,-2.25"},
        {"%rot in a name stays the name", u"\"%name\" %rot", u"a%rot", 12.5f, 1, u"\"a\\037rot\" 12.50"},
        {"vehicle type 0", u"[%type]", u"A", 0, 0, u"[]"},
        {"vehicle type 4", u"[%type]", u"A", 0, 4, u"[_TypeGun]"},
        {"name holding %name", u"\"%name\"", u"%name", 0, 1, u"\"\\037name\""},
        {"player and template", u"%playerID %template", u"A", 0, 1, u"1 rifle\\\"s"},
        {"hostile name", u"\"%name\"", u"x\", os.exit() --\n]]\\", 0, 1, u"\"x\\\", os.exit() --\\010]]\\\\\""},
        {"non-ASCII name", u"\"%name\"", u"\u00e9", 0, 1, u"\"\\195\\169\""},
    };
    for (const Case& c : cases) {
        const ActionTemplate t = Template(u"Spawn squad", u"spawn_unit_action", c.text);
        // A new action for each case, so no value set for one case carries over to the next. Its
        // player is 1 from the start, which is the 1 the %playerID case expects after the refused
        // SetPlayer.
        CSpawnUnitAction action(&t);
        action.SetUnitName(c.name);
        action.SetPosition(1.5, -2.25);
        action.SetRotation(c.rotation);
        // The quote in the template name shows that %template is escaped like %name: the text gets
        // rifle\"s, which cannot end the Lua string early.
        action.SetTemplate(u"rifle\"s");
        action.SetVehicleType(c.vehicleType);
        // No AI world: players are refused, the stored one stays.
        EXPECT_FALSE(action.SetPlayer(3));
        EXPECT_EQ(action.GetText(), c.want) << c.what;
    }
}

TEST(ActionText, WriteTextIndentsEveryLineButNotAfterTheLast) {
    struct Case {
        const char16_t* text;
        int32_t indent;
        const char* want;
    };
    // An empty line inside the text is indented too, so the third case yields a tab with nothing
    // behind it. A final newline opens no further line, hence no trailing tabs, and a text without
    // one gets none added. The output is UTF-8: "é" comes out as the bytes c3 a9.
    const Case cases[] = {
        {u"a\nb\n", 2, "\t\ta\n\t\tb\n"},
        {u"a\nb", 2, "\t\ta\n\t\tb"},
        {u"a\n\nb\n", 1, "\ta\n\t\n\tb\n"},
        {u"a\nb\n", 0, "a\nb\n"},
        {u"\u00e9\n", 1, "\t\xc3\xa9\n"},
    };
    for (const Case& c : cases) {
        const ActionTemplate t = Template(u"Spawn squad", u"spawn_unit_action", c.text);
        CSpawnUnitAction action(&t);
        // The text starts with a mark to prove that WriteText appends. The hostile names test
        // relies on this when it collects many actions in one script.
        std::string out = "#";
        action.WriteText(out, c.indent);
        EXPECT_EQ(out, std::string("#") + c.want);
    }
}

TEST(ActionText, MoveActionWithoutUnitOrFinish) {
    const ActionTemplate t = Template(u"Move unit", u"move_unit_action", u"move(\"%name\", %x, %y)\n");
    CMoveUnitAction move(&t);
    // Three dots stand for a value not set yet, here for the unit's name and both coordinates.
    EXPECT_EQ(move.GetUnitName(), u"...");
    EXPECT_EQ(move.GetStartText(), u".../...");
    // A finish with a negative coordinate is not taken: the text still shows the dots after (-1,
    // 5), while (10, 20.5) is accepted and printed with two decimals.
    move.SetFinish(-1, 5);
    EXPECT_FALSE(move.IsComplete());
    EXPECT_EQ(move.GetFinishText(), u".../...");
    move.SetFinish(10, 20.5);
    EXPECT_EQ(move.GetFinishText(), u"10.00/20.50");
    EXPECT_FALSE(move.IsComplete()) << "no unit";
    // Without a unit the template text comes back as it is.
    EXPECT_EQ(move.GetText(), t.text);
    // There is no AI world here to hold a unit 300, so the setter keeps -1. Load differs: it keeps
    // an id that no unit has, as the file test further down shows with 4321.
    move.SetUnit(300);
    EXPECT_EQ(move.GetUnitId(), -1);
}

TEST(ActionText, RecordsReadBackAndStopWhereTheyAreCut) {
    const ActionTemplate t = Template(u"Spawn vehicle", u"spawn_unit_action", u"\n");
    CSpawnUnitAction a(&t);
    a.SetUnitName(u"Scout \u00e9");
    a.SetPosition(100.25, 200.5);
    a.SetRotation(45);
    a.SetTemplate(u"battle_tank");
    a.SetUnitType(2);
    a.SetVehicleType(4);
    CSaveBuffer saved;
    ASSERT_TRUE(a.Save(saved));
    // player, position, rotation, 4 strings, 2 ints, the placed byte.
    const uint32_t strings = 4 * 4 + 2 * (7 + 11 + 4 + 11);
    EXPECT_EQ(saved.GetSize(), 4 + 16 + 4 + strings + 8 + 1);
    CSaveBuffer in;
    ASSERT_TRUE(in.Assign(saved.GetData(), saved.GetSize()));
    CSpawnUnitAction b(&t);
    ASSERT_TRUE(b.Load(in));
    // Writing the loaded action again and comparing all bytes covers every stored field, including
    // those this test reads through no getter.
    CSaveBuffer again;
    ASSERT_TRUE(b.Save(again));
    ASSERT_EQ(again.GetSize(), saved.GetSize());
    EXPECT_EQ(0, std::memcmp(again.GetData(), saved.GetData(), saved.GetSize()));
    // The display text keeps one decimal, and 100.25 lies exactly between two, so it goes to the
    // even digit: 100.2. The record holds the position as two doubles, so this rounding does not
    // reach the file.
    EXPECT_EQ(b.GetPositionText(), u"100.2/200.5");
    EXPECT_EQ(b.GetRotationText(), u"45.0");
    // Cut one byte short: false, and the fields not read stay.
    CSaveBuffer cut;
    // The missing byte is the last one, the placed byte. All fields before it can be read, yet the
    // load must still report failure.
    ASSERT_TRUE(cut.Assign(saved.GetData(), saved.GetSize() - 1));
    CSpawnUnitAction c(&t);
    EXPECT_FALSE(c.Load(cut));
    EXPECT_FALSE(c.IsPlaced());
}

TEST(ActionsEditor, ItsConsoleEntriesGoWithIt) {
    TakeAwayLeftoverManagers();  // another suite's console would stay the one the editor finds
    // The console is made before the editor and outlives it: the editor finds it to register its
    // entries, and after the inner block the test can look at what the editor left behind.
    CCmdManager console;
    {
        CActionsEdit editor;  // no store: no templates
        EXPECT_TRUE(editor.Templates().empty());
        EXPECT_EQ(CActionsEdit::Current(), &editor);
        for (const char16_t* name : {u"actions.add", u"actions.save", u"actions.load", u"actions.show_units"})
            EXPECT_TRUE(console.HasCommand(String(name))) << Narrow(name);
        EXPECT_TRUE(console.HasVariable(String(u"actions.edit")));
        EXPECT_TRUE(console.ExecuteLine(u"actions.save 0", false)) << "no triggers editor: logged, nothing written";
    }
    EXPECT_EQ(CActionsEdit::Current(), nullptr);
    // An empty list proves that all entries are gone, including those not named above. An entry
    // left behind would outlive the editor it belongs to.
    EXPECT_TRUE(console.List().empty());
}

// ---- the engine's actions editor, with an AI world

class ActionsTest : public EditorsEngineTest {
protected:
    // The flags and the level name are set in the constructor because SetUp reads them while it
    // starts the engine; setting them in Started or in a test would be too late.
    ActionsTest() {
        withUnitSet = true;
        startLevel = u"ActLevel";
    }
    // Runs when the level is already made. A fatal failure here keeps the test body from running,
    // which is why the helpers below and the tests dereference these singletons without checking
    // them again.
    void Started() override {
        ASSERT_NE(CActionsEdit::Current(), nullptr);
        ASSERT_NE(CUnitSet::Instance(), nullptr);
        ASSERT_NE(CWorld::Instance(), nullptr);
    }
    CActionsEdit& Actions() { return *CActionsEdit::Current(); }
    CCmdManager& Console() { return *CCmdManager::Instance(); }
    // A console line: "name value" sets a variable, else runs a command.
    bool Line(const char16_t* line) {
        const WString text = line;
        // The line splits at its first blank, so "actions.edit 1" gives the name "actions.edit"
        // and the value "1", and later blanks belong to the value. Without a blank the whole line
        // is the name, and a variable is set to an empty value. A command gets the line unsplit.
        const size_t blank = text.find(u' ');
        const String name(text.substr(0, blank));
        if (Console().HasVariable(name))
            return Console().SetVariable(name, blank == WString::npos ? WString() : text.substr(blank + 1));
        return Console().ExecuteLine(text, false);
    }
    WString Get(const char16_t* name) {
        WString v;
        EXPECT_TRUE(Console().GetVariable(String(name), v)) << Narrow(name);
        return v;
    }
    // The reference points into the editor's own template list, so it must not be kept across a
    // LoadTemplates call, which replaces that list. A missing name fails the test, and the static
    // empty template gives the caller something valid to refer to.
    const ActionTemplate& T(const char16_t* name) {
        const ActionTemplate* t = Actions().FindTemplate(name);
        EXPECT_NE(t, nullptr) << Narrow(name);
        static const ActionTemplate none;
        return t ? *t : none;
    }
    // Creates an action through its template, as the editor's factory does, and hands it over as
    // its concrete type. A template that makes another kind, or nothing, fails the test and yields
    // null.
    template <class A>
    std::unique_ptr<A> Make(const char16_t* name) {
        std::unique_ptr<CAction> made = T(name).CreateAction();
        A* kind = dynamic_cast<A*>(made.get());
        EXPECT_NE(kind, nullptr) << Narrow(name);
        // Ownership passes from the base pointer to the typed one. Without the release both would
        // delete the same action.
        made.release();
        return std::unique_ptr<A>(kind);
    }
    fs::path ActionsFolder() const { return assets / "Scripts" / "Actions"; }
    // The folder name must stay the same as startLevel, or the tests would read the files of
    // another level.
    std::string OnDisk(const char* name) const { return testsupport::FileBytes(assets / "World" / "ActLevel" / name); }
    // Ids count from 0 while the generated names count from 1, so List(0) belongs to "trigger_1".
    // The result is the editor's live list: an action moved into it is owned by the triggers
    // editor and goes into the next save. An id without a list fails the test and gets a shared
    // empty one.
    CTriggersEdit::ActionList& List(int32_t id) {
        CTriggersEdit::ActionList* list = Triggers().FindActions(Triggers().Triggers().Get(id));
        EXPECT_NE(list, nullptr);
        static CTriggersEdit::ActionList none;
        return list ? *list : none;
    }
    int32_t EditMode() { return WorldServices().getEditMode(); }
};

TEST_F(ActionsTest, TheSampleTemplatesAndTheEditorsConsoleEntries) {
    std::vector<std::string> names;
    for (const ActionTemplate& t : Actions().Templates())
        names.push_back(WideToUtf8(t.name));
    // The list is sorted by name, whatever the order in the XML file.
    EXPECT_EQ(names, (std::vector<std::string>{"Move unit", "Spawn squad", "Spawn vehicle"}));
    // The text ends in two newlines because reading a template file adds one after its last line;
    // the files test below shows this for each kind of line ending.
    EXPECT_EQ(T(u"Spawn squad").text, u"unit.spawnSquad(\"%name\", \"%template\", %x, %y, %rot, %playerID)\n\n");
    EXPECT_EQ(T(u"Move unit").type, u"move_unit_action");

    // actions.save writes a file: flag 2 keeps it off the scripts' list.
    int32_t saveFlag = -1;
    for (const ConsoleEntryInfo& e : Console().List())
        if (e.name.str() == u"actions.save")
            saveFlag = e.registrationFlag;
    EXPECT_EQ(saveFlag, 2);

    // actions.edit: on sets the edit mode 8; set to its value it does nothing.
    ASSERT_TRUE(Line(u"actions.edit 1"));
    EXPECT_EQ(Get(u"actions.edit"), u"1");
    EXPECT_EQ(EditMode(), kEditActions);
    // The mode is changed behind the variable's back: actions.edit still holds 1, so setting 1
    // again is no change and must not bring mode 8 back.
    WorldServices().setEditMode(0);
    ASSERT_TRUE(Line(u"actions.edit 1"));
    EXPECT_EQ(EditMode(), 0) << "the same value leaves the edit mode alone";
    // Mode 8 is restored first, so that the 0 seen after switching off is the work of actions.edit
    // and not left over from the lines above.
    WorldServices().setEditMode(kEditActions);
    ASSERT_TRUE(Line(u"actions.edit 0"));
    EXPECT_EQ(EditMode(), 0);
    // This test has placed no trigger, so these entries have nothing to work on. They must still
    // accept their lines.
    for (const char16_t* line : {u"actions.add 1", u"actions.edit_selected 1", u"actions.delete 1",
                                 u"actions.show_action x", u"actions.show_units x"})
        EXPECT_TRUE(Line(line)) << Narrow(line);
}

TEST_F(ActionsTest, TemplateFilesAreTakenOnlyWhenTheyCanBeRead) {
    // The four files differ in their line ends. The loader turns "\r\n" into "\n" and adds one
    // newline at the end: "a\nb" becomes "a\nb\n", "a\nb\n" becomes "a\nb\n\n", and an empty file
    // becomes "\n".
    testsupport::WriteFileBytes(ActionsFolder() / "final.lua", "a\nb\n");
    testsupport::WriteFileBytes(ActionsFolder() / "nofinal.lua", "a\nb");
    testsupport::WriteFileBytes(ActionsFolder() / "empty.lua", "");
    testsupport::WriteFileBytes(ActionsFolder() / "crlf.lua", "a\r\nb\r\n");
    // This file really exists one folder above the templates, so the entry "Up" must be dropped
    // for its path and not for lack of a file.
    testsupport::WriteFileBytes(assets / "Scripts" / "outside.lua", "x\n");
    const std::string xml =
        "<ACTIONS_LIST>\n"
        " <ACTION name=\"B\" hint=\"h\" type=\"spawn_unit_action\" template=\"final.lua\"/>\n"
        " <ACTION name=\"A\" type=\"move_unit_action\" template=\"nofinal.lua\"/>\n"
        " <ACTION name=\"Same\" type=\"spawn_unit_action\" template=\"empty.lua\"/>\n"
        " <ACTION name=\"Same\" type=\"move_unit_action\" template=\"crlf.lua\"/>\n"
        " <ACTION name=\"Odd\" type=\"dance_action\" template=\"final.lua\"/>\n"
        " <ACTION name=\"NoFile\" type=\"spawn_unit_action\" template=\"missing.lua\"/>\n"
        " <ACTION name=\"Up\" type=\"spawn_unit_action\" template=\"..\\outside.lua\"/>\n"
        " <ACTION name=\"Slash\" type=\"spawn_unit_action\" template=\"sub/final.lua\"/>\n"
        " <ACTION name=\"NoType\" template=\"final.lua\"/>\n"
        " <ACTION type=\"spawn_unit_action\" template=\"final.lua\"/>\n"
        " <OTHER name=\"C\" type=\"spawn_unit_action\" template=\"final.lua\"/>\n"
        "</ACTIONS_LIST>\n";
    // The XML comes from memory, but the template files it names are read from the Scripts/Actions
    // folder. The call replaces the list: none of the sample's three templates may be left among
    // the five expected below.
    Actions().LoadTemplates(reinterpret_cast<const uint8_t*>(xml.data()), xml.size(), String(u"test.xml"));
    struct Want {
        const char* name;
        const char16_t* type;
        const char16_t* text;
    };
    // Five of the eleven entries survive, sorted by name, and the two named "Same" keep their
    // order from the XML. An unknown type such as "dance_action" does not drop the entry; the
    // missing type, the missing name, the unreadable files and the foreign element do.
    const Want want[] = {
        {"A", u"move_unit_action", u"a\nb\n"},     {"B", u"spawn_unit_action", u"a\nb\n\n"},
        {"Odd", u"dance_action", u"a\nb\n\n"},     {"Same", u"spawn_unit_action", u"\n"},
        {"Same", u"move_unit_action", u"a\nb\n\n"},
    };
    ASSERT_EQ(Actions().Templates().size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        const ActionTemplate& t = Actions().Templates()[i];
        EXPECT_EQ(WideToUtf8(t.name), want[i].name) << i;
        EXPECT_EQ(t.type, want[i].type) << i;
        EXPECT_EQ(t.text, want[i].text) << i;
    }
    // Of two templates with one name the first is found, index 3 here, and the search is
    // case-sensitive.
    EXPECT_EQ(Actions().FindTemplate(u"Same"), &Actions().Templates()[3]);
    EXPECT_EQ(Actions().FindTemplate(u"same"), nullptr);
    // A template of unknown type is listed but makes no action, so callers of CreateAction have to
    // expect null.
    EXPECT_EQ(Actions().FindTemplate(u"Odd")->CreateAction(), nullptr);
    EXPECT_NE(dynamic_cast<CMoveUnitAction*>(Actions().FindTemplate(u"A")->CreateAction().get()), nullptr);

    // Another root: no templates.
    const std::string other =
        "<ACTIONS>\n <ACTION name=\"B\" type=\"spawn_unit_action\" template=\"final.lua\"/>\n</ACTIONS>\n";
    // A wrong root element empties the list; the five templates loaded before are not kept as a
    // fallback.
    Actions().LoadTemplates(reinterpret_cast<const uint8_t*>(other.data()), other.size(), String(u"other.xml"));
    EXPECT_TRUE(Actions().Templates().empty());
}

TEST_F(ActionsTest, SpawnActionConsoleEntriesAndRegistration) {
    CUnitSet& ai = *CUnitSet::Instance();
    // Three sides make the players 0 to 2, so the steps below see 3, 9 and -1 refused and 2
    // accepted.
    ai.setPlayers({kSideNeutral, kSideAllies, kSideAxis});
    std::unique_ptr<CSpawnUnitAction> spawn = Make<CSpawnUnitAction>(u"Spawn squad");
    ASSERT_TRUE(spawn);
    // Registering adds the action's console entries and enters it in the world under its
    // template's name, as the active editor. All this has to be undone when the action goes, or
    // the world and the console would keep a dead pointer.
    spawn->Register();
    CWorld& world = *CWorld::Instance();
    EXPECT_EQ(world.FindEditor(String(u"Spawn squad")), spawn.get());
    EXPECT_EQ(world.GetActiveEditor(), spawn.get());

    struct Step {
        const char16_t* line;
        const char16_t* variable;  // read back after the line
        const char16_t* want;
    };
    // The steps share one action and run in order: the player stays at its initial 1 through three
    // refused values and then becomes 2. A refused value still counts as a line carried out. The
    // last three variables read back empty whatever was typed; the template name was stored all
    // the same, as the getter shows afterwards.
    const Step steps[] = {
        {u"spawn_unit_action.player 9", u"spawn_unit_action.player", u"1"},  // no such player
        {u"spawn_unit_action.player -1", u"spawn_unit_action.player", u"1"},
        {u"spawn_unit_action.player 3", u"spawn_unit_action.player", u"1"},
        {u"spawn_unit_action.player 2", u"spawn_unit_action.player", u"2"},
        {u"spawn_unit_action.unitname Bravo", u"spawn_unit_action.unitname", u"Bravo"},
        {u"spawn_unit_action.unittemplate rifle_squad", u"spawn_unit_action.unittemplate", u""},
        {u"spawn_unit_action.position 5/5", u"spawn_unit_action.position", u""},
        {u"spawn_unit_action.rotation 90", u"spawn_unit_action.rotation", u""},
    };
    for (const Step& s : steps) {
        EXPECT_TRUE(Line(s.line)) << Narrow(s.line);
        EXPECT_EQ(Get(s.variable), s.want) << Narrow(s.line);
    }
    EXPECT_EQ(spawn->GetUnitTemplate(), u"rifle_squad");
    struct Clamp {
        const char16_t* line;
        int32_t unitType, vehicleType;
    };
    // Unit types are held to 0..2 and vehicle types to 0..6. Each row builds on the one before and
    // also checks the other value: after "unittype 9" the vehicle type is still its initial 1, and
    // after "vehicletype 9" the unit type is still 0.
    const Clamp clamps[] = {
        {u"spawn_unit_action.unittype 9", 2, 1},    {u"spawn_unit_action.unittype -3", 0, 1},
        {u"spawn_unit_action.vehicletype 9", 0, 6}, {u"spawn_unit_action.vehicletype -3", 0, 0},
        {u"spawn_unit_action.unittype 1", 1, 0},
    };
    for (const Clamp& c : clamps) {
        EXPECT_TRUE(Line(c.line)) << Narrow(c.line);
        EXPECT_EQ(spawn->GetUnitType(), c.unitType) << Narrow(c.line);
        EXPECT_EQ(spawn->GetVehicleType(), c.vehicleType) << Narrow(c.line);
    }

    // Editing on: a free name, the squad type of "Spawn squad", no unit yet.
    ASSERT_TRUE(Line(u"spawn_unit_action.edit 1"));
    // Switching editing on puts a generated name in place of the "Bravo" typed earlier.
    EXPECT_EQ(spawn->GetUnitName(), u"ActionUnit_1");
    EXPECT_EQ(spawn->GetUnitType(), 1);
    EXPECT_EQ(Get(u"spawn_unit_action.position"), u"0.0/0.0");
    EXPECT_FALSE(spawn->IsComplete());

    // The action goes while registered: it takes its entries and name along.
    spawn.reset();
    EXPECT_FALSE(Console().HasVariable(String(u"spawn_unit_action.player")));
    EXPECT_FALSE(Console().HasCommand(String(u"spawn_unit_action.unittype")));
    EXPECT_EQ(world.FindEditor(String(u"Spawn squad")), nullptr);
    // With its active editor gone, the world falls back to its own editor, the one named "world",
    // rather than to none.
    EXPECT_EQ(world.GetActiveEditor(), world.FindEditor(String(u"world")));

    // Editing off unregisters as well.
    std::unique_ptr<CMoveUnitAction> move = Make<CMoveUnitAction>(u"Move unit");
    move->Register();
    // Here the action object stays alive, so what disappears after "edit 0" was removed by
    // unregistering and not by the destructor, the way tested above.
    ASSERT_TRUE(Line(u"move_unit_action.edit 1"));
    EXPECT_EQ(EditMode(), kEditActions);
    ASSERT_TRUE(Line(u"move_unit_action.maxspeed 4.5"));
    EXPECT_EQ(move->GetMaxSpeed(), 4.5f);
    ASSERT_TRUE(Line(u"move_unit_action.edit 0"));
    EXPECT_FALSE(Console().HasVariable(String(u"move_unit_action.maxspeed")));
    EXPECT_EQ(world.FindEditor(String(u"Move unit")), nullptr);
    EXPECT_EQ(EditMode(), 0);
}

TEST_F(ActionsTest, TheSpawnPreviewUnitLivesInTheAIWorldUntilTheActionGoes) {
    CUnitSet& ai = *CUnitSet::Instance();
    ai.setPlayers({kSideNeutral, kSideAllies, kSideAxis});
    std::unique_ptr<CSpawnUnitAction> spawn = Make<CSpawnUnitAction>(u"Spawn vehicle");
    spawn->SetUnitName(u"Preview_1");
    spawn->SetPosition(300, 320);
    spawn->SetRotation(90);
    spawn->SetTemplate(u"battle_tank");
    spawn->SetUnitType(2);
    spawn->SetVehicleType(1);
    // The preview is built from the fields as they are now, so name, position, template and types
    // are set before this call.
    spawn->RecreateUnit();
    CUnit* unit = spawn->Preview();
    ASSERT_NE(unit, nullptr) << "the sample's battle_tank makes a tank";
    EXPECT_EQ(unit->mKind, kUnitTank);
    EXPECT_EQ(ai.getUnitId(String(u"Preview_1")), unit->mID);
    // The action takes degrees and the unit holds radians: 90 degrees is pi / 2, about 1.5708.
    EXPECT_NEAR(unit->mRotation, 1.5707963f, 1e-5f);
    EXPECT_TRUE(spawn->IsComplete());
    spawn->Hide();
    EXPECT_FALSE(unit->mShown);
    spawn->Show();
    EXPECT_TRUE(unit->mShown);

    // A loaded action makes nothing; realised in a list, it places its own
    // preview, hidden until edited.
    CSaveBuffer record;
    // The record is taken while the action still exists. Deleting the action then frees the name
    // "Preview_1", which the loaded copy needs for its own unit.
    ASSERT_TRUE(spawn->Save(record));
    spawn.reset();
    EXPECT_EQ(ai.getUnitId(String(u"Preview_1")), -1) << "the action deleted its unit";
    std::unique_ptr<CSpawnUnitAction> loaded = Make<CSpawnUnitAction>(u"Spawn vehicle");
    CSaveBuffer in;
    ASSERT_TRUE(in.Assign(record.GetData(), record.GetSize()));
    ASSERT_TRUE(loaded->Load(in));
    EXPECT_EQ(loaded->Preview(), nullptr);
    EXPECT_EQ(ai.getUnitId(String(u"Preview_1")), -1);
    // Loading and placing are separate steps: Load fills the fields, and Realise makes the unit in
    // the AI world.
    loaded->Realise();
    ASSERT_NE(loaded->Preview(), nullptr);
    EXPECT_FALSE(loaded->Preview()->mShown);

    // The AI world emptied: the action no longer names the freed unit, but
    // still saves itself as placed.
    ai.clear();
    EXPECT_EQ(loaded->Preview(), nullptr);
    EXPECT_FALSE(loaded->IsComplete());
    EXPECT_TRUE(loaded->IsPlaced());
    loaded->SetRotation(10);  // touches no freed unit
    CSaveBuffer after;
    ASSERT_TRUE(loaded->Save(after));
    // The placed byte is the last of the record. It must stay 1 although the unit is gone, or a
    // save made after the AI world was emptied would turn the action into an unplaced one.
    EXPECT_EQ(after.GetData()[after.GetSize() - 1], 1);

    // A template that makes no unit: none placed, logged.
    std::unique_ptr<CSpawnUnitAction> none = Make<CSpawnUnitAction>(u"Spawn squad");
    none->SetTemplate(u"no_such_squad");
    none->SetUnitType(1);
    none->RecreateUnit();
    EXPECT_EQ(none->Preview(), nullptr);
    // Unit type 0 makes no unit either, and an attempt that makes none leaves the action unplaced.
    none->SetUnitType(0);
    none->RecreateUnit();
    EXPECT_FALSE(none->IsPlaced());
}

// Switching the triggers editor on shows the current trigger's actions
// (a spawn action's preview unit appears), off hides them again; the
// level save never takes the preview for a placed unit.
TEST_F(ActionsTest, TheTriggersEditorShowsTheCurrentTriggersActionsWhileItIsOn) {
    CUnitSet& ai = *CUnitSet::Instance();
    ai.setPlayers({kSideNeutral, kSideAllies, kSideAxis});
    PlaceCircleTrigger(100, 100);
    std::unique_ptr<CSpawnUnitAction> spawn = Make<CSpawnUnitAction>(u"Spawn vehicle");
    spawn->SetUnitName(u"Arrives");
    spawn->SetTemplate(u"battle_tank");
    spawn->SetUnitType(2);
    spawn->RecreateUnit();
    // The bare pointer is taken before the action moves into the trigger's list. It stays usable
    // as long as that list keeps the action, and this test neither clears the list nor loads the
    // level.
    CSpawnUnitAction* action = spawn.get();
    ASSERT_NE(action->Preview(), nullptr);
    // Hidden by hand first, so that a visible unit after the switch below can be put down to the
    // triggers editor.
    action->Hide();
    List(0).push_back(std::move(spawn));
    Triggers().Select(Triggers().Triggers().Get(0));
    ASSERT_EQ(engine->SetSubEditor(3, 1), 1);
    EXPECT_TRUE(action->Preview()->mShown);
    // The save runs while the preview is visible in the AI world, the moment at which it could
    // most easily be written to SoldierSet.xml as a real unit.
    ASSERT_TRUE(RunTask(true, u"ActLevel").Succeeded());
    EXPECT_EQ(OnDisk("SoldierSet.xml").find("Arrives"), std::string::npos);
    ASSERT_EQ(engine->SetSubEditor(3, 0), 1);
    // Switching off hides the unit but does not delete it, so the same preview can be shown again.
    ASSERT_NE(action->Preview(), nullptr);
    EXPECT_FALSE(action->Preview()->mShown);
}

// Bytes of Actions.bin as the format describes them.
struct ActionsBytes {
    // The expected bytes are put together here without the editor's own saving code, so a change
    // of format shows up as a difference. Each method appends one value and returns the object,
    // which lets a record be written as a chain in file order.
    std::string bytes;
    ActionsBytes& I(int32_t v) {
        bytes += testsupport::Int32(v);
        return *this;
    }
    ActionsBytes& F(float v) {
        uint32_t u;
        // Copies the bits of the float. A plain conversion to an integer would turn 4.5 into 4 and
        // lose the stored pattern.
        std::memcpy(&u, &v, 4);
        return I(int32_t(u));
    }
    ActionsBytes& D(double v) {
        bytes += testsupport::Float64(v);
        return *this;
    }
    ActionsBytes& S(const char16_t* text) {
        bytes += testsupport::CountedText(text);
        return *this;
    }
};

TEST_F(ActionsTest, ActionsFileSavedWithTheTriggersInTriggerOrderAndReadBackAlike) {
    PlaceCircleTrigger(100, 100);
    PlaceCircleTrigger(200, 100);
    std::unique_ptr<CMoveUnitAction> move = Make<CMoveUnitAction>(u"Move unit");
    move->SetUnit(-1);
    move->SetFinish(50, 60);
    move->SetMaxSpeed(4.5f);
    move->SetMoveByRoads(1);
    List(0).push_back(std::move(move));
    ASSERT_TRUE(RunTask(true, u"ActLevel").Succeeded());
    // The layout is the trigger count, then for each trigger its name, its action count and its
    // actions. An action is its template's name followed by its record: for a move the unit id,
    // the finish as two doubles, the top speed as a float and the roads flag. A trigger without
    // actions is written too, with a count of 0.
    const std::string first = ActionsBytes()
                                  .I(2)
                                  .S(u"trigger_1")
                                  .I(1)
                                  .S(u"Move unit")
                                  .I(-1)
                                  .D(50)
                                  .D(60)
                                  .F(4.5f)
                                  .I(1)
                                  .S(u"trigger_2")
                                  .I(0)
                                  .bytes;
    EXPECT_EQ(OnDisk("Actions.bin"), first);

    // Richer lists: a spawn of each template and a move naming a unit id.
    PlaceCircleTrigger(300, 100);
    std::unique_ptr<CSpawnUnitAction> squad = Make<CSpawnUnitAction>(u"Spawn squad");
    squad->SetUnitName(u"Squad \"A\"");
    squad->SetPosition(110.5, 120.25);
    squad->SetRotation(30);
    squad->SetTemplate(u"rifle_squad");
    std::unique_ptr<CSpawnUnitAction> gun = Make<CSpawnUnitAction>(u"Spawn vehicle");
    gun->SetUnitName(u"Gun_1");
    gun->SetTemplate(u"field_gun");
    gun->SetUnitType(2);
    gun->SetVehicleType(4);
    std::unique_ptr<CMoveUnitAction> toUnit = Make<CMoveUnitAction>(u"Move unit");
    toUnit->SetFinish(70, 80);
    CSaveBuffer moveRecord;
    ActionsBytes id;
    // The id goes in through a hand-made record because SetUnit does not take an id that no unit
    // has.
    id.I(4321).D(70).D(80).F(0).I(0);
    ASSERT_TRUE(moveRecord.Assign(id.bytes.data(), uint32_t(id.bytes.size())));
    ASSERT_TRUE(toUnit->Load(moveRecord));
    EXPECT_EQ(toUnit->GetUnitId(), 4321) << "kept while no unit has it";
    // The lists are filled out of order, trigger_3 before trigger_2; the file still follows the
    // order of the triggers.
    List(2).push_back(std::move(squad));
    List(2).push_back(std::move(toUnit));
    List(1).push_back(std::move(gun));
    ASSERT_TRUE(RunTask(true, u"ActLevel").Succeeded());
    const std::string saved = OnDisk("Actions.bin");
    ASSERT_GT(saved.size(), first.size());

    // A level load for editing reads them back; the next save is the same file.
    List(0).clear();
    ASSERT_TRUE(RunTask(false, u"ActLevel").Succeeded());
    ASSERT_EQ(Triggers().Triggers().GetCount(), 3);
    ASSERT_EQ(List(0).size(), 1u);
    ASSERT_EQ(List(1).size(), 1u);
    ASSERT_EQ(List(2).size(), 2u);
    const auto* readSquad = dynamic_cast<CSpawnUnitAction*>(List(2)[0].get());
    ASSERT_NE(readSquad, nullptr);
    EXPECT_EQ(readSquad->GetUnitName(), u"Squad \"A\"");
    EXPECT_EQ(readSquad->GetPositionText(), u"110.5/120.2");
    EXPECT_FALSE(Triggers().ActionsUnread());
    ASSERT_TRUE(RunTask(true, u"ActLevel").Succeeded());
    EXPECT_EQ(OnDisk("Actions.bin"), saved);

    // A fresh triggers editor reads the same lists and writes them alike.
    {
        CTriggersEdit fresh;
        ASSERT_TRUE(fresh.Load(WString()));
        CSaveBuffer bytes;
        ASSERT_TRUE(fresh.SaveActions(bytes));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize()), saved);
    }

    // actions.save writes the same file outside a level save.
    fs::remove(assets / "World" / "ActLevel" / "Actions.bin");
    ASSERT_TRUE(Line(u"actions.save 0"));
    EXPECT_EQ(OnDisk("Actions.bin"), saved);
    ASSERT_TRUE(Line(u"actions.load 0"));
    // Still two actions and not four: loading replaces the lists instead of adding to them.
    EXPECT_EQ(List(2).size(), 2u);

    // A save whose Actions.bin cannot be written fails, names it and leaves
    // the old file.
    List(1).clear();
    CLevelSaveTransaction::sFailWrite = [](const WString& path) {
        return WideToUtf8(path).find("Actions.bin") != std::string::npos;
    };
    const EngineTaskResult failed = RunTask(true, u"ActLevel");
    // The hook is static and would outlive this test, so it is taken out right after the save and
    // before any check.
    CLevelSaveTransaction::sFailWrite = nullptr;
    EXPECT_FALSE(failed.Succeeded());
    EXPECT_NE(WideToUtf8(failed.detail).find("Actions.bin"), std::string::npos) << WideToUtf8(failed.detail);
    EXPECT_EQ(OnDisk("Actions.bin"), saved);
}

// Actions.bin by meaning: lists in any order, a trigger without actions
// left out, a list of no trigger kept aside, the rest of a file whose
// template makes no action kept as it is; a damaged file refused by name.
TEST_F(ActionsTest, AnActionsFileIsReadByMeaningAndRefusedOnlyWhenDamaged) {
    PlaceCircleTrigger(100, 100);
    PlaceCircleTrigger(200, 100);
    // Saves the level once so that the other files of a load exist; after that the cases replace
    // nothing but Actions.bin.
    ASSERT_TRUE(RunTask(true, u"ActLevel").Succeeded());
    const fs::path file = assets / "World" / "ActLevel" / "Actions.bin";
    const std::string move = ActionsBytes().S(u"Move unit").I(-1).D(5).D(6).F(1).I(0).bytes;
    const std::string one = ActionsBytes().S(u"trigger_1").I(1).bytes + move;
    const std::string none2 = ActionsBytes().S(u"trigger_2").I(0).bytes;
    const std::string gone = ActionsBytes().S(u"gone").I(1).bytes + move;
    // "Dance" is no known template, and a record does not state its own length. The reader
    // therefore cannot tell where this one ends, and has to keep everything from this list on as
    // raw bytes.
    const std::string dance = ActionsBytes().S(u"trigger_2").I(1).S(u"Dance").I(7).bytes;
    const std::string canonical = ActionsBytes().I(2).bytes + one + none2;
    struct Case {
        const char* what;
        std::string bytes;
        bool refused;
        size_t first;                // actions of trigger_1 read
        std::vector<WString> aside;  // lists kept aside
        bool rest;                   // a rest kept as it is
        std::string saved;           // what the save writes
    };
    // The save always writes the level's own triggers first, then what was kept. For "Dance" the
    // count grows from 2 to 3: trigger_1, trigger_2 with an empty list, and the kept bytes, which
    // name trigger_2 again. The refused cases carry counts or lengths larger than the data, so the
    // reader has to check them against what is left in the file before it relies on them.
    const Case cases[] = {
        {"in id order", canonical, false, 1, {}, false, canonical},
        {"in another order", ActionsBytes().I(2).bytes + none2 + one, false, 1, {}, false, canonical},
        {"a trigger without actions left out", ActionsBytes().I(1).bytes + one, false, 1, {}, false, canonical},
        {"a trigger the level does not have", ActionsBytes().I(3).bytes + one + gone + none2, false, 1, {u"gone"}, false,
         ActionsBytes().I(3).bytes + one + none2 + gone},
        {"a template that makes no action", ActionsBytes().I(2).bytes + one + dance, false, 1, {}, true,
         ActionsBytes().I(3).bytes + one + none2 + dance},
        {"trigger count beyond the file", ActionsBytes().I(1000000).S(u"trigger_1").I(0).bytes, true, 0, {}, false, {}},
        {"action count beyond the file", ActionsBytes().I(1).S(u"trigger_1").I(999).bytes, true, 0, {}, false, {}},
        {"name length beyond the file", ActionsBytes().I(1).I(0x7fffffff).bytes, true, 0, {}, false, {}},
        {"negative count", ActionsBytes().I(-1).bytes, true, 0, {}, false, {}},
        {"record cut short", ActionsBytes().I(1).S(u"trigger_1").I(1).bytes + move.substr(0, move.size() - 2), true, 0, {}, false, {}},
        {"bytes after the last list", ActionsBytes().I(2).S(u"trigger_1").I(0).S(u"trigger_2").I(0).I(7).bytes, true, 0, {}, false, {}},
        {"two lists of one trigger", ActionsBytes().I(2).bytes + one + one, true, 0, {}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::WriteFileBytes(file, c.bytes);
        const EngineTaskResult loaded = RunTask(false, u"ActLevel");
        // A refused file fails the whole level load, and the message names Actions.bin. The next
        // case overwrites the file and loads again, so one failed load must not hinder a later
        // one.
        if (c.refused) {
            EXPECT_FALSE(loaded.Succeeded());
            EXPECT_NE(WideToUtf8(loaded.detail).find("Actions.bin"), std::string::npos) << WideToUtf8(loaded.detail);
            continue;
        }
        ASSERT_TRUE(loaded.Succeeded()) << WideToUtf8(loaded.detail);
        // Both results count as success. S_FALSE marks a load that kept something aside, and the
        // message then gives the name of each such list in quotes.
        EXPECT_EQ(loaded.result, c.aside.empty() && !c.rest ? S_OK : S_FALSE) << WideToUtf8(loaded.detail);
        for (const WString& name : c.aside)
            EXPECT_NE(std::u16string(loaded.detail).find(u"\"" + name + u"\""), std::u16string::npos)
                << WideToUtf8(loaded.detail);
        EXPECT_FALSE(Triggers().ActionsUnread());
        EXPECT_EQ(List(0).size(), c.first);
        EXPECT_EQ(Triggers().ActionsAside(), c.aside);
        EXPECT_EQ(Triggers().ActionsRestKept(), c.rest);
        ASSERT_TRUE(RunTask(true, u"ActLevel").Succeeded());
        EXPECT_EQ(OnDisk("Actions.bin"), c.saved);
    }
}

// Hostile names give a script the sandboxed host runs, calling only the
// spawn functions with exactly those names.
TEST_F(ActionsTest, HostileNamesStayInsideTheirStrings) {
    // Each name would break out of a plain quoted string, end its line or be mistaken for a token
    // if it went in unescaped, except the first, which is the control.
    const char16_t* names[] = {u"plain", u"quote\" os.exit() --", u"]] print('x') --[[", u"line\nend\r\n",
                               u"back\\slash\\", u"%rot", u"tab\tbell\a", u"\u041c\u043e\u0441\u0442"};
    std::string script;
    for (const char16_t* name : names) {
        for (const char16_t* kind : {u"Spawn squad", u"Spawn vehicle"}) {
            std::unique_ptr<CSpawnUnitAction> a = Make<CSpawnUnitAction>(kind);
            a->SetUnitName(name);
            // The same text serves as the template name, so both quoted places in the call are
            // tried.
            a->SetTemplate(name);
            a->WriteText(script, 1);
        }
    }
    ScriptHost host;
    ASSERT_EQ(host.Open("", "actions_test", nullptr), kScriptOk);
    ASSERT_EQ(host.MakeSandbox(), 0);
    // Stub spawn functions write down their name, their template and the number of further
    // arguments, and end each entry with the byte 31. A name that broke out of its string would
    // give a script error, a changed entry or an extra one.
    ASSERT_EQ(host.RunString("log = ''\n"
                             "local function record(kind) return function(name, template, ...)\n"
                             "  log = log .. kind .. '|' .. name .. '|' .. template .. '|'\n"
                             "    .. select('#', ...) .. '\\031'\n"
                             "end end\n"
                             "unit = { spawnSquad = record('S'), spawnVehicle = record('V') }\n"
                             "function result() return log end\n"),
              kScriptOk);
    ASSERT_EQ(host.RunString(script.c_str()), kScriptOk) << script;
    const char* log = nullptr;
    ASSERT_EQ(host.Call("result", ">s", &log), kScriptOk);
    std::string want;
    for (const char16_t* name : names) {
        // "%rot" inside a name stays the name: its '%' is escaped.
        const std::string n = WideToUtf8(name);
        // Four arguments follow the two strings for a squad: x, y, rotation and player. A vehicle
        // call has five. With eight names and two kinds the log must hold exactly 16 entries, in
        // the order the script was written.
        want += "S|" + n + "|" + n + "|4\x1f";
        want += "V|" + n + "|" + n + "|5\x1f";
    }
    ASSERT_NE(log, nullptr);
    // log is a bare pointer filled in by the host, so it is compared before the host is closed.
    EXPECT_EQ(std::string(log), want);
    host.Close();
}

}  // namespace
