/*
 * Plane geometry in double precision: angles, lines, segments, axis-aligned boxes, turning arcs
 * and oriented rectangles. IntersectLines is the shared core, and the box, fillet and
 * rectangle-side tests each add their own limits to its two parameters. The turn functions pick
 * one of a unit's two turning circles and leave the arc itself to TurnArcAbout. OrientedRect moves
 * points into a local frame with its centre at the origin and its length along x, tests them
 * against half extents there, and turns results back with ToWorld. Its stored radius must agree
 * with length and width, because the quick rejects rely on it.
 */
#include "Engine/math/Ground2d.h"

#include <algorithm>

#include "Engine/core/ByteOrder.h"
#include "Engine/core/SaveBuffer.h"

using namespace ground;

void Point2d::Rotate(double a) {
    const double c = std::cos(a);
    const double s = std::sin(a);
    // Both results are worked out before either is stored, since ny still needs the old x.
    const double nx = x * c - y * s;
    const double ny = x * s + y * c;
    x = nx;
    y = ny;
}

double NormalizeAngle(double x) {
    // fmod leaves a value strictly between -2 pi and 2 pi, so one correction is enough: 4.0
    // becomes 4.0 - 6.2832 = -2.2832. Exactly pi and exactly -pi both stay as they are, so the two
    // forms of that heading do not compare equal.
    double a = std::fmod(x, kTwoPi);
    if (a > kPi) a -= kTwoPi;
    if (a < -kPi) a += kTwoPi;
    return a;
}

float NormalizeAngle(float x) {
    constexpr float kPiF = 3.1415927f;
    constexpr float kTwoPiF = 6.2831855f;
    float a = std::fmod(x, kTwoPiF);
    if (a > kPiF) a -= kTwoPiF;
    if (a < -kPiF) a += kTwoPiF;
    return a;
}

bool AngleInArc(float a, float start, float sweep) {
    constexpr float kTwoPiF = 6.2831855f;
    const float span = std::fabs(sweep);
    if (span >= kTwoPiF) return true;
    // The offset from the start in the sweep's own direction, in [0, 2 pi):
    // an arc wider than half a turn keeps all of its span.
    float d = std::fmod(sweep < 0.0f ? start - a : a - start, kTwoPiF);
    // fmod keeps the sign of its input, so an angle just behind the start comes out negative and
    // is moved almost a full turn ahead. With start 0 and sweep -1, a = -0.5 gives 0.5 and is
    // inside, while a = 0.5 gives -0.5, then 5.78, and is outside.
    if (d < 0.0f) d += kTwoPiF;
    return d < span;
}

void LineFromPoints(const Point2d& p1, const Point2d& p2, double& slope, double& intercept) {
    const double dx = p1.x - p2.x;
    slope = (p1.y - p2.y) / dx;
    // This is p1.y - slope * p1.x over the common divisor. For (1, 3) and (3, 7), dx is -2, the
    // slope 2 and the intercept (7 - 9) / -2 = 1.
    intercept = (p2.y * p1.x - p1.y * p2.x) / dx;
}

double Segment2d::ProjectParam(const Point2d& p) const {
    const Point2d d = b - a;
    const double len2 = d.Dot(d);
    // The squared length is compared, so a segment shorter than about 0.0003 counts as a point.
    // The result below is not clamped: under 0 or over 1 means the projection falls beyond an end.
    if (len2 < kEpsilon) return 0.0;
    return (p - a).Dot(d) / len2;
}

double Segment2d::AngleBetween(const Segment2d& other) const {
    Point2d u = Direction();
    Point2d v = other.Direction();
    u.Normalize();
    v.Normalize();
    // Rounding can push the dot product just past +-1; acos would give NaN.
    return std::acos(std::clamp(u.Dot(v), -1.0, 1.0));
}

