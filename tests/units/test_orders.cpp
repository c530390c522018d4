// Orders: the factory, the kind names, what each order's Apply hands to the
// unit and answers, and clones.

#include <gtest/gtest.h>

#include "TestUnit.h"
#include "UnitTestUtil.h"

namespace {

// An id of 15 builds no order although the name table in the next test has an entry for it, so a
// kind name does not imply a class. The rejected ids also cover a negative one and values past the
// last kind.
TEST(OrderFactory, BuildsEveryClassByItsTypeIdAndNothingElse) {
    for (int32_t type : {-1, 0, 15, 26, 27, 1000}) EXPECT_EQ(CreateTarget(type), nullptr) << type;
    for (const auto& example : EveryOrderKind()) {
        const auto order = CreateTarget(example->mType);
        ASSERT_NE(order, nullptr) << example->mType;
        EXPECT_EQ(order->mType, example->mType);
        // typeid on a reference to a polymorphic object gives its dynamic class. That catches a
        // factory case that sets the right mType on the wrong class, which comparing mType alone
        // would let through.
        const CTarget& made = *order;
        const CTarget& wanted = *example;
        EXPECT_EQ(typeid(made), typeid(wanted)) << example->mType;
    }
    // This id is written as a literal, so the check does not depend on EveryOrderKind listing it.
    const auto approach = CreateTarget(23);
    ASSERT_NE(approach, nullptr);
    const CTarget& made = *approach;
    EXPECT_EQ(typeid(made), typeid(CTargetApproachPnt));
}

TEST(OrderFactory, KindNamesByTypeId) {
    const std::pair<int32_t, std::u16string> names[] = {
        {0, u"tgtInvalid"},      {1, u"tgtEmpty"},        {2, u"tgtPath"},           {4, u"tgtWedge"},
        {7, u"tgtDefPath"},      {10, u"tgtPathToLine"},  {15, u"tgtInCover"},       {18, u"tgtMiningFieldClean"},
        {22, u"tgtMoveToVictim"}, {23, u""},              {24, u"tgtAttackUnit"},    {25, u"tgtAttackPnt"},
        {26, u"tgtInvalid"},     {-1, u"tgtInvalid"},
    };
    for (const auto& [type, name] : names) EXPECT_EQ(std::u16string(TargetKindName(type)), name) << type;
}

// Without an AI world the orders pass time 0.
TEST(OrderApply, EachOrderCallsItsHandlerWithItsPayload) {
    // Each string is the handler's name, the time, then the payload. In "OnPath 0 (1,2) 3.5" the 0
    // is the time and the rest is what the order carries. The payload values are those of the
    // examples from EveryOrderKind, so the two must be changed together.
    const std::pair<int32_t, const char*> expected[] = {
        {kTgtPath, "OnPath 0 (1,2) 3.5"},
        {kTgtWave, "OnWave 0 (4,5) 1 2"},
        {kTgtWedge, "OnWedge 0 (6,7) 0 1.5"},
        {kTgtDeploy, "OnDeploy 0 (8,9) 1.25 4"},
        {kTgtEscape, "OnEscape 0 (10,11)"},
        {kTgtDefPath, "OnDefPath 0 2 2.5"},
        {kTgtRotate, "OnRotate 0 -0.75"},
        {kTgtRotateToPnt, "OnRotateToPnt 0 (12,13) 0.25"},
        {kTgtPathToLine, "OnPathToLine 0 (14,15) (16,17) 18 -19"},
        {kTgtLoadInVeh, "OnLoadInVeh 0 300 1 crew 6.5"},
        {kTgtUnloadInVeh, "OnUnloadInVeh 0 301 0"},
        {kTgtUnloadPlane, "OnUnloadPlane 0 302 (20,21)"},
        {kTgtCover, "OnCover 0 (22,23)"},
        {kTgtRepair, "OnRepair 0 303 (24,25)"},
        {kTgtMiningField, "OnMiningField 0 7 26"},
        {kTgtMiningFieldClean, "OnMiningFieldClean 0 8 27"},
        {kTgtDyking, "OnDyking 0"},
        {kTgtTempBarrier, "OnTempBarrier 0"},
        {kTgtMoveToVictim, "OnMoveToVictim 0 (10,20) 6 (28,29)"},
        {kTgtApproachPnt, "OnApproachPnt 0 (30,31)"},
    };
    auto orders = EveryOrderKind();
    for (const auto& [type, call] : expected) {
        CTarget* order = nullptr;
        // The loop does not stop at a match, so if two examples shared a type the last would be
        // taken. The assertion below ends the test when a kind has no example.
        for (auto& o : orders)
            if (o->mType == type) order = o.get();
        ASSERT_NE(order, nullptr);
        // Trying both answers shows that Apply passes the handler's result on instead of returning
        // a constant. A new unit each time keeps the call list down to exactly one entry.
        for (bool answer : {true, false}) {
            CTestUnit unit;
            unit.answer = [answer](const std::string&) { return answer; };
            EXPECT_EQ(order->Apply(&unit), answer) << call;
            EXPECT_EQ(unit.calls, std::vector<std::string>{call});
        }
    }
}

// All four orders act on one unit, so its call list shows their order. Two of them leave no entry:
// the empty order and the attack on a unit that does not resolve.
TEST(OrderApply, EmptyFireStateAndAttackOrdersActOnceAndAnswerFalse) {
    CTestUnit unit;
    EXPECT_FALSE(CTargetEmpty().Apply(&unit));
    EXPECT_FALSE(CTargetFireState(false).Apply(&unit));
    EXPECT_FALSE(CTargetAttackPnt(Point2d{3, 4}).Apply(&unit));
    // Without an AI world no victim resolves: nothing is attacked.
    EXPECT_FALSE(CTargetAttackUnit(256).Apply(&unit));
    EXPECT_EQ(unit.calls, (std::vector<std::string>{"SetFireState 0", "AttackPoint (3,4) 0"}));
    EXPECT_FALSE(unit.mFireState);
}

TEST(OrderClone, EveryCloneIsANewOrderOfTheSameClassWithTheSamePayload) {
    for (const auto& order : EveryOrderKind()) {
        const auto clone = order->Clone();
        ASSERT_NE(clone, nullptr) << order->mType;
        EXPECT_NE(clone.get(), order.get());
        const CTarget& copy = *clone;
        const CTarget& original = *order;
        EXPECT_EQ(typeid(copy), typeid(original));
        // Comparing the saved bytes covers the payload of each class without naming its fields. A
        // field that is not written when saving would not be compared here.
        EXPECT_EQ(SavedBytes(*clone), SavedBytes(*order)) << order->mType;
    }
}

TEST(OrderClone, DefPathCloneOwnsItsOwnPath) {
    auto path = std::make_unique<CPolygon>();
    path->AddPoint({1, 1});
    // The order takes ownership of the path here, so the local pointer is null afterwards and the
    // path is reached through original.mPath.
    CTargetDefPath original(std::move(path), 1.0);
    auto clone = original.Clone();
    auto* copy = static_cast<CTargetDefPath*>(clone.get());
    ASSERT_NE(copy->mPath, nullptr);
    EXPECT_NE(copy->mPath.get(), original.mPath.get());
    // The point is added after cloning. The clone must still count 1 while the original counts 2;
    // a shared path would show 2 in both.
    original.mPath->AddPoint({2, 2});
    EXPECT_EQ(copy->mPath->GetCount(), 1);
    clone.reset();  // deleting both is fine: nothing is shared
    EXPECT_EQ(original.mPath->GetCount(), 2);
}

// A missing path does not come back as missing: the order is saved with a null path and loads with
// a path of zero points.
TEST(OrderClone, DefPathWithoutAPathSavesAnEmptyOneThatLoads) {
    CTargetDefPath order;
    const Bytes bytes = SavedBytes(order);
    CSaveBuffer buffer;
    AssignBytes(buffer, bytes);
    CTargetDefPath loaded;
    ASSERT_TRUE(loaded.Load(&buffer));
    ASSERT_NE(loaded.mPath, nullptr);
    EXPECT_EQ(loaded.mPath->GetCount(), 0);
}

}  // namespace
