/*
 * Finds plane routes that go round polygon obstacles and shortens them. CObstacleSet holds a list
 * of rings, either given to it, borrowed, or widened by GrowRing so that a route along the widened
 * ring keeps a margin from the real one. FindPath goes straight and walks round each ring it
 * crosses, while FindGridPath searches a grid of cells inside a box and can report that no way
 * exists. SmoothPath and TautenPath shorten a finished path in place, and PathBlocked checks one
 * by sampling it. OrientedRect::PathAround does the detour for a single rotated rectangle by
 * naming the corners to pass.
 */
#include "Engine/math/ObstacleSet.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <queue>
#include <vector>

#include "Engine/core/Options.h"

using namespace ground;

namespace {

// Before the option groups exist (tools, tests) the option's default holds.
bool PathSimplifyOn() {
    const AIOptions* options = AIOptions::Instance();
    return options ? options->PathSimplify.Value() != 0 : true;
}

}  // namespace

// Moves the ring outward by margin, corner by corner: a convex corner becomes a short arc, a
// concave one a single point or two. Points closer together than kEpsilon are merged first, since
// an edge of no length has no normal. With fewer than three distinct points left the ring is
// copied as it is. out is cleared before ring is read, so the two must be different polygons.
void GrowRing(const CPolygon& ring, double margin, CPolygon& out) {
    out.Clear();
    std::vector<Point2d> p;
    for (const Point2d& q : ring.GetPoints())
        if (p.empty() || Distance(p.back(), q) > kEpsilon) p.push_back(q);
    while (p.size() > 1 && Distance(p.front(), p.back()) <= kEpsilon) p.pop_back();
    const size_t n = p.size();
    if (n < 3) {
        out.CopyPoints(ring);
        out.UpdateBounds();
        return;
    }
    // Shoelace sum, positive for a counter-clockwise ring. The square (0,0), (1,0), (1,1), (0,1)
    // gives 0 + 1 + 1 + 0 = 2, so outward is 1; the same points in reverse order give -2 and
    // outward is -1.
    double twiceArea = 0.0;
    for (size_t i = 0; i < n; ++i) twiceArea += p[i].x * p[(i + 1) % n].y - p[i].y * p[(i + 1) % n].x;
    const double outward = twiceArea >= 0.0 ? 1.0 : -1.0;
    // Edge i's outward normal: to the right of a counter-clockwise ring.
    const auto normal = [&](size_t i) {
        // For the edge (0,0) to (1,0) of a counter-clockwise ring d is (1,0) and the normal
        // (0,-1), pointing away from the interior. The factor outward flips it for a clockwise
        // ring.
        Point2d d = p[(i + 1) % n] - p[i];
        d.Normalize();
        return Point2d{d.y * outward, -d.x * outward};
    };
    constexpr double kJoinStep = kPi / 6;
    // Skips a point that falls on the one before it, so that out gets no edges of zero length.
    const auto add = [&out](const Point2d& q) {
        if (out.GetCount() == 0 || Distance(out.GetPoint(out.GetCount() - 1), q) > kEpsilon) out.AddPoint(q);
    };
    for (size_t i = 0; i < n; ++i) {
        const Point2d n0 = normal((i + n - 1) % n), n1 = normal(i);
        // Signed angle from the previous edge's normal to this one's, positive when turning left.
        // A convex corner turns left on a counter-clockwise ring and right on a clockwise one, so
        // multiplying by outward lets one test serve both windings.
        const double turn = std::atan2(n0.x * n1.y - n0.y * n1.x, n0.Dot(n1));
        if (turn * outward >= 0.0) {
            // Convex: points on a circle wide enough that their chords keep
            // the margin.
            const int steps = std::max(1, int(std::ceil(std::fabs(turn) / kJoinStep - 1e-9)));
            // A chord's middle is nearer the corner than its ends by cos(half step), so the radius
            // is enlarged by that factor. A right-angled corner takes 3 steps of 30 degrees and a
            // reach of margin / cos(15°), about 1.035 margin. The 1e-9 in the step count keeps
            // rounding from turning an exact 3 into 4.
            const double reach = margin / std::cos(turn / (2.0 * steps));
            const double from = std::atan2(n0.y, n0.x);
            for (int k = 0; k <= steps; ++k) {
                const double a = from + turn * k / steps;
                add(p[i] + Point2d{std::cos(a), std::sin(a)} * reach);
            }
        } else {
            // Concave: where the two moved edges meet, unless they meet far
            // out (a needle), where each edge keeps its own end.
            const double c = 1.0 + n0.Dot(n1);
            // The point p + (n0 + n1) * margin / c lies exactly margin from both edges, because
            // (n0 + n1) · n0 equals c. For a right angle c is 1. As the edges fold back on each
            // other c nears 0 and the point would run off to infinity, hence the limit.
            if (c > 0.1) {
                add(p[i] + (n0 + n1) * (margin / c));
            } else {
                add(p[i] + n0 * margin);
                add(p[i] + n1 * margin);
            }
        }
    }
    // The arc of the last corner can end where the first corner began; the ring closes by itself,
    // so the repeat is dropped.
    if (out.GetCount() > 1 && Distance(out.GetPoint(0), out.GetPoint(out.GetCount() - 1)) <= kEpsilon)
        out.RemoveLastPoint();
    // TautenPath and FindGridPath pick obstacles and cells by GetBounds, so the bounds must match
    // the new points.
    out.UpdateBounds();
}

