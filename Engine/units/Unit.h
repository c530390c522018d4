#pragma once
// The abstract unit: soldier, squad, group, the vehicle kinds, boat and
// plane all derive from it. It holds the unit's name and AI-world id, its
// two order queues, its parent, player and side, its type flag and a few
// per-unit settings, and declares the virtual operations (slots 0-82, in
// this order) through which the AI world, the scripts, the editors, the
// orders and other units drive every unit. Subclasses add theirs after 82.
//
// Order handlers (slots 9-26, 28-30) answer true when the unit accepts the
// order and starts carrying it out, false to drop it (see Run). "t" is
// always the AI world's current time. Payload arguments passed by address
// live in the order: a handler that clears the unit's orders copies them
// first.
//
// Saved record: the CAIObject record, then version int8 (0), name (int32
// count + UTF-16), id, orders, deferred orders (queue records), attack
// allowed (byte), victim bonus, player, fire state (byte), assaulters, the
// suspension timer's 32-byte image, formation kind, aggressive, type flag,
// side (int32 each). Parent, skill values, type name and the shown flag are
// not saved: the subclass records and the AI world's relinking restore them
// (a loaded unit is shown).

#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/core/String.h"
#include "Engine/units/AIObject.h"
#include "Engine/units/DelayFlag.h"
#include "Engine/units/TargetQueue.h"

class AUnitWorld;
class CCoverPoint;
class CGunArmament;
class CQuadTreeItem;
class CSoldierWeapon;
class CSupplyState;
class CUnitSkills;
struct CPendingImpact;

// One bit per kind of unit with a body (the script constants _TypeSoldier
// ... _TypeAny and the masks of the region queries); squads and groups 0.
enum UnitTypeFlag : int32_t {
    kTypeSoldier = 1,
    kTypeTank = 2,
    kTypeTruck = 4,
    kTypeArmoredCar = 8,
    kTypePlane = 16,
    kTypeBoat = 32,
    kTypeGun = 64,
    kTypeVehicle = 126,
    kTypeAny = 127,
};

// The script constants _ALLIES, _AXIS, _NEUTRAL.
enum UnitSide : int32_t {
    kSideAllies = 0,
    kSideAxis = 1,
    kSideNeutral = 2,
};

class CUnit : public CAIObject {
public:
    static constexpr int8_t kVersion = 0;
    // Length of the suspension a unit is made with.
    static constexpr double kSuspendDuration = 3.0;
    // Pursuit distance the base moves and attacks reset to.
    static constexpr double kPursuitDistance = 20.0;

    // Main constructor: a new unit takes its parent's side.
    CUnit(CUnit* parent, const Point2d& position, float rotation);
    // Before loading a saved unit: empty, no parent, timer cleared.
    CUnit();
    // Leaves the AI world (LeaveWorld), then deletes both queues with
    // their orders.
    ~CUnit() override;
    CUnit(const CUnit&) = delete;
    CUnit& operator=(const CUnit&) = delete;

    // ---- slots 1-8
    int Save(CSaveBuffer* buffer) override;
    // Appends the loaded orders to the queues.
    int Load(CSaveBuffer* buffer) override;
    // 3, 4: SetPosition and SetRotation of CAIObject.
    // Advances the suspension timer.
    virtual void Update(double t);
    virtual void UpdateVisual(double t, double cameraDistanceSq) = 0;
    virtual void Stop(double t) = 0;
    virtual void Halt() = 0;

    // ---- slots 9-30: order handlers
    virtual bool OnPath(double t, const Point2d& point, double speed) = 0;
    virtual bool OnApproachPnt(double t, const Point2d& point);
    virtual bool OnPathToLine(double t, const Point2d& a, const Point2d& b, int32_t first, int32_t second);
    virtual bool OnDefPath(double t, CPolygon* path, double speed);
    virtual bool OnRotate(double t, float heading);
    virtual bool OnRotateToPnt(double t, const Point2d& point, float angle);
    virtual bool OnWave(double t, const Point2d& point, bool flag, double speed);
    virtual bool OnWedge(double t, const Point2d& point, bool flag, double speed);
    virtual bool OnDeploy(double t, const Point2d& point, float heading, double speed);
    virtual bool OnEscape(double t, const Point2d& point);
    virtual bool OnMoveToVictim(double t, const OrientedRect* outline, const Point2d& point) = 0;
    virtual bool OnLoadInVeh(double t, int32_t transportId, bool crew, const WString* name, double time) = 0;
    virtual bool OnUnloadInVeh(double t, int32_t vehicleId, bool crew) = 0;
    virtual bool OnUnloadPlane(double t, int32_t planeId, const Point2d& point);
    virtual bool OnRepair(double t, int32_t vehicleId, const Point2d& point);
    virtual bool OnMiningField(double t, int32_t field, int32_t value);
    virtual bool OnMiningFieldClean(double t, int32_t field, int32_t value);
    virtual bool OnCover(double t, const Point2d& point);
    virtual bool IsInCover();
    virtual bool MoveToCover(double t, CCoverPoint* cover);
    virtual bool OnDyking(double t);
    virtual bool OnTempBarrier(double t);

