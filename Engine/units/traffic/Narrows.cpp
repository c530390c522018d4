// Finding the narrows between areas, the passes ways make through them, and
// whose turn it is.

#include "Engine/units/traffic/Narrows.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include "Engine/math/Polygon.h"

namespace {

// The areas' edges are sampled this often for gaps across to another area.
constexpr double kSampleStep = 1.0;
// Gaps whose middles lie this close belong to one narrow.
constexpr double kSameNarrow = 3.0;
// A narrow found at a pinch (two corners facing) is at least this long.
constexpr double kShortest = 2.0;
// Waiting points line the banks out beyond each entrance, as lay-bys
// (CNarrows::kWaitOffBank off the bank): this far apart along the bank, and
// as far as this along it; up to the count.
constexpr double kLaybyOffBank = CNarrows::kWaitOffBank;
constexpr double kLaybySpacing = 10.0;
constexpr double kLaybyReach = 100.0;
constexpr int kWaitPoints = 8;
// Places a waiting vehicle was asked to leave closer than this are one.
constexpr double kSamePlace = 1.0;
// Every waiting point keeps this far from every other one of any narrow.
constexpr double kWaitApart = 8.0;
// A chord is shortened by this share at both ends before it is tested
// against the areas: its ends lie on their boundaries.
constexpr double kChordTrim = 0.01;

// An edge longer than this many samples (a corner far out, with no ground
// given to clip it to) is sampled this many times, farther apart.
constexpr double kMostEdgeSamples = 65536.0;

// Narrows t0..t1 to where the segment of direction (p) lies inside the four
// half-planes of slack (q) of a box; false when it never does.
bool ClipParams(const double (&p)[4], const double (&q)[4], double& t0, double& t1) {
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0) return false;
            continue;
        }
        const double r = q[i] / p[i];
        if (p[i] < 0.0)
            t0 = std::max(t0, r);
        else
            t1 = std::min(t1, r);
    }
    return t0 <= t1;
}

// The part of the segment a-b inside the box, a and b moved to its ends;
// false when none is (or the segment is too long to measure).
bool ClipToBox(const Rect2d& box, Point2d& a, Point2d& b) {
    const Point2d d = b - a;
    if (!std::isfinite(d.x) || !std::isfinite(d.y)) return false;
    double t0 = 0.0, t1 = 1.0;
    const double p[4] = {-d.x, d.x, -d.y, d.y};
    const double q[4] = {a.x - box.minX, box.maxX - a.x, a.y - box.minY, box.maxY - a.y};
    if (!ClipParams(p, q, t0, t1)) return false;
    // Edges wholly inside keep their ends as they are, so their samples
    // fall where they always did.
    const Point2d from = a;
    if (t1 < 1.0) b = from + d * t1;
    if (t0 > 0.0) a = from + d * t0;
    return true;
}

// The grid cell of a chord's middle for the grouping, kSameNarrow a side;
// any two middles kSameNarrow apart lie in cells next to each other.
int64_t Cell(double v, double side) {
    return int64_t(std::clamp(std::floor(v / side), -1e15, 1e15));
}

struct Chord {
    Point2d p, q;  // from the first area of the pair to the second
    Point2d Middle() const { return (p + q) * 0.5; }
};

double DistanceToArea(const CPolygon& area, const Point2d& at) {
    if (area.GetCount() < 3) return area.GetCount() ? Distance(area.GetPoint(0), at) : 1e30;
    if (area.Contains(at)) return 0.0;
    return Distance(area.NearestPoint(at), at);
}

double GapBetween(const Rect2d& a, const Rect2d& b) {
    const double dx = std::max({0.0, a.minX - b.maxX, b.minX - a.maxX});
    const double dy = std::max({0.0, a.minY - b.maxY, b.minY - a.maxY});
    return std::hypot(dx, dy);
}