CObstacleSet::CObstacleSet() = default;

CObstacleSet::~CObstacleSet() = default;

// Takes ownership through mOwned and also lists the obstacle in mObstacles, which is what the
// queries read. Null is ignored.
void CObstacleSet::Add(CPolygon* obstacle) {
    if (!obstacle) return;
    mOwned.emplace_back(obstacle);
    mObstacles.push_back(obstacle);
}

// Lists the obstacle without owning it, so the caller must keep it alive for as long as the set is
// queried.
void CObstacleSet::AddBorrowed(CPolygon* obstacle) {
    if (obstacle) mObstacles.push_back(obstacle);
}

// Adds an owned, widened copy and leaves the given polygon alone. With fewer than three points, or
// a margin that is zero, negative or NaN, the original itself is borrowed instead, and must then
// outlive the set's queries.
void CObstacleSet::AddGrown(CPolygon* obstacle, double margin) {
    if (!obstacle) return;
    if (obstacle->GetCount() < 3 || !(margin > 0.0)) {
        AddBorrowed(obstacle);
        return;
    }
    auto grown = std::make_unique<CPolygon>();
    GrowRing(*obstacle, margin, *grown);
    Add(grown.release());
}

// Sorts the hits of all rings along a to b and folds each run of hits on one polygon into a group
// holding the run's first and last crossing. Hits in the order A A B B A give three groups, A, B
// and A again; a run of one hit has the same crossing at both ends.
std::vector<CrossingGroup> CObstacleSet::CollectCrossings(const Point2d& a, const Point2d& b) {
    std::vector<CPolygonHit> hits;
    hits.reserve(mObstacles.size() * 3);
    for (auto& obstacle : mObstacles) obstacle->CollectHits(a, b, hits);
    std::sort(hits.begin(), hits.end(), [](const CPolygonHit& x, const CPolygonHit& y) {
        return x.segmentParam < y.segmentParam;
    });

    std::vector<CrossingGroup> groups;
    for (size_t j = 0; j < hits.size();) {
        CrossingGroup group;
        group.polygon = const_cast<CPolygon*>(hits[j].polygon);
        group.crossings[0] = hits[j].Record();
        while (j + 1 < hits.size() && hits[j + 1].polygon == hits[j].polygon) ++j;
        group.crossings[1] = hits[j].Record();
        groups.push_back(group);
        ++j;
    }
    return groups;
}

