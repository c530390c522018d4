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
// Saved record, after CSimpleUnit's: version uint8 (0), next action time,
// animation start time (float64), the state the current animation ends in,
// target state, death pose (int32), fired, reserved, invulnerable (uint8),
// drop blend (float32), crew fire flag (24-byte delay flag), in vehicle
// (uint8), idle variant (int32), cover marker (int32: 0 none, -1 a cover
// follows) with, for a cover, its index (int32; -1 temporary) and either the
// door flag (uint8, indexed) or point (2 float64), state (int32) and value
// (float32, temporary), then the soldier type name (wide string).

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

// What the drawing needs of a soldier.
struct CSoldierVisual {
    Matrix4 mWorld = Matrix4::Identity;
    std::shared_ptr<ASoldierModel> mModel;
    WString mCrewPlace;  // the vehicle's crew place while aboard
    int32_t mReserved = 0;
};

// The posture states the soldier's class itself names (the full table of
// 50 comes with the animation code).
enum SoldierAnimState : int32_t {
    kAnimStayAlert = 14,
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
    static constexpr int8_t kVersion = 0;
    static constexpr int32_t kDefaultDeathPose = 35;
    static constexpr double kSpeed = 5.0;
    static constexpr double kSize = 2.0;  // depth and frontage

    // Makes and initialises a soldier of the type; null (logged) when the
    // type has no model or no info.
    static std::unique_ptr<CSoldier> Create(CUnit* parent, const Point2d& position, float rotation,
                                            const WString& typeName);

    CSoldier(CUnit* parent, const Point2d& position, float rotation, const WString& typeName);
    // Before loading a saved soldier.
    CSoldier();
    ~CSoldier() override;

    // Looks up the model and its info, weapon and grenade, makes the visual,
    // files the item in the soldier tree; false when model or info is missing.
    bool Init(const WString& typeName);
    // Model and info were found.
    bool IsValid() const { return mModel != nullptr && mSoldierInfo != nullptr; }

    // ---- CUnit slots
    int Save(CSaveBuffer* buffer) override;
    int Load(CSaveBuffer* buffer) override;
    void SetPosition(const Point2d& position) override;
    void Update(double t) override;
    void UpdateVisual(double t, double cameraDistanceSq) override;
    void Stop(double t) override;
    void Halt() override;
    bool OnPath(double t, const Point2d& point, double speed) override;
    bool OnMoveToVictim(double t, const OrientedRect* outline, const Point2d& point) override;
    bool OnLoadInVeh(double t, int32_t transportId, bool crew, const WString* name, double time) override;
    bool OnUnloadInVeh(double t, int32_t vehicleId, bool crew) override;
    bool IsInCover() override { return mCover != nullptr && !IsBusy(); }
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

    // Lets go of the cover: not occupied any more, deleted when temporary.
    void ReleaseCover();

    std::shared_ptr<ASoldierModel> mModel;  // own reference: outlives the pool's
    CSoldierInfo* mSoldierInfo = nullptr;   // the pool's; lives as long as the pool
    int32_t mIdleVariant = -1;
    bool mInVehicle = false;
    CCoverPoint* mCover = nullptr;  // owned when its index is -1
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
    bool mReserved = false;
    CDelayFlag mCrewFireFlag;
    bool mInvulnerable = false;
    float mDropBlend = 0.0f;

private:
    bool LoadCover(CSaveBuffer* buffer);
};
