// A flying plane ordered at a unit beside it, where the flight planner's
// halfway point falls inside its turning circle, on the level builder's flat
// ground: it must keep flying, never hang in the air.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/ai/PlaneLevelEnv.h"

namespace {

using PlaneApproachTest = PlaneLevelTest;

TEST_F(PlaneApproachTest, PlaneOrderedAtAUnitBesideItKeepsFlying) {
    struct Case {
        int32_t role;
        Point2d target;  // the plane starts at (300, 500) flying along +x
    };
    const Case cases[] = {
        {ptBomber, {300, 800}},    // left: halfway is 50 from the left circle's centre
        {ptBomber, {300, 200}},    // right
        {ptBomber, {240, 760}},    // behind on the left
        {ptFighter, {300, 760}},
        {ptReconnaissance, {300, 800}},
        // Ahead: it flies past, comes round and meets the same refusal.
        {ptBomber, {1300, 500}},
    };
    for (const Case& c : cases) {
        Rebuild({});
        CPlane* plane = MakePlane({300, 500}, 0.0f, c.role, true, u"gunplane");
        ASSERT_NE(plane, nullptr);
        ASSERT_TRUE(plane->HasAmmo());
        CVehicle* victim = Place(u"tank", c.target);
        victim->SetPlayer(2);
        plane->OrderAttackUnit(victim, false);
        int still = 0;
        for (int i = 0; i < 600; ++i) {
            const Point2d before = plane->CAIObject::mPosition;
            level->Step(kStep);
            ASSERT_EQ(World().getUnit(plane->mID), plane);
            const Point2d& now = plane->CAIObject::mPosition;
            ASSERT_TRUE(std::isfinite(now.x) && std::isfinite(now.y));
            // The first step plans the approach; every later one flies.
            if (i > 0 && now.x == before.x && now.y == before.y) ++still;
        }
        EXPECT_EQ(still, 0) << c.role << " at " << c.target.x << " " << c.target.y;
        EXPECT_FALSE(plane->mMoveTasks.IsEmpty() && plane->mOrders.IsEmpty());
    }
}

}  // namespace