    // ---- slots 31-46
    virtual double GetMaxSpeed() = 0;
    virtual CUnit* GetParentUnit() { return mParent; }
    // Level 0 the topmost ancestor, 1 the one below it, 2 the one below
    // that; the unit itself when it is that close to the top; null for any
    // other level.
    virtual CUnit* GetParent(int level);
    // The first of this unit's ancestors that is also one of other's; the
    // unit itself when they share none.
    virtual CUnit* GetCommonParent(CUnit* other);
    virtual void FireShell(double t, const Point2d* shooterPos, double spread, CGunArmament* gun, Point2d* outAim,
                           CUnit* shooter);
    virtual void OnBulletHit(double t, const Point2d* from, double spread, int32_t shooterState,
                             CSoldierWeapon* weapon);
    virtual void PlayModelEvent(int32_t event);
    // Whether orders are queued.
    virtual bool IsBusy() { return !mOrders.IsEmpty(); }
    // MoveTo, with a turn to heading posted after the path.
    virtual void MoveToAndTurn(double t, const Point2d& point, float heading);
    // Ends any pursuit, posts a path to the point and runs; the base ignores mode.
    virtual void MoveTo(double t, const Point2d& point, int32_t mode);
    // Files a new unit in the AI world (id, name, lists).
    virtual void AddToWorld(AUnitWorld* world) = 0;
    // Files a unit read from a saved game under its stored id.
    virtual void RelinkToWorld(AUnitWorld* world) = 0;
    virtual void SetFireState(bool on) = 0;
    virtual void CollectForDraw(std::vector<CUnit*>& list) = 0;
    virtual void SetVictimBonus(int32_t bonus) { mVictimBonus = bonus; }
    // Removes the unit silently.
    virtual void Delete() = 0;

    // ---- slots 47-63
    // Stores the player, then the side the AI world's table gives it. A
    // player outside the table (or without an AI world) is logged and the
    // unit becomes neutral.
    virtual void SetPlayer(int32_t player);
    virtual void SetSide(int32_t side) { mSide = side; }
    virtual double GetDepth() = 0;
    virtual double GetFrontage() = 0;
    virtual void SetFormationKind(int32_t kind) { mFormationKind = kind; }
    virtual bool IsFormationKindAllowed(int32_t kind) { return kind == 0; }
    virtual void SetAggressive(int32_t aggressive) { mAggressive = aggressive; }
    virtual bool GetRoadMove() { return false; }
    virtual void SetRoadMove(bool on);
    virtual bool IsCommandAllowed(int32_t command);
    // Replaces out with position, id, name, orders, assaulters and attack state.
    virtual void GetDebugText(WString* out);
    virtual void SetAttackAllowed(bool allowed) { mAttackAllowed = allowed; }
    virtual CUnitSkills* GetSkills() { return nullptr; }
    virtual CUnitSkills* GetSkillsForGain() { return nullptr; }
    virtual float GetConcealment() { return 0.0f; }
    virtual bool IsObserved() { return false; }
    virtual void SetPursuit(CUnit* unit, double distance) = 0;

