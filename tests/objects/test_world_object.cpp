// The world object base: kinds and names, creation, the saved record, the
// transform operations and quadtree filing, the distance cache.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Engine/core/File.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/math/MapQuadTree.h"
#include "Engine/scene/MapServices.h"
#include "Engine/objects/WorldObject.h"
#include "objects/ObjectTestEnv.h"

namespace {

// A kind with a 2 x 2 x 2 box around its position.
class BoxObject : public CWorldObject {
public:
    // What OnCreate hands back. A test sets it to a failure code to make Create fail inside the
    // hook while the device and the arguments are good.
    HRESULT createResult = S_OK;
    int creates = 0, destroys = 0;
    void Render() override {}
    HRESULT OnCreate() override {
        // Counted before the result is returned, so a failing call counts too and a test can tell
        // "refused early" from "the hook failed".
        ++creates;
        return createResult;
    }
    HRESULT OnDestroy() override {
        ++destroys;
        return S_OK;
    }
    bool UpdateMatrix() override {
        // The base call rebuilds the world matrix. The box is then derived from mPosition, so both
        // go stale and are refreshed together: position (5000, 6000, 10) gives a box from (4999,
        // 5999, 9) to (5001, 6001, 11).
        CWorldObject::UpdateMatrix();
        mBox = Box3(mPosition - Vector3(1, 1, 1), mPosition + Vector3(1, 1, 1));
        return true;
    }
};

std::vector<uint8_t> Bytes(MemFile& f) { return std::vector<uint8_t>(f.GetData(), f.GetData() + f.GetSize()); }

// Objects are created on a device; one without a window does for these.
class WorldObject : public ::testing::Test {
protected:
    void SetUp() override {
        objtest::EnsureManagers();
        device = std::make_unique<CD3dDevice>();
    }
    void TearDown() override { device.reset(); }
    CD3dDevice* FakeDevice() { return device.get(); }
    std::unique_ptr<CD3dDevice> device;
};

class WorldObjectTree : public WorldObject {
protected:
    void SetUp() override {
        WorldObject::SetUp();
        tree.Init(Box3(Vector3(0, 0, 0), Vector3(8192, 8192, 1000)), 8);
        // The lambda hands out the address of a fixture member, so it must not outlive the
        // fixture; TearDown clears it.
        MapServices().getQuadTree = [this] { return &tree; };
    }
    void TearDown() override {
        // Later tests in the same process would otherwise get a pointer to a destroyed tree when
        // they create objects.
        MapServices().getQuadTree = nullptr;
        WorldObject::TearDown();
    }
    CMapQuadTree tree;
};

}  // namespace

TEST(WorldObjectTypes, IdsAreTheHashesOfTheNames) {
    struct Row {
        const char16_t* name;
        uint32_t id;
        bool hashed;
    };
    const Row rows[] = {
        {u"UNASSIGNED", kObjectUnassigned, false}, {u"SimpleObject", kObjectSimple, true},
        {u"Tree", kObjectTree, true},              {u"Road", kObjectRoad, true},
        {u"River", kObjectRiver, true},            {u"Spot", kObjectSpot, true},
        {u"TempSpot", kObjectTempSpot, true},      {u"Water", kObjectWater, true},
        {u"Terrain", kObjectTerrain, false},
    };
    for (const Row& r : rows) {
        // Both sides are wrapped in WString so that the characters are compared and not the
        // pointers.
        EXPECT_EQ(WString(GetObjectTypeName(r.id)), WString(r.name));
        if (r.hashed) {
            EXPECT_EQ(String(r.name).GetHash(), r.id);
        }
    }
    // Terrain's id is a value of its own. Deriving it from the name as for the hashed rows would
    // give a different id.
    EXPECT_NE(String(u"Terrain").GetHash(), uint32_t(kObjectTerrain));
    // This id has a constant but no name, so it gets the same fallback text as an id nobody
    // defined.
    EXPECT_EQ(WString(GetObjectTypeName(kObjectGaia)), u"UNKNOWN");
    EXPECT_EQ(WString(GetObjectTypeName(0x12345678u)), u"UNKNOWN");
}

