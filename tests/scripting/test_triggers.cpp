// Triggers over units of a real AI world built by the level builder: the
// region checks (limits, last unit, sides and players, boundaries), time
// and Lua-function triggers, outlines, descriptions, the records of every
// kind and the trigger set's list.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Engine/ai/UnitSet.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Store.h"
#include "Engine/scripting/ScriptingModule.h"
#include "Engine/scripting/TriggerSet.h"
#include "tests/support/LevelBuilder.h"
#include "tests/support/TempDir.h"

namespace {

using aitest::TestLevel;

constexpr double kPi = 3.14159265358979323846;
const Point2d kCentre{500, 500};

// The corners run from (lo, lo) along x first, so a rise in both bounds keeps the same winding.
// Square(450, 550) has kCentre in its middle.
CPolygon Square(double lo, double hi) {
    CPolygon p;
    for (const Point2d& c : {Point2d{lo, lo}, Point2d{hi, lo}, Point2d{hi, hi}, Point2d{lo, hi}}) p.AddPoint(c);
    return p;
}

// The heading is in radians and is a float, so points worked out from it are only good to float
// precision. Length lies along the heading, width across it.
OrientedRect Rect(const Point2d& centre, float heading, double length, double width) {
    OrientedRect r;
    r.Set(centre, heading, length, width);
    return r;
}

// A failed Save is recorded but does not stop the caller, since a function that returns a value
// cannot use ASSERT. The bytes written up to then are still returned.
std::vector<uint8_t> Bytes(CSaveable& object) {
    CSaveBuffer buffer;
    EXPECT_TRUE(object.Save(&buffer));
    return {buffer.GetData(), buffer.GetData() + buffer.GetSize()};
}

// Writes the list through SaveNamed, which leaves out Lua and time triggers and regions without a
// name. Use Bytes on the set to get the full list.
std::vector<uint8_t> NamedBytes(const CTriggerSet& set) {
    CSaveBuffer buffer;
    EXPECT_TRUE(set.SaveNamed(&buffer));
    return {buffer.GetData(), buffer.GetData() + buffer.GetSize()};
}

// Reads bytes into a fresh object of the same kind through the set's Create.
std::unique_ptr<CTrigger> Reload(const std::vector<uint8_t>& bytes, int32_t code) {
    CSaveBuffer buffer;
    buffer.Assign(bytes.data(), static_cast<uint32_t>(bytes.size()));
    std::unique_ptr<CTrigger> t = CTriggerSet::Create(code);
    // Null stands for each way of refusing: a code that Create does not know, a Load that fails,
    // and bytes left over after a good Load. The last makes a record with a surplus tail count as
    // refused too.
    if (!t || !t->Load(&buffer) || buffer.Remaining() != 0) return nullptr;
    return t;
}

// One trigger of every kind; regions around kCentre, side 0, player 1.
struct Kind {
    const char* name;
    // mask picks the unit types, max is the limit of units counted (0 for no limit), and side is
    // ignored by the kinds that take no side.
    std::function<std::unique_ptr<CTrigger>(int32_t mask, int32_t max, int32_t side)> make;
};

// The order is that of the type codes, 0 for poly to 8 for orrectN; the list test relies on it
// when it expects id - 1 as the code. The names matter as well: a capital N or P marks a kind that
// looks at sides.
const std::vector<Kind>& Kinds() {
    static const std::vector<Kind> kinds = {
        {"poly", [](int32_t m, int32_t x, int32_t) { return std::make_unique<CPolyTrigger>(m, x, Square(450, 550)); }},
        {"polyN", [](int32_t m, int32_t x, int32_t s) { return std::make_unique<CPolyTrigger>(m, x, Square(450, 550), TriggerWho::Side(s)); }},
        {"circle", [](int32_t m, int32_t x, int32_t) { return std::make_unique<CCircleTrigger>(m, x, kCentre, 50.0); }},
        {"circleN", [](int32_t m, int32_t x, int32_t s) { return std::make_unique<CCircleTrigger>(m, x, kCentre, 50.0, TriggerWho::Side(s)); }},
        // Side 0 is player 1's side, side 1 that of player 2.
        {"circleP", [](int32_t m, int32_t x, int32_t s) { return std::make_unique<CCircleTrigger>(m, x, kCentre, 50.0, TriggerWho::Player(s + 1)); }},
        {"sector", [](int32_t m, int32_t x, int32_t) {
             // The apex is 50 west of kCentre and the sector opens from -0.5 to +0.5 radians. The
             // five soldiers stand straight ahead of it at distances 30 to 70, well within the
             // radius of 100.
             return std::make_unique<CSectorTrigger>(m, x, Point2d{450, 500}, 100.0, -0.5f, 1.0f); }},
        {"sectorN", [](int32_t m, int32_t x, int32_t s) {
             return std::make_unique<CSectorTrigger>(m, x, Point2d{450, 500}, 100.0, -0.5f, 1.0f, TriggerWho::Side(s)); }},
        {"orrect", [](int32_t m, int32_t x, int32_t) { return std::make_unique<COrRectTrigger>(m, x, Rect(kCentre, 0.3f, 100, 40)); }},
        {"orrectN", [](int32_t m, int32_t x, int32_t s) {
             return std::make_unique<COrRectTrigger>(m, x, Rect(kCentre, 0.3f, 100, 40), TriggerWho::Side(s)); }},
    };
    return kinds;
}

// Gives each test a fresh level, as gtest builds a new fixture object per test. The script call is
// global to the process and would carry over from one test to the next, so it is cleared both
// before and after.
class TriggerTest : public testing::Test {
protected:
    void SetUp() override {
        CLogger::Instance();
        TriggerScriptCall() = nullptr;
    }
    void TearDown() override { TriggerScriptCall() = nullptr; }

