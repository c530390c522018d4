#include "Engine/ai/UnitRegion.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

constexpr double kTwoPi = 6.283185307179586;
// Angles a cell's corners keep from an arc's ends (radians): far above the
// error of the float angles Contains compares.
constexpr double kArcMargin = 1e-3;
// A sector's cells are judged only while its angles are small enough for
// a float to hold them to well within the margin above.
constexpr double kJudgedAngle = 64.0;
// Bands a polygon's edges may fill, per point, before the bands are made
// coarser: a polygon of long edges would otherwise fill every band.
constexpr size_t kBandEntriesPerPoint = 16;
constexpr size_t kMaxBands = 1024;

// Far above the rounding of a double at this scale, far below anything a
// map measures.
double MarginAt(double scale) { return 1e-9 * (1.0 + scale); }

double AbsMax(const Rect2d& r) {
    return std::max({std::fabs(r.minX), std::fabs(r.minY), std::fabs(r.maxX), std::fabs(r.maxY)});
}

bool Finite(double v) { return std::isfinite(v); }

// Every point: what a region of non-finite numbers may hold.
constexpr Rect2d kEverywhere{-DBL_MAX, -DBL_MAX, DBL_MAX, DBL_MAX};

}  // namespace

// ---- grid

int32_t UnitCellGrid::Column(double x) const {
    const double c = std::floor((x - box.minX) / cw);
    return int32_t(std::clamp(c, 0.0, double(nx - 1)));
}

int32_t UnitCellGrid::Row(double y) const {
    const double r = std::floor((y - box.minY) / ch);
    return int32_t(std::clamp(r, 0.0, double(ny - 1)));
}

void UnitRegion::CoverCells(const UnitCellGrid& grid, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                            std::vector<Cover>& out) const {
    const int32_t width = x1 - x0 + 1;
    out.assign(size_t(width) * size_t(y1 - y0 + 1), kPartly);
    // A block of cells judged whole takes its cover at once; one across the
    // edge is halved along its longer side, down to single cells. The work
    // follows the cells along the edge, not all of them.
    const auto judge = [&](auto&& self, int32_t xa, int32_t ya, int32_t xb, int32_t yb) -> void {
        const Rect2d block{grid.box.minX + xa * grid.cw, grid.box.minY + ya * grid.ch,
                           grid.box.minX + (xb + 1) * grid.cw, grid.box.minY + (yb + 1) * grid.ch};
        const Cover cover = CoverOf(block);
        if (cover != kPartly || (xa == xb && ya == yb)) {
            for (int32_t y = ya; y <= yb; ++y)
                std::fill_n(out.begin() + long(size_t(y - y0) * size_t(width) + size_t(xa - x0)), xb - xa + 1, cover);
            return;
        }
        if (xb - xa >= yb - ya) {
            const int32_t xm = xa + (xb - xa) / 2;
            self(self, xa, ya, xm, yb);
            self(self, xm + 1, ya, xb, yb);
        } else {
            const int32_t ym = ya + (yb - ya) / 2;
            self(self, xa, ya, xb, ym);
            self(self, xa, ym + 1, xb, yb);
        }
    };
    judge(judge, x0, y0, x1, y1);
}

// ---- circle

Rect2d CircleRegion::Bounds() const {
    if (!Finite(mCentre.x) || !Finite(mCentre.y) || !Finite(mRadius)) return kEverywhere;
    return Rect2d::FromCircle(mCentre, std::fabs(mRadius));
}

bool CircleRegion::Contains(const Point2d& p) const {
    const Point2d d = p - mCentre;
    return d.x * d.x + d.y * d.y < mRadius * mRadius;
}

