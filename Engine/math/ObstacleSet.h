#pragma once
// Obstacle sets: polygon obstacles that a ground path must walk around. A
// path from a to b follows the straight line and goes round each obstacle
// it meets on the shorter side, then drops the points it does not need.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/math/Ground2d.h"
#include "Engine/math/Polygon.h"

// The passage of a query segment through one obstacle: entry, then exit.
struct CrossingGroup {
    std::array<CrossingRecord, 2> crossings{};
    CPolygon* polygon = nullptr;  // not owned
};

// The ring grown outward by margin: every point of out lies at least margin
// from the ring's inside. Convex corners are rounded by points at most 30
// degrees apart (a route turning there turns gently); a concave corner is
// the meeting of its two moved edges. Consecutive points of one place are
// taken once. out is cleared first.
void GrowRing(const CPolygon& ring, double margin, CPolygon& out);

class CObstacleSet {
public:
    CObstacleSet();
    ~CObstacleSet();
    CObstacleSet(const CObstacleSet&) = delete;
    CObstacleSet& operator=(const CObstacleSet&) = delete;

    // The set takes ownership; a null obstacle is ignored.
    void Add(CPolygon* obstacle);
    // Lists an obstacle that stays its owner's (the AI world's areas): the
    // set never deletes it. A null obstacle is ignored.
    void AddBorrowed(CPolygon* obstacle);
    // Adds a copy of the obstacle grown by margin on every side (GrowRing),
    // owned by the set; a null obstacle or one of fewer than 3 points is
    // listed as it is.
    void AddGrown(CPolygon* obstacle, double margin);
    int GetCount() const { return static_cast<int>(mObstacles.size()); }
    const CPolygon& GetObstacle(int i) const { return *mObstacles[static_cast<size_t>(i)]; }

    // The obstacles that a->b passes through, in order along the segment.
    std::vector<CrossingGroup> CollectCrossings(const Point2d& a, const Point2d& b);
    // Appends a, the detours around every obstacle in the way, and b. An end
    // inside an obstacle is replaced by the nearest point of its boundary; a
    // start inside stays first.
    void FindPath(const Point2d& a, const Point2d& b, CPolygon& path);
    bool SegmentBlocked(const Point2d& a, const Point2d& b) const;
    // Whether the proper crossings with all obstacles add up to more than limit.
    bool CrossingsExceed(const Point2d& a, const Point2d& b, int limit) const;
    // Removes path points whose neighbours see each other past every
    // obstacle; the end points stay. Only while "option.ai.pathsimplify" is on.
    void SmoothPath(CPolygon& path) const;
    // Pulls the path taut round the obstacles' corners: a point whose
    // neighbours do not see each other (where the straight line met an
    // obstacle, say) gives way to the obstacle points that stand between
    // them, the convex chain of those inside the triangle the three make,
    // when that way is clear. The path then turns at corners only, never
    // head-on at the middle of an edge; it grows no longer, and its ends stay.
    void TautenPath(CPolygon& path) const;
    // Whether the path runs through an obstacle that holds neither of its
    // ends (the walk round each obstacle in turn, FindPath, may lead into
    // the next where they overlap).
    bool PathBlocked(const CPolygon& path) const;
    // A route from a to b round the obstacles, searched on a grid of square
    // cells of side cell over box: the cells whose middles lie in no
    // obstacle (those that hold a or b aside) joined by a shortest
    // eight-way search, then pulled straight where the way is clear. False,
    // path empty, when none joins them within box (or either lies outside
    // it).
    bool FindGridPath(const Point2d& a, const Point2d& b, const Rect2d& box, double cell, CPolygon& path) const;

private:
    std::vector<CPolygon*> mObstacles;
    std::vector<std::unique_ptr<CPolygon>> mOwned;
};