int IntersectLines(const Segment2d& A, const Segment2d& B, double& s, double& t) {
    const Point2d dA = A.b - A.a;
    const Point2d dB = B.b - B.a;
    // Solves A.a + s * dA = B.a + t * dB by Cramer's rule. For A from (0, 0) to (2, 0) and B from
    // (1, -1) to (1, 3), e is -8, s is 0.5 and t is 0.25. The determinant is not normalised: it
    // grows with both lengths, so the tolerance weighs length as well as angle.
    const double e = dB.x * dA.y - dA.x * dB.y;
    if (std::fabs(e) <= kEpsilon) return 0;
    const double dy = B.a.y - A.a.y;
    const double dx = A.a.x - B.a.x;
    s = (dB.x * dy + dB.y * dx) / e;
    t = (dA.x * dy + dA.y * dx) / e;
    return 1;
}

bool SegmentsCross(const Segment2d& A, const Segment2d& B) {
    double s = 0.0;
    double t = 0.0;
    // An end that rests on the other segment has a parameter of 0 or 1, which IsProperCrossing
    // refuses.
    return IntersectLines(A, B, s, t) && IsProperCrossing(s, t);
}

Rect2d Rect2d::FromPoints(const Point2d& p, const Point2d& q) {
    return {std::min(p.x, q.x), std::min(p.y, q.y), std::max(p.x, q.x), std::max(p.y, q.y)};
}

bool Rect2d::Overlaps(const Rect2d& o) const {
    const double x0 = std::max(minX, o.minX);
    const double y0 = std::max(minY, o.minY);
    const double x1 = std::min(maxX, o.maxX);
    const double y1 = std::min(maxY, o.maxY);
    return x1 >= x0 && y1 >= y0;
}

// The box only grows, so it must start from a real point: a default Rect2d is the point (0, 0) and
// would keep the origin inside.
void Rect2d::AddPoint(const Point2d& p) {
    if (p.x < minX) minX = p.x;
    if (p.y < minY) minY = p.y;
    if (p.x > maxX) maxX = p.x;
    if (p.y > maxY) maxY = p.y;
}

bool Rect2d::IntersectsSegment(const Segment2d& s) const {
    // The tests run from cheap to costly. Overlaps lets touching boxes through, so segments on the
    // boundary are left for the later steps to refuse.
    if (!FromPoints(s.a, s.b).Overlaps(*this)) return false;
    if (ContainsStrictly(s.a) || ContainsStrictly(s.b)) return true;
    const Segment2d sides[4] = {
        {{minX, minY}, {minX, maxY}},  // left
        {{maxX, maxY}, {maxX, minY}},  // right
        {{minX, minY}, {maxX, minY}},  // bottom
        {{maxX, maxY}, {minX, maxY}},  // top
    };
    for (const Segment2d& side : sides) {
        if (SegmentsCross(side, s)) return true;
    }
    // A segment through two opposite corners crosses no side properly yet
    // runs through the inside: clip it to the rectangle and look at the
    // middle of what is left.
    double t0 = 0.0;
    double t1 = 1.0;
    const Point2d d = s.Direction();
    // Each pair p, q states one side as p * t <= q along the segment. For a box from 0 to 2 and a
    // segment from (-1, -1) to (3, 3), the lower sides give t = 0.25 and the upper ones 0.75, so
    // the middle is (1, 1), inside.
    const double p[4] = {-d.x, d.x, -d.y, d.y};
    const double q[4] = {s.a.x - minX, maxX - s.a.x, s.a.y - minY, maxY - s.a.y};
    for (int i = 0; i < 4; ++i) {
        // The segment runs parallel to this side, so t cannot change which side of it the segment
        // is on: a negative q puts all of it outside, and dividing would fail.
        if (p[i] == 0.0) {
            if (q[i] < 0.0) return false;
            continue;
        }
        const double r = q[i] / p[i];
        // A negative p means the segment is entering across this side, which raises the lower
        // limit; a positive one means it is leaving.
        if (p[i] < 0.0) {
            t0 = std::max(t0, r);
        } else {
            t1 = std::min(t1, r);
        }
    }
    // A touch at a single point leaves no span between t0 and t1. A segment along a side leaves a
    // span, but its middle lies on the boundary and is not strictly inside.
    return t0 < t1 && ContainsStrictly(s.PointAt((t0 + t1) / 2));
}

