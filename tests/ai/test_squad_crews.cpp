// Squads as crews and passengers on a level: boarding by order (split by
// crew places, the door fallback), placing aboard, leaving through the
// doors or by parachute, the soldiers' boarding orders without their
// vehicle, and the occupants of a destroyed vehicle. Soldiers aboard are
// parked at (10, 10) out of the soldier tree: region queries and blasts
// there do not find them.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ailib/aarmament.h"
#include "Engine/core/SaveBuffer.h"
#include "Engine/units/SoldierBoardTasks.h"
#include "Engine/units/UnitFactory.h"
#include "tests/ai/CrewLevelEnv.h"
#include "tests/units/UnitTestUtil.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Compares x and y separately, so the tolerance spans a square and not a circle: with 0.5, points
// 0.4 apart on both axes still match although they lie 0.57 apart. A NaN coordinate fails the
// comparison.
bool Near(const Point2d& a, const Point2d& b, double tolerance = 1e-6) {
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance;
}

// True for an empty list too, so a test that waits on it needs another check that the squad has
// members. The waiting loops can also end by running out of time, which is why the tests assert
// this again after the loop.
bool AllAboard(const std::vector<CSoldier*>& soldiers) {
    for (const CSoldier* s : soldiers)
        if (!s->mInVehicle) return false;
    return true;
}

}  // namespace

