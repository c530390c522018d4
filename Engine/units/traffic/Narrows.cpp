// Finding the narrows between areas, the passes ways make through them, and
// whose turn it is.

#include "Engine/units/traffic/Narrows.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "Engine/math/Polygon.h"

namespace {

// The areas' edges are sampled this often for gaps across to another area.
constexpr double kSampleStep = 1.0;
// Gaps whose middles lie this close belong to one narrow.
constexpr double kSameNarrow = 3.0;
// A narrow found at a pinch (two corners facing) is at least this long.
constexpr double kShortest = 2.0;
// The first waiting point lies this far out beyond its entrance and this far
// aside of the way's middle line; the others follow it outward this far
// apart, up to the count.
constexpr double kWaitOut = 12.0;
constexpr double kWaitAside = 9.0;
constexpr double kWaitSpacing = 10.0;
constexpr int kWaitPoints = 6;
// A chord is shortened by this share at both ends before it is tested
// against the areas: its ends lie on their boundaries.
constexpr double kChordTrim = 0.01;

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

}  // namespace

void CNarrows::Clear() {
    mNarrows.clear();
    mUses.clear();
    mWidestHull = 0.0;
}

void CNarrows::Build(const std::vector<const CPolygon*>& areas, double widestHull) {
    Clear();
    mWidestHull = widestHull;
    const double gap = Gap();
    const double clear = 2.0 * widestHull;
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
                    const Point2d a = from.GetPoint(e), b = from.GetPoint((e + 1) % from.GetCount());
                    const int samples = std::max(1, int(std::ceil(Distance(a, b) / kSampleStep)));
                    for (int k = 0; k < samples; ++k) {
                        const Point2d p = a + (b - a) * (double(k) / samples);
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
            for (size_t a = 0; a < chords.size(); ++a)
                for (size_t b = a + 1; b < chords.size(); ++b)
                    if (Distance(chords[a].Middle(), chords[b].Middle()) <= kSameNarrow) group[root(a)] = root(b);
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
                Narrow n;
                const Point2d middle = centre + along * ((lo + hi) / 2.0) + across * ((near + far) / 2.0);
                n.area.Set(middle, float(std::atan2(along.y, along.x)), hi - lo, far - near);
                n.entrance[0] = middle - along * ((hi - lo) / 2.0);
                n.entrance[1] = middle + along * ((hi - lo) / 2.0);
                mNarrows.push_back(n);
            }
        }
    // Waiting points: out beyond each entrance on one side of the way,
    // where a hull keeps twice the widest hull's width from every area and
    // out of every narrow; the side with more of them.
    for (Narrow& n : mNarrows) {
        const double h = double(n.area.heading);
        const Point2d along{std::cos(h), std::sin(h)}, across{-along.y, along.x};
        for (int end = 0; end < 2; ++end) {
            const Point2d out = end ? along : along * -1.0;
            auto usable = [&](const Point2d& at) {
                for (const CPolygon* area : areas)
                    if (DistanceToArea(*area, at) < clear) return false;
                for (const Narrow& other : mNarrows) {
                    OrientedRect room = other.area;
                    room.Inflate(clear);
                    if (room.Contains(at)) return false;
                }
                return true;
            };
            std::vector<Point2d> best;
            for (double aside : {kWaitAside, -kWaitAside, 0.0}) {
                std::vector<Point2d> points;
                for (int k = 0; k < kWaitPoints; ++k) {
                    const Point2d at = n.entrance[end] + out * (kWaitOut + kWaitSpacing * k) + across * aside;
                    if (usable(at)) points.push_back(at);
                }
                if (points.size() > best.size()) best = points;
                if (int(best.size()) == kWaitPoints) break;
            }
            n.waits[end] = best;
        }
    }
}

NarrowPass CNarrows::FirstOnWay(const CPolygon& way) const {
    NarrowPass best;
    const int32_t count = way.GetCount();
    if (count < 1) return best;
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
        if (best.narrow < 0 || pass.before < best.before) best = pass;
    }
    return best;
}

int32_t CNarrows::Under(const OrientedRect& hull) const {
    for (size_t n = 0; n < mNarrows.size(); ++n)
        if (mNarrows[n].area.Overlaps(hull)) return int32_t(n);
    return -1;
}

double CNarrows::WayBack(int32_t narrow, int32_t from, const Point2d& at) const {
    if (narrow < 0 || size_t(narrow) >= mNarrows.size()) return 0.0;
    const OrientedRect& rect = mNarrows[size_t(narrow)].area;
    const double x = rect.ToLocal(at).x;
    return std::max(0.0, from ? rect.length / 2.0 - x : x + rect.length / 2.0);
}

// ---- turns

void CNarrows::Note(int32_t id, const NarrowPass& pass) {
    auto it = mUses.find(id);
    if (it != mUses.end() && it->second.pass.narrow == pass.narrow && it->second.pass.from == pass.from) {
        it->second.pass.entry = pass.entry;
        it->second.pass.before = pass.before;
        return;
    }
    Use use;
    use.pass = pass;
    mUses[id] = use;
}

bool CNarrows::Ask(int32_t id, const NarrowPass& pass, double t) {
    Note(id, pass);
    Use& mine = mUses[id];
    if (mine.holds) return true;
    const int32_t held = HeldFrom(pass.narrow);
    bool go = false;
    if (held < 0) {
        // Empty: it goes to the side that waited longest.
        go = true;
        for (const auto& [other, use] : mUses)
            if (other != id && use.waits && use.pass.narrow == pass.narrow && use.pass.from != pass.from &&
                (!mine.waits || use.since < mine.since))
                go = false;
    } else if (held == pass.from) {
        // Following the others in, unless the other side has waited long.
        go = true;
        for (const auto& [other, use] : mUses)
            if (use.waits && use.pass.narrow == pass.narrow && use.pass.from != pass.from &&
                t - use.since >= kPatience)
                go = false;
    }
    if (go) {
        mine.holds = true;
        mine.waits = false;
        return true;
    }
    if (!mine.waits) {
        mine.waits = true;
        mine.since = t;
    }
    return false;
}

void CNarrows::Take(int32_t id, const NarrowPass& pass, bool entered) {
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
