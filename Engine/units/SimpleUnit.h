#pragma once
// The unit with a body: the common base of the soldier and of every vehicle
// kind. Over CUnit it adds hit points, what the unit attacks, whether the
// enemy has spotted it (and how far an observer has worn its concealment
// down), the unit it pursues, and a place in the AI world's spatial trees
// through its quadtree item, whose position is the unit's 3-D position as
// filed. Squads and groups have no body and do not derive from it. The task
// queues belong to soldier and vehicle.
//
// Saved record, after CUnit's: version int8 (0), seen frame, hit points
// (int32 each), dying (byte), attack state (24-byte delay flag), auto target
// (byte), attack target (presence byte; 1: the 24-byte place reference),
// observed, goal-patience and observe-trying flags (24 bytes each), stealth
// points (uint32), attack goal (as the target), pursued unit (int32),
// pursuit distance (double). A unit read with 0 hit points or dying is dead.

#include <cstdint>
#include <memory>

#include "Engine/math/QuadTree.h"
#include "Engine/units/PlaceRef.h"
#include "Engine/units/Unit.h"

struct CPendingImpact;

class CSimpleUnit : public CUnit, public CQuadTreeItem {
public:
    static constexpr int8_t kVersion = 0;
    // The byte that opens a soldier's, a plane's and a boat's own record
    // part: whether the death under way (a fall, a sinking) follows at its
    // end. A record of a unit that is not dying holds kNoDeathFollows.
    static constexpr uint8_t kNoDeathFollows = 0;
    static constexpr uint8_t kDeathFollows = 1;
    static constexpr int32_t kFullHitPoints = 100;
    static constexpr double kObservedDuration = 10.0;
    static constexpr double kObserveTryingDuration = 5.0;
    // Heights above the ground of the two ends of a terrain sight line: the
    // looking unit's eye, and what it looks at.
    static constexpr double kEyeHeight = 1.5;
    static constexpr double kTargetHeight = 1.0;

    CSimpleUnit(CUnit* parent, const Point2d& position, float rotation);
    // Before loading a saved unit.
    CSimpleUnit();
    // Lets go of both place references (the units they name count one
    // assaulter less); the quadtree item leaves its tree.
    ~CSimpleUnit() override;

    // ---- CUnit slots overridden here
    int Save(CSaveBuffer* buffer) override;
    // Fails on a short record, a newer version and a presence byte other than 0 or 1.
    int Load(CSaveBuffer* buffer) override;
    // The suspension, a target that is gone dropped, then (unless dying) the
    // flags; the concealment is refilled while no observer is trying.
    void Update(double t) override;
    // Drops the attack goal.
    void Halt() override;
    // The share of concealment left: 1 nothing worn down, 0 spotted (also
    // for a unit with no concealment at all).
    float GetConcealment() override;
    bool IsObserved() override { return mObserved.mSet; }
    void SetPursuit(CUnit* unit, double distance) override;
    void Suspend(double t, double duration) override;
    void AttackPoint(const Point2d& point, bool flag) override;
    // Nothing for a unit of its own side or a neutral one; null ends the
    // attack and lets the unit choose its targets again.
    void AttackUnit(CUnit* victim, bool flag) override;
    bool IsDying() const override { return mDying; }
    const CQuadTreeItem* GetBody() const override { return this; }

    // ---- slots 83-96
    // Behaviour step: supplies, idle posture, resuming orders.
    void Think(double t) override = 0;
    // Whether the weapon bears on the point without turning.
    virtual bool CanAttackAt(const Point2d* point);
    // Terrain line of sight from 1.5 above the ground here to 1.0 above the
    // ground there: always within one terrain cell, never with an end off
    // the terrain (nor without a terrain).
    virtual bool CanSeePoint(const Point2d* point);
    virtual bool CanSeeUnit(CUnit* unit);
    virtual bool AvoidVehicle(double t, CUnit* vehicle) = 0;
    void OnExplosion(double t, const CPendingImpact& shot) override = 0;
    // Concealment points this unit takes off a target per observation attempt.
    virtual uint32_t GetSpotScore(double distance) = 0;
    virtual double GetViewRange() = 0;
    virtual double GetAttackRange() = 0;
    // 1 at distance 0 falling to 0.1 at the view range; 0 for a unit that
    // sees nothing (view range 0).
    virtual double GetVisibilityFactor(double distance);
    // The full concealment value.
    virtual double GetStealthPoints() = 0;
    virtual double GetAttackRangeFor(const CPlaceRef* target) = 0;
    virtual bool IsSoftTarget() = 0;
    virtual void Die(double t) = 0;

    // ---- beyond the slot table, filled by soldier and vehicle
    // A soldier under a parachute takes no lethal damage.
    virtual bool IsInvulnerable() const { return false; }
    // A soldier riding a vehicle, with no orders, whose squad's transport
    // exists with its transport switch on: the drawing leaves it out. The
    // soldier fills it in; nothing else rides.
    virtual bool RidesOutOfSight() { return false; }
    // Current speed (metres per second).
    virtual double GetSpeed() { return 0.0; }
    // Speed and movement state 0 (a vehicle's tasks stop it so).
    virtual void StopMotion() {}

    // ---- operations
    // The concealment points back to the full value, as whole points.
    void RefillConcealment();
    // The unit the attack target names; null for none, a point or a unit gone.
    CUnit* GetVictim() const;
    // Forgets the point or unit the unit was sent to attack.
    void DropAttackGoal() { DropRef(mAttackGoal); }
    // Stamps the AI world's visibility frame (the unit was collected for drawing).
    void MarkSeen();
    // Units of the current player and of its side are always visible to it;
    // others while observed.
    bool IsVisibleToPlayer() const;
    void SetObserved(double t);
    // One observation attempt by an enemy at that distance; whether the
    // unit is observed afterwards.
    bool TryObserve(CSimpleUnit* observer, double distance);
    // Damage of the current player's units (above 1) is scaled by the
    // player bonus. Hit points end in 0..100: 0, or what would leave that
    // range, destroys the unit; a protected soldier keeps 1 instead.
    void Damage(int32_t damage, double t);
    // Height above the ground at the nearest grid vertex.
    double GetAltitude() const;
    // Angle from the heading to the other's position, in [-pi, pi]; pi for none.
    float GetBearingTo(const CAIObject* other) const;
    float GetBearingToPoint(const Point2d* point) const;
    // The AI world's area line of sight from the other (or the point) to
    // this unit; false for none.
    bool IsVisibleFrom(CUnit* other) const;
    bool IsVisibleFromPoint(const Point2d* point) const;

    int32_t mSeenFrame = 0;
    int32_t mHitPoints = kFullHitPoints;
    bool mDying = false;
    CDelayFlag mAttackState;
    bool mAutoTarget = true;
    std::unique_ptr<CPlaceRef> mAttackTarget;
    std::unique_ptr<CPlaceRef> mAttackGoal;
    CDelayFlag mObserved;
    // A soldier's wait for its attack goal to come within reach, raised when
    // its walk there ends; vehicles leave it down.
    CDelayFlag mGoalPatience;
    uint32_t mStealthPoints = 0;
    CDelayFlag mObserveTrying;
    int32_t mPursuedUnit = -1;
    double mPursuitDistance = kPursuitDistance;

private:
    // Lets go of a reference: its unit counts one assaulter less.
    static void DropRef(std::unique_ptr<CPlaceRef>& ref);
    bool CanSeeFrom(const Point2d& to) const;
};
