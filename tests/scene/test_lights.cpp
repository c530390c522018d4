/*
 * Tests the global dynamic light manager: how lights fade and expire, how the pool hands them out,
 * and how they are found by position. A light is taken from the pool by AddLight, which fixes its
 * start at the current world time, and then gets its position and colour by separate calls. Once
 * BuildIndex has succeeded, lights are filed in a quadtree; until then searches go through the
 * plain list. The search tests compare the manager with the tree's own query order, since that
 * order decides between lights at equal distances. World time is a global that the tests set by
 * hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/MaterialServices.h"
#include "Engine/scene/Flag.h"
#include "Engine/scene/LightManager.h"

namespace {

const Box3 kTerrain(Vector3(0, 0, -50), Vector3(2048, 2048, 450));

// The global manager is shared by every test: each starts from a clean one.
class Lights : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Releasing the index also drops the lights, not just the tree: GlobalObjectsExistFromLoad
        // expects a count of 0 and a depth of 0 straight after this.
        mgr.ReleaseIndex();
        SetTime(100.0);
    }
    void TearDown() override
    {
        mgr.ReleaseIndex();
        SetTime(0.0);
    }
    static void SetTime(double seconds) { FXScene().worldTime = seconds; }

    // Set the time before calling this, as the light's life starts at the world time of the call.
    // AddLight returns null once 511 lights are held, and the result is not checked here; the
    // largest test adds 325.
    CDynLight* Add(float x, float y, float z, double lifetime = 1.0, int32_t expires = 1)
    {
        CDynLight* light = mgr.AddLight(expires, lifetime);
        const float pos[4] = {x, y, z, 1.0f};
        const float colour[4] = {1.0f, 0.8f, 0.6f, 1.0f};
        mgr.SetLightPosition(light, pos);
        mgr.SetLightColor(light, colour);
        return light;
    }
    // Returned as a vector so that one EXPECT_EQ compares all four components and prints them when
    // they differ.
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
    const CFlag flag;  // as the one built at load starts
    EXPECT_EQ(flag.mpFlagTexture0, nullptr);
    EXPECT_EQ(flag.mpFlagTexture1, nullptr);
    EXPECT_EQ(flag.mpUssrTexture, nullptr);
    EXPECT_EQ(flag.mpUsaTexture, nullptr);
    EXPECT_EQ(flag.mpNoiseTexture, nullptr);
    EXPECT_EQ(flag.mpVertexBuffer, nullptr);
    EXPECT_EQ(flag.mpIndexBuffer, nullptr);
    EXPECT_EQ(flag.mPrimitiveCount, 0);
    EXPECT_EQ(&GetFlag(), &GetFlag());

    EXPECT_EQ(&GetLightManager(), &mgr);
    EXPECT_EQ(mgr.GetLightCount(), 0);
    EXPECT_EQ(mgr.GetIndex().GetDepth(), 0);
    EXPECT_EQ(mgr.GetPool().GetCapacity(), 512);
    const float p[3] = {0, 0, 0};
    EXPECT_EQ(mgr.FindNearest(p, 32.0f), nullptr);
}

// The colour is scaled by 1 - (now - start) / lifetime, kept between 0 and 1. At 101 a light
// started at 100 with a lifetime of 2 has the factor 0.5, which turns 0.8 into 0.4 and scales
// alpha as well. At 50 the factor would be 26 and is held at 1.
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
        SetTime(c.time);
        EXPECT_EQ(Colour(light), c.colour) << c.time;
    }
    SetTime(100.0);
    // A lifetime of 0 must not lead to a division by zero: the light is dark from its first
    // moment.
    CDynLight* instant = Add(0, 0, 0, 0.0);
    EXPECT_EQ(Colour(instant), (std::vector<float>{0, 0, 0, 0}));
    // With a negative lifetime the factor only grows, 1 + 100 / 5 = 21 at time 200, and is held at
    // 1. Such a light never fades, but its end at 95 has passed, so Expire still removes it.
    CDynLight* backwards = Add(0, 0, 0, -5.0);
    SetTime(200.0);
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
    // b is 8 away from this point and a is 12 away.
    EXPECT_EQ(mgr.FindNearest(p1, 32.0f), b);
    const float p2[3] = {105, 100, 10};
    EXPECT_EQ(mgr.FindNearest(p2, 32.0f), a);
    const float p3[3] = {500, 500, 10};
    // Found although it is 32.4 away: the radius sizes the box given to the index and is not an
    // exact limit on the distance.
    EXPECT_EQ(mgr.FindNearest(p3, 32.0f), edge);
    const float p4[3] = {900, 900, 10};
    EXPECT_EQ(mgr.FindNearest(p4, 50.0f), nullptr);

    // Moving a light re-files it.
    const float moved[4] = {890, 905, 10, 1};
    mgr.SetLightPosition(a, moved);
    EXPECT_EQ(mgr.FindNearest(p4, 50.0f), a);
    // a was 5 away from here before it moved; now b, at 15, is the nearest.
    EXPECT_EQ(mgr.FindNearest(p2, 32.0f), b);

    // Equal distances: the one the index returns first stays.
    CDynLight* twin = Add(910, 895, 10);  // a at (890, 905): both 125 away
    const float mid[3] = {900, 900, 10};
    // Which of the two comes first is the tree's business, so the test asks it with the same box
    // that FindNearest uses, 50 to each side of the point, and expects that light.
    CQuadTreeItem* first = const_cast<CQuadTree&>(mgr.GetIndex())
                               .QueryBox(Box3({850, 850, -40}, {950, 950, 60}), nullptr);
    ASSERT_TRUE(first == a || first == twin);
    EXPECT_EQ(mgr.FindNearest(mid, 50.0f), first);

    // RemoveLight returns the light that follows in the list, which runs from the newest to the
    // oldest.
    EXPECT_EQ(mgr.RemoveLight(b), a);  // b was added after a: a follows it
    EXPECT_EQ(mgr.FindNearest(p1, 32.0f), nullptr);
    EXPECT_EQ(mgr.GetLightCount(), 3);
}

TEST_F(Lights, LightsAddedBeforeTheIndexAreFiledWhenItIsBuilt)
{
    CDynLight* a = Add(300, 300, 0);
    const float p[3] = {310, 300, 0};
    EXPECT_EQ(mgr.FindNearest(p, 32.0f), a);  // answered from the list
    // No tree yet, so the light belongs to none; BuildIndex has to go through the list and file
    // the lights already there.
    EXPECT_EQ(a->GetTree(), nullptr);
    ASSERT_TRUE(mgr.BuildIndex(kTerrain));
    EXPECT_NE(a->GetTree(), nullptr);
    EXPECT_EQ(mgr.FindNearest(p, 32.0f), a);
    // An empty box must be turned down before the old tree is touched, or the lights would lose
    // their index through a failed call.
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
    // The pool's capacity is 512, but one fewer can be held. When it is full the caller gets null
    // and the count stays as it was.
    EXPECT_EQ(mgr.AddLight(0, 1.0), nullptr);
    EXPECT_EQ(mgr.GetLightCount(), 511);

    CDynLightPool& pool = const_cast<CDynLightPool&>(mgr.GetPool());
    // Taken while the light is still alive, to be tried again after its removal.
    const uint32_t oldHandle = pool.HandleOf(held[7]);
    ASSERT_NE(oldHandle, 0u);
    mgr.RemoveLight(held[7]);
    EXPECT_EQ(pool.Get(oldHandle), nullptr);
    // Freeing through an old handle must do nothing; otherwise it could free the light that has
    // since taken over the node.
    EXPECT_EQ(pool.Free(oldHandle), 0u);
    CDynLight* again = mgr.AddLight(0, 1.0);
    // All other nodes are in use, so the freed one is the only one that can come back. The pointer
    // is therefore the same, and only the handle tells the old light from the new.
    ASSERT_EQ(again, held[7]);  // the same node, a new generation
    EXPECT_NE(pool.HandleOf(again), oldHandle);
    EXPECT_EQ(pool.Get(pool.HandleOf(again)), again);

    CDynLight stranger;
    // A light that is not from the pool, or null, is refused and leaves the count alone.
    EXPECT_EQ(mgr.RemoveLight(&stranger), nullptr);
    EXPECT_EQ(mgr.RemoveLight(nullptr), nullptr);
    EXPECT_EQ(mgr.GetLightCount(), 511);

    // Only expiring lights go.
    SetTime(1000.0);
    mgr.Expire();
    EXPECT_EQ(mgr.GetLightCount(), 511);
    // Clear has to empty the list, the pool and the tree together; a light left in one of them
    // would be a dangling entry.
    mgr.Clear();
    EXPECT_EQ(mgr.GetLightCount(), 0);
    EXPECT_EQ(pool.GetInUse(), 0);
    EXPECT_EQ(mgr.GetIndex().GetItemCount(), 0);
}

// The k nearest of the lights the index finds in the cube, ties going to
// the ones found first: a stable sort of the query's own order.
std::set<CDynLight*> BruteNearest(CLightManager& mgr, const Vector3& p, float r, int k)
{
    std::vector<CDynLight*> found;
    const Box3 cube(p - Vector3(r, r, r), p + Vector3(r, r, r));
    for (CQuadTreeItem* it = const_cast<CQuadTree&>(mgr.GetIndex()).QueryBox(cube, nullptr); it;
         it = it->GetNextResult())
        found.push_back(static_cast<CDynLight*>(it));
    // The sort must be stable: with std::sort, lights at equal distances could change places and
    // the cut at k would keep the wrong ones.
    std::stable_sort(found.begin(), found.end(), [&](CDynLight* a, CDynLight* b) {
        return p.DistanceSq(a->mPosition) < p.DistanceSq(b->mPosition);
    });
    if (int(found.size()) > k)
        found.resize(size_t(k));
    return std::set<CDynLight*>(found.begin(), found.end());
}

TEST_F(Lights, FindInRadiusKeepsTheNearest)
{
    ASSERT_TRUE(mgr.BuildIndex(kTerrain));
    // A fixed seed gives the same lights on each run, so a failure can be repeated.
    std::mt19937 rng(20240611);
    std::uniform_real_distribution<float> xy(900, 1100), z(0, 40);
    for (int i = 0; i < 300; ++i)
        Add(xy(rng), xy(rng), z(rng));
    // Some lights on a grid, so that equal distances occur.
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            Add(990.0f + 5.0f * i, 990.0f + 5.0f * j, 10.0f);
    // The eight extra slots catch a write past the limit inside the array, where the test can see
    // it.
    CDynLight* out[CLightManager::kMaxFound + 8];
    // The last point is high above the lights: with a radius of 450 its cube reaches down to z =
    // 50, while the lights end at 40.
    const float points[][3] = {{1000, 1000, 10}, {950, 1050, 0}, {1100, 900, 20}, {1000, 1000, 500}};
    for (const float* p : points) {
        for (int count : {1, 2, 10, 32}) {
            for (float r : {5.0f, 30.0f, 450.0f}) {
                const int n = mgr.FindInRadius(p, r, out, count);
                const std::set<CDynLight*> want = BruteNearest(mgr, Vector3(p[0], p[1], p[2]), r, count);
                EXPECT_EQ(n, int(want.size())) << count << " " << r;
                EXPECT_EQ(std::set<CDynLight*>(out, out + n), want) << count << " " << r;
                for (int i = n; i < count; ++i)
                    EXPECT_EQ(out[i], nullptr);
            }
        }
    }
    // Counts outside 1..32 are clamped: 40 writes no more than 32.
    for (CDynLight*& o : out)
        o = reinterpret_cast<CDynLight*>(0x1);
    const float centre[3] = {1000, 1000, 10};
    EXPECT_EQ(mgr.FindInRadius(centre, 450.0f, out, 40), 32);
    // The marker is still there, so nothing was written past slot 31 although 40 were asked for.
    EXPECT_EQ(out[32], reinterpret_cast<CDynLight*>(0x1));
    // A count of 0 is raised to 1, so the caller's array needs room for at least one pointer.
    EXPECT_EQ(mgr.FindInRadius(centre, 450.0f, out, 0), 1);
    EXPECT_EQ(out[0], mgr.FindNearest(centre, 450.0f));
    EXPECT_EQ(mgr.FindInRadius(centre, 450.0f, nullptr, 10), 0);
}

TEST_F(Lights, FindInRadiusTiesAndEdges)
{
    ASSERT_TRUE(mgr.BuildIndex(kTerrain));
    CDynLight* out[10];
    const float p[3] = {500, 500, 10};
    EXPECT_EQ(mgr.FindInRadius(p, 450.0f, out, 10), 0);  // no lights

    // Twelve lights on a line: the ten nearest are kept.
    std::vector<CDynLight*> line;
    for (int i = 0; i < 12; ++i)
        line.push_back(Add(500.0f + 30.0f * float(11 - i), 500, 10));  // the farthest first
    ASSERT_EQ(mgr.FindInRadius(p, 450.0f, out, 10), 10);
    const std::set<CDynLight*> got(out, out + 10);
    // The distances are 330, 300, 270 and so on down to 0. The first two lights added are the
    // farthest and drop out, so the other ten, from line[2] on, must remain.
    EXPECT_EQ(got, std::set<CDynLight*>(line.begin() + 2, line.end()));

    // A light just outside the radius along one axis is still in the cube.
    mgr.Clear();
    CDynLight* edge = Add(500.0f + 32.4f, 500, 10);
    ASSERT_EQ(mgr.FindInRadius(p, 32.0f, out, 3), 1);
    EXPECT_EQ(out[0], edge);

    // Equal distances: the first found stays.
    mgr.Clear();
    Add(510, 500, 10);
    Add(490, 500, 10);
    Add(500, 510, 10);
    // All three lights are exactly 10 away and only two fit, so the tree's order alone decides
    // which one is left out.
    std::set<CDynLight*> want = BruteNearest(mgr, Vector3(500, 500, 10), 50.0f, 2);
    ASSERT_EQ(mgr.FindInRadius(p, 50.0f, out, 2), 2);
    EXPECT_EQ(std::set<CDynLight*>(out, out + 2), want);
    const Box3 cube(Vector3(450, 450, -40), Vector3(550, 550, 60));
    CQuadTreeItem* first = const_cast<CQuadTree&>(mgr.GetIndex()).QueryBox(cube, nullptr);
    EXPECT_EQ(mgr.FindNearest(p, 50.0f), first);
}

TEST_F(Lights, MaterialServicesFindTheNearestLight)
{
    auto nearest = GetMaterialServices().nearestLight;
    ASSERT_NE(nearest, nullptr);
    Vector4 position;
    Color4 colour;
    EXPECT_FALSE(nearest(Vector3(100, 100, 0), 32.0f, &position, &colour));
    ASSERT_TRUE(mgr.BuildIndex(kTerrain));
    Add(120, 100, 5, 2.0);
    Add(300, 100, 5, 2.0);
    EXPECT_FALSE(nearest(Vector3(200, 100, 5), 32.0f, &position, &colour));
    // A mesh asks within 32 m, a tree within 50 m.
    EXPECT_FALSE(nearest(Vector3(160, 100, 5), 32.0f, &position, &colour));
    // The light at x = 120 is 40 away from x = 160: too far for 32, near enough for 50.
    ASSERT_TRUE(nearest(Vector3(160, 100, 5), 50.0f, &position, &colour));
    EXPECT_EQ(position, Vector4(120, 100, 5, 1));
    SetTime(101.0);  // half-way through its life
    ASSERT_TRUE(nearest(Vector3(130, 100, 5), 32.0f, &position, &colour));
    // The service returns the colour as faded at this moment, half of the one set, and not the
    // stored one.
    EXPECT_FLOAT_EQ(colour.r, 0.5f);
    EXPECT_FLOAT_EQ(colour.g, 0.4f);
    EXPECT_FLOAT_EQ(colour.b, 0.3f);
    EXPECT_FLOAT_EQ(colour.a, 0.5f);
}

}  // namespace
