// The squad's movement and cover orders: each turns the order into orders
// of the members and lets them start; the squad itself never accepts one,
// so its queue moves on at once while the members walk.

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

#include "ailib/CoverPoint.h"
#include "Engine/core/Options.h"
#include "Engine/interface/GameManager.h"
#include "Engine/math/QuadTree.h"
#include "Engine/units/Soldier.h"
#include "Engine/units/Squad.h"
#include "Engine/units/UnitWorld.h"
#include "Engine/units/Vehicle.h"

namespace {

constexpr double kHalfPi = 1.5707963267948966;
// A member nearer than this to its spot in a pattern takes cover where it stands.
constexpr double kStayInPlace = 15.0;
constexpr float kTemporaryCoverValue = 1.0f;
constexpr double kDefaultCoverRadius = 20.0;

const Point2d& PositionOf(const CSoldier* soldier) { return soldier->CAIObject::mPosition; }

double CoverSearchRadius() {
    const AIOptions* options = AIOptions::Instance();
    return options ? double(options->InfantCoverFindRad.Value()) : kDefaultCoverRadius;
}

}  // namespace

void CSquad::RunMembers(double t) {
    // A member under way goes on with its order: what was just added waits
    // behind it and starts when that order is done (run again, the order
    // would be planned a second time, after the first plan, from its start).
    for (CSoldier* soldier : mMembers)
        if (!soldier->mOrders.GetCurrent()) soldier->Run(t);
}

bool CSquad::OnPath(double t, const Point2d& point, double) {
    // A squad walked off is no longer in cover (its members let theirs go).
    mInCover = false;
    // A squad still placing its members (a saved game taken mid-placement)
    // keeps them where they are.
    if (!mPlacePending) {
        const int pattern = int(TracedRand() * 2.99);
        mFormationPattern = pattern;
        // The pattern's offsets in world axes: the squad's heading plays no part.
        for (size_t i = 0; i < mMembers.size(); ++i) {
            const FormationSlot slot = FormationOffset(pattern, i);
            mMembers[i]->AddPath(Point2d{point.x + slot.x, point.y + slot.y}, 0, 0.0);
        }
        // The members plan their unloading while the transport is still theirs.
        RunMembers(t);
    }
    if (CUnit* transport = GetTransport()) {
        if (auto* vehicle = dynamic_cast<CVehicle*>(transport)) {
            vehicle->OnSquadLeft(this);
            // Its place aboard is free again: the vehicle no longer lists it.
            if (vehicle->mPassengersId == mID) vehicle->mPassengersId = -1;
            if (vehicle->mCrewId == mID) vehicle->mCrewId = -1;
        }
        mTransportId = -1;
    }
    return false;
}

// ---- lines

void CSquad::PostLine(const Point2d& centre, double angle) {
    const double half = GetFrontage() / 2.0;
    const Point2d across{half * std::cos(angle - kHalfPi), half * std::sin(angle - kHalfPi)};
    Point2d p1{centre.x - across.x, centre.y - across.y};
    Point2d p2{centre.x + across.x, centre.y + across.y};
    // The pairing of first and last member with the ends that walks them
    // less wins; a tie swaps the ends.
    const Point2d& first = PositionOf(mMembers.front());
    const Point2d& last = PositionOf(mMembers.back());
    const double straight = Distance(first, p1) + Distance(last, p2);
    const double crossed = Distance(first, p2) + Distance(last, p1);
    if (crossed <= straight) std::swap(p1, p2);
    // Right behind the order being carried out, so that the line is walked
    // before any order given after it.
    InsertOrderAfterCurrent(std::make_unique<CTargetPathToLine>(p1, p2, std::bit_cast<int32_t>(float(angle)),
                                                                int32_t(kAnimWalkAlert)));
}

bool CSquad::OnWave(double t, const Point2d& point, bool flag, double speed) {
    if (mMembers.empty()) return false;
    // The order is deleted once the queue moves on.
    const Point2d target = point;
    const Point2d& first = PositionOf(mMembers.front());
    const Point2d& last = PositionOf(mMembers.back());
    const Point2d middle{(first.x + last.x) / 2.0, (first.y + last.y) / 2.0};
    const Point2d way{target.x - middle.x, target.y - middle.y};
    const double d = way.Length();
    // On the target already: the line faces the way the squad does.
    const double angle = d > 1e-7 ? std::atan2(way.y, way.x) : double(mRotation);
    const bool arrived = !flag || d < kWaveStage;
    const Point2d centre =
        arrived ? target : Point2d{middle.x + kWaveStage * std::cos(angle), middle.y + kWaveStage * std::sin(angle)};
    // The next stage goes behind this stage's line.
    if (!arrived) InsertOrderAfterCurrent(std::make_unique<CTargetWave>(target, false, speed));
    PostLine(centre, angle);
    // The queue is worked through here (no squad order is accepted): the
    // lines reach the members in order, the nearer one first.
    RunNext(t);
    return false;
}

