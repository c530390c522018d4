#pragma once
// An aircraft: a vehicle that takes off, flies at an altitude of its own
// above the ground height of its creation point, patrols, flies to its
// target and attacks it by its type, and, with no weapon left, flies home to
// the map origin and leaves. Its ground track runs in the vehicle's movement
// queue (banked turns and straight legs); altitude and attitude run beside
// it in mFlightTasks. A flight planner of its own picks the next leg
// whenever both the movement queue and the orders run out. Shot down, it
// glides to the ground (FallPlaneTask) and becomes a wreck.
//
// Saved record, after the vehicle's: death follows (uint8 1 for a falling
// plane, else 0), engine on (uint8), the bombs pause (24-byte delay flag
// image), altitude, roll, pitch, propeller angle, cruise altitude (float64
// each), plane type (int32), base height (float64), then (death follows)
// its fall (PlaneFall: start, glide start, crash and stop points, speed,
// start and crash altitude, the roll and pitch half turns and the roll's
// direction).
// The flight tasks are not saved: a loaded plane plans again, and a falling
// one plans its fall as it was (a dying plane whose record says no death
// follows, written before falls were kept, loads dead).

#include <cmath>
#include <cstdint>

#include "Engine/units/DelayFlag.h"
#include "Engine/units/FallPlaneTask.h"
#include "Engine/units/Vehicle.h"

// What a plane does against its target.
enum PlaneType : int32_t {
    ptReconnaissance = 0,
    ptBomber = 1,
    ptDivebomber = 2,
    ptFighter = 3,
    ptBattleplane = 4,
};

// The code of a plane type name of the unit set; any other name is a
// reconnaissance plane (0).
int32_t PlaneTypeCode(const WString& name);

// A shot-down plane's fall as it was planned: a glide at the speed from
// where it was hit to the crash point, a slide on to the stop point, the
// drop from its altitude to the crash point's, and the turns drawn for it.
// No speed: no glide, it comes down where it is.
struct PlaneFall {
    double start = 0.0;
    Point2d from, crash, stop;
    double speed = 0.0;
    double fromAltitude = 0.0;
    double crashAltitude = 0.0;
    FallPlaneTask::Turns turns;
};

class CPlane : public CVehicle {
public:
    // Bytes of the record after the vehicle's, for a plane that is not falling.
    static constexpr uint32_t kPlaneBytes = 1 + 1 + CDelayFlag::kImageBytes + 5 * 8 + 4 + 8;
    static constexpr double kDefaultMaxAltitude = 150.0;
    // Below this a plane counts as standing on the ground.
    static constexpr double kOnGround = 1e-7;
    // Below this a flying plane plans nothing.
    static constexpr double kLowestFlight = 50.0;
    static constexpr double kTakeoffRun = 500.0;
    // Pursuit distance every movement order sets.
    static constexpr double kPursuitDistance = 20.0;
    // Default pause between two weapon releases.
    static constexpr double kBombsPause = 10.0;
    // Shots of a full strafing pass.
    static constexpr int32_t kStrafeShots = 4;
    // Metres of way a gliding plane covers per metre of height it loses.
    static constexpr double kGlideRatio = 8.0;
    // A wreck rests this far above the ground.
    static constexpr double kRestAboveGround = 2.0;
    // A flying plane keeps this much above the ground under it.
    static constexpr double kGroundClearance = 5.0;

    // The point `distance` along `heading` from p.
    static Point2d Ahead(const Point2d& p, double heading, double distance) {
        return {p.x + distance * std::cos(heading), p.y + distance * std::sin(heading)};
    }

    CPlane(CUnit* parent, const Point2d& position, float rotation, const WString& typeName);
    // Before loading a saved plane.
    CPlane();
    ~CPlane() override;

    // ---- record
    int Save(CSaveBuffer* buffer) override;
    void PrefetchTasks() const override {
        CVehicle::PrefetchTasks();
        mFlightTasks.PrefetchFront();
    }
    // Fails unless the vehicle part loads as a plane (kind 4, type flag 16)
    // and its death-follows byte is not above 1; a fall that no shoot-down
    // could have planned, or one of a plane that is not dying, fails too.
    int Load(CSaveBuffer* buffer) override;
    bool IsOwnKind(int32_t kind) const override { return kind == kUnitPlane; }

    // ---- per-frame steps
    // Pause flag, vehicle step, orders or the flight planner, the flight
    // task, then the weapons.
    void Update(double t) override;
    // Vehicle visual, the flight task's animation, the running propeller.
    void UpdateVisual(double t, double cameraDistanceSq) override;