namespace {

// Centres of the right and left turning circles of a unit at p heading h.
void TurnCircles(const Point2d& p, float heading, double r, Point2d& right, Point2d& left) {
    // The centres lie a quarter turn either side of the heading: at the origin with heading 0 and
    // r 5, right is (0, -5) and left is (0, 5).
    const double h = heading;
    right = {p.x + r * std::cos(h - kPi / 2), p.y + r * std::sin(h - kPi / 2)};
    left = {p.x + r * std::cos(h + kPi / 2), p.y + r * std::sin(h + kPi / 2)};
}

}  // namespace

int ComputeFilletArc(const Segment2d& s1, const Segment2d& s2, double r, Arc2d& arc,
                     double& s, double& t) {
    const Point2d d1 = s1.Direction();
    const Point2d d2 = s2.Direction();
    const double c = d1.Cross(d2);
    if (std::fabs(c) < kEpsilon) return 0;
    // Sigma is the sense of the turn and points both normals to its inner side. Shifting each line
    // by r that way makes them cross at the arc's centre. For (0, 0)-(10, 0) followed by (10,
    // 0)-(10, 10) with r 2, the centre is (8, 2), s is 0.8, t is 0.2, and the arc runs from -pi/2
    // over a sweep of pi/2.
    const double sigma = c > 0 ? 1.0 : -1.0;
    Point2d n1{-d1.y * sigma, d1.x * sigma};
    Point2d n2{-d2.y * sigma, d2.x * sigma};
    n1.Normalize();
    n2.Normalize();
    n1.Scale(r);
    n2.Scale(r);
    const Segment2d o1{s1.a + n1, s1.b + n1};
    const Segment2d o2{s2.a + n2, s2.b + n2};
    if (!IntersectLines(o1, o2, s, t)) return 0;
    // The tangent points must lie on the segments themselves; a radius of 12 in the same example
    // gives s = -0.2. By now s and t have been written, so on this return they hold values while
    // arc is untouched.
    if (s < 0.0 || s > 1.0 || t < 0.0 || t > 1.0) return 0;
    const Point2d centre = o1.PointAt(s);
    // The shift is at right angles to the segment, so the parameter on the shifted line also marks
    // the tangent point on the original one.
    const Point2d t1 = s1.PointAt(s);
    const Point2d t2 = s2.PointAt(t);
    const double start = std::atan2(t1.y - centre.y, t1.x - centre.x);
    const double end = std::atan2(t2.y - centre.y, t2.x - centre.x);
    arc = {centre.x, centre.y, r, start, NormalizeAngle(end - start)};
    return 1;
}

namespace {

// The arc from p round the circle about c (turning counter-clockwise for
// sigma 1, clockwise for -1) to where the way leaves it straight for q.
int TurnArcAbout(const Point2d& p, const Point2d& q, const Point2d& c, double sigma, double r, Arc2d& arc) {
    const double d = (q - c).Length();
    // From inside the circle no tangent reaches q, and acos would be given a ratio above 1.
    if (r > d) return 0;
    // The way leaves the circle where its tangent, in the sense of travel,
    // points at q: that point lies alpha short of q's bearing from c.
    const double alpha = std::acos(r / d);
    // With p at the origin, heading 0, r 5 and q at (20, 5), the left centre is (0, 5), d is 20
    // and alpha 1.318. The arc starts at -1.571 and leaves at -1.318, a sweep of 0.253.
    const double start = std::atan2(p.y - c.y, p.x - c.x);
    const double leave = std::atan2(q.y - c.y, q.x - c.x) - sigma * alpha;
    // Travelled in the sense of the turn only: never backwards round it.
    double magnitude = std::fmod(sigma * (leave - start), kTwoPi);
    if (magnitude < 0.0) magnitude += kTwoPi;
    // A unit that already faces q can get a tiny negative difference from rounding, which the line
    // above turns into almost a full circle. It is taken as no turn.
    if (magnitude > kTwoPi - 1e-9) magnitude = 0.0;
    arc = {c.x, c.y, r, start, sigma * magnitude};
    return 1;
}

}  // namespace

