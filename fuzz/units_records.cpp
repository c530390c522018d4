// Any bytes as a saved unit record (root and unit levels with both order
// queues, read into a test unit), as a bare order queue, or as the record of
// a unit with a body (the simple-unit level after the unit's), a soldier or
// a squad with its members, chosen by the first byte modulo 6: 0 - unit,
// 1 - queue, 2 - unit with a body, 3 - soldier, 4 - squad, 5 - any unit
// through the units factory, which picks the class by the saved kind (the
// vehicle kinds among them). Soldiers are of type "rifle", vehicles of type
// "tank" (with its wreck "tank_death"), models made in memory in the pool
// the units read. Whatever loads must save, and that
// save must load again to its last byte and save to the same bytes; a save
// is never longer than what was read (texts stop at their first U+0000), but
// for the wait an older vehicle record gains.
// No AI world exists here, so no order resolves a unit or counts in a
// mine field.
//
// Set FUZZ_WRITE_SEEDS=<folder> to write seeds there: a unit whose queues
// hold one order of every kind, the same as a bare queue, a small unit, and
// a unit with a body holding a target and a goal, a soldier in a temporary
// cover, a squad of three, and a tank (whole, damaged, burning, and dug in
// aiming at a point), truck, armoured car and gun (the gun towed), and a
// boat (rocking, and one sinking) for the factory; and deaths under way: a
// soldier falling, one thrown by a blast (for the factory), a plane shot
// down and a boat going down.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ailib/CoverPoint.h"
#include "ailib/aarmament.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/models/SoldierModel.h"
#include "Engine/models/VehicleModel.h"
#include "Engine/units/Boat.h"
#include "Engine/units/Plane.h"
#include "Engine/units/Soldier.h"
#include "Engine/units/Squad.h"
#include "Engine/units/UnitFactory.h"
#include "Engine/units/Vehicle.h"
#include "fuzz/FuzzSupport.h"
#include "tests/units/TestUnit.h"
#include "tests/units/UnitTestUtil.h"

