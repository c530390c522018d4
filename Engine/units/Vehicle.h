#pragma once
// Every ground vehicle: a unit with a body bound to its type's model
// instance, wreck instance and vehicle info, with the model's weapons, three
// task queues, the motion state the move tasks write, its supply stocks,
// damage flags, a crew squad and a passenger squad, and the towed
// configuration of guns. The kinds (tank, truck, armoured car, gun) only fix
// the unit kind and the type flag. The vehicle files itself in the AI
// world's vehicle tree through its quadtree item (the box of its footprint,
// 3 m above the higher ground corner).
//
// A type whose model, wreck model ("<type>_death") or info cannot be had is
// logged and the vehicle is left invalid (IsValid false): CreateVehicle
// (UnitFactory.h) answers null for it, Load refuses it and AddToWorld files
// nothing. A missing transport model is only logged: the vehicle works
// without the towing vehicle's look.
//
// Saved record, after CSimpleUnit's: a fixed part of 340 bytes (version
// uint8 2 (0 and 1 in older records), gun fired, gun aim (3 float32), machine gun firing, its aim,
// damage flags (uint32), salvo fired, salvo aim, light target, keep weapon
// choice, turret turned (uint8 each where a flag), gun pitch, turret yaw
// (float32), reload time (float64), recoil (float32), spare (uint8), left and
// right track, speed, sway pitch and roll (float64), move state (int32), the
// supply image (128 bytes), reverse, road move (uint8), crew and passenger
// ids (int32), dug in (uint8), dug-in heading (float32), explode time
// (float64), the skills image (56 bytes), transport mode (uint8), tow
// position (2 float64), tow heading (float32)); in version 1 records only, a
// wait for a way round another (24 bytes, read and dropped: vehicles no
// longer give up after a wait); then the model's name (wide string). The pointers, the task queues and the
// lean are not saved.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Engine/math/Vector.h"
#include "Engine/models/ModelInstance.h"
#include "Engine/units/SimpleUnit.h"
#include "Engine/units/SupplyState.h"
#include "Engine/units/TaskQueue.h"
#include "Engine/units/UnitSkills.h"
#include "Engine/units/traffic/Motion.h"
#include "Engine/units/traffic/PlanCheck.h"

class CGunArmament;
class CPiercingShell;
class CSoldierWeapon;
class CPolygon;
class CModelInstance;
class CRocketSalvo;
class CShellInfo;
class CSquad;
class CVehicleInfo;
class VehicleArcMoveTask;
struct CMachineGun;
struct Circle2d;

// Damage states of a vehicle (mDamageFlags).
enum VehicleDamage : uint32_t {
    dmgLeftTrack = 1,
    dmgRightTrack = 2,
    dmgEngine = 4,
    dmgStunned = 8,
    dmgTurret = 16,
    dmgBurning = 32,
    dmgFlooded = 64,
};

// A vehicle's movement queue: read, advanced and cleared as any task queue,
// added to only through its vehicle's checked entry (CVehicle::QueueChecked).
class CMoveTaskQueue : public CTaskQueue {
private:
    friend class CVehicle;
    using CTaskQueue::Append;
    using CTaskQueue::Insert;
    using CTaskQueue::PushBack;
};

class CVehicle : public CSimpleUnit, public APlacedUnit {
public:
    static constexpr uint8_t kVersion = 3;
    // Bytes of the record after CSimpleUnit's up to the tow heading, and the
    // wait for a way round that version 1 records hold after them; version 3
    // records hold the motion state there (traffic::Motion::kSavedBytes).
    static constexpr uint32_t kFixedBytes = 340;
    static constexpr uint32_t kOldWaitBytes = 24;
    // Item kind of vehicles in the AI world's trees.
    static constexpr int32_t kItemKind = 1;
    // The towed part trails a hitch this far behind, at this distance.
    static constexpr double kHitchDistance = 3.0;
    // No drawing pass saw the vehicle for more than this many frames: unseen.
    static constexpr uint32_t kUnseenFrames = 2;
    // Where passengers leave and a towed part is set down: this far behind.
    static constexpr double kUnloadDistance = 6.0;
    // Maximum speed factor of the towed configuration.
    static constexpr double kTransportSpeedFactor = 6.0;
    // Height of the box above the higher ground corner.
    static constexpr float kBoxHeight = 3.0f;
    // Below this front armour a vehicle is a soft target.
    static constexpr float kSoftArmour = 4.0f;