int ComputeTurnArc(const Point2d& p, const Point2d& q, float heading, double r, Arc2d& arc) {
    Point2d cr, cl;
    TurnCircles(p, heading, r, cr, cl);
    // The nearer centre is on q's side of the unit. A q straight ahead or behind is equally far
    // from both and takes the right circle.
    if ((cr - q).Length() > (cl - q).Length()) return TurnArcAbout(p, q, cl, 1.0, r, arc);
    return TurnArcAbout(p, q, cr, -1.0, r, arc);
}

int ComputeTurnArcFarSide(const Point2d& p, const Point2d& q, float heading, double r, Arc2d& arc) {
    Point2d cr, cl;
    TurnCircles(p, heading, r, cr, cl);
    // The same comparison with the circles exchanged, so a tie goes left here and the two
    // functions never choose the same circle.
    if ((cr - q).Length() > (cl - q).Length()) return TurnArcAbout(p, q, cr, -1.0, r, arc);
    return TurnArcAbout(p, q, cl, 1.0, r, arc);
}

int KeepOutsideTurnCircle(const Point2d& p, Point2d& q, float heading, double r) {
    Point2d cr, cl;
    TurnCircles(p, heading, r, cr, cl);
    const Point2d c = (cr - q).Length() > (cl - q).Length() ? cl : cr;
    const double m = (q - c).Length();
    // The circle is chosen as in ComputeTurnArc, and q ends up slightly beyond r so that rounding
    // does not put it back inside, where that function returns 0.
    if (m >= r + kEpsilon) return 1;
    // From the centre itself every way out is as short: leave on the side
    // opposite p instead of dividing by zero.
    const Point2d away = m > 0.0 ? q - c : c - p;
    q = c + away * ((r + kEpsilon) / away.Length());
    return 0;
}

void OrientedRect::Set(const Point2d& c, float h, double len, double wid) {
    centre = c;
    heading = h;
    length = len;
    width = wid;
    // Contains and Overlaps reject on this value before looking at the sides, so a change to
    // length or width has to go through Set.
    radius = std::sqrt(len * len + wid * wid) / 2.0;
}

Point2d OrientedRect::ToLocal(const Point2d& p) const {
    Point2d l = p - centre;
    // Undoes ToWorld in reverse order: the centre is taken off first, then the heading is turned
    // back.
    l.Rotate(-static_cast<double>(heading));
    return l;
}

Point2d OrientedRect::ToWorld(const Point2d& local) const {
    Point2d w = local;
    w.Rotate(static_cast<double>(heading));
    return w + centre;
}

Point2d OrientedRect::GetCorner1() const { return ToWorld({length / 2, width / 2}); }
Point2d OrientedRect::GetCorner2() const { return ToWorld({length / 2, -width / 2}); }
Point2d OrientedRect::GetCorner3() const { return ToWorld({-length / 2, -width / 2}); }
Point2d OrientedRect::GetCorner4() const { return ToWorld({-length / 2, width / 2}); }

void OrientedRect::GetBoundingRect(Point2d& min, Point2d& max) const {
    // Every moving vehicle asks each step: one cosine and sine for the four
    // corners, each turned exactly as ToWorld turns it.
    const double a = static_cast<double>(heading);
    const double cs = std::cos(a), sn = std::sin(a);
    auto corner = [&](double lx, double ly) {
        return Point2d{lx * cs - ly * sn, lx * sn + ly * cs} + centre;
    };
    min = max = corner(length / 2, width / 2);
    for (const Point2d& c : {corner(length / 2, -width / 2), corner(-length / 2, -width / 2),
                             corner(-length / 2, width / 2)}) {
        min = {std::min(min.x, c.x), std::min(min.y, c.y)};
        max = {std::max(max.x, c.x), std::max(max.y, c.y)};
    }
}

// The margin counts at both ends of each dimension: 4 by 2 with margin 0.5 becomes 5 by 3. Going
// through Set renews the radius.
void OrientedRect::Inflate(double margin) { Set(centre, heading, length + 2 * margin, width + 2 * margin); }

bool OrientedRect::Contains(const Point2d& p) const {
    if ((p - centre).Length() > radius) return false;
    const Point2d l = ToLocal(p);
    return !(l.y > width / 2 || l.y < -width / 2 || l.x > length / 2 || l.x < -length / 2);
}

