// The map manager: bins against a brute-force pass over random objects of
// every kind, the road distance, the order of roads and trees, the whole-map
// update, the unknown-kind report and the water surface.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "Engine/core/Assert.h"
#include "Engine/core/Options.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/scene/MapServices.h"
#include "Engine/scene/Water.h"
#include "Engine/world/CameraView.h"
#include "Engine/world/MapManager.h"
#include "world/WorldTestEnv.h"

namespace {

// Checks the lists a map manager builds for drawing by filling its quadtree with stub objects and
// comparing the result with an independent calculation. The fixture makes the map, points the
// camera hook at a free camera and creates objects through Add, which enter the map's tree as they
// are created. updateObjects then sorts what the camera sees into lists by type id, and the tests
// read those back. The camera hooks and the draw distance option are shared by the whole process,
// so the fixture puts them back after a test.
struct Placed : CWorldObject {
    float order = 0.0f;
    Placed(uint32_t type, float drawOrder = 0.0f) : order(drawOrder) { mTypeId = type; }
    void Render() override {}
    HRESULT OnCreate() override { return S_OK; }
    HRESULT OnDestroy() override { return S_OK; }
    float GetDrawOrder() const override { return order; }
    // The box is set after the base call, so it replaces what the base computed. It depends on the
    // position alone: an object at (10, 10, 0) gets the box from (8, 8, 0) to (12, 12, 8), with no
    // model needed.
    bool UpdateMatrix() override {
        CWorldObject::UpdateMatrix();
        mBox = Box3(mPosition - Vector3(2, 2, 0), mPosition + Vector3(2, 2, 8));
        return true;
    }
};

class MapManagerTest : public ::testing::Test {
protected:
    // The camera looks along +y and slightly down, 100 m of drop over 600 m, so objects near
    // (4000, 3300, 0) are in view. The hook captures the fixture, which is why TearDown has to
    // clear it.
    void SetUp() override {
        objtest::EnsureManagers();
        device = std::make_unique<CD3dDevice>();
        map = std::make_unique<CMapManager>();
        camera.Look(Vector3(4000, 3000, 120), Vector3(4000, 3600, 20));
        CameraView().camera = [this] { return &camera; };
        savedDraw = VideoOptions::Instance()->MaxDrawDist.Value();
    }
    // Objects go before the map whose tree they were put in, and the device goes last because the
    // objects were created on it.
    void TearDown() override {
        VideoOptions::Instance()->MaxDrawDist.Set(savedDraw);
        CameraView() = CameraViewHooks();
        objects.clear();
        map.reset();
        device.reset();
    }
    CD3dDevice* Device() { return device.get(); }
    // The fixture keeps ownership; the returned pointer stays good while the vector grows, since
    // only the unique_ptrs move. The check is EXPECT because ASSERT cannot be used in a function
    // that returns a value.
    Placed* Add(uint32_t type, Vector3 at, const char16_t* name = u"m", float order = 0.0f) {
        objects.push_back(std::make_unique<Placed>(type, order));
        EXPECT_EQ(objects.back()->Create(Device(), String(name), at, Quaternion()), S_OK);
        return objects.back().get();
    }
    // Objects need a device to be created on; this one has no window.
    std::unique_ptr<CD3dDevice> device;
    std::unique_ptr<CMapManager> map;
    worldtest::FreeCamera camera;
    std::vector<std::unique_ptr<Placed>> objects;
    float savedDraw = 1000.0f;
};

// Drops the order but keeps duplicates, so an object listed twice by the manager still fails the
// comparison.
std::multiset<CWorldObject*> AsSet(const std::vector<CWorldObject*>& v) { return {v.begin(), v.end()}; }

}  // namespace

TEST_F(MapManagerTest, TheMapBoxAndTheSeams) {
    EXPECT_EQ(map->GetLevelBox().max, Vector3(8192, 8192, 1000));
    EXPECT_EQ(MapServices().getQuadTree(), map->GetQuadTree());
    Placed* p = Add(kObjectSimple, Vector3(10, 10, 0));
    EXPECT_EQ(p->GetTree(), map->GetQuadTree());
    map.reset();
    EXPECT_EQ(MapServices().getQuadTree, nullptr);
}