    // ---- slots 64-82
    // The current order is finished: drop it and run what is left. With no
    // order current nothing is dropped or run.
    virtual void OrderDone(double t);
    virtual void ClearTasks() = 0;
    virtual void ClearOrders() { mOrders.Clear(); }
    // Ends the attack and any pursuit.
    virtual void StopAttack();
    // Time left on the supply delays (squads and vehicles); 0 here.
    virtual double GetAmmoSupplyDelay() { return 0.0; }
    virtual double GetFuelSupplyDelay() { return 0.0; }
    virtual double GetFoodSupplyDelay() { return 0.0; }
    virtual CSupplyState* GetSupplyState() { return nullptr; }
    virtual void ApplySkillLevels();
    virtual void Suspend(double t, double duration);
    virtual bool IsMovementBlocked() { return false; }
    // Rank 1..10 of the skill's current value in mSkillValues; 1 without them.
    virtual int32_t GetSkillRank(int32_t kind);
    virtual float GetSkillProgress(int32_t kind);
    virtual WString GetTypeName() = 0;
    virtual void SetTypeName(const WString& name) = 0;
    virtual void AttackPoint(const Point2d& point, bool flag);
    // Null ends the attack.
    virtual void AttackUnit(CUnit* victim, bool flag);
    virtual void OrderAttackPoint(const Point2d& point) { AttackPoint(point, false); }
    // The base ignores the flag.
    virtual void OrderAttackUnit(CUnit* victim, bool flag);

    // ---- beyond the slot table
    // Whether the unit is drawn (and written by the units editor); a squad
    // passes it on to its soldiers.
    virtual void SetShown(bool shown) { mShown = shown; }
    // Death has begun (units with a body); place references count such a
    // unit as gone.
    virtual bool IsDying() const { return false; }
    // The item the unit is filed by in the AI world's trees; null for a unit
    // without a body. Units with a body answer directly: the cross-cast
    // walks the type tree on every targeting step.
    virtual const CQuadTreeItem* GetBody() const;
    // The other way: the unit an item of the AI world's trees stands for;
    // null for an item that is no unit (a corpse, a wreck).
    static CUnit* OfBody(CQuadTreeItem* item);
    // Whether mPlayer differs from the AI world's current player (every
    // unit is foreign without an AI world).
    bool IsForeign() const;
    // The behaviour step of units with a body (supplies, idle posture,
    // resuming orders): the AI world's step calls it about once a second of
    // world time for every soldier and vehicle. Nothing here.
    virtual void Think(double) {}
    // A blast of the AI world's pending impacts whose shell reaches this
    // unit (units with a body; nothing here).
    virtual void OnExplosion(double, const CPendingImpact&) {}
    // Squads and groups drop their members whose dead flag is set and answer
    // how many went; the AI world asks every one before it deletes a dead unit.
    virtual int32_t PurgeDeadMembers() { return 0; }
    // The world's second purge, after every unit's update: a container that
    // knows none of its members died since its own purge may skip the walk.
    virtual int32_t PurgeLateDeadMembers() { return PurgeDeadMembers(); }
    // A squad placing its members: their positions and headings are
    // relative to it until it is done. False for every other unit.
    virtual bool IsPlacingMembers() const { return false; }
    // The first member of a squad or group; null for none.
    virtual CUnit* GetLeader() { return nullptr; }
    // Asks the cache for the front tasks the unit's next step runs (units
    // with task queues); the world calls it a unit ahead of the step.
    virtual void PrefetchTasks() const {}
    // Tells the AI world to forget this unit (removeUnit with its id and
    // name) while the table slot of its id still holds it; otherwise does
    // nothing, so a unit that outlives its level never empties the slot of
    // the next level's unit with the same id.
    void LeaveWorld();

    // ---- posting orders: each builds its order, puts it in mOrders (at the
    // end unless said otherwise) and returns it.
    void AddOrder(std::unique_ptr<CTarget> order);
    void InsertOrderAfterCurrent(std::unique_ptr<CTarget> order);
    void AddOrderFront(std::unique_ptr<CTarget> order);
    // For tasks that break into the current order (a brake, a posture change
    // under way): an empty order takes its place at the front, so the end of
    // those tasks finishes the empty one and the order broken into runs
    // again after it. Without a current order nothing is held.
    void HoldCurrent();
    CTargetPath* AddPath(const Point2d& point, int32_t unused, double speed);
    CTargetApproachPnt* AddApproachPnt(const Point2d& point);
    CTargetPathToLine* AddPathToLine(const Point2d& a, const Point2d& b, int32_t first, int32_t second);
    CTargetDefPath* AddDefPath(std::unique_ptr<CPolygon> path, double speed);
    CTargetWave* AddWave(const Point2d& point, bool flag, double speed);
    CTargetWedge* AddWedge(const Point2d& point, bool flag, double speed);
    CTargetDeploy* AddDeploy(const Point2d& point, float heading, double speed);
    CTargetRotate* AddRotate(float heading);
    CTargetRotateToPnt* AddRotateToPnt(const Point2d& point, float angle);
    // At the front; null, with nothing built, when the front order already
    // is one (or the one behind a hold at the front). A hold at the front,
    // current or with nothing current, gives the detour its place.
    CTargetMoveToVictim* AddMoveToVictim(const OrientedRect& outline, const Point2d& point);
    CTargetEmpty* AddEmpty();
    CTargetLoadInVeh* AddLoad(int32_t transportId, bool crew, const WString& name, double time);
    CTargetUnloadInVeh* AddUnload(int32_t vehicleId, bool crew);
    CTargetUnloadPlane* AddUnloadPlane(int32_t planeId, const Point2d& point);
    CTargetCover* AddCover(const Point2d& point);
    CTargetDyking* AddDyking();
    CTargetRepair* AddRepair(int32_t vehicleId, const Point2d& point);
    CTargetMiningField* AddMiningField(uint32_t index, int32_t value);
    CTargetMiningFieldClean* AddMiningFieldClean(uint32_t index, int32_t value);

