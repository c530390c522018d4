#pragma once
// A unit of no particular kind for the unit tests and the records fuzz
// target: every slot the base leaves open gets a plain body, and every
// order handler and the attack, pursuit and fire-state slots write a line
// to calls ("OnPath 7 (1,2) 3") and answer what answer says (true unless
// set). Halt and Stop clear the orders as a real unit's do.
//
// It registers with the AI world by AddToWorld; with worldOwned set it also
// joins the world's owning list of its kind as a real soldier or vehicle
// does (the side list for kind 0, the vehicle list for kinds 1-6), and the
// world deletes it.

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ailib/aarmament.h"
#include "Engine/math/QuadTree.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/terrain/TerrainMesh.h"
#include "Engine/units/SimpleUnit.h"
#include "Engine/units/Unit.h"
#include "Engine/units/UnitSkills.h"
#include "Engine/units/UnitWorld.h"
#include "Engine/objects/Ground.h"

class CTestUnit : public CUnit {
public:
    struct ForLoading {};

    explicit CTestUnit(CUnit* parent = nullptr, const Point2d& position = {}, float rotation = 0.0f)
        : CUnit(parent, position, rotation) {}
    explicit CTestUnit(ForLoading) {}

    ~CTestUnit() override {
        if (onDestroy) onDestroy(*this);
    }

    std::vector<std::string> calls;
    // The answer of every order handler, by handler name.
    std::function<bool(const std::string& handler)> answer = [](const std::string&) { return true; };
    bool dying = false;
    bool worldOwned = false;
    // What the formation and speed slots answer.
    double frontage = 2.0;
    double depth = 2.0;
    double maxSpeed = 5.0;
    bool blocked = false;
    // Update counts its calls and keeps the last time; with dieOnUpdate the
    // unit dies in it (dead flag, leaves the world) as a unit killed in its
    // step does.
    int updates = 0;
    double lastUpdate = -1.0;
    bool dieOnUpdate = false;
    // Told of every line written to calls, after it is written.
    std::function<void(const std::string& line)> onRecord;
    int thinks = 0;
    // Told when the unit is destroyed.
    std::function<void(const CTestUnit&)> onDestroy;
    // Run at the end of each update: what the unit does to others in its step.
    std::function<void()> onUpdate;

    void Update(double t) override {
        CUnit::Update(t);
        ++updates;
        lastUpdate = t;
        if (dieOnUpdate) {
            mDead = true;
            LeaveWorld();
        }
        if (onUpdate) onUpdate();
    }
    void Think(double) override { ++thinks; }
    void OnExplosion(double t, const CPendingImpact& impact) override {
        Record("OnExplosion " + Num(t) + " " + Pt(impact.mPoint) + " " + Num(impact.mTime));
    }