    // Five soldiers of player 1 in a row through the centre.
    std::vector<CTestBodyUnit*> FiveInside() {
        // They stand at x = 480, 490, 500, 510 and 520 with y = 500, so the farthest is 20 from
        // the centre. That fits even the turned rectangle: at 0.3 radians it is about 19 along and
        // 6 across, against half sizes of 50 and 20.
        std::vector<CTestBodyUnit*> units;
        for (int i = 0; i < 5; ++i) units.push_back(level.AddBodyUnit(kUnitSoldier, 1, {480.0 + 10 * i, 500}));
        return units;
    }

    TestLevel level;
};

// Runs each region kind against the same six soldiers with a new trigger per case, so neither a
// count nor a last unit can come from the case before.
TEST_F(TriggerTest, RegionKindsCountUpToTheirLimitAndKeepTheLastUnit) {
    const std::vector<CTestBodyUnit*> units = FiveInside();
    level.AddBodyUnit(kUnitSoldier, 1, {900, 900});  // outside every region
    struct Case {
        int32_t max;
        int32_t side;
        int32_t found;
    };
    // In order: no limit finds all five, a limit of 2 stops the count at 2, a limit of 7 is more
    // than there are, and side 1 has no soldier here, so a kind that looks at sides finds none.
    const Case cases[] = {{0, 0, 5}, {2, 0, 2}, {7, 0, 5}, {0, 1, 0}};
    for (const Kind& kind : Kinds()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + " max " + std::to_string(c.max) + " side " + std::to_string(c.side));
            auto t = kind.make(kTypeAny, c.max, c.side);
            // The cast holds because Kinds() makes region triggers only; a Lua or time trigger
            // added there would break it.
            auto* region = static_cast<CRegionTrigger*>(t.get());
            // Kinds without a side count every side's units.
            const bool sided = std::string(kind.name).find_first_of("NP") != std::string::npos;
            // For a kind without a side the side 1 case still finds five, so only the limit of 2
            // changes its count.
            const int32_t found = sided ? c.found : (c.max == 2 ? 2 : 5);
            EXPECT_EQ(t->Check(), found != 0);
            EXPECT_EQ(t->mFired, found != 0);
            EXPECT_EQ(region->mFoundCount, found);
            if (found == 0) {
                // The trigger is new, so -1 is its starting value: a check that finds nothing does
                // not write a last unit.
                EXPECT_EQ(region->mLastUnit, -1);
            } else {
                // Which of the five comes last depends on the order in which the world is
                // searched, so any one of them is accepted.
                bool isOne = false;
                for (CTestBodyUnit* u : units) isOne |= u->mID == region->mLastUnit;
                EXPECT_TRUE(isOne) << region->mLastUnit;
            }
            // Every unit counted lies in the region as Contains sees it.
            for (CTestBodyUnit* u : units) EXPECT_TRUE(region->Contains(u->CAIObject::mPosition));
            EXPECT_FALSE(region->Contains({900, 900}));
        }
    }
}

// Uses one trigger twice, first with the soldier inside and then moved away, to tell what a check
// resets (the count and the fired state) from what it keeps (the last unit).
TEST_F(TriggerTest, AnEmptyRegionIsNotFiredAndKeepsTheLastUnitFound) {
    CTestBodyUnit* unit = level.AddBodyUnit(kUnitSoldier, 1, kCentre);
    CCircleTrigger circle(kTypeAny, 0, kCentre, 20.0);
    ASSERT_TRUE(circle.Check());
    EXPECT_EQ(circle.mLastUnit, unit->mID);
    // Moving the region instead of the soldier leaves the world as it was, so the second check
    // differs only in where it looks.
    circle.mCentre = {100, 100};
    EXPECT_FALSE(circle.Check());
    EXPECT_EQ(circle.mFoundCount, 0);
    EXPECT_EQ(circle.mFired, 0);
    EXPECT_EQ(circle.mLastUnit, unit->mID);
    // A mask without the soldier's bit finds nothing either.
    CCircleTrigger tanks(kTypeTank, 0, kCentre, 20.0);
    EXPECT_FALSE(tanks.Check());
    EXPECT_EQ(tanks.mLastUnit, -1);
}