// Appends a route to path without clearing it. An end inside an obstacle is replaced by the
// nearest point of the first such ring, so the path begins at a itself but stops at that ring
// point instead of b. Between the ends it follows each crossed ring from first to last crossing,
// and SmoothPath then removes needless points.
void CObstacleSet::FindPath(const Point2d& a, const Point2d& b, CPolygon& path) {
    path.AddPoint(a);
    if (mObstacles.empty()) {
        path.AddPoint(b);
        return;
    }
    Point2d start = a;
    Point2d end = b;
    for (auto& obstacle : mObstacles) {
        if (obstacle->Contains(a)) {
            start = obstacle->NearestPoint(a);
            break;
        }
    }
    for (auto& obstacle : mObstacles) {
        if (obstacle->Contains(b)) {
            end = obstacle->NearestPoint(b);
            break;
        }
    }

    // The groups come in order along the segment, so the detours can be appended one after
    // another.
    for (const CrossingGroup& group : CollectCrossings(start, end)) {
        CPolygon forward;
        CPolygon backward;
        group.polygon->WalkForward(forward, group.crossings[0], group.crossings[1]);
        group.polygon->WalkBackward(backward, group.crossings[0], group.crossings[1]);
        // Both ways round the ring are walked and the shorter kept; equal lengths go forward.
        const CPolygon& shorter = backward.PathLength() < forward.PathLength() ? backward : forward;
        for (const Point2d& p : shorter.GetPoints()) path.AddPoint(p);
    }
    path.AddPoint(end);
    SmoothPath(path);
}

bool CObstacleSet::SegmentBlocked(const Point2d& a, const Point2d& b) const {
    for (const auto& obstacle : mObstacles) {
        if (obstacle->IntersectsSegment(a, b, true)) return true;
    }
    return false;
}

// Adds up the crossings over the obstacles and stops as soon as the total passes limit. Counts of
// 1 and 2 with a limit of 2 reach 3 and give true; a total equal to limit gives false.
bool CObstacleSet::CrossingsExceed(const Point2d& a, const Point2d& b, int limit) const {
    int sum = 0;
    for (const auto& obstacle : mObstacles) {
        sum += obstacle->CountCrossings(a, b, limit);
        if (sum > limit) return true;
    }
    return false;
}

// Drops each inner point whose two neighbours see each other; the first and last points stay. Does
// nothing when the PathSimplify option is off.
void CObstacleSet::SmoothPath(CPolygon& path) const {
    if (!PathSimplifyOn() || path.GetCount() < 3) return;
    // Repeat until a pass removes nothing; a removal can let a neighbour go too.
    for (bool removed = true; removed;) {
        removed = false;
        for (int i = 1; i < path.GetCount() - 1;) {
            if (!SegmentBlocked(path.GetPoint(i - 1), path.GetPoint(i + 1))) {
                // The index stays put, so the point that moves into place i is tested against the
                // same predecessor.
                path.RemovePoint(i);
                removed = true;
            } else {
                ++i;
            }
        }
    }
}

