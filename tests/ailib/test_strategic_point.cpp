// Strategic and bonus points: handing stock out with the map markers, the
// saved records, the players' sets with their supply searches, and the two
// point files in both key forms.

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "ailib/MarkerServices.h"
#include "ailib/StrategicPoint.h"
#include "Engine/core/Config.h"
#include "tests/units/UnitTestUtil.h"

namespace {

// Four corners beginning at the lower one, without repeating the first at the end; the record test
// below relies on that count.
CPolygon Square(double x, double y, double side) {
    CPolygon p;
    p.AddPoint({x, y});
    p.AddPoint({x + side, y});
    p.AddPoint({x + side, y + side});
    p.AddPoint({x, y + side});
    return p;
}

struct Marker {
    int32_t type;
    Point2d where;
    // Compares type and place exactly, which is enough because the expected place is the very
    // value the point was made with.
    bool operator==(const Marker&) const = default;
};

// Records the markers raised while it lives.
class RecordingMarkers {
public:
    RecordingMarkers() {
        // The hook keeps the address of this object, so the recorder must stay where it was built
        // and must not be copied.
        MarkerServices().addAtPoint = [this](int32_t type, const Point2d& where) { raised.push_back({type, where}); };
    }
    // Puts back the default hooks, not those set before, so recorders are not meant to be nested.
    ~RecordingMarkers() { MarkerServices() = MarkerHooks(); }
    std::vector<Marker> raised;
};

// The pointer is good only while the string lives unchanged.
const uint8_t* Data(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

}  // namespace

// The five cases of taking stock, for each of the three stocks, with a
// recording marker seam and with none.
TEST(StrategicPointSupply, TakingStockRaisesTheMarkersOfTheStockBeforeTheCall) {
    // A case gives the stock before the call, the amount asked for, what the call returns, what
    // remains and the marker expected.
    struct Case {
        double stock, amount, taken, left;
        int32_t marker;  // 0: none
    };
    // A request that uses up the stock, or more, raises kMarkerLowResources: 40 with 100 asked
    // hands out 40. If something is left, a small stock such as 900 raises kMarkerSPLowResources
    // and 5000 raises none. The case of 1500 ends at 800 without a marker, though a stock of 900
    // raises one.
    const Case cases[] = {
        {5000, 100, 100, 4900, 0},
        {900, 100, 100, 800, kMarkerSPLowResources},
        {100, 100, 100, 0, kMarkerLowResources},
        {40, 100, 40, 0, kMarkerLowResources},
        {0, 0, 0, 0, kMarkerLowResources},
        {1500, 700, 700, 800, 0},  // tested before the subtraction
        {50, -10, -10, 60, kMarkerSPLowResources},  // a negative amount makes the stock grow
    };
    using Take = double (CStrategicPoint::*)(double);
    // Pointers to members let one table of cases run over all three stocks, each with its own
    // function and field.
    const struct {
        const char* name;
        Take take;
        double CStrategicPoint::*stock;
    } stocks[] = {{"food", &CStrategicPoint::TakeFood, &CStrategicPoint::mFood},
                  {"ammo", &CStrategicPoint::TakeAmmo, &CStrategicPoint::mAmmo},
                  {"fuel", &CStrategicPoint::TakeFuel, &CStrategicPoint::mFuel}};
    for (bool withSeam : {true, false}) {
        for (const auto& s : stocks) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(s.name) + " stock " + std::to_string(c.stock) + " amount " +
                             std::to_string(c.amount) + (withSeam ? " with markers" : " without"));
                std::optional<RecordingMarkers> markers;
                // Built in place inside the optional, because the hook holds its address. It is
                // destroyed at the end of each case, so markers do not carry over into the next.
                if (withSeam) markers.emplace();
                CStrategicPoint point(u"p", {7, 8}, Square(0, 0, 10), u"", u"", 1, 1, 2, 3);
                // Replaces only the stock under test; the other two keep their small values from
                // the constructor.
                point.*s.stock = c.stock;
                EXPECT_EQ((point.*s.take)(c.amount), c.taken);
                EXPECT_EQ(point.*s.stock, c.left);
                // Without a recorder only the amounts can be checked; taking stock must then work
                // with no marker hook set.
                if (withSeam) {
                    const std::vector<Marker> expected =
                        c.marker ? std::vector<Marker>{{c.marker, {7, 8}}} : std::vector<Marker>{};
                    // Compares the whole list, so a second marker, or one at another place, fails
                    // as well.
                    EXPECT_EQ(markers->raised, expected);
                }
            }
        }
    }
}