TEST_F(TriggerTest, UnitsOnACircleOrSectorBoundaryAreOutside) {
    // Exactly 50 from the centre, which is the radius of both shapes below. The distance must be
    // less than the radius, so 549.9 is inside and 550 is not.
    level.AddBodyUnit(kUnitSoldier, 1, {550, 500});
    CCircleTrigger circle(kTypeAny, 0, kCentre, 50.0);
    CSectorTrigger sector(kTypeAny, 0, kCentre, 50.0, -0.5f, 1.0f);
    for (CRegionTrigger* t : std::initializer_list<CRegionTrigger*>{&circle, &sector}) {
        EXPECT_FALSE(t->Check());
        EXPECT_FALSE(t->Contains({550, 500}));
        EXPECT_TRUE(t->Contains({549.9, 500}));
    }
    // The sector's start direction is inside, its far end is not.
    CSectorTrigger upper(kTypeAny, 0, kCentre, 100.0, 0.0f, 1.0f);
    // Direction 0 is the sector's start and counts as inside. The next two points lie at about
    // +0.245 and -0.245 radians (5 across on 20 along), one within the span from 0 to 1 and one
    // before it.
    EXPECT_TRUE(upper.Contains({520, 500}));
    EXPECT_TRUE(upper.Contains({520, 505}));
    EXPECT_FALSE(upper.Contains({520, 495}));
    // This point is 20 from the centre, well within the radius, so only its direction of exactly
    // 1.0 radian puts it outside.
    EXPECT_FALSE(upper.Contains(Point2d{500 + 20 * std::cos(1.0), 500 + 20 * std::sin(1.0)}));
}

TEST_F(TriggerTest, ATimeTriggerFiresOnlyAfterItsTime) {
    CTimeTrigger t(10.0);
    // The clock is set to the trigger's own time to show that equality is not enough; the step
    // below carries it past 10.
    level.World().mWorldTime = 10.0;
    EXPECT_FALSE(t.Check());
    level.Step(1.0);
    EXPECT_TRUE(t.Check());
    EXPECT_EQ(t.mFired, 1);
}

TEST_F(TriggerTest, ALuaTriggerAsksTheMissionScriptAndIsFalseWithoutOne) {
    CLuaTrigger t("allDead");
    t.mName = u"lua";
    // SetUp left no script call in place, so the check answers false and leaves a line in LUA.log
    // that names the function.
    EXPECT_FALSE(t.Check());
    EXPECT_NE(testsupport::ReadLog("LUA.log").find("no mission script to call allDead"), std::string::npos);
    // Static so that the lambda can write to it without a capture.
    static std::string asked;
    TriggerScriptCall() = [](const char* function) {
        asked = function;
        return TriggerAnswer::kTrue;
    };
    EXPECT_TRUE(t.Check());
    EXPECT_EQ(asked, "allDead");
    EXPECT_EQ(t.mFired, 1);
    // A stopped mission is not asked: the trigger keeps what it was.
    TriggerScriptCall() = [](const char*) { return TriggerAnswer::kNotAsked; };
    // The answer is the state left by the check before, not false: kNotAsked must not reset a
    // trigger that has fired.
    EXPECT_TRUE(t.Check());
    EXPECT_EQ(t.mFired, 1);
}

TEST_F(TriggerTest, OutlinesHaveTheirPointCounts) {
    CPolygon poly = Square(0, 10);
    struct Case {
        std::unique_ptr<CTrigger> trigger;
        int points;
    };
    // A circle gives 30 points. A sector gives 13: the centre, eleven on the arc and the centre
    // again to close it. Lua and time triggers have no shape and add nothing.
    Case cases[] = {
        {std::make_unique<CPolyTrigger>(1, 0, poly, TriggerWho::Side(0)), 4},
        {std::make_unique<CCircleTrigger>(1, 0, kCentre, 50.0), 30},
        {std::make_unique<CSectorTrigger>(1, 0, kCentre, 50.0, 0.5f, 1.0f), 13},
        {std::make_unique<COrRectTrigger>(1, 0, Rect(kCentre, 0.3f, 100, 40), TriggerWho::Side(1)), 4},
        {std::make_unique<CLuaTrigger>("f"), 0},
        {std::make_unique<CTimeTrigger>(1.0), 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.trigger->mTypeCode);
        CPolygon out;
        // This point is already in the polygon, which is why the count expected below is one more
        // than the table says.
        out.AddPoint({-1, -1});  // appended to, not replaced
        c.trigger->GetOutline(out);
        EXPECT_EQ(out.GetCount(), c.points + 1);
    }
    CPolygon circle;
    CCircleTrigger(1, 0, kCentre, 50.0).GetOutline(circle);
    EXPECT_DOUBLE_EQ(circle.GetPoint(0).x, 550.0);
    // Point 15 of 30 is 180 degrees on from point 0, so x is 500 - 50 = 450.
    EXPECT_NEAR(circle.GetPoint(15).x, 450.0, 1e-9);  // half way round
    CPolygon sector;
    CSectorTrigger(1, 0, kCentre, 50.0, 0.5f, 1.0f).GetOutline(sector);
    EXPECT_EQ(sector.GetPoint(0), kCentre);
    EXPECT_EQ(sector.GetPoint(12), kCentre);
    // Points 1 and 11 are the ends of the arc. It starts at 0.5 and spans 1.0 radian, so the far
    // end is at 1.5: the last argument is a width, not an end angle.
    EXPECT_NEAR(sector.GetPoint(1).x, 500 + 50 * std::cos(0.5), 1e-9);
    EXPECT_NEAR(sector.GetPoint(11).y, 500 + 50 * std::sin(1.5), 1e-6);
    CPolygon rect;
    COrRectTrigger(1, 0, Rect(kCentre, static_cast<float>(kPi / 2), 100, 40)).GetOutline(rect);
    // The corner (+50, +20) turned a quarter becomes (-20, +50), which is (480, 550) about the
    // centre. The tolerance is wide because the heading is a float.
    EXPECT_NEAR(rect.GetPoint(0).x, 480.0, 1e-5);  // (+L/2, +W/2) turned a quarter
    EXPECT_NEAR(rect.GetPoint(0).y, 550.0, 1e-5);
}