    CVehicle(CUnit* parent, const Point2d& position, float rotation, const WString& typeName, int32_t kind);
    // Before loading a saved vehicle; Load binds the model.
    CVehicle();
    ~CVehicle() override;

    // Binds model, wreck, info, transport look, weapons and skills, and files
    // the vehicle in the vehicle tree; false when model, wreck or info is missing.
    bool SetModel(const WString& typeName);
    // Model, wreck and info were found.
    bool IsValid() const { return mpModelInstance && mpDeadModelInstance && mpInfo; }

    // ---- CUnit slots
    int Save(CSaveBuffer* buffer) override;
    void PrefetchTasks() const override { mMoveTasks.PrefetchFront(); }
    // Fails on a short record, a version above 1, a saved kind that is not a
    // vehicle kind and a model that cannot be bound.
    int Load(CSaveBuffer* buffer) override;
    void SetPosition(const Point2d& position) override;
    // The saved kinds Load accepts: the ground kinds here; planes and boats
    // accept their own.
    virtual bool IsOwnKind(int32_t kind) const;
    // A NaN heading is stored as 0.
    void SetRotation(float rotation) override;
    // SetPosition then SetRotation, refiled in the tree once: a move along
    // an arc sets both every step.
    void SetPlacement(const Point2d& position, float rotation);
    // Where the vehicle is, which way its nose points, its speed and
    // whether it drives backwards; SetPose sets all four (a movement task's
    // step).
    MovePose CurrentPose() const { return {CAIObject::mPosition, mRotation, mSpeed, mReverse}; }
    void SetPose(const MovePose& pose);
    // ---- movement orders and the per-frame step (VehicleOrders.cpp)
    // Advances the three task queues, ends a suspension, and runs the
    // salvo, gun and turret steps.
    void Update(double t) override;
    // Lets the current move and sway tasks animate; the gun's ground pitch.
    void UpdateVisual(double t, double cameraDistanceSq) override;
    // Drops tasks and orders; a moving vehicle brakes along its heading.
    void Stop(double t) override;
    // Drops the attack goal; unless unloading, the movement and the orders too.
    void Halt() override;
    // Refused for a busy crew, blocked movement, a target under 0.5 away;
    // a moving vehicle asked to go behind it brakes for a second first.
    // Targets under 45 behind a standing vehicle are driven to backwards.
    bool OnPath(double t, const Point2d& point, double speed) override;
    // A drive order whose movement ended short of its goal (a detour that
    // ended on the way, a stop for a hull that came up) is planned again
    // to the goal, a few times at most; else it is given up, logged.
    void OrderDone(double t) override;
    // To 60% of the weapon range from the point, on this side of it.
    bool OnApproachPnt(double t, const Point2d& point) override;
    // Refused for a missing path or one without points.
    bool OnDefPath(double t, CPolygon* path, double speed) override;
    // Dug in, the turn stays within the dig-in limits.
    bool OnRotate(double t, float heading) override;
    // A vehicle boards nothing.
    bool OnLoadInVeh(double, int32_t, bool, const WString*, double) override { return false; }
    bool OnUnloadInVeh(double t, int32_t vehicleId, bool crew) override;
    // Drops the movement; a moving vehicle brakes, an empty order holds the
    // queue's front, and the wait lasts at least until 0.5 after it stands.
    void Suspend(double t, double duration) override;
    void AttackPoint(const Point2d& point, bool flag) override;
    void AttackUnit(CUnit* victim, bool flag) override;
    void OrderAttackPoint(const Point2d& point) override;
    void OrderAttackUnit(CUnit* victim, bool flag) override;
    // A wait for the other vehicle in the way (Suspend), remembered while
    // it lasts so that vehicles waiting for each other in a circle are seen.
    void WaitFor(double t, const CVehicle& other, double duration);
    // Brakes to a stand within a second; answers when it stands.
    double SlowStop(double t);
    // A soldier's repair: hit points first, then maybe one damage state.
    bool Repair(int32_t amount, CUnit* repairer);
    // The turret turns by step, within the traverse limit when it has one.
    void TurnTurret(double step);
    // Fixed gun, stunned, turret hit or a cover order.
    bool IsTurretLocked();

