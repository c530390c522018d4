// A squad as the crew or the passengers of a vehicle: placed aboard at
// once, boarding by order at the model's loading points (or the side
// doors), leaving a ground vehicle through its doors or an aircraft by
// parachute, and what the vehicle's destruction does to it. Each member
// carries its part out through its own boarding orders (SoldierBoarding.cpp).

#include <algorithm>
#include <cmath>
#include <vector>

#include "Engine/graphics/SkinnedMesh.h"
#include "Engine/interface/GameManager.h"
#include "Engine/models/ModelInstance.h"
#include "Engine/models/VehicleModel.h"
#include "Engine/units/Soldier.h"
#include "Engine/units/SoldierBoardTasks.h"
#include "Engine/units/Squad.h"
#include "Engine/units/Target.h"
#include "Engine/units/UnitWorld.h"
#include "Engine/units/Vehicle.h"

namespace {

// The loading-point frames are read from the model's coarsest mesh.
constexpr int kLoadingLevel = 3;
// Damage a destroyed vehicle does to each soldier inside it, twice.
constexpr int32_t kDestroyedVehicleDamage = 100;
// Paratroopers leave this long after one another, the first after kFirstJump.
constexpr double kJumpInterval = 0.1;
constexpr double kFirstJump = 0.01;
constexpr int32_t kForcedCoverTrace = 1043;
// Members leaving a vehicle come to rest at least this far apart (metres),
// drawing their spot at most kScatterTries times.
constexpr double kScatterSpacing = 1.0;
constexpr int kScatterTries = 8;

CUnit* UnitById(int32_t id) {
    AUnitWorld* world = GetUnitWorld();
    return world ? world->getUnit(id) : nullptr;
}

struct LoadPoint {
    Point2d at;
    float heading;
};

// A loading-point frame's place on the ground and the heading to take there.
LoadPoint LoadPointOf(const Matrix4& m) {
    return {Point2d{m.m[3][0], m.m[3][1]}, -std::atan2(m.m[0][0], m.m[0][1])};
}

// What a vehicle offers for boarding: its loading points of one kind, posed
// where the vehicle stands, with the loading clips and their lengths.
struct Boarding {
    const std::vector<Matrix4*>* points = nullptr;
    const std::vector<String>* clips = nullptr;
    const std::vector<double>* times = nullptr;