bool OrientedRect::Overlaps(const OrientedRect& other) const {
    if ((other.centre - centre).Length() >= radius + other.radius) return false;
    const Point2d mine[4] = {GetCorner1(), GetCorner2(), GetCorner3(), GetCorner4()};
    const Point2d theirs[4] = {other.GetCorner1(), other.GetCorner2(), other.GetCorner3(), other.GetCorner4()};
    // Each rectangle's two axes: apart along any one of them, apart.
    for (const OrientedRect* r : {this, &other})
        for (const double turn : {0.0, kPi / 2}) {
            const double h = static_cast<double>(r->heading) + turn;
            const Point2d axis{std::cos(h), std::sin(h)};
            double loA = 1e300, hiA = -1e300, loB = 1e300, hiB = -1e300;
            for (const Point2d& p : mine) loA = std::min(loA, p.Dot(axis)), hiA = std::max(hiA, p.Dot(axis));
            for (const Point2d& p : theirs) loB = std::min(loB, p.Dot(axis)), hiB = std::max(hiB, p.Dot(axis));
            // Spans that only meet, such as 0 to 2 and 2 to 5, count as apart, so rectangles
            // sharing just an edge do not overlap.
            if (hiA <= loB || hiB <= loA) return false;
        }
    return true;
}

void OrientedRect::PushOutside(Point2d& p) const {
    if (!Contains(p)) return;
    Point2d l = ToLocal(p);
    const double top = width / 2 - l.y;
    const double bottom = width / 2 + l.y;
    const double right = length / 2 - l.x;
    const double left = length / 2 + l.x;
    const bool toRight = left > right;
    const bool toTop = bottom > top;
    const double nearX = toRight ? right : left;
    const double nearY = toTop ? top : bottom;
    // The shorter way out wins, and a tie moves along y. In a 4 by 2 rectangle, local (1.5, 0.2)
    // is 0.5 from the right and 0.8 from the top, so x becomes 2.001. The margin keeps the point
    // from landing on the boundary, which Contains includes.
    if (nearY > nearX) {
        l.x = toRight ? length / 2 + kRectMargin : -(length / 2 + kRectMargin);
    } else {
        l.y = toTop ? width / 2 + kRectMargin : -(width / 2 + kRectMargin);
    }
    p = ToWorld(l);
}

bool OrientedRect::OutsideSameSide(const Point2d& la, const Point2d& lb) const {
    const double hx = length / 2 - kRectMargin;
    const double hy = width / 2 - kRectMargin;
    return (la.x >= hx && lb.x >= hx) || (la.x <= -hx && lb.x <= -hx) ||
           (la.y >= hy && lb.y >= hy) || (la.y <= -hy && lb.y <= -hy);
}

bool OrientedRect::IntersectsSegment(const Point2d& a, const Point2d& b) const {
    const Point2d la = ToLocal(a);
    const Point2d lb = ToLocal(b);
    // This reject has to come first, because the tests below use the endless line and never check
    // where along it the crossing lies. A line that meets the rectangle only beyond the segment's
    // ends has both ends past one side, and is dropped here.
    if (OutsideSameSide(la, lb)) return false;
    const Point2d d = lb - la;
    const double hx = length / 2;
    const double hy = width / 2;
    const double bx = hx - kRectMargin;
    const double by = hy - kRectMargin;
    if (d.x != 0.0) {
        for (double x : {-hx, hx}) {
            const double y = la.y + (x - la.x) / d.x * d.y;
            // The crossing is taken on the full side but must fall within the shrunk extent across
            // it, so clipping a corner by less than the margin does not count.
            if (y > -by && y < by) return true;
        }
    }
    if (d.y != 0.0) {
        for (double y : {-hy, hy}) {
            const double x = la.x + (y - la.y) / d.y * d.x;
            if (x > -bx && x < bx) return true;
        }
    }
    return false;
}