    // ---- manoeuvres (VehicleManoeuvre.cpp)
    // Turn to face the point (plus angle): on the spot, or on a small arc
    // for a vehicle that cannot pivot.
    bool OnRotateToPnt(double t, const Point2d& point, float angle) override;
    // The detour order: drive to the point around the outline.
    bool OnMoveToVictim(double t, const OrientedRect* outline, const Point2d& point) override;
    bool OnDyking(double t) override;
    bool OnTempBarrier(double t) override;
    // A turn on the spot to heading from where the plan ends, with its sway,
    // checked as every plan is; answers its end time (t when nothing was
    // queued).
    double PlanRotate(double t, float heading);
    // Its drive to its order's goal planned again from here with the
    // other's hull an obstacle, replacing what was queued (the other held
    // still meanwhile); false, nothing changed, when no such drive passes.
    bool DriveRound(double t, CVehicle& other);
    // A vehicle about its orders whose hull overlaps another's drives
    // straight away from it along its axis until clear (an order put
    // before the others); true when it backs off (or already drives away).
    bool BackOffFromOverlap(double t);
    // Stops and drives straight to the point (backwards when it lies
    // behind) while its orders are held as in a wait (VehicleOrders.cpp);
    // false, nothing done, when that drive does not pass the check (also,
    // when given: hulls that count although their vehicles do not stand)
    // or ends in the narrow whose turn the vehicle waits for or the lead-in
    // before it.
    // A back-off that makes way for another vehicle (makesWayFor, its id)
    // stands a while longer where it ends, for that one to go round it.
    bool BackOff(double t, const Point2d& to, const std::vector<traffic::Obstacle>* also = nullptr,
                 int32_t makesWayFor = -1);
    // Standing where no drive of its order passes (stopped
    // askew in a narrow's mouth, say): it backs straight out along its axis,
    // a few times at most for one order, and plans again from there. False
    // when no such back-off passes or the order had its tries.
    bool BackOutOfNoWay(double t);
    // A new arc task of this vehicle, not queued; it advances the odometers.
    std::unique_ptr<VehicleArcMoveTask> MakeArcTask(const Arc2d& arc, double& trackLeft, double& trackRight,
                                                    double t, double rateFrom, double rateTo);
    // Where, which way and how fast the queued movement leaves the vehicle.
    Point2d GetPlannedPosition() const;
    float GetPlannedHeading() const;
    double GetPlannedSpeed() const;
    bool IsInCover() override { return mDugIn; }
    // The road speed, six times that in the towed configuration.
    double GetMaxSpeed() override;

