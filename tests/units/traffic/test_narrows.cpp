// Narrows found between two areas (banks either side of a gap, as a
// causeway's), the passes ways make through them, and whose turn it is.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

#include "Engine/math/Polygon.h"
#include "Engine/units/traffic/Narrows.h"

namespace {

constexpr double kWidest = 3.0;  // the gap to pass is 2 x 3 + 8 = 14 m

std::unique_ptr<CPolygon> Ring(std::initializer_list<Point2d> corners) {
    auto ring = std::make_unique<CPolygon>();
    for (const Point2d& c : corners) ring->AddPoint(c);
    return ring;
}

CPolygon Way(std::initializer_list<Point2d> points) {
    CPolygon way;
    for (const Point2d& p : points) way.AddPoint(p);
    return way;
}

// Two banks 40 m long along x with a gap of gapWidth between y = 0 and
// y = gapWidth; the north bank's west end turns away north-west, as a
// river bank does at a causeway's mouth.
struct Banks {
    explicit Banks(double gapWidth) {
        north = Ring({{0, gapWidth}, {40, gapWidth}, {40, gapWidth + 30}, {-20, gapWidth + 40}});
        south = Ring({{0, 0}, {0, -30}, {40, -30}, {40, 0}});
    }
    std::vector<const CPolygon*> Areas() const { return {north.get(), south.get()}; }
    std::unique_ptr<CPolygon> north, south;
};

double Along(const NarrowStretch& n, const Point2d& p) { return n.area.ToLocal(p).x; }

TEST(Narrows, FoundWhereTwoWidestHullsCannotPass) {
    const struct {
        double gap;
        bool narrow;
    } cases[] = {{6.0, true}, {11.8, true}, {13.5, true}, {14.5, false}, {20.0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gap);
        Banks banks(c.gap);
        CNarrows narrows;
        narrows.Build(banks.Areas(), kWidest);
        ASSERT_EQ(narrows.All().size(), c.narrow ? 1u : 0u);
        if (!c.narrow) continue;
        const NarrowStretch& n = narrows.All().front();
        // Along the gap, across it from bank to bank.
        EXPECT_NEAR(std::fabs(std::sin(double(n.area.heading))), 0.0, 0.02);
        EXPECT_GE(n.area.width, c.gap - 0.01);
        EXPECT_NEAR(n.area.centre.y, c.gap / 2.0, 1.5);
        // From the west end (a little beyond it, where the turned bank is
        // still within the gap) to the east end.
        const double west = std::min(n.entrance[0].x, n.entrance[1].x);
        const double east = std::max(n.entrance[0].x, n.entrance[1].x);
        EXPECT_LE(west, 0.5);
        EXPECT_GT(west, -12.0);
        EXPECT_NEAR(east, 40.0, 0.5);
        for (int end = 0; end < 2; ++end) {
            SCOPED_TRACE(end);
            EXPECT_NEAR(n.area.ToLocal(n.entrance[end]).y, 0.0, 1e-6);
            // Waiting points on the entrance's side, off the way through
            // the narrow, along a bank, apart.
            ASSERT_FALSE(n.waits[end].empty());
            const double outward = end ? 1.0 : -1.0;
            for (size_t k = 0; k < n.waits[end].size(); ++k) {
                const Point2d& w = n.waits[end][k];
                SCOPED_TRACE(testing::Message() << "(" << w.x << ", " << w.y << ")");
                EXPECT_GE(Along(n, w) * outward, 0.0);
                EXPECT_GT(std::fabs(n.area.ToLocal(w).y), n.area.width / 2.0 + 2.9) << "on the way";
                double nearest = 1e30;
                for (const CPolygon* bank : banks.Areas()) {
                    EXPECT_FALSE(bank->Contains(w));
                    nearest = std::min(nearest, Distance(bank->NearestPoint(w), w));
                }
                EXPECT_NEAR(nearest, CNarrows::kWaitOffBank, 0.1);
                if (k > 0) {
                    EXPECT_GE(Distance(w, n.entrance[end]), Distance(n.waits[end][k - 1], n.entrance[end]))
                        << "nearest first";
                    EXPECT_GE(Distance(w, n.waits[end][k - 1]), 8.0);
                }
            }
        }
    }
}

TEST(Narrows, WiderHullsFindMore) {
    Banks banks(16.0);
    CNarrows narrows;
    narrows.Build(banks.Areas(), kWidest);
    EXPECT_TRUE(narrows.IsEmpty());
    narrows.Build(banks.Areas(), 4.5);
    EXPECT_EQ(narrows.All().size(), 1u);
    EXPECT_DOUBLE_EQ(narrows.Gap(), 17.0);
}

// A corner of a bank moved far out, on either axis and to either side:
// the search keeps to the level's ground and a gap around it, so the
// samples stay what that ground allows however far the corner lies, and
// chords are compared with their neighbours alone. Without a ground an
// edge takes a bounded number of samples.
TEST(Narrows, ACornerFarOutCostsNoMoreThanTheGround) {
    const Rect2d ground{-50.0, -50.0, 100.0, 100.0};
    // Each edge's part within the ground and a gap (14 m) of it is at most
    // the diagonal of that square long, a sample a metre.
    const double side = 150.0 + 2.0 * 14.0;
    const size_t perEdge = size_t(std::ceil(side * std::sqrt(2.0))) + 1;
    for (const double far : {1e6, 1e8, 1e10, 1e12})
        for (const double sign : {1.0, -1.0})
            for (const bool onX : {true, false}) {
                SCOPED_TRACE(testing::Message() << (onX ? "x " : "y ") << sign * far);
                Banks banks(6.0);
                std::vector<Point2d> corners = banks.north->GetPoints();
                // The bank's back corner, away from the gap.
                (onX ? corners[2].x : corners[2].y) = sign * far;
                banks.north->Clear();
                for (const Point2d& c : corners) banks.north->AddPoint(c);
                const size_t edges = size_t(banks.north->GetCount() + banks.south->GetCount());
                CNarrows narrows;
                narrows.Build(banks.Areas(), kWidest, &ground);
                EXPECT_LE(narrows.LastWork().samples, edges * perEdge);
                EXPECT_LE(narrows.LastWork().pairs, 50 * narrows.LastWork().chords);
                // Out east or north the gap is as it was.
                if (sign > 0) {
                    EXPECT_EQ(narrows.All().size(), 1u);
                }
                narrows.Build(banks.Areas(), kWidest);
                EXPECT_LE(narrows.LastWork().samples, edges * 65536);
                EXPECT_LE(narrows.LastWork().pairs, 50 * narrows.LastWork().chords);
            }
}

// The ground given changes nothing of what lies on it.
TEST(Narrows, TheGroundFindsWhatTheAreasAloneFind) {
    for (const double gap : {6.0, 11.8, 13.5}) {
        SCOPED_TRACE(gap);
        Banks banks(gap);
        CNarrows alone, onGround;
        alone.Build(banks.Areas(), kWidest);
        const Rect2d ground{-30.0, -40.0, 50.0, 60.0};
        onGround.Build(banks.Areas(), kWidest, &ground);
        ASSERT_EQ(alone.All().size(), onGround.All().size());
        for (size_t k = 0; k < alone.All().size(); ++k) {
            EXPECT_EQ(alone.All()[k].area.centre.x, onGround.All()[k].area.centre.x);
            EXPECT_EQ(alone.All()[k].area.centre.y, onGround.All()[k].area.centre.y);
            EXPECT_EQ(alone.All()[k].area.length, onGround.All()[k].area.length);
            EXPECT_EQ(alone.All()[k].waits[0], onGround.All()[k].waits[0]);
            EXPECT_EQ(alone.All()[k].waits[1], onGround.All()[k].waits[1]);
        }
    }
}

TEST(Narrows, AreasApartOrAThirdInTheGapMakeNone) {
    // The gap is closed by a third area overlapping both banks: no way
    // through it to take in turn, and no pocket where the areas meet.
    Banks banks(10.0);
    auto plug = Ring({{-1, -1}, {41, -1}, {41, 11}, {-1, 11}});
    CNarrows narrows;
    narrows.Build({banks.north.get(), banks.south.get(), plug.get()}, kWidest);
    EXPECT_TRUE(narrows.IsEmpty());
    narrows.Build({banks.north.get()}, kWidest);
    EXPECT_TRUE(narrows.IsEmpty());
}

TEST(Narrows, WaysThroughAndPast) {
    Banks banks(10.0);
    CNarrows narrows;
    narrows.Build(banks.Areas(), kWidest);
    ASSERT_EQ(narrows.All().size(), 1u);
    const NarrowStretch& n = narrows.All().front();
    const int32_t westEnd = n.entrance[0].x < n.entrance[1].x ? 0 : 1;
    const struct {
        const char* name;
        CPolygon way;
        int32_t narrow;
        int32_t from;  // 0 the west entrance, 1 the east one
        double before;
    } cases[] = {
        {"west to east", Way({{-60, 5}, {-30, 5}, {80, 5}}), 0, 0, 30.0 + 30.0 + std::min(n.entrance[0].x, n.entrance[1].x)},
        {"east to west", Way({{90, 5}, {-50, 5}}), 0, 1, 50.0},
        {"starting inside, going east", Way({{20, 5}, {80, 5}}), 0, 0, 0.0},
        {"starting inside, going west", Way({{20, 5}, {-40, 5}}), 0, 1, 0.0},
        {"ending inside", Way({{90, 5}, {20, 5}}), 0, 1, 50.0},
        {"into the mouth and out again", Way({{-30, 5}, {1, 5}, {-30, -40}}), -1, 0, 0.0},
        {"past it", Way({{-30, 50}, {80, 50}}), -1, 0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<NarrowPass> passes = narrows.PassesOnWay(c.way);
        ASSERT_EQ(passes.size(), c.narrow < 0 ? 0u : 1u);
        if (c.narrow < 0) continue;
        const NarrowPass& pass = passes.front();
        EXPECT_EQ(pass.from, c.from == 0 ? westEnd : 1 - westEnd);
        EXPECT_NEAR(pass.before, c.before, 0.5);
    }
}

TEST(Narrows, AWayThroughTwoNarrowsTakesThemInTheOrderItMeetsThem) {
    Banks first(10.0), second(10.0);
    // The second gap 100 m east of the first.
    for (CPolygon* bank : {second.north.get(), second.south.get()})
        for (int i = 0; i < bank->GetCount(); ++i) bank->SetPoint(i, bank->GetPoint(i) + Point2d{100, 0});
    CNarrows narrows;
    narrows.Build({first.north.get(), first.south.get(), second.north.get(), second.south.get()}, kWidest);
    ASSERT_EQ(narrows.All().size(), 2u);
    const std::vector<NarrowPass> passes = narrows.PassesOnWay(Way({{200, 5}, {-50, 5}}));
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_GT(narrows.All()[size_t(passes[0].narrow)].area.centre.x, 100.0) << "the eastern gap first";
    EXPECT_LT(narrows.All()[size_t(passes[1].narrow)].area.centre.x, 100.0);
    EXPECT_LT(passes[0].before, passes[1].before);
    // Through the first, the second is the vehicle's pass; through that,
    // it has none.
    narrows.Note(1, passes[0], {passes[1]});
    ASSERT_TRUE(narrows.Ask(1, passes[0], 0.0));
    ASSERT_NE(narrows.UseOf(1), nullptr);
    EXPECT_EQ(narrows.UseOf(1)->later.size(), 1u) << "asking keeps the passes after it";
    EXPECT_TRUE(narrows.Next(1));
    EXPECT_EQ(narrows.UseOf(1)->pass.narrow, passes[1].narrow);
    EXPECT_FALSE(narrows.UseOf(1)->holds) << "asked for again before it enters";
    EXPECT_EQ(narrows.HeldFrom(passes[0].narrow), -1);
    EXPECT_FALSE(narrows.Next(1));
    EXPECT_EQ(narrows.UseOf(1), nullptr);
}

// The banks' one narrow, and a way through it from each end.
class OneNarrow : public testing::Test {
protected:
    void SetUp() override {
        narrows.Build(banks.Areas(), kWidest);
        ASSERT_EQ(narrows.All().size(), 1u);
        east.narrow = west.narrow = 0;
        east.from = 0;
        west.from = 1;
    }
    Banks banks{10.0};
    CNarrows narrows;
    NarrowPass east, west;
};

TEST_F(OneNarrow, TakenInTurn) {
    // One way in, and the next following it.
    EXPECT_TRUE(narrows.Ask(1, east, 0.0));
    EXPECT_TRUE(narrows.Ask(2, east, 1.0));
    EXPECT_EQ(narrows.HeldFrom(0), 0);
    // The other way waits, first in its line.
    EXPECT_FALSE(narrows.Ask(3, west, 2.0));
    EXPECT_FALSE(narrows.Ask(4, west, 3.0));
    ASSERT_NE(narrows.UseOf(3), nullptr);
    EXPECT_TRUE(narrows.UseOf(3)->waits);
    Point2d first, second;
    auto none = [](const Point2d&) { return false; };
    ASSERT_TRUE(narrows.WaitingPoint(3, first, none));
    ASSERT_TRUE(narrows.WaitingPoint(4, second, none));
    EXPECT_EQ(first, narrows.All()[0].waits[1][0]);
    EXPECT_EQ(second, narrows.All()[0].waits[1][1]);
    // A waiting point taken by a vehicle that stands there is passed over.
    const Point2d parked = second;
    auto taken = [&](const Point2d& p) { return p == parked; };
    ASSERT_TRUE(narrows.WaitingPoint(3, first, taken));
    EXPECT_EQ(first, narrows.All()[0].waits[1][0]);
    ASSERT_TRUE(narrows.WaitingPoint(4, second, taken));
    EXPECT_EQ(second, narrows.All()[0].waits[1][2]);
    // More follow the first way in; once the other side has waited long,
    // only until a batch went in since the turn began.
    static_assert(CNarrows::kBatch == 4);
    EXPECT_TRUE(narrows.Ask(5, east, 2.0 + CNarrows::kPatience - 0.5));
    EXPECT_TRUE(narrows.Ask(6, east, 2.0 + CNarrows::kPatience)) << "the fourth of the batch";
    EXPECT_FALSE(narrows.Ask(9, east, 2.0 + CNarrows::kPatience + 0.5));
    // Emptied: the side that waited longest goes first, in the order its
    // vehicles came.
    for (int32_t id : {1, 2, 5, 6}) narrows.Leave(id);
    EXPECT_EQ(narrows.HeldFrom(0), -1);
    EXPECT_FALSE(narrows.Ask(6, east, 20.0));
    EXPECT_FALSE(narrows.Ask(4, west, 20.5));
    EXPECT_TRUE(narrows.Ask(3, west, 21.0));
    // A newcomer at that entrance joins the line behind the one still there.
    EXPECT_FALSE(narrows.Ask(8, west, 21.2));
    EXPECT_TRUE(narrows.Ask(4, west, 21.5));
    // The turn counts afresh: the other side waited long, yet two more
    // follow in.
    EXPECT_TRUE(narrows.Ask(8, west, 24.0));
    EXPECT_TRUE(narrows.Ask(10, west, 24.5));
    EXPECT_FALSE(narrows.Ask(11, west, 25.0)) << "the batch went in";
    for (int32_t id : {8, 10, 11}) narrows.Leave(id);
    EXPECT_EQ(narrows.Holders(0), (std::vector<int32_t>{3, 4}));
    // A vehicle that asks again while it holds keeps its hold.
    EXPECT_TRUE(narrows.Ask(3, west, 22.0));
    // One that takes the narrow whatever the line (a hold rebuilt from
    // where it stands) holds it.
    narrows.Leave(3);
    narrows.Leave(4);
    narrows.Take(7, west, true);
    EXPECT_EQ(narrows.HeldFrom(0), 1);
    EXPECT_TRUE(narrows.UseOf(7)->entered);
    EXPECT_TRUE(narrows.Ask(6, west, 23.0)) << "a new way of the same vehicle asks afresh";
}

// A long line on one side does not take every turn: once one on the other
// side has waited long, the emptied narrow goes to it, though those left
// in the long line waited longer.
TEST_F(OneNarrow, TurnsTakeSidesInTurn) {
    ASSERT_TRUE(narrows.Ask(10, west, 0.0));
    for (int32_t id = 1; id <= 6; ++id) ASSERT_FALSE(narrows.Ask(id, east, double(id)));
    narrows.Leave(10);
    // The east line's turn; one comes to the west end meanwhile.
    EXPECT_TRUE(narrows.Ask(1, east, 7.0));
    EXPECT_FALSE(narrows.Ask(20, west, 7.5));
    for (int32_t id : {2, 3, 4}) EXPECT_TRUE(narrows.Ask(id, east, 8.0));
    // The batch went in and the west end waited long: the east line stops.
    const double waited = 7.5 + CNarrows::kPatience;
    EXPECT_FALSE(narrows.Ask(5, east, waited));
    for (int32_t id : {1, 2, 3, 4}) narrows.Leave(id);
    // Emptied: the west end's turn, not the east line's again.
    EXPECT_FALSE(narrows.Ask(5, east, waited + 0.5));
    EXPECT_TRUE(narrows.Ask(20, west, waited + 1.0));
    EXPECT_FALSE(narrows.Ask(6, east, waited + 1.5));
    // Through: the east line goes on, in its order.
    narrows.Leave(20);
    EXPECT_FALSE(narrows.Ask(6, east, waited + 2.0));
    EXPECT_TRUE(narrows.Ask(5, east, waited + 2.5));
}

// A vehicle first in a line that has stopped asking (it cannot move: out
// of fuel, say) holds up neither its own line nor the other side; once it
// asks again it has its place back.
TEST_F(OneNarrow, OneInLineThatStoppedAskingHoldsUpNobody) {
    ASSERT_TRUE(narrows.Ask(1, east, 0.0));
    ASSERT_FALSE(narrows.Ask(2, west, 1.0));
    ASSERT_FALSE(narrows.Ask(3, west, 2.0));
    narrows.Leave(1);
    // 2 is first in its line, asked lately: 3 waits behind it.
    EXPECT_FALSE(narrows.Ask(3, west, 1.0 + CNarrows::kAskedLately));
    // 2 has not asked since: 3 goes in, and the east side follows no stale
    // wait of its either.
    EXPECT_TRUE(narrows.Ask(3, west, 1.5 + CNarrows::kAskedLately));
    narrows.Leave(3);
    EXPECT_TRUE(narrows.Ask(4, east, 2.0 + CNarrows::kAskedLately));
    // Asking again, it is first in its line once more.
    EXPECT_FALSE(narrows.Ask(2, west, 2.5 + CNarrows::kAskedLately));
    EXPECT_FALSE(narrows.Ask(5, west, 3.0 + CNarrows::kAskedLately));
    narrows.Leave(4);
    EXPECT_FALSE(narrows.Ask(5, west, 3.5 + CNarrows::kAskedLately));
    EXPECT_TRUE(narrows.Ask(2, west, 4.0 + CNarrows::kAskedLately));
}

// A waiting vehicle found in the way of one that holds the narrow keeps
// the places it was asked to leave; one that does not wait has none.
TEST_F(OneNarrow, AWaitingVehicleInTheWayKeepsClearOfWhereItStood) {
    ASSERT_TRUE(narrows.Ask(1, east, 0.0));
    ASSERT_FALSE(narrows.Ask(2, west, 1.0));
    const Point2d stood = narrows.All()[0].waits[1][0];
    narrows.ClearOf(2, stood);
    narrows.ClearOf(2, stood + Point2d{0.5, 0.0});
    narrows.ClearOf(1, stood);
    ASSERT_NE(narrows.UseOf(2), nullptr);
    EXPECT_EQ(narrows.UseOf(2)->cleared, std::vector<Point2d>{stood}) << "one note of one place";
    EXPECT_TRUE(narrows.UseOf(1)->cleared.empty()) << "one that holds is no waiting vehicle";
    // Asking again keeps them while it waits.
    ASSERT_FALSE(narrows.Ask(2, west, 2.0));
    EXPECT_EQ(narrows.UseOf(2)->cleared.size(), 1u);
}

TEST(Narrows, WayBackIsMeasuredFromTheEntranceCameIn) {
    Banks banks(10.0);
    CNarrows narrows;
    narrows.Build(banks.Areas(), kWidest);
    ASSERT_EQ(narrows.All().size(), 1u);
    const NarrowStretch& n = narrows.All().front();
    const Point2d quarter = n.entrance[0] + (n.entrance[1] - n.entrance[0]) * 0.25;
    const double length = Distance(n.entrance[0], n.entrance[1]);
    EXPECT_NEAR(narrows.WayBack(0, 0, quarter), length / 4.0, 1e-6);
    EXPECT_NEAR(narrows.WayBack(0, 1, quarter), length * 3.0 / 4.0, 1e-6);
    OrientedRect hull;
    hull.Set(quarter, 0.0f, 6.8, 3.0);
    EXPECT_EQ(narrows.Under(hull), 0);
    hull.Set(n.waits[0].front(), 0.0f, 6.8, 3.0);
    EXPECT_EQ(narrows.Under(hull), -1);
}

}  // namespace
