#include <gtest/gtest.h>

#include <vector>

#include "Engine/scene/Flag.h"
#include "Engine/scene/LightManager.h"

namespace {

const Box3 kTerrain(Vector3(0, 0, -50), Vector3(2048, 2048, 450));

// The global manager is shared by every test: each starts from a clean one.
class Lights : public ::testing::Test {
protected:
    void SetUp() override
    {
        mgr.ReleaseIndex();
        mgr.SetWorldTime(100.0);
    }
    void TearDown() override { mgr.ReleaseIndex(); }

    CDynLight* Add(float x, float y, float z, double lifetime = 1.0, int32_t expires = 1)
    {
        CDynLight* light = mgr.AddLight(expires, lifetime);
        const float pos[4] = {x, y, z, 1.0f};
        const float colour[4] = {1.0f, 0.8f, 0.6f, 1.0f};
        mgr.SetLightPosition(light, pos);
        mgr.SetLightColor(light, colour);
        return light;
    }
    static std::vector<float> Colour(const CDynLight* light)
    {
        float c[4];
        light->GetColor(c);
        return {c[0], c[1], c[2], c[3]};
    }

    CLightManager& mgr = GetLightManager();
};

TEST_F(Lights, GlobalObjectsExistFromLoad)
{
    const CFlag& flag = GetFlag();
    EXPECT_EQ(flag.mpFlagTexture0, nullptr);
    EXPECT_EQ(flag.mpFlagTexture1, nullptr);
    EXPECT_EQ(flag.mpUssrTexture, nullptr);
    EXPECT_EQ(flag.mpUsaTexture, nullptr);
    EXPECT_EQ(flag.mpNoiseTexture, nullptr);
    EXPECT_EQ(flag.mpVertexBuffer, nullptr);
    EXPECT_EQ(flag.mpIndexBuffer, nullptr);
    EXPECT_EQ(flag.mPrimitiveCount, 0);
    EXPECT_EQ(&GetFlag(), &flag);

    EXPECT_EQ(&GetLightManager(), &mgr);
    EXPECT_EQ(mgr.GetLightCount(), 0);
    EXPECT_EQ(mgr.GetIndex().GetDepth(), 0);
    EXPECT_EQ(mgr.GetPool().GetCapacity(), 512);
    const float p[3] = {0, 0, 0};
    EXPECT_EQ(mgr.FindNearest(p, 32.0f), nullptr);
}

TEST_F(Lights, ColourFadesOverTheLifetime)
{
    CDynLight* light = Add(10, 10, 0, 2.0);
    EXPECT_EQ(light->mKind, CDynLight::kItemKind);
    EXPECT_EQ(light->mLightPosition[3], 1.0f);
    struct Case {
        double time;
        std::vector<float> colour;
    } cases[] = {
        {100.0, {1.0f, 0.8f, 0.6f, 1.0f}},
        {101.0, {0.5f, 0.4f, 0.3f, 0.5f}},
        {102.0, {0, 0, 0, 0}},
        {105.0, {0, 0, 0, 0}},
        {50.0, {1.0f, 0.8f, 0.6f, 1.0f}},  // before its start: never brighter
    };
    for (const Case& c : cases) {
        mgr.SetWorldTime(c.time);
        EXPECT_EQ(Colour(light), c.colour) << c.time;
    }
    mgr.SetWorldTime(100.0);
    CDynLight* instant = Add(0, 0, 0, 0.0);
    EXPECT_EQ(Colour(instant), (std::vector<float>{0, 0, 0, 0}));
    CDynLight* backwards = Add(0, 0, 0, -5.0);
    mgr.SetWorldTime(200.0);
    EXPECT_EQ(Colour(backwards), (std::vector<float>{1.0f, 0.8f, 0.6f, 1.0f}));
    mgr.Expire();  // every light here had its end pass
    EXPECT_EQ(mgr.GetLightCount(), 0);
}

TEST_F(Lights, FindNearestThroughTheIndex)
{
    ASSERT_TRUE(mgr.BuildIndex(kTerrain));
    EXPECT_EQ(mgr.GetIndex().GetDepth(), 7);
    CDynLight* a = Add(100, 100, 10);
    CDynLight* b = Add(120, 100, 10);
    CDynLight* edge = Add(532.4f, 500, 10);  // r + 0.4 from (500, 500, 10)
    const float p1[3] = {112, 100, 10};
    EXPECT_EQ(mgr.FindNearest(p1, 32.0f), b);
    const float p2[3] = {105, 100, 10};
    EXPECT_EQ(mgr.FindNearest(p2, 32.0f), a);
    const float p3[3] = {500, 500, 10};
    EXPECT_EQ(mgr.FindNearest(p3, 32.0f), edge);
    const float p4[3] = {900, 900, 10};
    EXPECT_EQ(mgr.FindNearest(p4, 50.0f), nullptr);

    // Moving a light re-files it.
    const float moved[4] = {890, 905, 10, 1};
    mgr.SetLightPosition(a, moved);
    EXPECT_EQ(mgr.FindNearest(p4, 50.0f), a);
    EXPECT_EQ(mgr.FindNearest(p2, 32.0f), b);

    // Equal distances: the one the index returns first stays.
    CDynLight* twin = Add(910, 895, 10);  // a at (890, 905): both 125 away
    const float mid[3] = {900, 900, 10};
    CQuadTreeItem* first = const_cast<CQuadTree&>(mgr.GetIndex())
                               .QueryBox(Box3({850, 850, -40}, {950, 950, 60}), nullptr);
    ASSERT_TRUE(first == a || first == twin);
    EXPECT_EQ(mgr.FindNearest(mid, 50.0f), first);

    EXPECT_EQ(mgr.RemoveLight(b), a);  // b was added after a: a follows it
    EXPECT_EQ(mgr.FindNearest(p1, 32.0f), nullptr);
    EXPECT_EQ(mgr.GetLightCount(), 3);
}

TEST_F(Lights, LightsAddedBeforeTheIndexAreFiledWhenItIsBuilt)
{
    CDynLight* a = Add(300, 300, 0);
    const float p[3] = {310, 300, 0};
    EXPECT_EQ(mgr.FindNearest(p, 32.0f), a);  // answered from the list
    EXPECT_EQ(a->GetTree(), nullptr);
    ASSERT_TRUE(mgr.BuildIndex(kTerrain));
    EXPECT_NE(a->GetTree(), nullptr);
    EXPECT_EQ(mgr.FindNearest(p, 32.0f), a);
    EXPECT_FALSE(mgr.BuildIndex(Box3()));  // refused: the index stays
    EXPECT_EQ(mgr.GetIndex().GetDepth(), 7);
    EXPECT_EQ(mgr.FindNearest(p, 32.0f), a);
}

TEST_F(Lights, PoolLimitsAndHandles)
{
    ASSERT_TRUE(mgr.BuildIndex(kTerrain));
    std::vector<CDynLight*> held;
    for (int i = 0; i < 511; ++i) {
        CDynLight* light = mgr.AddLight(0, 1.0);
        ASSERT_NE(light, nullptr) << i;
        held.push_back(light);
    }
    EXPECT_EQ(mgr.AddLight(0, 1.0), nullptr);
    EXPECT_EQ(mgr.GetLightCount(), 511);

    CDynLightPool& pool = const_cast<CDynLightPool&>(mgr.GetPool());
    const uint32_t oldHandle = pool.HandleOf(held[7]);
    ASSERT_NE(oldHandle, 0u);
    mgr.RemoveLight(held[7]);
    EXPECT_EQ(pool.Get(oldHandle), nullptr);
    EXPECT_EQ(pool.Free(oldHandle), 0u);
    CDynLight* again = mgr.AddLight(0, 1.0);
    ASSERT_EQ(again, held[7]);  // the same node, a new generation
    EXPECT_NE(pool.HandleOf(again), oldHandle);
    EXPECT_EQ(pool.Get(pool.HandleOf(again)), again);

    CDynLight stranger;
    EXPECT_EQ(mgr.RemoveLight(&stranger), nullptr);
    EXPECT_EQ(mgr.RemoveLight(nullptr), nullptr);
    EXPECT_EQ(mgr.GetLightCount(), 511);

    // Only expiring lights go.
    mgr.SetWorldTime(1000.0);
    mgr.Expire();
    EXPECT_EQ(mgr.GetLightCount(), 511);
    mgr.Clear();
    EXPECT_EQ(mgr.GetLightCount(), 0);
    EXPECT_EQ(pool.GetInUse(), 0);
    EXPECT_EQ(mgr.GetIndex().GetItemCount(), 0);
}

}  // namespace
