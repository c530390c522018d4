#pragma once
// The ground polygon: an ordered list of points with cached bounds. The same
// class is a closed ring (areas, zones, mine fields, triggers, obstacles),
// where edge i runs from point i to point (i + 1) mod n, and an open polyline
// (unit paths, detours). Each operation says which it treats it as.
//
// Saved record (little-endian): version int8 (0), count int32, count points
// (x, y doubles), bounds minX minY maxX maxY (doubles), counter int32.

#include <cstdint>
#include <vector>

#include "Engine/core/SaveBuffer.h"
#include "Engine/math/Ground2d.h"

class CPolygon;

// One crossing of a query segment with an obstacle edge.
struct CrossingRecord {
    int32_t edge = 0;
    double edgeParam = 0.0;     // along the edge, 0 at its first point
    double segmentParam = 0.0;  // along the query segment
};

struct CPolygonHit {
    int32_t edge = 0;
    double edgeParam = 0.0;
    double segmentParam = 0.0;
    const CPolygon* polygon = nullptr;  // not owned

    CrossingRecord Record() const { return {edge, edgeParam, segmentParam}; }
};

class CPolygon : public CSaveable {
public:
    static constexpr int8_t kVersion = 0;

    CPolygon();
    ~CPolygon() override;
    CPolygon(const CPolygon&) = default;
    CPolygon& operator=(const CPolygon&) = default;

    int Save(CSaveBuffer* buffer) override;
    // Refuses versions above its own; bounds and counter are taken as stored.
    int Load(CSaveBuffer* buffer) override;

    // --- editing (bounds follow the points) ---
    void AddPoint(const Point2d& p);
    // Inserts after point i; nothing when i is not below the count.
    void InsertPoint(int i, const Point2d& p);
    void RemovePoint(int i);
    void RemoveLastPoint();
    // i must be below the count.
    void SetPoint(int i, const Point2d& p);
    void Clear();
    // Copies the other's points; the bounds are left as they were.
    void CopyPoints(const CPolygon& other);
    void ResetBounds();
    void UpdateBounds();
    void GrowBounds(const Point2d& p);

    int GetCount() const { return static_cast<int>(mPoints.size()); }
    const Point2d& GetPoint(int i) const { return mPoints[static_cast<size_t>(i)]; }
    const std::vector<Point2d>& GetPoints() const { return mPoints; }
    const Rect2d& GetBounds() const { return mBounds; }
    int32_t GetCounter() const { return mCounter; }
    void SetCounter(int32_t counter) { mCounter = counter; }

    // --- closed-ring queries ---
    // Boundary points count as the crossing rules fall; see IntersectsSegment.
    bool Contains(const Point2d& p) const;
    // Crossings of the segment's line with the ring are grouped by where
    // they lie: before, within or beyond the segment; a vertex that the line only touches
    // counts zero times, one it passes through once. Without stopAtFirst the
    // result is whether a group is odd (the parity test of Contains). With
    // it, whether the segment meets the ring: true at the first crossing
    // inside the segment (vertex crossings included), else the parity test.
    bool IntersectsSegment(const Point2d& a, const Point2d& b, bool stopAtFirst) const;
    // Proper crossings of a->b with the edges; counting stops past limit.
    int CountCrossings(const Point2d& a, const Point2d& b, int limit) const;
    bool CrossesPolygon(const CPolygon& other) const;
    bool IsSelfIntersecting() const;
    double Area() const;
    // The nearest boundary point's edge and parameter in [0, 1].
    void NearestEdgeParam(const Point2d& p, int& edge, double& t) const;
    Point2d NearestPoint(const Point2d& p) const;
    Point2d EdgePoint(int edge, double t) const;
    // Appends a hit for each edge that a->b meets; resets the counter.
    void CollectHits(const Point2d& a, const Point2d& b, std::vector<CPolygonHit>& hits);
    // Append the boundary between an entry and an exit to a path.
    void WalkForward(CPolygon& path, const CrossingRecord& entry, const CrossingRecord& exit) const;
    void WalkBackward(CPolygon& path, const CrossingRecord& entry, const CrossingRecord& exit) const;
    // A pseudo-random point of the ring, from the shared generator reseeded
    // with seed: the same seed gives the same point. A ring of fewer than
    // two points gives its only point, or (0, 0).
    Point2d RandomPoint(int32_t seed) const;

    // --- open-polyline queries ---
    // index is the point after the one reached, or -1 past the end (point is
    // then the last point and heading unchanged).
    void PointAtDistance(double distance, Point2d& point, int& index, float& heading) const;
    double PathLength() const;

private:
    bool ValidEdge(int edge) const { return edge >= 0 && edge < GetCount(); }

    std::vector<Point2d> mPoints;
    Rect2d mBounds;
    int32_t mCounter = 0;
};
