#pragma once
// Ground-plane geometry in double precision: points, segments, rectangles,
// turning arcs and oriented rectangles. The tolerances are fixed so that
// every caller (units, AI, triggers, editors) agrees on what touches what:
// 1e-7 for near-parallel lines and segment-end parameters, 0.001 as the
// margin of oriented-rectangle tests.

#include <cmath>

class CPolygon;
class CSaveBuffer;

namespace ground {
constexpr double kEpsilon = 1e-7;           // parallel lines, segment ends
constexpr double kParamHigh = 0.9999999;    // upper end of a proper crossing
constexpr double kBandHigh = 1.0000001;     // upper band edge of crossing tests
constexpr double kRectMargin = 0.001;       // oriented-rectangle margin
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 6.283185307179586;
}  // namespace ground

struct Point2d {
    double x = 0.0;
    double y = 0.0;

    void Clear() { x = y = 0.0; }
    void Set(double nx, double ny) { x = nx; y = ny; }
    Point2d Add(const Point2d& o) const { return {x + o.x, y + o.y}; }
    Point2d Sub(const Point2d& o) const { return {x - o.x, y - o.y}; }
    void Scale(double s) { x *= s; y *= s; }
    double Length() const { return std::sqrt(x * x + y * y); }
    // A zero vector is not guarded: callers pass a direction.
    void Normalize() { const double l = Length(); x /= l; y /= l; }
    void Rotate(double a);
    double Dot(const Point2d& o) const { return x * o.x + y * o.y; }
    // z of the 3D cross product: this.x * o.y - this.y * o.x.
    double Cross(const Point2d& o) const { return x * o.y - y * o.x; }

    Point2d operator+(const Point2d& o) const { return Add(o); }
    Point2d operator-(const Point2d& o) const { return Sub(o); }
    Point2d operator*(double s) const { return {x * s, y * s}; }
    bool operator==(const Point2d& o) const { return x == o.x && y == o.y; }
};

inline Point2d Scaled(const Point2d& v, double s) { return {v.x * s, v.y * s}; }
inline double Distance(const Point2d& a, const Point2d& b) { return (b - a).Length(); }

// Wraps an angle into [-pi, pi]: remainder by 2 pi (sign of a), then one
// correction of 2 pi either way.
double NormalizeAngle(double a);
// The same in single precision, with the float values of pi and 2 pi.
float NormalizeAngle(float a);
// Whether a lies in the arc from start over sweep radians (counter-clockwise
// for a positive sweep): the start is inside, the far end is not, and a
// sweep of 0 holds nothing. The offset is measured in the sweep's direction
// in [0, 2 pi), so a sweep wider than half a turn keeps all of its span; a
// full turn or more holds every angle.
bool AngleInArc(float a, float start, float sweep);
// Slope and intercept of the line through two points; vertical lines are
// not guarded.
void LineFromPoints(const Point2d& p1, const Point2d& p2, double& slope, double& intercept);

struct Segment2d {
    Point2d a;
    Point2d b;

    Point2d Direction() const { return b - a; }
    Point2d PointAt(double t) const { return a + (b - a) * t; }
    double Length() const { return (b - a).Length(); }
    // Parameter of p's projection on the line; 0 for a degenerate segment.
    double ProjectParam(const Point2d& p) const;
    // Angle in [0, pi] between the two directions.
    double AngleBetween(const Segment2d& other) const;
};

// Crossing of the lines through A and B: 0 when parallel (outputs untouched),
// else 1 with s along A and t along B.
int IntersectLines(const Segment2d& A, const Segment2d& B, double& s, double& t);
// Crossing parameters of a proper crossing: both strictly inside
// (1e-7, 0.9999999).
inline bool IsProperCrossing(double s, double t) {
    return s > ground::kEpsilon && s < ground::kParamHigh && t > ground::kEpsilon &&
           t < ground::kParamHigh;
}
// A proper crossing of the two segments (IntersectLines, IsProperCrossing).
bool SegmentsCross(const Segment2d& A, const Segment2d& B);

struct Rect2d {
    double minX = 0.0;
    double minY = 0.0;
    double maxX = 0.0;
    double maxY = 0.0;

    static Rect2d FromPoints(const Point2d& p, const Point2d& q);
    // The square (x - r, y - r) to (x + r, y + r) about a circle.
    static Rect2d FromCircle(const Point2d& centre, double radius) {
        return Rect2d{centre.x - radius, centre.y - radius, centre.x + radius, centre.y + radius};
    }
    // Touching edges count as overlapping.
    bool Overlaps(const Rect2d& other) const;
    void AddPoint(const Point2d& p);
    // Whether the segment runs through the inside: a segment along a side,
    // or touching only the boundary, does not intersect.
    bool IntersectsSegment(const Segment2d& s) const;
    bool ContainsStrictly(const Point2d& p) const {
        return p.x > minX && p.x < maxX && p.y > minY && p.y < maxY;
    }
};

