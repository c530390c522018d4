#pragma once
// Ground regions the AI world counts units in (the region triggers' shapes
// and the info library's counts), and who a count takes.
//
// Contains is the one test of a point for each shape: the counts, the
// triggers' hit tests and the scripts' transgress functions all use it.
// A count over the units' grid asks a region which of its cells lie wholly
// inside or wholly outside; cells near the edge, and every cell a shape
// cannot judge safely, are tested unit by unit. The judgement keeps a
// margin far above rounding, so it never differs from Contains.

#include <cstdint>
#include <vector>

#include "Engine/math/Ground2d.h"
#include "Engine/math/Polygon.h"

// Who a count takes: every unit of its mask, the units of one side (0
// allies, 1 axis, 2 neutral) or those of one player.
struct UnitWho {
    enum Kind : int32_t { kAnyone, kSide, kPlayer };
    Kind kind = kAnyone;
    int32_t value = 0;  // the side or the player

    static UnitWho Anyone() { return {}; }
    static UnitWho Side(int32_t side) { return {kSide, side}; }
    static UnitWho Player(int32_t player) { return {kPlayer, player}; }
    bool operator==(const UnitWho&) const = default;
};

// A grid of equal cells over a box: nx by ny cells of cw by ch.
struct UnitCellGrid {
    Rect2d box;
    int32_t nx = 0, ny = 0;
    double cw = 1.0, ch = 1.0;

    Rect2d Cell(int32_t x, int32_t y) const {
        return Rect2d{box.minX + x * cw, box.minY + y * ch, box.minX + (x + 1) * cw, box.minY + (y + 1) * ch};
    }
    // The cell column or row of a coordinate, clamped to the grid.
    int32_t Column(double x) const;
    int32_t Row(double y) const;
};

class UnitRegion {
public:
    enum Cover : uint8_t { kOutside, kInside, kPartly };

    virtual ~UnitRegion() = default;
    // Every point Contains holds lies in it.
    virtual Rect2d Bounds() const = 0;
    virtual bool Contains(const Point2d& p) const = 0;
    // The cover of the cells x0..x1, y0..y1 of the grid, row by row.
    virtual void CoverCells(const UnitCellGrid& grid, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                            std::vector<Cover>& out) const;
    // One cell's cover (the default of CoverCells asks it cell by cell).
    virtual Cover CoverOf(const Rect2d&) const { return kPartly; }
};

// Strictly inside the circle: a point on the rim is out.
class CircleRegion : public UnitRegion {
public:
    CircleRegion(const Point2d& centre, double radius) : mCentre(centre), mRadius(radius) {}
    Rect2d Bounds() const override;
    bool Contains(const Point2d& p) const override;
    Cover CoverOf(const Rect2d& cell) const override;

private:
    Point2d mCentre;
    double mRadius;
};

// Inside the circle and within the arc from start over sweep (radians from
// +x towards +y, as a float: the start direction is in, the far end out).
class SectorRegion : public UnitRegion {
public:
    SectorRegion(const Point2d& centre, double radius, float start, float sweep)
        : mCircle(centre, radius), mCentre(centre), mStart(start), mSweep(sweep) {}
    Rect2d Bounds() const override { return mCircle.Bounds(); }
    bool Contains(const Point2d& p) const override;
    Cover CoverOf(const Rect2d& cell) const override;

private:
    CircleRegion mCircle;
    Point2d mCentre;
    float mStart, mSweep;
};

// The oriented rectangle, its boundary included.
class RectRegion : public UnitRegion {
public:
    explicit RectRegion(const OrientedRect& rect) : mRect(rect) {}
    Rect2d Bounds() const override;
    bool Contains(const Point2d& p) const override { return mRect.Contains(p); }
    Cover CoverOf(const Rect2d& cell) const override;

private:
    OrientedRect mRect;
};

// The polygon by the even-odd rule. A point far enough from the boundary is
// judged by a horizontal ray over the edges of its band of heights; one
// near an edge or a corner's height by CPolygon::Contains, which decides
// the boundary. The polygon must outlive the region.
class PolygonRegion : public UnitRegion {
public:
    explicit PolygonRegion(const CPolygon& polygon);
    Rect2d Bounds() const override { return mPolygon.GetBounds(); }
    bool Contains(const Point2d& p) const override;
    // Cells no edge comes near are wholly in or out: one test of a point
    // decides each run of them along a row.
    void CoverCells(const UnitCellGrid& grid, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                    std::vector<Cover>& out) const override;

private:
    struct Edge {
        double x0, y0, x1, y1;
    };
    const CPolygon& mPolygon;
    std::vector<Edge> mEdges;
    // Edges by band of heights: mBandEdges[mBandStart[b] .. mBandStart[b + 1]).
    std::vector<uint32_t> mBandStart;
    std::vector<uint32_t> mBandEdges;
    double mBandMinY = 0.0, mBandHeight = 1.0;
    double mMargin = 0.0;
    bool mFast = false;  // the band test is used (a plain, finite polygon)
};