    // ---- path planning (VehiclePlan.cpp)
    // The route from fromTo.a to fromTo.b into path (start and end
    // included): over the road net when the vehicle keeps to roads and the
    // way is 200 or longer (true), else around the vehicle-bounding areas.
    bool PlanRoute(const Segment2d& fromTo, CPolygon& path);
    // The goal a drive to point goes to: point, or, when a vehicle standing
    // with no order of its own covers it, the nearest place clear of that
    // one on the way there. False when the order ends where the vehicle
    // stands (logged).
    bool EndNearCoveredGoal(const Point2d& point, Point2d& goal);
    // The route round the areas grown by margin more, found in a wider
    // reach, and round the standing vehicles' hulls grown alike (the
    // wider-route repair); false when it has no way. how: round every
    // standing hull near the way (kRoundStanding) or only those in also;
    // turning at corners only (kTaut, CObstacleSet::TautenPath); or only
    // the way through a crowd (kThroughCrowd): where the route round each
    // hull in turn leads into the next, their rooms overlapping, the route
    // searched on a grid (false where that route is clear, or none passes).
    enum WiderRoute : uint32_t { kRoundStanding = 1, kTaut = 2, kThroughCrowd = 4 };
    bool PlanWiderRoute(const Segment2d& fromTo, double margin, CPolygon& path,
                        const std::vector<traffic::Obstacle>* also = nullptr, uint32_t how = kRoundStanding);
    // The route with each leg that a standing hull met by the drive lies
    // across going round it (and the areas), the hulls taken in one by one
    // as the plan check meets them, a wider way round them when the close
    // one meets an area, into path; false when none passes within a few
    // rounds, or when it meets one waiting its turn at a narrow (waiting:
    // its id).
    bool PlanRouteRoundHullsMet(const CPolygon& route, const traffic::DriveShape& shape, double t, double speed,
                                CPolygon& path, int32_t& waiting);
    // The speed a drive asked at speed is planned with: the road speed on a
    // road route, else the cross-country speed (six times it towing); 0 or
    // anything faster is that limit.
    double DriveSpeed(bool onRoad, double speed);
    // How far a route keeps the hull's middle from the vehicle-bounding areas.
    double ZoneClearance() const;
    // Builds the drive along path[shape.first..] from the vehicle's
    // position at cruise speed into chain (movement tasks and hull sways,
    // nothing queued); answers its end time, t when it holds nothing.
    double BuildDrive(const CPolygon& path, const traffic::DriveShape& shape, double t, double speed,
                      traffic::TaskChain& chain);
    // The one way into the movement queue: the chain is queued when it
    // passes the check (JudgeChain; also, when given, counting those hulls
    // although their vehicles do not stand); false, nothing queued, when
    // it does not. why, when given, receives the verdict.
    bool QueueChecked(traffic::TaskChain& chain, const std::vector<traffic::Obstacle>* also = nullptr,
                      traffic::Verdict* why = nullptr);
    // The check QueueChecked makes: the plan check (PlanCheck.h) of the
    // hull on the ground or on the water. A plane has its own (Plane.h).
    virtual traffic::Verdict JudgeChain(const traffic::TaskChain& chain, const std::vector<traffic::Obstacle>* also);
    // What PlanPath checks beside the world.
    struct PlanChecks {
        // Receives why no shape passed (the first shape's fault).
        traffic::Verdict* why = nullptr;
        // Hulls that count although their vehicles do not stand.
        const std::vector<traffic::Obstacle>* also = nullptr;
        // The route again with the areas grown by a margin more (the last
        // repair), for a drive of the shape; none: that repair is not tried.
        std::function<bool(double margin, const traffic::DriveShape& shape, CPolygon& path)> routeAgain;
        // A route tried in each shape when no repair passes (the way
        // through a crowd); none: not tried.
        std::function<bool(CPolygon& path)> routeLast;
        // The path ends at the order's goal: a drive that stops short of it
        // gives way to a repair that reaches it.
        bool toGoal = false;
    };
    // The drive along path built, checked (PlanCheck.h) and queued, or when
    // it does not pass, the first repair that does; answers the planned end
    // time, t when nothing was planned or nothing passed.
    double PlanPath(const CPolygon& path, const traffic::DriveShape& shape, double t, double speed,
                    const PlanChecks& checks);
    double PlanPath(const CPolygon& path, const traffic::DriveShape& shape, double t, double speed) {
        return PlanPath(path, shape, t, speed, PlanChecks{});
    }
    // A drive from where the plan ends to target (VehicleManoeuvre.cpp):
    // the planned end time; t when nothing was planned (when no plan passes
    // the check the order is given up, the reason in AI.log), t + 1 when a
    // vehicle in the way makes this one wait. Speed 0 drives as fast as
    // allowed.
    double PlanMoveTo(const Point2d& target, double t, double speed);
    // The shape of a drive to a point: the pivot this vehicle makes, and a
    // stop at the end unless a later order drives on.
    traffic::DriveShape DriveShapeFrom(int32_t first);
    void AddToWorld(AUnitWorld* world) override;
    void RelinkToWorld(AUnitWorld* world) override;
    // Off, an attack on a ground point (or a unit gone) ends.
    void SetFireState(bool on) override;
    void CollectForDraw(std::vector<CUnit*>& list) override { list.push_back(this); }
    void Delete() override;
    // 0 while movement is blocked, else three lengths deep and a width wide.
    double GetDepth() override;
    double GetFrontage() override;
    bool GetRoadMove() override { return mRoadMove; }
    void SetRoadMove(bool on) override { mRoadMove = on; }
    void GetDebugText(WString* out) override;
    CUnitSkills* GetSkills() override { return &mSkills; }
    CUnitSkills* GetSkillsForGain() override { return &mSkills; }
    void ClearTasks() override { mMoveTasks.Clear(); }
    double GetAmmoSupplyDelay() override { return mSupply.mSupplyAmmoDelay.TimeLeft(); }
    double GetFuelSupplyDelay() override { return mSupply.mSupplyFuelDelay.TimeLeft(); }
    double GetFoodSupplyDelay() override { return mSupply.mSupplyFoodDelay.TimeLeft(); }
    CSupplyState* GetSupplyState() override { return &mSupply; }
    void ApplySkillLevels() override;
    // The crew squad is busy, a track, the engine or a stun is damaged, or
    // the vehicle has crew places and no crew.
    bool IsMovementBlocked() override;
    float GetSkillProgress(int32_t kind) override;
    // The stored type name, else the model's name, else "default".
    WString GetTypeName() override;
    void SetTypeName(const WString&) override {}