TEST(StrategicPointRecords, WriteFieldByFieldAndRoundTripByteForByte) {
    CStrategicPoint point(u"Mill", {1.5, -2.25}, Square(0, 0, 4), u"obj", u"shot.png", 1, 10, 20, 30);
    // Index, owner and display name are not given to the constructor, so they are set here to
    // values that stand out in the record.
    point.mIndex = 3;
    point.mOwner = 2;
    point.mDisplayName = u"The mill";
    ByteImage expected;
    // Order counts: the version byte, index, name, owner, the three stocks as doubles, the
    // position and the two texts.
    expected.u8(0).i32(3).text(u"Mill").i32(2).f64(10).f64(20).f64(30).point(1.5, -2.25).text(u"obj").text(u"shot.png");
    // The outline is a record within the record, with its own version byte and corner count. The
    // two points after the four corners equal the square's lowest and highest corner.
    expected.u8(0).i32(4).point(0, 0).point(4, 0).point(4, 4).point(0, 4).point(0, 0).point(4, 4).i32(0);
    // The number and the display name come after the outline, so a reader has to get through the
    // outline completely to reach them.
    expected.i32(1).text(u"The mill");
    const Bytes saved = SavedBytes(point);
    EXPECT_EQ(saved, expected.bytes);

    CSaveBuffer in;
    AssignBytes(in, saved);
    CStrategicPoint loaded;
    ASSERT_TRUE(loaded.Load(&in));
    // Load must stop exactly at the end of its own record; in a longer save the next one would
    // start there.
    EXPECT_EQ(in.GetReadPos(), saved.size());
    EXPECT_EQ(SavedBytes(loaded), saved);

    CBonusPoint bonus(u"Well", u"o", u"s", {3, 4}, 1, u"TXT_BONUS");
    bonus.mIndex = 1;
    bonus.mOwner = 0;
    bonus.mDisplayName = u"A well";
    ByteImage bonusBytes;
    // A bonus point starts with 0x42 and has another order: the position comes before the two
    // texts, and there are no stocks or outline.
    bonusBytes.u8(0x42).i32(1).text(u"Well").i32(0).point(3, 4).text(u"o").text(u"s").i32(1).text(u"TXT_BONUS");
    bonusBytes.text(u"A well");
    EXPECT_EQ(SavedBytes(bonus), bonusBytes.bytes);
    // The buffer is used a second time, so assigning must start reading from the beginning again.
    AssignBytes(in, bonusBytes.bytes);
    CBonusPoint bonusLoaded;
    ASSERT_TRUE(bonusLoaded.Load(&in));
    EXPECT_EQ(SavedBytes(bonusLoaded), bonusBytes.bytes);
}