TEST_F(MapManagerTest, BinsMatchABruteForcePass) {
    // 700 is below the fixed 1000 m of the roads, so the two limits give different answers: at 800
    // m a road is kept and a simple object is not.
    VideoOptions::Instance()->MaxDrawDist.Set(700.0f);
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> x(3000, 5000), y(2800, 4600);
    const uint32_t kinds[] = {kObjectSimple, kObjectTree, kObjectGaia, kObjectRoad,
                              kObjectRiver,  kObjectSpot, kObjectTempSpot};
    const char16_t* models[] = {u"oak", u"pine", u"birch"};
    // 7 and 3 share no factor, so each kind meets each model name. Trees come at i = 1, 8, 15 and
    // get pine, birch, oak.
    for (int i = 0; i < 3000; ++i)
        Add(kinds[i % 7], Vector3(x(random), y(random), 0), models[i % 3], float(i % 11));
    ASSERT_TRUE(map->updateObjects());

    // Brute force: the query box, the frustum, then the distance rules.
    std::map<uint32_t, std::multiset<CWorldObject*>> expect;
    const Box3& box = camera.mFrustum.GetBounds();
    Box3 overlap;
    for (auto& o : objects) {
        const Box3& b = *o->GetBox();
        if (!box.Intersect(b, overlap) || !camera.mFrustum.IntersectsBox(b))
            continue;
        // Measured from the eye to the position, not to the box, and height counts: with the eye
        // at z 120, a 700 m limit reaches about 690 m along the ground. An object exactly at the
        // limit is out.
        const double d = Vector3::DistanceSq(camera.mEye, o->GetPosition());
        const double limit = o->GetTypeId() == kObjectRoad ? 1000.0 : 700.0;
        if (d < limit * limit)
            expect[o->GetTypeId()].insert(o.get());
    }
    std::multiset<CWorldObject*> trees, roads;
    for (const auto& bin : map->GetTreeBins()) trees.insert(bin.begin(), bin.end());
    EXPECT_EQ(AsSet(map->GetSimpleObjects()), expect[kObjectSimple]);
    EXPECT_EQ(AsSet(map->GetGaiaObjects()), expect[kObjectGaia]);
    EXPECT_EQ(AsSet(map->GetRivers()), expect[kObjectRiver]);
    EXPECT_EQ(trees, expect[kObjectTree]);
    // Roads, spots and temporary spots share one list in the manager, so their expected sets are
    // merged before comparing.
    for (uint32_t k : {kObjectRoad, kObjectSpot, kObjectTempSpot}) roads.insert(expect[k].begin(), expect[k].end());
    EXPECT_EQ(AsSet(map->GetRoadsAndSpots()), roads);
    // Guards against a camera that sees nothing, where the comparisons above would pass on empty
    // sets.
    EXPECT_GT(expect[kObjectSimple].size(), 10u);
    // Roads and spots by their order value; trees one bin per model, each
    // front to back, the nearest model first.
    const auto& rs = map->GetRoadsAndSpots();
    for (size_t i = 1; i < rs.size(); ++i) EXPECT_LE(int(rs[i - 1]->GetDrawOrder()), int(rs[i]->GetDrawOrder()));
    ASSERT_EQ(map->GetTreeBins().size(), 3u);
    // Lower than any squared distance, so the first bin passes whatever its nearest tree is.
    double lastFirst = -1;
    for (const auto& bin : map->GetTreeBins()) {
        for (size_t i = 0; i < bin.size(); ++i) {
            EXPECT_EQ(bin[i]->GetName(), bin[0]->GetName());
            if (i) {
                EXPECT_LE(Vector3::DistanceSq(camera.mEye, bin[i - 1]->GetPosition()),
                          Vector3::DistanceSq(camera.mEye, bin[i]->GetPosition()));
            }
        }
        const double first = Vector3::DistanceSq(camera.mEye, bin[0]->GetPosition());
        EXPECT_GE(first, lastFirst);
        lastFirst = first;
    }
}

TEST_F(MapManagerTest, RoadsStopAt1000MetresWhateverTheDrawDistance) {
    VideoOptions::Instance()->MaxDrawDist.Set(5000.0f);
    // The point is (4000, 4001, 20), about 1006 m from the eye: past the road limit but well
    // inside the draw distance of 5000.
    const Vector3 far = camera.mEye + Vector3(0, 1001, -100);
    Placed* road = Add(kObjectRoad, far);
    Placed* spot = Add(kObjectSpot, far);
    // The view must reach past 1006 m, or the spot would be culled along with the road and the
    // test would show nothing about the road rule.
    camera.mFar = 2000;
    camera.SetCullingDistance(2000);
    camera.Look(camera.mEye, camera.mTarget);
    map->updateObjects();
    EXPECT_EQ(map->GetRoadsAndSpots(), std::vector<CWorldObject*>{spot});
    // The road is in the tree, so its absence from the list comes from the distance and not from a
    // failed insertion.
    EXPECT_NE(road->GetTree(), nullptr);
}