UnitRegion::Cover CircleRegion::CoverOf(const Rect2d& cell) const {
    if (!Finite(mCentre.x) || !Finite(mCentre.y) || !Finite(mRadius)) return kPartly;
    const double r = std::fabs(mRadius);
    const double m = MarginAt(std::max({AbsMax(cell), std::fabs(mCentre.x), std::fabs(mCentre.y), r}));
    const double nx = std::max({cell.minX - mCentre.x, mCentre.x - cell.maxX, 0.0});
    const double ny = std::max({cell.minY - mCentre.y, mCentre.y - cell.maxY, 0.0});
    if (std::hypot(nx, ny) >= r + m) return kOutside;
    const double fx = std::max(std::fabs(mCentre.x - cell.minX), std::fabs(mCentre.x - cell.maxX));
    const double fy = std::max(std::fabs(mCentre.y - cell.minY), std::fabs(mCentre.y - cell.maxY));
    return std::hypot(fx, fy) <= r - m ? kInside : kPartly;
}

// ---- sector

bool SectorRegion::Contains(const Point2d& p) const {
    return mCircle.Contains(p) &&
           AngleInArc(static_cast<float>(std::atan2(p.y - mCentre.y, p.x - mCentre.x)), mStart, mSweep);
}

UnitRegion::Cover SectorRegion::CoverOf(const Rect2d& cell) const {
    const Cover circle = mCircle.CoverOf(cell);
    if (circle != kInside) return circle;
    const double start = mStart, sweep = mSweep;
    if (!Finite(start) || !Finite(sweep) || std::fabs(start) > kJudgedAngle || std::fabs(sweep) > kJudgedAngle)
        return kPartly;
    const double span = std::fabs(sweep);
    if (mSweep <= -6.2831855f || mSweep >= 6.2831855f) return kInside;  // the whole turn, as AngleInArc has it
    // Each corner's offset from the start in the sweep's direction, in [0, 2 pi).
    const Point2d corners[4] = {{cell.minX, cell.minY}, {cell.maxX, cell.minY}, {cell.maxX, cell.maxY},
                                {cell.minX, cell.maxY}};
    double offset[4];
    const double m = MarginAt(std::max({AbsMax(cell), std::fabs(mCentre.x), std::fabs(mCentre.y)}));
    for (int i = 0; i < 4; ++i) {
        const Point2d v = corners[i] - mCentre;
        // Near the centre a corner's angle says nothing.
        if (std::hypot(v.x, v.y) <= 1e3 * m) return kPartly;
        const double a = std::atan2(v.y, v.x);
        double d = std::fmod(sweep < 0.0 ? start - a : a - start, kTwoPi);
        if (d < 0.0) d += kTwoPi;
        offset[i] = d;
    }
    // Whether every corner lies within lo..hi with the margin, in one part
    // of it narrower than half a turn (a wedge that is convex, so the cell
    // between the corners lies in it too).
    const auto within = [&offset](double lo, double hi) {
        const int parts = hi - lo < 3.1 ? 1 : 2;
        const double step = (hi - lo) / parts;
        for (int part = 0; part < parts; ++part) {
            const double a = lo + part * step + kArcMargin, b = lo + (part + 1) * step - kArcMargin;
            bool all = a < b;
            for (double d : offset) all = all && d >= a && d <= b;
            if (all) return true;
        }
        return false;
    };
    if (within(0.0, span)) return kInside;
    if (within(span, kTwoPi)) return kOutside;
    return kPartly;
}

// ---- oriented rectangle

Rect2d RectRegion::Bounds() const {
    Point2d lo, hi;
    mRect.GetBoundingRect(lo, hi);
    if (!Finite(lo.x) || !Finite(lo.y) || !Finite(hi.x) || !Finite(hi.y)) return kEverywhere;
    return Rect2d{lo.x, lo.y, hi.x, hi.y};
}

