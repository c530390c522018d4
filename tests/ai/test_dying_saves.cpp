// Units saved while they die: soldiers falling (shot, or thrown by a blast,
// before and during the throw), a shot-down plane gliding and sliding, a
// boat going down. Each record is read as the AI world reads a saved unit
// into a fresh level at the saved time, saves again to the same bytes, and
// the death ends as it ends in the run that was not saved: the same corpses,
// the same wreck where and when it was left, the same death blast.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Engine/core/ByteOrder.h"
#include "Engine/core/SaveBuffer.h"
#include "Engine/units/DieTask.h"
#include "Engine/units/DrownBoatTask.h"
#include "Engine/units/ExplDieTask.h"
#include "Engine/units/SoldierCorpse.h"
#include "Engine/units/VehicleTasks.h"
#include "tests/support/SimulationBattle.h"
#include "tests/units/UnitTestUtil.h"

namespace {

using aitest::battle::Battle;

constexpr double kDt = 0.05;
const Point2d kField{400, 400};
const Point2d kShallows{1500, 1724};  // water of the basin, about 3 m deep

class DyingSaves : public testing::Test {
public:
    void SetUp() override { Rebuild(); }
    void TearDown() override {
        battle.reset();
        SetWaterLevel(water);
    }
    void Rebuild() {
        battle.reset();
        battle = std::make_unique<Battle>(false);
        // The wrecks' blasts, to see them go off.
        for (const char16_t* type : {u"plane", u"boat"})
            battle->types.Model(type)->mDeathShell =
                std::make_unique<CShellInfo>(String(), String(), u"death", true, 40.0, 8.0);
    }
    CUnitSet& World() { return battle->World(); }
    double Now() { return World().mWorldTime; }
    void Step() { World().step(kDt); }

    CSquad* Squad(const Point2d& at) {
        auto squad = std::make_unique<CSquad>(nullptr, at, 0.0f, String(u"seven"));
        squad->mName = String(u"squad.1");
        squad->SetPlayer(1);
        return battle->level->Add(std::move(squad));
    }
    CPlane* Plane(const Point2d& at) {
        PlaneSpec spec;
        spec.type = u"plane";
        spec.position = at;
        spec.rotation = 0.5f;
        spec.inAir = true;
        std::unique_ptr<CUnit> unit = PlaneMaker()(spec);
        if (!unit) return nullptr;
        unit->SetPlayer(1);
        unit->AddToWorld(&World());
        return static_cast<CPlane*>(unit.release());
    }
    CBoat* Boat(const Point2d& at) {
        std::unique_ptr<CUnit> unit = BoatMaker()(at, 1.0f, WString(u"boat"));
        if (!unit) return nullptr;
        unit->SetPlayer(1);
        unit->AddToWorld(&World());
        return static_cast<CBoat*>(unit.release());
    }

    // A saved unit read as the AI world reads one: the record, then the
    // relink at its id (a squad joins its kind list first).
    CUnit* LoadUnit(int32_t kind, const Bytes& bytes) {
        CSaveBuffer in;
        AssignBytes(in, bytes);
        std::unique_ptr<CUnit> unit = NewUnitOfKind(kind);
        if (!unit || !unit->Load(&in)) return nullptr;
        CUnit* u = unit.release();
        if (kind == kUnitSquad) World().addToKindList(u);
        u->RelinkToWorld(&World());
        return u;
    }