TEST_F(WorldObject, NewObjectIsFrozenAndNotEditable) {
    BoxObject o;
    EXPECT_EQ(o.GetTypeId(), 0u);
    EXPECT_TRUE(o.IsFrozen());
    EXPECT_FALSE(o.IsEditable());
    EXPECT_EQ(o.GetRotation(), Quaternion(0, 0, 0, 1));
    EXPECT_TRUE(o.GetName().IsEmpty());
    EXPECT_EQ(o.GetDevice(), nullptr);
}

TEST_F(WorldObject, CreateTwiceOrWithoutDeviceFails) {
    BoxObject o;
    // A null device is refused before OnCreate runs, which the zero count shows, and the object
    // can still be created afterwards.
    EXPECT_EQ(o.Create(nullptr, String(u"a"), Vector3(), Quaternion()), E_FAIL);
    EXPECT_EQ(o.creates, 0);
    EXPECT_EQ(o.Create(FakeDevice(), String(u"a"), Vector3(1, 2, 3), Quaternion()), S_OK);
    // The refusal comes before anything is stored: the name stays "a" and the hook is not called a
    // second time.
    EXPECT_EQ(o.Create(FakeDevice(), String(u"b"), Vector3(), Quaternion()), E_FAIL);
    EXPECT_EQ(o.GetName(), String(u"a"));
    EXPECT_EQ(o.creates, 1);
    EXPECT_EQ(o.Destroy(), S_OK);
    EXPECT_TRUE(o.GetName().IsEmpty());
    EXPECT_EQ(o.GetDevice(), nullptr);
    // Destroy cleared the name and the device, which is what lets the same object be created
    // again.
    EXPECT_EQ(o.Create(FakeDevice(), String(u"b"), Vector3(), Quaternion()), S_OK);
}

TEST_F(WorldObject, FailedOnCreateKeepsTheDeviceUntilDestroy) {
    BoxObject o;
    o.createResult = E_OUTOFMEMORY;
    EXPECT_EQ(o.Create(FakeDevice(), String(u"a"), Vector3(), Quaternion()), E_OUTOFMEMORY);
    // Having a device is what marks the object as taken. The next Create therefore gives E_FAIL
    // although the hook would now succeed, and Destroy has to come first.
    EXPECT_EQ(o.GetDevice(), FakeDevice());
    o.createResult = S_OK;
    EXPECT_EQ(o.Create(FakeDevice(), String(u"a"), Vector3(), Quaternion()), E_FAIL);
    o.Destroy();
    EXPECT_EQ(o.Create(FakeDevice(), String(u"a"), Vector3(), Quaternion()), S_OK);
}