UnitRegion::Cover RectRegion::CoverOf(const Rect2d& cell) const {
    const Rect2d b = Bounds();
    const double halfL = mRect.length / 2, halfW = mRect.width / 2;
    if (!Finite(halfL) || !Finite(halfW) || !Finite(mRect.radius) || !Finite(mRect.heading)) return kPartly;
    const double m = MarginAt(std::max({AbsMax(cell), AbsMax(b), std::fabs(halfL), std::fabs(halfW)}));
    if (cell.minX > b.maxX + m || cell.maxX < b.minX - m || cell.minY > b.maxY + m || cell.maxY < b.minY - m)
        return kOutside;
    const Point2d corners[4] = {{cell.minX, cell.minY}, {cell.maxX, cell.minY}, {cell.maxX, cell.maxY},
                                {cell.minX, cell.maxY}};
    bool inside = true;
    bool right = true, left = true, top = true, bottom = true;  // every corner beyond that side
    for (const Point2d& corner : corners) {
        const Point2d l = mRect.ToLocal(corner);
        inside = inside && std::fabs(l.x) <= halfL - m && std::fabs(l.y) <= halfW - m &&
                 (corner - mRect.centre).Length() <= mRect.radius - m;
        right = right && l.x > halfL + m;
        left = left && l.x < -halfL - m;
        top = top && l.y > halfW + m;
        bottom = bottom && l.y < -halfW - m;
    }
    if (inside) return kInside;
    return right || left || top || bottom ? kOutside : kPartly;
}

// ---- polygon

PolygonRegion::PolygonRegion(const CPolygon& polygon) : mPolygon(polygon) {
    const std::vector<Point2d>& points = polygon.GetPoints();
    const Rect2d& b = polygon.GetBounds();
    const size_t n = points.size();
    if (n < 3 || !Finite(b.minX) || !Finite(b.minY) || !Finite(b.maxX) || !Finite(b.maxY) || b.minX > b.maxX ||
        b.minY > b.maxY)
        return;
    for (const Point2d& p : points)
        if (!Finite(p.x) || !Finite(p.y)) return;
    mMargin = 1e-6 * (1.0 + AbsMax(b) + (b.maxX - b.minX) + (b.maxY - b.minY));
    mEdges.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const Point2d& p0 = points[i];
        const Point2d& p1 = points[i + 1 == n ? 0 : i + 1];
        mEdges.push_back({p0.x, p0.y, p1.x, p1.y});
    }
    // Bands of heights, as fine as the edges allow.
    size_t bands = std::min(n, kMaxBands);
    const double height = b.maxY - b.minY;
    const auto bandOf = [&](double y, size_t count) {
        const double at = std::floor((y - b.minY) / (height / double(count)));
        return size_t(std::clamp(at, 0.0, double(count - 1)));
    };
    const auto entries = [&](size_t count) {
        size_t total = 0;
        for (const Edge& e : mEdges)
            total += bandOf(std::max(e.y0, e.y1) + mMargin, count) - bandOf(std::min(e.y0, e.y1) - mMargin, count) + 1;
        return total;
    };
    if (!(height > 0.0)) bands = 1;
    while (bands > 1 && entries(bands) > kBandEntriesPerPoint * n) bands /= 2;
    mBandMinY = b.minY;
    mBandHeight = bands > 1 ? height / double(bands) : std::max(height, 1.0);
    std::vector<uint32_t> counts(bands + 1, 0);
    const auto each = [&](auto&& visit) {
        for (size_t i = 0; i < mEdges.size(); ++i) {
            const Edge& e = mEdges[i];
            const size_t lo = bands > 1 ? bandOf(std::min(e.y0, e.y1) - mMargin, bands) : 0;
            const size_t hi = bands > 1 ? bandOf(std::max(e.y0, e.y1) + mMargin, bands) : 0;
            for (size_t band = lo; band <= hi; ++band) visit(band, uint32_t(i));
        }
    };
    each([&](size_t band, uint32_t) { ++counts[band + 1]; });
    for (size_t band = 0; band < bands; ++band) counts[band + 1] += counts[band];
    mBandStart = counts;
    mBandEdges.resize(counts[bands]);
    each([&](size_t band, uint32_t edge) { mBandEdges[counts[band]++] = edge; });
    mFast = true;
}

