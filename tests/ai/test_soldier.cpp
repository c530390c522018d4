// The soldier: construction from the models pool (and its refusal without a
// model or info), the quadtree box, registration with the AI world, the
// saved record with its cover variants, and its hold on the model across
// the pool's ClearModels.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ailib/CoverPoint.h"
#include "ailib/CoversFile.h"
#include "tests/ai/InfantryTestEnv.h"

namespace {

using SoldierTest = InfantryTest;

TEST_F(SoldierTest, ConstructionFromThePool) {
    auto soldier = Make({10, 20});
    ASSERT_NE(soldier, nullptr);
    EXPECT_EQ(soldier->CAIObject::mKind, kUnitSoldier);
    EXPECT_EQ(soldier->mTypeFlag, kTypeSoldier);
    EXPECT_EQ(soldier->mSoldierInfo, &info);
    EXPECT_NE(soldier->mWeapon, nullptr);
    EXPECT_EQ(soldier->mAnimState, kAnimStayAlert);
    EXPECT_EQ(soldier->mDeathPose, 35);
    EXPECT_EQ(soldier->mCrewFireFlag.mDuration, 1.0);
    EXPECT_EQ(soldier->GetTypeName(), WString(u"rifle"));
    EXPECT_EQ(soldier->GetTree(), world.getSoldierTree());
    EXPECT_EQ(soldier->GetAttackRange(), 40.0);
}

// A type without model, or whose model has no info, makes no soldier and
// says so in the crash log.
TEST_F(SoldierTest, MissingModelOrInfoRefused) {
    for (const char16_t* type : {u"unknown", u"no_info"}) {
        SCOPED_TRACE(WideToUtf8(type));
        EXPECT_EQ(CSoldier::Create(nullptr, {}, 0.0f, WString(type)), nullptr);
        CSoldier invalid(nullptr, {}, 0.0f, WString(type));
        EXPECT_FALSE(invalid.IsValid());
        EXPECT_EQ(invalid.GetTree(), nullptr);
        invalid.mName = u"x";
        invalid.AddToWorld(&world);
        EXPECT_EQ(invalid.mID, -1);
    }
}

// The box stands 2 m high on the item position, 1 m wide.
TEST_F(SoldierTest, QuadTreeBox) {
    auto soldier = Make();
    soldier->SetPosition3D(5.0f, 6.0f, 3.0f);
    EXPECT_EQ(soldier->CAIObject::mPosition.x, 5.0);
    EXPECT_EQ(soldier->mBounds.min, Vector3(4.5f, 5.5f, 3.0f));
    EXPECT_EQ(soldier->mBounds.max, Vector3(5.5f, 6.5f, 5.0f));
    soldier->SetPosition({1, 2});  // no terrain: ground 0
    EXPECT_EQ(soldier->mBounds.min, Vector3(0.5f, 1.5f, 0.0f));
    EXPECT_EQ(soldier->mBounds.max, Vector3(1.5f, 2.5f, 2.0f));
}

// A named soldier gets an id; an unnamed one none, but both join their
// side's list, which owns them.
TEST_F(SoldierTest, Registration) {
    auto named = Make();
    named->mName = u"alpha.0";
    CSoldier* a = named.release();
    a->AddToWorld(&world);
    EXPECT_GE(a->mID, AUnitWorld::kFirstUnitId);
    EXPECT_EQ(world.getUnit(a->mID), a);
    EXPECT_EQ(world.getUnitId(String(u"alpha.0")), a->mID);
    CSoldier* b = Make().release();
    b->AddToWorld(&world);
    EXPECT_EQ(b->mID, -1);
    EXPECT_EQ(world.mSideSoldiers[kSideAllies].Size(), 2u);
}

TEST_F(SoldierTest, RecordRoundTrip) {
    struct Case {
        const char* name;
        std::function<void(CSoldier&)> set;
        std::function<void(const CSoldier&)> check;
        bool same = true;  // the loaded soldier saves the same bytes
    };
    // The world's covers come from a covers file, as at a level start.
    std::vector<std::unique_ptr<CCoverPoint>> file;
    file.push_back(std::make_unique<CCoverPoint>(Point2d{1, 1}, 2.0f, 0));
    file.push_back(std::make_unique<CCoverPoint>(Point2d{7, 8}, 3.5f, 1));
    const std::string covers = CoversFileBytes(file);
    ASSERT_TRUE(world.readCoversBinary(reinterpret_cast<const uint8_t*>(covers.data()), covers.size()));
    ASSERT_EQ(world.mCovers[1]->mIndex, 1);
    const Case cases[] = {
        {"plain", [](CSoldier& s) { s.mNextActionTime = 4.25; s.mIdleVariant = 3; s.mInVehicle = true; },
         [](const CSoldier& s) {
             EXPECT_EQ(s.mNextActionTime, 4.25);
             EXPECT_EQ(s.mIdleVariant, 3);
             EXPECT_TRUE(s.mInVehicle);
             EXPECT_EQ(s.mCover, nullptr);
         }},
        {"held until resume", [](CSoldier& s) { s.mHeld = true; }, [](const CSoldier& s) { EXPECT_TRUE(s.mHeld); }},
        {"mid-transition", [](CSoldier& s) { s.mAnimState = 33; s.mTargetAnimState = 14; },
         [](const CSoldier& s) { EXPECT_EQ(s.mAnimState, kAnimStayAlert); }},
        {"parachuting", [](CSoldier& s) { s.mInvulnerable = true; s.mDropBlend = 0.75f; },
         [](const CSoldier& s) {
             EXPECT_FALSE(s.mInvulnerable);
             EXPECT_EQ(s.mDropBlend, 0.75f);
         },
         false},
        {"temporary cover", [](CSoldier& s) { s.mCover = new CCoverPoint({3, 4}, 1.625f, 2); },
         [](const CSoldier& s) {
             ASSERT_NE(s.mCover, nullptr);
             EXPECT_EQ(s.mCover->mIndex, -1);
             EXPECT_EQ(s.mCover->mPoint.x, 3.0);
             EXPECT_EQ(s.mCover->mValue, 1.625f);  // kept as the float it is
             EXPECT_EQ(s.mCover->mState, 2);
             EXPECT_EQ(s.mCover->mOccupied, 1);
         }},
        {"indexed cover", [this](CSoldier& s) { s.mCover = world.mCovers[1]; },
         [this](const CSoldier& s) {
             EXPECT_EQ(s.mCover, world.mCovers[1]);
             EXPECT_EQ(s.mCover->mOccupied, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto soldier = Make({12, 13});
        c.set(*soldier);
        Bytes bytes;
        auto loaded = RoundTrip(*soldier, &bytes, c.same);
        ASSERT_NE(loaded, nullptr);
        EXPECT_TRUE(loaded->IsValid());
        EXPECT_EQ(loaded->CAIObject::mPosition.x, 12.0);
        c.check(*loaded);
        // Every truncation fails cleanly.
        for (size_t n = 0; n < bytes.size(); ++n) {
            CSaveBuffer in;
            in.Assign(bytes.data(), uint32_t(n));
            CSoldier cut;
            EXPECT_FALSE(cut.Load(&in)) << n;
        }
        if (soldier->mCover == world.mCovers[1]) soldier->mCover = nullptr;  // the world's
        if (loaded->mCover == world.mCovers[1]) loaded->mCover = nullptr;
    }
}

// A flags byte with a bit beyond a death and the hold, wrong kind, an
// unknown cover index and a type without a model are refused.
TEST_F(SoldierTest, RecordRefusals) {
    auto soldier = Make();
    const Bytes good = SavedBytes(*soldier);
    CSaveBuffer base;
    ASSERT_TRUE(base.Reset(true));
    ASSERT_TRUE(soldier->CSimpleUnit::Save(&base));
    const size_t deathFollows = base.GetSize();  // the soldier's part starts here
    ASSERT_EQ(good[deathFollows], CSoldier::kNoDeathFollows);
    struct Case {
        const char* name;
        std::function<void(CSoldier&, Bytes&)> spoil;
    } cases[] = {
        {"flags", [&](CSoldier&, Bytes& b) { b[deathFollows] = (CSoldier::kDeathFollows | CSoldier::kHeldFlag) + 1; }},
        {"kind", [](CSoldier& s, Bytes& b) {
             s.CAIObject::mKind = kUnitTank;
             b = SavedBytes(s);
         }},
        {"cover index", [&](CSoldier& s, Bytes& b) {
             CCoverPoint cover({0, 0}, 1.0f, 0);
             cover.mIndex = 5;
             s.mCover = &cover;
             b = SavedBytes(s);
             s.mCover = nullptr;
         }},
        {"type", [](CSoldier& s, Bytes& b) {
             s.mTypeName = u"unknown";
             b = SavedBytes(s);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = Make();
        Bytes bytes = good;
        c.spoil(*s, bytes);
        CSaveBuffer in;
        AssignBytes(in, bytes);
        CSoldier loaded;
        EXPECT_FALSE(loaded.Load(&in));
    }
}

// The pool lets its models go at every season change; the soldier keeps
// its own and still reads its weapon.
TEST_F(SoldierTest, OutlivesClearModels) {
    auto soldier = Make();
    CSoldierWeapon* weapon = soldier->mWeapon.get();
    pool.ClearModels();
    ASSERT_NE(soldier->mModel, nullptr);
    EXPECT_EQ(soldier->mModel->mpWeapon.get(), weapon);
    EXPECT_EQ(soldier->mWeapon->mInterval, 1.5);
}

TEST(SoldierTransitions, EndStates) {
    const int32_t cases[][2] = {{33, 14}, {7, 3}, {42, 1}, {19, 14}, {14, 14}, {13, 13}, {43, 43}};
    for (const auto& [from, to] : cases)
        EXPECT_EQ(SoldierTransitionEnd(from), to) << from;
}

}  // namespace
