#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "Engine/core/Options.h"
#include "Engine/math/ObstacleSet.h"

namespace {

using Points = std::vector<Point2d>;

CPolygon* Make(std::initializer_list<Point2d> points) {
    auto* p = new CPolygon;
    for (const Point2d& q : points) p->AddPoint(q);
    return p;
}

void ExpectPath(const CPolygon& path, const Points& expected, double tol = 1e-9) {
    ASSERT_EQ(path.GetCount(), int(expected.size()));
    for (int i = 0; i < path.GetCount(); ++i) {
        EXPECT_NEAR(path.GetPoint(i).x, expected[size_t(i)].x, tol) << "point " << i;
        EXPECT_NEAR(path.GetPoint(i).y, expected[size_t(i)].y, tol) << "point " << i;
    }
}

// No leg of the path runs through an obstacle: none crosses a boundary,
// and no point along a leg lies inside by more than a hair.
void ExpectAvoids(const CPolygon& path, const CObstacleSet& set) {
    for (int i = 0; i + 1 < path.GetCount(); ++i) {
        const Point2d a = path.GetPoint(i);
        const Point2d b = path.GetPoint(i + 1);
        EXPECT_FALSE(set.SegmentBlocked(a, b)) << "leg " << i;
        for (int k = 1; k < 64; ++k) {
            const Point2d q = a + (b - a) * (k / 64.0);
            for (int o = 0; o < set.GetCount(); ++o) {
                const CPolygon& obstacle = set.GetObstacle(o);
                const bool deep = obstacle.Contains(q) && (obstacle.NearestPoint(q) - q).Length() > 1e-6;
                EXPECT_FALSE(deep) << "leg " << i << " sample " << k << " in obstacle " << o;
            }
        }
    }
}

// A rectangle of length l and width w about c, its length turned a radians.
std::unique_ptr<CPolygon> TurnedBlock(const Point2d& c, double a, double l, double w) {
    const Point2d u{std::cos(a), std::sin(a)}, v{-u.y, u.x};
    auto block = std::make_unique<CPolygon>();
    for (const auto& [s, t] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}})
        block->AddPoint(c + u * (s * l / 2) + v * (t * w / 2));
    block->UpdateBounds();
    return block;
}

// The option group is what switches smoothing; tests own one.
class ObstacleSetTest : public ::testing::Test {
protected:
    void Simplify(bool on) { options.PathSimplify.Set(on ? 1 : 0); }
    AIOptions options;
};

}  // namespace

TEST_F(ObstacleSetTest, WithoutObstaclesThePathIsStraight) {
    CObstacleSet set;
    CPolygon path;
    set.FindPath({1, 2}, {3, 4}, path);
    ExpectPath(path, {{1, 2}, {3, 4}});

    set.Add(Make({{10, 10}, {12, 10}, {12, 12}}));
    CPolygon clear;
    set.FindPath({1, 2}, {3, 4}, clear);
    ExpectPath(clear, {{1, 2}, {3, 4}});
}

TEST_F(ObstacleSetTest, GoesRoundASquareOnItsShorterSide) {
    CObstacleSet set;
    set.Add(Make({{4, -1}, {6, -1}, {6, 3}, {4, 3}}));

    Simplify(false);
    CPolygon raw;
    set.FindPath({0, 0}, {10, 0}, raw);
    ExpectPath(raw, {{0, 0}, {4, 0}, {4, -1}, {6, -1}, {6, 0}, {10, 0}});

    Simplify(true);
    CPolygon smooth;
    set.FindPath({0, 0}, {10, 0}, smooth);
    ExpectPath(smooth, {{0, 0}, {4, -1}, {6, -1}, {10, 0}});
    EXPECT_NEAR(smooth.PathLength(), 2 * std::sqrt(17.0) + 2, 1e-12);
    ExpectAvoids(smooth, set);
    // Bounds follow the points that the detour added.
    EXPECT_EQ(smooth.GetBounds().minY, -1);
}

