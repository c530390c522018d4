#pragma once
// One infantry soldier. Its squad makes it (one per member of the squad's
// info) and is its parent; the soldier keeps its type's model, info, weapon
// and grenade, its posture state, its cover and its task queue, and files
// itself in the AI world's soldier tree through its quadtree item (a box
// 1 m wide and 2 m high standing on the item position).
//
// A type whose model cannot be had, or whose model has no info record, is
// logged and the soldier is left invalid (IsValid false): Create answers
// null for it and AddToWorld files nothing.
//
// Saved record, after CSimpleUnit's: flags uint8 (1 a death follows: a
// dying soldier, whose death ends the record; 2 held until resume; records
// written before the hold hold 0 or 1), next action time,
// animation start time (float64), the state the current animation ends in, target
// state, death pose (int32), fired, ordered posture, invulnerable (uint8),
// drop blend (float32), crew fire flag (24-byte delay flag), in vehicle
// (uint8), idle variant (int32), cover marker (int32: 0 none, -1 a cover
// follows) with, for a cover, its index (int32; -1 temporary) and either the
// door flag (uint8, indexed) or point (2 float64), state (int32) and value
// (float32, temporary), the soldier type name (wide string), then (death
// follows) the death under way (uint8: 1 ordinary, 2 by a blast or a
// blow) with its task's record (DieTask.h, ExplDieTask.h). A soldier saved dying loads
// dying and finishes its death; a dying one whose record says no death
// follows (written before deaths were kept) loads dead.

#include <cstdint>
#include <memory>

#include "Engine/math/Matrix.h"
#include "Engine/units/SimpleUnit.h"
#include "Engine/units/TaskQueue.h"

class ASoldierModel;
class CCoverPoint;
class CModelsPool;
class CShellInfo;
class CSoldierInfo;
class CSoldierWeapon;
class CSquad;

// What the drawing needs of a soldier.
struct CSoldierVisual {
    Matrix4 mWorld = Matrix4::Identity;
    std::shared_ptr<ASoldierModel> mModel;
    WString mCrewPlace;  // the vehicle's crew place while aboard
    int32_t mReserved = 0;
};

// The soldier's animation states: indices of the 50-entry state table
// (SoldierStates.h has its names and clip lengths). "Sor" is kneeling,
// "Crawl" lying; a transition is named after the two states it joins.
enum SoldierAnimState : int32_t {
    kAnimBendDown = 0,
    kAnimCrawl = 1,
    kAnimWalk = 2,
    kAnimWalkAlert = 3,
    kAnimWalkNotShot = 4,
    kAnimWalkShot = 5,
    kAnimWalkGrenade = 6,
    kAnimWalk_WalkAlert = 7,
    kAnimWalkAlert_Walk = 8,
    kAnimWalkAlert_BendDown = 9,
    kAnimBendDown_WalkAlert = 10,
    kAnimWalkAlert_WalkNotShot = 11,
    kAnimWalkNotShot_WalkAlert = 12,
    kAnimStay = 13,
    kAnimStayAlert = 14,
    kAnimStayNotShot = 15,
    kAnimStayShot = 16,
    kAnimStayGrenade = 17,
    kAnimStayAlert_StayNotShot = 18,
    kAnimStayNotShot_StayAlert = 19,
    kAnimSorAlert = 20,
    kAnimSorNotShot = 21,
    kAnimSorShot = 22,
    kAnimSorGrenade = 23,
    kAnimSorAlert_SorNotShot = 24,
    kAnimSorNotShot_SorAlert = 25,
    kAnimCrawlAlert = 26,
    kAnimCrawlNotShot = 27,
    kAnimCrawlShot = 28,
    kAnimCrawlGrenade = 29,
    kAnimCrawlAlert_CrawlNotShot = 30,
    kAnimCrawlNotShot_CrawlAlert = 31,
    kAnimStayAlert_WalkAlert = 32,
    kAnimWalkAlert_StayAlert = 33,
    kAnimFightUp1 = 34,
    kAnimFightUp2 = 35,
    kAnimFightDown1 = 36,
    kAnimStayAlert_SorAlert = 37,
    kAnimSorAlert_StayAlert = 38,
    kAnimCrawlAlert_SorAlert = 39,
    kAnimSorAlert_CrawlAlert = 40,
    kAnimCrawl_CrawlAlert = 41,
    kAnimCrawlAlert_Crawl = 42,
    kAnimLoading = 43,
    kAnimUnloading = 44,
    kAnimMineLaying = 45,
    kAnimMineClearing = 46,
    kAnimRepair1 = 47,
    kAnimRepair2 = 48,
    kAnimRepair3 = 49,
    kAnimStates = 50,
};

// The state a posture transition ends in; every other state maps to itself.
int32_t SoldierTransitionEnd(int32_t state);