TEST_F(TriggerTest, DescriptionsNameKindSideLimitAndState) {
    CPolygon poly = Square(0, 10);
    struct Case {
        std::unique_ptr<CTrigger> trigger;
        const char16_t* text;
    };
    // Side 0 reads ALLY while sides 1 and 2 both read AXIS; a player is given by number. The
    // sector keeps its plain name when it has a side, unlike the other shapes. The time is rounded
    // to two decimals, and the Lua function's name is decoded from UTF-8.
    Case cases[] = {
        {std::make_unique<CPolyTrigger>(1, 3, poly), u"poly(3): \"a\" FALSE ON tr=0"},
        {std::make_unique<CPolyTrigger>(1, 3, poly, TriggerWho::Side(0)), u"polyN(ALLY, 3): \"a\" FALSE ON tr=0"},
        {std::make_unique<CCircleTrigger>(1, 0, kCentre, 5.0), u"circle(0): \"a\" FALSE ON tr=0"},
        {std::make_unique<CCircleTrigger>(1, 0, kCentre, 5.0, TriggerWho::Side(2)), u"circleN(AXIS, 0): \"a\" FALSE ON tr=0"},
        {std::make_unique<CCircleTrigger>(1, 4, kCentre, 5.0, TriggerWho::Player(2)), u"circleP(2, 4): \"a\" FALSE ON tr=0"},
        {std::make_unique<CSectorTrigger>(1, 1, kCentre, 5.0, 0.f, 1.f), u"sector(1): \"a\" FALSE ON tr=0"},
        {std::make_unique<CSectorTrigger>(1, 1, kCentre, 5.0, 0.f, 1.f, TriggerWho::Side(1)), u"sector(AXIS, 1): \"a\" FALSE ON tr=0"},
        {std::make_unique<COrRectTrigger>(1, 0, Rect(kCentre, 0, 2, 2)), u"orrect(0): \"a\" FALSE ON tr=0"},
        {std::make_unique<COrRectTrigger>(1, 0, Rect(kCentre, 0, 2, 2), TriggerWho::Side(0)), u"orrectN(ALLY, 0): \"a\" FALSE ON tr=0"},
        {std::make_unique<CLuaTrigger>("gewonnen\xc3\xa4"), u"luaTrig(gewonnen\u00e4): \"a\" FALSE ON"},
        {std::make_unique<CTimeTrigger>(12.345), u"timeTrig(12.35): \"a\" FALSE ON"},
    };
    for (Case& c : cases) {
        c.trigger->mName = u"a";
        EXPECT_EQ(c.trigger->Describe(), WString(c.text));
    }
    CTimeTrigger t(1.0);
    t.mName = u"a";
    // The qualified call skips the override in CTimeTrigger and gives the part shared by all
    // kinds, without the leading timeTrig(...).
    EXPECT_EQ(t.CTrigger::Describe(), u"\"a\" FALSE ON");
    t.mFired = 1;
    // The text reads FALSE after Disable although mFired was set to 1 just before, so Disable is
    // not the same as writing 0 to mEnabled, which leaves the fired state alone. Enable lets a
    // fired state stand.
    t.Disable();
    EXPECT_EQ(t.CTrigger::Describe(), u"\"a\" FALSE OFF");
    t.mFired = 1;
    t.Enable();
    EXPECT_EQ(t.CTrigger::Describe(), u"\"a\" TRUE ON");
}

TEST_F(TriggerTest, EveryKindSavesAndLoadsToTheSameRecord) {
    std::vector<std::unique_ptr<CTrigger>> all;
    for (const Kind& kind : Kinds()) all.push_back(kind.make(kTypeTank | kTypeSoldier, 3, 1));
    all.push_back(std::make_unique<CLuaTrigger>("isOver"));
    all.push_back(std::make_unique<CTimeTrigger>(42.5));
    for (auto& t : all) {
        SCOPED_TRACE(t->mTypeCode);
        t->mName = u"Brücke";
        t->mFired = 1;
        t->mEnabled = 0;
        // Region() is null for Lua and time triggers, which have no last unit. The value 300 does
        // not fit in one byte, so a field stored too narrow would show.
        if (CRegionTrigger* region = t->Region()) region->mLastUnit = 300;
        const std::vector<uint8_t> bytes = Bytes(*t);
        std::unique_ptr<CTrigger> back = Reload(bytes, t->mTypeCode);
        ASSERT_TRUE(back);
        // Comparing the bytes of a second save covers each field that the record holds, without
        // naming them one by one.
        EXPECT_EQ(Bytes(*back), bytes);
        EXPECT_EQ(back->Describe(), t->Describe());
        // Every shorter record fails.
        for (size_t n = 0; n < bytes.size(); ++n) {
            EXPECT_FALSE(Reload({bytes.begin(), bytes.begin() + static_cast<long>(n)}, t->mTypeCode)) << n;
        }
    }
}