    // ---- orders
    // Plans a flight to the point; true when it takes time. The speed is not used.
    bool OnPath(double t, const Point2d& point, double speed) override;
    bool OnMoveToVictim(double, const OrientedRect*, const Point2d&) override { return false; }
    // The passenger squad jumps; the order ends at once (false).
    bool OnUnloadInVeh(double t, int32_t vehicleId, bool crew) override;
    // Onto the line through the point with the heading; nothing is answered
    // (the planned end time is not needed by any caller).
    void MoveToAndTurn(double t, const Point2d& point, float heading) override;
    // A path to the point and, unless a fighter, an attack on it.
    void MoveTo(double t, const Point2d& point, int32_t mode) override;
    // The flight planner.
    void OrderDone(double t) override;
    // Any ground point, without range or ammunition test.
    void AttackPoint(const Point2d& point, bool flag) override { CSimpleUnit::AttackPoint(point, flag); }
    void OrderAttackPoint(const Point2d& point) override { AttackPoint(point, false); }
    void OrderAttackUnit(CUnit* victim, bool) override { AttackUnit(victim, false); }
    // Only a plane on the ground is hurt.
    void OnExplosion(double t, const CPendingImpact& shot) override;
    // Shot down: the fall starts (once; a falling plane hit again keeps
    // its fall).
    void Die(double t) override;
    // The enemy counts as observed; a fighter without a target takes on an
    // enemy plane that is under orders.
    void OnEnemySpotted(double t, CUnit* enemy) override;
    void BreakDown(double, bool) override {}
    // The vehicle step never fires a plane's gun.
    bool AimTurret(double) override { return false; }
    virtual double GetFlightConstant() { return 13.0; }

    // ---- bounds: the footprint's box 2 above and below the plane's height
    void ComputeBounds() override;
    double GetWorldHeight() const { return mBaseHeight + mAltitude; }

    // ---- flight planning (PlanePlan.cpp); each answers when the planned
    // movement ends (the start time when nothing was planned)
    // 0 when a standing plane still has movement queued.
    double PlanFlightTo(const Point2d& point, double t);
    double PlanFlightFrom(float heading, const Point2d& from, const Point2d& to, double start, double speed);
    // Engine start, the two-leg takeoff run and the climb to cruise altitude.
    double PlanTakeoff(double t);
    // What is left of the takeoff run at the plane's speed, and the climb
    // from its lift-off (a saved game loaded in the run plans nothing else).
    double PlanRestOfTakeoff(double t);
    // Below the lowest flight with no altitude change queued: the climb to
    // cruise altitude from here, so that the flight can be planned; false
    // (nothing queued) for a plane that is not in that state.
    bool ResumeClimb(double t);
    // A straight leg ahead at the plane's speed (its top speed when it has
    // none): a plane low in the air never hangs while it climbs. Answers
    // the leg's end time.
    double PlanClimbOut(double t);
    // The type carries fuel and none is left.
    bool OutOfFuel() const;
    // Out of fuel in the air: orders, target and engine go; the plane glides
    // straight ahead to the ground and rolls to a stand. Answers when it stands.
    double PlanGlide(double t);
    // The vehicle's step on the ground; dry in the air, the glide.
    void Think(double t) override;
    double GetTakeoffRun() const { return kTakeoffRun; }
    // Brings the plane onto the line through point with the heading.
    double PlanHeadingApproach(const Point2d& point, float heading, double t);

    // ---- ground clearance (PlanePlan.cpp): the plane's height is measured
    // from mBaseHeight, the ground where it was made; over higher ground
    // its flight climbs to keep clear of it.
    // The altitude the flight tasks give the plane at t: the task running
    // then, else the one that ended last before it, else the altitude now.
    double PlannedAltitude(double t) const;
    // The flight queued from t on and the leg about to join it, walked pose
    // by pose as the plan check walks a track (PlanCheck.h): wherever the
    // plane is in the air it keeps kGroundClearance above the highest ground
    // under its hull (just above it in a climb from the ground). Where it
    // would not, the altitude changes from t on give way to one climb that
    // clears the track's highest ground in time; false when none does (the
    // steepest is queued) or nothing could be changed.
    bool KeepAboveGround(double t, const traffic::TaskChain& leg);
    // A plane's check before its leg is queued (CVehicle::QueueChecked): the
    // areas and standing hulls are the ground's, not the air's; its flight
    // keeps clear of the ground (KeepAboveGround), its altitude plan lifted
    // where the leg would come too low. No leg is refused: a plane cannot
    // stand in the air. A glide down or a fall is meant to land.
    traffic::Verdict JudgeChain(const traffic::TaskChain& chain, const std::vector<traffic::Obstacle>* also) override;

