// The squad: construction from a squad row (and from the default row for an
// unknown name), member names, placement patterns, split, following its
// first member, the answers made of its members, the record with members
// inline, and who frees the members.

#include <gtest/gtest.h>

#include <cmath>

#include "Engine/units/Squad.h"
#include "tests/ai/InfantryTestEnv.h"
#include "tests/models/ModelsTestUtil.h"

namespace {

class SquadTest : public InfantryTest {
protected:
    // A squad of the row, handed to the AI world (which then owns it and its members).
    CSquad* Place(const char16_t* row, const char16_t* name, const Point2d& at = {100, 100}) {
        auto* squad = new CSquad(nullptr, at, 0.0f, String(row));
        squad->mName = name;
        squad->AddToWorld(&world);
        world.addToKindList(squad);
        return squad;
    }
    size_t CrashLogSize() const { return modeltest::ReadLog("Crash.log").size(); }
};

TEST_F(SquadTest, ConstructionNamesMembers) {
    AddSquad(u"rifles", 5);
    CSquad* squad = Place(u"rifles", u"alpha");
    ASSERT_EQ(squad->mMembers.size(), 5u);
    EXPECT_EQ(squad->CAIObject::mKind, kUnitSquad);
    EXPECT_EQ(squad->mTypeFlag, 0);
    EXPECT_EQ(squad->GetTypeName(), WString(u"rifles squad"));
    EXPECT_EQ(squad->mSupply.mAmmo, 50.0f);
    EXPECT_EQ(squad->mSupply.mFood, 30.0f);
    for (size_t i = 0; i < 5; ++i) {
        CSoldier* s = squad->mMembers[i];
        EXPECT_EQ(s->mName, String(Format(u"alpha.%d", int(i))));
        EXPECT_EQ(world.getUnit(s->mID), s);
        EXPECT_EQ(s->mParent, squad);
        EXPECT_EQ(s->mSkillValues, squad->mSkillValues);
    }
    EXPECT_TRUE(squad->mMembers[0]->IsSquadLeader());
    EXPECT_FALSE(squad->mMembers[1]->IsSquadLeader());
    EXPECT_EQ(world.getUnitId(String(u"alpha")), squad->mID);
}

// A new squad's members are filed in the soldier tree where the formation
// put them, each in the cell of its own box, and nowhere else.
TEST_F(SquadTest, MembersAreFiledWhereTheyStand) {
    AddSquad(u"rifles", 9);
    CQuadTree* tree = world.getSoldierTree();
    ASSERT_NE(tree, nullptr);
    const int32_t before = tree->GetItemCount();
    CSquad* squad = Place(u"rifles", u"bravo", {420, -310});
    ASSERT_EQ(squad->mMembers.size(), 9u);
    EXPECT_EQ(tree->GetItemCount(), before + 9);
    for (const CSoldier* s : squad->mMembers) {
        const CQuadTreeItem& item = *s;
        ASSERT_EQ(item.GetTree(), tree);
        EXPECT_EQ(item.GetNode(), tree->GetNodeForKey(tree->GetKey(item.mBounds)));
        EXPECT_FLOAT_EQ(item.mPosition.x, float(s->CAIObject::mPosition.x));
        EXPECT_FLOAT_EQ(item.mPosition.y, float(s->CAIObject::mPosition.y));
        EXPECT_LT(std::hypot(s->CAIObject::mPosition.x - 420, s->CAIObject::mPosition.y + 310), 30.0);
    }
    // None of them is left in the cell of the squad's own origin.
    size_t found = 0;
    for (CQuadTreeItem* it = tree->QueryRect(Rect2d{395, -335, 445, -285}); it; it = it->GetNextResult()) ++found;
    EXPECT_EQ(found, 9u);
    EXPECT_EQ(tree->QueryRect(Rect2d{-5, -5, 5, 5}), nullptr);
}

// An unknown row takes the default row's members, with the crash log's two lines.
TEST_F(SquadTest, UnknownRowTakesDefault) {
    const size_t mark = CrashLogSize();
    CSquad squad(nullptr, {0, 0}, 0.0f, String(u"nonesuch"));
    EXPECT_EQ(squad.mSquadInfo, pool.mDefaultSqdInfo.get());
    EXPECT_EQ(squad.mMembers.size(), 2u);
    const std::string log = modeltest::ReadLog("Crash.log").substr(mark);
    EXPECT_EQ(modeltest::Count(log, "Squad info nonesuch not found. Use default\n"), 1u);
    EXPECT_EQ(modeltest::Count(log, "Squad.cpp("), 1u);  // the source line before it
}

TEST_F(SquadTest, PlacementPatterns) {
    struct Case {
        int pattern;
        size_t member;
        double x, y;
        float heading;
    } cases[] = {
        {0, 1, 8.37, -3.78, 1.5708f},  {1, 7, -8.64, -6.966, 0.6283f}, {2, 1, 0, 0, 1.4137f},
        {0, 8, -8.1, -1.29e-7, 1.7279f}, {2, 13, -27.54, 3.51, 1.4137f},
        {0, 14, -16.47 - 3.0, 3.51, -0.3456f},  // a fifteenth member: 3 m behind the last slot
    };
    for (const Case& c : cases) {
        const FormationSlot slot = CSquad::FormationOffset(c.pattern, c.member);
        EXPECT_DOUBLE_EQ(slot.x, c.x) << c.pattern << "/" << c.member;
        EXPECT_DOUBLE_EQ(slot.y, c.y) << c.pattern << "/" << c.member;
        EXPECT_FLOAT_EQ(slot.heading, c.heading) << c.pattern << "/" << c.member;
    }
    // Placed with pattern 0, heading 1.0 at (100, 100): member 1 stands at
    // its slot turned by the heading.
    AddSquad(u"rifles", 15);
    CSquad squad(nullptr, {0, 0}, 0.0f, String(u"rifles"));
    ASSERT_EQ(squad.mMembers.size(), 15u);
    squad.PlaceInFormation(0, 1.0f, {100, 100});
    EXPECT_FALSE(squad.mPlacePending);
    const double c = std::cos(1.0), s = std::sin(1.0);
    const CSoldier* m1 = squad.mMembers[1];
    EXPECT_NEAR(m1->CAIObject::mPosition.x, 100 + 8.37 * c + 3.78 * s, 1e-4);
    EXPECT_NEAR(m1->CAIObject::mPosition.y, 100 + 8.37 * s - 3.78 * c, 1e-4);
    EXPECT_NEAR(m1->mRotation, 2.5708f, 1e-5);
    EXPECT_NEAR(squad.mMembers[14]->CAIObject::mPosition.x, 100 + (-19.47) * c - 3.51 * s, 1e-4);
}

TEST_F(SquadTest, Split) {
    AddSquad(u"rifles", 6);
    CSquad* alpha = Place(u"rifles", u"alpha");
    const std::vector<CSoldier*> before = alpha->mMembers;
    alpha->mSkills.mLevels[kSkillVigilance] = 3;
    alpha->mSkills.mPoints[kSkillShot] = 40.0f;
    for (int i = 0; i < 6; ++i) alpha->mSkillValues[i] = float(10 + i);
    alpha->mSupply.mAmmo = 60.0f;
    alpha->mSupply.mFood = 30.0f;
    CSquad* split = alpha->Split(2);
    EXPECT_EQ(split->mName, String(u"alpha_split6"));
    // The soldiers take their experience along and a third of the stocks.
    EXPECT_EQ(split->mSkills.mLevels[kSkillVigilance], 3);
    EXPECT_EQ(split->mSkills.mPoints[kSkillShot], 40.0f);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(split->mSkillValues[i], float(10 + i)) << i;
    EXPECT_EQ(before[0]->mSkillValues, split->mSkillValues);
    EXPECT_FLOAT_EQ(split->mSupply.mAmmo, 20.0f);
    EXPECT_FLOAT_EQ(split->mSupply.mFood, 10.0f);
    EXPECT_FLOAT_EQ(alpha->mSupply.mAmmo, 40.0f);
    EXPECT_FLOAT_EQ(alpha->mSupply.mFood, 20.0f);
    EXPECT_EQ(split->mDangerFlag.mDuration, alpha->mDangerFlag.mDuration);
    EXPECT_EQ(world.getUnit(split->mID), split);
    ASSERT_EQ(split->mMembers.size(), 2u);
    EXPECT_EQ(split->mMembers[0], before[0]);
    EXPECT_EQ(split->mMembers[1], before[1]);
    EXPECT_EQ(before[0]->mParent, split);
    EXPECT_EQ(alpha->mMembers, std::vector<CSoldier*>(before.begin() + 2, before.end()));
    // Split(10) takes them all; the emptied squad leaves at its next step.
    CSquad* rest = alpha->Split(10);
    EXPECT_EQ(rest->mName, String(u"alpha_split4"));
    EXPECT_EQ(rest->mMembers.size(), 4u);
    EXPECT_FLOAT_EQ(rest->mSupply.mAmmo, 40.0f);  // all of it
    EXPECT_FLOAT_EQ(alpha->mSupply.mAmmo, 0.0f);
    const int32_t id = alpha->mID;
    alpha->Update(1.0);
    EXPECT_TRUE(alpha->mDead);
    EXPECT_EQ(world.getUnit(id), nullptr);
}

// The squad follows its first member once it stands more than 1 m away.
TEST_F(SquadTest, FollowsFirstMember) {
    AddSquad(u"rifles", 3);
    for (const auto& [offset, follows] : {std::pair{0.9, false}, std::pair{1.1, true}}) {
        CSquad squad(nullptr, {50, 50}, 0.0f, String(u"rifles"));
        squad.mMembers[0]->SetPosition({50 + offset, 50});
        squad.mMembers[0]->SetRotation(0.5f);
        squad.Update(1.0);
        EXPECT_EQ(squad.CAIObject::mPosition.x, follows ? 50 + offset : 50.0) << offset;
        EXPECT_EQ(squad.mRotation == 0.5f, follows) << offset;
    }
}

TEST_F(SquadTest, AnswersMadeOfMembers) {
    AddSquad(u"fourteen", 14);
    CSquad squad(nullptr, {0, 0}, 0.0f, String(u"fourteen"));
    EXPECT_NEAR(squad.GetDepth(), 9.333, 1e-3);
    EXPECT_EQ(squad.GetFrontage(), 28.0);
    EXPECT_EQ(squad.GetConcealment(), 0.0f);  // no hide value: nothing to wear down
    squad.mMembers[3]->mObserved.mSet = true;
    EXPECT_EQ(squad.GetConcealment(), 0.0f);
    // Busy only through its members.
    squad.AddRotate(1.0f);
    EXPECT_FALSE(squad.IsBusy());
    squad.mMembers[5]->AddRotate(1.0f);
    EXPECT_TRUE(squad.IsBusy());
    EXPECT_TRUE(squad.IsFormationKindAllowed(2));
    EXPECT_FALSE(squad.IsFormationKindAllowed(1));
}

TEST_F(SquadTest, RecordWithMembersInline) {
    AddSquad(u"rifles", 4);
    CSquad squad(nullptr, {10, 20}, 0.0f, String(u"rifles"));
    squad.mName = u"alpha";
    squad.mTransportId = 300;
    squad.mInCover = true;
    squad.mSupply.mAmmo = 12.5f;
    squad.mDangerFlag.SetFlag(3.0);
    squad.mMembers[2]->mAnimState = 33;
    const Bytes bytes = SavedBytes(squad);
    CSaveBuffer in;
    AssignBytes(in, bytes);
    CSquad loaded;
    ASSERT_TRUE(loaded.Load(&in));
    EXPECT_EQ(in.Remaining(), 0u);
    ASSERT_EQ(loaded.mMembers.size(), 4u);
    EXPECT_EQ(loaded.mMembers[2]->mAnimState, kAnimStayAlert);
    EXPECT_EQ(loaded.mMembers[2]->mParent, &loaded);
    EXPECT_EQ(loaded.mSquadInfo, squad.mSquadInfo);
    EXPECT_EQ(loaded.mTransportId, 300);
    EXPECT_TRUE(loaded.mInCover);
    EXPECT_EQ(loaded.mSupply.mAmmo, 12.5f);
    EXPECT_EQ(SavedBytes(loaded), bytes);
    // Every truncation fails, and frees what it read.
    for (size_t n = 0; n < bytes.size(); ++n) {
        CSaveBuffer cut;
        cut.Assign(bytes.data(), uint32_t(n));
        CSquad partial;
        EXPECT_FALSE(partial.Load(&cut)) << n;
    }
}

// A member count the bytes left cannot hold, a wrong kind and a newer
// version are refused.
TEST_F(SquadTest, RecordRefusals) {
    AddSquad(u"rifles", 1);
    CSquad squad(nullptr, {0, 0}, 0.0f, String(u"rifles"));
    CSaveBuffer base;
    ASSERT_TRUE(base.Reset(true));
    ASSERT_TRUE(squad.CUnit::Save(&base));
    const size_t version = base.GetSize();
    const size_t count = version + 1 + 128 + 4 + 24 + 24 + 4 + 2 * 6 + 1 + 24;
    const Bytes good = SavedBytes(squad);
    ASSERT_EQ(good[count], 1);  // the member count, as the layout places it
    struct Case {
        const char* name;
        size_t at;
        uint8_t value;
    } cases[] = {{"version", version, 1}, {"count", count + 3, 0x7f}, {"presence", count + 4, 0}};
    for (const Case& c : cases) {
        Bytes bytes = good;
        bytes[c.at] = c.value;
        CSaveBuffer in;
        AssignBytes(in, bytes);
        CSquad loaded;
        EXPECT_FALSE(loaded.Load(&in)) << c.name;
    }
    CSoldier soldier(nullptr, {}, 0.0f, WString(u"rifle"));
    CSaveBuffer wrong;
    AssignBytes(wrong, SavedBytes(soldier));
    CSquad loaded;
    EXPECT_FALSE(loaded.Load(&wrong));
}

// Members never handed to the world go with their squad; handed ones stay
// with the world (ASan sees both).
TEST_F(SquadTest, MembersFreedOnce) {
    AddSquad(u"rifles", 3);
    { CSquad alone(nullptr, {0, 0}, 0.0f, String(u"rifles")); }
    CSquad* placed = Place(u"rifles", u"bravo");
    const std::vector<CSoldier*> members = placed->mMembers;
    EXPECT_EQ(world.mSideSoldiers[kSideAllies].Size(), 3u);
    placed->Delete();
    placed->Update(1.0);
    EXPECT_TRUE(placed->mDead);
}

}  // namespace