TEST(StrategicPointRecords, RefuseNewerVersionsAndShortRecordsLeavingThePointAlone) {
    struct Case {
        const char* name;
        uint8_t version;
        bool bonus;
        bool reads;
    };
    // Bonus points load up to and including 0x42, the version they are saved with. Strategic
    // points are saved with 0, and 1 is already refused.
    const Case cases[] = {{"bonus version 0", 0, true, true},
                          {"bonus version 0x42", 0x42, true, true},
                          {"bonus version 0x43", 0x43, true, false},
                          {"bonus version 0xFF", 0xFF, true, false},
                          {"point version 0", 0, false, true},
                          {"point version 1", 1, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes;
        if (c.bonus) {
            CBonusPoint source(u"b", u"", u"", {1, 2}, 0, u"");
            bytes = SavedBytes(source);
        } else {
            CStrategicPoint source(u"p", {1, 2}, Square(0, 0, 1), u"", u"", 0, 1, 1, 1);
            bytes = SavedBytes(source);
        }
        // Both records begin with their version, so changing byte 0 leaves the rest of the record
        // whole and any refusal is due to the version.
        bytes[0] = c.version;
        CSaveBuffer in;
        AssignBytes(in, bytes);
        if (c.bonus) {
            CBonusPoint target;
            // A mark to show whether Load wrote to the point: it must still be there after a
            // refusal and be replaced after a success.
            target.mName = u"kept";
            EXPECT_EQ(target.Load(&in) != 0, c.reads);
            EXPECT_EQ(target.mName, c.reads ? u"b" : u"kept");
        } else {
            CStrategicPoint target;
            target.mName = u"kept";
            EXPECT_EQ(target.Load(&in) != 0, c.reads);
            EXPECT_EQ(target.mName, c.reads ? u"p" : u"kept");
        }
    }
    // Every cut of a whole record is refused.
    CStrategicPoint source(u"p", {1, 2}, Square(0, 0, 1), u"id", u"s", 0, 1, 1, 1);
    const Bytes whole = SavedBytes(source);
    // Length 0 is included; the full length is left out, since that one loads.
    for (size_t n = 0; n < whole.size(); ++n) {
        CSaveBuffer in;
        AssignBytes(in, Bytes(whole.begin(), whole.begin() + long(n)));
        CStrategicPoint target;
        EXPECT_FALSE(target.Load(&in)) << n;
    }
}

TEST(StrategicPointSets, ResolveTheirIndexesInTheSourceList) {
    // The list owns the points and the sets hold plain pointers to them, so the list must outlive
    // every set used here.
    StrategicPointList list;
    for (int i = 0; i < 3; ++i) {
        list.push_back(std::make_unique<CStrategicPoint>(u"p", Point2d{}, CPolygon(), u"", u"", 0, 0, 0, 0));
        // The index has to match the place in the list, because a saved set names its points by
        // index alone.
        list.back()->mIndex = i;
    }
    CStrategicPointSet set(&list);
    set.Add(list[2].get());
    set.Add(list[0].get());
    const Bytes saved = SavedBytes(set);
    // Version, count and then the indexes in the order of adding, 2 before 0; they are not sorted.
    EXPECT_EQ(saved, ByteImage().u8(0).i32(2).i32(2).i32(0).bytes);
    struct Case {
        const char* name;
        Bytes bytes;
        bool withSource;
        bool reads;
    };
    // The huge count comes with a single index behind it, so it has to be refused against the
    // bytes that are left. The saved set is also tried without a list, where its good indexes
    // cannot be turned into points.
    const Case cases[] = {
        {"what was saved", saved, true, true},
        {"index 5 of 3", ByteImage().u8(0).i32(1).i32(5).bytes, true, false},
        {"index -1", ByteImage().u8(0).i32(1).i32(-1).bytes, true, false},
        {"no source to resolve in", saved, false, false},
        {"a count beyond the bytes left", ByteImage().u8(0).i32(0x3FFFFFFF).i32(0).bytes, true, false},
        {"a negative count", ByteImage().u8(0).i32(-1).bytes, true, false},
        {"version 1", ByteImage().u8(1).i32(0).bytes, true, false},
        {"empty", ByteImage().u8(0).i32(0).bytes, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CStrategicPointSet target(c.withSource ? &list : nullptr);
        // Put in beforehand to tell the outcomes apart: a good record replaces it, even an empty
        // one, and a refused record leaves it as the only point.
        target.Add(list[1].get());
        CSaveBuffer in;
        AssignBytes(in, c.bytes);
        EXPECT_EQ(target.Load(&in) != 0, c.reads);
        if (c.reads)
            EXPECT_EQ(SavedBytes(target), c.bytes);
        else
            EXPECT_EQ(target.GetPoints(), std::vector<CStrategicPoint*>{list[1].get()});
    }
    EXPECT_TRUE(set.Remove(list[2].get()));
    // The point is no longer in the set, so a second removal reports false and changes nothing.
    EXPECT_FALSE(set.Remove(list[2].get()));
    EXPECT_EQ(set.GetPoints(), std::vector<CStrategicPoint*>{list[0].get()});
}

TEST(StrategicPointSets, SupplySearchesSkipEmptyStocksAndKeepTheFirstOfEqualDistances) {
    StrategicPointList list;
    // Makes a point in the middle of a 10 m square and returns a plain pointer. It stays valid as
    // the list grows, since each point is allocated on its own.
    auto add = [&](Point2d at, double food, double ammo, double fuel) {
        list.push_back(std::make_unique<CStrategicPoint>(u"p", at, Square(at.x - 5, at.y - 5, 10), u"", u"", 0, food,
                                                         ammo, fuel));
        return list.back().get();
    };
    CStrategicPoint* west = add({-10, 0}, 0, 5, 5);   // no food
    CStrategicPoint* east = add({10, 0}, 5, 5, 5);
    CStrategicPoint* far = add({100, 0}, 5, 0, 5);    // no ammunition
    CStrategicPoint* north = add({0, 10}, 5, 5, 0);   // no fuel
    CStrategicPointSet set(&list);
    // The order of adding settles ties in the searches below, so west must come before east and
    // east before north.
    for (CStrategicPoint* p : {west, east, far, north}) set.Add(p);
    const Point2d origin{0, 0};
    EXPECT_EQ(set.FindNearestFuelPoint(origin), west);  // west and east tie: west comes first
    EXPECT_EQ(set.FindNearestAmmoPoint(origin), west);
    EXPECT_EQ(set.FindNearestFoodPoint(origin), east);  // east and north tie: east comes first
    // The point at this very place has no ammunition and is passed over; east, 90 m away, beats
    // north at about 100.5 m.
    EXPECT_EQ(set.FindNearestAmmoPoint({100, 0}), east);
    EXPECT_EQ(set.FindFuelPointAt({100, 2}), far);
    // The position lies inside the outline of far, whose square runs from 95 to 105 and -5 to 5,
    // but an empty stock counts as no point at all.
    EXPECT_EQ(set.FindAmmoPointAt({100, 2}), nullptr);
    EXPECT_EQ(set.FindFoodPointAt({-10, 0}), nullptr);
    // Found by the outline and not by the distance: north's square covers y from 5 to 15.
    EXPECT_EQ(set.FindFoodPointAt({0, 12}), north);
    // A set without points or a source list answers with null.
    EXPECT_EQ(CStrategicPointSet().FindNearestFuelPoint(origin), nullptr);
}

namespace {

// Three children: a complete point, one with only two corners and one under another element name
// with most attributes missing.
const char* kStrategicFile =
    "<STRATEGIC_POINTS>\n"
    "\t<POINT  Name=\"Mill\"\n\t\tObjectID=\"obj\" ScreenShot=\"shot\"\n\t\tx=\"12.50\" y=\"-4.00\"\n"
    "\t\tVisible=\"1\" \n\t\tFood=\"1000.75\" Ammo=\"200.00\" Fuel=\"3.50\">\n"
    "\t\t\t<PNT x=\"0.000000\" y=\"0.000000\"/>\n\t\t\t<PNT x=\"10.000000\" y=\"0.000000\"/>\n"
    "\t\t\t<PNT x=\"0.000000\" y=\"10.000000\"/>\n\t</POINT>\n"
    "\t<POINT Name=\"Two\"><PNT x=\"1\" y=\"1\"/><PNT x=\"2\" y=\"2\"/></POINT>\n"
    "\t<OTHER Name=\"Bare\"><A/><B x=\"5\"/><C y=\"6\"/></OTHER>\n"
    "</STRATEGIC_POINTS>\n";

}  // namespace

TEST(PointFiles, StrategicPointsReadEveryChildWithThreeCornersInEitherKeyForm) {
    ConfigKey text(String(u"STRATEGIC_POINTS"));
    ASSERT_TRUE(text.loadFromBytes(Data(kStrategicFile), std::strlen(kStrategicFile), String()));
    std::vector<uint8_t> binary;
    // Written from the key just loaded, so both rounds below read the same content and can share
    // their checks.
    ASSERT_TRUE(text.writeBinary(binary));
    const std::string textBytes = kStrategicFile;
    for (bool asBinary : {false, true}) {
        SCOPED_TRACE(asBinary ? "binary" : "text");
        std::vector<StrategicPointEntry> points;
        ASSERT_TRUE(asBinary ? ReadStrategicPointsBytes(binary.data(), binary.size(), points)
                             : ReadStrategicPointsBytes(Data(textBytes), textBytes.size(), points));
        // The child named Two is dropped for having fewer than three corners, and reading goes on
        // with the next one.
        ASSERT_EQ(points.size(), 2u);
        const StrategicPointEntry& mill = points[0];
        EXPECT_EQ(mill.name, u"Mill");
        EXPECT_EQ(mill.objectId, u"obj");
        EXPECT_EQ(mill.screenShot, u"shot");
        EXPECT_EQ(mill.visible, 1);
        EXPECT_EQ(mill.food, 1000.75f);  // as read: the editor keeps it
        EXPECT_EQ(mill.ammo, 200.0f);
        EXPECT_EQ(mill.fuel, 3.5f);
        EXPECT_EQ(mill.position, (Point2d{12.5, -4}));
        ASSERT_EQ(mill.outline.GetCount(), 3);
        EXPECT_EQ(mill.outline.GetPoint(1), (Point2d{10, 0}));
        const StrategicPointEntry& bare = points[1];  // any names, defaults for what is missing
        EXPECT_EQ(bare.name, u"Bare");
        EXPECT_EQ(bare.objectId, u"");
        EXPECT_EQ(bare.visible, 0);
        EXPECT_EQ(bare.food, 0.0f);
        // A corner that lacks a coordinate gets 0 for it and still counts towards the three.
        EXPECT_EQ(bare.outline.GetPoint(1), (Point2d{5, 0}));
        EXPECT_EQ(bare.outline.GetPoint(2), (Point2d{0, 6}));
    }
}

TEST(PointFiles, BonusPointsReadEveryChildAndNotTheirChildren) {
    const std::string file =
        "<BONUS_POINTS>\n"
        "<BONUS Name=\"Well\" ObjectID=\"o\" ScreenShot=\"s\" Visible=\"1\" BonusTextID=\"TXT\" x=\"1.5\" y=\"2\">"
        "<INNER Name=\"not read\"/></BONUS>\n"
        "<ANY/>\n"
        "</BONUS_POINTS>\n";
    std::vector<BonusPointEntry> points;
    ASSERT_TRUE(ReadBonusPointsBytes(Data(file), file.size(), points));
    // The element nested in the first bonus is not a point of its own, while the one without any
    // attributes is, with empty texts and zeros.
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].name, u"Well");
    EXPECT_EQ(points[0].objectId, u"o");
    EXPECT_EQ(points[0].screenShot, u"s");
    EXPECT_EQ(points[0].visible, 1);
    EXPECT_EQ(points[0].bonusTextId, u"TXT");
    EXPECT_EQ(points[0].position, (Point2d{1.5, 2}));
    EXPECT_EQ(points[1].name, u"");
    EXPECT_EQ(points[1].position, (Point2d{0, 0}));
}