struct Arc2d {
    double centreX = 0.0;
    double centreY = 0.0;
    double radius = 0.0;
    double startAngle = 0.0;
    double sweep = 0.0;  // positive counter-clockwise

    // centre + radius x (cos angle, sin angle).
    Point2d PointAtAngle(double angle) const {
        return {centreX + radius * std::cos(angle), centreY + radius * std::sin(angle)};
    }
    // The heading of a unit on the arc at angle, moving the sweep's way, in
    // [-pi, pi].
    double TangentAtAngle(double angle) const {
        return NormalizeAngle(sweep > 0.0 ? angle + ground::kPi / 2 : angle - ground::kPi / 2);
    }
    // The heading at fraction f of the sweep.
    double HeadingAt(double f) const { return TangentAtAngle(startAngle + sweep * f); }
};

// The arc of radius r tangent to two consecutive segments; s and t receive
// the crossing parameters of the offset lines. 0 when there is none.
int ComputeFilletArc(const Segment2d& s1, const Segment2d& s2, double r, Arc2d& arc,
                     double& s, double& t);
// The arc of radius r that turns a unit at p with heading h until it faces q.
// 0 when q cannot be reached so (inside the turning circle).
int ComputeTurnArc(const Point2d& p, const Point2d& q, float heading, double r, Arc2d& arc);
// The same turn on the circle of the other side (the one farther from q):
// the long way round, for a turn whose near side is blocked.
int ComputeTurnArcFarSide(const Point2d& p, const Point2d& q, float heading, double r, Arc2d& arc);
// Moves q onto the nearer turning circle when it lies inside; 1 when it was
// already outside. A q on a circle's centre goes to the point opposite p.
int KeepOutsideTurnCircle(const Point2d& p, Point2d& q, float heading, double r);

struct OrientedRect {
    Point2d centre;
    float heading = 0.0f;  // radians
    double length = 0.0;   // along the heading
    double width = 0.0;    // across it
    double radius = 0.0;   // half the diagonal: the quick reject

    // Sets every field, radius included.
    void Set(const Point2d& c, float h, double len, double wid);
    Point2d ToLocal(const Point2d& p) const;
    Point2d ToWorld(const Point2d& local) const;

    Point2d GetCorner1() const;  // (+L/2, +W/2)
    Point2d GetCorner2() const;  // (+L/2, -W/2)
    Point2d GetCorner3() const;  // (-L/2, -W/2)
    Point2d GetCorner4() const;  // (-L/2, +W/2)
    // The axis-aligned rectangle of the four corners.
    void GetBoundingRect(Point2d& min, Point2d& max) const;
    // Grows the rectangle by margin on every side (clearance around a vehicle).
    void Inflate(double margin);

    // Boundary included.
    bool Contains(const Point2d& p) const;
    // Whether the two rectangles share more than a boundary (separating axes).
    bool Overlaps(const OrientedRect& other) const;
    // Moves an inside point to just beyond the nearest side.
    void PushOutside(Point2d& p) const;
    // Whether the segment enters the rectangle shrunk by 0.001 on every side.
    bool IntersectsSegment(const Point2d& a, const Point2d& b) const;
    // The side (0 left, 1 top, 2 right, 3 bottom) that the segment's line
    // meets first, the hit point and the angle between segment and side.
    int FirstHit(const Point2d& a, const Point2d& b, int& side, Point2d& hit, double& angle) const;
    // The parameter along a->b of the first side crossing on the segment
    // (0 to 1; from a start inside, where the segment leaves); 0 and t
    // untouched when the segment meets no side.
    int HitParam(const Point2d& a, const Point2d& b, double& t) const;
    // Appends the start point and the corners of the detour around this
    // rectangle, from the side where a->b enters to the side where it leaves.
    void PathAround(const Point2d& a, const Point2d& b, CPolygon& path) const;

private:
    // Both local end points beyond one side of the shrunk rectangle.
    bool OutsideSameSide(const Point2d& la, const Point2d& lb) const;
    // The side met first by the local segment's line, or -1; best gets its
    // parameter (1e101 when none).
    int FirstSide(const Segment2d& seg, double& best) const;
};

// The 48-byte record of an oriented rectangle in saved games (unit orders,
// trigger shapes): centre x and y (doubles), heading (float), 4 reserved
// bytes (written as zero, ignored), length, width, radius (doubles). Every
// field is taken as stored.
constexpr int kOrientedRectBytes = 48;
bool SaveOrientedRect(CSaveBuffer& buffer, const OrientedRect& rect);
// Nothing is read, and rect is untouched, when fewer than 48 bytes are left.
bool LoadOrientedRect(CSaveBuffer& buffer, OrientedRect& rect);
