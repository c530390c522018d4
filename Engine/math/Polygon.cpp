#include "Engine/math/Polygon.h"

#include <algorithm>
#include <cfloat>
#include <limits>

#include "Engine/math/Random.h"

using namespace ground;

namespace {

// Where a crossing parameter lies relative to a segment's ends.
enum Band : uint8_t { kBefore = 0, kAtStart = 1, kInside = 2, kAtEnd = 3, kBeyond = 4 };

Band BandOf(double v) {
    if (v <= -kEpsilon) return kBefore;
    if (v < kEpsilon) return kAtStart;
    if (v < kParamHigh) return kInside;
    if (v < kBandHigh) return kAtEnd;
    return kBeyond;
}

struct EdgeRecord {
    bool valid;
    Band edge;     // band of the parameter along the edge
    Band segment;  // band of the parameter along the query segment
};

// Non-adjacent ring edges cross when their lines meet strictly inside both,
// or when they lie on one line and overlap along it.
bool RingEdgesCross(const Segment2d& e1, const Segment2d& e2) {
    double s = 0.0;
    double t = 0.0;
    if (IntersectLines(e1, e2, s, t)) return IsProperCrossing(s, t);
    const Point2d d1 = e1.Direction();
    const double len = d1.Length();
    if (len < kEpsilon) return false;
    if (std::fabs((e2.a - e1.a).Cross(d1)) / len > kEpsilon) return false;
    const double t0 = e1.ProjectParam(e2.a);
    const double t1 = e1.ProjectParam(e2.b);
    const double lo = std::max(std::min(t0, t1), 0.0);
    const double hi = std::min(std::max(t0, t1), 1.0);
    return hi - lo > kEpsilon;
}

constexpr Rect2d kEmptyBounds{DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX};

}  // namespace

CPolygon::CPolygon() : mBounds(kEmptyBounds) {}

CPolygon::~CPolygon() = default;

int CPolygon::Save(CSaveBuffer* buffer) {
    if (!buffer) return 0;
    return buffer->Write1(uint8_t(kVersion)) && buffer->WritePointList(mPoints) &&
           buffer->WritePoint2d({mBounds.minX, mBounds.minY}) &&
           buffer->WritePoint2d({mBounds.maxX, mBounds.maxY}) && buffer->Write4(mCounter);
}

int CPolygon::Load(CSaveBuffer* buffer) {
    if (!buffer) return 0;
    int8_t version = 0;
    if (!buffer->Read1(version) || version > kVersion) return 0;
    if (!buffer->GetPointList(mPoints)) return 0;
    Point2d lo, hi;
    if (!buffer->ReadPoint2d(lo) || !buffer->ReadPoint2d(hi)) return 0;
    mBounds = {lo.x, lo.y, hi.x, hi.y};
    return buffer->Read4(mCounter);
}

// --- editing ---

void CPolygon::GrowBounds(const Point2d& p) { mBounds.AddPoint(p); }

void CPolygon::ResetBounds() { mBounds = kEmptyBounds; }

void CPolygon::UpdateBounds() {
    ResetBounds();
    for (const Point2d& p : mPoints) GrowBounds(p);
}

void CPolygon::AddPoint(const Point2d& p) {
    mPoints.push_back(p);
    GrowBounds(p);
}

void CPolygon::InsertPoint(int i, const Point2d& p) {
    if (i < 0 || i >= GetCount()) return;
    mPoints.insert(mPoints.begin() + i + 1, p);
    GrowBounds(p);
}

void CPolygon::RemovePoint(int i) {
    if (i < 0 || i >= GetCount()) return;
    mPoints.erase(mPoints.begin() + i);
    UpdateBounds();
}

void CPolygon::RemoveLastPoint() {
    if (mPoints.empty()) return;
    mPoints.pop_back();
    UpdateBounds();
}

void CPolygon::SetPoint(int i, const Point2d& p) {
    mPoints[size_t(i)] = p;
    UpdateBounds();
}

void CPolygon::Clear() {
    std::vector<Point2d>().swap(mPoints);
    ResetBounds();
}

void CPolygon::CopyPoints(const CPolygon& other) { mPoints = other.mPoints; }

// --- closed-ring queries ---

bool CPolygon::Contains(const Point2d& p) const {
    if (p.x < mBounds.minX || p.x > mBounds.maxX || p.y < mBounds.minY || p.y > mBounds.maxY) {
        return false;
    }
    const Point2d far{mBounds.maxX + 80.0, mBounds.maxY + 120.0};
    return IntersectsSegment(p, far, false);
}