// Where units take their models from: the pool installed here, else the
// resource manager's (null when there is neither).
CModelsPool* UnitModelsPool();
// For tools and tests that run without a resource manager; null goes back
// to the resource manager's pool.
void SetUnitModelsPool(CModelsPool* pool);

class CSoldier : public CSimpleUnit {
public:
    static constexpr int32_t kDefaultDeathPose = 35;
    // The record's first byte: a death follows (kDeathFollows), held.
    static constexpr uint8_t kHeldFlag = 2;
    static constexpr double kSpeed = 5.0;
    static constexpr double kSize = 2.0;  // depth and frontage
    // A walk that ends this close to a held cover's point (or its door)
    // goes to the cover.
    static constexpr double kCoverReach = 0.5;
    // How long a soldier whose walk to its attack goal is over waits for
    // the goal to come within reach before it gives the goal up (seconds).
    static constexpr double kGoalPatience = 10.0;
    // The posture the scripts ordered (the record's byte after "fired",
    // which older records hold as 0: none).
    enum OrderedPosture : uint8_t { kPostureNone = 0, kPostureKneel = 1, kPostureLie = 2 };

    // Makes and initialises a soldier of the type; null (logged) when the
    // type has no model or no info. Unfiled, it waits for FileInWorld (a
    // squad files its members once they stand in formation).
    static std::unique_ptr<CSoldier> Create(CUnit* parent, const Point2d& position, float rotation,
                                            const WString& typeName, bool filed = true);

    CSoldier(CUnit* parent, const Point2d& position, float rotation, const WString& typeName, bool filed = true);
    // Before loading a saved soldier.
    CSoldier();
    ~CSoldier() override;

    // Looks up the model and its info, weapon and grenade, makes the visual,
    // files the item in the soldier tree; false when model or info is missing.
    bool Init(const WString& typeName, bool filed = true);
    // Files a valid soldier on foot in the AI world's soldier tree.
    void FileInWorld();
    // Model and info were found.
    bool IsValid() const { return mModel != nullptr && mSoldierInfo != nullptr; }

    // ---- CUnit slots
    int Save(CSaveBuffer* buffer) override;
    void PrefetchTasks() const override { mTasks.PrefetchFront(); }
    int Load(CSaveBuffer* buffer) override;
    // Both refuse a value that is not finite (logged): a soldier never
    // stands at NaN nor turns its walks and postures by NaN.
    void SetPosition(const Point2d& position) override;
    void SetRotation(float rotation) override;
    void Update(double t) override;
    void UpdateVisual(double t, double cameraDistanceSq) override;
    void Stop(double t) override;
    void Halt() override;
    bool OnPath(double t, const Point2d& point, double speed) override;
    bool OnMoveToVictim(double t, const OrientedRect* outline, const Point2d& point) override;
    bool OnLoadInVeh(double t, int32_t transportId, bool crew, const WString* name, double time) override;
    bool OnUnloadInVeh(double t, int32_t vehicleId, bool crew) override;
    bool OnUnloadPlane(double t, int32_t planeId, const Point2d& point) override;
    bool IsInCover() override { return mCover != nullptr && !IsBusy(); }
    // Orders to carry out, an attack goal held, or orders an attack parked
    // (they come back by themselves); orders parked until a resume do not
    // count.
    bool IsBusy() override {
        return !mOrders.IsEmpty() || mAttackGoal != nullptr || (!mDeferredOrders.IsEmpty() && !IsHeld());
    }
    // Parks the orders (and halts) until Resume: the soldier takes none of
    // them back on its own meanwhile, as a deferred squad's members do.
    void Defer(double t) override;
    // Drops the hold and takes the parked orders back.
    bool Resume(double t) override;
    // Its parked orders wait for a resume: its own hold or its squad's.
    bool IsHeld() const;
    double GetMaxSpeed() override { return kSpeed; }
    void PlayModelEvent(int32_t) override {}
    void AddToWorld(AUnitWorld* world) override;
    void RelinkToWorld(AUnitWorld* world) override;
    void SetFireState(bool on) override { mFireState = on; }
    void CollectForDraw(std::vector<CUnit*>& list) override;
    void Delete() override;
    double GetDepth() override { return kSize; }
    double GetFrontage() override { return kSize; }
    void GetDebugText(WString* out) override;
    CUnitSkills* GetSkills() override { return mParent ? mParent->GetSkillsForGain() : nullptr; }
    CUnitSkills* GetSkillsForGain() override { return mParent ? mParent->GetSkillsForGain() : nullptr; }
    void ClearTasks() override { mTasks.Clear(); }
    void StopAttack() override { CUnit::StopAttack(); }
    double GetAmmoSupplyDelay() override { return 0.0; }
    double GetFuelSupplyDelay() override { return 0.0; }
    double GetFoodSupplyDelay() override { return 0.0; }
    CSupplyState* GetSupplyState() override { return mParent ? mParent->GetSupplyState() : nullptr; }
    void ApplySkillLevels() override {
        if (mParent) mParent->ApplySkillLevels();
    }
    WString GetTypeName() override { return mTypeName; }
    void SetTypeName(const WString&) override {}