TEST(PointFiles, AnotherRootOrBrokenBytesFailInEitherKeyForm) {
    // Begins with one entry, so the empty list after the refusal shows that old entries are
    // cleared as well.
    std::vector<StrategicPointEntry> points{StrategicPointEntry{}};
    const std::string otherRoot = "<BONUS_POINTS><P/></BONUS_POINTS>";
    EXPECT_FALSE(ReadStrategicPointsBytes(Data(otherRoot), otherRoot.size(), points));
    EXPECT_TRUE(points.empty());
    // Cut off inside a tag, so it already fails as XML, before any root can be compared.
    const std::string broken = "<STRATEGIC_POINTS><POINT";
    EXPECT_FALSE(ReadStrategicPointsBytes(Data(broken), broken.size(), points));
    // No bytes at all must be refused without reading through the null pointer.
    EXPECT_FALSE(ReadStrategicPointsBytes(nullptr, 0, points));
    std::vector<BonusPointEntry> bonus;
    EXPECT_FALSE(ReadBonusPointsBytes(Data(broken), broken.size(), bonus));
    // The binary form carries its own root name: it is no point file either.
    ConfigKey key(String(u"BONUS_POINTS"));
    ASSERT_TRUE(key.loadFromBytes(Data(otherRoot), otherRoot.size(), String()));
    std::vector<uint8_t> binary;
    ASSERT_TRUE(key.writeBinary(binary));
    WString why;
    // ParseStrategicPoints also gives the reason, which shows that the bytes were readable and
    // only the root was wrong.
    EXPECT_FALSE(ParseStrategicPoints(binary.data(), binary.size(), points, why));
    EXPECT_TRUE(points.empty());
    EXPECT_EQ(why, u"has another root than STRATEGIC_POINTS");
}
