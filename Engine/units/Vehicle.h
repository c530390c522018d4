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
// uint8 1 (0 in older records), gun fired, gun aim (3 float32), machine gun firing, its aim,
// damage flags (uint32), salvo fired, salvo aim, light target, keep weapon
// choice, turret turned (uint8 each where a flag), gun pitch, turret yaw
// (float32), reload time (float64), recoil (float32), spare (uint8), left and
// right track, speed, sway pitch and roll (float64), move state (int32), the
// supply image (128 bytes), reverse, road move (uint8), crew and passenger
// ids (int32), dug in (uint8), dug-in heading (float32), explode time
// (float64), the skills image (56 bytes), transport mode (uint8), tow
// position (2 float64), tow heading (float32)); from version 1 the wait for a
// way round another (since, float64, -1 when not waiting; where, 2 float64);
// then the model's name (wide string). The pointers, the task queues and the
// lean are not saved.

#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/math/Vector.h"
#include "Engine/models/ModelInstance.h"
#include "Engine/units/SimpleUnit.h"
#include "Engine/units/SupplyState.h"
#include "Engine/units/TaskQueue.h"
#include "Engine/units/UnitSkills.h"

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

class CVehicle : public CSimpleUnit, public APlacedUnit {
public:
    static constexpr uint8_t kVersion = 1;
    // Bytes of the record after CSimpleUnit's up to the tow heading, and the
    // wait for a way round that version 1 adds after them.
    static constexpr uint32_t kFixedBytes = 340;
    static constexpr uint32_t kNoWayBytes = 24;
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
    // A turn on the spot to heading from where the plan ends, with its sway;
    // answers its end time (t when nothing was queued).
    double PlanRotate(double t, float heading);
    // The look-ahead of a drive toward point (at most 15 ahead): true when a
    // vehicle in the way made this one wait or posted a detour, or when no
    // way round it keeps out of the vehicle-bounding areas and this one has
    // waited long enough: then it gives up (gaveUp, when given, is set) and
    // the drive is not planned.
    bool AvoidVehicleAhead(const Point2d& point, double t, bool* gaveUp = nullptr);
    // How a way round another vehicle stands.
    enum class WayRound { kNotNeeded, kFound, kNone };
    // The detour from the position round the outline toward point whose
    // drive keeps the hull out of the vehicle-bounding areas (the side PathAround
    // chooses, else the other one) into path: kNotNeeded (path empty) when
    // the way there does not enter the outline, kNone (path empty) when
    // neither side keeps out of the areas.
    WayRound DetourRound(double t, const OrientedRect& outline, const Point2d& point, CPolygon& path);
    // The outline to go round the other vehicle by, toward point: its
    // footprint grown by the give-way clearance, else, where that way runs
    // into the areas, grown by half this hull's width and a margin.
    WayRound FindWayRound(double t, const CUnit* other, const Point2d& point, OrientedRect& outline);
    // The detour's planned drive along path from the position (its turns
    // included), and on toward point, keeps the hull out of the
    // vehicle-bounding areas.
    bool DetourKeepsOutOfZones(double t, const CPolygon& path, const Point2d& point);
    // A detour starts with a turn on the spot where the vehicle can make one:
    // the wide arc of a turn on the move leaves the way round far behind.
    bool DetourNoPivot() const;
    // No way round the other vehicle: the vehicle waits (true) where it
    // stands, a second at a time; once it has waited long enough there it
    // gives up (false, the reason in the AI log: why, else the way round
    // keeping out of the vehicle-bounding areas) and the caller drops the
    // order.
    bool WaitForWayRound(double t, const CUnit* other, const char16_t* why = nullptr);
    // A vehicle that sets off round another holds that one still for two
    // seconds, unless that one is going round something itself or waits
    // longer already.
    void HoldWhileGoingRound(double t, CUnit* other);
    // The nearest vehicle in this one's way, reach ahead along the way it
    // travels: one (not a plane in the air) whose hull is in the corridor
    // of the hull's width and a margin, or one whose way crosses this one's
    // where this one gives way (crossing, when given, is then set). ahead,
    // when given, receives how far ahead the corridor meets the hull or
    // enters that way.
    CUnit* VehicleInTheWay(double reach, double* ahead = nullptr, bool* crossing = nullptr);
    // How far a driving vehicle looks ahead each step: half its length,
    // three seconds of its speed and a clearance.
    double LookAheadReach() const;
    // Whether the step looks ahead: a live vehicle on the ground driving a
    // move task, not waiting.
    bool LooksAhead() const;
    // The way the vehicle is about to take: its hull swept forward by its
    // reach, as wide as the look-ahead's corridor.
    void GetWayAhead(OrientedRect& out) const;
    // Whether both drive and their ways ahead cross at an angle (not along
    // each other, as head-on or following).
    bool WaysCross(const CVehicle& other) const;
    // At a crossing, whether this vehicle waits for the other: not when the
    // other waits already; when exactly one hull is already in the other's
    // way, the other one waits; else the one with the higher id.
    bool GivesWayAtCrossing(const CVehicle& other) const;
    // How long this vehicle waits for the other, crossing its way, to have
    // passed: until the other's tail leaves this one's way at its speed,
    // 1 to 10 seconds.
    double CrossingWait(const CVehicle& other) const;
    // A vehicle about its orders whose hull overlaps another's drives
    // straight away from it along its axis until clear (an order put
    // before the others); true when it backs off (or already drives away).
    bool BackOffFromOverlap(double t);
    // A vehicle creeping so close to a standing one that a detour round it
    // would start inside the clearance it keeps backs off out of it first;
    // false when it does not.
    bool BackOffToGoRound(double t, CUnit* other);
    // Backs straight off along the hull's axis, away from the rectangle,
    // until the hull stands clear of it, then beyond further; false, and
    // nothing done, when that way would take the hull into a
    // vehicle-bounding area.
    bool BackOffFrom(double t, const OrientedRect& from, double beyond);
    // Whether a turn on the spot by turn from heading from keeps the hull
    // off every hull beside it (those it already touches aside).
    bool PivotKeepsClear(double from, double turn) const;
    // A step of the drive, not taken where it would put the hull onto
    // another's that it was clear of: the vehicle then waits and plans again.
    void ApplyKeepingClear(double t, CTask& task);
    // A vehicle on the ground whose hull meets reach and not clearOf (the
    // hulls this one touched already are none of its business).
    const CVehicle* HullMet(const OrientedRect& reach, const OrientedRect& clearOf) const;
    // The other vehicles on the ground whose bounds meet the circle.
    std::vector<const CVehicle*> HullsNear(const Circle2d& around) const;
    // Stops and drives straight to the point (backwards when it lies
    // behind) while its orders are held as in a wait (VehicleOrders.cpp).
    void BackOff(double t, const Point2d& to);
    // Each step of a drive: a hull overlapping another is backed off first;
    // a crossing way this vehicle gives way to makes it wait; a vehicle in
    // the way ahead is given way to (AvoidVehicle: wait for it, or a detour
    // around it); where that routine does not act, the vehicle waits a
    // second rather than run into it.
    void GiveWayWhileDriving(double t);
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
    // Whether the hull, driven along the way's points, keeps the clearance
    // from the vehicle-bounding areas that a route keeps, and its corners
    // out of them as it drives and turns.
    bool KeepsOutOfZones(const CPolygon& way) const;
    // How far a route keeps the hull's middle from the vehicle-bounding areas.
    double ZoneClearance() const;
    // Turns path[first..] into a chain of movement tasks (and hull sways)
    // from the vehicle's position at cruise speed; answers the planned end
    // time, t when nothing was planned. With wayOnly nothing is queued: the
    // ground the tasks would drive over is appended to it as points.
    double PlanPath(const CPolygon& path, int32_t first, bool noPivot, bool stopAtEnd, double t, double speed,
                    CPolygon* wayOnly = nullptr);
    // A drive from where the plan ends to target (VehicleManoeuvre.cpp):
    // the planned end time; t when nothing was planned, t + 1 when a
    // vehicle in the way makes this one wait. Speed 0 drives as fast as allowed.
    double PlanMoveTo(const Point2d& target, double t, double speed);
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
    CTaskQueue mMoveTasks;
    CTaskQueue mSwayTasks;
    CTaskQueue mIncomingShells;
    uint32_t mDamageFlags = 0;
    int32_t mCrewId = -1;
    int32_t mPassengersId = -1;
    // Tasks dropped by the death while one of them may still be running;
    // they go with the vehicle.
    std::vector<std::unique_ptr<CTask>> mRetiredTasks;
    // Since when (-1: not) and where the vehicle waits for a way round
    // another; saved, so a loaded game gives up when the unsaved one does.
    double mNoWaySince = -1.0;
    Point2d mNoWayAt;

private:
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