// Pulls the path tight like a string. An inner point m between a and b is removed if a sees b;
// otherwise it is replaced by the obstacle corners that the string would catch on inside the
// triangle a, b, m. The ends stay, and the rounds stop early once one changes nothing.
void CObstacleSet::TautenPath(CPolygon& path) const {
    // Each change shortens the path; a few rounds settle it.
    constexpr int kRounds = 8;
    constexpr double kSame = 1e-9;
    std::vector<Point2d> between, chain;
    for (int round = 0; round < kRounds; ++round) {
        bool changed = false;
        for (int i = 1; i + 1 < path.GetCount(); ++i) {
            const Point2d a = path.GetPoint(i - 1), m = path.GetPoint(i), b = path.GetPoint(i + 1);
            if (!SegmentBlocked(a, b)) {
                // The decrement cancels the loop's increment, so the point that takes m's place is
                // looked at next.
                path.RemovePoint(i--);
                changed = true;
                continue;
            }
            // The side of a->b that m bends to; a straight run has none.
            const double bend = (b - a).Cross(m - a);
            if (std::fabs(bend) <= kSame) continue;
            const double side = bend > 0.0 ? 1.0 : -1.0;
            // Tests for the triangle a, b, m. Points on the line a-b are excluded, since they hold
            // nothing back, while points on the other two edges count within kSame.
            auto inside = [&](const Point2d& p) {
                return side * (b - a).Cross(p - a) > kSame && side * (m - b).Cross(p - b) >= -kSame &&
                       side * (a - m).Cross(p - m) >= -kSame;
            };
            Rect2d box = Rect2d::FromPoints(a, b);
            box.AddPoint(m);
            between.clear();
            for (const CPolygon* obstacle : mObstacles) {
                if (!obstacle->GetBounds().Overlaps(box)) continue;
                for (const Point2d& p : obstacle->GetPoints())
                    if (inside(p) && Distance(p, m) > kSame && Distance(p, b) > kSame) between.push_back(p);
            }
            if (between.empty()) continue;
            // Wrapped from a to b: each next point leaves every other on
            // the side away from m.
            chain.clear();
            // With a (0,0), b (10,0), m (5,5) and corners (3,2) and (5,3), the first wrap from a
            // picks (3,2), the next picks (5,3), and the one after reaches b. The chain is then
            // (3,2), (5,3). Among points in line the nearer wins, and the step count bounds the
            // loop.
            Point2d at = a;
            for (size_t step = 0; step <= between.size(); ++step) {
                Point2d next = b;
                for (const Point2d& p : between) {
                    const double turn = side * (next - at).Cross(p - at);
                    if (Distance(p, at) > kSame &&
                        (turn > kSame || (turn >= -kSame && Distance(p, at) < Distance(next, at))))
                        next = p;
                }
                if (Distance(next, b) <= kSame) break;
                chain.push_back(next);
                at = next;
            }
            // The chain replaces m only if every piece of it, including the last one to b, is
            // unblocked; otherwise m stays.
            bool clear = true;
            at = a;
            for (const Point2d& p : chain) {
                clear = clear && !SegmentBlocked(at, p);
                at = p;
            }
            if (!clear || SegmentBlocked(at, b)) continue;
            // With m gone, a is still at i - 1, so chain[k] goes in after i - 1 + k and the chain
            // keeps its order ahead of b.
            path.RemovePoint(i);
            // InsertPoint puts its point after the index.
            for (size_t k = 0; k < chain.size(); ++k) path.InsertPoint(i - 1 + int(k), chain[k]);
            changed = true;
        }
        if (!changed) return;
    }
}