TEST_F(WorldObject, BaseRecordBytesAndRoundTrip) {
    BoxObject o;
    // Half angles: sin and cos of 0.25 make a turn of 0.5 radians about z, hence the heading (cos
    // 0.5, sin 0.5) expected after Load.
    const Quaternion q(0.0f, 0.0f, std::sin(0.25f), std::cos(0.25f));
    ASSERT_EQ(o.Create(FakeDevice(), String(u"ab"), Vector3(1.5f, -2.0f, 3.25f), q), S_OK);
    MemFile f;
    f.Open(String(u"mem"), kFileReadWrite);
    EXPECT_EQ(o.Save(f, 0), 0);
    // 4 bytes of name length, 2 characters of 2 bytes, 12 bytes of position and 16 of rotation: 4
    // + 4 + 12 + 16 = 36.
    ASSERT_EQ(f.GetSize(), 36u);
    const std::vector<uint8_t> b = Bytes(f);
    // The length counts characters, not bytes, and is stored low byte first, followed by the
    // UTF-16 units with no terminator.
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 8), (std::vector<uint8_t>{2, 0, 0, 0, 'a', 0, 'b', 0}));
    // Position x follows the name directly: 1.5f is 0x3FC00000, low byte first.
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 8, b.begin() + 12), (std::vector<uint8_t>{0, 0, 0xC0, 0x3F}));

    BoxObject back;
    // Save left the file position at the end of the record, so Load would find nothing to read
    // without this.
    f.Seek(0, kSeekSet);
    ASSERT_EQ(back.Load(FakeDevice(), f, 36), S_OK);
    EXPECT_EQ(back.GetName(), String(u"ab"));
    EXPECT_EQ(back.GetPosition(), Vector3(1.5f, -2.0f, 3.25f));
    EXPECT_EQ(back.GetRotation(), q);
    // The heading follows the rotation on Load, not on Create.
    EXPECT_NEAR(back.GetHeadingX(), std::cos(0.5f), 1e-5);
    EXPECT_NEAR(back.GetHeadingY(), std::sin(0.5f), 1e-5);
    EXPECT_EQ(o.GetHeadingX(), 0.0f);
}

TEST_F(WorldObject, ShortOrHostileLoadLeavesTheObjectDestroyed) {
    BoxObject saved;
    ASSERT_EQ(saved.Create(FakeDevice(), String(u"ab"), Vector3(1, 2, 3), Quaternion()), S_OK);
    MemFile f;
    f.Open(String(u"mem"), kFileReadWrite);
    saved.Save(f, 0);
    const std::vector<uint8_t> whole = Bytes(f);
    CD3dDevice* device = FakeDevice();
    // Loads the given bytes into an object that already exists as "old". A failed Load must not
    // leave that earlier state behind, so the helper returns IsCreated along with the result.
    auto load = [device](std::vector<uint8_t> bytes, uint32_t recordSize) {
        MemFile m;
        m.Open(String(u"mem"), kFileReadWrite);
        m.Write(bytes.data(), uint32_t(bytes.size()));
        m.Seek(0, kSeekSet);
        BoxObject o;
        o.Create(device, String(u"old"), Vector3(), Quaternion());
        const HRESULT hr = o.Load(device, m, recordSize);
        return std::make_pair(hr, o.IsCreated());
    };
    // Tries each proper prefix, 0 to 35 bytes, while the record size still claims 36, so the read
    // runs dry in each field in turn.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        const auto [hr, created] = load(std::vector<uint8_t>(whole.begin(), whole.begin() + cut), 36);
        EXPECT_EQ(hr, E_FAIL) << cut;
        EXPECT_FALSE(created) << cut;
    }
    std::vector<uint8_t> nan = whole;
    // Position starts at byte 8, so y takes bytes 12 to 15. The saved 2.0f has zero low bytes, and
    // the new high bytes make it 0x7FC00000.
    nan[12 + 3] = 0x7F, nan[12 + 2] = 0xC0;  // y = NaN
    EXPECT_EQ(load(nan, 36).first, E_FAIL);
    std::vector<uint8_t> inf = whole;
    // The last float of the record is w, at bytes 32 to 35; 0x7F800000 is positive infinity.
    inf[32] = 0, inf[33] = 0, inf[34] = 0x80, inf[35] = 0x7F;  // w = +inf
    EXPECT_EQ(load(inf, 36).first, E_FAIL);
    // A name longer than its record.
    EXPECT_EQ(load(whole, 35).first, E_FAIL);
}