TEST_F(TriggerTest, RecordsOfOtherVersionsAndKindsAreRefused) {
    CTimeTrigger t(7.0);
    t.mName = u"a";
    std::vector<uint8_t> v1 = Bytes(t);
    // Root version 0 carries 8 more bytes after the name.
    std::vector<uint8_t> v0 = v1;
    // The first byte of a record is the root version, so this turns a good record into one that
    // claims version 0.
    v0[0] = 0;
    // One byte of version, four of region flag (from index 1), four of type code (from index 5),
    // four more, and two for the single UTF-16 character of the name: 15 in all.
    const size_t afterName = 1 + 4 + 4 + 4 + 2;
    v0.insert(v0.begin() + afterName, 8, 0xEE);
    std::unique_ptr<CTrigger> old = Reload(v0, kTrigTime);
    ASSERT_TRUE(old);
    EXPECT_EQ(static_cast<CTimeTrigger*>(old.get())->mTime, 7.0);
    EXPECT_EQ(old->mName, u"a");
    // An old record is written back in the present form, without the eight extra bytes.
    EXPECT_EQ(Bytes(*old), v1);
    std::vector<uint8_t> v2 = v1;
    v2[0] = 2;
    EXPECT_FALSE(Reload(v2, kTrigTime));
    // A time part of version 1 fails.
    std::vector<uint8_t> part1 = v1;
    // The record ends with the time's own part, one version byte and an eight-byte double, so its
    // version sits nine bytes from the end.
    part1[v1.size() - 9] = 1;
    EXPECT_FALSE(Reload(part1, kTrigTime));
    // A polyN record whose type code says 0 fails in the polyN part.
    CPolyTrigger polyN(1, 0, Square(0, 1), TriggerWho::Side(0));
    // Only the code is changed; the object still has a side, so the save still writes the side
    // part. Those are the last five bytes, which are cut off further down.
    polyN.mTypeCode = kTrigPoly;
    const std::vector<uint8_t> polyNBytes = Bytes(polyN);
    EXPECT_FALSE(Reload(polyNBytes, kTrigPolyN));
    // Without its side part the same record is a good poly record.
    EXPECT_TRUE(Reload({polyNBytes.begin(), polyNBytes.end() - 5}, kTrigPoly));
    // Region flag 2 and type code 11 are refused at the root.
    std::vector<uint8_t> flag2 = v1;
    flag2[1] = 2;
    EXPECT_FALSE(Reload(flag2, kTrigTime));
    std::vector<uint8_t> code11 = v1;
    code11[5] = 11;
    EXPECT_FALSE(Reload(code11, kTrigTime));
}

// A record's region flag follows from its kind: flipped, every kind's
// record is refused, so no Lua or time trigger passes for a region (whose
// region calls would reach shapes it has not) and no region is taken for
// one that the triggers file leaves out.
TEST_F(TriggerTest, ARecordWhoseRegionFlagDisagreesWithItsKindIsRefused) {
    std::vector<std::unique_ptr<CTrigger>> all;
    for (const Kind& kind : Kinds()) all.push_back(kind.make(kTypeSoldier, 0, 1));
    all.push_back(std::make_unique<CLuaTrigger>("lua1"));
    all.push_back(std::make_unique<CTimeTrigger>(9.0));
    for (const auto& t : all) {
        SCOPED_TRACE(t->mTypeCode);
        t->mName = u"f";
        std::vector<uint8_t> bytes = Bytes(*t);
        // Makes sure that byte 1 really is the region flag before it is flipped; otherwise the
        // refusals below could come from damage to some other field.
        ASSERT_EQ(bytes[1], t->Region() ? 1 : 0);
        EXPECT_TRUE(Reload(bytes, t->mTypeCode));
        bytes[1] ^= 1;
        EXPECT_FALSE(Reload(bytes, t->mTypeCode));
        // Nor does any other kind's entry take it.
        for (int32_t code = 0; code <= kTrigTime; ++code) EXPECT_FALSE(Reload(bytes, code)) << code;
    }
}

// ---- the set

std::vector<uint8_t> ListBytes(CTriggerSet& set) { return Bytes(set); }

