// The triggers editor as the designer drives it through the engine's slots:
// placing every shape, the names it makes, selecting and reading back,
// dragging corners, radii and headings, Escape and Delete, and the level
// save and load of the triggers file that the AI world reads.

#include <cmath>
#include <fstream>
#include <sstream>

#include "EditorsTestEnv.h"
#include "Engine/ai/ScriptSeam.h"
#include "Engine/core/CmdManager.h"
#include "Engine/scene/UnitServices.h"
#include "Engine/editors/RecordText.h"
#include "Engine/interface/LevelSave.h"
#include "Engine/scripting/ScriptingModule.h"
#include "Engine/scripting/TriggerSet.h"

namespace {

using namespace edtest;

TriggerParams Rec(int32_t shape, int32_t side, int32_t player = -1, float radius = 10, float a = 10, float b = 10,
                  int32_t mask = 127, const char16_t* name = u"") {
    TriggerParams p{};
    CopyRecordText(p.name, name);
    p.shape = shape;
    p.side = side;
    p.player = player;
    p.radius = radius;
    p.sizeA = a;
    p.sizeB = b;
    p.unitMask = mask;
    return p;
}

class TriggersTest : public EditorsEngineTest {
protected:
    TriggersTest() { startLevel = u"TrigLevel"; }
    void Started() override {
        ASSERT_EQ(engine->SetSubEditor(3, 1), 1);
        ASSERT_EQ(Triggers().GetMode(), 1);
    }
    int32_t Place(double x, double y, const TriggerParams& p, bool finish = false) {
        At(x, y);
        return engine->PlaceTrigger(&p, finish ? 1 : 0);
    }
    // Corners by place clicks, then the finishing (right-button) click.
    void Polygon(std::initializer_list<Point2d> corners, const TriggerParams& p) {
        for (const Point2d& c : corners)
            Place(c.x, c.y, p);
        Place(corners.begin()->x + 1, corners.begin()->y + 1, p, true);
    }
    CTrigger* T(int32_t id) { return Triggers().Triggers().Get(id); }
    // A left click in select mode, as the panel sends it: the values shown.
    bool ClickShows(double x, double y, TriggerParams& shown) {
        At(x, y);
        Mouse(0, kMove);
        Mouse(kLeft, kDown);
        Mouse(kLeft, kUp);
        return engine->GetTrigger(&shown) != 0;
    }
    std::string OnDisk(const char* name) const {
        std::ifstream in(assets / "World" / "TrigLevel" / name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_F(TriggersTest, EveryShapeMakesItsKindWithAName) {
    // Shape 1, any side: corners collect until the finishing click.
    const TriggerParams poly = Rec(1, 3);
    for (Point2d c : {Point2d{100, 100}, Point2d{120, 100}, Point2d{110, 120}})
        Place(c.x, c.y, poly);
    EXPECT_EQ(Triggers().GetConstruction().GetCount(), 3);
    EXPECT_EQ(Triggers().Triggers().GetCount(), 0);
    Place(300, 300, poly, true);
    ASSERT_EQ(Triggers().Triggers().GetCount(), 1);
    EXPECT_EQ(T(0)->mTypeCode, kTrigPoly);
    EXPECT_EQ(T(0)->mName, u"trigger_1");
    EXPECT_EQ(static_cast<CPolyTrigger*>(T(0))->mPolygon.GetCount(), 3) << "the finishing click adds no corner";
    EXPECT_EQ(Triggers().GetConstruction().GetCount(), 0);
    EXPECT_EQ(Triggers().GetCurrent(), nullptr) << "a new trigger is not current";
    Polygon({{200, 100}, {220, 100}, {210, 120}}, poly);
    EXPECT_EQ(T(1)->mName, u"trigger_2");
    // Finishing with two corners makes nothing and drops them.
    Place(400, 400, poly);
    Place(410, 400, poly);
    Place(0, 0, poly, true);
    EXPECT_EQ(Triggers().Triggers().GetCount(), 2);
    EXPECT_EQ(Triggers().GetConstruction().GetCount(), 0);

    struct Row {
        const char* what;
        TriggerParams record;
        int32_t code;       // -1: nothing made
        int32_t side;       // the trigger's side, -1 none
        int32_t player;
    };
    const Row rows[] = {
        {"circle, any side, any player", Rec(3, 3, -1), kTrigCircle, -1, -1},
        {"circle, any side, player 2", Rec(3, 3, 2), kTrigCircleP, -1, 2},
        {"circle, record side 1 (allies)", Rec(3, 1, -1), kTrigCircleN, 0, -1},
        {"circle, record side 2 (axis)", Rec(3, 2, 5), kTrigCircleN, 1, -1},
        {"circle, record side 0 (neutral)", Rec(3, 0, -1), kTrigCircleN, 2, -1},
        {"sector, any side", Rec(4, 3, -1, 30, 0.5f, 1.0f), kTrigSector, -1, -1},
        {"sector, allies", Rec(4, 1, -1, 30, 0.5f, 1.0f), kTrigSectorN, 0, -1},
        {"rectangle, any side", Rec(2, 3, -1, 0, 40, 20), kTrigOrRect, -1, -1},
        {"rectangle, axis", Rec(2, 2, -1, 0, 40, 20), kTrigOrRectN, 1, -1},
        {"shape 5", Rec(5, 3), -1, -1, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const int32_t before = Triggers().Triggers().GetCount();
        EXPECT_EQ(Place(500, 500, r.record), 1);
        if (r.code < 0) {
            EXPECT_EQ(Triggers().GetTypeCode(), kTrigNone);
            EXPECT_EQ(Triggers().Triggers().GetCount(), before);
            continue;
        }
        ASSERT_EQ(Triggers().Triggers().GetCount(), before + 1);
        CTrigger* t = T(before);
        EXPECT_EQ(t->mTypeCode, r.code);
        EXPECT_EQ(t->mName, Format(u"trigger_%d", before + 1));
        const TriggerWho& who = static_cast<CRegionTrigger*>(t)->mWho;
        if (r.side >= 0) {
            EXPECT_EQ(who, TriggerWho::Side(r.side));
        }
        if (r.code == kTrigCircleP) {
            EXPECT_EQ(who, TriggerWho::Player(r.player));
        }
        EXPECT_EQ(static_cast<CRegionTrigger*>(t)->mMaxCount, 0);
        EXPECT_NE(Triggers().FindActions(t), nullptr) << "every trigger gets its action list";
    }
    // A name typed in the record is taken as it is.
    Place(600, 600, Rec(3, 3, -1, 10, 10, 10, 1, u"bridge"));
    EXPECT_EQ(T(Triggers().Triggers().GetCount() - 1)->mName, u"bridge");
    EXPECT_EQ(Triggers().FindByName(String(u"bridge")), Triggers().Triggers().GetCount() - 1);
    // Without a ground point nothing is placed.
    NoPoint();
    const TriggerParams circle = Rec(3, 3);
    EXPECT_EQ(engine->PlaceTrigger(&circle, 0), 1);
    EXPECT_EQ(T(Triggers().Triggers().GetCount() - 1)->mName, u"bridge");
}

// A mission tells its triggers apart by name: one name typed for several
// gives each its own, and a rename to a name another trigger has is refused.
TEST_F(TriggersTest, EveryTriggerHasANameOfItsOwn) {
    for (int i = 0; i < 3; ++i)
        Place(100 + 100 * i, 300, Rec(3, 3, -1, 10, 10, 10, 1, u"walk"));
    Polygon({{100, 500}, {120, 500}, {110, 520}}, Rec(1, 3, -1, 10, 10, 10, 1, u"walk"));
    ASSERT_EQ(Triggers().Triggers().GetCount(), 4);
    EXPECT_EQ(T(0)->mName, u"walk");
    EXPECT_EQ(T(1)->mName, u"walk_2");
    EXPECT_EQ(T(2)->mName, u"walk_3");
    EXPECT_EQ(T(3)->mName, u"walk_4");
    // Renaming works on the trigger shown.
    EXPECT_EQ(engine->RenameTrigger(u"gate"), 0) << "no current trigger";
    TriggerParams shown{};
    ASSERT_TRUE(ClickShows(200, 300, shown));
    EXPECT_EQ(RecordText(shown.name), u"walk_2");
    EXPECT_EQ(engine->RenameTrigger(u"walk"), 0);
    EXPECT_EQ(engine->RenameTrigger(u""), 0);
    EXPECT_EQ(T(1)->mName, u"walk_2");
    EXPECT_EQ(engine->RenameTrigger(u"walk_2"), 1) << "its own name is its own";
    EXPECT_EQ(engine->RenameTrigger(u"gate"), 1);
    EXPECT_EQ(T(1)->mName, u"gate");
    EXPECT_EQ(Triggers().FindByName(String(u"gate")), 1);
    EXPECT_EQ(Triggers().FindByName(String(u"walk_2")), -1);
    ASSERT_EQ(engine->GetTrigger(&shown), 1);
    EXPECT_EQ(RecordText(shown.name), u"gate");
    // The freed name is free again.
    Place(400, 300, Rec(3, 3, -1, 10, 10, 10, 1, u"walk"));
    EXPECT_EQ(T(4)->mName, u"walk_2");
}

// Corners collected in place mode are no trigger once the mode or the record
// changes, and the change says it dropped them.
TEST_F(TriggersTest, AChangeOfModeDropsTheCornersCollected) {
    ASSERT_EQ(engine->SetSubEditor(3, 3), kSubEditorDone);
    const TriggerParams poly = Rec(1, 3);
    Place(100, 100, poly);
    Place(120, 100, poly);
    ASSERT_EQ(engine->SetSubEditor(3, 3), kSubEditorDone);
    EXPECT_EQ(Triggers().GetConstruction().GetCount(), 2) << "the same mode again keeps them";
    EXPECT_EQ(Triggers().CornersCollected(), 2);
    ASSERT_EQ(engine->SetSubEditor(3, 1), kSubEditorDroppedCorners);
    EXPECT_EQ(Triggers().GetConstruction().GetCount(), 0);
    ASSERT_EQ(engine->SetSubEditor(3, 3), kSubEditorDone);
    Place(100, 100, poly);
    const TriggerParams circle = Rec(3, 3);
    EXPECT_EQ(engine->SetTrigger(&circle), kSubEditorDroppedCorners);
    EXPECT_EQ(Triggers().CornersCollected(), 0);
    EXPECT_EQ(engine->SetTrigger(&poly), kSubEditorDone) << "no corners, none dropped";
    ASSERT_EQ(engine->SetSubEditor(3, 3), 1);
    Polygon({{100, 100}, {120, 100}, {110, 120}}, poly);
    ASSERT_EQ(Triggers().Triggers().GetCount(), 1);
    EXPECT_EQ(static_cast<CPolyTrigger*>(T(0))->mPolygon.GetCount(), 3);
}

// Corners belong to the record they were collected under: a click with
// another shape, side, player, name or mask drops them and follows its own
// record; the same record again (a player, which only circles have, counts
// for nothing) goes on collecting.
TEST_F(TriggersTest, AClickWithAnotherRecordDropsTheCornersAndFollowsItsRecord) {
    const TriggerParams poly = Rec(1, 3);
    struct Row {
        const char* what;
        int corners;           // collected under poly first
        TriggerParams record;  // the next click's
        bool finish;
        int32_t made;          // the type code made by that click, -1 none
        int after;             // corners collected after it
    };
    const Row rows[] = {
        {"one corner, then a circle", 1, Rec(3, 3), false, kTrigCircle, 0},
        {"three corners, then a circle", 3, Rec(3, 3), false, kTrigCircle, 0},
        {"three corners, then a rectangle", 3, Rec(2, 1, -1, 0, 40, 20), false, kTrigOrRectN, 0},
        {"three corners, then a finish under a new name", 3, Rec(1, 3, -1, 10, 10, 10, 127, u"gate"), true, -1, 0},
        {"two corners, then another side", 2, Rec(1, 1), false, -1, 1},
        {"two corners, then another mask", 2, Rec(1, 3, -1, 10, 10, 10, 1), false, -1, 1},
        {"two corners, then a name", 2, Rec(1, 3, -1, 10, 10, 10, 127, u"gate"), false, -1, 1},
        {"two corners, then a player", 2, Rec(1, 3, 4), false, -1, 3},
        {"two corners, the same record", 2, poly, false, -1, 3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_EQ(engine->TriggersKey(27), 1);
        const int32_t before = Triggers().Triggers().GetCount();
        for (int i = 0; i < r.corners; ++i)
            Place(100 + 20 * i, 100 + 7 * i, poly);
        ASSERT_EQ(Triggers().GetConstruction().GetCount(), r.corners);
        Place(400, 420, r.record, r.finish);
        EXPECT_EQ(Triggers().GetConstruction().GetCount(), r.after);
        if (r.made < 0) {
            EXPECT_EQ(Triggers().Triggers().GetCount(), before) << "no polygon closed";
            continue;
        }
        ASSERT_EQ(Triggers().Triggers().GetCount(), before + 1);
        CTrigger* t = T(before);
        EXPECT_EQ(t->mTypeCode, r.made);
        EXPECT_TRUE(static_cast<CRegionTrigger*>(t)->Contains({400, 420})) << "made at that click";
    }
    // A name typed after the first corner names the polygon made from the
    // corners clicked with it.
    ASSERT_EQ(engine->TriggersKey(27), 1);
    const TriggerParams named = Rec(1, 3, -1, 10, 10, 10, 127, u"gate");
    Place(600, 600, poly);
    Polygon({{600, 600}, {640, 600}, {620, 640}}, named);
    EXPECT_EQ(T(Triggers().Triggers().GetCount() - 1)->mName, u"gate");
    EXPECT_EQ(static_cast<CPolyTrigger*>(T(Triggers().Triggers().GetCount() - 1))->mPolygon.GetCount(), 3);
}

// A name of blanks names nothing: a trigger placed with one gets a made
// name, and a rename to one is refused as an empty one is. Blanks around a
// name are no part of it (a mission asks for "gate", never " gate ").
TEST_F(TriggersTest, ANameOfBlanksIsNoName) {
    Place(300, 300, Rec(3, 3, -1, 10, 10, 10, 127, u"   "));
    ASSERT_EQ(Triggers().Triggers().GetCount(), 1);
    EXPECT_EQ(T(0)->mName, u"trigger_1");
    Polygon({{100, 100}, {140, 100}, {120, 140}}, Rec(1, 3, -1, 10, 10, 10, 127, u" "));
    ASSERT_EQ(Triggers().Triggers().GetCount(), 2);
    EXPECT_EQ(T(1)->mName, u"trigger_2");
    TriggerParams shown{};
    ASSERT_TRUE(ClickShows(300, 300, shown));
    EXPECT_EQ(engine->RenameTrigger(u"  "), 0);
    EXPECT_EQ(T(0)->mName, u"trigger_1");
    EXPECT_EQ(engine->RenameTrigger(u" gate "), 1);
    EXPECT_EQ(T(0)->mName, u"gate");
    EXPECT_EQ(engine->RenameTrigger(u"gate "), 1) << "its own name, blanks aside";
    Place(500, 300, Rec(3, 3, -1, 10, 10, 10, 127, u"  walk "));
    ASSERT_EQ(Triggers().Triggers().GetCount(), 3);
    EXPECT_EQ(T(2)->mName, u"walk");
    EXPECT_EQ(engine->RenameTrigger(u" walk"), 0) << "another trigger's, blanks aside";
}

// One long name typed for two triggers: the second's number fits the
// record's 259 characters (the name is cut to make room), and each shows
// its own name when selected.
TEST_F(TriggersTest, ALongNameTwiceKeepsTheNumberWithinTheRecord) {
    const std::u16string name(259, u'l');
    Place(100, 300, Rec(3, 3, -1, 10, 10, 10, 1, name.c_str()));
    Place(300, 300, Rec(3, 3, -1, 10, 10, 10, 1, name.c_str()));
    Place(500, 300, Rec(3, 3, -1, 10, 10, 10, 1, name.c_str()));
    ASSERT_EQ(Triggers().Triggers().GetCount(), 3);
    EXPECT_EQ(T(0)->mName, name);
    EXPECT_EQ(T(1)->mName, name.substr(0, 257) + u"_2");
    EXPECT_EQ(T(2)->mName, name.substr(0, 257) + u"_3");
    for (const auto& [x, id] : {std::pair{100.0, 0}, std::pair{300.0, 1}, std::pair{500.0, 2}}) {
        TriggerParams shown{};
        ASSERT_TRUE(ClickShows(x, 300, shown));
        EXPECT_EQ(RecordText(shown.name), T(id)->mName) << id;
    }
}

// Of triggers one inside another a click picks the smallest under it; the
// outer one is picked where the inner ones do not cover it, and again once
// they are gone.
TEST_F(TriggersTest, AClickPicksTheSmallestTriggerUnderIt) {
    Polygon({{100, 100}, {300, 100}, {300, 300}, {100, 300}}, Rec(1, 3, -1, 10, 10, 10, 127, u"hamlet"));
    Place(200, 200, Rec(3, 3, -1, 40, 10, 10, 127, u"pond"));
    Place(200, 200, Rec(3, 3, -1, 10, 10, 10, 127, u"well"));
    Place(200, 200, Rec(2, 3, -1, 10, 60, 30, 127, u"yard"));
    const struct {
        double x, y;
        const char16_t* picked;
    } clicks[] = {
        {200, 200, u"well"},  {205, 205, u"well"},   {220, 205, u"yard"},
        {200, 230, u"pond"}, {120, 120, u"hamlet"}, {400, 400, u""},
    };
    for (const auto& c : clicks) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        TriggerParams shown{};
        EXPECT_EQ(ClickShows(c.x, c.y, shown), c.picked[0] != 0);
        const CTrigger* current = Triggers().GetCurrent();
        EXPECT_EQ(current ? current->mName : WString(), WString(c.picked));
    }
    // Each picked in turn and deleted: the next larger one is picked there.
    for (const char16_t* next : {u"yard", u"pond", u"hamlet", u""}) {
        TriggerParams shown{};
        ClickShows(200, 200, shown);
        ASSERT_EQ(engine->TriggersKey(46), 1);
        ClickShows(200, 200, shown);
        const CTrigger* current = Triggers().GetCurrent();
        EXPECT_EQ(current ? current->mName : WString(), WString(next));
    }
}

// What a selected trigger shows places its own kind again: the shown record
// names the same shape and counts the same units (no player where it counts
// none).
TEST_F(TriggersTest, TheRecordShownPlacesTheSameKind) {
    const TriggerParams records[] = {
        Rec(1, 3), Rec(1, 2), Rec(3, 3), Rec(3, 1), Rec(3, 3, 0), Rec(3, 3, 4),
        Rec(4, 3, -1, 30, 0.5f, 1.0f), Rec(4, 0, -1, 30, 0.5f, 1.0f), Rec(2, 3, -1, 0, 40, 20), Rec(2, 1, -1, 0, 40, 20),
    };
    // In place mode, at x: a triangle about it, or the shape centred there.
    const auto placeAt = [this](double x, const TriggerParams& record) {
        ASSERT_EQ(engine->SetSubEditor(3, 3), 1);
        if (record.shape == 1)
            Polygon({{x - 20, 480}, {x + 20, 480}, {x, 520}}, record);
        else
            Place(x, 500, record);
    };
    for (const TriggerParams& record : records) {
        SCOPED_TRACE(testing::Message() << "shape " << record.shape << ", side " << record.side << ", player "
                                        << record.player);
        const int32_t first = Triggers().Triggers().GetCount();
        placeAt(500, record);
        ASSERT_EQ(Triggers().Triggers().GetCount(), first + 1);
        ASSERT_EQ(engine->SetSubEditor(3, 1), 1);
        TriggerParams shown{};
        ASSERT_TRUE(ClickShows(503.2, 505, shown)) << "a click inside shows it";
        EXPECT_EQ(shown.player, record.shape == 3 ? record.player : -1);
        placeAt(600, shown);
        ASSERT_EQ(Triggers().Triggers().GetCount(), first + 2);
        const auto* made = static_cast<const CRegionTrigger*>(T(first));
        const auto* again = static_cast<const CRegionTrigger*>(T(first + 1));
        EXPECT_EQ(again->mTypeCode, made->mTypeCode);
        EXPECT_EQ(again->mWho, made->mWho);
        EXPECT_EQ(again->mUnitMask, made->mUnitMask);
        // Out of the way of the next row's clicks.
        Triggers().Select(nullptr);
        for (int32_t n = 0; n < 2; ++n) {
            Triggers().Select(T(Triggers().Triggers().GetCount() - 1));
            Triggers().DeleteCurrent();
        }
    }
}

TEST_F(TriggersTest, SelectingReadsBackAndDraggingReshapes) {
    Polygon({{100, 100}, {140, 100}, {140, 140}, {100, 140}}, Rec(1, 1, -1, 0, 0, 0, 3));
    Place(300, 300, Rec(3, 3, 4, 20, 0, 0, 64));
    Place(500, 300, Rec(2, 0, -1, 0, 40, 20, 8));

    // A click inside shows the trigger's values, sides mapped back.
    TriggerParams shown{};
    ASSERT_TRUE(ClickShows(120, 120, shown));
    EXPECT_EQ(RecordText(shown.name), u"trigger_1");
    EXPECT_EQ(shown.shape, 1);
    EXPECT_EQ(shown.side, 1);
    EXPECT_EQ(shown.unitMask, 3);
    ASSERT_TRUE(ClickShows(305, 300, shown));
    EXPECT_EQ(shown.shape, 3);
    EXPECT_EQ(shown.side, 3);
    EXPECT_EQ(shown.player, 4);
    EXPECT_FLOAT_EQ(shown.radius, 20.0f);
    ASSERT_TRUE(ClickShows(510, 305, shown));
    EXPECT_EQ(shown.shape, 2);
    EXPECT_EQ(shown.side, 0);
    EXPECT_FLOAT_EQ(shown.sizeA, 40.0f) << "size a reads back the length";
    EXPECT_FLOAT_EQ(shown.sizeB, 20.0f);
    EXPECT_FALSE(ClickShows(700, 700, shown)) << "a click outside every trigger deselects";
    // A name from a file longer than the record's field is cut, terminated.
    T(1)->mName = WString(300, u'n');
    ASSERT_TRUE(ClickShows(305, 300, shown));
    EXPECT_EQ(RecordText(shown.name), WString(259, u'n'));
    EXPECT_EQ(shown.name[259], u'\0');
    T(1)->mName = u"trigger_2";

    // A left press on a corner box of the current polygon, then left
    // drags, move that corner alone.
    ASSERT_TRUE(ClickShows(120, 120, shown));
    At(140, 100);
    ASSERT_EQ(Mouse(kLeft, kDown), 1);
    EXPECT_EQ(Triggers().GetSelectedCorner(), 1);
    At(150, 95);
    Mouse(kLeft, kMove);
    Mouse(kLeft, kUp);
    EXPECT_EQ(Triggers().GetSelectedCorner(), -1);
    const CPolygon& polygon = static_cast<CPolyTrigger*>(T(0))->mPolygon;
    EXPECT_EQ(polygon.GetPoints(), (std::vector<Point2d>{{100, 100}, {150, 95}, {140, 140}, {100, 140}}));
    EXPECT_DOUBLE_EQ(polygon.GetBounds().maxX, 150.0);
    // A press inside but off the corners drags the whole polygon.
    At(120, 120);
    Mouse(kLeft, kDown);
    At(130, 120);
    Mouse(kLeft, kMove);
    Mouse(kLeft, kUp);
    EXPECT_EQ(polygon.GetPoint(0).x, 110.0);
    EXPECT_EQ(polygon.GetPoint(1).x, 160.0);

    // Ctrl-drags left grow the circle's radius by a seventh of a metre per
    // pixel, never beyond 1000 nor below 5.
    ASSERT_TRUE(ClickShows(300, 300, shown));
    auto* circle = static_cast<CCircleTrigger*>(T(1));
    At(300, 300);
    engine->ZonesMouse(kLeft, 500, 0, kDown);
    engine->ZonesMouse(kLeft | kCtrl, 430, 0, kMove);
    EXPECT_NEAR(circle->mRadius, 30.0, 1e-5);
    engine->GetTrigger(&shown);
    EXPECT_NEAR(shown.radius, 30.0f, 1e-5);
    engine->ZonesMouse(kLeft | kCtrl, -20000, 0, kMove);
    EXPECT_EQ(circle->mRadius, 1000.0);
    engine->ZonesMouse(kLeft | kCtrl, 20000, 0, kMove);
    EXPECT_EQ(circle->mRadius, 5.0);
    engine->ZonesMouse(kLeft, 20000, 0, kUp);

    // Ctrl-drags turn the rectangle; past 2 pi its heading wraps.
    ASSERT_TRUE(ClickShows(505, 300, shown));
    auto* rect = static_cast<COrRectTrigger*>(T(2));
    At(505, 300);
    engine->ZonesMouse(kLeft, 1000, 0, kDown);
    engine->ZonesMouse(kLeft | kCtrl, 1000 - 370, 0, kMove);  // 370 / 60 = 6.1667 rad
    EXPECT_NEAR(rect->mRect.heading, 370.0 / 60.0, 1e-4);
    engine->ZonesMouse(kLeft | kCtrl, 1000 - 370 - 12, 0, kMove);
    EXPECT_NEAR(rect->mRect.heading, 382.0 / 60.0 - 6.2831855, 1e-4);
    EXPECT_GT(rect->mRect.heading, 0.0f);
    // Shift-drags stretch its length within 5..3000, the half-diagonal kept true.
    engine->ZonesMouse(kLeft | kShift, 1000 - 382 - 100, 0, kMove);
    EXPECT_DOUBLE_EQ(rect->mRect.length, 50.0);
    EXPECT_DOUBLE_EQ(rect->mRect.radius, std::sqrt(50.0 * 50.0 + 20.0 * 20.0) / 2.0);
    engine->ZonesMouse(kRight | kShift, 1000 - 482 + 1000, 0, kMove);
    EXPECT_DOUBLE_EQ(rect->mRect.width, 5.0);
}

TEST_F(TriggersTest, SectorDragsKeepTheirAngles) {
    Place(300, 300, Rec(4, 3, -1, 30, 0.5f, 1.0f));
    auto* sector = static_cast<CSectorTrigger*>(T(0));
    Triggers().Select(sector);
    At(301, 301);
    engine->ZonesMouse(kLeft, 0, 0, kDown);
    ASSERT_EQ(Triggers().GetCurrent(), sector);
    struct Row {
        int32_t keys, x;
        float start, sweep;
    };
    // dx is the previous x less the new one; 60 pixels a radian.
    const Row rows[] = {
        {kLeft | kShift, 30, 0.5f, 0.5f},              // sweep -= 0.5
        {kLeft | kShift, 90, 0.5f, 0.1f},              // kept at 0.1
        {kLeft | kShift, -1000, 0.5f, 3.1415927f},     // kept at pi
        {kRight | kShift, -1060, 1.5f, 3.1415927f},    // start += 1
        {kRight | kShift, 0, 0.0f, 3.1415927f},        // kept at 0
        {kRight | kShift, -2000, std::nextafter(6.2831855f, 0.0f), 3.1415927f},  // below 2 pi
    };
    for (const Row& r : rows) {
        engine->ZonesMouse(r.keys, r.x, 0, kMove);
        EXPECT_NEAR(sector->mStart, r.start, 1e-5) << r.x;
        EXPECT_NEAR(sector->mSweep, r.sweep, 1e-5) << r.x;
    }
    EXPECT_LT(sector->mStart, 6.2831855f);
}

TEST_F(TriggersTest, EscapeAndDelete) {
    const TriggerParams poly = Rec(1, 3);
    Place(100, 100, poly);
    Place(120, 100, poly);
    EXPECT_EQ(engine->TriggersKey(27), 1);
    EXPECT_EQ(Triggers().GetConstruction().GetCount(), 0);
    for (int i = 0; i < 3; ++i)
        Place(100 + 100 * i, 300, Rec(3, 3));
    TriggerParams shown{};
    ASSERT_TRUE(ClickShows(100, 300, shown));
    EXPECT_EQ(engine->TriggersKey(27), 1);
    EXPECT_EQ(engine->GetTrigger(&shown), 0) << "Escape deselects";
    EXPECT_EQ(engine->TriggersKey(65), 0);

    // Deleting id 0 of three moves the others down and renames nothing.
    ASSERT_TRUE(ClickShows(100, 300, shown));
    EXPECT_EQ(engine->TriggersKey(46), 1);
    ASSERT_EQ(Triggers().Triggers().GetCount(), 2);
    EXPECT_EQ(T(0)->mName, u"trigger_2");
    EXPECT_EQ(T(1)->mName, u"trigger_3");
    EXPECT_EQ(Triggers().FindByName(String(u"trigger_2")), 0);
    EXPECT_EQ(Triggers().FindByName(String(u"trigger_3")), 1);
    EXPECT_EQ(Triggers().FindByName(String(u"trigger_1")), -1);
    EXPECT_EQ(Triggers().GetCurrent(), nullptr);
    EXPECT_EQ(Triggers().MakeTriggerName(), u"trigger_1") << "the freed name is the first free one";
    EXPECT_EQ(engine->TriggersKey(46), 1) << "Delete without a current trigger does nothing";
    EXPECT_EQ(Triggers().Triggers().GetCount(), 2);
}

TEST_F(TriggersTest, TheLevelThreadsSaveAndReadTheTriggersTheAIWorldReads) {
    Polygon({{100, 100}, {140, 100}, {120, 140}}, Rec(1, 2, -1, 0, 0, 0, 5));
    Place(300, 300, Rec(3, 3, 2, 25, 0, 0, 64));
    Place(500, 300, Rec(2, 1, -1, 0, 40, 20, 1, u"\u041c\u043e\u0441\u0442"));
    ASSERT_TRUE(RunTask(true, u"TrigLevel").Succeeded());
    const std::string saved = OnDisk("Triggers");
    ASSERT_FALSE(saved.empty());

    // The level start hands the AI world the triggers' store path, whose
    // reader finds every named region trigger whatever the name's case.
    InstallScriptingModule();
    AIWorldHooks& ai = AIWorld();
    const AIWorldHooks kept = ai;
    std::vector<std::string> starts;
    ai.initAI = [&starts](const AIStartPaths& p, double, int32_t) {
        starts.push_back(p.triggers.ToUtf8());
        return MissionScript().loadTriggers(p.triggers.str()) ? 1 : 0;
    };
    ASSERT_TRUE(CCmdManager::Instance()->ExecuteLine(u"soldset.reset", false));
    ai = kept;
    EXPECT_EQ(starts, std::vector<std::string>{"World\\TrigLevel\\Triggers"});
    ASSERT_EQ(MissionTriggers().GetCount(), 3);
    EXPECT_EQ(MissionScript().triggerId(String(u"trigger_1")), 0);
    EXPECT_EQ(MissionScript().triggerId(String(u"trigger_2")), 1);
    EXPECT_EQ(MissionScript().triggerId(String(u"\u041c\u043e\u0441\u0442")), 2);

    // Loading replaces what the editor holds; a second save is the same file.
    Place(700, 700, Rec(3, 3));
    ASSERT_TRUE(RunTask(false, u"TrigLevel").Succeeded());
    ASSERT_EQ(Triggers().Triggers().GetCount(), 3);
    EXPECT_EQ(T(1)->mTypeCode, kTrigCircleP);
    EXPECT_EQ(static_cast<CCircleTrigger*>(T(1))->mRadius, 25.0);
    EXPECT_EQ(static_cast<CRegionTrigger*>(T(0))->mUnitMask, 5);
    EXPECT_EQ(Triggers().FindByName(String(u"trigger_2")), 1);
    ASSERT_TRUE(RunTask(true, u"TrigLevel").Succeeded());
    EXPECT_EQ(OnDisk("Triggers"), saved);

    // A save whose triggers file cannot be written fails, names it and
    // leaves the old file.
    ASSERT_EQ(engine->SetSubEditor(3, 1), 1);
    Place(700, 700, Rec(3, 3));
    CLevelSaveTransaction::sFailWrite = [](const WString& path) {
        return WideToUtf8(path).find("Triggers") != std::string::npos;
    };
    const EngineTaskResult failed = RunTask(true, u"TrigLevel");
    CLevelSaveTransaction::sFailWrite = nullptr;
    EXPECT_FALSE(failed.Succeeded());
    EXPECT_NE(WideToUtf8(failed.detail).find("Triggers"), std::string::npos) << WideToUtf8(failed.detail);
    EXPECT_EQ(OnDisk("Triggers"), saved);

    // Without a file the editor has no triggers.
    fs::remove(assets / "World" / "TrigLevel" / "Triggers");
    ASSERT_TRUE(RunTask(false, u"TrigLevel").Succeeded());
    EXPECT_EQ(Triggers().Triggers().GetCount(), 0);
}

}  // namespace
