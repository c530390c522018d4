#pragma once
// The per-vehicle side of a vehicle model: one instance per vehicle, bound
// to the model its type shares (held through a shared_ptr, so the model
// lives as long as the instance). It places the vehicle on the terrain,
// picks the level of detail by distance, keeps the particle systems made
// from the model's entries on the model's frames, turns damage, hits and
// shots into particle effects and tracers, and fires the auto-start effects.
// All frame positions come from the model's level-3 mesh, whose frames
// Update recomputes with this vehicle's world matrix.

#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/math/Ground2d.h"
#include "Engine/math/Matrix.h"
#include "Engine/math/Vector.h"
#include "Engine/models/ModelServices.h"
#include "platform/gfx/GfxDefs.h"

class AVehicleModel;
class CTerrainMesh;

// What placing a vehicle on the ground reads of it (the vehicle implements it).
class APlacedUnit {
public:
    virtual ~APlacedUnit() = default;
    // Radians, about the vertical.
    virtual float GetHeading() const = 0;
    // The oriented ground rectangle under the vehicle.
    virtual void GetFootprint(OrientedRect& out) const = 0;
};

class CModelInstance {
public:
    static constexpr int kMaxRocketPoints = 99;
    // Event lists: engine states (by mEngineState), damage effects (by
    // damage flag), hit kinds (by mHitKind).
    enum EventList { Idle, TurnOn, Working, Stop, EngineDamage, TurretDamage, FuelFlame, Pierce, Hollow, Explo, kLists };

    struct ListedSystem {
        double lastFire = 0.0;
        AModelParticleSystem* system = nullptr;
    };
    struct ShotSlot {
        int32_t pending = 0;
        Vector3 target;
        double time = 0.0;
    };

    CModelInstance();
    // Hands every particle system back, finished.
    virtual ~CModelInstance();
    CModelInstance(const CModelInstance&) = delete;
    CModelInstance& operator=(const CModelInstance&) = delete;

    // Binds the instance and runs Setup.
    void SetModel(std::shared_ptr<AVehicleModel> model);
    AVehicleModel* getAModel() const { return mModel.get(); }

    // Rocket points and one particle system per entry whose frames exist; 1.
    virtual int Setup();
    // Per drawn frame: frames from the world matrix, the pending hit, damage
    // effects, rocket shots and the engine state's effects. Nothing during a
    // shadow pass. Returns 0.
    virtual int Update(const Matrix4& world);
    // Draws the level chosen by the squared camera distance; with check only
    // a loaded model. The render result, or 0 when nothing was drawn.
    virtual HRESULT Draw(double squaredDistance, bool check);
    virtual HRESULT DrawLod(int level);

    // A shot from rocket point i toward target, landing at time; ignored for
    // a point the model does not have.
    void QueueShot(int i, const Vector3& target, double time);
    // The shots Update did not fire leave from the vehicle's ground point,
    // launched at 45 degrees toward their targets.
    void FireQueuedShots(const Point2d& position);
    // A hit of a kind (0 pierce, 1 hollow, 2 explosion) on a part kind at a
    // ground point; dropped when the vehicle was not drawn within a second.
    void SetHitEvent(int kind, int partKind, const Point2d& point);
    void SetEventFlag(int i);
    void ClearEventFlag(int i);
    void StartParticleSystems();
    // The world matrix of the unit standing at position: its heading, tilted
    // onto the terrain's slope under its footprint, at the ground height.
    const Matrix4* PlaceOnGround(const APlacedUnit& unit, const Point2d& position);
    // The engine's state (0 idle, 1 turning on, 2 working, 3 stopped), whose
    // effects Update keeps firing; values outside 0-3 are ignored.
    void SetEngineState(int state);

    double mLastDrawTime = 0.0;
    Matrix4 mWorldMatrix = Matrix4::Identity;
    std::vector<ListedSystem> mSystems;
    // One slot, point and direction per rocket point of the model (most
    // have none: nothing is allocated for them).
    std::vector<ShotSlot> mShotSlots;
    int32_t mRocketPointCount = 0;
    std::vector<const Matrix4*> mRocketPoints;
    std::vector<const Matrix4*> mRocketDirs;
    std::vector<ListedSystem> mEventLists[kLists];
    std::vector<ListedSystem> mShotSystems;
    std::vector<ListedSystem> mAutoStartSystems;
    int32_t mEngineState = Stop;
    std::shared_ptr<AVehicleModel> mModel;
    int32_t mHitKind = 0;
    int32_t mHitPartKind = 0;
    Point2d mHitPoint;
    bool mHitPending = false;
    uint8_t mDamageFlags[3] = {0, 0, 0};
    double mDamageFireTimes[3] = {0.0, 0.0, 0.0};

    // The ground the instances stand on; null: the terrain manager's.
    static CTerrainMesh* sTerrain;

private:
    void HandleHit();
    void FireDamageEffects();
    // A tracer from S leaving along u and ending at T (the shot curve).
    static void FireShot(const Vector3& s, const Vector3& u, const Vector3& t, double time);

    std::vector<std::unique_ptr<AModelParticleSystem>> mOwned;
};

// The rotation turning the unit vector along a onto the one along b.
Quaternion QuaternionRotationArc(const Vector3& a, const Vector3& b);