// The chord crosses free ground: no area holds its middle or is crossed by it.
bool FreeChord(const std::vector<const CPolygon*>& areas, const Point2d& p, const Point2d& q) {
    const Point2d a = p + (q - p) * kChordTrim, b = q + (p - q) * kChordTrim;
    const Point2d middle = (p + q) * 0.5;
    Rect2d box = Rect2d::FromPoints(a, b);
    for (const CPolygon* area : areas) {
        if (area->GetCount() < 3 || !area->GetBounds().Overlaps(box)) continue;
        if (area->Contains(middle) || area->CountCrossings(a, b, 1) > 0) return false;
    }
    return true;
}

// The part of the segment a-b (parameters t0 to t1) inside the rectangle;
// false when none.
bool ClipToRect(const OrientedRect& rect, const Point2d& a, const Point2d& b, double& t0, double& t1) {
    const Point2d la = rect.ToLocal(a), lb = rect.ToLocal(b), d = lb - la;
    const double hx = rect.length / 2.0, hy = rect.width / 2.0;
    t0 = 0.0;
    t1 = 1.0;
    const double p[4] = {-d.x, d.x, -d.y, d.y};
    const double q[4] = {la.x + hx, hx - la.x, la.y + hy, hy - la.y};
    return ClipParams(p, q, t0, t1);
}

// Points kLaybyOffBank off the bank's ring, kLaybySpacing apart along it,
// walking it one way round (way +1 along its corners' order, -1 against)
// from its point nearest the entrance for kLaybyReach, or until it comes
// into the narrow: those off the way through the narrow (outside its width
// by half the offset) and no nearer its other end than its middle.
std::vector<Point2d> Layby(const CPolygon& bank, const NarrowStretch& n, int end, double way) {
    std::vector<Point2d> out;
    const int count = bank.GetCount();
    if (count < 3) return out;
    int edge = 0;
    double t = 0.0;
    bank.NearestEdgeParam(n.entrance[end], edge, t);
    const double outward = end ? 1.0 : -1.0;
    double walked = 0.0, next = 0.0;
    for (int steps = 0; steps < count && walked < kLaybyReach; ++steps) {
        const Point2d a = bank.GetPoint(edge), b = bank.GetPoint((edge + 1) % count);
        const double length = Distance(a, b);
        Point2d along = b - a;
        if (!(length > ground::kEpsilon)) {
            edge = way > 0.0 ? (edge + 1) % count : (edge + count - 1) % count;
            t = way > 0.0 ? 0.0 : 1.0;
            continue;
        }
        along = along * (1.0 / length);
        // Off the bank: the side of the edge away from the area.
        Point2d off{-along.y, along.x};
        const Point2d middle = a + (b - a) * 0.5;
        if (bank.Contains(middle + off * 0.5)) off = off * -1.0;
        // From t to the edge's end the walk's way round.
        const double from = t * length, to = way > 0.0 ? length : 0.0;
        // Half-metre steps, at most as many as reach kLaybyReach: far out a
        // step may not move at.
        int32_t stepsLeft = int32_t(kLaybyReach / 0.5) + 2;
        for (double at = from; (way > 0.0 ? at <= to : at >= to) && stepsLeft-- > 0; at += way * 0.5) {
            const double travelled = walked + std::fabs(at - from);
            if (travelled > kLaybyReach) break;
            const Point2d p = a + along * at + off * kLaybyOffBank;
            // Into the narrow: on through it lies the bank of its other end.
            if (travelled > 0.0 && n.area.Contains(p)) return out;
            const Point2d local = n.area.ToLocal(p);
            const double beyond = (local.x - outward * n.area.length / 2.0) * outward;
            if (travelled >= next && beyond >= -n.area.length / 2.0 &&
                std::fabs(local.y) >= (n.area.width + kLaybyOffBank) / 2.0) {
                out.push_back(p);
                next = travelled + kLaybySpacing;
            }
        }
        walked += std::fabs(to - from);
        edge = way > 0.0 ? (edge + 1) % count : (edge + count - 1) % count;
        t = way > 0.0 ? 0.0 : 1.0;
    }
    return out;
}

}  // namespace

void CNarrows::Clear() {
    mNarrows.clear();
    mAreas.clear();
    mUses.clear();
    mTurns.clear();
    mWidestHull = 0.0;
}

