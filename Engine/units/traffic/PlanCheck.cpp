#include "Engine/units/traffic/PlanCheck.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "ailib/AreaPolygon.h"
#include "Engine/math/Polygon.h"
#include "Engine/math/QuadTree.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/objects/Ground.h"
#include "Engine/scene/WaterLevel.h"
#include "Engine/units/UnitWorld.h"
#include "Engine/units/Vehicle.h"
#include "Engine/units/traffic/GiveWay.h"

namespace traffic {

namespace {

// A task's walk starts from this many even pieces (a whole circle has start
// and end alike), each halved until its poses lie close enough.
constexpr int kFirstPieces = 8;
constexpr int kDeepestHalving = 24;
// A boat's poses are judged for land in runs of this many: a run whose box
// has no ground above the water passes as a whole.
constexpr size_t kLandRun = 32;
// Deeper than it started by no more than this, a hull touching something
// where the plan starts still passes (the arithmetic of the tasks).
constexpr double kDepthSlack = 0.01;
// A move between two poses within this share of the top speed's way, and
// this much more (the arithmetic of the tasks), is within it.
constexpr double kSpeedShare = 1.01;
constexpr double kLeapSlack = 1e-6;

double TurnBetween(float a, float b) { return std::fabs(NormalizeAngle(double(b) - double(a))); }

bool Far(const MovePose& a, const MovePose& b) {
    return Distance(a.at, b.at) > kPoseTravel || TurnBetween(a.rotation, b.rotation) > kPoseTurn;
}

// One task's poses between (ta, a) and (tb, b), b emitted last.
bool Halve(const CTask& task, const MovePose& from, double ta, const MovePose& a, double tb, const MovePose& b,
           int depth, const std::function<bool(const MovePose&, double)>& at) {
    if (depth < kDeepestHalving && Far(a, b)) {
        const double tm = (ta + tb) / 2.0;
        MovePose m = from;
        task.PoseAt(tm, m);
        return Halve(task, from, ta, a, tm, m, depth + 1, at) && Halve(task, from, tm, m, tb, b, depth + 1, at);
    }
    return at(b, tb);
}

// A hull at a pose with its corners (in GetCorner1..4's order) and their
// box, turned with one cosine and sine: a walk places thousands.
struct Placed {
    OrientedRect rect;
    Point2d c[4];
    Rect2d box;
};

Placed Place(const OrientedRect& r) {
    Placed out{r, {}, {}};
    const double a = double(r.heading);
    const double cs = std::cos(a), sn = std::sin(a), hl = r.length / 2.0, hw = r.width / 2.0;
    const Point2d along{hl * cs, hl * sn}, across{-hw * sn, hw * cs};
    out.c[0] = r.centre + along + across;
    out.c[1] = r.centre + along - across;
    out.c[2] = r.centre - along - across;
    out.c[3] = r.centre - along + across;
    out.box = Rect2d{out.c[0].x, out.c[0].y, out.c[0].x, out.c[0].y};
    for (const Point2d& p : out.c) {
        out.box.minX = std::min(out.box.minX, p.x);
        out.box.minY = std::min(out.box.minY, p.y);
        out.box.maxX = std::max(out.box.maxX, p.x);
        out.box.maxY = std::max(out.box.maxY, p.y);
    }
    return out;
}

bool BoxesMeet(const Rect2d& a, const Rect2d& b) {
    return a.maxX >= b.minX && a.minX <= b.maxX && a.maxY >= b.minY && a.minY <= b.maxY;
}

// How far a point inside the rectangle lies from its nearest side.
double DepthInRect(const OrientedRect& r, const Point2d& p) {
    const Point2d l = r.ToLocal(p);
    return std::max(0.0, std::min(r.length / 2.0 - std::fabs(l.x), r.width / 2.0 - std::fabs(l.y)));
}

// An area near the plan: its ring, its box and its edges' boxes.
struct Near {
    const CPolygon* ring = nullptr;
    Rect2d box;
    std::vector<Rect2d> edgeBoxes;
    // Touched where the plan starts, this deep: passes while no deeper,
    // until the hull is clear of it once.
    bool tolerated = false;
    double startDepth = 0.0;
};

// Whether the rectangle and the ring share more than a boundary; with
// inside, a rectangle wholly inside the ring counts too (a walk sees the
// hull cross an edge before it is wholly inside).
bool Meets(const Placed& hull, const Near& area, bool inside) {
    if (!BoxesMeet(hull.box, area.box)) return false;
    const OrientedRect& r = hull.rect;
    const Point2d* c = hull.c;
    const Segment2d sides[4] = {{c[0], c[1]}, {c[1], c[2]}, {c[2], c[3]}, {c[3], c[0]}};
    const CPolygon& ring = *area.ring;
    const int n = ring.GetCount();
    for (int i = 0; i < n; ++i) {
        if (!BoxesMeet(hull.box, area.edgeBoxes[size_t(i)])) continue;
        const Point2d& p = ring.GetPoint(i);
        if (r.Contains(p)) return true;
        const Segment2d edge{p, ring.GetPoint((i + 1) % n)};
        for (const Segment2d& side : sides)
            if (SegmentsCross(side, edge)) return true;
    }
    return inside && ring.Contains(r.centre);
}

// How deep the rectangle reaches into the ring (its corners inside the
// ring, the ring's corners inside it); a hair when they only cross.
double DepthIn(const Placed& hull, const Near& area) {
    double deepest = 0.0;
    const OrientedRect& r = hull.rect;
    for (const Point2d& p : hull.c)
        if (area.ring->Contains(p)) deepest = std::max(deepest, Distance(p, area.ring->NearestPoint(p)));
    for (const Point2d& p : area.ring->GetPoints())
        if (r.Contains(p)) deepest = std::max(deepest, DepthInRect(r, p));
    return std::max(deepest, kDepthSlack);
}

// How far the ground under the hull's corners, sides and middle rises
// above the water (negative: all under water).
double LandDepth(const AScene& scene, const Placed& hull) {
    const Point2d* c = hull.c;
    double highest = scene.GroundAt(hull.rect.centre);
    for (const Point2d& p : {c[0], c[1], c[2], c[3], (c[0] + c[1]) * 0.5, (c[2] + c[3]) * 0.5, (c[0] + c[3]) * 0.5,
                             (c[1] + c[2]) * 0.5})
        highest = std::max(highest, scene.GroundAt(p));
    return highest - scene.WaterLevel();
}

// A pose a plan's check judges, and where the towed part is then.
struct Sample {
    MovePose pose;
    double time;
    Point2d towAt;
    float towRotation;
    // The task the pose lies on and its start pose; joined: the sample
    // before is the walk's pose before this one (on this task, or where it
    // starts).
    const CTask* task;
    MovePose from;
    bool joined;
};

// Between two poses of a walk, the hull is judged this finely where it
// passes near another hull.
constexpr double kGrazeTravel = 0.01;
constexpr int kMostGrazePieces = 64;

// The most any point of the hull (of radius reach) moves between two
// samples.
double TravelBetween(const Sample& a, const Sample& b, double reach) {
    return Distance(a.pose.at, b.pose.at) +
           std::fabs(NormalizeAngle(double(b.pose.rotation) - double(a.pose.rotation))) * reach;
}

// Between two joined samples, a, and b whose hull is hull, its points
// travelling at most travel, the first pose whose hull meets other, both
// samples' hulls clear of it (into found); false when none. Looked at only
// where the hull passes within that travel of other.
bool GrazeBetween(const Body& body, const Sample& a, const Sample& b, const OrientedRect& hull, double travel,
                  const OrientedRect& other, Sample& found) {
    if (!(travel > kGrazeTravel) || Distance(hull.centre, other.centre) > hull.radius + other.radius + travel)
        return false;
    OrientedRect reach = hull;
    reach.Inflate(travel);
    if (!reach.Overlaps(other)) return false;
    const int pieces = std::min(kMostGrazePieces, int(std::ceil(travel / kGrazeTravel)));
    const double from = std::max(a.time, b.task->mStartTime);
    for (int j = 1; j < pieces; ++j) {
        found = b;
        found.time = from + (b.time - from) * double(j) / pieces;
        found.pose = b.from;
        if (b.task->PoseAt(found.time, found.pose) && body.HullAt(found.pose).Overlaps(other)) return true;
    }
    return false;
}

// The world's scene.
class WorldSceneImpl : public AScene {
public:
    void AreasIn(const Rect2d& box, std::vector<const CPolygon*>& out) const override {
        if (AUnitWorld* world = GetUnitWorld()) world->collectAreasInRect(box, out, kAreaVehicleBounding);
    }
    void StandingHullsIn(const Rect2d& box, int32_t self, std::vector<Obstacle>& out) const override {
        AUnitWorld* world = GetUnitWorld();
        CQuadTree* tree = world ? world->getVehicleTree() : nullptr;
        if (!tree) return;
        const CVehicle* me = dynamic_cast<const CVehicle*>(self >= 0 ? world->getUnit(self) : nullptr);
        for (CQuadTreeItem* item = tree->QueryRect(box); item; item = item->GetNextResult()) {
            const auto* other = dynamic_cast<const CVehicle*>(item);
            if (!other || other->mID == self || !Stands(*other)) continue;
            if (me ? !CanBeInTheWay(*me, *other) : !CanBeMet(*other)) continue;
            out.push_back(ObstacleOf(*other));
        }
    }
    double GroundAt(const Point2d& p) const override { return double(GroundHeightAt(float(p.x), float(p.y))); }
    double HighestGroundIn(const Rect2d& box) const override {
        return double(::HighestGroundIn(float(box.minX), float(box.minY), float(box.maxX), float(box.maxY)));
    }
    double WaterLevel() const override { return double(GetWaterLevel()); }
};

}  // namespace

AScene::~AScene() = default;

double AScene::HighestGroundIn(const Rect2d&) const { return std::numeric_limits<double>::max(); }

const AScene& WorldScene() {
    static const WorldSceneImpl scene;
    return scene;
}

std::vector<const CTask*> TaskChain::Moves() const {
    std::vector<const CTask*> out;
    out.reserve(moves.size());
    for (const auto& task : moves) out.push_back(task.get());
    return out;
}

OrientedRect Body::HullAt(const MovePose& pose) const {
    OrientedRect hull;
    hull.Set(pose.at, pose.rotation, length, width);
    return hull;
}

Obstacle ObstacleOf(const CVehicle& v) {
    Obstacle o;
    v.GetFootprint(o.hull);
    o.id = v.mID;
    return o;
}

Body BodyOf(const CVehicle& v) {
    Body body;
    switch (v.CAIObject::mKind) {
    case kUnitBoat: body.kind = Body::Kind::kBoat; break;
    case kUnitPlane: body.kind = Body::Kind::kPlane; break;
    default: body.kind = Body::Kind::kGround; break;
    }
    body.length = v.mpInfo ? double(v.mpInfo->mLength) : 0.0;
    body.width = v.mpInfo ? double(v.mpInfo->mWidth) : 0.0;
    body.towing = v.mTransportMode && body.kind == Body::Kind::kGround;
    body.towAt = v.mTowPos;
    body.towRotation = v.mTowRot;
    body.id = v.mID;
    body.topSpeed = v.mpInfo ? double(v.mpInfo->mSpeed) : 0.0;
    if (v.mSkillValues) body.topSpeed = std::max(body.topSpeed, double(v.mSkillValues[kSkillDrive]));
    return body;
}

const char16_t* FaultText(Fault fault) {
    switch (fault) {
    case Fault::kArea: return u"its hull would run into a vehicle-bounding area";
    case Fault::kHull: return u"its hull would run into a standing vehicle";
    case Fault::kLand: return u"its hull would run aground";
    case Fault::kLeap: return u"its plan would move it faster than it drives";
    case Fault::kNone: break;
    }
    return u"its way is clear";
}

namespace {

// A pose of a walk, with the task it lies on and that task's start pose
// (from which the task places any of its poses).
using TaskPoseFn = std::function<bool(const MovePose& pose, double time, const CTask& task, const MovePose& from)>;

void WalkTasks(const MovePose& start, const std::vector<const CTask*>& tasks, const TaskPoseFn& at) {
    MovePose pose = start;
    if (tasks.empty()) return;
    const CTask& front = *tasks.front();
    if (!at(pose, front.mStartTime, front, start)) return;
    for (const CTask* task : tasks) {
        MovePose first = pose;
        if (!task->PoseAt(task->mStartTime, first)) continue;
        // A chain runs end to end: a task that starts elsewhere is walked
        // from where it starts.
        if (Far(pose, first) && !at(first, task->mStartTime, *task, first)) return;
        const MovePose from = first;
        double ta = task->mStartTime;
        MovePose a = first;
        const double span = task->mEndTime - task->mStartTime;
        auto emit = [&](const MovePose& p, double time) { return at(p, time, *task, from); };
        for (int k = 1; k <= kFirstPieces; ++k) {
            const double tb = task->mStartTime + span * double(k) / kFirstPieces;
            MovePose b = from;
            task->PoseAt(tb, b);
            if (!Halve(*task, from, ta, a, tb, b, 0, emit)) return;
            ta = tb;
            a = b;
        }
        pose = a;
    }
}

}  // namespace

void WalkChain(const MovePose& start, const std::vector<const CTask*>& tasks,
               const std::function<bool(const MovePose& pose, double time)>& at) {
    if (tasks.empty()) {
        at(start, 0.0);
        return;
    }
    WalkTasks(start, tasks, [&](const MovePose& pose, double time, const CTask&, const MovePose&) {
        return at(pose, time);
    });
}

bool ChainMeets(const Body& body, const MovePose& start, const std::vector<const CTask*>& tasks,
                const OrientedRect& other, double from) {
    bool meets = false, touching = body.HullAt(start).Overlaps(other), first = true;
    WalkChain(start, tasks, [&](const MovePose& pose, double time) {
        if (!first && time < from) return true;
        first = false;
        const OrientedRect hull = body.HullAt(pose);
        const bool now = Distance(hull.centre, other.centre) < hull.radius + other.radius && hull.Overlaps(other);
        meets = now && !touching;
        touching = touching && now;
        return !meets;
    });
    return meets;
}

double HighestGroundUnder(const AScene& scene, const Body& body, const MovePose& pose) {
    const OrientedRect hull = body.HullAt(pose);
    double highest = scene.GroundAt(hull.centre);
    for (const Point2d& p : Place(hull).c) highest = std::max(highest, scene.GroundAt(p));
    return highest;
}

Verdict CheckPlan(const AScene& scene, const Body& body, const MovePose& start, const std::vector<const CTask*>& tasks,
                  const std::vector<Obstacle>* also, double from) {
    Verdict verdict;
    if (tasks.empty() || body.kind == Body::Kind::kPlane) return verdict;
    // The poses first, with the towed part dragged along them, and the box
    // every hull lies in (each within its circle about its middle).
    std::vector<Sample> samples;
    Point2d towAt = body.towAt;
    float towRotation = body.towRotation;
    const double reach = std::hypot(body.length, body.width) / 2.0;
    Rect2d all{1e300, 1e300, -1e300, -1e300};
    auto grow = [&](const Point2d& at) {
        all.minX = std::min(all.minX, at.x - reach);
        all.minY = std::min(all.minY, at.y - reach);
        all.maxX = std::max(all.maxX, at.x + reach);
        all.maxY = std::max(all.maxY, at.y + reach);
    };
    bool skipped = false;
    WalkTasks(start, tasks, [&](const MovePose& pose, double time, const CTask& task, const MovePose& taskFrom) {
        // The start, then what comes from the time asked on.
        if (!samples.empty() && time < from) {
            skipped = true;
            return true;
        }
        grow(pose.at);
        if (body.towing) {
            DragTow(pose.at, pose.rotation, towAt, towRotation);
            grow(towAt);
        }
        const bool joined = !samples.empty() && !skipped;
        samples.push_back({pose, time, towAt, towRotation, &task, taskFrom, joined});
        skipped = false;
        return true;
    });
    if (samples.empty()) return verdict;
    // A sample's hull and towed part, placed.
    struct Hulls {
        Placed hull;
        Placed tow;
    };
    auto place = [&](const Sample& s) {
        Hulls out{Place(body.HullAt(s.pose)), {}};
        if (body.towing) {
            OrientedRect tow;
            tow.Set(s.towAt, s.towRotation, body.length, body.width);
            out.tow = Place(tow);
        }
        return out;
    };

    std::vector<Near> areas;
    std::vector<Obstacle> hulls;
    std::vector<bool> hullTolerated;
    if (body.kind == Body::Kind::kGround) {
        std::vector<const CPolygon*> rings;
        scene.AreasIn(all, rings);
        for (const CPolygon* ring : rings) {
            if (!ring || ring->GetCount() < 3) continue;
            Near area;
            area.ring = ring;
            const Rect2d& b = ring->GetBounds();
            area.box = b;
            const int n = ring->GetCount();
            area.edgeBoxes.reserve(size_t(n));
            for (int i = 0; i < n; ++i)
                area.edgeBoxes.push_back(Rect2d::FromPoints(ring->GetPoint(i), ring->GetPoint((i + 1) % n)));
            areas.push_back(std::move(area));
        }
    }
    scene.StandingHullsIn(all, body.id, hulls);
    if (also)
        for (const Obstacle& o : *also)
            if (o.id != body.id &&
                std::none_of(hulls.begin(), hulls.end(), [&](const Obstacle& h) { return h.id == o.id; }))
                hulls.push_back(o);
    hullTolerated.assign(hulls.size(), false);

    // What the hull touches where the plan starts.
    const Hulls first = place(samples.front());
    for (Near& area : areas) {
        const bool hullIn = Meets(first.hull, area, true);
        const bool towIn = body.towing && Meets(first.tow, area, true);
        if (!hullIn && !towIn) continue;
        area.tolerated = true;
        area.startDepth = std::max(hullIn ? DepthIn(first.hull, area) : 0.0, towIn ? DepthIn(first.tow, area) : 0.0);
    }
    for (size_t i = 0; i < hulls.size(); ++i)
        hullTolerated[i] =
            hulls[i].hull.Overlaps(first.hull.rect) || (body.towing && hulls[i].hull.Overlaps(first.tow.rect));
    bool landTolerated = false;
    double landStart = 0.0;
    if (body.kind == Body::Kind::kBoat) {
        landStart = LandDepth(scene, first.hull);
        landTolerated = landStart > 0.0;
    }

    auto fail = [&](Fault fault, const Sample& at, int32_t other) {
        verdict.fault = fault;
        verdict.at = at.pose.at;
        verdict.time = at.time;
        verdict.other = other;
    };
    // Whether the run of the boat's poses holding sample k has no ground
    // above the water under any hull of it.
    size_t judgedRun = std::numeric_limits<size_t>::max();
    bool runWet = false;
    auto inWetRun = [&](size_t k) {
        const size_t run = k / kLandRun;
        if (run == judgedRun) return runWet;
        judgedRun = run;
        Rect2d box{1e300, 1e300, -1e300, -1e300};
        for (size_t i = run * kLandRun; i < std::min(samples.size(), (run + 1) * kLandRun); ++i) {
            const Point2d& at = samples[i].pose.at;
            box = Rect2d{std::min(box.minX, at.x - reach), std::min(box.minY, at.y - reach),
                         std::max(box.maxX, at.x + reach), std::max(box.maxY, at.y + reach)};
        }
        runWet = scene.HighestGroundIn(box) <= scene.WaterLevel();
        return runWet;
    };
    for (size_t k = 0; k < samples.size(); ++k) {
        const Sample& sample = samples[k];
        if (k > 0 && body.topSpeed > 0.0) {
            const Sample& before = samples[k - 1];
            const double way = body.topSpeed * std::max(sample.time - before.time, 0.0) * kSpeedShare + kLeapSlack;
            if (Distance(before.pose.at, sample.pose.at) > way) {
                fail(Fault::kLeap, sample, -1);
                return verdict;
            }
        }
        const Hulls s = place(sample);
        for (Near& area : areas) {
            const bool hullIn = Meets(s.hull, area, false);
            const bool towIn = body.towing && Meets(s.tow, area, false);
            if (!hullIn && !towIn) {
                area.tolerated = false;
                continue;
            }
            if (area.tolerated) {
                const double depth =
                    std::max(hullIn ? DepthIn(s.hull, area) : 0.0, towIn ? DepthIn(s.tow, area) : 0.0);
                if (depth <= area.startDepth + kDepthSlack) continue;
            }
            fail(Fault::kArea, sample, -1);
            return verdict;
        }
        const double travel = sample.joined ? TravelBetween(samples[k - 1], sample, s.hull.rect.radius) : 0.0;
        for (size_t i = 0; i < hulls.size(); ++i) {
            const OrientedRect& other = hulls[i].hull;
            const OrientedRect& hull = s.hull.rect;
            const OrientedRect& tow = s.tow.rect;
            const bool near = Distance(other.centre, hull.centre) < other.radius + hull.radius ||
                              (body.towing && Distance(other.centre, tow.centre) < other.radius + tow.radius);
            const bool met = near && (other.Overlaps(hull) || (body.towing && other.Overlaps(tow)));
            if (!met) {
                // Clear here and at the pose before, the hull may still have
                // grazed it between them; the step of the world that lands
                // there is refused, and the same plan made again.
                Sample grazed{};
                if (!hullTolerated[i] && sample.joined &&
                    GrazeBetween(body, samples[k - 1], sample, hull, travel, other, grazed)) {
                    fail(Fault::kHull, grazed, hulls[i].id);
                    return verdict;
                }
                hullTolerated[i] = false;
                continue;
            }
            if (hullTolerated[i]) continue;
            fail(Fault::kHull, sample, hulls[i].id);
            return verdict;
        }
        if (body.kind == Body::Kind::kBoat) {
            const double land = inWetRun(k) ? 0.0 : LandDepth(scene, s.hull);
            if (land <= 0.0) {
                landTolerated = false;
            } else if (!landTolerated || land > landStart + kDepthSlack) {
                fail(Fault::kLand, sample, -1);
                return verdict;
            }
        }
    }
    return verdict;
}

std::vector<Repair> RepairsFor(bool pivots) {
    std::vector<Repair> out{Repair::kOtherTurnSide};
    if (pivots) out.push_back(Repair::kPivotFirst);
    out.push_back(Repair::kBackThenTurn);
    out.push_back(Repair::kBackTurningLeft);
    out.push_back(Repair::kBackTurningRight);
    out.push_back(Repair::kRouteRoundHulls);
    out.push_back(Repair::kWiderRoute);
    return out;
}

double RouteMargin(Repair repair) {
    switch (repair) {
    case Repair::kRouteRoundHulls: return 0.0;
    case Repair::kWiderRoute: return kWiderRouteMargin;
    default: return -1.0;
    }
}

DriveShape Repaired(DriveShape shape, Repair repair) {
    switch (repair) {
    case Repair::kOtherTurnSide: shape.otherSide = true; break;
    case Repair::kPivotFirst: shape.pivot = DriveShape::Pivot::kWhole; break;
    case Repair::kBackThenTurn: shape.backFirst = kBackBeforeTurn; break;
    case Repair::kBackTurningLeft:
    case Repair::kBackTurningRight:
        shape.backFirst = kBackTurning;
        shape.backSide = repair == Repair::kBackTurningLeft ? 1 : -1;
        break;
    case Repair::kRouteRoundHulls:
    case Repair::kWiderRoute: break;
    }
    return shape;
}

void DragTow(const Point2d& at, float rotation, Point2d& towAt, float& towRotation) {
    constexpr double kHitch = CVehicle::kHitchDistance;
    const Point2d hitch{at.x - kHitch * std::cos(rotation), at.y - kHitch * std::sin(rotation)};
    towRotation = float(std::atan2(hitch.y - towAt.y, hitch.x - towAt.x) + std::numbers::pi);
    towAt = Point2d{hitch.x + kHitch * std::cos(towRotation), hitch.y + kHitch * std::sin(towRotation)};
}

}  // namespace traffic