bool CPolygon::IntersectsSegment(const Point2d& a, const Point2d& b, bool stopAtFirst) const {
    const size_t n = mPoints.size();
    if (n == 0 || !mBounds.IntersectsSegment({a, b})) return false;
    const Point2d d = b - a;
    const Point2d* P = mPoints.data();

    // Contains runs this per point, so the records live in a per-thread
    // scratch array rather than a fresh allocation.
    thread_local std::vector<EdgeRecord> scratch;
    if (scratch.size() < n) scratch.resize(n);
    EdgeRecord* rec = scratch.data();

    for (size_t i = 0; i < n; ++i) {
        // IntersectLines with the segment first and the edge second, written
        // out so that an edge the line misses costs one division.
        const Point2d& p0 = P[i];
        const Point2d& p1 = P[i + 1 == n ? 0 : i + 1];
        const double ex = p1.x - p0.x;
        const double ey = p1.y - p0.y;
        const double e = ex * d.y - d.x * ey;
        rec[i].valid = false;
        if (std::fabs(e) <= kEpsilon) continue;
        const double dy = p0.y - a.y;
        const double dx = a.x - p0.x;
        const Band edgeBand = BandOf((d.x * dy + d.y * dx) / e);
        // Crossings beyond the edge's ends are never counted or walked.
        if (edgeBand == kBefore || edgeBand == kBeyond) continue;
        rec[i] = {true, edgeBand, BandOf((ex * dy + ey * dx) / e)};
        if (stopAtFirst && rec[i].edge == kInside && rec[i].segment == kInside) return true;
    }

    // Where the line passes exactly through a vertex, the two edges meeting
    // there must count once if the boundary crosses the line and not at all
    // if it only touches it. Edges running along the line are skipped over;
    // each walk visits every vertex at most once.
    auto side = [&d](const Point2d& v) { return v.Cross(d); };
    for (size_t f = 0; f < n; ++f) {
        if (!rec[f].valid) continue;
        if (rec[f].edge == kAtStart) {
            const Point2d& V = P[f];
            size_t cur = f;
            size_t prev = (f + n - 1) % n;
            for (size_t steps = 0; steps < n && side(P[cur] - P[prev]) == 0.0; ++steps) {
                rec[prev].valid = false;
                cur = prev;
                prev = (prev + n - 1) % n;
            }
            if (side(P[prev] - V) * side(P[(f + 1) % n] - V) > 0) rec[f].valid = false;
            rec[prev].valid = false;
        } else if (rec[f].edge == kAtEnd) {
            const size_t v = (f + 1) % n;
            const Point2d& V = P[v];
            size_t cur = v;
            size_t next = (v + 1) % n;
            for (size_t steps = 0; steps < n && side(P[next] - P[cur]) == 0.0; ++steps) {
                rec[cur].valid = false;
                cur = next;
                next = (next + 1) % n;
            }
            if (side(P[f] - V) * side(P[next] - V) > 0) rec[f].valid = false;
            rec[cur].valid = false;
        }
    }

    int before = 0;
    int within = 0;
    int beyond = 0;
    for (size_t i = 0; i < n; ++i) {
        const EdgeRecord& r = rec[i];
        if (!r.valid) continue;
        if (r.segment <= kAtStart) {
            ++before;
        } else if (r.segment == kInside) {
            ++within;
        } else {
            ++beyond;
        }
    }
    // Asked whether the segment meets the ring, a crossing at a vertex inside
    // the segment is as good as a proper one: the parity alone would miss a
    // segment that passes in and out through two vertices.
    if (stopAtFirst && within > 0) return true;
    return (before | within | beyond) & 1;
}

int CPolygon::CountCrossings(const Point2d& a, const Point2d& b, int limit) const {
    const size_t n = mPoints.size();
    const Segment2d seg{a, b};
    int count = 0;
    for (size_t i = 0; i < n; ++i) {
        if (SegmentsCross(seg, {mPoints[i], mPoints[(i + 1) % n]}) && ++count > limit) break;
    }
    return count;
}

bool CPolygon::CrossesPolygon(const CPolygon& other) const {
    const int m = other.GetCount();
    if (m == 0) return false;
    for (int i = 0; i + 1 < m; ++i) {
        if (IntersectsSegment(other.GetPoint(i), other.GetPoint(i + 1), true)) return true;
    }
    return IntersectsSegment(other.GetPoint(0), other.GetPoint(m - 1), true);
}

bool CPolygon::IsSelfIntersecting() const {
    const int n = GetCount();
    if (n <= 3) return false;
    auto edge = [this](int i) { return Segment2d{GetPoint(i), GetPoint(i + 1)}; };
    const Segment2d closing{GetPoint(n - 1), GetPoint(0)};
    for (int i = 1; i <= n - 3; ++i) {
        if (RingEdgesCross(closing, edge(i))) return true;
    }
    for (int i = 0; i <= n - 4; ++i) {
        for (int j = i + 2; j <= n - 2; ++j) {
            if (RingEdgesCross(edge(i), edge(j))) return true;
        }
    }
    return false;
}

double CPolygon::Area() const {
    const size_t n = mPoints.size();
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const Point2d& p = mPoints[i];
        const Point2d& q = mPoints[(i + 1) % n];
        sum += p.x * q.y - p.y * q.x;
    }
    return std::fabs(sum) / 2.0;
}

void CPolygon::NearestEdgeParam(const Point2d& p, int& edge, double& t) const {
    const size_t n = mPoints.size();
    double best = std::numeric_limits<double>::max();
    edge = 0;
    t = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const Segment2d e{mPoints[i], mPoints[(i + 1) % n]};
        const double u = std::clamp(e.ProjectParam(p), 0.0, 1.0);
        const double dist = (p - e.PointAt(u)).Length();
        if (dist < best) {
            best = dist;
            edge = int(i);
            t = u;
        }
    }
}