    bool AnyDying() {
        for (CUnit* squad : World().mSquads)
            for (const CSoldier* s : static_cast<CSquad*>(squad)->mMembers)
                if (s->mDying && !s->mDead) return true;
        for (const std::vector<CUnit*>* list : {&World().mPlanes, &World().mBoats})
            for (const CUnit* u : *list)
                if (static_cast<const CSimpleUnit*>(u)->mDying && !u->mDead) return true;
        return false;
    }
    // What the deaths left once the unit is gone, no unit dies any more, and
    // a step more: every corpse and wreck, and every blast that was waiting
    // after a step.
    std::string StepToTheEnd(int32_t id) {
        std::set<std::string> blasts;
        char line[256];
        for (int i = 0; i < 4000 && (World().getUnit(id) || AnyDying()); ++i) {
            Step();
            for (const CPendingImpact& impact : World().mPendingImpacts.Impacts()) {
                std::snprintf(line, sizeof line, "blast %.17g %.17g at %.17g\n", impact.mPoint.x, impact.mPoint.y,
                              impact.mTime);
                blasts.insert(line);
            }
        }
        if (World().getUnit(id)) return "still there";
        Step();
        std::string out;
        for (const CAIObject* object : World().mCorpses) {
            const auto* corpse = static_cast<const CSoldierCorpse*>(object);
            const Point2d& at = corpse->CAIObject::mPosition;
            std::snprintf(line, sizeof line, "corpse %.17g %.17g %.9g at %.17g\n", at.x, at.y,
                          double(corpse->mRotation), corpse->mCreateTime);
            out += line;
        }
        for (int32_t i = 0; i < World().mWrecks.GetCount(); ++i) {
            const CWreck& wreck = World().mWrecks.At(i);
            const Point2d& at = wreck.CAIObject::mPosition;
            std::snprintf(line, sizeof line, "wreck %.17g %.17g %.9g at %.17g\n", at.x, at.y,
                          double(wreck.mRotation), wreck.mCreationTime);
            out += line;
        }
        for (const std::string& blast : blasts) out += blast;
        return out;
    }

