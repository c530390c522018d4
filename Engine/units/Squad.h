#pragma once
// The infantry squad: soldiers built from one row of the squad table, with
// no body of its own. Orders to the squad become orders to its members;
// its position follows its first member (once it is more than 1 m away).
//
// Ownership of the members: the squad owns them until it hands them to the
// AI world (AddToWorld or RelinkToWorld file each member in its side's
// list, which owns it from then on). A squad destroyed before that deletes
// its members; one destroyed after leaves them to the world. Members moved
// by Split go with the same ownership.
//
// Placement patterns have 14 slots. A squad with more members places each
// further one 3 m behind the previous beyond slot 13, with slot 13's
// heading: nothing reads past the table.
//
// Saved record, after CUnit's: version int8 (0), supply (128-byte image),
// formation pattern (int32), danger and hold flags (24 bytes each), squad
// info name (wide string), place pending (byte), forced cover (24 bytes),
// member count (int32) then per member a presence byte (1) and the
// soldier's record, transport id, repair target id (int32), in cover (byte).

#include <atomic>
#include <cstdint>
#include <vector>

#include "Engine/units/SupplyState.h"
#include "Engine/units/Unit.h"
#include "Engine/units/UnitSkills.h"

class CSoldier;
class CSquadInfo;
class CTargetLoadInVeh;
class CVehicle;

struct FormationSlot {
    double x = 0.0, y = 0.0;
    float heading = 0.0f;
};

class CSquad : public CUnit {
public:
    static constexpr int8_t kVersion = 0;
    static constexpr int kPatterns = 3;
    static constexpr int kPatternSlots = 14;
    static constexpr double kSpeed = 5.0;
    // How far the first member may stand from the squad before the squad follows.
    static constexpr double kFollowDistance = 1.0;
    // Spacing of the members beyond the pattern's last slot.
    static constexpr double kExtraSpacing = 3.0;

    // A squad of the named info (the default row, logged, for an unknown
    // name), its members placed with pattern 0 around position.
    CSquad(CUnit* parent, const Point2d& position, float rotation, const String& infoName);
    // Before loading a saved squad.
    CSquad();
    ~CSquad() override;

    // Binds the info (default row when the name is unknown) and applies its
    // skill levels.
    void SetInfo(const String& name);
    void AddMember(CSoldier* soldier);
    // Moves the first count members into a new squad named <name>_split<m>
    // (m the member count before), registered with the AI world. It takes
    // this squad's skills and the moved members' share of its ammunition
    // and food.
    CSquad* Split(uint32_t count);
    double GetCoverFactor();
    CUnit* GetTransport() const;
    std::vector<CSoldier*>* GetMembers() { return &mMembers; }
    // ---- crews and passengers (SquadCrew.cpp)
    // The squad rides in the vehicle at once: as its crew (the vehicle takes
    // the squad's player) or as passengers (the vehicle keeps its own);
    // every soldier is aboard, parked at the map point (10, 10).
    void PlaceAsCrew(CVehicle* vehicle);
    void PlaceAsPassengers(CVehicle* vehicle);
    // Takes the crew (or passenger) place and sends the members to the
    // model's loading points (or the nearer side door) to get in; true
    // while a member is on its way in (the load order then stays current
    // until none is: EndBoardingWhenDone).
    bool Board(CVehicle* vehicle, bool crew, double t);
    // The member has an order of its own to get into the vehicle.
    static bool BoardsVehicle(const CSoldier& soldier, int32_t vehicleId);
    // Some member is still on its way into the vehicle.
    bool IsBoarding(int32_t vehicleId) const;
    // The load order being carried out; null for none.
    const CTargetLoadInVeh* CurrentBoarding() const;
    // Once no member is on its way in any more (aboard, refused, stopped,
    // or the vehicle gone), the load order is done and the next orders run.
    void EndBoardingWhenDone(double t);
    // Leaves a ground vehicle through its side doors; false.
    bool UnloadFromVehicle(CVehicle* vehicle, bool crew, double t);
    // Jumps from an aircraft, one member every 0.1 s; false.
    bool UnloadFromPlane(CVehicle* plane, double t);
    // The vehicle carrying the squad was destroyed.
    void OnVehicleDestroyed();