    void UpdateVisual(double, double) override {}
    void Stop(double) override { Halt(); }
    void Halt() override {
        Record("Halt");
        ClearOrders();
    }
    bool OnPath(double t, const Point2d& p, double speed) override {
        return Handle("OnPath", t, Pt(p) + " " + Num(speed));
    }
    bool OnApproachPnt(double t, const Point2d& p) override { return Handle("OnApproachPnt", t, Pt(p)); }
    bool OnPathToLine(double t, const Point2d& a, const Point2d& b, int32_t first, int32_t second) override {
        return Handle("OnPathToLine", t, Pt(a) + " " + Pt(b) + " " + Num(first) + " " + Num(second));
    }
    bool OnDefPath(double t, CPolygon* path, double speed) override {
        return Handle("OnDefPath", t, Num(path ? path->GetCount() : -1) + " " + Num(speed));
    }
    bool OnRotate(double t, float heading) override { return Handle("OnRotate", t, Num(heading)); }
    bool OnRotateToPnt(double t, const Point2d& p, float angle) override {
        return Handle("OnRotateToPnt", t, Pt(p) + " " + Num(angle));
    }
    bool OnWave(double t, const Point2d& p, bool flag, double speed) override {
        return Handle("OnWave", t, Pt(p) + " " + Num(flag) + " " + Num(speed));
    }
    bool OnWedge(double t, const Point2d& p, bool flag, double speed) override {
        return Handle("OnWedge", t, Pt(p) + " " + Num(flag) + " " + Num(speed));
    }
    bool OnDeploy(double t, const Point2d& p, float heading, double speed) override {
        return Handle("OnDeploy", t, Pt(p) + " " + Num(heading) + " " + Num(speed));
    }
    bool OnEscape(double t, const Point2d& p) override { return Handle("OnEscape", t, Pt(p)); }
    bool OnMoveToVictim(double t, const OrientedRect* outline, const Point2d& p) override {
        return Handle("OnMoveToVictim", t, Pt(outline->centre) + " " + Num(outline->length) + " " + Pt(p));
    }
    bool OnLoadInVeh(double t, int32_t transport, bool crew, const WString* name, double time) override {
        return Handle("OnLoadInVeh", t,
                      Num(transport) + " " + Num(crew) + " " + std::string(name->begin(), name->end()) + " " + Num(time));
    }
    bool OnUnloadInVeh(double t, int32_t vehicle, bool crew) override {
        return Handle("OnUnloadInVeh", t, Num(vehicle) + " " + Num(crew));
    }
    bool OnUnloadPlane(double t, int32_t plane, const Point2d& p) override {
        return Handle("OnUnloadPlane", t, Num(plane) + " " + Pt(p));
    }
    bool OnRepair(double t, int32_t vehicle, const Point2d& p) override {
        return Handle("OnRepair", t, Num(vehicle) + " " + Pt(p));
    }
    bool OnMiningField(double t, int32_t field, int32_t value) override {
        return Handle("OnMiningField", t, Num(field) + " " + Num(value));
    }
    bool OnMiningFieldClean(double t, int32_t field, int32_t value) override {
        return Handle("OnMiningFieldClean", t, Num(field) + " " + Num(value));
    }
    bool OnCover(double t, const Point2d& p) override { return Handle("OnCover", t, Pt(p)); }
    bool OnDyking(double t) override { return Handle("OnDyking", t, ""); }
    bool OnTempBarrier(double t) override { return Handle("OnTempBarrier", t, ""); }
    double GetMaxSpeed() override { return maxSpeed; }
    void AddToWorld(AUnitWorld* world) override {
        if (worldOwned && mKind == kUnitSoldier) world->addSoldierToSide(this);
        if (worldOwned && mKind >= kUnitTank && mKind <= kUnitGun) world->addVehicle(this);
        world->registerUnit(mName, this);
    }
    void RelinkToWorld(AUnitWorld* world) override { world->registerUnitAt(this); }
    void SetFireState(bool on) override {
        mFireState = on;
        Record("SetFireState " + Num(on));
    }
    void CollectForDraw(std::vector<CUnit*>& list) override { list.push_back(this); }
    void Delete() override {
        ClearOrders();
        mDead = true;
        LeaveWorld();
    }
    double GetDepth() override { return depth; }
    double GetFrontage() override { return frontage; }
    bool IsMovementBlocked() override { return blocked; }
    void SetPursuit(CUnit* unit, double distance) override {
        Record("SetPursuit " + Num(unit ? unit->mID : -1) + " " + Num(distance));
    }
    void ClearTasks() override {}
    WString GetTypeName() override { return mTypeName; }
    void SetTypeName(const WString& name) override { mTypeName = name; }
    void AttackPoint(const Point2d& p, bool flag) override { Record("AttackPoint " + Pt(p) + " " + Num(flag)); }
    void AttackUnit(CUnit* victim, bool flag) override {
        Record("AttackUnit " + Num(victim ? victim->mID : -1) + " " + Num(flag));
    }
    bool IsDying() const override { return dying; }
    void Suspend(double t, double duration) override {
        mSuspendFlag.SetFlag(t, duration, "mSuspendFlag", 0, mID);
    }

    static std::string Num(double v) {
        char text[64];
        std::snprintf(text, sizeof text, "%g", v);
        return text;
    }
    static std::string Pt(const Point2d& p) { return "(" + Num(p.x) + "," + Num(p.y) + ")"; }

private:
    void Record(const std::string& line) {
        calls.push_back(line);
        if (onRecord) onRecord(line);
    }
    bool Handle(const char* handler, double t, const std::string& args) {
        Record(std::string(handler) + " " + Num(t) + (args.empty() ? "" : " " + args));
        return answer(handler);
    }
};

// A test unit with a body: filed in the AI world's trees by its item, which
// stands lift above the ground under the unit (a box 2 wide and 2 high).
class CTestBodyUnit : public CTestUnit, public CQuadTreeItem {
public:
    using CTestUnit::CTestUnit;
    float lift = 0.0f;