Point2d CPolygon::NearestPoint(const Point2d& p) const {
    if (mPoints.empty()) return {};
    int edge = 0;
    double t = 0.0;
    NearestEdgeParam(p, edge, t);
    return EdgePoint(edge, t);
}

Point2d CPolygon::EdgePoint(int edge, double t) const {
    const size_t n = mPoints.size();
    const Point2d& p = mPoints[size_t(edge)];
    const Point2d& q = mPoints[(size_t(edge) + 1) % n];
    return p + (q - p) * t;
}

void CPolygon::CollectHits(const Point2d& a, const Point2d& b, std::vector<CPolygonHit>& hits) {
    mCounter = 0;
    const size_t n = mPoints.size();
    const Segment2d seg{a, b};
    for (size_t i = 0; i < n; ++i) {
        double s = 0.0;
        double t = 0.0;
        if (!IntersectLines(seg, {mPoints[i], mPoints[(i + 1) % n]}, s, t)) continue;
        if (t > kEpsilon && t < kBandHigh && s > -kEpsilon && s < kBandHigh) {
            hits.push_back({int32_t(i), t, s, this});
        }
    }
}

void CPolygon::WalkForward(CPolygon& path, const CrossingRecord& entry,
                           const CrossingRecord& exit) const {
    const int n = GetCount();
    if (!ValidEdge(entry.edge) || !ValidEdge(exit.edge)) return;
    path.AddPoint(EdgePoint(entry.edge, entry.edgeParam));
    // Bounded by n so that an exit edge outside the ring cannot loop forever.
    for (int k = entry.edge, steps = 0; k != exit.edge && steps < n; ++steps) {
        k = (k + 1) % n;
        path.AddPoint(GetPoint(k));
    }
    path.AddPoint(EdgePoint(exit.edge, exit.edgeParam));
}

void CPolygon::WalkBackward(CPolygon& path, const CrossingRecord& entry,
                            const CrossingRecord& exit) const {
    const int n = GetCount();
    if (!ValidEdge(entry.edge) || !ValidEdge(exit.edge)) return;
    path.AddPoint(EdgePoint(entry.edge, entry.edgeParam));
    for (int k = entry.edge, steps = 0; k != exit.edge && steps < n; ++steps) {
        path.AddPoint(GetPoint(k));
        k = k == 0 ? n - 1 : k - 1;
    }
    path.AddPoint(EdgePoint(exit.edge, exit.edgeParam));
}

Point2d CPolygon::RandomPoint(int32_t seed) const {
    const int n = GetCount();
    if (n == 0) return {};
    if (n == 1) return mPoints[0];
    CRandom& rng = SharedRandom();
    rng.SetSeed(seed);
    auto u = [&rng] { return rng.Uniform(); };
    const Point2d* P = mPoints.data();
    // Uniform draws lie strictly inside (0, 1), so these indices stay below n.
    auto index = [](double v, int count) { return static_cast<int>(v * count); };

    if (n == 3) {
        const Point2d x = P[0] + (P[1] - P[0]) * u();
        const Point2d y = P[0] + (P[2] - P[0]) * u();
        return x + (y - x) * u();
    }
    // A point on a chord between a vertex and one of the next three.
    int i = index(u(), n);
    int j = static_cast<int>(u() * 3.0 + (i + 1)) % n;
    const Point2d chord = P[i] + (P[j] - P[i]) * u();
    if (Contains(chord)) return chord;
    // A point of the triangle at a vertex and its two neighbours.
    i = index(u(), n);
    j = (i + 1) % n;
    const int k = i == 0 ? n - 1 : i - 1;
    const Point2d x = P[i] + (P[j] - P[i]) * u();
    const Point2d y = P[i] + (P[k] - P[i]) * u();
    const Point2d corner = x + (y - x) * u();
    if (Contains(corner)) return corner;
    // Last resort: a point on the boundary.
    i = index(u(), n - 1);
    return P[i] + (P[i + 1] - P[i]) * u();
}

// --- open-polyline queries ---

void CPolygon::PointAtDistance(double distance, Point2d& point, int& index, float& heading) const {
    const size_t n = mPoints.size();
    double remaining = distance;
    for (size_t i = 0; i + 1 < n; ++i) {
        const Point2d d = mPoints[i + 1] - mPoints[i];
        const double len = d.Length();
        if (len < kEpsilon) continue;
        if (len < remaining) {
            remaining -= len;
            continue;
        }
        const Point2d u = d * (1.0 / len);
        index = int(i + 1);
        heading = float(std::atan2(u.y, u.x));
        point = mPoints[i] + u * remaining;
        return;
    }
    index = -1;
    if (n) point = mPoints.back();
}

double CPolygon::PathLength() const {
    double sum = 0.0;
    for (size_t i = 0; i + 1 < mPoints.size(); ++i) sum += (mPoints[i + 1] - mPoints[i]).Length();
    return sum;
}