TEST_F(WorldObject, SettersLeaveMatrixAndBoxUntilTheNextUpdate) {
    BoxObject o;
    ASSERT_EQ(o.Create(FakeDevice(), String(u"a"), Vector3(10, 10, 0), Quaternion()), S_OK);
    const Matrix4 before = o.GetWorldMatrix();
    const Box3 box = *o.GetBox();
    o.SetPosition(Vector3(20, 20, 0));
    o.SetRotation(Quaternion(0, 0, 1, 0));
    // The setters only store the new values. A caller that needs the matrix or the box must call
    // UpdateMatrix first.
    EXPECT_EQ(o.GetWorldMatrix(), before);
    EXPECT_EQ(o.GetBox()->min, box.min);
    o.UpdateMatrix();
    EXPECT_EQ(o.GetWorldMatrix().GetTranslation(), Vector3(20, 20, 0));
}

TEST_F(WorldObject, RotateByKeepsANonUnitRotationRotateToNormalises) {
    BoxObject o;
    // The start rotation is the identity, so the product is (0, 0, 0, 2) itself and its length of
    // 2 is kept.
    o.RotateBy(Quaternion(0, 0, 0, 2));
    EXPECT_FLOAT_EQ(o.GetRotation().w, 2.0f);
    o.RotateTo(Quaternion(0, 0, 0, 2));
    EXPECT_FLOAT_EQ(o.GetRotation().w, 1.0f);
}

TEST_F(WorldObjectTree, CreateFilesAndMoveToKeepsTheOldNodeUntilUpdateTransform) {
    BoxObject o;
    ASSERT_EQ(o.Create(FakeDevice(), String(u"a"), Vector3(100, 100, 10), Quaternion()), S_OK);
    EXPECT_EQ(o.GetTree(), &tree);
    CMapQuadTreeNode* node = o.GetNode();
    ASSERT_NE(node, nullptr);
    o.MoveTo(Vector3(5000, 6000, 10));
    // MoveTo refreshes the box at once but does not refile, so until UpdateTransform the tree
    // still holds the object under its old place.
    EXPECT_EQ(o.GetNode(), node);
    EXPECT_EQ(o.GetBox()->min, Vector3(4999, 5999, 9));
    EXPECT_TRUE(o.UpdateTransform());
    // The tree's middle is at 4096, so (100, 100) and (5000, 6000) lie in opposite quarters and
    // cannot share a small node.
    EXPECT_NE(o.GetNode(), node);
    EXPECT_EQ(tree.QueryBox(Box3(Vector3(90, 90, 0), Vector3(110, 110, 20)), nullptr), nullptr);
    EXPECT_EQ(tree.QueryBox(Box3(Vector3(4990, 5990, 0), Vector3(5010, 6010, 20)), nullptr), &o);
    EXPECT_EQ(o.Destroy(), S_OK);
    EXPECT_EQ(o.GetTree(), nullptr);
    EXPECT_EQ(tree.GetObjectCount(), 0);
}

TEST_F(WorldObjectTree, DeletingAFiledObjectLeavesTheTree) {
    auto* o = new BoxObject;
    ASSERT_EQ(o->Create(FakeDevice(), String(u"a"), Vector3(100, 100, 10), Quaternion()), S_OK);
    EXPECT_EQ(tree.GetObjectCount(), 1);
    // No Destroy call here: the destructor has to unfile the object, or the tree would keep a
    // dangling pointer.
    delete o;
    EXPECT_EQ(tree.GetObjectCount(), 0);
}

TEST_F(WorldObject, DistanceIsComputedOncePerFrameNumber) {
    BoxObject o;
    o.SetPosition(Vector3(3, 4, 0));
    // The true squared distance is 25, but frame 0 matches the cache's starting number, so the
    // starting value 0 comes back.
    EXPECT_EQ(o.GetDistanceSq(0, Vector3()), 0.0);  // frame 0: the initial cache
    EXPECT_EQ(o.GetDistanceSq(1, Vector3()), 25.0);
    // The frame number alone decides; the changed viewpoint is ignored until the number changes.
    EXPECT_EQ(o.GetDistanceSq(1, Vector3(3, 4, 0)), 25.0);  // same frame: cached
    EXPECT_EQ(o.GetDistanceSq(2, Vector3(3, 4, 0)), 0.0);
}