TEST_F(ObstacleSetTest, BorrowedObstaclesAreWalkedRoundAndOutliveTheSet) {
    std::unique_ptr<CPolygon> area(Make({{4, -1}, {6, -1}, {6, 3}, {4, 3}}));
    {
        CObstacleSet set;
        set.AddBorrowed(area.get());
        set.AddBorrowed(nullptr);
        set.Add(Make({{20, -1}, {22, -1}, {22, 1}}));
        EXPECT_EQ(set.GetCount(), 2);
        EXPECT_TRUE(set.CrossingsExceed({0, 0}, {10, 0}, 1));
        Simplify(true);
        CPolygon path;
        set.FindPath({0, 0}, {10, 0}, path);
        ExpectPath(path, {{0, 0}, {4, -1}, {6, -1}, {10, 0}});
    }
    EXPECT_EQ(area->GetCount(), 4);  // still the owner's
}

TEST_F(ObstacleSetTest, EqualWalksTakeTheForwardOne) {
    CObstacleSet set;
    set.Add(Make({{4, -2}, {6, -2}, {6, 2}, {4, 2}}));
    Simplify(false);
    CPolygon path;
    set.FindPath({0, 0}, {10, 0}, path);
    // Forward from the left edge (the last) runs through point 0.
    ExpectPath(path, {{0, 0}, {4, 0}, {4, -2}, {6, -2}, {6, 0}, {10, 0}});
}

TEST_F(ObstacleSetTest, EndsInsideAnObstacle) {
    CObstacleSet set;
    set.Add(Make({{4, -1}, {6, -1}, {6, 3}, {4, 3}}));

    // The end moves to the nearest boundary point (ties: the first edge).
    CPolygon toInside;
    set.FindPath({0, 0}, {5, 0}, toInside);
    ASSERT_GE(toInside.GetCount(), 2);
    EXPECT_EQ(toInside.GetPoint(0), (Point2d{0, 0}));
    EXPECT_EQ(toInside.GetPoint(toInside.GetCount() - 1), (Point2d{5, -1}));
    ExpectAvoids(toInside, set);
    ExpectPath(toInside, {{0, 0}, {4, -1}, {5, -1}});

    // A start inside stays first; the rest leaves from the boundary.
    CPolygon fromInside;
    set.FindPath({5, 0}, {10, 0}, fromInside);
    ASSERT_GE(fromInside.GetCount(), 2);
    EXPECT_EQ(fromInside.GetPoint(0), (Point2d{5, 0}));
    EXPECT_EQ(fromInside.GetPoint(fromInside.GetCount() - 1), (Point2d{10, 0}));
}

TEST_F(ObstacleSetTest, TwoObstaclesInARow) {
    CObstacleSet set;
    set.Add(Make({{3, -1}, {5, -1}, {5, 2}, {3, 2}}));
    set.Add(Make({{7, -2}, {9, -2}, {9, 1}, {7, 1}}));
    CPolygon path;
    set.FindPath({0, 0}, {12, 0}, path);
    // Below the first (1 off the line), above the second (1 off the line).
    ExpectPath(path, {{0, 0}, {3, -1}, {5, -1}, {7, 1}, {9, 1}, {12, 0}});
    ExpectAvoids(path, set);
}

TEST_F(ObstacleSetTest, RoundAConcaveObstacle) {
    CObstacleSet set;
    // An L: a foot along y -3..-1 and an arm x 3..5 up to y 3.
    set.Add(Make({{3, -3}, {9, -3}, {9, -1}, {5, -1}, {5, 3}, {3, 3}}));
    CPolygon path;
    set.FindPath({0, 0}, {12, 0}, path);
    ExpectPath(path, {{0, 0}, {3, 3}, {5, 3}, {12, 0}});
    EXPECT_NEAR(path.PathLength(), std::sqrt(18.0) + 2 + std::sqrt(58.0), 1e-12);
    ExpectAvoids(path, set);
}

TEST_F(ObstacleSetTest, RoundADiamondWhoseBoundsCornersLieOnTheLine) {
    CObstacleSet set;
    set.Add(Make({{5, -1}, {6, 0}, {5, 1}, {4, 0}}));
    // The straight line runs exactly through two corners of the diamond's
    // bounds and through the diamond itself.
    EXPECT_TRUE(set.SegmentBlocked({3, -2}, {7, 2}));
    CPolygon path;
    set.FindPath({3, -2}, {7, 2}, path);
    ExpectPath(path, {{3, -2}, {5, -1}, {6, 0}, {7, 2}});
    ExpectAvoids(path, set);
}