    size_t PointCount() const { return points ? points->size() : 0; }
    LoadPoint Point(size_t k) const { return LoadPointOf(*(*points)[k]); }
    bool HasClip(size_t i) const { return clips && times && i < clips->size() && i < times->size(); }
};

Boarding PoseForBoarding(CVehicle& vehicle, bool crew) {
    Boarding out;
    AVehicleModel* model = vehicle.mpModelInstance ? vehicle.mpModelInstance->getAModel() : nullptr;
    if (!model) return out;
    model->ApplyControllers(kLoadingLevel);
    const Matrix4* world = vehicle.mpModelInstance->PlaceOnGround(vehicle, vehicle.CAIObject::mPosition);
    if (CSkinnedMesh* mesh = model->mMeshLods[kLoadingLevel]) mesh->UpdateFrames(*world);
    out.points = crew ? &model->mLoadCrewPoints : &model->mLoadPassengerPoints;
    out.clips = crew ? &model->mCrewLoadAnims : &model->mPassLoadAnims;
    out.times = crew ? &model->mCrewLoadPeriods : &model->mPassLoadPeriods;
    return out;
}

double SquaredDistance(const Point2d& a, const Point2d& b) {
    const double dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

}  // namespace

bool CSquad::BoardsVehicle(const CSoldier& soldier, int32_t vehicleId) {
    for (const std::unique_ptr<CTarget>& order : soldier.mOrders.Orders())
        if (order->mType == kTgtLoadInVeh && static_cast<const CTargetLoadInVeh&>(*order).mTransportId == vehicleId)
            return true;
    return false;
}

bool CSquad::IsBoarding(int32_t vehicleId) const {
    return std::any_of(mMembers.begin(), mMembers.end(),
                       [vehicleId](const CSoldier* s) { return BoardsVehicle(*s, vehicleId); });
}

const CTargetLoadInVeh* CSquad::CurrentBoarding() const {
    const CTarget* current = mOrders.GetCurrent();
    return current && current->mType == kTgtLoadInVeh ? static_cast<const CTargetLoadInVeh*>(current) : nullptr;
}

void CSquad::EndBoardingWhenDone(double t) {
    const CTargetLoadInVeh* boarding = CurrentBoarding();
    // Aboard, refused, stopped, or the vehicle gone: the orders after it run.
    if (boarding && !IsBoarding(boarding->mTransportId)) RunNext(t);
}

// ---- placed aboard by the scripts

void CSquad::PlaceAsCrew(CVehicle* vehicle) {
    if (!vehicle) return;
    vehicle->mCrewId = mID;
    vehicle->SetPlayer(mPlayer);
    PlaceAboard(vehicle);
}

void CSquad::PlaceAsPassengers(CVehicle* vehicle) {
    if (!vehicle) return;
    vehicle->mPassengersId = mID;
    PlaceAboard(vehicle);
}

void CSquad::PlaceAboard(CVehicle* vehicle) {
    mTransportId = vehicle->mID;
    for (CSoldier* soldier : mMembers) {
        soldier->SetInVehicle(true);
        soldier->SetPosition(kAboardPoint);
    }
}

// ---- boarding by order

bool CSquad::OnLoadInVeh(double t, int32_t transportId, bool crew, const WString* name, double time) {
    auto* vehicle = dynamic_cast<CVehicle*>(UnitById(transportId));
    if (!vehicle || vehicle->mSpeed > 0.0 || mMembers.empty()) return false;
    mInCover = false;
    if (!crew) return Board(vehicle, false, t);
    const int32_t places = vehicle->GetCrewPlaces();
    // No crew place, or one already taken: Board would refuse, so the squad
    // is not broken up for nothing.
    if (places <= 0 || vehicle->mCrewId != -1) return false;
    // The whole squad fits: it boards as it is, keeping its id, so that the
    // mission still finds its crew by it.
    if (size_t(places) >= mMembers.size()) return Board(vehicle, true, t);
    // The first members crew it as a squad of their own (boarding through
    // this handler; the vehicle names it as its crew); the rest stay.
    CSquad* split = Split(uint32_t(places));
    split->AddLoad(transportId, true, name ? *name : WString(), time);
    if (!split->mOrders.GetCurrent()) split->Run(t);
    Stop(t);
    return false;
}

bool CSquad::Board(CVehicle* vehicle, bool crew, double t) {
    if (!vehicle) return false;
    int32_t& place = crew ? vehicle->mCrewId : vehicle->mPassengersId;
    // Its own place (a boarding taken up again after a resume) stays its own.
    if (place != -1 && place != mID) return false;
    place = mID;
    mTransportId = vehicle->mID;
    Point2d doorA, doorB;
    VehicleDoorPoints(*vehicle, doorA, doorB);
    const Boarding boarding = PoseForBoarding(*vehicle, crew);
    const int32_t id = vehicle->mID;
    const size_t n = std::min(boarding.PointCount(), mMembers.size());
    auto load = [&](CSoldier* soldier, size_t i) {
        if (boarding.HasClip(i)) soldier->AddLoad(id, crew, (*boarding.clips)[i].str(), (*boarding.times)[i]);
        else soldier->AddLoad(id, crew, WString(), 0.0);
    };
    // A member aboard, or still on its way in, is not sent again.
    auto boards = [id](const CSoldier* soldier) { return soldier->mInVehicle || BoardsVehicle(*soldier, id); };
    for (size_t i = 0; i < n; ++i) {
        CSoldier* soldier = mMembers[i];
        if (boards(soldier)) continue;
        const LoadPoint point = boarding.Point(i);
        soldier->AddPath(point.at, 0, 0.0);
        // Only a member with a clip turns to the point's heading first.
        if (boarding.HasClip(i)) soldier->AddRotate(point.heading);
        load(soldier, i);
    }
    if (n == 0) {
        const Point2d& centre = vehicle->CAIObject::mPosition;
        for (CSoldier* soldier : mMembers) {
            if (boards(soldier)) continue;
            const Point2d& at = soldier->CAIObject::mPosition;
            // The nearer door; a tie takes B.
            const Point2d door = SquaredDistance(doorB, at) <= SquaredDistance(doorA, at) ? doorB : doorA;
            soldier->AddPath(door, 0, 0.0);
            soldier->AddRotate(float(std::atan2(centre.y - door.y, centre.x - door.x)));
            soldier->AddLoad(id, crew, WString(), 0.0);
        }
    } else {
        // More members than points: the rest share points drawn at random.
        for (size_t i = n; i < mMembers.size(); ++i) {
            const size_t k = std::min(size_t(double(n) * TracedRand()), n - 1);
            CSoldier* soldier = mMembers[i];
            if (boards(soldier)) continue;
            const LoadPoint point = boarding.Point(k);
            soldier->AddPath(point.at, 0, 0.0);
            soldier->AddRotate(point.heading);
            load(soldier, i);
        }
    }
    // A member under way keeps its walk: its boarding orders follow it.
    RunMembers(t);
    // The order stays current until the members are aboard (or gave up):
    // the squad's later orders wait for it.
    return IsBoarding(id);
}

// ---- leaving

bool CSquad::OnUnloadInVeh(double t, int32_t vehicleId, bool crew) {
    auto* vehicle = dynamic_cast<CVehicle*>(UnitById(vehicleId));
    if (!vehicle) return false;
    if (vehicle->CAIObject::mKind == kUnitPlane) return UnloadFromPlane(vehicle, t);
    return UnloadFromVehicle(vehicle, crew, t);
}

bool CSquad::UnloadFromVehicle(CVehicle* vehicle, bool crew, double t) {
    if (!vehicle) return false;
    // Only this squad's own place is given up: another squad's stays taken.
    int32_t& place = crew ? vehicle->mCrewId : vehicle->mPassengersId;
    if (place == mID) place = -1;
    mTransportId = -1;
    Point2d doorA, doorB;
    VehicleDoorPoints(*vehicle, doorA, doorB);
    const Point2d& centre = vehicle->CAIObject::mPosition;
    // The scatter below runs along the map's axes: on a vehicle standing
    // askew it can fall inside the doors' outline, and the walk would lead
    // through the hull. Such a point goes out beyond the nearest side.
    OrientedRect outline;
    vehicle->GetFootprint(outline);
    outline.Inflate(kDoorClearance);
    std::vector<Point2d> taken;
    for (CSoldier* soldier : mMembers) {
        if (!soldier->mInVehicle) continue;
        const Point2d door = TracedRand() < 0.5 ? doorA : doorB;
        const double h = std::atan2(door.y - centre.y, door.x - centre.x);
        soldier->SetRotation(float(h));
        soldier->SetPosition(door);
        soldier->AddUnload(vehicle->mID, crew);
        // Two steps further out, scattered back and to the sides; a point
        // where another member already stands is drawn again (a few times
        // at most), so no two come to rest on one spot.
        Point2d target;
        for (int tries = 0; tries < kScatterTries; ++tries) {
            const double r1 = TracedRand();
            const double r2 = TracedRand();
            target = {door.x + 2.0 * std::cos(h) + 2.0 * (r2 - 1.0),
                      door.y + 2.0 * std::sin(h) + 2.0 * (2.0 * r1 - 1.0)};
            outline.PushOutside(target);
            const bool apart = std::none_of(taken.begin(), taken.end(), [&](const Point2d& other) {
                return Distance(other, target) < kScatterSpacing;
            });
            if (apart) break;
        }
        taken.push_back(target);
        soldier->AddPath(target, 0, 0.0);
    }
    for (CSoldier* soldier : mMembers) soldier->Run(t);
    return false;
}

bool CSquad::UnloadFromPlane(CVehicle* plane, double t) {
    if (!plane) return false;
    SetAggressive(0);
    if (plane->mPassengersId == mID) plane->mPassengersId = -1;
    mTransportId = -1;
    mForcedCover.SetFlag(t, "mForcedCover", kForcedCoverTrace, mID);
    const Point2d& over = plane->CAIObject::mPosition;
    for (size_t i = 0; i < mMembers.size(); ++i) {
        CSoldier* soldier = mMembers[i];
        if (!soldier->mInVehicle) continue;
        // Members past the pattern's slots land in its construction rule's places.
        const FormationSlot slot = FormationOffset(mFormationPattern, i);
        soldier->Suspend(t, kJumpInterval * double(i) + kFirstJump);
        soldier->AddUnloadPlane(plane->mID, Point2d{over.x + slot.x, over.y + slot.y});
    }
    return false;
}

void CSquad::OnVehicleDestroyed() {
    const double now = UnitWorldTime();
    for (CSoldier* soldier : mMembers) {
        if (soldier->mInVehicle) {
            soldier->Damage(kDestroyedVehicleDamage, now);
            soldier->Damage(kDestroyedVehicleDamage, now);
        } else {
            // Not inside yet (or already out): the wreck's own blast is what reaches it.
            soldier->Stop(now);
        }
    }
}