    // ---- CSimpleUnit slots
    void Think(double t) override;
    bool AvoidVehicle(double t, CUnit* vehicle) override;
    void OnExplosion(double t, const CPendingImpact& shot) override;
    uint32_t GetSpotScore(double distance) override;
    double GetViewRange() override;
    double GetAttackRange() override;
    double GetStealthPoints() override;
    double GetAttackRangeFor(const CPlaceRef* target) override;
    bool IsSoftTarget() override { return true; }
    void Die(double t) override;
    bool IsInvulnerable() const override { return mInvulnerable; }
    // Aboard, idle, while the squad's transport is in its towed configuration.
    bool RidesOutOfSight() override;

    // ---- behaviour beyond the slot table: posture (SoldierPosture.cpp),
    // step and rest (SoldierAnim.cpp), movement (SoldierMove.cpp), combat
    // (SoldierCombat.cpp), death (SoldierDeath.cpp)
    bool OnRotate(double t, float heading) override;
    bool OnRotateToPnt(double t, const Point2d& point, float angle) override;
    bool OnEscape(double t, const Point2d& point) override;
    bool MoveToCover(double t, CCoverPoint* cover) override;
    // Work orders (SoldierWork.cpp): walk to the point and repair the
    // vehicle; one step of laying or clearing mines on the field.
    bool OnRepair(double t, int32_t vehicleId, const Point2d& point) override;
    bool OnMiningField(double t, int32_t field, int32_t count) override;
    bool OnMiningFieldClean(double t, int32_t field, int32_t count) override;
    void Suspend(double t, double duration) override;
    bool CanAttackAt(const Point2d* point) override;
    void OnBulletHit(double t, const Point2d* from, double spread, int32_t shooterState,
                     CSoldierWeapon* weapon) override;
    void AttackPoint(const Point2d& point, bool flag) override;
    void OrderAttackPoint(const Point2d& point) override;
    void OrderAttackUnit(CUnit* victim, bool flag) override;

    // One step of a posture chain: the transition state and how far it
    // carries the soldier forward.
    struct StateStep {
        int32_t state;
        double step;
    };
    // Queues the chain's transitions one after another from start, each
    // sliding the soldier along heading by its step; answers where the
    // chain ends (start when nothing was queued). At most five steps.
    double QueueStateChain(const Point2d& heading, const Point2d& position, const StateStep* steps, int count,
                           double start);
    // Plans the posture change from one state to another after what is
    // queued; answers its end time (start when nothing was planned).
    double PlanStateChange(uint32_t from, uint32_t to, double t);
    // The soldier asks for a posture. Refused while a transition runs or
    // when it already heads there; a posture no chain reaches is not taken.
    void RequestState(int32_t state, double t);
    // Between the alert and the aiming state of the target posture; on also
    // raises mAttackState.
    void SetAttackState(bool on, double t);
    // The posture commands of the scripts, the squad and the editor: an
    // ordered kneeling or lying posture is kept by the behaviour step until
    // an order walks the soldier off (LeaveFor) or danger lays it down;
    // StandUp ends it.
    void LieDown(double t);
    void Kneel(double t);
    void StandUp(double t);
    // The state the soldier walks a path in.
    int32_t GetMoveState() const;
    // From a moving state to the standing one it stops in; answers the end time.
    double PlanStop(int32_t state, double t);
    // Lying, or going down to or up from lying.
    bool IsProne() const;

    // Where and which way the soldier will be once its queued tasks are through.
    Point2d GetPlannedPosition() const;
    float GetPlannedHeading() const;
    // When an order's plan starts: at t, or where the tasks still queued (a
    // turn or a change of posture of no order) end. Planned from earlier,
    // its walk would begin in the past and the soldier catch up in a step.
    double PlanStart(double t) const;
    // Planners: each queues after what is queued and answers the end time.
    double RotateTo(float heading, double t);
    double MoveSegment(const Point2d& point, bool wholeSteps, bool restartAnim, int32_t state, double t);
    double AddArcMove(const Arc2d& arc, double t, double rate);
    // Walks the path from point first on (the turn, the posture to walk in,
    // the segments with rounded corners, the stop); disturb scatters the points.
    double addPath(const CPolygon& path, int32_t first, bool disturb, double t);
    // A path to the point around the soldier-bounding areas; a point closer
    // than 0.1 only stops.
    double PlanMoveTo(const Point2d& point, bool disturb, double t);
    // Leaving the squad's transport before a walk: the unloading task
    // (SoldierBoarding.cpp); answers its end, t for a transport that is no vehicle.
    double QueueUnloading(CUnit* transport, double t);
    // Aboard a vehicle (hidden, out of the soldier tree) or not (filed in
    // the tree again).
    void SetInVehicle(bool aboard);

