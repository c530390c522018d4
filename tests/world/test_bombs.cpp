// Falling bombs: where a bomb is and how it is pitched over its fall, the
// end-time boundary, a fall of no duration, and removal keeping the order.

#include <gtest/gtest.h>

#include <cmath>

#include "Engine/world/BombList.h"

namespace {

const Vector3 kFrom(0.0f, 0.0f, 100.0f);
const Vector3 kTo(40.0f, 0.0f, 0.0f);

TEST(Bombs, PositionAndPitchAlongTheFall) {
    const CBomb bomb(nullptr, kFrom, kTo, 10.0, 12.0);
    struct Row {
        double time;
        bool drawn;
        float s;  // the fraction of the way, t squared
    };
    const Row rows[] = {
        {9.999, false, 0.0f}, {10.0, true, 0.0f}, {11.0, true, 0.25f}, {11.5, true, 0.5625f},
        {12.0, true, 1.0f},   {12.001, false, 0.0f},
    };
    for (const Row& r : rows) {
        Matrix4 world;
        ASSERT_EQ(bomb.Placement(r.time, &world), r.drawn) << r.time;
        if (!r.drawn)
            continue;
        const Vector3 expected = kFrom * (1.0f - r.s) + kTo * r.s;
        const Vector3 p = world.GetTranslation();
        EXPECT_NEAR(p.x, expected.x, 1e-4f) << r.time;
        EXPECT_NEAR(p.z, expected.z, 1e-4f) << r.time;
        // A turn about x by s * 1.5 radians.
        EXPECT_NEAR(world.m[0][0], 1.0f, 1e-6f);
        EXPECT_NEAR(world.m[1][1], std::cos(r.s * 1.5f), 1e-5f) << r.time;
        EXPECT_NEAR(world.m[1][2], std::sin(r.s * 1.5f), 1e-5f) << r.time;
    }
}

TEST(Bombs, AtTheEndTimeDrawnLaterRemoved) {
    CBombList list;
    list.Add(kFrom, kTo, 0.0, 2.5);
    list.Render(2.5);
    ASSERT_EQ(list.GetCount(), 1u);
    list.Render(2.5000001);
    EXPECT_EQ(list.GetCount(), 0u);
}

TEST(Bombs, NoFlightTimeIsAtTheEndPoint) {
    const CBomb bomb(nullptr, kFrom, kTo, 5.0, 5.0);
    Matrix4 world;
    EXPECT_FALSE(bomb.Placement(4.0, &world));
    ASSERT_TRUE(bomb.Placement(5.0, &world));
    EXPECT_EQ(world.GetTranslation(), kTo);
    EXPECT_NEAR(world.m[1][1], std::cos(1.5f), 1e-6f);
    for (float v : {world.m[3][0], world.m[3][1], world.m[3][2], world.m[1][1], world.m[1][2]})
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_FALSE(bomb.Placement(5.1, &world));
}

TEST(Bombs, FutureBombsWaitAndFinishedOnesLeaveInOrder) {
    CBombList list;
    list.Add(kFrom, kTo, 0.0, 1.0);    // over at 2
    list.Add(kFrom, kTo, 0.0, 5.0);    // still falling
    list.Add(kFrom, kTo, 0.0, 1.5);    // over at 2, right after another that is over
    list.Add(kFrom, kTo, 10.0, 12.5);  // not released yet
    list.Add(kFrom, kTo, 0.0, 3.0);
    list.Render(2.0);
    ASSERT_EQ(list.GetCount(), 3u);
    EXPECT_EQ(list.GetBomb(0)->GetEndTime(), 5.0);
    EXPECT_EQ(list.GetBomb(1)->GetStartTime(), 10.0);
    EXPECT_EQ(list.GetBomb(2)->GetEndTime(), 3.0);
    list.Render(6.0);
    ASSERT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list.GetBomb(0)->GetStartTime(), 10.0);
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0u);
}

}  // namespace
