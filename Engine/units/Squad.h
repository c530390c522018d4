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

#include <cstdint>
#include <vector>

#include "Engine/units/SupplyState.h"
#include "Engine/units/Unit.h"
#include "Engine/units/UnitSkills.h"

class CSoldier;
class CSquadInfo;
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
    // (m the member count before), registered with the AI world.
    CSquad* Split(uint32_t count);
    double GetCoverFactor();
    CUnit* GetTransport() const;
    std::vector<CSoldier*>* GetMembers() { return &mMembers; }
    // The squad rides in the vehicle: as its crew (the vehicle takes the
    // squad's player) or as passengers (the vehicle keeps its own); every
    // soldier is marked as riding.
    void PlaceAsCrew(CVehicle* vehicle);
    void PlaceAsPassengers(CVehicle* vehicle);

    // ---- placement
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
    bool OnPath(double t, const Point2d& point, double speed) override;
    bool OnMoveToVictim(double, const OrientedRect*, const Point2d&) override { return false; }
    bool OnLoadInVeh(double t, int32_t transportId, bool crew, const WString* name, double time) override;
    bool OnUnloadInVeh(double t, int32_t vehicleId, bool crew) override;
    bool IsInCover() override { return mInCover && !IsBusy(); }
    double GetMaxSpeed() override { return kSpeed; }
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
    bool IsPlacingMembers() const override { return mPlacePending; }
    CUnit* GetLeader() override;

    // ---- posture commands of the scripts: each member's, in member order
    void StandUp(double t);
    void Kneel(double t);
    void LieDown(double t);

    // ---- supply and voice, which the squad orders work fills
    // (SquadSupply.cpp); until then they do nothing.
    // Takes ammunition from the squad's stock.
    void UseAmmo(float amount);
    // Refills at strategic points (the leader's behaviour step calls it).
    void UpdateSupply(double t);
    // Voices a squad event (0..23) from its sound set.
    void PlaySound(int32_t event);
    // The vehicle the squad rides in was destroyed (SquadVehicleSeam.cpp
    // until the squad crews work fills it).
    void OnVehicleDestroyed();

    int32_t mFormationPattern = 0;
    std::vector<CSoldier*> mMembers;
    bool mInCover = false;
    CDelayFlag mForcedCover;
    CDelayFlag mDangerFlag;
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
    void InitFlags(double behaviour, double danger);
    float mOwnSkillValues[6] = {0, 0, 0, 0, 0, 0};
};