// Unlike Reload, this does not look for bytes left over. The list is added to what the set already
// holds, and entries read before a failure stay in it.
bool LoadList(CTriggerSet& set, const std::vector<uint8_t>& bytes) {
    CSaveBuffer buffer;
    buffer.Assign(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return set.Load(&buffer);
}

TEST_F(TriggerTest, CheckAllChecksOnlyTheEnabledOnes) {
    level.AddBodyUnit(kUnitSoldier, 1, kCentre);
    CTriggerSet set;
    // Add returns the id and Slot gives the owning pointer at that id. The raw pointer stays good
    // while the set grows, because the trigger itself does not move.
    auto* on = static_cast<CCircleTrigger*>(set.Slot(set.Add(std::make_unique<CCircleTrigger>(1, 0, kCentre, 5.0))).get());
    auto* off = static_cast<CCircleTrigger*>(set.Slot(set.Add(std::make_unique<CCircleTrigger>(1, 0, kCentre, 5.0))).get());
    set.CheckAll();
    EXPECT_EQ(on->mFired, 1);
    EXPECT_EQ(off->mFired, 1);
    // A disabled trigger keeps its fired state, even when nothing is inside now.
    off->mEnabled = 0;
    // Both regions leave the soldier, so the two triggers now differ only in being enabled.
    on->mCentre = off->mCentre = {100, 100};
    set.CheckAll();
    EXPECT_EQ(on->mFired, 0);
    EXPECT_EQ(off->mFired, 1);
    EXPECT_EQ(off->mFoundCount, 1);
}

TEST_F(TriggerTest, SaveNamedWritesOnlyNamedRegionTriggers) {
    CTriggerSet set;
    set.Add(std::make_unique<CLuaTrigger>("f"));
    // Has a name but no region; the polygon added next has a region but no name. Neither may be
    // written.
    set.Get(0)->mName = u"lua";
    set.Add(std::make_unique<CPolyTrigger>(1, 0, Square(0, 10)));
    auto circle = std::make_unique<CCircleTrigger>(1, 0, kCentre, 5.0);
    circle->mName = u"c";
    // Taken before the move below, after which circle is null.
    const std::vector<uint8_t> circleBytes = Bytes(*circle);
    set.Add(std::move(circle));
    // The list's version byte, the count 1 in four bytes with the low byte first, then the entry's
    // type code in four bytes. The record itself follows.
    std::vector<uint8_t> expected = {0, 1, 0, 0, 0, kTrigCircle, 0, 0, 0};
    expected.insert(expected.end(), circleBytes.begin(), circleBytes.end());
    EXPECT_EQ(NamedBytes(set), expected);
    CTriggerSet back;
    // The named list has the same layout as the full one, so the one Load reads both.
    ASSERT_TRUE(LoadList(back, expected));
    ASSERT_EQ(back.GetCount(), 1);
    EXPECT_EQ(back.Get(0)->mName, u"c");
}

TEST_F(TriggerTest, AListLoadsAfterWhatTheSetHoldsAndStopsAtABadEntry) {
    CTriggerSet set;
    for (const Kind& kind : Kinds()) set.Add(kind.make(1, 0, 0));
    set.Add(std::make_unique<CLuaTrigger>("f"));
    set.Add(std::make_unique<CTimeTrigger>(3.0));
    const std::vector<uint8_t> bytes = ListBytes(set);
    CTriggerSet back;
    back.Add(std::make_unique<CTimeTrigger>(1.0));
    ASSERT_TRUE(LoadList(back, bytes));
    // Nine region kinds, a Lua trigger and two time triggers. The one already there keeps id 0, so
    // each loaded trigger's id is its type code plus 1.
    ASSERT_EQ(back.GetCount(), 12);
    for (int32_t id = 1; id < 12; ++id) EXPECT_EQ(back.Get(id)->mTypeCode, id - 1);
    back.Clear();
    EXPECT_EQ(back.GetCount(), 0);
    // Every cut of the list fails; the triggers read before stay.
    for (size_t n = 0; n < bytes.size(); ++n) {
        CTriggerSet cut;
        EXPECT_FALSE(LoadList(cut, {bytes.begin(), bytes.begin() + static_cast<long>(n)})) << n;
    }
    // The second entry has type code 11: the first stays.
    CTriggerSet two;
    two.Add(std::make_unique<CTimeTrigger>(1.0));
    two.Add(std::make_unique<CTimeTrigger>(2.0));
    std::vector<uint8_t> bad = ListBytes(two);
    // Five bytes of list head (version and count), four of the first entry's type code and then
    // its record: this is the index of the second entry's type code.
    const size_t second = 5 + 4 + Bytes(*two.Get(0)).size();
    bad[second] = 11;
    CTriggerSet partial;
    EXPECT_FALSE(LoadList(partial, bad));
    EXPECT_EQ(partial.GetCount(), 1);
    // A version above 0, a negative count, and a count the bytes cannot hold.
    for (std::vector<uint8_t> head : {std::vector<uint8_t>{1, 0, 0, 0, 0}, std::vector<uint8_t>{0, 0xFF, 0xFF, 0xFF, 0xFF},
                                      std::vector<uint8_t>{0, 0xFF, 0xFF, 0xFF, 0x7F}}) {
        // With the low byte first the last two heads read as -1 and 2147483647. The second of
        // these is a valid positive number, so it has to be refused for want of bytes behind it.
        CTriggerSet refused;
        EXPECT_FALSE(LoadList(refused, head));
    }
}

TEST_F(TriggerTest, AnEntryMustHoldARecordOfItsOwnKind) {
    CTriggerSet set;
    set.Add(std::make_unique<CCircleTrigger>(1, 0, kCentre, 5.0, TriggerWho::Side(1)));
    std::vector<uint8_t> bytes = ListBytes(set);
    // Index 5 is the first byte after the list head, the low byte of the first entry's type code.
    // The code inside the record is left as it was.
    bytes[5] = kTrigCircle;  // the entry says circle, the record circleN
    CTriggerSet back;
    EXPECT_FALSE(LoadList(back, bytes));
    EXPECT_EQ(back.GetCount(), 0);
}

// Trigger lists written before the kinds became one class per shape (every
// kind, sides 0 to 2, a player, names, fired and enabled states, last
// units), and the sample level's triggers file, read and written again
// byte for byte.
TEST_F(TriggerTest, StoredListsLoadAndSaveByteForByte) {
    // A file that cannot be opened gives an empty vector, so the checks for emptiness below tell a
    // missing file from a bad list.
    const auto read = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    const std::filesystem::path fixtures = std::filesystem::path(TEST_SOURCE_DIR) / "tests" / "fixtures" / "triggers";
    const std::vector<uint8_t> all = read(fixtures / "every_kind.bin");
    const std::vector<uint8_t> named = read(fixtures / "every_kind_named.bin");
    const std::vector<uint8_t> sample = read(std::filesystem::path(TEST_DATA_DIR) / "Assets" / "World" / "Fenwick" / "Triggers");
    ASSERT_FALSE(all.empty());
    ASSERT_FALSE(named.empty());
    ASSERT_FALSE(sample.empty());

    CTriggerSet set;
    ASSERT_TRUE(LoadList(set, all));
    ASSERT_EQ(set.GetCount(), 15);
    EXPECT_EQ(ListBytes(set), all);
    EXPECT_EQ(NamedBytes(set), named);
    for (int32_t id = 0; id < set.GetCount(); ++id) {
        const CTrigger* t = set.Get(id);
        const CRegionTrigger* region = t->Region();
        if (!region) continue;
        // The type code is not free: it follows from the shape together with whom the trigger
        // looks for, and stored codes must agree with that.
        EXPECT_EQ(CRegionTrigger::CodeOf(region->GetShape(), region->mWho.kind), t->mTypeCode) << id;
    }
    // Stops the test before the two lines below would go through a null Region().
    ASSERT_TRUE(set.Get(6)->Region() && set.Get(5)->Region());
    EXPECT_EQ(set.Get(6)->Region()->mWho, TriggerWho::Player(3));
    EXPECT_EQ(set.Get(5)->Region()->mWho, TriggerWho::Side(2));

    // Hides the fixture's level within this test; here it is a trigger set.
    CTriggerSet level;
    ASSERT_TRUE(LoadList(level, sample));
    ASSERT_GT(level.GetCount(), 0);
    // Equal bytes also mean that the file holds only named region triggers, since SaveNamed would
    // drop others.
    EXPECT_EQ(NamedBytes(level), sample);
}

TEST_F(TriggerTest, CreateKnowsTheElevenKindsOnly) {
    for (int32_t code = 0; code <= 10; ++code) {
        std::unique_ptr<CTrigger> t = CTriggerSet::Create(code);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->mTypeCode, code);
        // The region kinds come first, codes 0 to 8. Lua and time are 9 and 10.
        EXPECT_EQ(t->IsRegion(), code <= kTrigOrRectN);
    }
    EXPECT_FALSE(CTriggerSet::Create(11));
    EXPECT_FALSE(CTriggerSet::Create(-1));
}