    // ---- combat (VehicleCombat.cpp)
    // A shell fired at this vehicle: it flies as a task of this vehicle.
    void FireShell(double t, const Point2d* shooterPos, double spread, CGunArmament* gun, Point2d* outAim,
                   CUnit* shooter) override;
    // Whether the gun bears on the point without turning the hull.
    bool CanAttackAt(const Point2d* point) override;
    // One aiming step of gun, turret and hull: true when the weapon bears.
    bool Aim(bool useTurret, float tolerance, double t);
    // The turret set to the angle, within the traverse limit.
    void SetTurretYaw(double angle);
    // A shell of a vehicle gun arriving (VehicleShotTask); the damage side
    // of the vehicle answers them.
    virtual void OnExplosiveShell(const Point2d* shooterPos, CShellInfo* shell, int32_t shooterId, double t,
                                  Point2d aim);
    virtual void OnPiercingShell(const Point2d* shooterPos, CPiercingShell* shell, int32_t shooterId, double t,
                                 Point2d aim);
    // ---- supply (VehicleSupply.cpp)
    // The refill step at the player's strategic points.
    void UpdateSupply(double t);

    // ---- CSimpleUnit slots
    void Think(double t) override;
    bool AvoidVehicle(double t, CUnit* vehicle) override;
    void OnExplosion(double t, const CPendingImpact& shot) override;
    uint32_t GetSpotScore(double distance) override;
    // 0 for a neutral vehicle; else the vigilance value scaled by the light.
    double GetViewRange() override;
    // 0 for a neutral vehicle; else the info's range.
    double GetAttackRange() override;
    double GetStealthPoints() override;
    double GetAttackRangeFor(const CPlaceRef*) override;
    bool IsSoftTarget() override;
    void Die(double t) override;
    double GetSpeed() override { return mSpeed; }
    void StopMotion() override {
        mSpeed = 0.0;
        mMoveState = 0;
    }

    // ---- slots 97-105
    // Position, then heading; the first argument is not used.
    virtual void PlaceAt(int32_t, const Point2d& position, float heading);
    virtual void OnAttackedBy(double t, CUnit* attacker);
    virtual void OnEnemySpotted(double t, CUnit* enemy);
    // Loss of control after a hit on the drive: a standing vehicle stops, a
    // moving one rolls out on an arc (and sways, unless noSway).
    virtual void BreakDown(double t, bool noSway = false);
    virtual int32_t ReservedSlot101() { return 0; }
    virtual int32_t ReservedSlot102() { return 0; }
    // The left track breaks.
    virtual void BreakTrack(double t);
    virtual void RepairAll() { mDamageFlags = 0; }
    // Turns the turret toward the attack target: true when it bears.
    virtual bool AimTurret(double t);