void CNarrows::Build(const std::vector<const CPolygon*>& areas, double widestHull, const Rect2d* ground) {
    Clear();
    mWork = Work{};
    mWidestHull = widestHull;
    const double gap = Gap();
    // Chords start on the ground or within a gap of it: a narrow beyond
    // leads nowhere a vehicle drives.
    std::optional<Rect2d> reach;
    if (ground) reach = Rect2d{ground->minX - gap, ground->minY - gap, ground->maxX + gap, ground->maxY + gap};
    // Each narrow with the two areas it lies between.
    struct Found : NarrowStretch {
        const CPolygon* banks[2] = {nullptr, nullptr};
    };
    std::vector<Found> found;
    for (const CPolygon* area : areas) mAreas.push_back(*area);
    for (size_t i = 0; i < areas.size(); ++i)
        for (size_t j = i + 1; j < areas.size(); ++j) {
            const CPolygon& first = *areas[i];
            const CPolygon& second = *areas[j];
            // Areas that overlap are one obstacle: a pocket where they meet
            // leads nowhere.
            if (first.GetCount() < 3 || second.GetCount() < 3 ||
                GapBetween(first.GetBounds(), second.GetBounds()) >= gap || first.CrossesPolygon(second) ||
                second.CrossesPolygon(first))
                continue;
            // Across the gap from every sample of either boundary to the
            // nearest point of the other.
            std::vector<Chord> chords;
            for (int side = 0; side < 2; ++side) {
                const CPolygon& from = side ? second : first;
                const CPolygon& to = side ? first : second;
                for (int e = 0; e < from.GetCount(); ++e) {
                    Point2d a = from.GetPoint(e), b = from.GetPoint((e + 1) % from.GetCount());
                    if (reach && !ClipToBox(*reach, a, b)) continue;
                    // Counted in double: an edge's length may be any size.
                    const double length = Distance(a, b);
                    if (!std::isfinite(length)) continue;
                    const auto samples =
                        size_t(std::clamp(std::ceil(length / kSampleStep), 1.0, kMostEdgeSamples));
                    mWork.samples += samples;
                    for (size_t k = 0; k < samples; ++k) {
                        const Point2d p = a + (b - a) * (double(k) / double(samples));
                        const Point2d q = to.NearestPoint(p);
                        const double d = Distance(p, q);
                        if (!(d < gap) || d < ground::kEpsilon || !FreeChord(areas, p, q)) continue;
                        chords.push_back(side ? Chord{q, p} : Chord{p, q});
                    }
                }
            }
            // Chords whose middles follow each other make one narrow.
            std::vector<size_t> group(chords.size());
            std::iota(group.begin(), group.end(), size_t(0));
            auto root = [&](size_t k) {
                while (group[k] != k) k = group[k] = group[group[k]];
                return k;
            };
            // Through a grid of kSameNarrow cells (sorted, not hashed: the
            // joins come in the order of the chords, so the groups and
            // their order do not depend on the grid).
            mWork.chords += chords.size();
            struct Filed {
                int64_t x, y;
                size_t chord;
                bool operator<(const Filed& o) const {
                    return x != o.x ? x < o.x : y != o.y ? y < o.y : chord < o.chord;
                }
            };
            std::vector<Filed> grid;
            grid.reserve(chords.size());
            for (size_t k = 0; k < chords.size(); ++k) {
                const Point2d m = chords[k].Middle();
                grid.push_back({Cell(m.x, kSameNarrow), Cell(m.y, kSameNarrow), k});
            }
            std::sort(grid.begin(), grid.end());
            std::vector<size_t> near;
            for (size_t a = 0; a < chords.size(); ++a) {
                const Point2d m = chords[a].Middle();
                const int64_t cx = Cell(m.x, kSameNarrow), cy = Cell(m.y, kSameNarrow);
                near.clear();
                for (int64_t dx = -1; dx <= 1; ++dx)
                    for (int64_t dy = -1; dy <= 1; ++dy) {
                        auto it = std::lower_bound(grid.begin(), grid.end(), Filed{cx + dx, cy + dy, a + 1});
                        for (; it != grid.end() && it->x == cx + dx && it->y == cy + dy; ++it) {
                            ++mWork.pairs;
                            if (Distance(m, chords[it->chord].Middle()) <= kSameNarrow) near.push_back(it->chord);
                        }
                    }
                std::sort(near.begin(), near.end());
                for (size_t b : near) group[root(a)] = root(b);
            }
            std::map<size_t, std::vector<const Chord*>> narrows;
            for (size_t k = 0; k < chords.size(); ++k) narrows[root(k)].push_back(&chords[k]);
            for (const auto& [key, members] : narrows) {
                // Across is the chords' mean direction; the way runs square to it.
                Point2d across, centre;
                for (const Chord* c : members) {
                    Point2d d = c->q - c->p;
                    d.Normalize();
                    across = across + d;
                    centre = centre + c->Middle();
                }
                if (!(across.Length() > ground::kEpsilon)) continue;
                across.Normalize();
                centre = centre * (1.0 / double(members.size()));
                const Point2d along{-across.y, across.x};
                double lo = 1e30, hi = -1e30, near = 1e30, far = -1e30;
                for (const Chord* c : members) {
                    const double s = (c->Middle() - centre).Dot(along);
                    lo = std::min(lo, s);
                    hi = std::max(hi, s);
                    for (const Point2d& end : {c->p, c->q}) {
                        const double w = (end - centre).Dot(across);
                        near = std::min(near, w);
                        far = std::max(far, w);
                    }
                }
                if (hi - lo < kShortest) {
                    const double grow = (kShortest - (hi - lo)) / 2.0;
                    lo -= grow;
                    hi += grow;
                }
                Found n;
                n.banks[0] = &first;
                n.banks[1] = &second;
                const Point2d middle = centre + along * ((lo + hi) / 2.0) + across * ((near + far) / 2.0);
                n.area.Set(middle, float(std::atan2(along.y, along.x)), hi - lo, far - near);
                n.entrance[0] = middle - along * ((hi - lo) / 2.0);
                n.entrance[1] = middle + along * ((hi - lo) / 2.0);
                found.push_back(n);
                mNarrows.push_back(n);
            }
        }
    mTurns.assign(mNarrows.size(), Turn{});
    // Waiting points: along either bank out beyond each entrance, off the
    // way through the narrow, in reach of no area but their bank and of no
    // other narrow, apart from every other waiting point; the nearest to
    // the entrance first.
    std::vector<Point2d> placed;
    for (size_t k = 0; k < found.size(); ++k) {
        const Found& f = found[k];
        NarrowStretch& n = mNarrows[k];
        for (int end = 0; end < 2; ++end) {
            std::vector<std::pair<double, Point2d>> points;
            for (const CPolygon* bank : f.banks)
                for (double way : {1.0, -1.0})
                    for (const Point2d& at : Layby(*bank, n, end, way)) {
                        if (OpenGround(at)) points.push_back({Distance(at, n.entrance[end]), at});
                    }
            std::stable_sort(points.begin(), points.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            for (const auto& [distance, at] : points) {
                bool apart = int(n.waits[end].size()) < kWaitPoints;
                for (const Point2d& other : placed) apart = apart && Distance(other, at) >= kWaitApart;
                if (!apart) continue;
                n.waits[end].push_back(at);
                placed.push_back(at);
            }
        }
    }
}

std::vector<NarrowPass> CNarrows::PassesOnWay(const CPolygon& way) const {
    std::vector<NarrowPass> passes;
    const int32_t count = way.GetCount();
    if (count < 1) return passes;
    for (size_t n = 0; n < mNarrows.size(); ++n) {
        const OrientedRect& rect = mNarrows[n].area;
        double walked = 0.0;
        bool in = false;
        NarrowPass pass;
        double xIn = 0.0, xOut = 0.0;
        bool startsInside = false, endsInside = false, found = false;
        if (count == 1) {
            if (!rect.Contains(way.GetPoint(0))) continue;
            startsInside = endsInside = true;
            xIn = xOut = rect.ToLocal(way.GetPoint(0)).x;
            pass.entry = way.GetPoint(0);
            found = true;
        }
        for (int32_t k = 0; k + 1 < count && !found; ++k) {
            const Point2d a = way.GetPoint(k), b = way.GetPoint(k + 1);
            const double length = Distance(a, b);
            double t0 = 0.0, t1 = 0.0;
            const bool meets = ClipToRect(rect, a, b, t0, t1);
            if (!in) {
                if (meets) {
                    in = true;
                    pass.entry = a + (b - a) * t0;
                    pass.before = walked + length * t0;
                    startsInside = k == 0 && t0 <= 0.0;
                    xIn = rect.ToLocal(pass.entry).x;
                }
            }
            if (in) {
                if (!meets || t1 < 1.0) {
                    // It leaves here (or left at this segment's start).
                    xOut = rect.ToLocal(meets ? a + (b - a) * t1 : a).x;
                    found = true;
                } else if (k + 2 == count) {
                    xOut = rect.ToLocal(b).x;
                    endsInside = true;
                    found = true;
                }
            }
            walked += length;
        }
        if (!found) continue;
        double travel = xOut - xIn;
        if (std::fabs(travel) < ground::kEpsilon)
            travel = rect.ToLocal(way.GetPoint(count - 1)).x - rect.ToLocal(way.GetPoint(0)).x;
        if (!startsInside && !endsInside && std::fabs(xOut - xIn) < rect.length / 2.0) continue;
        pass.narrow = int32_t(n);
        pass.from = travel >= 0.0 ? 0 : 1;
        passes.push_back(pass);
    }
    std::stable_sort(passes.begin(), passes.end(),
                     [](const NarrowPass& a, const NarrowPass& b) { return a.before < b.before; });
    return passes;
}

int32_t CNarrows::Under(const OrientedRect& hull) const {
    for (size_t n = 0; n < mNarrows.size(); ++n)
        if (mNarrows[n].area.Overlaps(hull)) return int32_t(n);
    return -1;
}

bool CNarrows::OpenGround(const Point2d& at) const {
    for (const CPolygon& area : mAreas)
        if (DistanceToArea(area, at) < kLaybyOffBank - kChordTrim) return false;
    for (const NarrowStretch& n : mNarrows) {
        OrientedRect room = n.area;
        room.Inflate(kLaybyOffBank);
        if (room.Contains(at)) return false;
    }
    return true;
}

double CNarrows::WayBack(int32_t narrow, int32_t from, const Point2d& at) const {
    if (narrow < 0 || size_t(narrow) >= mNarrows.size()) return 0.0;
    const OrientedRect& rect = mNarrows[size_t(narrow)].area;
    const double x = rect.ToLocal(at).x;
    return std::max(0.0, from ? rect.length / 2.0 - x : x + rect.length / 2.0);
}

// ---- turns

void CNarrows::Note(int32_t id, const NarrowPass& pass, const std::vector<NarrowPass>& later) {
    auto it = mUses.find(id);
    if (it != mUses.end() && it->second.pass.narrow == pass.narrow && it->second.pass.from == pass.from) {
        it->second.pass.entry = pass.entry;
        it->second.pass.before = pass.before;
    } else {
        Use use;
        use.pass = pass;
        it = mUses.insert_or_assign(id, use).first;
    }
    it->second.later = later;
}

bool CNarrows::Next(int32_t id) {
    auto it = mUses.find(id);
    if (it == mUses.end()) return false;
    if (it->second.later.empty()) {
        mUses.erase(it);
        return false;
    }
    std::vector<NarrowPass> later = std::move(it->second.later);
    Use use;
    use.pass = later.front();
    use.later.assign(later.begin() + 1, later.end());
    it->second = use;
    return true;
}

bool CNarrows::Ask(int32_t id, const NarrowPass& pass, double t) {
    auto it = mUses.find(id);
    if (it == mUses.end() || it->second.pass.narrow != pass.narrow || it->second.pass.from != pass.from)
        Note(id, pass);
    Use& mine = mUses[id];
    mine.asked = t;
    if (mine.holds) return true;
    auto before = [&](int32_t other, const Use& use) {
        return !mine.waits || use.since < mine.since || (use.since == mine.since && other < id);
    };
    bool go = true;
    const int32_t held = HeldFrom(pass.narrow);
    for (const auto& [other, use] : mUses) {
        if (other == id || !use.waits || use.pass.narrow != pass.narrow || t - use.asked > kAskedLately) continue;
        if (use.pass.from == pass.from) {
            // Those waiting at its entrance go in first, in their order.
            if (before(other, use)) go = false;
        } else if (held < 0) {
            // Empty: it goes to the side that waited longest; but turns
            // take sides in turn once someone waited long: the side whose
            // turn came last lets the other go first.
            const int32_t last = mTurns[size_t(pass.narrow)].from;
            const bool theirsWaitedLong = t - use.since >= kPatience;
            const bool mineNext = last == use.pass.from && mine.waits && t - mine.since >= kPatience;
            if (last == pass.from ? theirsWaitedLong : !mineNext && before(other, use)) go = false;
        } else if (t - use.since >= kPatience && mTurns[size_t(pass.narrow)].admitted >= kBatch) {
            // Following the others in, unless the other side has waited
            // long and this side's batch went in.
            go = false;
        }
    }
    if (held >= 0 && held != pass.from) go = false;
    if (go) {
        Admit(pass.narrow, pass.from, held < 0);
        mine.holds = true;
        mine.waits = false;
        mine.since = t;
        return true;
    }
    if (!mine.waits) {
        mine.waits = true;
        mine.since = t;
    }
    return false;
}

void CNarrows::Admit(int32_t narrow, int32_t from, bool fresh) {
    if (narrow < 0 || size_t(narrow) >= mTurns.size()) return;
    Turn& turn = mTurns[size_t(narrow)];
    if (fresh || turn.from != from) turn = Turn{from, 0};
    ++turn.admitted;
}

void CNarrows::Take(int32_t id, const NarrowPass& pass, bool entered) {
    Admit(pass.narrow, pass.from, HeldFrom(pass.narrow) != pass.from);
    Use use;
    use.pass = pass;
    use.holds = true;
    use.entered = entered;
    mUses[id] = use;
}

void CNarrows::Leave(int32_t id) { mUses.erase(id); }

void CNarrows::Revoke(int32_t id) {
    auto it = mUses.find(id);
    if (it == mUses.end()) return;
    it->second.holds = it->second.entered = it->second.waits = false;
}

void CNarrows::MarkEntered(int32_t id) {
    auto it = mUses.find(id);
    if (it != mUses.end() && it->second.holds) it->second.entered = true;
}

void CNarrows::ClearOf(int32_t id, const Point2d& at, int32_t forId) {
    auto it = mUses.find(id);
    if (it == mUses.end() || !it->second.waits) return;
    if (forId >= 0) it->second.clearFor = forId;
    // Asked again where it still stands, it keeps one note of the place.
    for (const Point2d& p : it->second.cleared)
        if (Distance(p, at) < kSamePlace) return;
    it->second.cleared.push_back(at);
}

const CNarrows::Use* CNarrows::UseOf(int32_t id) const {
    auto it = mUses.find(id);
    return it == mUses.end() ? nullptr : &it->second;
}

std::vector<int32_t> CNarrows::Holders(int32_t narrow) const {
    std::vector<int32_t> out;
    for (const auto& [id, use] : mUses)
        if (use.holds && use.pass.narrow == narrow) out.push_back(id);
    return out;
}

int32_t CNarrows::HeldFrom(int32_t narrow) const {
    for (const auto& [id, use] : mUses)
        if (use.holds && use.pass.narrow == narrow) return use.pass.from;
    return -1;
}

bool CNarrows::Waiting(int32_t narrow, int32_t from) const {
    for (const auto& [id, use] : mUses)
        if (use.waits && use.pass.narrow == narrow && use.pass.from == from) return true;
    return false;
}

int32_t CNarrows::PlaceInLine(int32_t id) const {
    const Use* mine = UseOf(id);
    if (!mine || !mine->waits) return 0;
    int32_t place = 0;
    for (const auto& [other, use] : mUses)
        if (other != id && use.waits && use.pass.narrow == mine->pass.narrow && use.pass.from == mine->pass.from &&
            (use.since < mine->since || (use.since == mine->since && other < id)))
            ++place;
    return place;
}