    std::unique_ptr<Battle> battle;
    float water = GetWaterLevel();
};

CSoldier* Member(CUnit* squad, size_t i) { return static_cast<CSquad*>(squad)->mMembers[i]; }

// Where a class level of a unit's record starts: the bytes its bases write.
template <class Base, class U>
size_t LevelStart(U& unit) {
    CSaveBuffer b;
    b.Reset(true);
    return unit.Base::Save(&b) ? b.GetSize() : 0;
}

// A unit of the kind read from the record alone (not linked), or null.
std::unique_ptr<CUnit> Read(int32_t kind, const Bytes& bytes) {
    CSaveBuffer in;
    AssignBytes(in, bytes);
    std::unique_ptr<CUnit> unit = NewUnitOfKind(kind);
    if (!unit || !unit->Load(&in)) return nullptr;
    return unit;
}

// The record as it was written before deaths were kept: the level's
// death-follows byte 0, and without the death at its end (tail bytes).
Bytes WithoutDeath(Bytes bytes, size_t level, size_t tail) {
    bytes[level] = 0;
    bytes.resize(bytes.size() - tail);
    return bytes;
}

TEST_F(DyingSaves, AUnitSavedDyingFinishesItsDeathAsTheUnsavedRun) {
    struct Case {
        const char* name;
        int32_t kind;
        // Makes the unit, starts its death and steps to the save; the unit
        // whose record is saved, or null.
        std::function<CUnit*(DyingSaves&)> reach;
    } cases[] = {
        {"a soldier shot", kUnitSquad,
         [](DyingSaves& f) -> CUnit* {
             CSquad* squad = f.Squad(kField);
             f.Step();
             Member(squad, 2)->Damage(100, f.Now());
             for (int i = 0; i < 10; ++i) f.Step();
             const CSoldier* s = Member(squad, 2);
             return s->mDying && dynamic_cast<const DieTask*>(s->mTasks.At(0)) ? squad : nullptr;
         }},
        {"soldiers thrown by a blast, before they fall", kUnitSquad,
         [](DyingSaves& f) -> CUnit* {
             CSquad* squad = f.Squad(kField);
             f.Step();
             static CShellInfo shell(String(), String(), u"he", true, 400.0, 6.0);
             const Point2d& at = Member(squad, 0)->CAIObject::mPosition;
             f.World().mPendingImpacts.AddImpact({at.x + 1.5, at.y + 0.5}, &shell, f.Now());
             f.Step();
             // Thrown ones start up to a third of a second later.
             for (CSoldier* s : squad->mMembers)
                 if (const auto* t = s->mTasks.Size() ? dynamic_cast<const ExplDieTask*>(s->mTasks.At(0)) : nullptr;
                     t && t->mStartTime > f.Now())
                     return squad;
             return nullptr;
         }},
        {"soldiers thrown by a blast, sliding", kUnitSquad,
         [](DyingSaves& f) -> CUnit* {
             CSquad* squad = f.Squad(kField);
             f.Step();
             static CShellInfo shell(String(), String(), u"he", true, 400.0, 6.0);
             const Point2d& at = Member(squad, 0)->CAIObject::mPosition;
             f.World().mPendingImpacts.AddImpact({at.x - 1.0, at.y}, &shell, f.Now());
             for (int i = 0; i < 12; ++i) f.Step();
             return Member(squad, 0)->mDying && !Member(squad, 0)->mDead ? squad : nullptr;
         }},
        {"a plane shot down, gliding", kUnitPlane,
         [](DyingSaves& f) -> CUnit* {
             CPlane* plane = f.Plane({600, 600});
             if (!plane) return nullptr;
             for (int i = 0; i < 20; ++i) f.Step();
             plane->Damage(100, f.Now());
             for (int i = 0; i < 20; ++i) f.Step();
             const CTask* task = plane->mMoveTasks.mCurrent;
             return plane->Falling() && task && task->mType == kTaskVehicleMove ? plane : nullptr;
         }},
        {"a plane shot down, sliding to a stop", kUnitPlane,
         [](DyingSaves& f) -> CUnit* {
             CPlane* plane = f.Plane({600, 600});
             if (!plane) return nullptr;
             f.Step();
             plane->Damage(100, f.Now());
             for (int i = 0; i < 200; ++i) {
                 const CTask* task = plane->mMoveTasks.mCurrent;
                 if (task && task->mType == kTaskVehicleAccelMove) return plane;
                 f.Step();
             }
             return nullptr;
         }},
        {"a boat going down", kUnitBoat,
         [](DyingSaves& f) -> CUnit* {
             CBoat* boat = f.Boat(kShallows);
             if (!boat) return nullptr;
             f.Step();
             boat->Damage(100, f.Now());
             for (int i = 0; i < 30; ++i) f.Step();
             return boat->Sinking() && boat->mSinkDepth < 0.0 ? boat : nullptr;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rebuild();
        CUnit* unit = c.reach(*this);
        ASSERT_NE(unit, nullptr);
        // The dying unit the run is watched to the end of: for a squad its
        // first dying member.
        int32_t id = unit->mID;
        if (c.kind == kUnitSquad)
            for (const CSoldier* s : static_cast<CSquad*>(unit)->mMembers)
                if (s->mDying) {
                    id = s->mID;
                    break;
                }
        const Bytes saved = SavedBytes(*unit);
        ASSERT_FALSE(saved.empty());
        const double savedAt = Now();
        const std::string unsaved = StepToTheEnd(id);

        Rebuild();
        World().mWorldTime = savedAt;
        CUnit* loaded = LoadUnit(c.kind, saved);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(SavedBytes(*loaded), saved);
        const auto* body = dynamic_cast<const CSimpleUnit*>(World().getUnit(id));
        ASSERT_NE(body, nullptr) << "loaded dead";
        EXPECT_TRUE(body->mDying);
        const std::string again = StepToTheEnd(id);
        EXPECT_EQ(again, unsaved);
        EXPECT_NE(unsaved.find(c.kind == kUnitSquad ? "corpse" : "wreck"), std::string::npos) << unsaved;
    }
}

// A unit with no death under way is written as before deaths were kept
// (its death-follows byte 0), a dying one with the byte 1 and its death at
// the end. Records that hold no death load: a living unit as it was, a
// dying one dead, as they did before deaths were kept.
TEST_F(DyingSaves, UnitsNotDyingAreWrittenAsBeforeAndFormerRecordsLoad) {
    CSquad* squad = Squad(kField);
    CPlane* plane = Plane({600, 600});
    CBoat* boat = Boat(kShallows);
    ASSERT_TRUE(plane && boat);
    Step();
    CSoldier* soldier = Member(squad, 0);
    struct Case {
        const char* name;
        int32_t kind;
        CUnit* unit;
        // Where the class level that keeps the death starts.
        std::function<size_t()> level;
        std::function<void()> kill;
        size_t deathBytes;
    } cases[] = {
        {"soldier", kUnitSoldier, soldier, [&] { return LevelStart<CSimpleUnit>(*soldier); },
         [&] { soldier->Damage(100, Now()); }, 21},
        {"plane", kUnitPlane, plane, [&] { return LevelStart<CVehicle>(*plane); },
         [&] { plane->Damage(100, Now()); }, 89},
        {"boat", kUnitBoat, boat, [&] { return LevelStart<CVehicle>(*boat); }, [&] { boat->Damage(100, Now()); },
         32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes living = SavedBytes(*c.unit);
        ASSERT_EQ(living[c.level()], 0);
        std::unique_ptr<CUnit> read = Read(c.kind, living);
        ASSERT_NE(read, nullptr);
        EXPECT_FALSE(read->mDead);
        EXPECT_EQ(SavedBytes(*read), living);
        c.kill();
        Step();
        const Bytes dying = SavedBytes(*c.unit);
        ASSERT_EQ(dying[c.level()], 1);
        read = Read(c.kind, WithoutDeath(dying, c.level(), c.deathBytes));
        ASSERT_NE(read, nullptr);
        EXPECT_TRUE(read->mDead);
    }
}

// A death no unit could have saved is refused: an unknown kind of death, a
// pose or turn out of range, times that do not run forward or are not
// numbers, a death kept for a unit that is not dying.
TEST_F(DyingSaves, DamagedDeathsAreRefused) {
    CSquad* squad = Squad(kField);
    CPlane* plane = Plane({600, 600});
    CBoat* boat = Boat(kShallows);
    ASSERT_TRUE(plane && boat);
    Step();
    CSoldier* soldier = Member(squad, 0);
    soldier->Damage(100, Now());
    plane->Damage(100, Now());
    boat->Damage(100, Now());
    Step();
    // The dying byte: after the unit's record, the simple unit's version,
    // seen frame and hit points.
    const size_t dyingByte = LevelStart<CUnit>(*soldier) + 9;
    const size_t planeDying = LevelStart<CUnit>(*plane) + 9;
    const size_t boatDying = LevelStart<CUnit>(*boat) + 9;
    const Bytes dead = SavedBytes(*soldier), falling = SavedBytes(*plane), sinking = SavedBytes(*boat);
    ASSERT_EQ(falling[planeDying], 1);
    ASSERT_EQ(sinking[boatDying], 1);
    ASSERT_EQ(dead[dyingByte], 1);
    ASSERT_NE(Read(kUnitSoldier, dead), nullptr);
    ASSERT_NE(Read(kUnitPlane, falling), nullptr);
    ASSERT_NE(Read(kUnitBoat, sinking), nullptr);
    const double nan = std::nan("");
    struct Case {
        const char* name;
        int32_t kind;
        const Bytes& good;
        std::function<void(Bytes&)> spoil;
    } cases[] = {
        // The soldier's death: kind, start, end, pose (1 + 8 + 8 + 4 bytes).
        {"a death of kind 3", kUnitSoldier, dead, [](Bytes& b) { b[b.size() - 21] = 3; }},
        {"a death of kind 0", kUnitSoldier, dead, [](Bytes& b) { b[b.size() - 21] = 0; }},
        {"a pose beyond the ordinary deaths", kUnitSoldier, dead,
         [](Bytes& b) { StoreLE32(&b[b.size() - 4], 22); }},
        {"an end before the start", kUnitSoldier, dead,
         [](Bytes& b) { StoreLEDouble(&b[b.size() - 12], -1.0); }},
        {"a start that is no number", kUnitSoldier, dead,
         [&](Bytes& b) { StoreLEDouble(&b[b.size() - 20], nan); }},
        {"a soldier not dying", kUnitSoldier, dead, [&](Bytes& b) { b[dyingByte] = 0; }},
        // The plane's fall: start, three points, speed, two altitudes
        // (8 + 48 + 24 bytes), roll and pitch turns, roll back.
        {"ten half turns of roll", kUnitPlane, falling, [](Bytes& b) { StoreLE32(&b[b.size() - 9], 10); }},
        {"a crash altitude that is no number", kUnitPlane, falling,
         [&](Bytes& b) { StoreLEDouble(&b[b.size() - 17], nan); }},
        {"no glide", kUnitPlane, falling, [](Bytes& b) { StoreLEDouble(&b[b.size() - 33], 0.0); }},
        {"a plane not dying", kUnitPlane, falling, [&](Bytes& b) { b[planeDying] = 0; }},
        // The boat's sinking: start, two depths, pitch, roll.
        {"a pitch beyond a half turn", kUnitBoat, sinking, [](Bytes& b) { StoreLEFloat(&b[b.size() - 8], 4.0f); }},
        {"a depth that is no number", kUnitBoat, sinking,
         [&](Bytes& b) { StoreLEDouble(&b[b.size() - 16], nan); }},
        {"a boat not dying", kUnitBoat, sinking, [&](Bytes& b) { b[boatDying] = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = c.good;
        c.spoil(bytes);
        EXPECT_EQ(Read(c.kind, bytes), nullptr);
    }
}

}  // namespace