    // ---- APlacedUnit
    float GetHeading() const override { return mRotation; }
    // Centred on the unit, along the heading (turned round when reversing),
    // the info's length and width.
    void GetFootprint(OrientedRect& out) const override;

    // ---- quadtree item: the footprint's box on the ground, 3 m higher at the top
    void ComputeBounds() override;

    // ---- answers other units ask
    int32_t GetCrewPlaces() const;
    bool IsTransport() const;
    bool HasFreeCrew() const;
    // Infantry carried by the vehicle: the option's bonus times the side armour.
    double GetPassengerCoverBonus() const;
    // Hit points below full or any damage.
    bool NeedsRepair() const { return mHitPoints != kFullHitPoints || mDamageFlags != 0; }
    // A squad left the vehicle: when it was the crew, the vehicle stops,
    // orders its passengers out and passes to player 0.
    virtual void OnSquadLeft(CSquad* squad);
    // The heading the movement plan ends at, less the current heading
    // (in [-pi, pi]); 0 without a plan.
    float GetTurnToMake() const;

    // ---- hits, damage and death (VehicleDamage.cpp). A hit is resolved on
    // the side of the footprint it meets, against that side's armour. An
    // armour of 0 makes any hit with force behind it saturate at the int
    // range (the vehicle dies); a hit without force does nothing.
    // A soldier's bullet; a miss still counts as a hit of 0.
    void OnBulletHit(double t, const Point2d* from, double spread, int32_t shooterState,
                     CSoldierWeapon* weapon) override;
    // An aircraft's machine gun: power over the side armour, at least 1.
    void DamageByPower(double t, double power);
    // 0 left track, 1 right track, 2 engine, 3 stun, 4 turret, 5 fuel fire;
    // the point is not used.
    void ApplyDamageEffect(int32_t effect, const Point2d* point, double t);

    // ---- crew, fuel and voice (VehicleCrew.cpp)
    // The crew's fire animations after a gun shot (passengers first).
    void PlayCrewFireAnimations(double t);

    // ---- the steps the update calls
    // Riding soldiers stand where the vehicle stands; gone squads are forgotten.
    void KeepOccupantsAboard();
    // Death, burning-out or flooding: the wreck takes the vehicle's place,
    // with its death blast. Once: later calls do nothing.
    void Explode(double t);
    // Water over the hull: every damage state, the blast 1 to 4 s later.
    void Flood(double t);
    bool AimMachineGun(double t);
    void StartMachineGun(double t);
    void FireGun(double t);
    // Pays one shot or salvo: the strategic point stood on pays, else the stock.
    void UseAmmo();
    // Event 0..23 of the sound set of the vehicle's side, on the 2D voice or
    // at the vehicle; nothing for a neutral vehicle or a side without a set.
    // Virtual so that tests can hear what a vehicle voices.
    virtual void PlaySound(int32_t event, bool force);

    // Sets the towed part (and the unload point) 6 behind the vehicle,
    // facing away from it. UpdateUnloadPoint is the same.
    void PlaceTowedPart();
    void UpdateUnloadPoint() { PlaceTowedPart(); }
    // Switches the towed configuration; on, the towed part is placed anew.
    void SetTransportMode(bool on);