namespace {

// The pool the soldiers are made from: a rifle man, and a squad row of three.
void InstallPool() {
    static CModelsPool pool;
    static CSoldierInfo info;
    info.mName = u"rifle";
    auto model = std::make_shared<ASoldierModel>();
    model->mpInfo = &info;
    model->mpWeapon = std::make_shared<CSoldierWeapon>(1.5, 0, nullptr);
    pool.mSoldierModels[String(u"rifle")] = model;
    auto row = std::make_unique<CSquadInfo>();
    row->mName = u"rifles";
    row->mMembers.assign(3, &info);
    pool.mSquadInfos[String(u"rifles")] = std::move(row);
    pool.mDefaultSqdInfo = std::make_unique<CSquadInfo>();
    static CVehicleInfo tank;
    tank.mLength = 6.0f;
    tank.mWidth = 3.0f;
    for (const char16_t* type : {u"tank", u"tank_death"}) {
        auto vehicle = std::make_shared<AVehicleModel>();
        vehicle->mInfo = &tank;
        vehicle->mModelName = type;
        vehicle->mIconId = String(u"icon_tank");
        vehicle->mRocketSalvo = std::make_unique<CRocketSalvo>(2, new CShellInfo(), 0.5);
        pool.mVehicleModels[String(type)] = vehicle;
    }
    SetUnitModelsPool(&pool);
}

// The factory's unit for the record's kind, loaded; the same for its save.
void RoundTripByKind(const uint8_t* data, uint32_t n) {
    CSaveBuffer in;
    Check(in.Assign(data, n));
    int32_t kind = 0;
    if (!PeekSavedKind(in, kind)) return;
    std::unique_ptr<CUnit> unit = NewUnitOfKind(kind);
    if (!unit || !unit->Load(&in)) return;
    const uint32_t consumed = in.GetReadPos();
    const Bytes first = SavedBytes(*unit);
    // A vehicle record of an older version gains the traffic state the
    // current one holds; nothing else is written that was not read.
    const uint32_t gains = dynamic_cast<const CVehicle*>(unit.get()) ? traffic::Motion::kSavedBytes : 0;
    Check(!first.empty() && first.size() <= consumed + gains);
    CSaveBuffer again;
    Check(again.Assign(first.data(), uint32_t(first.size())));
    std::unique_ptr<CUnit> second = NewUnitOfKind(kind);
    Check(second->Load(&again) && again.GetReadPos() == first.size());
    Check(SavedBytes(*second) == first);
}

// The record of a freshly loaded object of T, or nothing when it fails.
template <class T, class... Args>
bool LoadOnce(const uint8_t* data, uint32_t n, Bytes& saved, uint32_t& consumed, Args&&... args) {
    CSaveBuffer in;
    Check(in.Assign(data, n));
    T object(std::forward<Args>(args)...);
    if (!object.Load(&in)) return false;
    consumed = in.GetReadPos();
    saved = SavedBytes(object);
    Check(!saved.empty());
    return true;
}

template <class T, class... Args>
void RoundTrip(const uint8_t* data, uint32_t n, Args... args) {
    Bytes first, second;
    uint32_t consumed = 0, again = 0;
    if (!LoadOnce<T>(data, n, first, consumed, args...)) return;
    Check(first.size() <= consumed);
    Check(LoadOnce<T>(first.data(), uint32_t(first.size()), second, again, args...));
    Check(again == first.size());
    Check(second == first);
}

void WriteSeed(const std::string& path, uint8_t mode, const Bytes& body) {
    std::ofstream out(path, std::ios::binary);
    out.put(char(mode));
    out.write(reinterpret_cast<const char*>(body.data()), std::streamsize(body.size()));
}

void WriteSeeds(const std::string& folder) {
    CTestUnit full(nullptr, {10, 20}, 0.5f);
    full.mName = String(u"alpha.0");
    full.mID = 256;
    for (auto& order : EveryOrderKind()) full.AddOrder(std::move(order));
    for (auto& order : EveryOrderKind()) full.mDeferredOrders.PushBack(std::move(order));
    full.mSuspendFlag.SetFlag(1.0, 3.0, "mSuspendFlag", 0, 256);
    WriteSeed(folder + "/unit_every_order", 0, SavedBytes(full));
    WriteSeed(folder + "/queue_every_order", 1, SavedBytes(full.mOrders));
    CTestUnit small;
    small.AddPath({1, 2}, 0, 3.0);
    WriteSeed(folder + "/unit_one_order", 0, SavedBytes(small));
    CTestSimpleUnit body(nullptr, {5, 6}, 1.0f);
    body.AttackPoint({7, 8}, true);
    body.mAttackGoal = std::make_unique<CPlaceRef>();
    body.mAttackGoal->SetPoint({9, 10});
    body.SetObserved(2.0);
    body.mStealthPoints = 12;
    body.AddPath({1, 2}, 0, 3.0);
    WriteSeed(folder + "/body_target_and_goal", 2, SavedBytes(body));
    CSoldier soldier(nullptr, {3, 4}, 0.5f, WString(u"rifle"));
    soldier.mCover = new CCoverPoint({3, 4}, 1.5f, 1);
    soldier.mAnimState = 33;
    WriteSeed(folder + "/soldier_in_cover", 3, SavedBytes(soldier));
    CSquad squad(nullptr, {50, 60}, 0.0f, String(u"rifles"));
    squad.mName = String(u"alpha");
    WriteSeed(folder + "/squad_of_three", 4, SavedBytes(squad));
    WriteSeed(folder + "/factory_soldier", 5, SavedBytes(soldier));
    CTank tank(nullptr, {100, 200}, 0.5f, WString(u"tank"));
    tank.mDamageFlags = dmgTurret;
    tank.mCrewId = 300;
    WriteSeed(folder + "/factory_tank", 5, SavedBytes(tank));
    // Hit: tracks, engine and turret broken, the crew stunned, 40 hit points.
    CTank damaged(nullptr, {100, 200}, 0.5f, WString(u"tank"));
    for (int32_t effect : {0, 1, 2, 3, 4}) damaged.ApplyDamageEffect(effect, nullptr, 5.0);
    damaged.Damage(60, 5.0);
    WriteSeed(folder + "/factory_tank_damaged", 5, SavedBytes(damaged));
    // On fire: the blast is due 60 to 80 s after.
    CTank burning(nullptr, {100, 200}, 0.5f, WString(u"tank"));
    burning.ApplyDamageEffect(5, nullptr, 5.0);
    WriteSeed(folder + "/factory_tank_burning", 5, SavedBytes(burning));
    CTruck truck(nullptr, {10, 20}, 1.5f, WString(u"tank"));
    truck.mReverse = true;
    WriteSeed(folder + "/factory_truck", 5, SavedBytes(truck));
    CArmoredCar car(nullptr, {-10, 20}, 2.5f, WString(u"tank"));
    WriteSeed(folder + "/factory_armored_car", 5, SavedBytes(car));
    CGun gun(nullptr, {0, 0}, 0.0f, WString(u"tank"));
    gun.SetTransportMode(true);
    gun.SetPosition({4, 3});
    WriteSeed(folder + "/factory_gun_towed", 5, SavedBytes(gun));
    CTank dugIn(nullptr, {30, 40}, 0.25f, WString(u"tank"));
    dugIn.mDugIn = true;
    dugIn.mDugInHeading = 0.25f;
    dugIn.mTurretYaw = -0.5f;
    dugIn.mGunPitch = 0.2f;
    dugIn.mReloadTime = 12.5;
    dugIn.mSupply.mAmmo = 10.0f;
    dugIn.AttackPoint({80, 90}, false);
    WriteSeed(folder + "/factory_tank_dug_in", 5, SavedBytes(dugIn));
    CBoat boat(nullptr, {50, 60}, 0.5f, WString(u"tank"));
    boat.UpdateVisual(7.0, 0.0);
    WriteSeed(folder + "/factory_boat", 5, SavedBytes(boat));
    CBoat sinking(nullptr, {50, 60}, 0.5f, WString(u"tank"));
    sinking.mHitPoints = 0;
    sinking.mSinkDepth = -2.5;
    WriteSeed(folder + "/factory_boat_sinking", 5, SavedBytes(sinking));
    CPlane plane(nullptr, {50, 60}, 0.5f, WString(u"tank"));
    plane.mAltitude = 150.0;
    plane.mEngineOn = true;
    plane.mPlaneType = ptBomber;
    plane.mPitch = 0.1;
    plane.mRoll = -0.2;
    plane.mPropellerAngle = 3.0;
    plane.mBombsPause.SetFlag(2.0);
    WriteSeed(folder + "/factory_plane_flying", 5, SavedBytes(plane));
    // Shot down in its dive: dying, rolled over, its target and pause kept.
    CPlane diver(nullptr, {50, 60}, 0.5f, WString(u"tank"));
    diver.mAltitude = 80.0;
    diver.mEngineOn = true;
    diver.mPlaneType = ptDivebomber;
    diver.AttackPoint({120, 80}, false);
    diver.mBombsPause.SetFlag(4.0);
    diver.mHitPoints = 0;
    diver.mDying = true;
    diver.mRoll = 5.5;
    diver.mPitch = 2.0;
    WriteSeed(folder + "/factory_plane_falling", 5, SavedBytes(diver));
    // Deaths under way, kept by the records: a soldier falling, one thrown
    // by a blast, a plane shot down gliding to its crash, a boat going down.
    CSoldier falling(nullptr, {3, 4}, 0.5f, WString(u"rifle"));
    falling.Die(1.0);
    WriteSeed(folder + "/soldier_dying", 3, SavedBytes(falling));
    CSoldier thrown(nullptr, {3, 4}, 0.5f, WString(u"rifle"));
    CShellInfo blast(String(), String(), u"he", true, 100.0, 6.0);
    thrown.DieByExplosion(CPendingImpact{1.0, {4, 4}, &blast}, 1.0);
    WriteSeed(folder + "/factory_soldier_thrown", 5, SavedBytes(thrown));
    CPlane shot(nullptr, {50, 60}, 0.5f, WString(u"tank"));
    shot.mAltitude = 120.0;
    shot.mSpeed = 40.0;
    shot.Damage(100, 2.0);
    WriteSeed(folder + "/factory_plane_shot_down", 5, SavedBytes(shot));
    CBoat goingDown(nullptr, {50, 60}, 0.5f, WString(u"tank"));
    goingDown.Damage(100, 2.0);
    WriteSeed(folder + "/factory_boat_going_down", 5, SavedBytes(goingDown));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool seeded = [] {
        InstallPool();
        if (const char* folder = std::getenv("FUZZ_WRITE_SEEDS")) WriteSeeds(folder);
        return true;
    }();
    (void)seeded;
    if (size < 1 || size > (1u << 16)) return 0;
    const uint8_t* body = data + 1;
    const uint32_t n = uint32_t(size - 1);
    switch (data[0] % 6) {
    case 0: RoundTrip<CTestUnit>(body, n, CTestUnit::ForLoading{}); break;
    case 1: RoundTrip<CTargetQueue>(body, n); break;
    case 2: RoundTrip<CTestSimpleUnit>(body, n, CTestSimpleUnit::ForLoading{}); break;
    case 3: RoundTrip<CSoldier>(body, n); break;
    case 4: RoundTrip<CSquad>(body, n); break;
    default: RoundTripByKind(body, n); break;
    }
    return 0;
}