TEST_F(TriggerTest, RemoveLastHandsTheTriggerBackAndTheIndexKeepsTheLaterName) {
    CTriggerSet set;
    for (const char16_t* name : {u"a", u"b", u"a"}) set.Get(set.Add(std::make_unique<CTimeTrigger>(0.0)))->mName = name;
    // The names were written straight into the triggers after Add, so the index has to be rebuilt
    // before FindId can be relied on.
    set.RebuildIndex();
    EXPECT_EQ(set.FindId(String(u"a")), 2);
    EXPECT_EQ(set.FindId(String(u"b")), 1);
    EXPECT_EQ(set.FindId(String(u"c")), -1);
    // Replacing slot 0 with the newest: move it there, then drop the last slot.
    set.Slot(0) = std::move(set.Slot(2));
    // The last slot was emptied by the move, so null comes back, yet the slot is still removed.
    // Null here does not mean that the set is empty.
    EXPECT_EQ(set.RemoveLast(), nullptr);
    EXPECT_EQ(set.GetCount(), 2);
    std::unique_ptr<CTrigger> last = set.RemoveLast();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->mName, u"b");
}

}  // namespace

// ---- the AI world's triggers, through its script seam

namespace {

// Adds a store on a temporary directory and clears the mission's trigger set, which is global like
// gStore. Both must be put back, or later tests would see this test's triggers and a pointer to a
// store that is gone.
class MissionTriggerTest : public TriggerTest {
protected:
    void SetUp() override {
        // The base goes first because it clears the script call; run after the install, it would
        // undo whatever had been set there.
        TriggerTest::SetUp();
        InstallScriptingModule();
        MissionTriggers().Clear();
        std::filesystem::create_directories(dir.path() / "Work");
        store = std::make_unique<CStore>((dir.path() / "Work").string());
        previous = gStore;
        gStore = store.get();
    }
    void TearDown() override {
        // Done while the fixture still owns the store, so gStore never points at a destroyed one.
        gStore = previous;
        MissionTriggers().Clear();
        TriggerTest::TearDown();
    }

    // A triggers file as the triggers editor writes it, in the level's
    // folder of the asset tree; the store path the level start names.
    WString WriteFile(const std::vector<uint8_t>& bytes) {
        // The file is Triggers under Assets, beside the store's Work directory, while the path
        // returned has backslashes and a small t. The store has to bridge both differences.
        const std::filesystem::path file = dir.path() / "Assets" / "World" / "Lvl" / "Triggers";
        std::filesystem::create_directories(file.parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before anything loads it.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    std::streamsize(bytes.size()));
        return u"World\\Lvl\\triggers";
    }