TEST_F(ObstacleSetTest, SeveralObstaclesHandDrawn) {
    CObstacleSet set;
    set.Add(Make({{2, -1}, {4, -2}, {5, 1}, {3, 2}}));         // a quadrilateral
    set.Add(Make({{7, -3}, {9, 0.5}, {7, 1}}));                 // a triangle
    set.Add(Make({{11, -1}, {13, -1}, {13, 4}, {12, 0.5}, {11, 4}}));  // a notched block
    CPolygon path;
    set.FindPath({0, 0}, {16, 0.2}, path);
    ExpectAvoids(path, set);
    EXPECT_EQ(path.GetPoint(0), (Point2d{0, 0}));
    EXPECT_EQ(path.GetPoint(path.GetCount() - 1), (Point2d{16, 0.2}));
    // No point can be dropped without running into an obstacle.
    for (int i = 1; i + 1 < path.GetCount(); ++i) {
        EXPECT_TRUE(set.SegmentBlocked(path.GetPoint(i - 1), path.GetPoint(i + 1))) << i;
    }
}

TEST_F(ObstacleSetTest, CrossingsAndBlockedSegments) {
    CObstacleSet set;
    set.Add(Make({{2, -1}, {4, -1}, {4, 1}, {2, 1}}));
    set.Add(Make({{6, -1}, {8, -1}, {8, 1}, {6, 1}}));
    EXPECT_TRUE(set.SegmentBlocked({0, 0}, {10, 0}));
    EXPECT_FALSE(set.SegmentBlocked({0, 2}, {10, 2}));
    EXPECT_FALSE(set.SegmentBlocked({0, 1}, {10, 1}));  // along the top edges
    EXPECT_TRUE(set.CrossingsExceed({0, 0}, {10, 0}, 3));
    EXPECT_FALSE(set.CrossingsExceed({0, 0}, {10, 0}, 4));
    EXPECT_FALSE(set.CrossingsExceed({0, 0}, {5, 0}, 2));

    const auto groups = set.CollectCrossings({0, 0}, {10, 0});
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].polygon, &set.GetObstacle(0));
    EXPECT_DOUBLE_EQ(groups[0].crossings[0].segmentParam, 0.2);
    EXPECT_DOUBLE_EQ(groups[0].crossings[1].segmentParam, 0.4);
    EXPECT_EQ(groups[1].polygon, &set.GetObstacle(1));
    EXPECT_DOUBLE_EQ(groups[1].crossings[0].segmentParam, 0.6);
}

TEST_F(ObstacleSetTest, SmoothingKeepsShortPathsAndEnds) {
    CObstacleSet set;
    CPolygon two;
    two.AddPoint({0, 0});
    two.AddPoint({1, 1});
    set.SmoothPath(two);
    EXPECT_EQ(two.GetCount(), 2);
    CPolygon straight;
    for (double x : {0.0, 1.0, 2.0, 3.0}) straight.AddPoint({x, 0});
    set.SmoothPath(straight);
    ExpectPath(straight, {{0, 0}, {3, 0}});
    Simplify(false);
    CPolygon kept;
    for (double x : {0.0, 1.0, 2.0}) kept.AddPoint({x, 0});
    set.SmoothPath(kept);
    EXPECT_EQ(kept.GetCount(), 3);
}

// A route that met a wall where the straight line did, with a third
// obstacle hiding the wall's corner from the point before: pulled taut, it
// passes under that obstacle's corner and turns at the wall's corner, not
// head-on in the middle of the wall.
TEST_F(ObstacleSetTest, TautenedPathsTurnAtCornersOnly) {
    CObstacleSet set;
    set.Add(Make({{10, -4}, {14, -4}, {14, 1}, {10, 1}}));  // the wall, across the line
    set.Add(Make({{6, 0.5}, {7, 0.5}, {7, 3}, {6, 3}}));    // above the line, hiding (10, 1)
    CPolygon path;
    set.FindPath({0, 0}, {20, 0}, path);
    ExpectPath(path, {{0, 0}, {10, 0}, {10, 1}, {14, 1}, {20, 0}});
    set.TautenPath(path);
    ExpectPath(path, {{0, 0}, {7, 0.5}, {10, 1}, {14, 1}, {20, 0}});
    ExpectAvoids(path, set);
}

