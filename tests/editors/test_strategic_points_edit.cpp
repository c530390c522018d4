// The strategic points editor through the engine's slots (outlining,
// selecting, dragging the position and corners, Ctrl placing, Escape and
// Delete) and StrategicPoints.xml: its exact text, its escaping, and the
// level save and load, read back by the AI world's reader as well.

#include <fstream>
#include <sstream>

#include "EditorsTestEnv.h"
#include "Engine/editors/RecordText.h"
#include "Engine/interface/LevelSave.h"

namespace {

using namespace edtest;

StrategicPointParams Rec(const char16_t* name, const char16_t* objectId = u"", const char16_t* shot = u"",
                         float food = 1000, float ammo = 1000, float fuel = 1000) {
    StrategicPointParams p{};
    CopyRecordText(p.name, name);
    CopyRecordText(p.objectId, objectId);
    CopyRecordText(p.screenShot, shot);
    p.food = food;
    p.ammo = ammo;
    p.fuel = fuel;
    return p;
}

std::vector<StrategicPointEntry> ReadText(const std::string& text) {
    std::vector<StrategicPointEntry> out;
    EXPECT_TRUE(ReadStrategicPointsBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size(), out));
    return out;
}

TEST(StrategicPointsFile, PointAByteForByteAndLongNumbers) {
    CPolygon outline;
    for (Point2d p : {Point2d{0, 0}, Point2d{10, 0}, Point2d{0, 10}})
        outline.AddPoint(p);
    StrategicPointList points;
    points.push_back(std::make_unique<CStrategicPoint>(u"A", Point2d{1, 2}, outline, u"", u"", 0, 1000, 1000, 1000));
    EXPECT_EQ(StrategicPointsFileText(points),
              "<STRATEGIC_POINTS>\r\n"
              "\t<POINT  Name=\"A\"\r\n"
              "\t\tObjectID=\"\" ScreenShot=\"\"\r\n"
              "\t\tx=\"1.00\" y=\"2.00\"\r\n"
              "\t\tVisible=\"0\" \r\n"
              "\t\tFood=\"1000.00\" Ammo=\"1000.00\" Fuel=\"1000.00\">\r\n"
              "\t\t\t<PNT x=\"0.000000\" y=\"0.000000\"/>\r\n"
              "\t\t\t<PNT x=\"10.000000\" y=\"0.000000\"/>\r\n"
              "\t\t\t<PNT x=\"0.000000\" y=\"10.000000\"/>\r\n"
              "\t</POINT>\r\n"
              "</STRATEGIC_POINTS>\r\n");
    EXPECT_EQ(StrategicPointsFileText({}), "<STRATEGIC_POINTS>\r\n</STRATEGIC_POINTS>\r\n");
    // Numbers of any length keep the line whole; beyond single precision
    // they are no numbers a reader takes.
    points.front()->mFood = 1e300;
    points.front()->mPosition.x = -1e300;
    const std::string text = StrategicPointsFileText(points);
    const size_t x = text.find("\t\tx=\"-1"), food = text.find("\t\tFood=\"1");
    ASSERT_NE(x, std::string::npos);
    ASSERT_NE(food, std::string::npos);
    EXPECT_EQ(text.substr(x + 6 + 301, 15), ".00\" y=\"2.00\"\r\n");  // 1e300 has 301 digits
    EXPECT_EQ(text.substr(food + 8 + 301, 19), ".00\" Ammo=\"1000.00\"");
    std::vector<StrategicPointEntry> read;
    WString why;
    EXPECT_FALSE(ParseStrategicPoints(reinterpret_cast<const uint8_t*>(text.data()), text.size(), read, why));
    EXPECT_EQ(why.find(u"point 0: Food=\"1"), 0u) << WideToUtf8(why);
}

