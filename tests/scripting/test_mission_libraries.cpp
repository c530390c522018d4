// The trigger, debug and group libraries as a script calls them: results
// as the script sees them, the exact error texts behind Lua's position, the
// running flag cleared by every error, and what each call left in the AI
// world and the mission's trigger set.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Engine/units/ComplexElement.h"
#include "scripting/MissionTestSupport.h"
#include "units/TestUnit.h"

namespace {

using missiontest::MissionTest;

// Runs script calls against an AI world and trigger set that start without triggers, then looks at
// both what the script got back and what the C++ objects hold. The tables handed to RunSteps are
// read in order and share one script state, so a row's expected id or text depends on the rows
// before it. A row gives the expression, the text it should produce, whether that text is an
// error, and optionally a check that runs after the call.
class MissionLibraries : public MissionTest {
protected:
    // The set is emptied before the script starts, so the first trigger of each test gets id 0.
    // The ids written into the tables depend on that.
    void SetUp() override {
        MissionTest::SetUp();
        MissionTriggers().Clear();
        StartBare();
    }
    // Looks the trigger up afresh on each use. A pointer kept across rows could go stale, because
    // trigger.replace changes which trigger an id stands for.
    CTrigger* Trigger(int32_t id) { return MissionTriggers().Get(id); }
};

// Ids count the successful calls only: a refused row makes nothing, so the next success takes the
// next number. Inserting a successful add shifts the ids of all rows after it.
TEST_F(MissionLibraries, Trigger) {
    Trigger(0);  // none yet
    // Builds the check for a freshly made trigger. The inner lambda copies id and code because it
    // runs later, after kind has returned. A failing ASSERT_NE leaves only that lambda, which is
    // enough to keep the lines below it from reading through a null pointer.
    auto kind = [this](int32_t id, int32_t code) {
        return [this, id, code] {
            ASSERT_NE(Trigger(id), nullptr);
            EXPECT_EQ(Trigger(id)->mTypeCode, code);
            EXPECT_EQ(Trigger(id)->mEnabled, 1);
            EXPECT_EQ(Trigger(id)->mFired, 0);
            EXPECT_TRUE(Trigger(id)->mName.empty());
            // The region kinds have the codes up to kTrigOrRectN, so one comparison covers the
            // circles and the Lua trigger with id 7 alike.
            EXPECT_EQ(Trigger(id)->IsRegion(), code <= kTrigOrRectN);
        };
    };
    // The polygon rows turn on the argument count. addPoly takes coordinate pairs plus two
    // trailing values, so 8 arguments are three points and 7 are refused. addPolyN has three
    // trailing values, so 9 arguments are three points and 8 are refused.
    RunSteps({
        {"trigger.addCircle(0, 0, 10, 0, 1)", "0", false, kind(0, kTrigCircle)},
        {"trigger.addCircle(0, 0, 10, 0, 1)", "1"},
        {"trigger.addCircle(1, 2, 3)",
         "addCircle failed - invalid number of arguments - 3(Syntax: addCircle(x, y, R, max, unit_type))", true},
        {"trigger.addPoly(0, 0, 10, 0, 0, 10, 0)",
         "addPolyTrigger failed - invalid number of arguments - 7(Syntax: addPoly(x1, y1, x2, y2, x3, y3,..., max, "
         "unit_type))",
         true},
        {"trigger.addPoly(0, 0, 10, 0, 0, 10, 0, 1)", "2", false,
         [this] { EXPECT_EQ(static_cast<CPolyTrigger*>(Trigger(2))->mPolygon.GetCount(), 3); }},
        {"trigger.addPolyN(0, 0, 10, 0, 0, 10, 0, 1)",
         "LUA: addPolyN failed - invalid number of arguments - 8(Syntax: addPolyN(x1, y1, x2, y2, x3, y3,..., side, "
         "max, unit_type))",
         true},
        {"trigger.addPolyN(0, 0, 10, 0, 0, 10, _AXIS, 0, 1)", "3", false,
         [this] {
             // The static_cast is unchecked and holds only because the row just above made id 3
             // with addPolyN.
             auto* t = static_cast<CPolyTrigger*>(Trigger(3));
             EXPECT_EQ(t->mPolygon.GetCount(), 3);
             // The script's _AXIS reaches the trigger as side 1. Side 2 is refused in the next
             // rows, both as a plain number and as _NEUTRAL.
             EXPECT_EQ(t->mWho, TriggerWho::Side(1));
         }},
        {"trigger.addPolyN(0, 0, 10, 0, 0, 10, 2, 0, 1)", "addPolyN failed - invalid side - 2(needs _ALLIES, _AXIS)",
         true},
        {"trigger.addCircleN(0, 0, 10, _NEUTRAL, 0, 1)", "addCircleN failed - invalid side - 2(needs _ALLIES, _AXIS)",
         true},
        {"trigger.addCircleP(0, 0, 10, -1, 0, 1)", "addCircleP failed - invalid player - -1", true},
        {"trigger.addCircleP(0, 0, 10, 3, 0, 1)", "addCircleP failed - invalid player - 3", true},
        {"trigger.addCircleP(0, 0, 10, 2, 0, 1)", "4", false, kind(4, kTrigCircleP)},
        {"trigger.addSector(0, 0, 10, 90, 45, 0, 1)", "5", false,
         [this] {
             auto* t = static_cast<CSectorTrigger*>(Trigger(5));
             // The script gives degrees and the trigger holds radians: 90 becomes 1.5707964 and 45
             // becomes 0.78539819. The comparison is exact, so a conversion that rounds
             // differently fails here.
             EXPECT_EQ(t->mStart, 1.5707964f);
             EXPECT_EQ(t->mSweep, 0.78539819f);
         }},
        {"trigger.addSectorN(0, 0, 10, 0, 45, 5, 0, 1)", "addSectorN failed - invalid side - 5(needs _ALLIES, _AXIS)",
         true},
        {"trigger.addOrRect(0, 0, 90, 6, 8, 0, 1)", "6", false,
         [this] {
             auto* t = static_cast<COrRectTrigger*>(Trigger(6));
             // The radius is half the diagonal of the 6 by 8 rectangle: the half sides are 3 and
             // 4, and the root of 9 + 16 is 5. Were the arguments taken as half sides, it would be
             // 10.
             EXPECT_DOUBLE_EQ(t->mRect.radius, 5.0);
             EXPECT_EQ(t->mRect.heading, 1.5707964f);
         }},
        {"trigger.addOrRectN(0, 0, 0, 6, 8, -1, 0, 1)", "addOrRectN failed - invalid side - -1(needs _ALLIES, _AXIS)",
         true},
        {"trigger.check(5)", "false"},
        {"trigger.transgressNum(5)", "0"},
        {"trigger.transgressor(5)", "4294967295"},
        {"trigger.addLuaTrigger('fire')", "7", false, kind(7, kTrigLua)},
        {"trigger.transgressNum(7)",
         "transgressNum failed - trigger(7) is not transgress trigger(Syntax: transgressNum(id))", true},
        {"trigger.transgressor(7)",
         "transgressor failed - trigger(7) is not transgress trigger(Syntax: transgressor(id))", true},
        {"trigger.transgressNum(99)", "transgressNum failed - invalid trigger id - 99(Syntax: transgressNum(id))",
         true},
        {"trigger.addTimeTrigger(-1000)", "8", false, [this] { World().checkTriggers(); }},
        {"trigger.check(8)", "true"},
        {"trigger.switch(8, 1)", "bad argument #2 to 'switch' (boolean expected, got number)", true},
        {"trigger.switch(8, false)", "none", false, [this] { EXPECT_EQ(Trigger(8)->mEnabled, 0); }},
        {"trigger.check(8)", "false"},
        {"trigger.switch(8, true)", "none", false, [this] { EXPECT_EQ(Trigger(8)->mEnabled, 1); }},
        {"trigger.switch(-1, true)", "switch failed(arg #1) - invalid trigger id - -1", true},
        {"trigger.replace(8, 8)", "replace failed. id of removing trigger and id of new trigger is the same - 8.",
         true},
        {"trigger.replace(9, 8)", "replace failed(arg #1) - invalid trigger id - 9", true},
        {"trigger.replace(0, 5)",
         "replace failed(arg #2) - invalid trigger id - 5. Trigger must be created just now.", true},
        {"trigger.replace(1)", "replace failed - invalid number of arguments - 1(Syntax: replace(id, id))", true},
        {"trigger.replace(1, 8)", "none", false,
         [this] {
             // Ids 0 to 8 made nine triggers. The replacement moves the time trigger from id 8 to
             // id 1 and drops the circle that was there, which leaves eight.
             EXPECT_EQ(MissionTriggers().GetCount(), 8);
             EXPECT_EQ(Trigger(1)->mTypeCode, kTrigTime);
             Trigger(2)->mName = u"gate";
             // The name was written straight into the trigger, so the index is rebuilt before the
             // next row looks up 'gate'. A name that isn't found comes back as 4294967295, which
             // is -1 as an unsigned 32-bit number; handed on to trigger.check, it is reported as
             // -1 again.
             MissionTriggers().RebuildIndex();
         }},
        {"trigger.getTrigger('gate')", "2"},
        {"trigger.getTrigger('nope')", "4294967295"},
        {"trigger.check(trigger.getTrigger('nope'))", "check failed(arg #1) - invalid trigger id - -1", true},
        {"trigger.check('0')", "bad argument #1 to 'check' (number expected, got string)", true},
        {"trigger.getTrigger()", "getTrigger failed - invalid number of arguments - 0(Syntax: getTrigger(str_name))",
         true},
        {"trigger.addLuaTrigger()",
         "addLuaTrigger failed - invalid number of arguments - 0(Syntax: addLuaTrigger(\"lua function\"))", true},
        {"trigger.addTimeTrigger(1, 2)",
         "addTimeTrigger failed - invalid number of arguments - 2(Syntax: addTimeTrigger(time))", true},
    });
    // Nothing was made by a failed call.
    EXPECT_EQ(MissionTriggers().GetCount(), 8);
}

// A region trigger read back after the AI world's check found units.
TEST_F(MissionLibraries, TransgressReadsTheLastCheck) {
    CTestUnit* unit = level->AddBodyUnit(kUnitSoldier, 1, {100, 100});
    // The check of the triggers runs right after the circle is made, because the rows below only
    // read what the last check stored. The unit stands at the circle's centre, so it is the one
    // transgressor. The temporary string behind c_str() lives until the whole RunSteps statement
    // ends.
    RunSteps({{"trigger.addCircle(100, 100, 20, 0, _TypeSoldier)", "0", false, [this] { World().checkTriggers(); }},
         {"trigger.check(0)", "true"},
         {"trigger.transgressNum(0)", "1"},
         {"trigger.transgressor(0)", std::to_string(unit->mID).c_str()}});
}

// A Lua trigger's function that makes and replaces triggers while the set
// is being checked: the check goes on over what the set then holds.
TEST_F(MissionLibraries, ALuaTriggerMayReplaceItselfDuringTheCheck) {
    // The function relies on fixed ids: its own trigger is 0 and the time trigger it adds becomes
    // 1. The replacement takes the Lua trigger out of the set while its function is still running.
    ASSERT_EQ(MissionLua().RunString("function swap() trigger.addTimeTrigger(5); trigger.replace(0, 1); return true end"),
              kScriptOk);
    MissionTriggers().Add(std::make_unique<CLuaTrigger>("swap"));
    World().checkTriggers();
    EXPECT_EQ(MissionTriggers().GetCount(), 1);
    // Id 0 now names the time trigger, so the one entry left is the new one and not the Lua
    // trigger that was being checked.
    EXPECT_EQ(Trigger(0)->mTypeCode, kTrigTime);
    EXPECT_TRUE(Running()) << Log();
}

// A Lua trigger that adds a Lua trigger: each check walks the triggers the
// set held when it began, so the level start ends.
TEST_F(MissionLibraries, TriggersAddedDuringACheckWaitForTheNext) {
    ASSERT_EQ(MissionLua().RunString("checks = 0 function grow() checks = checks + 1 "
                                     "trigger.addLuaTrigger('grow') return false end"),
              kScriptOk);
    MissionTriggers().Add(std::make_unique<CLuaTrigger>("grow"));
    World().checkTriggers();
    // One trigger at the start of the check means one call of grow and one addition, so the set
    // goes from 1 to 2.
    EXPECT_EQ(MissionTriggers().GetCount(), 2);
    EXPECT_EQ(Global("checks"), "1");
    World().checkTriggers();
    // The second check starts with two triggers, so grow runs twice more: 2 + 2 triggers, and 1 +
    // 2 calls counted in checks.
    EXPECT_EQ(MissionTriggers().GetCount(), 4);
    EXPECT_EQ(Global("checks"), "3");
    EXPECT_TRUE(Running()) << Log();
}

// What a mission makes through the trigger library is bounded per mission:
// past the allowance the function refuses and makes nothing; the next
// mission starts with it full again.
TEST_F(MissionLibraries, TriggersComeFromAnAllowancePerMission) {
    // The expression uses the running count made as the x coordinate, so the circles differ in
    // place.
    Refused refused = MakeUntilRefused("trigger.addCircle(made, 0, 10, 0, 1)");
    EXPECT_EQ(refused.made, 10000);
    EXPECT_EQ(refused.message, "addCircle failed - the mission's allowance of 10000 triggers is spent");
    EXPECT_EQ(MissionTriggers().GetCount(), 10000);
    // The allowance is shared by the kinds of trigger: the circles have used it up, so the first
    // Lua trigger is already refused.
    refused = MakeUntilRefused("trigger.addLuaTrigger('f')");
    EXPECT_EQ(refused.made, 0);
    EXPECT_EQ(refused.message, "addLuaTrigger failed - the mission's allowance of 10000 triggers is spent");

    // A new mission; polygons spend their points too.
    MissionScript().closeScript();
    MissionTriggers().Clear();
    // The steps repeat the order of SetUp. The ring is built after this start because it has to be
    // a global of the new script state.
    StartBare();
    // Fills ring with 2000 points as 4000 numbers, then 0 and 1 as the trailing max and unit type
    // of addPoly.
    ASSERT_EQ(MissionLua().RunString("ring = {} for i = 1, 2000 do ring[#ring + 1] = math.cos(i) "
                                     "ring[#ring + 1] = math.sin(i) end ring[#ring + 1] = 0 ring[#ring + 1] = 1"),
              kScriptOk);
    refused = MakeUntilRefused("trigger.addPoly(unpack(ring))");
    // 50 polygons of 2000 points make exactly 100000, so the points run out long before the 10000
    // triggers do.
    EXPECT_EQ(refused.made, 50);
    EXPECT_EQ(refused.message, "addPoly failed - the mission's allowance of 100000 polygon points is spent");
    EXPECT_EQ(MissionTriggers().GetCount(), 50);
    // Only 50 of the 10000 triggers are used here, so this refusal comes from the length of the
    // text alone.
    refused = MakeUntilRefused("trigger.addLuaTrigger(string.rep('f', 70000))");
    EXPECT_EQ(refused.made, 0);
    EXPECT_EQ(refused.message, "addLuaTrigger failed - text too long - 70000 bytes (at most 65536)");
}

TEST_F(MissionLibraries, Debug) {
    WString& text = World().mDebugText;
    text.clear();
    // Makes a check that compares the text and then empties it, so each row sees only its own
    // output. This also shows that the refused varOut calls write nothing: the row after them
    // finds just "ab".
    auto debugText = [&text](const char* want) {
        return [&text, want] {
            EXPECT_EQ(WideToUtf8(text), want);
            text.clear();
        };
    };
    // Numbers are written with three decimals, so 12.5 gives 12.500. A function has no printable
    // value and leaves the bare name, with neither " = " nor a line end. infoOut adds no line end
    // either, and two logOut calls run together behind a single "[script] " prefix.
    RunSteps({
        {"debug.varOut('hp', 12.5)", "none", false, debugText("hp = 12.500\n")},
        {"debug.varOut('f', print)", "none", false, debugText("f")},
        {"debug.varOut('n', nil)", "none", false, debugText("n = nil\n")},
        {"debug.varOut('b', false)", "none", false, debugText("b = false\n")},
        {"debug.varOut('s', 'Ж text')", "none", false, debugText("s = Ж text\n")},
        {"debug.varOut('hp')", "varOut failed - invalid number of arguments - 1(Syntax: varOut(\"name\", var))", true},
        {"debug.varOut(1, 2)", "bad argument #1 to 'varOut' (string expected, got number)", true},
        {"(function() debug.infoOut('a'); debug.infoOut('b') end)()", "none", false, debugText("ab")},
        {"debug.infoOut()", "infoOut failed - invalid number of arguments - 0(Syntax: infoOut(string))", true},
        {"debug.logOut('a', 'b')", "logOut failed - invalid number of arguments - 2(Syntax: logOut(string))", true},
        {"(function() debug.logOut('one'); debug.logOut('two') end)()", "none", false,
         [] { EXPECT_EQ(ReadLogFile("LUA.log"), "[script] onetwo"); }},
    });
}

// Runaway output: the debug text keeps its last 64 KB.
TEST_F(MissionLibraries, TheDebugTextKeepsItsLastPart) {
    // The loop writes over 500000 characters in small pieces, and varOut then adds a single value
    // of about 3 million. So the limit is tried both by many appends and by one text larger than
    // the whole buffer.
    ASSERT_EQ(MissionLua().RunString("for i = 1, 5000 do debug.infoOut(string.rep('x', 100) .. i) end\n"
                                     "debug.varOut('big', string.rep('y', 3000000) .. 'END')"),
              kScriptOk)
        << Log();
    const WString& text = World().mDebugText;
    EXPECT_EQ(text.size(), kDebugTextUnits);
    // The end of the newest output survives, including the line end varOut adds, so the cut is
    // made at the front.
    EXPECT_TRUE(EndsWith(WideToUtf8(text), "yyyEND\n"));
}

TEST_F(MissionLibraries, Group) {
    CTestUnit* a = level->AddUnit(kUnitSoldier, 1, {10, 10});
    // The units belong to different players, so the group's player shows which member it was taken
    // from.
    CTestUnit* b = level->AddUnit(kUnitTank, 2, {30, 10});
    // The rows hold only the c_str() pointers, so these strings are kept in locals that outlive
    // the RunSteps call.
    const std::string addA = "group.addUnit(11, " + std::to_string(a->mID) + ")";
    const std::string addB = "group.addUnit(11, " + std::to_string(b->mID) + ")";
    // Looks the group up when a check runs, not when the table is built, since the group doesn't
    // exist yet at that point. An id that is empty or names a plain unit gives null.
    auto group = [this](int32_t id) { return dynamic_cast<CComplexElement*>(World().getUnit(id)); };
    // Group ids run from 11 to 255, and create returns the lowest free one. After 11 is disbanded
    // it is handed out again; with 13 to 255 filled as well, create returns nothing until 200 is
    // freed. Adding an unknown unit such as 99999 is no error and changes nothing, and adding the
    // same unit twice leaves one member.
    RunSteps({
        {"group.create()", "11"},
        {"group.create()", "12"},
        {"group.create(1)", "group.create failed - invalid number of arguments - 1(Syntax: group.create())", true},
        {"group.addUnit(10, 256)", "group.addUnit failed - invalid groupID - 10)", true},
        {"group.addUnit(256, 256)", "group.addUnit failed - invalid groupID - 256)", true},
        {"group.addUnit(-1, 256)", "group.addUnit failed - invalid groupID - -1)", true},
        {"group.addUnit(200, 256)", "group.addUnit failed - invalid unitID - 200. It is not a group)", true},
        {"group.addUnit(11, 12)", "group.addUnit failed - invalid unitID - 12. It is group)", true},
        {"group.addUnit(11, 99999)", "none"},
        {"group.addUnit(11)",
         "group.addUnit failed - invalid number of arguments - 1(Syntax: group.addUnit(groupID, unitID))", true},
        {addA.c_str(), "none"},
        {addA.c_str(), "none", false, [&] { EXPECT_EQ(group(11)->GetMembers().size(), 1u); }},
        {addB.c_str(), "none", false,
         [&] {
             // Members stay in the order they were added, and the second addition of the first
             // unit has left no duplicate.
             EXPECT_EQ(group(11)->GetMembers(), (std::vector<CUnit*>{a, b}));
             EXPECT_EQ(group(11)->mPlayer, 1);  // the first member's
             EXPECT_EQ(a->mParent, group(11));
         }},
        {"group.disband(300)", "group.disband failed - invalid groupID - 300)", true},
        {"group.disband(13)", "group.disband failed - invalid unitID - 13. It is not a group)", true},
        {"group.disband()",
         "group.disband failed - invalid number of arguments - 0(Syntax: group.disband(groupID))", true},
        {"group.disband(11)", "none", false,
         [&] {
             EXPECT_EQ(World().getUnit(11), nullptr);
             // Disbanding removes the group but not its members: they lose their parent link and
             // live on.
             EXPECT_EQ(a->mParent, nullptr);
             EXPECT_EQ(b->mParent, nullptr);
             EXPECT_FALSE(a->mDead);
         }},
        {"group.create()", "11"},
        {"(function() for i = 13, 255 do group.create() end end)()", "none"},
        {"group.create()", "none"},
        {"group.disband(200)", "none"},
        {"group.create()", "200"},
    });
    // The players lost nothing by a disband.
    for (const PlayerCounters& c : World().mPlayerCounters) EXPECT_EQ(c.soldiersLost + c.tanksLost, 0);
}

// A group that the selection's temporary group holds leaves it too.
TEST_F(MissionLibraries, DisbandingASelectedGroupLeavesNoPointerBehind) {
    CTestUnit* a = level->AddUnit(kUnitSoldier, 1, {10, 10});
    RunSteps({{"group.create()", "11"}, {("group.addUnit(11, " + std::to_string(a->mID) + ")").c_str(), "none"}});
    // Selects both the group and its own member, so the selection can hold the group itself when
    // it is disbanded.
    World().selectUnits({11, a->mID}, false);
    // The selection's temporary group has id 0, outside the range group.create hands out. The
    // pointer is used again after the disband, which must leave this group in place.
    auto* selection = dynamic_cast<CComplexElement*>(World().getUnit(0));
    ASSERT_NE(selection, nullptr);
    RunSteps({{"group.disband(11)", "none"}});
    // Reads through each remaining member pointer, so a leftover entry for the disbanded group
    // would be a dangling pointer here.
    for (CUnit* member : selection->GetMembers()) EXPECT_NE(member->mID, 11);
    // Lets the world run on with the selection still in place after the disband.
    World().step(1.0);
}

}  // namespace