// Seeded layouts of rounded (grown) blocks apart from each other: the
// tautened route keeps its ends, runs clear of every block, is no longer
// than the walk it came from, and every point between its ends is a corner
// of a block.
TEST_F(ObstacleSetTest, TautenedPathsKeepClearAndTurnOnlyAtCorners) {
    std::mt19937 random(7);
    auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * (double(random()) / 4294967296.0); };
    int walks = 0;
    for (int layout = 0; layout < 400; ++layout) {
        SCOPED_TRACE(layout);
        std::vector<std::unique_ptr<CPolygon>> blocks;
        std::vector<Rect2d> boxes;
        CObstacleSet set;
        for (int tries = 0; tries < 200 && blocks.size() < 12; ++tries) {
            const Point2d c{uniform(10, 90), uniform(10, 90)};
            const double a = uniform(0, 3.2), l = uniform(3, 14), w = uniform(3, 14);
            auto block = TurnedBlock(c, a, l, w);
            Rect2d room = block->GetBounds();
            room.minX -= 6, room.minY -= 6, room.maxX += 6, room.maxY += 6;
            if (std::any_of(boxes.begin(), boxes.end(), [&](const Rect2d& b) { return b.Overlaps(room); })) continue;
            boxes.push_back(room);
            set.AddGrown(block.get(), 2.0);
            blocks.push_back(std::move(block));
        }
        auto outside = [&](const Point2d& p) {
            return std::none_of(boxes.begin(), boxes.end(), [&](const Rect2d& b) { return b.ContainsStrictly(p); });
        };
        auto place = [&] {
            for (;;) {
                const Point2d p{uniform(0, 100), uniform(0, 100)};
                if (outside(p)) return p;
            }
        };
        const Point2d from = place(), to = place();
        auto corners = [&](const CPolygon& path) {
            int at = 0;
            for (int i = 1; i + 1 < path.GetCount(); ++i)
                for (int o = 0; o < set.GetCount(); ++o) {
                    const auto& points = set.GetObstacle(o).GetPoints();
                    if (std::any_of(points.begin(), points.end(),
                                    [&](const Point2d& p) { return Distance(p, path.GetPoint(i)) < 1e-9; })) {
                        ++at;
                        break;
                    }
                }
            return at;
        };
        CPolygon walk;
        set.FindPath(from, to, walk);
        walks += corners(walk) + 2 < walk.GetCount();
        CPolygon path = walk;
        set.TautenPath(path);
        ASSERT_GE(path.GetCount(), 2);
        EXPECT_EQ(path.GetPoint(0), from);
        EXPECT_EQ(path.GetPoint(path.GetCount() - 1), to);
        ExpectAvoids(path, set);
        EXPECT_LE(path.PathLength(), walk.PathLength() + 1e-9);
        EXPECT_EQ(corners(path) + 2, path.GetCount());
    }
    // Walks that turned where the straight line met a block were among them.
    EXPECT_GE(walks, 5);
}

// Grown rings, either way round, convex and concave: no point of a grown
// edge comes nearer the ring than the margin, the convex corners are
// rounded in steps of at most 30 degrees, and the ring lies inside.
TEST(GrowRing, KeepsTheMarginEverywhere) {
    const std::vector<std::vector<Point2d>> rings = {
        {{0, 0}, {30, 0}, {30, 40}, {0, 40}},
        {{0, 0}, {0, 40}, {30, 40}, {30, 0}},
        {{0, 0}, {40, 0}, {40, 10}, {10, 10}, {10, 40}, {0, 40}},
        {{0, 0}, {20, 5}, {0, 10}, {5, 5}},
    };
    for (double margin : {0.75, 2.5}) {
        for (const auto& points : rings) {
            SCOPED_TRACE(points.size());
            CPolygon ring;
            for (const Point2d& p : points) ring.AddPoint(p);
            ring.UpdateBounds();
            CPolygon grown;
            GrowRing(ring, margin, grown);
            ASSERT_GE(grown.GetCount(), int(points.size()));
            for (const Point2d& p : points) EXPECT_TRUE(grown.Contains(p));
            double nearest = 1e9;
            for (int i = 0; i < grown.GetCount(); ++i)
                for (int k = 0; k <= 50; ++k) {
                    const Point2d q = Segment2d{grown.GetPoint(i), grown.GetPoint((i + 1) % grown.GetCount())}.PointAt(k / 50.0);
                    nearest = std::min(nearest, ring.Contains(q) ? -1.0 : Distance(q, ring.NearestPoint(q)));
                }
            EXPECT_GE(nearest, margin - 1e-9);
        }
    }
    // A square's corners: four rounded corners of three steps each.
    CPolygon square, grown;
    for (const Point2d& p : {Point2d{0, 0}, Point2d{10, 0}, Point2d{10, 10}, Point2d{0, 10}}) square.AddPoint(p);
    GrowRing(square, 1.0, grown);
    EXPECT_EQ(grown.GetCount(), 16);
}