// Appends the pushed-out start and the corners to pass, but not the end, which the caller has to
// add. Path is left untouched when the segment does not cross two sides. The work is done in the
// rectangle's own frame, centred on it, and corners are turned back by ToWorld.
void OrientedRect::PathAround(const Point2d& a, const Point2d& b, CPolygon& path) const {
    Point2d start = a;
    Point2d end = b;
    PushOutside(start);
    PushOutside(end);
    const Point2d la = ToLocal(start);
    const Point2d lb = ToLocal(end);
    if (OutsideSameSide(la, lb)) return;

    const double hx = length / 2;
    const double hy = width / 2;
    const double bx = hx - kRectMargin;
    const double by = hy - kRectMargin;
    const Point2d d = lb - la;

    // Sides 0 left, 1 top, 2 right, 3 bottom; tested left, right, bottom, top.
    struct SideHit {
        int side;
        double param;
    };
    SideHit found[2];
    int count = 0;
    auto consider = [&](int side, bool vertical, double line) {
        if (count == 2) return;
        const double dd = vertical ? d.x : d.y;
        if (dd == 0.0) return;
        // Where the line la + param * d meets the side. With la.x = -10, d.x = 20 and the left
        // side at -5, param is (10 - 5) / 20 = 0.25.
        const double param = ((vertical ? -la.x : -la.y) + line) / dd;
        const double across = vertical ? la.y + param * d.y : la.x + param * d.x;
        // The band is kRectMargin short of the corners, so a line that merely clips a corner does
        // not register both sides and causes no detour.
        const double band = vertical ? by : bx;
        if (across > -band && across < band) found[count++] = {side, param};
    };
    consider(0, true, -hx);
    consider(2, true, hx);
    consider(3, false, -hy);
    consider(1, false, hy);
    if (count < 2) return;
    // Ordered by param, the first hit is where the segment enters and the second where it leaves.
    if (found[0].param > found[1].param) std::swap(found[0], found[1]);
    const int entry = found[0].side;
    const int exit = found[1].side;

    // When entry and exit are opposite sides, the route passes on the side where the segment's
    // middle lies. Local y values of 3 and -1 sum to 2, so it goes along the top.
    const double nearY = la.y + lb.y > 0 ? hy : -hy;
    const double nearX = la.x + lb.x > 0 ? hx : -hx;
    path.AddPoint(start);
    auto corner = [&](double x, double y) { path.AddPoint(ToWorld({x, y})); };
    const double sideX = entry == 0 ? -hx : hx;  // for entries through left or right
    const double sideY = entry == 3 ? -hy : hy;  // for entries through bottom or top
    if (entry == 0 || entry == 2) {
        // Adjacent sides share one corner, which is enough: in by the left and out by the top
        // passes (-hx, hy). Opposite sides need two corners.
        if (exit == 1) {
            corner(sideX, hy);
        } else if (exit == 3) {
            corner(sideX, -hy);
        } else {
            corner(sideX, nearY);
            corner(-sideX, nearY);
        }
    } else {
        if (exit == 0) {
            corner(-hx, sideY);
        } else if (exit == 2) {
            corner(hx, sideY);
        } else {
            corner(nearX, sideY);
            corner(nearX, -sideY);
        }
    }
}

namespace {

// Deeper inside than this counts as in an obstacle: a route's points lie on
// the obstacles' rings.
constexpr double kDeepInside = 0.01;

bool DeepIn(const CPolygon& obstacle, const Point2d& p) {
    return obstacle.Contains(p) && Distance(obstacle.NearestPoint(p), p) > kDeepInside;
}

}  // namespace

// Samples each leg at most 0.5 apart and reports a sample more than kDeepInside within an
// obstacle. Obstacles that deeply hold either end of the path are skipped, as the path cannot
// avoid them. A path of fewer than two points is not blocked.
bool CObstacleSet::PathBlocked(const CPolygon& path) const {
    constexpr double kSample = 0.5;
    if (path.GetCount() < 2) return false;
    const Point2d from = path.GetPoint(0), to = path.GetPoint(path.GetCount() - 1);
    for (const CPolygon* obstacle : mObstacles) {
        if (DeepIn(*obstacle, from) || DeepIn(*obstacle, to)) continue;
        for (int32_t i = 0; i + 1 < path.GetCount(); ++i) {
            const Point2d a = path.GetPoint(i), b = path.GetPoint(i + 1);
            // A leg of 1.2 gets ceil(2.4) = 3 samples, 0.4 apart. The leg's end is left to the
            // next leg's sample 0, and the path's own two ends were tested above.
            const int samples = std::max(1, int(std::ceil(Distance(a, b) / kSample)));
            for (int k = i == 0 ? 1 : 0; k < samples; ++k)
                if (DeepIn(*obstacle, a + (b - a) * (double(k) / samples))) return true;
        }
    }
    return false;
}