bool CSquad::OnDeploy(double, const Point2d& point, float heading, double) {
    if (mMembers.empty()) return false;
    PostLine(point, double(heading));
    return false;
}

bool CSquad::OnPathToLine(double t, const Point2d& a, const Point2d& b, int32_t first, int32_t second) {
    const size_t n = mMembers.size();
    if (n == 0) return false;
    mInCover = false;
    const Point2d p1 = a;
    const float heading = std::bit_cast<float>(first);
    const Point2d d{b.x - a.x, b.y - a.y};
    const double length = d.Length();
    const double s = length / double(n + 1);
    const double h = s / 2.0;
    // A line without length puts everyone on its point.
    const Point2d u = length > 0.0 ? Point2d{d.x / length, d.y / length} : Point2d{0.0, 0.0};
    const float across = float(std::atan2(d.y, d.x)) + 1.5707964f;
    const Point2d side{std::cos(double(across)), std::sin(double(across))};
    // The posture comes from the order's record: only a state the table has.
    const bool knownState = second >= 0 && second < kAnimStates;
    for (size_t i = 0; i < n; ++i) {
        const double r1 = TracedRand();
        const double r2 = TracedRand() - 0.5;
        const double along = double(i + 1) * s + (r1 - 0.5) * h;
        CSoldier* soldier = mMembers[i];
        if (knownState) soldier->mTargetAnimState = second;
        soldier->AddPath(Point2d{p1.x + along * u.x + r2 * h * side.x, p1.y + along * u.y + r2 * h * side.y}, 0, 0.0);
        soldier->AddRotate(heading);
    }
    RunMembers(t);
    return false;
}

// ---- direct moves

void CSquad::MoveTo(double t, const Point2d& point, int32_t mode) {
    SetPursuit(nullptr, kPursuitDistance);
    switch (mode) {
    case 0: AddPath(point, 0, 0.0); break;
    case 2: AddWave(point, true, 0.0); break;
    default: return;
    }
    CUnit::Run(t);
}

void CSquad::MoveToAndTurn(double t, const Point2d& point, float heading) {
    SetPursuit(nullptr, kPursuitDistance);
    AddDeploy(point, heading, 0.0);
    CUnit::Run(t);
}

// ---- cover

bool CSquad::OnCover(double t, const Point2d& point) {
    mInCover = true;
    const Point2d centre = point;
    // The covers found, copied out of the tree's result list with their
    // places in single precision, as the nearest-cover test takes them.
    struct Found {
        CCoverPoint* cover;
        float x, y;
    };
    std::vector<Found> found;
    AUnitWorld* world = GetUnitWorld();
    if (CQuadTree* tree = world ? world->getCoverTree() : nullptr) {
        Circle2d circle;
        circle.Set(centre, CoverSearchRadius());
        for (CQuadTreeItem* item = tree->QueryCirclePoints(circle); item; item = item->GetNextResult()) {
            auto* cover = static_cast<CCoverPoint*>(item);
            found.push_back({cover, float(cover->mPoint.x), float(cover->mPoint.y)});
        }
    }
    const size_t n = mMembers.size();
    size_t i = 0;
    if (!found.empty()) {
        for (; i < n; ++i) {
            CSoldier* soldier = mMembers[i];
            if (soldier->mCover) continue;
            const float x = float(PositionOf(soldier).x), y = float(PositionOf(soldier).y);
            CCoverPoint* best = nullptr;
            float bestSq = FLT_MAX;
            for (const Found& f : found) {
                // A door cover of a window the building lost would take the
                // soldier down with it.
                if (f.cover->mOccupied || !f.cover->IsEnabled()) continue;
                const float dx = f.x - x, dy = f.y - y;
                const float sq = dx * dx + dy * dy;
                if (sq < bestSq) {
                    bestSq = sq;
                    best = f.cover;
                }
            }
            if (!best) break;
            soldier->AddPath(best->mPoint, 0, 0.0);
            soldier->mCover = best;
            best->mOccupied = 1;
        }
    }
    // The rest make covers of their own: at their spot of the pattern, or
    // where they stand when that is near.
    for (; i < n; ++i) {
        CSoldier* soldier = mMembers[i];
        if (soldier->mCover) continue;
        (void)TracedRand();  // drawn and not used: two runs stay comparable
        const FormationSlot slot = FormationOffset(mFormationPattern, i);
        Point2d spot{centre.x + slot.x, centre.y + slot.y};
        if (Distance(PositionOf(soldier), spot) < kStayInPlace) spot = PositionOf(soldier);
        auto* cover = new CCoverPoint(spot, kTemporaryCoverValue, 0);  // the soldier's (index -1)
        soldier->AddPath(spot, 0, 0.0);
        soldier->mCover = cover;
        cover->mOccupied = 1;
    }
    RunMembers(t);
    return false;
}