    void ComputeBounds() override {
        const float x = float(CAIObject::mPosition.x), y = float(CAIObject::mPosition.y);
        const float z = GroundHeightAt(x, y) + lift;
        CQuadTreeItem::mPosition = {x, y, z};
        mBounds = Box3(Vector3(x - 1.0f, y - 1.0f, z), Vector3(x + 1.0f, y + 1.0f, z + 2.0f));
    }
    // Moves and files the item again.
    void SetPosition(const Point2d& position) override {
        CTestUnit::SetPosition(position);
        ComputeBounds();
        CQuadTreeItem::Update();
    }
};

// A unit with a body of no particular kind (soldier kind unless set): its
// ranges, scores and concealment are plain fields, Die records the time and
// starts the death, and its item sits on the ground at its position.
class CTestSimpleUnit : public CSimpleUnit {
public:
    struct ForLoading {};

    explicit CTestSimpleUnit(CUnit* parent = nullptr, const Point2d& position = {}, float rotation = 0.0f)
        : CSimpleUnit(parent, position, rotation) {
        mTypeFlag = kTypeSoldier;
        mSkillValues = skillValues;
    }
    explicit CTestSimpleUnit(ForLoading) { mSkillValues = skillValues; }

    double viewRange = 100.0;
    double attackRange = 50.0;
    double stealth = 100.0;
    uint32_t spotScore = 30;
    bool invulnerable = false;
    double speed = 0.0;
    bool stopped = false;
    std::vector<double> deaths;
    // Skill values and record, for ranks and gains.
    float skillValues[6] = {0, 0, 0, 0, 0, 0};
    CUnitSkills skills;
    bool withSkills = false;

    // Visual updates: how many, and the last squared camera distance.
    int visualUpdates = 0;
    double lastDist2 = -1.0;

    // ---- CUnit
    void UpdateVisual(double, double dist2) override {
        ++visualUpdates;
        lastDist2 = dist2;
    }
    void Stop(double) override { Halt(); }
    bool OnPath(double, const Point2d&, double) override { return true; }
    bool OnMoveToVictim(double, const OrientedRect*, const Point2d&) override { return true; }
    bool OnLoadInVeh(double, int32_t, bool, const WString*, double) override { return false; }
    bool OnUnloadInVeh(double, int32_t, bool) override { return false; }
    double GetMaxSpeed() override { return 5.0; }
    void AddToWorld(AUnitWorld* world) override { world->registerUnit(mName, this); }
    void RelinkToWorld(AUnitWorld* world) override { world->registerUnitAt(this); }
    void SetFireState(bool on) override { mFireState = on; }
    void CollectForDraw(std::vector<CUnit*>& list) override { list.push_back(this); }
    void Delete() override {
        ClearOrders();
        mDead = true;
        if (AUnitWorld* world = GetUnitWorld()) world->removeUnit(mID, mName);
    }
    double GetDepth() override { return 1.0; }
    double GetFrontage() override { return 1.0; }
    void ClearTasks() override {}
    WString GetTypeName() override { return mTypeName; }
    void SetTypeName(const WString& name) override { mTypeName = name; }
    CUnitSkills* GetSkills() override { return withSkills ? &skills : nullptr; }
    CUnitSkills* GetSkillsForGain() override { return withSkills ? &skills : nullptr; }
    void ApplySkillLevels() override { ++skillApplications; }
    int skillApplications = 0;

    // ---- CSimpleUnit
    void Think(double) override {}
    bool AvoidVehicle(double, CUnit*) override { return false; }
    void OnExplosion(double, const CPendingImpact&) override {}
    uint32_t GetSpotScore(double) override { return spotScore; }
    double GetViewRange() override { return viewRange; }
    double GetAttackRange() override { return attackRange; }
    double GetStealthPoints() override { return stealth; }
    double GetAttackRangeFor(const CPlaceRef*) override { return attackRange; }
    bool IsSoftTarget() override { return true; }
    void Die(double t) override {
        deaths.push_back(t);
        mDying = true;
    }
    bool IsInvulnerable() const override { return invulnerable; }
    double GetSpeed() override { return speed; }
    void StopMotion() override {
        speed = 0.0;
        stopped = true;
    }

    // ---- the item: at the ground point, 0.5 either way
    void ComputeBounds() override {
        const float x = float(CAIObject::mPosition.x), y = float(CAIObject::mPosition.y);
        const CTerrainManager* terrain = CTerrainManager::Instance();
        const float z = terrain && terrain->GetMesh() ? terrain->GetMesh()->GetHeight(x, y) : 0.0f;
        CQuadTreeItem::mPosition = {x, y, z};
        mBounds = Box3(Vector3(x - 0.5f, y - 0.5f, z - 0.5f), Vector3(x + 0.5f, y + 0.5f, z + 0.5f));
    }
};