// Marks the cells covered by obstacles, runs an A* search from a's cell to b's, then straightens
// the result. Returns false with path empty when cell is not positive, an end lies outside box, or
// no way through the free cells exists.
bool CObstacleSet::FindGridPath(const Point2d& a, const Point2d& b, const Rect2d& box, double cell,
                                CPolygon& path) const {
    path.Clear();
    const auto inBox = [&](const Point2d& p) {
        return p.x >= box.minX && p.x <= box.maxX && p.y >= box.minY && p.y <= box.maxY;
    };
    if (!(cell > 0.0) || !inBox(a) || !inBox(b)) return false;
    // Those holding an end are left out: a vehicle may stand inside the
    // grown room of one beside it, or its goal under one.
    std::vector<const CPolygon*> walls;
    for (const CPolygon* obstacle : mObstacles)
        if (obstacle->GetCount() >= 3 && !obstacle->Contains(a) && !obstacle->Contains(b)) walls.push_back(obstacle);
    // Rounded up so the cells cover the whole box: a width of 10 with cells of 3 gives 4 columns,
    // the last reaching past the edge.
    const int32_t nx = std::max<int32_t>(1, int32_t(std::ceil((box.maxX - box.minX) / cell)));
    const int32_t ny = std::max<int32_t>(1, int32_t(std::ceil((box.maxY - box.minY) / cell)));
    const auto middle = [&](int32_t x, int32_t y) {
        return Point2d{box.minX + (x + 0.5) * cell, box.minY + (y + 0.5) * cell};
    };
    std::vector<uint8_t> blocked(size_t(nx) * size_t(ny), 0);
    for (const CPolygon* wall : walls) {
        const Rect2d& r = wall->GetBounds();
        // Only cells under the wall's bounds are visited. A wall wholly outside the box leaves an
        // empty range, so the loops do nothing.
        const int32_t x0 = std::max<int32_t>(0, int32_t(std::floor((r.minX - box.minX) / cell)));
        const int32_t x1 = std::min<int32_t>(nx - 1, int32_t(std::floor((r.maxX - box.minX) / cell)));
        const int32_t y0 = std::max<int32_t>(0, int32_t(std::floor((r.minY - box.minY) / cell)));
        const int32_t y1 = std::min<int32_t>(ny - 1, int32_t(std::floor((r.maxY - box.minY) / cell)));
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x) {
                uint8_t& c = blocked[size_t(y) * size_t(nx) + size_t(x)];
                if (!c && wall->Contains(middle(x, y))) c = 1;
            }
        // And every cell its ring passes through: a free cell lies wholly
        // outside, so a step between two free cells is clear.
        const int32_t n = wall->GetCount();
        for (int32_t i = 0; i < n; ++i) {
            const Point2d p = wall->GetPoint(i), q = wall->GetPoint((i + 1) % n);
            // Keeps samples less than a quarter cell apart: an edge of length 2 with cells of 1
            // gets 9 steps of about 0.22.
            const int32_t steps = 1 + int32_t(std::ceil(4.0 * Distance(p, q) / cell));
            for (int32_t k = 0; k <= steps; ++k) {
                const Point2d at = p + (q - p) * (double(k) / steps);
                // floor rather than a plain cast, which would round -0.5 up to 0 and mark a border
                // cell for a point outside the box.
                const int32_t x = int32_t(std::floor((at.x - box.minX) / cell));
                const int32_t y = int32_t(std::floor((at.y - box.minY) / cell));
                if (x >= 0 && y >= 0 && x < nx && y < ny) blocked[size_t(y) * size_t(nx) + size_t(x)] = 1;
            }
        }
    }
    // A point on the box's far edge would land one cell too far, so it is clamped: x = 10 with
    // cells of 2 gives 5, and becomes 4 when nx is 5.
    const auto cellOf = [&](const Point2d& p) {
        const int32_t x = std::clamp<int32_t>(int32_t((p.x - box.minX) / cell), 0, nx - 1);
        const int32_t y = std::clamp<int32_t>(int32_t((p.y - box.minY) / cell), 0, ny - 1);
        return y * nx + x;
    };
    const int32_t from = cellOf(a), to = cellOf(b);
    if (from == to) {
        path.AddPoint(a);
        path.AddPoint(b);
        return true;
    }
    // A wall may cover part of an end's cell without holding the end itself; left marked, the goal
    // could not be entered.
    blocked[size_t(from)] = 0;
    blocked[size_t(to)] = 0;
    // A shortest eight-way search; a diagonal step needs both cells beside
    // it free (no cutting a wall's corner).
    constexpr double kDiagonal = 1.4142135623730951;
    // Length in cells of the shortest eight-way walk with nothing in the way: 3 across and 1 up
    // gives 3 + 0.414. It never exceeds the true cost, so when the goal is first popped its cost
    // is final.
    const auto guess = [&](int32_t c) {
        const double dx = std::fabs(double(c % nx - to % nx)), dy = std::fabs(double(c / nx - to / nx));
        return std::max(dx, dy) + (kDiagonal - 1.0) * std::min(dx, dy);
    };
    std::vector<double> cost(blocked.size(), std::numeric_limits<double>::infinity());
    std::vector<int32_t> came(blocked.size(), -1);
    using Entry = std::pair<double, int32_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
    cost[size_t(from)] = 0.0;
    open.push({guess(from), from});
    while (!open.empty()) {
        const auto [f, c] = open.top();
        open.pop();
        if (c == to) break;
        // A cell is pushed again whenever a cheaper way to it is found, and older entries stay
        // queued. Those now cost more than the cell's best and are skipped; 1e-9 allows for
        // rounding.
        if (f > cost[size_t(c)] + guess(c) + 1e-9) continue;
        const int32_t cx = c % nx, cy = c / nx;
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx) {
                if (!dx && !dy) continue;
                const int32_t x = cx + dx, y = cy + dy;
                if (x < 0 || y < 0 || x >= nx || y >= ny) continue;
                const int32_t n = y * nx + x;
                if (blocked[size_t(n)]) continue;
                if (dx && dy && (blocked[size_t(cy * nx + x)] || blocked[size_t(y * nx + cx)])) continue;
                const double g = cost[size_t(c)] + (dx && dy ? kDiagonal : 1.0);
                if (!(g < cost[size_t(n)])) continue;
                cost[size_t(n)] = g;
                came[size_t(n)] = c;
                open.push({g + guess(n), n});
            }
    }
    // from and to differ here, so the goal has a predecessor exactly when the search reached it.
    if (came[size_t(to)] < 0) return false;
    std::vector<Point2d> cells;
    // Follows the predecessors back from the goal, then reverses. The true ends a and b stand in
    // for the middles of their cells.
    for (int32_t c = to; c != from; c = came[size_t(c)]) cells.push_back(middle(c % nx, c / nx));
    cells.push_back(a);
    std::reverse(cells.begin(), cells.end());
    cells.back() = b;
    // Pulled straight: from each point kept, on to the furthest of those
    // after it seen past every wall.
    const auto clear = [&](const Point2d& p, const Point2d& q) {
        return std::none_of(walls.begin(), walls.end(),
                            [&](const CPolygon* wall) { return wall->IntersectsSegment(p, q, true); });
    };
    path.AddPoint(cells.front());
    for (size_t i = 0; i + 1 < cells.size();) {
        size_t next = i + 1;
        // Looking ahead stops at the first cell out of sight. next is at least i + 1, so the loop
        // always moves on, even when nothing further is visible.
        for (size_t j = i + 2; j < cells.size() && clear(cells[i], cells[j]); ++j) next = j;
        path.AddPoint(cells[next]);
        i = next;
    }
    return true;
}