TEST(OrientedRectDetour, CornersOfTheDetour) {
    OrientedRect square;
    square.Set({0, 0}, 0.0f, 2, 2);
    const struct {
        const char* name;
        Point2d a, b;
        Points expected;
    } cases[] = {
        {"beside: nothing", {-10, 3}, {10, 3}, {}},
        {"ending before it: nothing", {-10, 0}, {-3, 0}, {}},
        {"left to right through the centre goes below", {-10, 0}, {10, 0}, {{-10, 0}, {-1, -1}, {1, -1}}},
        {"left to right above the centre goes above", {-10, 0.5}, {10, 0.2}, {{-10, 0.5}, {-1, 1}, {1, 1}}},
        {"right to left", {10, 0.5}, {-10, 0.5}, {{10, 0.5}, {1, 1}, {-1, 1}}},
        {"left to top", {-2, 0}, {0.5, 2}, {{-2, 0}, {-1, 1}}},
        {"top to right", {0, 2}, {2, -0.5}, {{0, 2}, {1, 1}}},
        {"bottom to left", {0.5, -2}, {-2, 0.5}, {{0.5, -2}, {-1, -1}}},
        {"top to bottom right of centre", {0.5, 10}, {0.3, -10}, {{0.5, 10}, {1, 1}, {1, -1}}},
        {"bottom to top left of centre", {-0.5, -10}, {-0.3, 10}, {{-0.5, -10}, {-1, -1}, {-1, 1}}},
        // Starting inside: pushed just past the nearest side first.
        {"start inside", {0, 0.5}, {0.3, -10}, {{0, 1.001}, {1, 1}, {1, -1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CPolygon path;
        square.PathAround(c.a, c.b, path);
        ExpectPath(path, c.expected);
    }

    // A turned rectangle: corners come back in world coordinates.
    OrientedRect turned;
    turned.Set({5, 5}, float(ground::kPi / 2), 4, 2);
    CPolygon path;
    turned.PathAround({0, 5}, {10, 5}, path);  // across it, through the centre
    ASSERT_EQ(path.GetCount(), 3);
    for (int i = 1; i < 3; ++i) {
        const Point2d local = turned.ToLocal(path.GetPoint(i));
        EXPECT_NEAR(std::fabs(local.x), 2, 1e-6);
        EXPECT_NEAR(std::fabs(local.y), 1, 1e-6);
    }
}

// ---- a way through a crowd

namespace {

// A wall of squares of side 4, one every 3 along x = 20 (each overlapping
// the next), from y = -30 to 30, but for those whose middles lie in gap.
void AddWall(CObstacleSet& set, double gapFrom, double gapTo) {
    for (double y = -30; y <= 30; y += 3) {
        if (y >= gapFrom && y <= gapTo) continue;
        set.Add(Make({{18, y - 2}, {22, y - 2}, {22, y + 2}, {18, y + 2}}));
    }
}

const Rect2d kWallBox{-5, -25, 45, 25};

}  // namespace

TEST_F(ObstacleSetTest, ThroughACrowdTheGridFindsTheGapTheWalkMisses) {
    // Squares at y = 6 and 9 left out: a gap from y = 5 to 10.
    CObstacleSet set;
    AddWall(set, 5, 10);
    CPolygon walk;
    set.FindPath({0, 0}, {40, 0}, walk);
    EXPECT_TRUE(set.PathBlocked(walk));

    CPolygon path;
    ASSERT_TRUE(set.FindGridPath({0, 0}, {40, 0}, kWallBox, 0.5, path));
    EXPECT_FALSE(set.PathBlocked(path));
    EXPECT_EQ(path.GetPoint(0), (Point2d{0, 0}));
    EXPECT_EQ(path.GetPoint(path.GetCount() - 1), (Point2d{40, 0}));
    ExpectAvoids(path, set);
    // Through the gap, pulled straight: little longer than the two legs to
    // the gap's middle and on.
    EXPECT_LT(path.PathLength(), 2.0 * std::hypot(20.0, 7.5) + 2.0);
}

TEST_F(ObstacleSetTest, TheGridFindsNoWayThroughAClosedWall) {
    CObstacleSet set;
    AddWall(set, 1, 0);
    CPolygon path;
    path.AddPoint({1, 1});
    EXPECT_FALSE(set.FindGridPath({0, 0}, {40, 0}, kWallBox, 0.5, path));
    EXPECT_EQ(path.GetCount(), 0);
    // Either end outside the box: none either.
    EXPECT_FALSE(set.FindGridPath({0, 0}, {60, 0}, kWallBox, 0.5, path));
}

TEST_F(ObstacleSetTest, TheGridLeavesOutTheObstaclesThatHoldAnEnd) {
    // The start inside the square at y = 0 (a vehicle in the room of the
    // one beside it), the goal inside another beyond the wall.
    CObstacleSet set;
    AddWall(set, 5, 10);
    set.Add(Make({{36, -2}, {42, -2}, {42, 2}, {36, 2}}));
    CPolygon path;
    ASSERT_TRUE(set.FindGridPath({19, 0}, {40, 0}, kWallBox, 0.5, path));
    EXPECT_EQ(path.GetPoint(0), (Point2d{19, 0}));
    EXPECT_EQ(path.GetPoint(path.GetCount() - 1), (Point2d{40, 0}));
    // It leaves by the shortest way and runs through no other square.
    EXPECT_FALSE(set.PathBlocked(path));
}

TEST_F(ObstacleSetTest, GridPathsThroughRandomCrowdsKeepClear) {
    std::mt19937 random(11);
    auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * (double(random()) / 4294967296.0); };
    int found = 0, walksBlocked = 0, throughBlocked = 0;
    for (int layout = 0; layout < 200; ++layout) {
        SCOPED_TRACE(layout);
        CObstacleSet set;
        std::vector<std::unique_ptr<CPolygon>> rooms;
        for (int k = 0; k < 60; ++k) {
            // Rooms of hulls about a crowd's size, overlapping at random.
            const Point2d c{uniform(20, 60), uniform(-5, 85)};
            const double a = uniform(0, 3.2), l = uniform(6, 11), w = uniform(4, 7);
            auto room = TurnedBlock(c, a, l, w);
            set.AddBorrowed(room.get());
            rooms.push_back(std::move(room));
        }
        auto free = [&](const Point2d& p) {
            return std::none_of(rooms.begin(), rooms.end(), [&](const auto& r) { return r->Contains(p); });
        };
        auto place = [&](double lo, double hi) {
            for (;;) {
                const Point2d p{uniform(lo, hi), uniform(0, 80)};
                if (free(p)) return p;
            }
        };
        const Point2d from = place(0, 20), to = place(60, 80);
        CPolygon walk;
        set.FindPath(from, to, walk);
        walksBlocked += set.PathBlocked(walk);
        CPolygon path;
        if (!set.FindGridPath(from, to, Rect2d{-5, -5, 85, 85}, 0.5, path)) continue;
        ++found;
        throughBlocked += set.PathBlocked(walk);
        EXPECT_EQ(path.GetPoint(0), from);
        EXPECT_EQ(path.GetPoint(path.GetCount() - 1), to);
        ExpectAvoids(path, set);
    }
    // Crowds where the walk round each room in turn ran into the next, and
    // ways found through them.
    EXPECT_GE(walksBlocked, 150);
    EXPECT_GE(throughBlocked, 100);
    // And crowds with no way through.
    EXPECT_LE(found, 195);
}