TEST_F(MapManagerTest, OrderValuesCompareByTheirWholePart) {
    // The whole parts are 2, 2 and 1, so the spot comes first although it was added last.
    Placed* a = Add(kObjectRoad, Vector3(4000, 3300, 0), u"r", 2.9f);
    Placed* b = Add(kObjectRoad, Vector3(4010, 3300, 0), u"r", 2.1f);
    Placed* c = Add(kObjectSpot, Vector3(4020, 3300, 0), u"s", 1.5f);
    map->updateObjects();
    const auto& rs = map->GetRoadsAndSpots();
    ASSERT_EQ(rs.size(), 3u);
    EXPECT_EQ(rs[0], c);
    // 2.9 and 2.1 tie: the query's order stays.
    EXPECT_TRUE((rs[1] == a && rs[2] == b) || (rs[1] == b && rs[2] == a));
    // A copy, because rs is a reference and the next update may change what it refers to.
    std::vector<CWorldObject*> again = rs;
    map->updateObjects();
    EXPECT_EQ(map->GetRoadsAndSpots(), again);
}

TEST_F(MapManagerTest, NoTreesInViewLeavesTheTreeBinsEmpty) {
    // This tree is behind the camera and more than 4800 m away.
    Add(kObjectTree, Vector3(100, 100, 0), u"oak");
    Add(kObjectSimple, Vector3(4000, 3300, 0));
    map->updateObjects();
    EXPECT_TRUE(map->GetTreeBins().empty());
    EXPECT_EQ(map->GetSimpleObjects().size(), 1u);
}

TEST_F(MapManagerTest, WholeMapUpdateKeepsRiversAndLeavesOutTemporarySpots) {
    Placed* river = Add(kObjectRiver, Vector3(4000, 3300, 0));
    map->updateObjects();
    ASSERT_EQ(map->GetRivers().size(), 1u);
    Add(kObjectTempSpot, Vector3(100, 100, 0));
    Placed* spot = Add(kObjectSpot, Vector3(8000, 8000, 0));
    Placed* tree = Add(kObjectTree, Vector3(10, 8000, 0), u"oak");
    // With the hooks cleared, the whole-map update has to work without any camera.
    CameraView() = CameraViewHooks();
    map->updateAllObjects();
    // Exactly one entry: the river was already listed by the earlier update and must not appear a
    // second time.
    EXPECT_EQ(map->GetRivers(), std::vector<CWorldObject*>{river});
    EXPECT_EQ(map->GetRoadsAndSpots(), std::vector<CWorldObject*>{spot});
    ASSERT_EQ(map->GetTreeBins().size(), 1u);
    EXPECT_EQ(map->GetTreeBins()[0][0], tree);
    // Without a camera nothing is seen.
    map->updateObjects();
    // The river was listed just before, so this also shows that an update without a camera empties
    // the old list.
    EXPECT_TRUE(map->GetSimpleObjects().empty() && map->GetRivers().empty());
}

TEST_F(MapManagerTest, AnUnknownKindIsReportedAndNotBinned) {
    Add(0x12345678u, Vector3(4000, 3300, 0));
    struct Reports {
        int count = 0;
        std::string function;
    } reports;
    // The lambda captures nothing, so its results travel through the user pointer.
    AssertHandler previous = SetAssertHandler(
        [](const AssertInfo& info, void* user) -> int32_t {
            auto* seen = static_cast<Reports*>(user);
            ++seen->count;
            seen->function = info.function;
            EXPECT_EQ(WString(info.message), u"Object of unknown class!");
            EXPECT_EQ(info.line, 223);
            return kAssertIgnore;
        },
        &reports);
    map->updateObjects();
    // The reports live on this test's stack, so the handler that writes to them must be gone
    // before the test returns.
    SetAssertHandler(previous, nullptr);
    EXPECT_EQ(reports.count, 1);
    EXPECT_EQ(reports.function, "CMapManager::updateObjects");
    EXPECT_TRUE(map->GetSimpleObjects().empty());
}

TEST_F(MapManagerTest, EachLevelsWaterReplacesTheLast) {
    EXPECT_EQ(map->GetWater(), nullptr);
    EXPECT_EQ(map->CreateWater(), S_OK);
    ASSERT_NE(map->GetWater(), nullptr);
    // This wrapper has no device: the water has nothing to draw with.
    EXPECT_FALSE(map->GetWater()->IsReady());
    // Such a water draws nothing, even where the camera sees its plane.
    EXPECT_EQ(map->GetWater()->Render(camera, nullptr, nullptr), S_FALSE);
    EXPECT_EQ(map->CreateWater(), S_OK);
    EXPECT_NE(map->GetWater(), nullptr);
    map.reset();  // frees the water (the leak checker of the sanitizer build watches)
}
