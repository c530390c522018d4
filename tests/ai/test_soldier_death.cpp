// Soldier death: the ordinary death, death by a blast near and far, the
// blow on a lying and a standing soldier, the end (the world forgets the
// soldier; a corpse on the ground with the "death" sound, none for a
// soldier riding a vehicle).

#include <gtest/gtest.h>

#include <memory>

#include "Engine/math/Random.h"
#include "Engine/units/DieTask.h"
#include "Engine/units/ExplDieTask.h"
#include "Engine/units/SoldierCorpse.h"
#include "Engine/units/SoldierStates.h"
#include "tests/ai/SoldierLevelEnv.h"

namespace {

using SoldierDeathTest = SoldierLevelTest;

CShellInfo Blast(double power, double reach) { return CShellInfo(String(), String(), u"blast", true, power, reach); }

// The squad's first soldier, standing at (100, 100) facing +x.
CSoldier* FirstSoldier(CSquad* squad) { return squad->mMembers.front(); }

TEST_F(SoldierDeathTest, OrdinaryDeathLeavesACorpse) {
    Build(aitest::LevelSpec{.ground = aitest::Flat(2.0)});
    CSoldier* s = FirstSoldier(AddSquadAt(u"default", 1, {100, 100}));
    const int32_t id = s->mID;
    ASSERT_GE(id, 0);
    s->mTargetAnimState = kAnimSorAlert;
    s->Die(level->World().getWorldTime());
    EXPECT_TRUE(s->mDying);
    ASSERT_EQ(s->mTasks.Size(), 1u);
    const auto* task = static_cast<const DieTask*>(s->mTasks.At(0));
    EXPECT_TRUE(task->mPose == 18 || task->mPose == 19);
    level->Step(0.1, 30);
    // The world forgot it and a corpse lies where it fell.
    EXPECT_EQ(level->World().getUnit(id), nullptr);
    ASSERT_EQ(level->World().mCorpses.Size(), 1u);
    auto* corpse = dynamic_cast<CSoldierCorpse*>(*level->World().mCorpses.begin());
    ASSERT_NE(corpse, nullptr);
    EXPECT_EQ(corpse->CQuadTreeItem::mKind, 3);
    EXPECT_EQ(corpse->CAIObject::mPosition.x, 100.0);
    // A box of 5 x 5 x 0.7 on the ground at 2.0.
    EXPECT_EQ(corpse->mBounds.min, Vector3(97.5f, 97.5f, 2.0f));
    EXPECT_EQ(corpse->mBounds.max, Vector3(102.5f, 102.5f, 2.7f));
    EXPECT_EQ(corpse->GetTree(), level->World().getCorpseTree());
    EXPECT_GT(corpse->mCreateTime, 0.0);
    EXPECT_EQ(played, std::vector<std::u16string>{u"death"});
}

TEST_F(SoldierDeathTest, BlastNearThrowsFarFells) {
    Build();
    CSquad* squad = AddSquadAt(u"default", 1, {100, 100});
    CSoldier* near = squad->mMembers[0];
    CSoldier* far = squad->mMembers[1];
    const double now = level->World().getWorldTime();
    CShellInfo shell = Blast(100, 12);
    CPendingImpact impact{now, near->CAIObject::mPosition + Point2d{4.9, 0}, &shell};
    near->DieByExplosion(impact, now);
    ASSERT_EQ(near->mTasks.Size(), 1u);
    const CTask* thrown = near->mTasks.At(0);
    EXPECT_NE(dynamic_cast<const ExplDieTask*>(thrown), nullptr);
    EXPECT_GE(thrown->mStartTime, now);
    EXPECT_LT(thrown->mStartTime, now + 1.0 / 3.0);
    impact.mPoint = far->CAIObject::mPosition + Point2d{5.1, 0};
    far->DieByExplosion(impact, now);
    ASSERT_EQ(far->mTasks.Size(), 1u);
    EXPECT_NE(dynamic_cast<const DieTask*>(far->mTasks.At(0)), nullptr);
    EXPECT_EQ(far->mTasks.At(0)->mStartTime, now);
    EXPECT_TRUE(near->mDying && far->mDying);
}

// A blow on a lying soldier comes from 4.9 toward the attacker, on a
// standing one from 3.6; a dying soldier takes no second blow.
TEST_F(SoldierDeathTest, BlowOrigins) {
    Build();
    CSquad* squad = AddSquadAt(u"default", 1, {100, 100});
    for (auto [state, origin] : {std::pair{kAnimCrawlAlert, 4.9}, std::pair{kAnimStayAlert, 3.6}}) {
        SCOPED_TRACE(state);
        CSoldier* s = squad->mMembers[state == kAnimCrawlAlert ? 0 : 1];
        s->mAnimState = s->mTargetAnimState = state;
        const Point2d here = s->CAIObject::mPosition;
        // Replay the throw's draws to learn where the task says the blast was.
        const int32_t seed = TracedRandom().GetSeed();
        s->DieThrown(here + Point2d{0, 1}, 1.0);
        ASSERT_EQ(s->mTasks.Size(), 1u);
        const auto* task = static_cast<const ExplDieTask*>(s->mTasks.At(0));
        TracedRandom().SetSeed(seed);
        CSoldier probe;
        probe.SetRotation(s->mRotation);
        ExplDieTask same(&probe, state, here, here + Point2d{0, origin}, 1.0);
        EXPECT_NEAR(task->mTo.x, same.mTo.x, 1e-9);
        EXPECT_NEAR(task->mTo.y, same.mTo.y, 1e-9);
        EXPECT_LT(task->mTo.y, here.y);  // thrown away from the attacker
        s->DieThrown(here, 1.0);
        EXPECT_EQ(s->mTasks.At(0), task);
    }
}

// A soldier carried by a vehicle dies without a corpse.
TEST_F(SoldierDeathTest, NoCorpseInAVehicle) {
    Build();
    CSoldier* s = FirstSoldier(AddSquadAt(u"default", 1, {100, 100}));
    const int32_t id = s->mID;
    s->mInVehicle = true;
    s->Die(level->World().getWorldTime());
    level->Step(0.5, 10);
    EXPECT_EQ(level->World().getUnit(id), nullptr);
    EXPECT_EQ(level->World().mCorpses.Size(), 0u);
    EXPECT_TRUE(played.empty());
}

// A suspension does not cut a death short: a soldier killed while
// suspended (a paratrooper waiting to jump from a plane that is shot down),
// or suspended while dying, still falls and leaves the world with a corpse.
TEST_F(SoldierDeathTest, ASuspensionDoesNotEndADeath) {
    for (bool suspendedFirst : {true, false}) {
        SCOPED_TRACE(suspendedFirst ? "suspended, then killed" : "killed, then suspended");
        level.reset();
        Build();
        played.clear();
        CSoldier* s = FirstSoldier(AddSquadAt(u"default", 1, {100, 100}));
        const int32_t id = s->mID;
        const double now = level->World().getWorldTime();
        if (suspendedFirst) s->Suspend(now, 0.2);
        s->Die(now);
        if (!suspendedFirst) s->Suspend(now, 0.2);
        level->Step(0.1, 40);
        EXPECT_EQ(level->World().getUnit(id), nullptr);
        EXPECT_EQ(level->World().mCorpses.Size(), 1u);
    }
}

// The default pose (35) gives the corpse the model's second-level kneeling mesh.
TEST_F(SoldierDeathTest, CorpseMeshesFromThePoseTable) {
    ASoldierModel model;
    CMesh* meshes[kPoseMeshes];
    for (int i = 0; i < kPoseMeshes; ++i) meshes[i] = reinterpret_cast<CMesh*>(uintptr_t(0x1000 + 16 * i));
    for (int i = 0; i < kDeathPoses; ++i) model.mDeathMeshes[i] = meshes[i];
    for (int i = 0; i < 4; ++i) model.mLod2Meshes[i] = meshes[kDeathPoses + i];
    for (int i = 0; i < 2; ++i) model.mLod3Meshes[i] = meshes[kDeathPoses + 4 + i];
    for (int i = 0; i < kPoseMeshes; ++i) EXPECT_EQ(SoldierPoseMesh(model, i), meshes[i]) << i;
    EXPECT_EQ(SoldierPoseMesh(model, -1), nullptr);
    EXPECT_EQ(SoldierPoseMesh(model, kPoseMeshes), nullptr);
    CSoldierCorpse corpse({1, 2}, 0.5f, kPoseKneeling, &model);
    EXPECT_EQ(corpse.mDeathMesh, model.mLod2Meshes[1]);  // sor
    EXPECT_EQ(corpse.mLod2Mesh, model.mLod2Meshes[0]);   // crawl
    EXPECT_EQ(corpse.mLod3Mesh, model.mLod3Meshes[0]);
    CSoldierCorpse fallen({1, 2}, 0.5f, 30, &model);
    EXPECT_EQ(fallen.mDeathMesh, model.mDeathMeshes[30]);
}

}  // namespace