    // ---- placement
    // A staged wave lines up this far ahead until the target is nearer.
    static constexpr double kWaveStage = 10.0;
    static FormationSlot FormationOffset(int pattern, size_t index);
    void PlaceInFormation(int pattern, float heading, const Point2d& point);
    void SnapMembers();

    // ---- CUnit slots
    int Save(CSaveBuffer* buffer) override;
    int Load(CSaveBuffer* buffer) override;
    void Update(double t) override;
    void UpdateVisual(double, double) override {}
    void Stop(double t) override;
    void Halt() override;
    // The squad's orders live with its members: each member parks its own
    // (and halts), and the squad parks what it has not handed out yet. The
    // hold flag stays up until Resume, so that no member takes its parked
    // orders back on its own meanwhile.
    void Defer(double t) override;
    // Drops the hold; each member takes its parked orders back, then the
    // squad its own; whether a member has orders then.
    bool Resume(double t) override;
    // Movement and cover orders (SquadOrders.cpp): each hands its members
    // orders of their own, runs them and answers false.
    bool OnPath(double t, const Point2d& point, double speed) override;
    // first: the heading as float bits; second: the posture to walk in.
    bool OnPathToLine(double t, const Point2d& a, const Point2d& b, int32_t first, int32_t second) override;
    bool OnWave(double t, const Point2d& point, bool flag, double speed) override;
    bool OnDeploy(double t, const Point2d& point, float heading, double speed) override;
    bool OnCover(double t, const Point2d& point) override;
    void MoveToAndTurn(double t, const Point2d& point, float heading) override;
    // Mode 0 a path, 2 a wave; any other posts nothing.
    void MoveTo(double t, const Point2d& point, int32_t mode) override;
    bool OnMoveToVictim(double, const OrientedRect*, const Point2d&) override { return false; }
    bool OnLoadInVeh(double t, int32_t transportId, bool crew, const WString* name, double time) override;
    bool OnUnloadInVeh(double t, int32_t vehicleId, bool crew) override;
    bool IsInCover() override { return mInCover && !IsBusy(); }
    double GetMaxSpeed() override { return kSpeed; }
    // A member busy (a boarding under way keeps its members busy until the
    // order is done).
    bool IsBusy() override;
    void AddToWorld(AUnitWorld* world) override;
    void RelinkToWorld(AUnitWorld* world) override;
    void SetFireState(bool on) override;
    void CollectForDraw(std::vector<CUnit*>& list) override;
    void SetVictimBonus(int32_t bonus) override;
    void Delete() override;
    void SetPlayer(int32_t player) override;
    void SetSide(int32_t side) override;
    double GetDepth() override { return double(mMembers.size()) / 3.0 * 2.0; }
    double GetFrontage() override { return double(mMembers.size()) * 2.0; }
    bool IsFormationKindAllowed(int32_t kind) override { return kind == 0 || kind == 2; }
    void SetAggressive(int32_t aggressive) override;
    void SetAttackAllowed(bool allowed) override;
    CUnitSkills* GetSkills() override { return &mSkills; }
    CUnitSkills* GetSkillsForGain() override { return &mSkills; }
    float GetConcealment() override;
    void SetPursuit(CUnit* unit, double distance) override;
    void ClearTasks() override;
    void ClearOrders() override;
    void StopAttack() override;
    double GetAmmoSupplyDelay() override { return mSupply.mSupplyAmmoDelay.TimeLeft(); }
    double GetFuelSupplyDelay() override { return mSupply.mSupplyFuelDelay.TimeLeft(); }
    double GetFoodSupplyDelay() override { return mSupply.mSupplyFoodDelay.TimeLeft(); }
    CSupplyState* GetSupplyState() override { return &mSupply; }
    void ApplySkillLevels() override;
    float GetSkillProgress(int32_t kind) override;
    WString GetTypeName() override;
    void SetTypeName(const WString& name) override { mTypeName = name; }
    void AttackPoint(const Point2d& point, bool flag) override;
    void AttackUnit(CUnit* victim, bool flag) override;
    void OrderAttackPoint(const Point2d& point) override;
    void OrderAttackUnit(CUnit* victim, bool flag) override;
    void SetShown(bool shown) override;
    int32_t PurgeDeadMembers() override;
    // The world's purge after every unit's update: the squad's own update
    // already let its dead go, so only a member's death since calls for a
    // walk over the members (or the squad's own death).
    int32_t PurgeLateDeadMembers() override;
    // Counts every soldier's death, in any world: a purge notes the count,
    // and an unchanged count means none of its members died since.
    static void NoteMemberDeath() { sMemberDeaths.fetch_add(1, std::memory_order_relaxed); }
    bool IsPlacingMembers() const override { return mPlacePending; }
    CUnit* GetLeader() override;