    // ---- attacks and the shoot-down (PlaneAttack.cpp)
    // The last step of the update, while the plane lives and has a target:
    // a divebomber's bomb in its dive, a bomber's stick over the target, a
    // fighter's machine gun and cannon. Every release starts mBombsPause,
    // during which nothing is released. A bomb is a blast of the gun's
    // explosive shell for the AI world plus a falling bomb the world draws
    // (none without a world).
    void ReleaseWeapons(double t);
    // The passes the flight path hands over to on its leg to the target;
    // each appends its tasks from the chain time t and answers the new one.
    // The divebomber dives from its altitude to 10, half looping through
    // the target, and climbs away on a random heading.
    double PlanDivePass(double t);
    // The battleplane dives to 40 over 350 before the target, firing
    // kStrafeShots shots, and climbs back to cruise altitude over the next
    // 350. Ammunition: a pass gets the shots the stock pays for (up to
    // kStrafeShots; all of them when a shot costs nothing), none without
    // ammunition, and each shot fired spends the info's ammunition per shot,
    // so a battleplane runs dry and flies home like the bombers.
    double PlanStrafePass(double t);
    // The fall: a glide of 100 to 200 along the heading at the current speed
    // down to 2 above the ground, a slide 5 percent further to a stop, then
    // the wreck. A plane standing still has no glide and becomes a wreck at
    // once. Answers when the fall ends.
    double ShootDown(double t);
    // The fall's tasks as planned; false when it takes no time (the caller
    // makes the wreck).
    bool PlanFall(const PlaneFall& fall);
    // The fall under way; null for a plane that is not falling.
    const FallPlaneTask* Falling() const;
    // The shots a strafing pass gets from the stock.
    int32_t StrafeShots() const;
    // One shot or bomb off the stock, never below 0.
    void SpendShot();

    // The plane carries bombs or a cannon with ammunition left.
    bool HasAmmo() const;

    double mAltitude = 0.0;
    double mMaxAltitude = kDefaultMaxAltitude;
    double mPropellerAngle = 0.0;
    bool mEngineOn = false;
    CTaskQueue mFlightTasks;
    double mBaseHeight = 0.0;
    double mRoll = 0.0;
    double mPitch = 0.0;
    CDelayFlag mBombsPause;
    int32_t mPlaneType = ptReconnaissance;
    // Set by the shoot-down, kept for a saved game.
    PlaneFall mFall;

private:
    // The movement a plan builds, gathered while its outermost planner runs
    // and queued through the vehicle's checked entry when that one returns
    // (after the altitude changes that go with it); planners it calls add
    // to the same leg.
    class Leg {
    public:
        explicit Leg(CPlane& plane);
        ~Leg();
        Leg(const Leg&) = delete;
        Leg& operator=(const Leg&) = delete;

    private:
        CPlane& mPlane;
        bool mOwns;
        traffic::TaskChain mChain;
    };
    // The leg being planned; null between plans.
    traffic::TaskChain* mLeg = nullptr;
    // Where, which way and how fast the flight planned so far ends: the
    // leg being planned, then the movement queue.
    Point2d PlannedEnd() const;
    float PlannedEndHeading() const;
    double PlannedEndSpeed() const;
    // No movement is queued or being planned.
    bool NothingPlanned() const { return mMoveTasks.IsEmpty() && (!mLeg || mLeg->Empty()); }
    // The queued movement goes, and what the leg being planned holds.
    void DropMovement();
    // The turn, then a straight leg at least 100 long at top speed; the
    // attack passes may take over the rest.
    double PlanTurnAndLeg(const Arc2d& arc, Point2d to, double chain, double speed, double& trackLeft,
                          double& trackRight);
    // Appends the altitude or attitude task unless it was built zero-length;
    // answers whether it did.
    bool QueueFlight(std::unique_ptr<CTask> task);
    // A movement task added to the leg being planned, unless it was built
    // zero-length; its end becomes the plan's chain time.
    void Chain(std::unique_ptr<CTask> task, double& chain);
    double RoadSpeed() const;
    double TurnRadius() const;
};