bool PolygonRegion::Contains(const Point2d& p) const {
    if (!mFast) return mPolygon.Contains(p);
    const Rect2d& b = mPolygon.GetBounds();
    if (p.x < b.minX || p.x > b.maxX || p.y < b.minY || p.y > b.maxY) return false;
    const size_t bands = mBandStart.size() - 1;
    const size_t band =
        size_t(std::clamp(std::floor((p.y - mBandMinY) / mBandHeight), 0.0, double(bands - 1)));
    bool inside = false;
    for (uint32_t k = mBandStart[band]; k < mBandStart[band + 1]; ++k) {
        const Edge& e = mEdges[mBandEdges[k]];
        // At a corner's height or beside an edge the boundary's own test
        // decides.
        if (std::fabs(p.y - e.y0) <= mMargin || std::fabs(p.y - e.y1) <= mMargin) return mPolygon.Contains(p);
        if ((e.y0 > p.y) == (e.y1 > p.y)) continue;
        const double x = e.x0 + (p.y - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0);
        if (std::fabs(x - p.x) <= mMargin) return mPolygon.Contains(p);
        if (x > p.x) inside = !inside;
    }
    return inside;
}

void PolygonRegion::CoverCells(const UnitCellGrid& grid, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                               std::vector<Cover>& out) const {
    const int32_t width = x1 - x0 + 1;
    out.assign(size_t(width) * size_t(y1 - y0 + 1), kPartly);
    if (!mFast) return;
    // The cells an edge comes within the margin of stay partly covered.
    std::vector<uint8_t> near(out.size(), 0);
    const double m = std::max(mMargin, MarginAt(AbsMax(grid.box)));
    const auto cell = [](double v, double lo, double size) { return std::floor((v - lo) / size); };
    for (const Edge& e : mEdges) {
        const double ylo = std::min(e.y0, e.y1) - m, yhi = std::max(e.y0, e.y1) + m;
        const double rowLo = std::max(cell(ylo, grid.box.minY, grid.ch), double(y0));
        const double rowHi = std::min(cell(yhi, grid.box.minY, grid.ch), double(y1));
        for (double row = rowLo; row <= rowHi; ++row) {
            // The edge's run of x within the row's heights (and the margin).
            const double bandLo = std::max(ylo, grid.box.minY + row * grid.ch - m);
            const double bandHi = std::min(yhi, grid.box.minY + (row + 1) * grid.ch + m);
            double xa = std::min(e.x0, e.x1), xb = std::max(e.x0, e.x1);
            if (e.y1 != e.y0) {
                const auto xAt = [&e](double y) {
                    const double t = std::clamp((y - e.y0) / (e.y1 - e.y0), 0.0, 1.0);
                    return e.x0 + t * (e.x1 - e.x0);
                };
                xa = std::min(xAt(bandLo), xAt(bandHi));
                xb = std::max(xAt(bandLo), xAt(bandHi));
            }
            const double colLo = std::max(cell(xa - m, grid.box.minX, grid.cw), double(x0));
            const double colHi = std::min(cell(xb + m, grid.box.minX, grid.cw), double(x1));
            for (double col = colLo; col <= colHi; ++col)
                near[size_t(row - y0) * size_t(width) + size_t(col - x0)] = 1;
        }
    }
    // A run of cells along a row that no edge comes near is wholly in or
    // wholly out: the middle of its first cell says which.
    for (int32_t y = y0; y <= y1; ++y) {
        Cover run = kPartly;
        for (int32_t x = x0; x <= x1; ++x) {
            const size_t at = size_t(y - y0) * size_t(width) + size_t(x - x0);
            if (near[at]) {
                run = kPartly;
                continue;
            }
            if (run == kPartly) {
                const Rect2d c = grid.Cell(x, y);
                run = Contains({(c.minX + c.maxX) / 2, (c.minY + c.maxY) / 2}) ? kInside : kOutside;
            }
            out[at] = run;
        }
    }
}