// A squad too big for the crew places gives its first soldiers to a new
// squad, which takes the load order and boards as it is; one that fits
// boards whole and keeps its id.
TEST_F(CrewLevelTest, CrewOrderSplitsTheSquadByCrewPlaces) {
    // Six men on four places leave 6 - 4 = 2 behind, so the crew is a new squad. Three men on four
    // places leave none, so the crew is the ordered squad itself.
    struct Case {
        size_t members;
        int32_t places;
        const char16_t* crew;  // the squad that ends up crewing
        size_t stay;           // left in the ordered squad, stopped
    } cases[] = {
        {6, 4, u"alpha_split6", 2},
        {3, 4, u"alpha", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        // Both cases use the name alpha and look the crew up by name, so the second needs a level
        // without the first one's squads.
        Rebuild();
        types.Model(u"tank")->mCrewCount = c.places;
        CVehicle* tank = AddVehicle(u"tank", {300, 300}, 0.0f, kUnitTank, 0);
        CSquad* squad = AddSquad(c.members, {280, 300});
        const int32_t squadId = squad->mID;
        // A copy taken before the order runs, because a split removes men from the squad's own
        // list. It keeps the original sequence, against which the crew's members are compared
        // below.
        const std::vector<CSoldier*> soldiers = squad->mMembers;
        // The order is queued here with the crew flag set and carried out by Run, so the tank's
        // crew id can be read right afterwards, without a simulation step.
        squad->AddLoad(tank->mID, true, WString(), 0.0);
        squad->Run(Now());

        auto* crew = dynamic_cast<CSquad*>(World().getUnit(tank->mCrewId));
        ASSERT_NE(crew, nullptr);
        EXPECT_EQ(crew->mName, String(c.crew));
        ASSERT_EQ(Named(c.crew), crew);
        EXPECT_EQ(crew == squad, c.stay == 0) << "a squad that fits is the crew itself";
        if (crew != squad) {
            ASSERT_EQ(squad->mMembers.size(), c.stay);
            for (const CSoldier* s : squad->mMembers) EXPECT_TRUE(s->mOrders.IsEmpty());
        }
        // The crew's load order stays under way until it is aboard; the
        // squad left behind was stopped.
        EXPECT_NE(crew->CurrentBoarding(), nullptr);
        if (crew != squad) {
            EXPECT_TRUE(squad->mOrders.IsEmpty());
        }
        // The crew must be the first men of the copy, the same objects in the same sequence: 6 - 2
        // = 4 of them in the split case, 3 - 0 = 3 in the other.
        const size_t boarding = c.members - c.stay;
        ASSERT_EQ(crew->mMembers, std::vector<CSoldier*>(soldiers.begin(), soldiers.begin() + std::ptrdiff_t(boarding)));
        EXPECT_EQ(crew->mTransportId, tank->mID);

        // Waits up to 60 simulated seconds in steps of 0.1. The men have to walk 20 m to the tank
        // first, so boarding cannot be read off right after the order.
        for (double waited = 0.0; waited < 60.0 && !AllAboard(crew->mMembers); waited += 0.1) level->Step(0.1);
        ASSERT_TRUE(AllAboard(crew->mMembers));
        level->Step(0.1);  // the last one's boarding ends
        for (const CSoldier* s : crew->mMembers) EXPECT_TRUE(Near(s->CAIObject::mPosition, kAboardPoint));
        EXPECT_TRUE(crew->mOrders.IsEmpty()) << "aboard: the load order is done";
        // The tank was placed for player 0, so a 1 here has come from the squad that boarded.
        EXPECT_EQ(tank->mPlayer, 1) << "a crew gives the vehicle its player";
        EXPECT_EQ(tank->mCrewId, crew->mID);
        EXPECT_EQ(World().getUnit(squadId), squad) << "the ordered squad keeps its id";
    }
}

// A tank whose crew boarded by order (a split squad) and a truck with its
// crew placed whole, saved mid-drive: each record loads into a fresh world
// as the saved game's loader loads it (squads first, then vehicles, whose
// front order runs again) and saves again to the same bytes; the crew keeps
// the concealment it had.
TEST_F(CrewLevelTest, CrewedVehiclesSavedMidDriveSaveAgainAlike) {
    types.Model(u"tank")->mCrewCount = 3;
    types.Model(u"truck")->mCrewCount = 2;
    CVehicle* tank = AddVehicle(u"tank", {300, 300}, 0.0f, kUnitTank, 0);
    CVehicle* truck = AddVehicle(u"truck", {300, 400}, 0.0f, kUnitTruck, 0);
    CSquad* boarding = AddSquad(3, {280, 300});
    // A squad that hides well: its split crew starts from skills of its own.
    boarding->mSkillValues[kSkillHide] = 50.0f;
    boarding->AddLoad(tank->mID, true, WString(), 0.0);
    boarding->Run(Now());
    CSquad* placed = AddSquad(2, {280, 400}, 1, u"bravo");
    placed->PlaceAsCrew(truck);
    // The crew is looked up through the tank and not taken from the squad that got the order,
    // because a load order may hand the men to another squad. The record saved below has to be
    // that of the squad aboard.
    auto* crew = dynamic_cast<CSquad*>(World().getUnit(tank->mCrewId));
    ASSERT_NE(crew, nullptr);
    for (double waited = 0.0; waited < 60.0 && !AllAboard(crew->mMembers); waited += 0.1) level->Step(0.1);
    ASSERT_TRUE(AllAboard(crew->mMembers));
    level->Step(0.1, 10);
    tank->MoveTo(Now(), {600, 300}, 0);
    truck->MoveTo(Now(), {600, 420}, 0);
    // Eight seconds of driving toward goals 300 m away. The speed checks that follow make sure
    // both vehicles are still moving when saved; a parked one would not test a record taken in
    // mid-drive.
    level->Step(0.1, 80);
    ASSERT_GT(tank->mSpeed, 0.0);
    ASSERT_GT(truck->mSpeed, 0.0);
    // Worn down by an enemy's look: the record's value is the one that counts.
    crew->mMembers[0]->mStealthPoints = 7;
    // Copied as plain numbers before Rebuild, since the comparison at the end must not reach back
    // to the soldiers of the old level.
    std::vector<uint32_t> concealment;
    for (const CSoldier* s : crew->mMembers) concealment.push_back(s->mStealthPoints);
    // The sequence matters twice: the kinds listed below match these records index by index, and
    // both squads come before the vehicles that name them as crew.
    const std::vector<Bytes> saved = {SavedBytes(*crew), SavedBytes(*placed), SavedBytes(*tank), SavedBytes(*truck)};
    const double time = Now();

    Rebuild();
    // The new world takes over the clock of the saved moment, so the orders started again below
    // run at the time at which they were saved.
    World().mWorldTime = time;
    std::vector<CUnit*> loaded;
    const int32_t kinds[] = {kUnitSquad, kUnitSquad, kUnitTank, kUnitTruck};
    for (size_t i = 0; i < saved.size(); ++i) {
        SCOPED_TRACE(i);
        CSaveBuffer b;
        ASSERT_TRUE(b.Assign(saved[i].data(), uint32_t(saved[i].size())));
        std::unique_ptr<CUnit> unit = NewUnitOfKind(kinds[i]);
        ASSERT_NE(unit, nullptr);
        ASSERT_TRUE(unit->Load(&b));
        // The pointer is let go after Load has succeeded. If one of the assertions above fails,
        // the test returns early and the unique_ptr still deletes the unit.
        CUnit* u = unit.release();
        if (kinds[i] == kUnitSquad) World().addToKindList(u);
        u->RelinkToWorld(&World());
        loaded.push_back(u);
    }
    // A second pass, made when all four units are in the world, so that a vehicle's order does not
    // start before the others are there. Squads are left out, and so is a vehicle that already has
    // a current order.
    for (CUnit* u : loaded)
        if (u->mKind != kUnitSquad && !u->mOrders.GetCurrent()) u->Run(Now());
    // No simulation step may come between loading and this comparison: the vehicles are under way,
    // and a step would move them and change their records.
    for (size_t i = 0; i < saved.size(); ++i) EXPECT_EQ(SavedBytes(*loaded[i]), saved[i]) << "record " << i;
    // Index 0 is the tank's crew, the first record saved, and its kind is kUnitSquad, which makes
    // the static_cast valid.
    const auto* again = static_cast<const CSquad*>(loaded[0]);
    ASSERT_EQ(again->mMembers.size(), concealment.size());
    for (size_t i = 0; i < concealment.size(); ++i) EXPECT_EQ(again->mMembers[i]->mStealthPoints, concealment[i]);
}

// Calls the handler directly instead of queueing an order, so that its return value can be
// checked. A refusal has to come before any change: the men stay together, hold no orders and have
// no transport.
TEST_F(CrewLevelTest, LoadOrdersRefusedChangeNothing) {
    struct Case {
        const char* what;
        bool crew;
        int32_t places;
        // Spoils one condition on the tank just placed. A lambda converts to this plain function
        // pointer as long as it captures nothing.
        void (*prepare)(CVehicle*);
        // Sends the order to id 999 while the tank still stands there, so the refusal is due to
        // the id and not to an empty level.
        bool missing;
    } cases[] = {
        {"no such vehicle", true, 4, [](CVehicle*) {}, true},
        {"a moving vehicle", false, 4, [](CVehicle* v) { v->mSpeed = 1.0; }, false},
        {"no crew places", true, 0, [](CVehicle*) {}, false},
        {"the crew place taken", true, 4, [](CVehicle* v) { v->mCrewId = 1; }, false},
        {"the passenger place taken", false, 4, [](CVehicle* v) { v->mPassengersId = 1; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rebuild();
        types.Model(u"tank")->mCrewCount = c.places;
        CVehicle* tank = AddVehicle(u"tank", {300, 300}, 0.0f, kUnitTank, 0);
        // A free place holds -1, so the id 1 written by the last two cases is enough to make it
        // count as taken.
        c.prepare(tank);
        CSquad* squad = AddSquad(3, {280, 300});
        EXPECT_FALSE(squad->OnLoadInVeh(Now(), c.missing ? 999 : tank->mID, c.crew, nullptr, 0.0));
        EXPECT_EQ(squad->mMembers.size(), 3u);
        EXPECT_EQ(World().getUnitId(String(u"alpha_split3")), -1) << "not broken up";
        EXPECT_EQ(squad->mTransportId, -1);
        for (const CSoldier* s : squad->mMembers) EXPECT_TRUE(s->mOrders.IsEmpty());
    }
}

TEST_F(CrewLevelTest, WithoutLoadingPointsMembersUseTheNearerDoorFacingTheCentre) {
    CVehicle* truck = AddVehicle(u"truck", {300, 300}, 0.0f, kUnitTruck, 1);
    CSquad* squad = AddSquad(3, {300, 330});
    // Doors 0.4 outside the long sides of the 6 x 3 footprint.
    const Point2d doorA{300, 301.9}, doorB{300, 298.1};
    // The first man is 18.8 from A and 22.5 from B, the second the other way round. From A at y =
    // 301.9 the centre lies toward -y, hence -pi/2; from B it lies toward +y. The third stands on
    // the centre, 1.9 from both, and pins down how a tie is settled.
    const struct {
        Point2d at;
        Point2d door;
        float facing;
    } members[] = {
        {{305, 320}, doorA, float(-kPi / 2)},
        {{295, 280}, doorB, float(kPi / 2)},
        {{300, 300}, doorB, float(kPi / 2)},  // as near to both: B
    };
    // The men are moved before Board is called, because the door is chosen from where a man stands
    // at that moment.
    for (size_t i = 0; i < 3; ++i) squad->mMembers[i]->SetPosition(members[i].at);
    EXPECT_TRUE(squad->Board(truck, false, Now())) << "under way while its members walk in";
    EXPECT_EQ(truck->mPassengersId, squad->mID);
    EXPECT_EQ(squad->mTransportId, truck->mID);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const CSoldier* s = squad->mMembers[i];
        // Walk to the door, turn to the centre, get in. The vehicle is entered through the third
        // order, so the turn has to come before it.
        ASSERT_EQ(OrderTypes(s), (std::vector<int32_t>{kTgtPath, kTgtRotate, kTgtLoadInVeh}));
        EXPECT_TRUE(Near(OrderAt<CTargetPath>(s, 0)->mPoint, members[i].door, 1e-9));
        EXPECT_NEAR(OrderAt<CTargetRotate>(s, 1)->mHeading, members[i].facing, 1e-6);
        const auto* load = OrderAt<CTargetLoadInVeh>(s, 2);
        EXPECT_EQ(load->mTransportId, truck->mID);
        EXPECT_FALSE(load->mCrew);
        EXPECT_TRUE(load->mName.empty());
        EXPECT_EQ(load->mTime, 0.0);
    }
    // A second squad finds the passenger place taken.
    CSquad* other = AddSquad(2, {330, 300}, 1, u"bravo");
    // A refused Board leaves the second squad as it was, without transport or orders, and does not
    // touch the first squad's hold on the truck.
    EXPECT_FALSE(other->Board(truck, false, Now()));
    EXPECT_EQ(other->mTransportId, -1);
    EXPECT_TRUE(other->mMembers[0]->mOrders.IsEmpty());

    for (double waited = 0.0; waited < 60.0 && !AllAboard(squad->mMembers); waited += 0.1) level->Step(0.1);
    ASSERT_TRUE(AllAboard(squad->mMembers));
    EXPECT_EQ(SoldiersNear({300, 300}, 10.0), 0u);
    EXPECT_EQ(truck->mPlayer, 1);
}

TEST_F(CrewLevelTest, PlacedAboardMembersAreParkedOutOfRegionQueriesAndBlasts) {
    CVehicle* truck = AddVehicle(u"truck", {300, 300}, 0.0f, kUnitTruck, 0);
    CVehicle* lorry = AddVehicle(u"truck", {400, 300}, 0.0f, kUnitTruck, 0);
    CSquad* crew = AddSquad(3, {300, 320}, 2, u"alpha");
    CSquad* riders = AddSquad(2, {400, 320}, 1, u"bravo");
    // Proves that this region finds the crew while they stand outside. Without it, the count of 0
    // further down could come from a badly placed circle. The riders are 100 m away and do not
    // count.
    ASSERT_EQ(SoldiersNear({300, 320}, 30.0), 3u);

    // Both vehicles start with player 0, the crew belongs to player 2 and the riders to player 1.
    // The truck's 2 therefore comes from its crew, and the lorry's 0 shows that the riders changed
    // nothing.
    crew->PlaceAsCrew(truck);
    riders->PlaceAsPassengers(lorry);
    EXPECT_EQ(truck->mCrewId, crew->mID);
    EXPECT_EQ(truck->mPlayer, 2) << "the crew's player";
    EXPECT_EQ(truck->mSide, kSideAxis);
    EXPECT_EQ(lorry->mPassengersId, riders->mID);
    EXPECT_EQ(lorry->mPlayer, 0) << "passengers leave the player as it is";
    for (const CSquad* squad : {crew, riders}) {
        EXPECT_EQ(squad->mTransportId, squad == crew ? truck->mID : lorry->mID);
        for (const CSoldier* s : squad->mMembers) {
            EXPECT_TRUE(s->mInVehicle);
            EXPECT_TRUE(Near(s->CAIObject::mPosition, kAboardPoint));
        }
    }
    // The loop above has just read this very point as the men's position, so a count of 0 means
    // they are missing from the tree and not that they are elsewhere.
    EXPECT_EQ(SoldiersNear(kAboardPoint, 5.0), 0u);
    EXPECT_EQ(SoldiersNear({300, 320}, 30.0), 0u);
    CUnit* last = nullptr;
    EXPECT_EQ(World().countUnits(CircleRegion({300, 300}, 5.0), {kTypeAny}, &last, UINT32_MAX), 1u) << "the truck alone";

    CShellInfo shell(String(), String(), u"he", true, 1000.0, 20.0);
    // The impact is put exactly where the men aboard have their position. Full hit points after
    // the step show that the blast looks for its victims in the tree and not by position.
    World().addImpact(kAboardPoint, &shell, Now());
    level->Step(0.1);
    for (const CSoldier* s : crew->mMembers) EXPECT_EQ(s->mHitPoints, CSimpleUnit::kFullHitPoints);

    // Loaded from a saved game, a soldier aboard stays out of the tree.
    const Bytes bytes = SavedBytes(*crew->mMembers[0]);
    CSaveBuffer in;
    AssignBytes(in, bytes);
    CSoldier loaded;
    ASSERT_TRUE(loaded.Load(&in));
    EXPECT_TRUE(loaded.mInVehicle);
    // The loaded copy and its original are both aboard at this point. A count above 0 would mean
    // that Load had put the copy into the tree.
    EXPECT_EQ(SoldiersNear(kAboardPoint, 5.0), 0u);
}

TEST_F(CrewLevelTest, UnloadingPutsMembersAtTheDoorsAndSendsThemOut) {
    const float heading = 0.5f;
    CVehicle* tank = AddVehicle(u"tank", {300, 300}, heading, kUnitTank, 1);
    CSquad* squad = AddSquad(2, {300, 320});
    squad->PlaceAsCrew(tank);
    Point2d doorA, doorB;
    // The expected doors are worked out from the tank's turned hull; with a heading of 0.5 they
    // lie off both axes, so a mix-up of x and y would show.
    VehicleDoorPoints(*tank, doorA, doorB);
    squad->AddUnload(tank->mID, true);
    squad->Run(Now());

    EXPECT_EQ(tank->mCrewId, -1);
    EXPECT_EQ(squad->mTransportId, -1);
    std::vector<Point2d> targets;
    OrientedRect hull;
    tank->GetFootprint(hull);
    // Inflated as a copy, since both outlines are needed: the wider one must not contain the goal
    // of a walk, and the bare hull must not be crossed on the way there.
    OrientedRect doors = hull;
    doors.Inflate(kDoorClearance);
    for (const CSoldier* s : squad->mMembers) {
        const Point2d at = s->CAIObject::mPosition;
        EXPECT_FALSE(s->mInVehicle);
        ASSERT_TRUE(Near(at, doorA) || Near(at, doorB));
        const double away = std::atan2(at.y - 300.0, at.x - 300.0);
        EXPECT_NEAR(s->mRotation, away, 1e-6) << "facing away from the vehicle";
        EXPECT_GE(SoldiersNear(at, 0.5), 1u) << "back in the soldier tree";
        ASSERT_EQ(OrderTypes(s), (std::vector<int32_t>{kTgtUnloadInVeh, kTgtPath}));
        const Point2d target = OrderAt<CTargetPath>(s, 1)->mPoint;
        // The soldier stands at the door the squad chose for it, and its walk
        // leads from that door two steps out (scattered back and across, and
        // never into the doors' outline), not through the hull.
        EXPECT_LE(Distance(target, at), 2.0 + 2.0 * std::sqrt(2.0) + 1e-9);
        EXPECT_FALSE(doors.Contains(target));
        EXPECT_FALSE(hull.IntersectsSegment(at, target));
        // Kept in member order now, because the path orders are used up by the time the men have
        // arrived and are compared with their goals.
        targets.push_back(target);
    }
    for (double waited = 0.0; waited < 30.0 && squad->IsBusy(); waited += 0.1) level->Step(0.1);
    ASSERT_FALSE(squad->IsBusy());
    for (size_t i = 0; i < targets.size(); ++i)
        EXPECT_TRUE(Near(squad->mMembers[i]->CAIObject::mPosition, targets[i], 0.01));
}

TEST_F(CrewLevelTest, ParatroopersJumpOneAfterAnotherTowardThePattern) {
    // The model is the truck's; the kind is what makes this a plane. Unloading it gives
    // kTgtUnloadPlane orders instead of the door and path orders of a ground vehicle.
    auto made = std::make_unique<CVehicle>(nullptr, Point2d{400, 400}, 0.0f, WString(u"truck"), kUnitPlane);
    made->SetPlayer(1);
    CVehicle* plane = level->Add(std::move(made));
    plane->CQuadTreeItem::mPosition.z = 250.0f;  // 150 above the ground
    // Fifteen: one more than the pattern's slots.
    CSquad* squad = AddSquad(15, {300, 300});
    squad->PlaceAsPassengers(plane);
    const double t0 = Now();
    squad->AddUnload(plane->mID, false);
    squad->Run(t0);

    std::vector<Point2d> targets;
    EXPECT_EQ(plane->mPassengersId, -1);
    EXPECT_EQ(squad->mTransportId, -1);
    EXPECT_EQ(squad->mAggressive, 0);
    EXPECT_TRUE(squad->mForcedCover.mSet);
    EXPECT_DOUBLE_EQ(squad->mForcedCover.mUntil, t0 + squad->mForcedCover.mDuration);
    for (size_t i = 0; i < 15; ++i) {
        SCOPED_TRACE(i);
        const CSoldier* s = squad->mMembers[i];
        // The men are held back in turn by 0.1 s more than the one before: the first until t0 +
        // 0.01, the third until t0 + 0.21, the fifteenth until t0 + 1.41.
        EXPECT_NEAR(s->mSuspendFlag.mUntil, t0 + 0.1 * double(i) + 0.01, 1e-9);
        ASSERT_EQ(OrderTypes(s), std::vector<int32_t>{kTgtUnloadPlane});
        const FormationSlot slot = CSquad::FormationOffset(0, i);
        targets.push_back(OrderAt<CTargetUnloadPlane>(s, 0)->mPoint);
        EXPECT_TRUE(Near(targets.back(), {400 + slot.x, 400 + slot.y}, 1e-9));
    }
    // The loop above compares with whatever FormationOffset returns, even for index 14, which lies
    // past the slots 0 to 13. This check states the rule in numbers: slot 13 moved 3 m toward -x.
    const FormationSlot last = CSquad::FormationOffset(0, 13);
    EXPECT_TRUE(Near(OrderAt<CTargetUnloadPlane>(squad->mMembers[14], 0)->mPoint, {400 + last.x - 3.0, 400 + last.y}));

    // Holds -1 until a man is first seen outside. Thirty steps of 0.01 cover 0.3 s, enough for the
    // third man, who is due at 0.21.
    std::vector<double> left(3, -1.0);
    for (int step = 0; step < 30; ++step) {
        level->Step(0.01);
        for (size_t i = 0; i < 3; ++i)
            if (left[i] < 0.0 && !squad->mMembers[i]->mInVehicle) left[i] = Now() - t0;
    }
    // A jump can be noticed up to one step of 0.01 after it was due; the extra 0.0001 absorbs
    // rounding.
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(left[i], 0.01 + 0.1 * double(i), 0.0101) << i;
    const CSoldier* first = squad->mMembers[0];
    EXPECT_TRUE(first->mInvulnerable);
    // Shortly after the jump from 250 he is still high up, so he falls over time and is not set
    // down at once.
    EXPECT_GT(first->CQuadTreeItem::mPosition.z, 200.0f);

    for (double waited = 0.0; waited < 120.0 && squad->IsBusy(); waited += 0.1) level->Step(0.1);
    ASSERT_FALSE(squad->IsBusy());
    for (size_t i = 0; i < 15; ++i) {
        const CSoldier* s = squad->mMembers[i];
        EXPECT_FALSE(s->mInvulnerable);
        EXPECT_TRUE(Near(s->CAIObject::mPosition, targets[i], 1e-3)) << i;
        // The ground lies at 100, which makes the drop from 250 the 150 mentioned above.
        EXPECT_NEAR(s->CQuadTreeItem::mPosition.z, 100.0f, 1e-3f) << i;
    }
}

TEST_F(CrewLevelTest, ADestroyedVehicleKillsThoseInsideAndStopsTheOthers) {
    CVehicle* truck = AddVehicle(u"truck", {300, 300}, 0.0f, kUnitTruck, 1);
    CSquad* squad = AddSquad(3, {300, 320});
    squad->PlaceAsPassengers(truck);
    CSoldier* outside = squad->mMembers[2];
    // The third man is taken out by hand while the squad still has the truck as its transport.
    // That gives a squad with men inside and outside, and shows that the fate of a man follows his
    // own mInVehicle.
    outside->SetInVehicle(false);
    outside->SetPosition({320, 320});
    outside->AddPath({340, 320}, 0, 0.0);
    outside->Run(Now());
    ASSERT_TRUE(outside->IsBusy());

    // Called on the squad directly; the truck itself is not destroyed in this test.
    squad->OnVehicleDestroyed();
    EXPECT_TRUE(squad->mMembers[0]->mDying);
    EXPECT_TRUE(squad->mMembers[1]->mDying);
    EXPECT_FALSE(outside->mDying);
    EXPECT_EQ(outside->mHitPoints, CSimpleUnit::kFullHitPoints);
    EXPECT_FALSE(outside->IsBusy()) << "stopped";
    // Dying men stay in the member list for a while, so they could still be read by index above.
    // After these steps they are gone and the man outside has moved up to index 0.
    level->Step(5.0);
    level->Step(0.1);
    EXPECT_EQ(squad->mMembers, std::vector<CSoldier*>{outside});
}

TEST_F(CrewLevelTest, SoldierBoardingOrdersNeedTheirVehicle) {
    CVehicle* truck = AddVehicle(u"truck", {300, 300}, 0.0f, kUnitTruck, 0);
    CSquad* squad = AddSquad(1, {300, 320}, 2);
    CSoldier* s = squad->mMembers[0];

    EXPECT_FALSE(s->OnLoadInVeh(Now(), 999, true, nullptr, 0.0));
    EXPECT_TRUE(s->mTasks.IsEmpty()) << "no loading task into nothing";
    EXPECT_FALSE(s->mInVehicle);

    // 18 m off the truck: it walks to the nearer door (A, 0.4 outside the
    // hull's left side) before it gets in, never more than a step's walk a
    // step; a boarding of no duration hides it as it begins.
    EXPECT_TRUE(s->OnLoadInVeh(Now(), truck->mID, true, nullptr, 0.0));
    EXPECT_GT(s->mTasks.Size(), 1u);
    EXPECT_FALSE(s->mInVehicle);
    EXPECT_EQ(truck->mPlayer, 2) << "a crew member gives the vehicle its player";
    const double step = 0.1;
    // The last position seen outside the truck. The loop breaks before updating it once he is in,
    // so the jump to the parking point is neither measured as a step nor taken for the place where
    // he got in.
    Point2d last = s->CAIObject::mPosition;
    for (double waited = 0.0; waited < 20.0 && !s->mInVehicle; waited += step) {
        level->Step(step);
        if (s->mInVehicle) break;
        EXPECT_LE(Distance(s->CAIObject::mPosition, last), CSoldier::kSpeed * step + 1e-9);
        last = s->CAIObject::mPosition;
    }
    ASSERT_TRUE(s->mInVehicle);
    EXPECT_TRUE(Near(last, {300, 301.9}, 0.5)) << "got in at the door";
    level->Step(step);
    EXPECT_FALSE(s->OnLoadInVeh(Now(), truck->mID, true, nullptr, 0.0)) << "already aboard";
    EXPECT_TRUE(s->mTasks.IsEmpty());

    s->ClearTasks();
    EXPECT_FALSE(s->OnUnloadInVeh(Now(), 999, false));
    EXPECT_TRUE(s->mTasks.IsEmpty());
    EXPECT_TRUE(s->mInVehicle) << "without doors it stays where it is";

    EXPECT_TRUE(s->OnUnloadInVeh(Now(), truck->mID, false));
    EXPECT_FALSE(s->mInVehicle);
    // He is set down at a door, 1.9 from the truck's centre, which is inside the 2.5 allowed.
    EXPECT_LT(Distance(s->CAIObject::mPosition, truck->CAIObject::mPosition), 2.5);
    // He counts as outside as soon as the order is taken; the task that remains just fills the
    // time that getting out lasts.
    EXPECT_DOUBLE_EQ(s->mTasks.GetEndTime(), Now() + SoldierUnLoadingTask::kDuration);
    EXPECT_FALSE(s->OnUnloadInVeh(Now(), truck->mID, false)) << "already out";

    s->ClearTasks();
    s->SetInVehicle(true);
    // Unlike the missing vehicle above, a missing plane does not keep him aboard. The result is
    // false because no task was begun, yet he has been moved and is out.
    EXPECT_FALSE(s->OnUnloadPlane(Now(), 999, {350, 350}));
    EXPECT_FALSE(s->mInVehicle);
    EXPECT_TRUE(Near(s->CAIObject::mPosition, {350, 350})) << "set down where it was to land";
    EXPECT_TRUE(s->mTasks.IsEmpty());
}

TEST_F(CrewLevelTest, AWalkFromATransportStartsByGettingOut) {
    CVehicle* truck = AddVehicle(u"truck", {300, 300}, 0.0f, kUnitTruck, 1);
    CSquad* squad = AddSquad(1, {300, 320});
    squad->PlaceAsPassengers(truck);
    CSoldier* s = squad->mMembers[0];
    s->AddPath({330, 300}, 0, 0.0);
    s->Run(Now());
    ASSERT_FALSE(s->mTasks.IsEmpty());
    // The order went to the soldier and not to his squad, so it is his own walk that puts the
    // getting out in front. The cast gives null if the first task is of another type.
    EXPECT_NE(dynamic_cast<const SoldierUnLoadingTask*>(s->mTasks.At(0)), nullptr);
    EXPECT_FALSE(s->mInVehicle);
    EXPECT_LT(Distance(s->CAIObject::mPosition, truck->CAIObject::mPosition), 2.5);
    for (double waited = 0.0; waited < 30.0 && s->IsBusy(); waited += 0.1) level->Step(0.1);
    EXPECT_TRUE(Near(s->CAIObject::mPosition, {330, 300}, 0.01));
}

TEST_F(CrewLevelTest, TheVehiclesUnloadOrderLetsBusyPassengersOut) {
    CVehicle* truck = AddVehicle(u"truck", {300, 300}, 0.0f, kUnitTruck, 1);
    CSquad* crew = AddSquad(1, {300, 320}, 1, u"crew");
    CSquad* riders = AddSquad(2, {300, 340}, 1, u"riders");
    crew->PlaceAsCrew(truck);
    riders->PlaceAsPassengers(truck);
    // The return value is false in this call and in the next, although the second does let the
    // passengers out. What happened has to be read from mPassengersId.
    EXPECT_FALSE(truck->OnUnloadInVeh(Now(), 0, false)) << "idle passengers are not ordered out";
    EXPECT_EQ(truck->mPassengersId, riders->mID);

    // One busy man makes the whole squad busy, and then both riders get out, not just the one with
    // an order.
    riders->mMembers[0]->AddEmpty();
    ASSERT_TRUE(riders->IsBusy());
    EXPECT_FALSE(truck->OnUnloadInVeh(Now(), 0, false));
    EXPECT_EQ(truck->mPassengersId, -1);
    EXPECT_EQ(riders->mTransportId, -1);
    for (const CSoldier* s : riders->mMembers) EXPECT_FALSE(s->mInVehicle);

    // A squad that is not aboard leaves the crew's place alone.
    riders->UnloadFromVehicle(truck, true, Now());
    EXPECT_EQ(truck->mCrewId, crew->mID);
    EXPECT_TRUE(crew->mMembers[0]->mInVehicle);
}