namespace {

// Sides in the local frame, numbered 0 left, 1 top, 2 right, 3 bottom.
void LocalSides(double hx, double hy, Segment2d (&sides)[4]) {
    // The directions matter to FirstHit, which measures its angle against them: left and right run
    // towards +y, top and bottom towards +x.
    sides[0] = {{-hx, -hy}, {-hx, hy}};
    sides[1] = {{-hx, hy}, {hx, hy}};
    sides[2] = {{hx, -hy}, {hx, hy}};
    sides[3] = {{-hx, -hy}, {hx, -hy}};
}

}  // namespace

int OrientedRect::FirstSide(const Segment2d& seg, double& best) const {
    Segment2d sides[4];
    LocalSides(length / 2, width / 2, sides);
    // Larger than any real parameter; FirstHit takes a value not below 1e100 as no hit.
    best = 1e101;
    int chosen = -1;
    for (int i = 0; i < 4; ++i) {
        double u = 0.0;
        double v = 0.0;
        // Corners never count: the side parameter must be strictly inside.
        if (IntersectLines(sides[i], seg, u, v) && best > v && u > 0.0 && u < 1.0) {
            best = v;
            chosen = i;
        }
    }
    return chosen;
}

int OrientedRect::HitParam(const Point2d& a, const Point2d& b, double& t) const {
    // Moving to the local frame keeps lengths and proportions, so a parameter found here holds for
    // the world segment too. In a 4 by 2 rectangle, local (0, 0) to (4, 0) gives 0.5 at the right
    // side, where FirstSide would pick the left one at -0.5.
    const Segment2d seg{ToLocal(a), ToLocal(b)};
    if (OutsideSameSide(seg.a, seg.b)) return 0;
    Segment2d sides[4];
    LocalSides(length / 2, width / 2, sides);
    // Only crossings on the segment itself: a line that starts inside the
    // rectangle meets it where it leaves, not where its line came in.
    double best = 1e101;
    for (const Segment2d& side : sides) {
        double u = 0.0, v = 0.0;
        if (IntersectLines(side, seg, u, v) && u > 0.0 && u < 1.0 && v >= 0.0 && v <= 1.0 && v < best) best = v;
    }
    if (!(best < 1e100)) return 0;
    t = best;
    return 1;
}

int OrientedRect::FirstHit(const Point2d& a, const Point2d& b, int& side, Point2d& hit,
                           double& angle) const {
    const Segment2d seg{ToLocal(a), ToLocal(b)};
    if (OutsideSameSide(seg.a, seg.b)) return 0;
    double best = 0.0;
    const int chosen = FirstSide(seg, best);
    // With no side met, chosen is -1 and must not index the sides below. The outputs are written
    // only after this check.
    if (!(best < 1e100)) return 0;
    Segment2d sides[4];
    LocalSides(length / 2, width / 2, sides);
    hit = ToWorld(seg.PointAt(best));
    angle = seg.AngleBetween(sides[chosen]);
    side = chosen;
    return 1;
}

bool SaveOrientedRect(CSaveBuffer& buffer, const OrientedRect& rect) {
    // Zeroing matters for bytes 20 to 23: no store below covers them, and they would otherwise
    // carry leftover stack contents into the save.
    uint8_t bytes[kOrientedRectBytes] = {};
    StoreLEDouble(bytes, rect.centre.x);
    StoreLEDouble(bytes + 8, rect.centre.y);
    StoreLEFloat(bytes + 16, rect.heading);
    StoreLEDouble(bytes + 24, rect.length);
    StoreLEDouble(bytes + 32, rect.width);
    StoreLEDouble(bytes + 40, rect.radius);
    return buffer.Write48(bytes);
}

bool LoadOrientedRect(CSaveBuffer& buffer, OrientedRect& rect) {
    uint8_t bytes[kOrientedRectBytes];
    if (!buffer.Read48(bytes)) return false;
    // The offsets must match SaveOrientedRect, including the gap between the heading at 16 and the
    // length at 24.
    rect.centre = {LoadLEDouble(bytes), LoadLEDouble(bytes + 8)};
    rect.heading = LoadLEFloat(bytes + 16);
    rect.length = LoadLEDouble(bytes + 24);
    rect.width = LoadLEDouble(bytes + 32);
    rect.radius = LoadLEDouble(bytes + 40);
    return true;
}