    // ---- posture commands of the scripts: each member's, in member order
    void StandUp(double t);
    void Kneel(double t);
    void LieDown(double t);

    // ---- work orders (SquadWork.cpp): every member walks to the vehicle
    // and repairs it; the members lay or clear the field's mines in visits.
    bool OnRepair(double t, int32_t vehicleId, const Point2d& point) override;
    bool OnMiningField(double t, int32_t field, int32_t value) override;
    bool OnMiningFieldClean(double t, int32_t field, int32_t value) override;
    // Both mine orders: in each visit every member walks to a random point
    // of the field and works one step there; then the members start.
    bool StartMineWork(double t, int32_t field, bool clean);

    // ---- supply and voice (SquadSupply.cpp)
    // Spends ammunition: inside one of the player's ammunition points the
    // point refills the squad and pays; elsewhere the stock goes down.
    void UseAmmo(float amount);
    bool HasAmmo();
    // Refills at strategic points after a delay that grows with the
    // distance to the nearest one (the leader's behaviour step calls it).
    void UpdateSupply(double t);
    // Voices a squad event (0..23) from its side's sound set; an axis squad
    // only while the current player sees one of its members.
    void PlaySound(int32_t event, bool force = false);

    int32_t mFormationPattern = 0;
    std::vector<CSoldier*> mMembers;
    bool mInCover = false;
    CDelayFlag mForcedCover;
    CDelayFlag mDangerFlag;
    // While set the members keep their parked orders parked; Defer raises
    // it with no end (saved with the squad), Resume drops it.
    CDelayFlag mHoldFlag;
    int32_t mTransportId = -1;
    int32_t mRepairTargetId = -1;
    bool mPlacePending = false;
    CUnitSkills mSkills;
    CSupplyState mSupply;
    CSquadInfo* mSquadInfo = nullptr;  // the pool's
    // The squad still owns its members (not yet handed to the AI world).
    bool mOwnsMembers = true;

private:
    struct SplitTag {};
    CSquad(SplitTag, const Point2d& position, float rotation);
    // The squad's side of both placements: transport, members aboard.
    void PlaceAboard(CVehicle* vehicle);
    void InitFlags(double behaviour, double danger);
    // Each member starts its new orders.
    void RunMembers(double t);
    // Posts to the squad, right after its current order, the line of its
    // frontage centred on centre across angle, the first member at the
    // nearer end.
    void PostLine(const Point2d& centre, double angle);
    float mOwnSkillValues[6] = {0, 0, 0, 0, 0, 0};
    inline static std::atomic<uint64_t> sMemberDeaths{0};
    // The death count at the last walk over the members (none yet: never matches).
    uint64_t mPurgedAtDeaths = UINT64_MAX;
};