    // Declared before the store, so it is destroyed after it and the directory outlasts the store
    // that uses it.
    TempDir dir;
    std::unique_ptr<CStore> store;
    CStore* previous = nullptr;
};

TEST_F(MissionTriggerTest, TheWorldLoadsChecksFindsAndClearsTheMissionsTriggers) {
    CTriggerSet editor;
    // The one without a name is not written, so the ids close up on loading: the bridges become 0
    // and 1, the village 2.
    for (const char16_t* name : {u"bridge", u"", u"bridge", u"village"}) {
        auto t = std::make_unique<CCircleTrigger>(kTypeAny, 0, kCentre, 20.0);
        t->mName = name;
        editor.Add(std::move(t));
    }
    // Id 3 in the editor is the village. It is moved away from the soldier so that it stays
    // unfired while the bridges fire.
    static_cast<CCircleTrigger*>(editor.Get(3))->mCentre = {100, 100};
    const WString path = WriteFile(NamedBytes(editor));
    level.AddBodyUnit(kUnitSoldier, 1, kCentre);
    CUnitSet& world = level.World();
    ASSERT_EQ(world.loadTriggers(path), 1);
    ASSERT_EQ(MissionTriggers().GetCount(), 3);
    EXPECT_EQ(world.getTriggerId(String(u"bridge")), 1);  // the later of two
    EXPECT_EQ(world.getTriggerId(String(u"village")), 2);
    EXPECT_EQ(world.getTriggerId(String(u"ford")), -1);
    world.checkTriggers();
    EXPECT_EQ(MissionTriggers().Get(0)->mFired, 1);
    EXPECT_EQ(MissionTriggers().Get(2)->mFired, 0);
    world.clear();
    // Clearing the world empties the mission's set and its name index together; a stale index
    // would still find the village.
    EXPECT_EQ(MissionTriggers().GetCount(), 0);
    EXPECT_EQ(world.getTriggerId(String(u"village")), -1);
}

TEST_F(MissionTriggerTest, AMissingFileLeavesNoTriggersAndADamagedOneKeepsWhatItRead) {
    CUnitSet& world = level.World();
    for (const char16_t* path : {u"", u"World\\Lvl\\triggers", u"..\\..\\triggers"}) {
        // Something must be there before each load, or the count of 0 below would not show that a
        // failed load clears the old triggers.
        MissionTriggers().Add(std::make_unique<CTimeTrigger>(1.0));
        EXPECT_EQ(world.loadTriggers(path), 0) << WideToUtf8(path);
        EXPECT_EQ(MissionTriggers().GetCount(), 0);
    }
    CTriggerSet two;
    two.Add(std::make_unique<CTimeTrigger>(1.0));
    two.Add(std::make_unique<CTimeTrigger>(2.0));
    std::vector<uint8_t> bytes = Bytes(two);
    // One byte short, so the second record fails and the first has been read. The load still
    // returns 1, and the damage shows only in the count and in AI.log.
    bytes.pop_back();
    EXPECT_EQ(world.loadTriggers(WriteFile(bytes)), 1);
    EXPECT_EQ(MissionTriggers().GetCount(), 1);
    EXPECT_NE(aitest::AILog().find("damaged after 1 triggers"), std::string::npos);
}

}  // namespace

namespace {

// The level start reads the level's triggers file through the store and
// checks each trigger once, script or not.
TEST_F(MissionTriggerTest, ALevelStartReadsAndChecksTheLevelsTriggers) {
    CTriggerSet editor;
    // The starts below pass 15.0 as the time, which lies between these two: the early trigger
    // fires at the first check and the late one does not.
    for (double time : {10.0, 20.0}) {
        auto t = std::make_unique<CTimeTrigger>(time);
        t->mName = time < 15 ? u"early" : u"late";
        editor.Add(std::move(t));
    }
    // The full list is needed here, as the named one would leave out time triggers.
    WriteFile(Bytes(editor));
    const std::filesystem::path set = dir.path() / "Assets" / "World" / "Lvl" / "soldierset.xml";
    std::ofstream(set, std::ios::binary) << "<SOLDIER_SET players=\"1\" player1side=\"axis\"/>";
    CUnitSet& world = level.World();
    // Both starts run on the same world. A count of 2 on the second pass shows that the triggers
    // of the first were replaced, though loading a list by itself only adds to a set.
    for (bool game : {false, true}) {
        SCOPED_TRACE(game);
        const auto start = game ? &CUnitSet::initAI : &CUnitSet::initAIE;
        ASSERT_EQ((world.*start)(u"World\\Lvl\\soldierset.xml", u"World\\Lvl\\triggers", u"", u"", u"", u"", u"",
                                 15.0, 1),
                  1);
        ASSERT_EQ(MissionTriggers().GetCount(), 2);
        EXPECT_EQ(world.getTriggerId(String(u"late")), 1);
        EXPECT_EQ(MissionTriggers().Get(0)->mFired, 1);
        EXPECT_EQ(MissionTriggers().Get(1)->mFired, 0);
    }
    // An empty triggers path names no file.
    ASSERT_EQ(world.initAIE(u"World\\Lvl\\soldierset.xml", u"", u"", u"", u"", u"", u"", 15.0, 1), 1);
    // The two triggers of the start before are gone, so a start without a triggers file also
    // clears the set.
    EXPECT_EQ(MissionTriggers().GetCount(), 0);
}

}  // namespace