    // ---- carrying orders out
    // True at once while suspended. Otherwise applies the front order, and
    // on refusal drops it and tries the next, until one is accepted (true)
    // or none is left (false); a refusal that suspended the unit keeps the
    // refused order and answers false.
    bool Run(double t);
    // The current order is finished: applies the following ones until one
    // is accepted; does not look at the suspension.
    bool RunNext(double t);
    // A planner that posts orders for its unit leaves them to be run by the
    // AI world's update (after the unit's own update that posted them, or
    // before the next): planning never runs an order, so it never plans
    // again from within itself.
    void RunAtNextStep() { mRunPending = true; }
    bool RunPending() const { return mRunPending; }
    // Answers and clears the pending run.
    bool TakeRunPending() {
        const bool pending = mRunPending;
        mRunPending = false;
        return pending;
    }
    // Runs of a unit's orders begun from within a run of its own orders
    // deeper than it allows (a vehicle: none; a squad's handler goes on to
    // its next order from within its run), in this process. Each was left
    // to the next step with a line in the crash log.
    static uint64_t ReentrantRuns();
    // Parks the pending orders (deleting those parked before) and halts.
    // Squads and groups park their members' orders.
    virtual void Defer(double t);
    // Halts, brings the parked orders back (deleting what was queued) and
    // runs. With nothing parked (the orders came back already) the unit
    // keeps what it does and runs its orders if none is current.
    virtual bool Resume(double t);
    // False when any order behind the front one is a path or move-to-victim.
    bool IsLastMoveOrder() const;
    // Appends to path a walk from the segment's start to its end around the
    // AI world's soldier-bounding areas near the segment, each grown by a
    // soldier's half-width and a margin, so that no soldier's body comes
    // into one (the straight walk without a world).
    static void PlanPathAroundAreas(const Segment2d& segment, CPolygon* path);
    // Half a soldier's width, and the clearance kept beyond it from the
    // soldier-bounding areas.
    static constexpr double kSoldierHalfWidth = 0.5;
    static constexpr double kSoldierAreaMargin = 0.25;

    String mName;
    int32_t mID = -1;
    CTargetQueue mOrders;
    CTargetQueue mDeferredOrders;
    CUnit* mParent = nullptr;  // not owned
    bool mAttackAllowed = true;
    int32_t mVictimBonus = 1;
    int32_t mPlayer = 0;
    bool mFireState = true;
    int32_t mAssaulters = 0;  // place references naming this unit
    CDelayTimer mSuspendFlag;
    int32_t mFormationKind = 0;
    int32_t mAggressive = 0;
    int32_t mTypeFlag = 0;
    int32_t mSide = kSideAllies;
    // Six skill-dependent values; squads and vehicles own them, soldiers
    // share their squad's. Neither allocated nor freed here.
    float* mSkillValues = nullptr;
    WString mTypeName;
    bool mShown = true;

protected:
    // Applies the current order: the handler's answer.
    bool ApplyCurrent();
    // Whether a run may begin now: false (the run left to the next step,
    // logged and counted) when it would nest deeper than the unit allows.
    bool MayRun();

private:
    friend class RunDepth;
    bool mRunPending = false;
    // Runs of this unit's orders under way (nested ones counted).
    int32_t mRunDepth = 0;
};