TEST(StrategicPointsFile, HostileTextsRoundTrip) {
    CPolygon outline;
    for (Point2d p : {Point2d{0, 0}, Point2d{10, 0}, Point2d{0, 10}})
        outline.AddPoint(p);
    const WString names[] = {u"say \"hi\"", u"a<b>c", u"fish & chips", u"\u0422\u043e\u0447\u043a\u0430 \u2116 1",
                             u"'quoted' &amp; <!-- -->"};
    StrategicPointList points;
    for (const WString& n : names)
        points.push_back(std::make_unique<CStrategicPoint>(n, Point2d{5, 5}, outline, n + u"#id", u"<" + n, 1, 1.5,
                                                           2.25, 3));
    const std::vector<StrategicPointEntry> read = ReadText(StrategicPointsFileText(points));
    ASSERT_EQ(read.size(), std::size(names));
    for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].name, names[i]);
        EXPECT_EQ(read[i].objectId, names[i] + u"#id");
        EXPECT_EQ(read[i].screenShot, u"<" + names[i]);
        EXPECT_EQ(read[i].visible, 1);
        EXPECT_FLOAT_EQ(read[i].ammo, 2.25f);
        EXPECT_EQ(read[i].outline.GetCount(), 3);
    }
}

class PointsTest : public EditorsEngineTest {
protected:
    PointsTest() { startLevel = u"PointLevel"; }
    void Started() override {
        ASSERT_EQ(engine->SetSubEditor(4, 1), 1);
        ASSERT_EQ(Points().GetMode(), 1);
    }
    void Outline(std::initializer_list<Point2d> corners, const StrategicPointParams& p) {
        for (const Point2d& c : corners) {
            At(c.x, c.y);
            ASSERT_EQ(engine->PlaceStrategicPoint(&p, 0), 1);
        }
        At(0, 0);
        ASSERT_EQ(engine->PlaceStrategicPoint(&p, 1), 1);
    }
    void Press(double x, double y, int32_t keys = kLeft) {
        At(x, y);
        Mouse(keys, kDown);
    }
    fs::path File() const { return assets / "World" / "PointLevel" / "StrategicPoints.xml"; }
    std::string OnDisk() const {
        std::ifstream in(File(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_F(PointsTest, OutliningSelectingAndDragging) {
    // Without a current point the read-back record holds the defaults.
    StrategicPointParams shown{};
    EXPECT_EQ(engine->GetStrategicPoint(&shown), 0);
    engine->StrategicPointsKey(27);
    EXPECT_EQ(RecordText(Points().Params().objectId), u"ObjectID");
    EXPECT_EQ(RecordText(Points().Params().screenShot), u"ScreenShot");
    EXPECT_EQ(Points().Params().food, 1000.0f);
    EXPECT_EQ(Points().Params().fuel, 1000.0f);

    // A square of side 10: its centre, not visible, current.
    Outline({{100, 100}, {110, 100}, {110, 110}, {100, 110}}, Rec(u"Mill", u"obj_mill", u"mill.png", 500, 400, 300));
    ASSERT_EQ(Points().Points().size(), 1u);
    const CStrategicPoint& mill = *Points().Points()[0];
    EXPECT_EQ(mill.mPosition, (Point2d{105, 105}));
    EXPECT_EQ(mill.mVisible, 0);
    EXPECT_EQ(mill.mOutline.GetCount(), 4);
    EXPECT_EQ(Points().GetCurrent(), &mill);
    ASSERT_EQ(engine->GetStrategicPoint(&shown), 1);
    EXPECT_EQ(RecordText(shown.name), u"Mill");
    EXPECT_EQ(RecordText(shown.screenShot), u"mill.png");
    EXPECT_EQ(shown.ammo, 400.0f);
    // Finishing with two corners makes nothing and deselects.
    Outline({{300, 300}, {310, 300}}, Rec(u"Two"));
    EXPECT_EQ(Points().Points().size(), 1u);
    EXPECT_EQ(engine->GetStrategicPoint(&shown), 0);

    // A click inside selects; a press within 3 m of the position and a drag
    // move the position, not the outline.
    Press(101, 101);
    Mouse(0, kUp);
    ASSERT_EQ(Points().GetCurrent(), &mill);
    Press(107, 103.5);
    EXPECT_EQ(Points().GetSelection(), CStrategicPointsEdit::kPosition);
    At(117, 108.5);
    EXPECT_EQ(Mouse(kLeft, kMove), 1);
    Mouse(0, kUp);
    EXPECT_EQ(Points().GetSelection(), CStrategicPointsEdit::kNothing);
    EXPECT_EQ(mill.mPosition, (Point2d{115, 110}));
    EXPECT_EQ(mill.mOutline.GetPoint(0), (Point2d{100, 100}));
    // Moving without a held handle changes nothing.
    At(130, 130);
    EXPECT_EQ(Mouse(kLeft, kMove), 0);
    // A corner is a handle too: its drag moves it and the bounds follow.
    Press(98.5, 111);
    EXPECT_EQ(Points().GetSelection(), 3);
    At(93.5, 116);
    Mouse(kLeft, kMove);
    Mouse(0, kUp);
    EXPECT_EQ(mill.mOutline.GetPoint(3), (Point2d{95, 115}));
    EXPECT_DOUBLE_EQ(mill.mOutline.GetBounds().minX, 95.0);
    // Ctrl with a left press puts the position at the cursor.
    Press(102, 104, kLeft | kCtrl);
    EXPECT_EQ(mill.mPosition, (Point2d{102, 104}));
    // Texts from a file longer than the record's fields are cut, terminated.
    Points().Points()[0]->mObjectId = WString(400, u'o');
    Points().Points()[0]->mScreenShot = WString(259, u's');
    Points().Select(Points().Points()[0].get());
    ASSERT_EQ(engine->GetStrategicPoint(&shown), 1);
    EXPECT_EQ(RecordText(shown.objectId), WString(259, u'o'));
    EXPECT_EQ(shown.objectId[259], u'\0');
    EXPECT_EQ(RecordText(shown.screenShot), WString(259, u's'));
    // A press outside every outline deselects.
    Press(300, 300);
    EXPECT_EQ(Points().GetCurrent(), nullptr);
    // Without a ground point a press does nothing.
    NoPoint();
    EXPECT_EQ(Mouse(kLeft, kDown), 0);

    // Escape drops collected corners; Delete removes the current point.
    At(400, 400);
    const StrategicPointParams next = Rec(u"Farm");
    engine->PlaceStrategicPoint(&next, 0);
    EXPECT_EQ(Points().GetConstruction().GetCount(), 1);
    EXPECT_EQ(engine->StrategicPointsKey(27), 1);
    EXPECT_EQ(Points().GetConstruction().GetCount(), 0);
    Press(101, 101);
    ASSERT_EQ(Points().GetCurrent(), &mill);
    EXPECT_EQ(engine->StrategicPointsKey(46), 1);
    EXPECT_TRUE(Points().Points().empty());
    EXPECT_EQ(engine->StrategicPointsKey(65), 0);
}

// Corners collected in place mode are no point once the mode changes, and
// the change says it dropped them.
TEST_F(PointsTest, AChangeOfModeDropsTheCornersCollected) {
    ASSERT_EQ(engine->SetSubEditor(4, 3), 1);
    const StrategicPointParams mill = Rec(u"Mill", u"obj_mill", u"mill.png", 500, 400, 300);
    for (const Point2d& c : {Point2d{100, 100}, Point2d{110, 100}}) {
        At(c.x, c.y);
        ASSERT_EQ(engine->PlaceStrategicPoint(&mill, 0), 1);
    }
    EXPECT_EQ(Points().GetConstruction().GetCount(), 2);
    ASSERT_EQ(engine->SetSubEditor(4, 1), kSubEditorDroppedCorners);
    EXPECT_EQ(Points().GetConstruction().GetCount(), 0);
    ASSERT_EQ(engine->SetSubEditor(4, 3), kSubEditorDone);
    ASSERT_EQ(engine->SetSubEditor(4, 1), kSubEditorDone) << "no corners, none dropped";
    ASSERT_EQ(engine->SetSubEditor(4, 3), 1);
    Outline({{100, 100}, {110, 100}, {110, 110}}, mill);
    ASSERT_EQ(Points().Points().size(), 1u);
    EXPECT_EQ(Points().Points()[0]->mOutline.GetCount(), 3);
}

TEST_F(PointsTest, TheLevelThreadsSaveAndReadThePointsFile) {
    const WString hostile = u"Mill \"A\" <&> \u041c\u0435\u043b\u044c\u043d\u0438\u0446\u0430";
    Outline({{100, 100}, {110, 100}, {110, 110}, {100, 110}}, Rec(hostile.c_str(), u"o&d", u"<shot>"));
    Outline({{200, 100}, {220, 100}, {210, 120}}, Rec(u"Farm", u"", u"", 10, 20, 30));
    ASSERT_TRUE(RunTask(true, u"PointLevel").Succeeded());
    const std::string saved = OnDisk();
    ASSERT_NE(saved.find("Name=\"Farm\""), std::string::npos);
    // The AI world's reader reads what the editor wrote.
    const std::vector<StrategicPointEntry> ai = ReadText(saved);
    ASSERT_EQ(ai.size(), 2u);
    EXPECT_EQ(ai[0].name, hostile);
    EXPECT_EQ(ai[0].objectId, u"o&d");
    EXPECT_EQ(ai[1].fuel, 30.0f);

    // Loading replaces the points; a second save is the same file.
    Outline({{300, 300}, {310, 300}, {305, 310}}, Rec(u"Extra"));
    ASSERT_TRUE(RunTask(false, u"PointLevel").Succeeded());
    ASSERT_EQ(Points().Points().size(), 2u);
    EXPECT_EQ(Points().Points()[0]->mName, hostile);
    EXPECT_EQ(Points().Points()[0]->mScreenShot, u"<shot>");
    EXPECT_EQ(Points().Points()[1]->mIndex, 1);
    EXPECT_EQ(Points().GetCurrent(), nullptr);
    ASSERT_TRUE(RunTask(true, u"PointLevel").Succeeded());
    EXPECT_EQ(OnDisk(), saved);

    // Points and corners of any element names are read; a point with two
    // corners, which the reader skips and the next save would drop, refuses
    // the load by the file's name.
    const std::string three =
        "<P Name=\"Three\" x=\"4\"><C x=\"1\" y=\"1\"/><C x=\"2\" y=\"1\"/><C x=\"2\" y=\"2\"/></P>";
    {
        std::ofstream out(File(), std::ios::binary | std::ios::trunc);
        out << "<STRATEGIC_POINTS><POINT Name=\"Two\"><PNT x=\"1\" y=\"1\"/><PNT x=\"2\" y=\"1\"/></POINT>" + three +
                   "</STRATEGIC_POINTS>";
    }
    const EngineTaskResult two = RunTask(false, u"PointLevel");
    EXPECT_FALSE(two.Succeeded());
    EXPECT_NE(WideToUtf8(two.detail).find("PointLevel\\StrategicPoints.xml"), std::string::npos)
        << WideToUtf8(two.detail);
    {
        std::ofstream out(File(), std::ios::binary | std::ios::trunc);
        out << "<STRATEGIC_POINTS>" + three + "</STRATEGIC_POINTS>";
    }
    ASSERT_TRUE(RunTask(false, u"PointLevel").Succeeded());
    ASSERT_EQ(Points().Points().size(), 1u);
    EXPECT_EQ(Points().Points()[0]->mName, u"Three");
    EXPECT_EQ(Points().Points()[0]->mIndex, 0);
    EXPECT_EQ(Points().Points()[0]->mPosition.x, 4.0);
    EXPECT_EQ(Points().Points()[0]->mFood, 0.0);
    // A file of another root was read as no points before, and the next
    // save wrote them over it: the load is refused by its name.
    {
        std::ofstream out(File(), std::ios::binary | std::ios::trunc);
        out << "<OTHER/>";
    }
    const EngineTaskResult refused = RunTask(false, u"PointLevel");
    EXPECT_FALSE(refused.Succeeded());
    EXPECT_NE(WideToUtf8(refused.detail).find("PointLevel\\StrategicPoints.xml"), std::string::npos)
        << WideToUtf8(refused.detail);
    EXPECT_EQ(Points().Points().size(), 1u);

    // A save that cannot write the file fails, names it and keeps the old one.
    const std::string old = OnDisk();
    ASSERT_EQ(engine->SetSubEditor(4, 1), 1);
    Outline({{100, 100}, {110, 100}, {110, 110}}, Rec(u"New"));
    CLevelSaveTransaction::sFailWrite = [](const WString& path) {
        return WideToUtf8(path).find("StrategicPoints.xml") != std::string::npos;
    };
    const EngineTaskResult failed = RunTask(true, u"PointLevel");
    CLevelSaveTransaction::sFailWrite = nullptr;
    EXPECT_FALSE(failed.Succeeded());
    EXPECT_NE(WideToUtf8(failed.detail).find("StrategicPoints"), std::string::npos) << WideToUtf8(failed.detail);
    EXPECT_EQ(OnDisk(), old);
}

}  // namespace
