#pragma once
// The group: a unit of kind 11 that stands for other units (squads,
// vehicles, other groups) without owning them. It has no body and no tasks:
// movement orders given to it are spread into a formation of orders for its
// members (scatter, line abreast, wedge), most other operations are passed
// on to every member in member order. Its position follows its members.
//
// The AI world keeps groups in unit-table slots 11-255 (script groups) and
// slot 0 (a selection of several units), owns them there, and drops a group
// once it has no living member.
//
// Saved record, after CUnit's: version int8 (0), flags uint8 (1 the front
// order is under way, 2 its last stage was formed short of the point; any
// other bit refused). The member list is not part of it: the AI world's
// record lists the members by id.
//
// Every formation handler and GetFrontage of a group without members posts
// nothing and answers false or 0.

#include <vector>

#include "Engine/units/Unit.h"

class CComplexElement : public CUnit {
public:
    // Gaps between neighbouring members of a line.
    static constexpr double kGap = 10.0;
    // Scatter radius per square root of (members - 1).
    static constexpr double kScatterStep = 10.0;
    // The traced generator's state before every scatter, so that groups of
    // one size always scatter alike.
    static constexpr int32_t kScatterSeed = 342345;
    // How far ahead a staged line and a staged wedge are formed.
    static constexpr double kWaveStage = 100.0;
    static constexpr double kWedgeStage = 60.0;
    // Formation kinds (mFormationKind) that deploying reads.
    static constexpr int32_t kFormationLine = 2;
    static constexpr int32_t kFormationWedge = 3;

    // No parent, at (0, 0) heading 0, no members.
    CComplexElement();
    // Frees the member list; the members are not touched.
    ~CComplexElement() override;

    static constexpr int8_t kVersion = 0;
    static constexpr uint8_t kUnderWay = 1;
    static constexpr uint8_t kStagedFlag = 2;

    // ---- the slots a group overrides
    int Save(CSaveBuffer* buffer) override;
    // An order under way is current again as loaded, not applied anew: the
    // members carry its stage on with their own (saved) orders.
    int Load(CSaveBuffer* buffer) override;
    // Updates the live members, drops the dead ones and follows the rest;
    // with no member left the group is dead (a group registered as a unit,
    // id 256 and up, also leaves the AI world; the AI world deletes one of
    // its group slots). The AI world's pass does not call it: it updates
    // every member through its own list, then purges and re-centres groups.
    void Update(double t) override;
    void UpdateVisual(double, double) override {}
    void Stop(double t) override;
    void Halt() override;
    // As the squad: the members park their orders, the group its own (a
    // wave under way included); Resume brings them back in that order.
    void Defer(double t) override;
    bool Resume(double t) override;
    // Scatter around the point; false.
    bool OnPath(double t, const Point2d& point, double speed) override;
    bool OnApproachPnt(double t, const Point2d& point) override;
    // Line abreast across the way to the point, at most 100 ahead with the
    // flag; the order stays current (true).
    bool OnWave(double t, const Point2d& point, bool flag, double speed) override;
    // The line bent into a wedge, at most 60 ahead with the flag; staged
    // and kept current as the wave (true).
    bool OnWedge(double t, const Point2d& point, bool flag, double speed) override;
    // The formation of mFormationKind at the point, facing heading; false.
    bool OnDeploy(double t, const Point2d& point, float heading, double speed) override;
    bool OnMoveToVictim(double, const OrientedRect*, const Point2d&) override { return false; }
    bool OnLoadInVeh(double, int32_t, bool, const WString*, double) override { return false; }
    bool OnUnloadInVeh(double, int32_t, bool) override { return false; }
    // Squads and groups take cover where they stand, vehicles dig in; the
    // first member that is neither ends the walk. True.
    bool OnCover(double t, const Point2d& point) override;
    // The slowest member's; the largest double without members.
    double GetMaxSpeed() override;
    void MoveToAndTurn(double t, const Point2d& point, float heading) override;
    // Kind 0 a path, 2 a wave, 3 a wedge; any other kind posts nothing.
    void MoveTo(double t, const Point2d& point, int32_t kind) override;
    // Registers the group when it has a name, names each unnamed member
    // after it (".0", ".1", ...) and adds every member to the world.
    void AddToWorld(AUnitWorld* world) override;
    void RelinkToWorld(AUnitWorld*) override {}
    void SetFireState(bool on) override;
    void CollectForDraw(std::vector<CUnit*>& list) override;
    void SetVictimBonus(int32_t bonus) override;
    void Delete() override;
    void SetPlayer(int32_t player) override;
    void SetSide(int32_t side) override;
    double GetDepth() override;
    // The members' frontages but the first one's, plus 10 per gap.
    double GetFrontage() override;
    void SetFormationKind(int32_t kind) override;
    bool IsFormationKindAllowed(int32_t) override { return true; }
    void SetAggressive(int32_t aggressive) override;
    void SetRoadMove(bool on) override;
    void SetPursuit(CUnit* unit, double distance) override;
    void ClearTasks() override;
    void ClearOrders() override;
    void StopAttack() override;
    void Suspend(double, double) override {}
    // The members' most common type name (the earliest of equals), "default"
    // without members; kept once found.
    WString GetTypeName() override;
    void SetTypeName(const WString&) override {}
    void AttackPoint(const Point2d& point, bool flag) override;
    void AttackUnit(CUnit* victim, bool flag) override;
    void OrderAttackPoint(const Point2d& point) override;
    void OrderAttackUnit(CUnit* victim, bool flag) override;

    // ---- the group's own slot
    // A staged line abreast toward the point: AddWave with the flag, Run.
    virtual void WaveTo(double t, const Point2d& point);

    // ---- members
    // The first member sets the group's player; the group stands on its
    // middle member. With adopt a member without a parent takes the group
    // as its parent; one that has a parent keeps it (a soldier stays its
    // squad's, fed and led by it). The selection's group adopts nobody.
    void AddMember(CUnit* unit, bool adopt = true);
    // Clears the parent of every member the group adopted, empties the
    // list, clears the orders.
    void RemoveAllMembers();
    // Drops the members whose dead flag is set, keeping the others' order.
    int32_t PurgeDeadMembers() override;
    // Every member takes the first member's formation kind (0 without one).
    void SyncFormation();
    // The group's position becomes the mean position of the members that
    // can move; without any it stays.
    void FollowMembers();
    // The order the group keeps current (a wave, a wedge, a cover) is
    // carried out once no member has orders left: a wave or wedge still
    // short of its point is given again for its next stage, anything else
    // is done and the next order runs. The AI world's pass calls it after
    // the members' steps.
    void FinishOrderAtRest(double t);
    const std::vector<CUnit*>& GetMembers() const { return mMembers; }

    std::vector<CUnit*> mMembers;  // not owned

private:
    // The last wave or wedge stage formed its line short of the point.
    bool mStaged = false;
    bool AnyMemberBusy() const;
    enum class Line { Wave, Wedge, DeployLine, DeployWedge };
    // The members lined up across the way at C (see OnWave), in the form
    // and with the speeds of kind; rotation faces the way.
    void PlaceOnLine(Line kind, const Point2d& centre, const Point2d& way, double heading, bool flag, double speed);
    // Every member sent to its scatter point around point (R = 10 sqrt(n-1)),
    // with a turn to heading after the path when turn is set.
    void Scatter(const Point2d& point, double speed, bool turn, float heading);
    // The unit vector from the group's position to point (the group's
    // heading when they coincide).
    Point2d WayTo(const Point2d& point) const;
    void StandOnMiddleMember();
    void RunMembers(double t);
};