    bool mGunFired = false;
    Vector3 mGunShotPoint;
    bool mMGunFiring = false;
    Vector3 mMGunShotPoint;
    bool mSalvoFired = false;
    Vector3 mSalvoPoint;
    bool mLightTarget = false;
    bool mKeepWeaponChoice = false;
    bool mTurretTurned = false;
    float mTurretYaw = 0.0f;
    float mGunPitch = 0.0f;
    float mLean = 0.0f;
    double mReloadTime = 0.0;
    float mRecoil = 0.0f;
    bool mSpareU8 = false;
    double mTrackLeft = 0.0;
    double mTrackRight = 0.0;
    double mSpeed = 0.0;
    double mSwayPitch = 0.0;
    double mSwayRoll = 0.0;
    int32_t mMoveState = 0;
    CSupplyState mSupply;
    bool mReverse = false;
    bool mRoadMove = false;
    bool mDugIn = false;
    float mDugInHeading = 0.0f;
    double mExplodeTime;  // DBL_MAX: none
    float mGroundPitch = 0.0f;
    CUnitSkills mSkills;
    CMachineGun* mpMachineGun = nullptr;  // the model's
    CGunArmament* mpGun = nullptr;        // the model's
    std::unique_ptr<CRocketSalvo> mpSalvo;
    std::unique_ptr<CModelInstance> mpModelInstance;
    std::unique_ptr<CModelInstance> mpTransportModelInstance;
    std::unique_ptr<CModelInstance> mpDeadModelInstance;
    CVehicleInfo* mpInfo = nullptr;  // the pool's
    Point2d mTowPos;
    float mTowRot = 0.0f;
    bool mTransportMode = false;
    CMoveTaskQueue mMoveTasks;
    CTaskQueue mSwayTasks;
    CTaskQueue mIncomingShells;
    uint32_t mDamageFlags = 0;
    int32_t mCrewId = -1;
    int32_t mPassengersId = -1;
    // Tasks dropped by the death while one of them may still be running;
    // they go with the vehicle.
    std::vector<std::unique_ptr<CTask>> mRetiredTasks;

    // What it waits for, the counts of its drive orders, the reason a
    // planner last gave one up and its progress clock.
    traffic::Motion& MotionState() { return mMotion; }
    const traffic::Motion& MotionState() const { return mMotion; }

private:
    // Queues a chain that passed QueueChecked's check; answers its end time.
    double QueueChain(traffic::TaskChain& chain);
    // Tasks taken from the movement queue for a plan that did not pass, put
    // back as they were.
    void PutBack(std::vector<std::unique_ptr<CTask>>& taken);
    // The rocket salvo step of Update.
    void UpdateSalvo(double t);
    // The dig-in and towing switches: wait while moving, else one work task.
    bool PlanWork(double t, bool towing);
    // The crew or the passenger squad has orders.
    bool OccupantsBusy() const;
    // Dug in, the heading is kept within the dig-in limits of the heading
    // it dug in with; otherwise it is answered as it is.
    float WithinDigInLimits(float heading) const;
    // A fixed gun or a traverse-limited one stops before it engages.
    bool StopsToEngage() const;
    // Out of sight or reach: halt, keep the goal and drive to it.
    void ChaseToAttack(std::unique_ptr<CPlaceRef> goal, const Point2d& at);
    // The towed part keeps 3 behind a hitch 3 behind the vehicle standing at
    // position with heading.
    void DragTowedPart(const Point2d& position, float heading);
    // Position, bounds and tree after a move or turn.
    void Refile();
    void InitQueues();
    float mOwnSkillValues[6] = {0, 0, 0, 0, 0, 0};
    traffic::Motion mMotion;
};

class CTank : public CVehicle {
public:
    CTank(CUnit* parent, const Point2d& position, float rotation, const WString& typeName);
    CTank() = default;
};

class CTruck : public CVehicle {
public:
    CTruck(CUnit* parent, const Point2d& position, float rotation, const WString& typeName);
    CTruck() = default;
    // A truck ignores the final heading: it only moves.
    void MoveToAndTurn(double t, const Point2d& point, float) override { CUnit::MoveTo(t, point, 0); }
};

class CArmoredCar : public CTank {
public:
    CArmoredCar(CUnit* parent, const Point2d& position, float rotation, const WString& typeName);
    CArmoredCar() = default;
};

class CGun : public CVehicle {
public:
    CGun(CUnit* parent, const Point2d& position, float rotation, const WString& typeName);
    CGun() = default;
};
