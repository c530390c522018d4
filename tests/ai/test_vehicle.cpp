// The vehicle kinds: construction from the models pool and its refusals,
// footprint and bounds, the towed part, registration with numbered names,
// the answers other units ask, the saved record, and the units factory.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>

#include "Engine/scene/UnitServices.h"
#include "Engine/units/Squad.h"
#include "Engine/units/Target.h"
#include "tests/ai/VehicleTestEnv.h"
#include "tests/models/ModelsTestUtil.h"
#include "tests/support/LevelBuilder.h"

namespace {

using VehicleTest = VehicleUnitTest;
constexpr double kPi = std::numbers::pi;

// A vehicle that accepts every path order, so the queue shows what was posted.
template <class Base>
struct Obedient : Base {
    using Base::Base;
    // An accepted order stays in the queue. Without these two answers a test could not tell an
    // order that was never posted from one that was posted and refused.
    bool OnPath(double, const Point2d&, double) override { return true; }
    bool OnRotate(double, float) override { return true; }
};

TEST_F(VehicleTest, KindsAndTypeFlags) {
    struct Case {
        int32_t kind;
        const char16_t* type;
        int32_t flag;
    } cases[] = {
        {kUnitTank, u"tank", kTypeTank},
        {kUnitTruck, u"truck", kTypeTruck},
        {kUnitArmoredCar, u"car", kTypeArmoredCar},
        {kUnitGun, u"gun", kTypeGun},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        auto v = MakeVehicle(c.kind, c.type, {10, 20}, 0.5f);
        ASSERT_NE(v, nullptr);
        // A vehicle inherits mKind twice, as an AI object and as a quadtree item, and the two mean
        // different things. The name has to be qualified; mPosition is in the same position.
        EXPECT_EQ(v->CAIObject::mKind, c.kind);
        EXPECT_EQ(v->mTypeFlag, c.flag);
        EXPECT_EQ(v->CQuadTreeItem::mKind, CVehicle::kItemKind);
        EXPECT_EQ(v->GetTree(), world.getVehicleTree());
        // The vehicle points at the pool's info and does not copy it, so a change to the info
        // reaches vehicles already made.
        EXPECT_EQ(v->mpInfo, pool.mVehicleInfos[String(c.type)].get());
        EXPECT_EQ(v->mSupply.mAmmo, 40.0f);
        EXPECT_EQ(v->mSupply.mFuel, 200.0f);
        // No explosion is set: DBL_MAX lies beyond any time the world's clock reaches.
        EXPECT_EQ(v->mExplodeTime, DBL_MAX);
        EXPECT_EQ(v->mCrewId, -1);
        EXPECT_EQ(v->mPassengersId, -1);
        EXPECT_EQ(v->mMoveTasks.mOwner, v.get());
        EXPECT_TRUE(v->mSwayTasks.mSilent && v->mIncomingShells.mSilent && !v->mMoveTasks.mSilent);
        // Skill values from level 0 of the type's table (vigilance starts at level 1).
        EXPECT_EQ(v->mSkillValues[kSkillDrive], 8.0f);
        // This is the number GetViewRange answers in full light, as the test Answers shows.
        EXPECT_EQ(v->mSkillValues[kSkillVigilance], 410.0f);
        EXPECT_EQ(v->mStealthPoints, 30u);
        EXPECT_EQ(v->GetTypeName(), WString(c.type));
    }
    // CArmoredCar derives from CTank, so a dynamic_cast to CTank matches armoured cars as well.
    EXPECT_NE(dynamic_cast<CTank*>(MakeVehicle(kUnitArmoredCar, u"car").get()), nullptr);
    // Squads and planes are unit kinds but not vehicle kinds. They are refused here even with a
    // type that has a model, a wreck and an info.
    EXPECT_EQ(MakeVehicle(kUnitSquad, u"tank"), nullptr);
    EXPECT_EQ(MakeVehicle(kUnitPlane, u"tank"), nullptr);
}

// A type without model, wreck or info makes no vehicle, says so in the crash
// log, stays out of the tree and is never registered.
TEST_F(VehicleTest, MissingPartsRefused) {
    struct Case {
        const char16_t* type;
        const char* line;
    } cases[] = {
        {u"unknown", "Unknown or not loaded model - unknown. CRASH possible"},
        {u"no_wreck", "Unknown or not loaded dead model - no_wreck. CRASH possible"},
        {u"no_info", "Vehicle info not found for no_info. CRASH possible"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Only what is written after this length is searched, so a line left by another case or
        // test does not count.
        const size_t before = modeltest::ReadLog("Crash.log").size();
        EXPECT_EQ(MakeVehicle(kUnitTank, c.type), nullptr);
        EXPECT_NE(modeltest::ReadLog("Crash.log").substr(before).find(c.line), std::string::npos);
        // MakeVehicle answers null, but a constructor cannot, so a vehicle built directly exists
        // without its parts. IsValid tells the two apart, and AddToWorld must leave such a vehicle
        // at id -1 and out of the list.
        CTank invalid(nullptr, {}, 0.0f, WString(c.type));
        EXPECT_FALSE(invalid.IsValid());
        EXPECT_EQ(invalid.GetTree(), nullptr);
        invalid.mName = u"x";
        invalid.AddToWorld(&world);
        EXPECT_EQ(invalid.mID, -1);
        EXPECT_EQ(world.mVehicleList.Size(), 0u);
    }
    // A missing transport model is only logged.
    gun->mTransportModel = u"no_such_tractor";
    const size_t before = modeltest::ReadLog("Crash.log").size();
    auto towed = MakeVehicle(kUnitGun, u"gun");
    ASSERT_NE(towed, nullptr);
    EXPECT_EQ(towed->mpTransportModelInstance, nullptr);
    EXPECT_NE(modeltest::ReadLog("Crash.log").substr(before).find(
                  "Unknown or not loaded transport model - no_such_tractor. CRASH possible"),
              std::string::npos);
}

// Unnamed vehicles take the icon and a number the world counts: different
// within a run, the same in the next run of the level.
TEST_F(VehicleTest, AutomaticNames) {
    auto run = [&] {
        std::vector<std::string> names;
        // One counter serves all kinds, so the gun that follows two tanks gets number 3 and not 1.
        for (int32_t kind : {kUnitTank, kUnitTank, kUnitGun}) {
            auto v = MakeVehicle(kind, kind == kUnitGun ? u"gun" : u"tank");
            // AddToWorld gives the vehicle its name and id and files it in the world's vehicle
            // list, which owns it from then on.
            v->AddToWorld(&world);
            EXPECT_GE(v->mID, AUnitWorld::kFirstUnitId);
            EXPECT_EQ(world.getUnit(v->mID), v.get());
            names.push_back(v->mName.ToUtf8());
            v.release();  // the world's vehicle list owns it now
        }
        return names;
    };
    const auto first = run();
    EXPECT_EQ(first, (std::vector<std::string>{"icon_tank_1", "icon_tank_2", "icon_gun_3"}));
    EXPECT_EQ(world.mTanks.size(), 2u);
    EXPECT_EQ(world.mGuns.size(), 1u);
    // Clears out the vehicles and sets the name counter back. If the counter ran on, the second
    // run would begin with icon_tank_4.
    world.clear();
    EXPECT_EQ(run(), first);
    // A named vehicle keeps its name.
    auto named = MakeVehicle(kUnitTank, u"tank");
    named->mName = String(u"bravo");
    named->AddToWorld(&world);
    EXPECT_EQ(named->mName, String(u"bravo"));
    // The world's list owns the vehicle now; without the release the unique_ptr would delete it as
    // well.
    named.release();
}

TEST_F(VehicleTest, FootprintAndBounds) {
    auto v = MakeVehicle(kUnitTank, u"tank", {100, 50}, 0.0f);
    OrientedRect f;
    v->GetFootprint(f);
    EXPECT_EQ(f.centre, (Point2d{100, 50}));
    EXPECT_EQ(f.heading, 0.0f);
    EXPECT_EQ(f.length, 6.0);
    EXPECT_EQ(f.width, 3.0);
    // The radius is half the diagonal of the 6 by 3 footprint: sqrt(36 + 9) / 2, about 3.35.
    EXPECT_DOUBLE_EQ(f.radius, std::sqrt(45.0) / 2.0);
    // No terrain: ground 0, the box 3 high.
    EXPECT_EQ(v->mBounds.min, Vector3(97.0f, 48.5f, 0.0f));
    EXPECT_EQ(v->mBounds.max, Vector3(103.0f, 51.5f, 3.0f));
    // Driving backwards turns the footprint by half a turn, so heading 0 is reported as pi.
    v->mReverse = true;
    v->GetFootprint(f);
    EXPECT_FLOAT_EQ(f.heading, float(kPi));
    // A NaN must not get into mRotation, from where it would spread to the sines and cosines taken
    // of the heading.
    v->SetRotation(std::nanf(""));
    EXPECT_EQ(v->mRotation, 0.0f);
    v->PlaceAt(7, {10, 20}, 1.0f);
    EXPECT_EQ(v->CAIObject::mPosition, (Point2d{10, 20}));
    EXPECT_EQ(v->mRotation, 1.0f);
    // A rectangle of 5 around the new place (10, 20), far from the former (100, 50): PlaceAt has
    // to refile the vehicle in the tree as well as move it.
    Rect2d around{5, 15, 15, 25};
    // The tree holds the quadtree part of the vehicle. With several base classes its address may
    // differ from that of the vehicle, so the cast is what makes the comparison right.
    EXPECT_EQ(world.getVehicleTree()->QueryRect(around), static_cast<CQuadTreeItem*>(v.get()));
}

// The towed part trails 3 behind a hitch 3 behind the vehicle, pointing
// away from it, through moves and turns; placing it sets it 6 behind.
TEST_F(VehicleTest, TowedPartFollows) {
    auto v = MakeVehicle(kUnitGun, u"gun", {0, 0}, 0.0f);
    EXPECT_NE(v->mpTransportModelInstance, nullptr);
    EXPECT_EQ(v->GetMaxSpeed(), 2.0);
    // Turning the mode on raises the speed limit from 2 to 12 and lays the towed part straight
    // behind: at (0, 0) with heading 0 the hitch is at (-3, 0) and the part at (-6, 0).
    v->SetTransportMode(true);
    EXPECT_DOUBLE_EQ(v->GetMaxSpeed(), 12.0);
    EXPECT_EQ(v->mTowPos, (Point2d{-6, 0}));
    EXPECT_FLOAT_EQ(v->mTowRot, float(kPi));
    // A step changes either the place or the heading, never both, so that driving and turning on
    // the spot are seen apart. The turn from 0.8 to -2.0 is a large one made in a single step.
    struct Step {
        Point2d position;
        float heading;
    } steps[] = {{{5, 0}, 0.0f}, {{5, 0}, 0.8f}, {{9, 4}, 0.8f}, {{9, 4}, -2.0f}, {{-3, 7}, -2.0f}};
    for (const Step& s : steps) {
        v->SetPosition(s.position);
        v->SetRotation(s.heading);
        // The expected hitch is worked out from the vehicle's place and heading alone, independent
        // of anything the vehicle stores about its towed part.
        const Point2d hitch{s.position.x - 3.0 * std::cos(s.heading), s.position.y - 3.0 * std::sin(s.heading)};
        EXPECT_NEAR(Distance(hitch, v->mTowPos), 3.0, 1e-6);
        // Checks the tow heading against the tow place: 3 along mTowRot from the hitch must land
        // on the part. The tolerance is wider than above because the heading is a float.
        const Point2d along{hitch.x + 3.0 * std::cos(v->mTowRot), hitch.y + 3.0 * std::sin(v->mTowRot)};
        EXPECT_NEAR(Distance(along, v->mTowPos), 0.0, 1e-5);
    }
    v->SetTransportMode(false);
    EXPECT_EQ(v->GetMaxSpeed(), 2.0);
    const Point2d tow = v->mTowPos;
    v->SetPosition({50, 50});
    EXPECT_EQ(v->mTowPos, tow);  // not dragged any more
    // The unload point is the same geometry.
    v->SetRotation(float(kPi / 2));
    // At (50, 50) with heading pi / 2 the vehicle looks along +y, so 6 behind it is (50, 44).
    v->UpdateUnloadPoint();
    EXPECT_NEAR(v->mTowPos.x, 50.0, 1e-5);
    EXPECT_NEAR(v->mTowPos.y, 44.0, 1e-5);
    // The heading is not brought back into a range: pi / 2 + pi stays about 4.71.
    EXPECT_FLOAT_EQ(v->mTowRot, float(kPi / 2) + 3.1415927f);
}

// A truck ignores the final heading of a move-and-turn request.
TEST_F(VehicleTest, TruckMoveAndTurnOnlyMoves) {
    Obedient<CTruck> truck(nullptr, {0, 0}, 0.0f, WString(u"truck"));
    Obedient<CTank> tank(nullptr, {0, 0}, 0.0f, WString(u"tank"));
    // The last argument asks for heading 1.0 on arrival. The tank queues a path and then a turn,
    // the truck the path alone.
    truck.MoveToAndTurn(0.0, {10, 10}, 1.0f);
    tank.MoveToAndTurn(0.0, {10, 10}, 1.0f);
    ASSERT_EQ(truck.mOrders.Size(), 1);
    EXPECT_EQ(truck.mOrders.Front()->mType, kTgtPath);
    EXPECT_EQ(tank.mOrders.Size(), 2);
}

TEST_F(VehicleTest, Answers) {
    auto v = MakeVehicle(kUnitTank, u"tank");
    EXPECT_FALSE(v->NeedsRepair());
    // Either reason is enough by itself: 90 of 100 hit points without damage, or a damage flag at
    // full hit points. RepairAll has to clear the flag too.
    v->mHitPoints = 90;
    EXPECT_TRUE(v->NeedsRepair());
    v->mHitPoints = 100;
    v->mDamageFlags = dmgTurret;
    EXPECT_TRUE(v->NeedsRepair());
    v->RepairAll();
    EXPECT_FALSE(v->NeedsRepair());

    EXPECT_FALSE(v->IsSoftTarget());  // front armour 5
    EXPECT_TRUE(MakeVehicle(kUnitTruck, u"truck")->IsSoftTarget());  // 3
    EXPECT_DOUBLE_EQ(v->GetPassengerCoverBonus(), 2.0 * 1.5);
    EXPECT_DOUBLE_EQ(v->GetViewRange(), 410.0);  // full light
    EXPECT_EQ(v->GetAttackRange(), 300.0);
    EXPECT_EQ(v->GetAttackRangeFor(nullptr), 300.0);
    // The score falls with distance, from 100 on the spot to 10 at the edge of the view range,
    // 410.
    EXPECT_EQ(v->GetSpotScore(0.0), 100u);
    EXPECT_EQ(v->GetSpotScore(410.0), 10u);
    // Darkness halves the view range: 410 becomes 205.
    world.mIllumination = 0.0;
    EXPECT_DOUBLE_EQ(v->GetViewRange(), 205.0);
    // A neutral vehicle neither sees nor attacks, so both ranges are 0. Its spot score is 0 even
    // at distance 1, where another side's would be near 100.
    v->mSide = kSideNeutral;
    EXPECT_EQ(v->GetViewRange(), 0.0);
    EXPECT_EQ(v->GetAttackRange(), 0.0);
    EXPECT_EQ(v->GetSpotScore(1.0), 0u);

    EXPECT_TRUE(v->IsTransport());
    EXPECT_FALSE(v->HasFreeCrew());
    EXPECT_FALSE(v->IsInCover());
    v->mDugIn = true;
    EXPECT_TRUE(v->IsInCover());
    std::vector<CUnit*> drawn;
    v->CollectForDraw(drawn);
    EXPECT_EQ(drawn, std::vector<CUnit*>{v.get()});
    EXPECT_FALSE(v->OnLoadInVeh(0.0, 1, false, nullptr, 0.0));
    EXPECT_TRUE(v->GetRoadMove() == false);
    v->SetRoadMove(true);
    EXPECT_TRUE(v->GetRoadMove());
    EXPECT_EQ(v->GetSkills(), &v->mSkills);
    EXPECT_EQ(v->GetSupplyState(), &v->mSupply);
}

// Movement is blocked by drive damage and by crew places without a crew;
// a blocked vehicle has no depth or frontage.
TEST_F(VehicleTest, MovementBlocked) {
    auto v = MakeVehicle(kUnitTank, u"tank");
    struct Case {
        const char* name;
        uint32_t damage;
        int32_t crewPlaces;
        bool blocked;
    } cases[] = {
        {"intact", 0, 0, false},         {"left track", dmgLeftTrack, 0, true}, {"right track", dmgRightTrack, 0, true},
        {"engine", dmgEngine, 0, true},  {"stunned", dmgStunned, 0, true},      {"turret only", dmgTurret, 0, false},
        {"burning", dmgBurning, 0, false}, {"crew left", 0, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        v->mDamageFlags = c.damage;
        // Crew places are read from the model, so the case sets them there. With 4 places and
        // mCrewId still at -1 there is nobody to drive, which blocks the vehicle without any
        // damage.
        v->mpModelInstance->getAModel()->mCrewCount = c.crewPlaces;
        EXPECT_EQ(v->GetCrewPlaces(), c.crewPlaces);
        EXPECT_EQ(v->IsMovementBlocked(), c.blocked);
        EXPECT_EQ(v->GetDepth(), c.blocked ? 0.0 : 18.0);
        EXPECT_EQ(v->GetFrontage(), c.blocked ? 0.0 : 3.0);
    }
    // A crew squad aboard: not blocked while it is idle, blocked while busy.
    AddSquad(u"crew", 4);
    auto* crew = new CSquad(nullptr, {0, 0}, 0.0f, String(u"crew"));
    crew->mName = String(u"crew");
    crew->AddToWorld(&world);
    // A vehicle joins its list within AddToWorld; a squad is filed in its own list by this further
    // call.
    world.addToKindList(crew);
    v->mDamageFlags = 0;
    // The model still has the 4 crew places of the last case, so the crew alone decides from here
    // on.
    v->mCrewId = crew->mID;
    EXPECT_FALSE(v->IsMovementBlocked());
    // An order for a single member is enough to make the crew busy.
    crew->mMembers[0]->AddPath({5, 5}, 0, 0.0);
    EXPECT_TRUE(v->IsMovementBlocked());
}

TEST_F(VehicleTest, UnitViewOfAVehicle) {
    auto v = MakeVehicle(kUnitGun, u"gun", {30, 40}, 0.25f);
    v->AddToWorld(&world);
    CVehicle* raw = v.release();
    UnitView view;
    ASSERT_TRUE(UnitServices().getUnit(raw->mID, &view));
    EXPECT_EQ(view.kind, kUnitGun);
    EXPECT_EQ(view.typeFlag, kTypeGun);
    EXPECT_EQ(view.rotation, 0.25f);
    EXPECT_EQ(view.turnToMake, 0.0f);  // no movement planned
    // The unit's place has two coordinates; the view adds the ground height, 0 without terrain.
    EXPECT_EQ(view.position, Vector3(30, 40, 0));
}

// Every field of the fixed part survives a round trip; the lean does not.
TEST_F(VehicleTest, RecordRoundTrip) {
    // The fields below get values that a freshly built vehicle does not have, so a field that Load
    // skips comes out different when the copy is saved again.
    auto v = MakeVehicle(kUnitTank, u"tank", {12, 34}, 0.75f);
    v->mGunFired = true;
    v->mGunShotPoint = Vector3(1, 2, 3);
    v->mMGunFiring = true;
    v->mMGunShotPoint = Vector3(4, 5, 6);
    v->mDamageFlags = dmgTurret | dmgBurning;
    v->mSalvoFired = true;
    v->mSalvoPoint = Vector3(7, 8, 9);
    v->mLightTarget = v->mKeepWeaponChoice = v->mTurretTurned = true;
    v->mGunPitch = 0.1f;
    v->mTurretYaw = -0.2f;
    v->mReloadTime = 12.5;
    v->mRecoil = 0.3f;
    v->mSpareU8 = true;
    v->mTrackLeft = 100.25;
    v->mTrackRight = 99.75;
    v->mSpeed = 4.5;
    v->mSwayPitch = 0.01;
    v->mSwayRoll = -0.02;
    v->mMoveState = 2;
    v->mSupply.mAmmo = 17.0f;
    v->mReverse = v->mRoadMove = v->mDugIn = true;
    v->mCrewId = 300;
    v->mPassengersId = 301;
    v->mDugInHeading = 1.25f;
    v->mExplodeTime = 77.0;
    v->mSkills.mPoints[kSkillShot] = 55.0f;
    // Only the level is set here; the skill value still stands at the 8 of level 0. Load applies
    // the saved level, which is why the copy answers 10 further down.
    v->mSkills.mLevels[kSkillDrive] = 2;
    v->mTransportMode = true;
    v->mTowPos = {5, 6};
    v->mTowRot = 2.5f;
    v->mLean = 0.4f;
    v->mStealthPoints = 11;  // worn down by an observer
    // Waiting its turn at a narrow, its clock running since t = 5 at the
    // mark it last made progress from.
    v->MotionState().SetWait(traffic::Wait::ForNarrow(2, 1));
    const CTargetPath drive({90, 34}, 0.0);
    // The first call starts the clock at 5 and puts the mark at (12.5, 33). The second place is
    // only 0.5 away, too little for progress, so both the time and the mark stay.
    v->MotionState().WatchProgress(5.0, &drive, {12.5, 33.0});
    v->MotionState().WatchProgress(6.0, &drive, {13.0, 33.0});

    const Bytes bytes = SavedBytes(*v);
    // Saves the unit part alone to learn where the vehicle's own part begins. The same offset
    // finds the version byte further down.
    CSaveBuffer base;
    ASSERT_TRUE(base.Reset(true));
    ASSERT_TRUE(v->CSimpleUnit::Save(&base));
    // A name takes 4 bytes for its length and 2 for each character: 4 + 2 * 4 = 12 for "tank".
    const size_t name = 4 + 2 * std::u16string(u"tank").size();
    // The record is the unit part, the fixed part, the motion state and the model name, in that
    // order. A field added to the fixed part has to go into kFixedBytes as well, or this check
    // fails.
    EXPECT_EQ(bytes.size() - base.GetSize() - name, CVehicle::kFixedBytes + traffic::Motion::kSavedBytes);

    CSaveBuffer in;
    AssignBytes(in, bytes);
    CTank loaded;
    ASSERT_TRUE(loaded.Load(&in));
    EXPECT_EQ(in.Remaining(), 0u);
    // Comparing the bytes of a second save covers the saved fields at once; the lines that follow
    // look at what is not in the bytes or is worked out on loading.
    EXPECT_EQ(SavedBytes(loaded), bytes);
    EXPECT_EQ(loaded.mLean, 0.0f);
    EXPECT_EQ(loaded.mStealthPoints, 11u);
    EXPECT_EQ(loaded.MotionState().Waiting(), traffic::Wait::ForNarrow(2, 1));
    EXPECT_TRUE(loaded.MotionState().ClockRuns());
    EXPECT_EQ(loaded.MotionState().LastProgress(60.0), 5.0);
    EXPECT_EQ(loaded.MotionState().ProgressMark(), (Point2d{12.5, 33.0}));
    // The loaded order is another object: the clock watches it on, from its
    // saved mark, and a move of 2 m from there is progress.
    const CTargetPath reloaded({90, 34}, 0.0);
    // 13.5 is 1 from the mark at 12.5, so the time stays at 5; 14.5 is 2 from it and moves the
    // time on to 8. The distance counts from the mark and not from the place seen last, otherwise
    // neither step would be enough.
    loaded.MotionState().WatchProgress(7.0, &reloaded, {13.5, 33.0});
    EXPECT_EQ(loaded.MotionState().LastProgress(7.0), 5.0);
    loaded.MotionState().WatchProgress(8.0, &reloaded, {14.5, 33.0});
    EXPECT_EQ(loaded.MotionState().LastProgress(8.0), 8.0);

    // Older records load the same vehicle with no wait and no clock (it
    // starts at the first step): version 0 as it is, version 1 with the
    // wait for a way round it kept then (read and dropped), version 2
    // without the motion state.
    const size_t at = base.GetSize();
    // Start of the motion state, directly behind the fixed part. The older records are cut at this
    // point.
    const auto motion = bytes.begin() + std::ptrdiff_t(at + CVehicle::kFixedBytes);
    // Becomes what an older record should turn into when it is saved again: the present record
    // with the motion state of a fresh vehicle written over its own. The sizes agree, so the name
    // behind it does not move.
    Bytes expected = bytes;
    {
        CTank plain;
        CSaveBuffer motionBytes;
        ASSERT_TRUE(motionBytes.Reset(true));
        ASSERT_TRUE(plain.MotionState().Save(&motionBytes));
        ASSERT_EQ(motionBytes.GetSize(), traffic::Motion::kSavedBytes);
        std::copy(motionBytes.GetData(), motionBytes.GetData() + motionBytes.GetSize(),
                  expected.begin() + (motion - bytes.begin()));
    }
    for (uint8_t version : {uint8_t(0), uint8_t(1), uint8_t(2)}) {
        SCOPED_TRACE(int(version));
        Bytes older(bytes.begin(), motion);
        // Joins the name directly to the fixed part, which leaves the motion state out.
        older.insert(older.end(), motion + traffic::Motion::kSavedBytes, bytes.end());
        older[at] = version;
        // Version 1 alone has kOldWaitBytes between the fixed part and the name. They are filled
        // with 0x40 so that any use of them would show; only their length may matter.
        if (version == 1)
            older.insert(older.begin() + std::ptrdiff_t(at + CVehicle::kFixedBytes), CVehicle::kOldWaitBytes, 0x40);
        AssignBytes(in, older);
        CTank fromOlder;
        ASSERT_TRUE(fromOlder.Load(&in));
        EXPECT_EQ(in.Remaining(), 0u);
        EXPECT_EQ(fromOlder.mTowRot, 2.5f);
        EXPECT_EQ(fromOlder.MotionState().Waiting(), traffic::Wait::None());
        EXPECT_FALSE(fromOlder.MotionState().ClockRuns());
        // The older record brings no clock, so the first watch, at 70, starts it, and asked at 75
        // it answers 70.
        fromOlder.MotionState().WatchProgress(70.0, &reloaded, {12, 34});
        EXPECT_EQ(fromOlder.MotionState().LastProgress(75.0), 70.0) << "the clock starts at the first step";
        // The watch above changed the motion state; it has to be fresh again before the bytes can
        // match expected.
        fromOlder.MotionState().Reset();
        EXPECT_EQ(SavedBytes(fromOlder), expected);
    }
    // The record holds only the model's name. Load finds the model in the pool by it, so both
    // vehicles share one model object.
    EXPECT_EQ(loaded.mpModelInstance->getAModel(), v->mpModelInstance->getAModel());
    EXPECT_EQ(loaded.mpInfo, tank);
    EXPECT_EQ(loaded.mSkillValues[kSkillDrive], 10.0f);  // level 2 applied
    EXPECT_EQ(loaded.GetTree(), world.getVehicleTree());
}

// Each kind goes through the factory: the saved kind picks the class.
TEST_F(VehicleTest, FactoryLoadsByKind) {
    struct Case {
        int32_t kind;
        const char16_t* type;
        // typeid compares the exact class. A dynamic_cast to CTank would also accept an armoured
        // car and hide a wrong choice by the factory.
        std::function<bool(CUnit*)> isClass;
    } cases[] = {
        {kUnitTank, u"tank", [](CUnit* u) { return typeid(*u) == typeid(CTank); }},
        {kUnitTruck, u"truck", [](CUnit* u) { return typeid(*u) == typeid(CTruck); }},
        {kUnitArmoredCar, u"car", [](CUnit* u) { return typeid(*u) == typeid(CArmoredCar); }},
        {kUnitGun, u"gun", [](CUnit* u) { return typeid(*u) == typeid(CGun); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        auto v = MakeVehicle(c.kind, c.type);
        const Bytes bytes = SavedBytes(*v);
        CSaveBuffer in;
        AssignBytes(in, bytes);
        int32_t kind = -1;
        // The peek leaves the read position where it was, so LoadUnit below still finds the whole
        // record in the same buffer.
        ASSERT_TRUE(PeekSavedKind(in, kind));
        EXPECT_EQ(kind, c.kind);
        std::unique_ptr<CUnit> loaded = LoadUnit(in);
        ASSERT_NE(loaded, nullptr);
        EXPECT_TRUE(c.isClass(loaded.get()));
        EXPECT_EQ(SavedBytes(*loaded), bytes);
    }
    // Soldiers and squads too.
    auto soldier = Make({1, 2});
    CSaveBuffer in;
    const Bytes soldierBytes = SavedBytes(*soldier);
    AssignBytes(in, soldierBytes);
    auto loaded = LoadUnit(in);
    ASSERT_NE(loaded, nullptr);
    EXPECT_NE(dynamic_cast<CSoldier*>(loaded.get()), nullptr);
    CSquad squad(nullptr, {5, 5}, 0.0f, String(u"default"));
    const Bytes squadBytes = SavedBytes(squad);
    AssignBytes(in, squadBytes);
    loaded = LoadUnit(in);
    ASSERT_NE(loaded, nullptr);
    EXPECT_NE(dynamic_cast<CSquad*>(loaded.get()), nullptr);
    for (int32_t kind : {7, -1})
        EXPECT_EQ(NewUnitOfKind(kind), nullptr) << kind;
    // Ten bytes end before the saved kind, so the peek fails and LoadUnit has nothing to choose a
    // class by.
    const uint8_t shortRecord[10] = {};
    AssignBytes(in, Bytes(shortRecord, shortRecord + sizeof shortRecord));
    int32_t kind = 0;
    EXPECT_FALSE(PeekSavedKind(in, kind));
    EXPECT_EQ(LoadUnit(in), nullptr);
}

TEST_F(VehicleTest, RecordRefusals) {
    auto v = MakeVehicle(kUnitTruck, u"truck");
    const Bytes good = SavedBytes(*v);
    CSaveBuffer base;
    ASSERT_TRUE(base.Reset(true));
    ASSERT_TRUE(v->CSimpleUnit::Save(&base));
    // The unit part ends here, and the first byte of the vehicle's own part is its version.
    const size_t version = base.GetSize();
    // Counted back from the end of the fixed part: 21 bytes follow the skills image, and the image
    // itself is 56 long. A field added behind the skills changes the 21, and the level case would
    // then spoil another byte.
    const size_t skills = version + CVehicle::kFixedBytes - 21 - 56;  // the skills image
    struct Case {
        const char* name;
        // Gets a fresh vehicle and a copy of the good record. It either patches the bytes or
        // changes the vehicle and saves it again, which suits changes that are hard to place by
        // offset.
        std::function<void(CVehicle&, Bytes&)> spoil;
    } cases[] = {
        {"version", [&](CVehicle&, Bytes& b) { b[version] = CVehicle::kVersion + 1; }},
        {"squad kind", [](CVehicle& s, Bytes& b) {
             s.CAIObject::mKind = kUnitSquad;
             b = SavedBytes(s);
         }},
        {"plane kind", [](CVehicle& s, Bytes& b) {
             s.CAIObject::mKind = kUnitPlane;
             b = SavedBytes(s);
         }},
        {"skill level 7", [&](CVehicle&, Bytes& b) { b[skills + 36] = 7; }},
        // The motion state after the fixed part: a wait of no kind known,
        // a clock neither running nor stopped.
        {"wait kind 5", [&](CVehicle&, Bytes& b) { b[version + CVehicle::kFixedBytes] = 5; }},
        {"wait kind 255", [&](CVehicle&, Bytes& b) { b[version + CVehicle::kFixedBytes] = 255; }},
        {"clock flag 2", [&](CVehicle&, Bytes& b) { b[version + CVehicle::kFixedBytes + 1] = 2; }},
        {"unknown model", [](CVehicle&, Bytes& b) {
             // The name ends the record with two bytes for each character, low byte first, so the
             // last letter is the second byte from the end.
             b[b.size() - 2] = 'X';  // "truck" -> "trucX"
         }},
        {"no wreck model", [](CVehicle& s, Bytes& b) {
             // The model object is shared with other vehicles of the type, so its name is changed
             // only for the length of one save and then put back for the cases that follow.
             s.mpModelInstance->getAModel()->mModelName = u"no_wreck";
             b = SavedBytes(s);
             s.mpModelInstance->getAModel()->mModelName = u"truck";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = MakeVehicle(kUnitTruck, u"truck");
        Bytes bytes = good;
        c.spoil(*s, bytes);
        CSaveBuffer in;
        AssignBytes(in, bytes);
        CTruck loaded;
        const size_t logged = modeltest::ReadLog("AI.log").size();
        EXPECT_FALSE(loaded.Load(&in));
        // Only the cases that spoil the motion state are tied to a log line; for the others the
        // refusal itself is what counts.
        if (std::string(c.name).starts_with("wait") || std::string(c.name).starts_with("clock")) {
            EXPECT_NE(modeltest::ReadLog("AI.log").substr(logged).find("wait of unknown kind"), std::string::npos);
        }
    }
    // Every truncation fails cleanly.
    for (size_t n = 0; n < good.size(); ++n) {
        CSaveBuffer in;
        AssignBytes(in, Bytes(good.begin(), good.begin() + std::ptrdiff_t(n)));
        CTruck loaded;
        // An ASSERT, so that the first length accepted ends the test instead of filling the output
        // with one failure per byte.
        ASSERT_FALSE(loaded.Load(&in)) << n;
    }
    // Without a model there is nothing to name: logged, refused.
    CTank bare;
    const size_t before = modeltest::ReadLog("Crash.log").size();
    EXPECT_TRUE(SavedBytes(bare).empty());
    EXPECT_NE(modeltest::ReadLog("Crash.log").substr(before).find("impossible, mpModelInstance"), std::string::npos);
}

TEST_F(VehicleTest, SalvoCopyAndModelLifetime) {
    auto v = MakeVehicle(kUnitTruck, u"truck");
    const CRocketSalvo* shared = pool.mVehicleModels[String(u"truck")]->mRocketSalvo.get();
    ASSERT_NE(v->mpSalvo, nullptr);
    EXPECT_NE(v->mpSalvo.get(), shared);
    // The copy goes one level deeper than the salvo: the shell is the vehicle's own too, while its
    // values still agree with the pool's.
    EXPECT_NE(v->mpSalvo->mShell.get(), shared->mShell.get());
    EXPECT_EQ(v->mpSalvo->mRocketsPerSalvo, 4);
    EXPECT_EQ(v->mpSalvo->mInterval, 0.5);
    EXPECT_EQ(v->mpSalvo->mShell->mPower, 80.0);
    EXPECT_EQ(v->mpSalvo->mRunning, 0);
    EXPECT_EQ(MakeVehicle(kUnitTank, u"tank")->mpSalvo, nullptr);
    EXPECT_NE(MakeVehicle(kUnitTank, u"tank")->mpGun, nullptr);
    // The season change drops the pool's models; the vehicle keeps its own.
    pool.ClearModels();
    // The pool holds its models by shared_ptr. The vehicle's instance has to keep a share as well,
    // or the model would be destroyed by ClearModels.
    ASSERT_NE(v->mpModelInstance->getAModel(), nullptr);
    EXPECT_EQ(v->mpModelInstance->getAModel()->mModelName, u"truck");
}

// ---- the squad with its vehicle

class SquadVehicleTest : public VehicleUnitTest {
protected:
    // A registered squad of count rifle men and a registered tank; both
    // owned by the world.
    void SetUp() override {
        VehicleUnitTest::SetUp();
        AddSquad(u"riders", 3);
        squad = new CSquad(nullptr, {0, 0}, 0.0f, String(u"riders"));
        squad->mName = String(u"riders");
        squad->AddToWorld(&world);
        world.addToKindList(squad);
        // Released at once because AddToWorld below hands the vehicle to the world's list.
        vehicle = MakeVehicle(kUnitTank, u"tank").release();
        // A player other than 0, so that a vehicle passing to player 0 can be seen in
        // EmptiedCrewLeavesItsVehicle.
        vehicle->mPlayer = 1;
        vehicle->AddToWorld(&world);
    }
    CSquad* squad = nullptr;
    CVehicle* vehicle = nullptr;
};

TEST_F(SquadVehicleTest, CoverFactorTakesThePassengerBonus) {
    EXPECT_EQ(squad->GetCoverFactor(), 1.0);
    squad->mTransportId = vehicle->mID;
    EXPECT_DOUBLE_EQ(squad->GetCoverFactor(), 2.0 * 1.5);
    // 9999 names no unit. The squad keeps an id and not a pointer, so a transport that no longer
    // exists gives the plain factor 1.0.
    squad->mTransportId = 9999;
    EXPECT_EQ(squad->GetCoverFactor(), 1.0);
}

TEST_F(SquadVehicleTest, RidersOutOfSight) {
    CSoldier* rider = squad->mMembers[0];
    struct Case {
        const char* name;
        // The rider is hidden only when four things hold together: aboard, without orders, with a
        // transport, and that transport being towed. The cases after the first break one of them
        // at a time.
        bool inVehicle, busy, transport, towed, hidden;
    } cases[] = {
        {"aboard an idle towed transport", true, false, true, true, true},
        {"on foot", false, false, true, true, false},
        {"with orders", true, true, true, true, false},
        {"no transport", true, false, false, true, false},
        {"transport not towed", true, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rider->mInVehicle = c.inVehicle;
        // The rider is shared by the cases, so orders of the round before must go; otherwise the
        // case with orders would keep the later ones busy.
        rider->ClearOrders();
        if (c.busy) rider->AddPath({1, 1}, 0, 0.0);
        squad->mTransportId = c.transport ? vehicle->mID : -1;
        vehicle->mTransportMode = c.towed;
        EXPECT_EQ(rider->RidesOutOfSight(), c.hidden);
    }
}

// The repair ends when the vehicle is gone, dead, moving or whole again.
TEST_F(SquadVehicleTest, RepairTargetChecks) {
    struct Case {
        const char* name;
        std::function<void(CVehicle&)> set;
        bool gone, kept;
    } cases[] = {
        {"damaged, standing", [](CVehicle& v) { v.mHitPoints = 60; }, false, true},
        {"whole", [](CVehicle&) {}, false, false},
        {"moving", [](CVehicle& v) { v.mHitPoints = 60; v.mSpeed = 1.0; }, false, false},
        {"dead", [](CVehicle& v) { v.mHitPoints = 60; v.mDead = true; }, false, false},
        {"gone", [](CVehicle&) {}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one vehicle, so it is made whole, still and alive again before the next
        // one changes it. The case "whole" relies on exactly this state.
        vehicle->mHitPoints = 100;
        vehicle->mSpeed = 0.0;
        vehicle->mDead = false;
        c.set(*vehicle);
        squad->mRepairTargetId = c.gone ? 9999 : vehicle->mID;
        // The check is part of the squad's Update, which ends the repair by setting the target id
        // to -1.
        squad->Update(1.0);
        EXPECT_EQ(squad->mRepairTargetId, c.kept ? vehicle->mID : -1);
    }
}

// The crew squad that empties tells its vehicle: it stops, orders the
// passengers out and passes to player 0. A leaving passenger squad changes nothing.
TEST_F(SquadVehicleTest, EmptiedCrewLeavesItsVehicle) {
    AddSquad(u"passengers", 2);
    auto* passengers = new CSquad(nullptr, {0, 0}, 0.0f, String(u"passengers"));
    passengers->mName = String(u"passengers");
    passengers->AddToWorld(&world);
    world.addToKindList(passengers);
    // The ties are set by hand in both directions. The vehicle tells the two squads apart by these
    // ids, so it can ignore the passengers leaving and act when the crew does.
    vehicle->mCrewId = squad->mID;
    vehicle->mPassengersId = passengers->mID;
    squad->mTransportId = passengers->mTransportId = vehicle->mID;

    vehicle->OnSquadLeft(passengers);
    EXPECT_EQ(vehicle->mPlayer, 1);
    EXPECT_TRUE(passengers->mOrders.IsEmpty());

    // The members are only marked dead. Update then finds the squad without living men, marks the
    // squad dead, unties it from the transport and informs the vehicle.
    for (CSoldier* member : squad->mMembers) member->mDead = true;
    squad->Update(1.0);
    EXPECT_TRUE(squad->mDead);
    EXPECT_EQ(squad->mTransportId, -1);
    EXPECT_EQ(vehicle->mPlayer, 0);
    ASSERT_EQ(passengers->mOrders.Size(), 1);
    EXPECT_EQ(passengers->mOrders.Front()->mType, kTgtUnloadInVeh);
}

TEST(PendingImpact, DamageAt) {
    CShellInfo shell(String(), String(), u"he", true, 100.0, 10.0);
    struct Case {
        Point2d at;
        double armour;
        // The numbers fit 100 * (1 - (d / 10)^2): (3, 4) is 5 away, which gives 75. Armour 2
        // halves that to 37.5 and the fraction is dropped. At the radius of 10 and beyond the
        // damage is 0 and does not go negative.
        double damage;
    } cases[] = {
        {{0, 0}, 1.0, 100.0}, {{3, 4}, 1.0, 75.0}, {{3, 4}, 2.0, 37.0}, {{6, 8}, 1.0, 0.0}, {{20, 0}, 1.0, 0.0},
    };
    const CPendingImpact impact{1.0, {0, 0}, &shell};
    for (const Case& c : cases) EXPECT_EQ(impact.DamageAt(c.at, c.armour), c.damage) << c.at.x << "," << c.at.y;
    // An impact may have no shell; the pointer has to be tested before power and radius are read
    // from it.
    const CPendingImpact none{1.0, {0, 0}, nullptr};
    EXPECT_EQ(none.DamageAt({0, 0}, 1.0), 0.0);
}

// On a ramp the box's top is 3 above the higher corner's ground.
TEST(VehicleOnGround, BoundsOnARamp) {
    CLogger::Instance();
    CModelsPool pool;
    // Models are looked up through this global pointer, which refers to a local here. It is
    // therefore set before the tank is built and cleared at the end of the test.
    SetUnitModelsPool(&pool);
    CVehicleInfo info;
    info.mLength = 6.0f;
    info.mWidth = 4.0f;
    // A vehicle is valid only with a wreck model beside its own; the wreck is found under the
    // type's name with "_death" added.
    for (const char16_t* type : {u"tank", u"tank_death"}) {
        auto model = std::make_shared<AVehicleModel>();
        model->mInfo = &info;
        model->mModelName = type;
        pool.mVehicleModels[String(type)] = model;
    }
    aitest::LevelSpec spec;
    spec.ground = aitest::Ramp(50, 0.25);
    aitest::TestLevel level(spec);
    ASSERT_NE(level.World().getVehicleTree(), nullptr);
    CTank tank(nullptr, {400, 300}, 0.0f, WString(u"tank"));
    ASSERT_TRUE(tank.IsValid());
    // At heading 0 the 6 by 4 tank around (400, 300) reaches from 397 to 403 in x and from 298 to
    // 302 in y. These are two opposite corners, taken as the lowest and the highest on the ramp.
    const float low = level.Height(397, 298), high = level.Height(403, 302);
    // On level ground the two checks below could not tell the lower corner from the higher, so the
    // heights must differ.
    EXPECT_NE(low, high);
    EXPECT_FLOAT_EQ(tank.mBounds.min.z, std::min(low, high));
    EXPECT_FLOAT_EQ(tank.mBounds.max.z, std::max(low, high) + 3.0f);
    // The item's own height is the ground under its centre, not the bottom of the box.
    EXPECT_FLOAT_EQ(tank.CQuadTreeItem::mPosition.z, level.Height(400, 300));
    SetUnitModelsPool(nullptr);
}

}  // namespace