    // Aiming, firing and throwing at the attack target (Update's attack step).
    void AttackStep(double t);
    void FireAtTarget(double t);
    void ThrowGrenade(double t);

    // The blast of an impact reached the soldier and killed it.
    void DieByExplosion(const CPendingImpact& impact, double t);
    // Killed by a blow: thrown away from the attacker.
    void DieThrown(const Point2d& attacker, double t);
    // The dying task ended: the soldier leaves the world and, unless it rode
    // a vehicle, a corpse.
    void FinishDeath();

    // ---- slot 97
    // Files the item at (x, y, z) without looking at the ground (parachute,
    // stepping into a cover on a floor).
    virtual void SetPosition3D(float x, float y, float z);

    // ---- quadtree item
    void ComputeBounds() override;

    // ---- placement relative to the squad while it places its members
    Point2d GetWorldPosition() const;
    float GetWorldRotation() const;
    // toLocal false: own position and heading become world ones; true: they
    // become relative to the squad.
    void ConvertPlacement(bool toLocal);
    bool IsSquadLeader() const;
    // The parent as a squad; null for a soldier without one.
    CSquad* GetSquad() const;

    // Lets go of the cover: not occupied any more, deleted when temporary.
    void ReleaseCover();
    // An order sends the soldier to goal: a cover it holds elsewhere is let
    // go (a walk to the cover itself keeps it), and a posture the scripts
    // ordered ends with the walk.
    void LeaveFor(const Point2d& goal);

    std::shared_ptr<ASoldierModel> mModel;  // own reference: outlives the pool's
    CSoldierInfo* mSoldierInfo = nullptr;   // the pool's; lives as long as the pool
    int32_t mIdleVariant = -1;
    bool mInVehicle = false;
    CCoverPoint* mCover = nullptr;  // owned when its index is -1 (a plain cover)
    double mAnimStartTime = 0.0;
    int32_t mDeathPose = kDefaultDeathPose;
    int32_t mAnimState = kAnimStayAlert;
    int32_t mTargetAnimState = kAnimStayAlert;
    CTaskQueue mTasks;
    std::shared_ptr<CSoldierWeapon> mWeapon;  // null when the type has none
    std::shared_ptr<CShellInfo> mGrenade;     // null: the shared default grenade
    std::unique_ptr<CSoldierVisual> mVisual;
    bool mFired = false;
    double mNextActionTime = 0.0;
    uint8_t mOrderedPosture = kPostureNone;
    CDelayFlag mCrewFireFlag;
    bool mInvulnerable = false;
    float mDropBlend = 0.0f;
    // Deferred by a script (itself, its squad or a group): held until resume.
    bool mHeld = false;

private:
    bool LoadCover(CSaveBuffer* buffer);
    // The death task of a dying soldier; null for any other.
    const CTask* DeathUnderWay() const;
    // The death under way (when the record says a death follows).
    bool SaveDeath(CSaveBuffer* buffer, const CTask* death) const;
    bool LoadDeath(CSaveBuffer* buffer);
    // Picks an idle clip now and then while nothing is queued.
    void IdleStep(double t);
    // Turns to the attack target and runs the attack step (Update's step 4).
    void UpdateAttack(double t);
    // The attack goal, once a behaviour step: within reach (range, terrain
    // and areas) it becomes the attack target and the walk ends (a point
    // goal is then done; a victim stays the goal while it is fought); when
    // the walk is over and it stayed out of reach, or the victim fought
    // went out of range or sight, for kGoalPatience, it is given up.
    void ThinkAttackGoal(double t);
    // Within weapon range of the point (or the victim), with terrain and
    // area line of sight both ways.
    bool InReach(const Point2d& at, CUnit* victim);
    // The goal's patience: started by the first call, true (and down again)
    // once it has run out.
    bool Waited(double t);
    // Drops the goal (and its victim as the target); what the attack
    // parked comes back unless the soldier is held.
    void EndAttackGoal(double t);
    // Food, hunger and the posture the soldier rests in (Think's steps 3-6).
    void ThinkFood();
    void ThinkPosture(double t);
    // The behaviour's own posture changes (danger, cover, escaping), which
    // leave an ordered posture as it is.
    void TakeLying(double t);
    void TakeKneeling(double t);
    void TakeStanding(double t);
    // Keeps (or, if a transition refused it, takes) the ordered posture.
    void TakeOrderedPosture(double t);
};
