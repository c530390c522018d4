#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "Engine/math/MapQuadTree.h"
#include "Engine/math/MathFuncs.h"
#include "ResultListUtil.h"

namespace {

using mtest::AsSet;
using mtest::Walk;

// The fields the world object carries for the map tree, and its box.
struct TestObject : CMapQuadTreeObject {
    Box3 box;
    int kind = 0;
    const Box3* GetBox() const override { return &box; }
    // What the world object's transform update does when the box changed.
    void Move(const Box3& b)
    {
        box = b;
        if (GetTree())
            GetTree()->Insert(this);
    }
};

// 0..256 x 0..256 x 0..32: one key unit and one height slice per unit.
const Box3 kUnitBox(Vector3(0, 0, 0), Vector3(256, 256, 32));

// Checks lists, counts and the mask invariant of every node; returns the
// number of objects filed.
int CheckTree(const CMapQuadTree& tree)
{
    int total = 0;
    for (int level = tree.GetDepth() - 1; level >= 0; --level) {
        const int n = 1 << level;
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                const CMapQuadTreeNode* node = tree.GetNode(level, x, y);
                uint32_t own = 0;
                const CMapQuadTreeObject* prev = nullptr;
                for (CMapQuadTreeObject* o = node->GetFirstObject(); o; o = o->GetNextInNode()) {
                    EXPECT_EQ(o->GetNode(), node);
                    EXPECT_EQ(o->GetTree(), &tree);
                    EXPECT_EQ(o->GetPrevInNode(), prev);
                    EXPECT_EQ(o->GetHeightMask(), [&] {
                        const QuadKey k = tree.GetKey(*o->GetBox());
                        return HeightMask(k.z0, k.z1);
                    }());
                    own |= o->GetHeightMask();
                    prev = o;
                    ++total;
                }
                uint32_t sub = own;
                for (int c = 0; c < 4; ++c) {
                    if (node->GetChild(c))
                        sub |= node->GetChild(c)->GetSubtreeMask();
                }
                EXPECT_EQ(node->GetOwnMask(), own) << level << " " << x << " " << y;
                EXPECT_EQ(node->GetSubtreeMask(), sub) << level << " " << x << " " << y;
            }
        }
    }
    EXPECT_EQ(total, tree.GetObjectCount());
    return total;
}

TEST(MapQuadTree, HeightMasksOfNodesAndAncestors)
{
    CMapQuadTree tree;
    ASSERT_EQ(tree.Init(kUnitBox, 8), 0);
    TestObject a, b;
    a.box = Box3({10.2f, 10.2f, 3.5f}, {10.8f, 10.8f, 4.5f});  // slices 3..4
    b.box = Box3({10.3f, 10.3f, 20.0f}, {10.6f, 10.6f, 20.5f});  // slices 20..21
    EXPECT_EQ(a.AttachToTree(&tree), 0x18u);
    EXPECT_EQ(b.AttachToTree(&tree), 0x300000u);
    CMapQuadTreeNode* node = a.GetNode();
    ASSERT_EQ(node, b.GetNode());
    ASSERT_EQ(node, tree.GetNode(7, 5, 5));
    EXPECT_EQ(node->GetOwnMask(), 0x300018u);
    for (CMapQuadTreeNode* up = node; up; up = up->GetParent())
        EXPECT_EQ(up->GetSubtreeMask(), 0x300018u);
    EXPECT_EQ(tree.GetNode(0, 0, 0)->GetOwnMask(), 0u);

    // Moving within the node to another band: own and ancestor masks follow.
    a.Move(Box3({10.2f, 10.2f, 8.2f}, {10.8f, 10.8f, 8.8f}));  // slices 8..9
    EXPECT_EQ(a.GetNode(), node);
    EXPECT_EQ(node->GetFirstObject(), &b);  // kept its place
    EXPECT_EQ(node->GetOwnMask(), 0x300300u);
    for (CMapQuadTreeNode* up = node; up; up = up->GetParent())
        EXPECT_EQ(up->GetSubtreeMask(), 0x300300u);
    const Box3 band8({0, 0, 8.1f}, {256, 256, 8.5f});
    EXPECT_EQ(Walk(tree.QueryBox(Box3({10, 10, 8.1f}, {11, 11, 8.5f}), nullptr)),
              std::vector<CMapQuadTreeObject*>{&a});
    EXPECT_EQ(Walk(tree.QueryBox(band8, nullptr)), std::vector<CMapQuadTreeObject*>{&a});

    // Another object below the node keeps its bits when the node empties.
    TestObject c;
    c.box = Box3({10.2f, 10.2f, 20.2f}, {10.4f, 10.4f, 20.4f});
    c.AttachToTree(&tree);
    ASSERT_EQ(c.GetNode(), node);
    TestObject d;
    d.box = Box3({0, 0, 20.2f}, {256, 256, 20.4f});  // spans all: level 1
    d.AttachToTree(&tree);
    ASSERT_EQ(d.GetNode(), tree.GetNode(1, 0, 0));
    a.DetachFromTree();
    b.DetachFromTree();
    c.DetachFromTree();
    EXPECT_EQ(node->GetOwnMask(), 0u);
    EXPECT_EQ(node->GetSubtreeMask(), 0u);
    EXPECT_EQ(tree.GetNode(2, 0, 0)->GetSubtreeMask(), 0u);
    EXPECT_EQ(tree.GetNode(1, 0, 0)->GetSubtreeMask(), 0x300000u);
    EXPECT_EQ(tree.GetNode(0, 0, 0)->GetSubtreeMask(), 0x300000u);
    EXPECT_EQ(CheckTree(tree), 1);
}

TEST(MapQuadTree, EmptyBandsStopAtTheRoot)
{
    CMapQuadTree tree;
    ASSERT_EQ(tree.Init(kUnitBox, 8), 0);
    std::vector<std::unique_ptr<TestObject>> objects;
    for (int i = 0; i < 50; ++i) {
        objects.push_back(std::make_unique<TestObject>());
        objects.back()->box = Box3({i * 5.0f, i * 3.0f, 2.2f}, {i * 5.0f + 1, i * 3.0f + 1, 5.5f});
        objects.back()->AttachToTree(&tree);
    }
    EXPECT_EQ(tree.QueryBox(Box3({0, 0, 10.2f}, {256, 256, 20}), nullptr), nullptr);
    EXPECT_EQ(tree.GetLastLevelsVisited(), 1);
    EXPECT_EQ(Walk(tree.QueryBox(Box3({0, 0, 4}, {256, 256, 5}), nullptr)).size(), 50u);
    EXPECT_EQ(tree.GetLastLevelsVisited(), 8);

    // Touching on a face counts, on a slice boundary too.
    TestObject top;
    top.box = Box3({100, 100, 6}, {101, 101, 7});
    top.AttachToTree(&tree);
    EXPECT_EQ(Walk(tree.QueryBox(Box3({100.5f, 100.5f, 4.5f}, {102, 102, 6}), nullptr)),
              std::vector<CMapQuadTreeObject*>{&top});
    TestObject side;
    side.box = Box3({110, 100, 0}, {112, 101, 1});
    side.AttachToTree(&tree);
    EXPECT_EQ(Walk(tree.QueryBox(Box3({108, 100.2f, 0.2f}, {110, 100.8f, 0.8f}), nullptr)),
              std::vector<CMapQuadTreeObject*>{&side});
}

struct KindFilter : CMapQuadTreeFilter {
    int keep = -1;  // -1 keeps nothing
    int asked = 0;
    int Accept(CMapQuadTreeObject* o) override
    {
        ++asked;
        return static_cast<TestObject*>(o)->kind == keep;
    }
};

TEST(MapQuadTree, FilteredQueries)
{
    CMapQuadTree tree;
    ASSERT_EQ(tree.Init(kUnitBox, 6), 0);
    TestObject a, b;
    a.box = Box3({1, 1, 1}, {2, 2, 2});
    b.box = Box3({3, 3, 1}, {4, 4, 2});
    b.kind = 1;
    a.AttachToTree(&tree);
    b.AttachToTree(&tree);
    KindFilter filter;
    EXPECT_EQ(tree.QueryBoxFiltered(kUnitBox, &filter, nullptr), nullptr);
    EXPECT_EQ(filter.asked, 2);
    filter.keep = 1;
    EXPECT_EQ(Walk(tree.QueryBoxFiltered(kUnitBox, &filter, nullptr)),
              std::vector<CMapQuadTreeObject*>{&b});
    EXPECT_EQ(tree.QueryBoxFiltered(kUnitBox, nullptr, nullptr), nullptr);
    EXPECT_EQ(tree.GetLastLevelsVisited(), 0);
}

TEST(MapQuadTree, InnerCellsTestHeightSlicesOnly)
{
    CMapQuadTree tree;
    ASSERT_EQ(tree.Init(kUnitBox, 8), 0);
    TestObject inner, border, middle;
    inner.box = Box3({100.2f, 100.2f, 5.4f}, {100.6f, 100.6f, 5.8f});   // slices 5..6
    border.box = Box3({10.2f, 100.2f, 5.4f}, {10.6f, 100.6f, 5.8f});
    // Across the middle: filed deep, but only the root encloses it.
    middle.box = Box3({127.7f, 127.7f, 5.4f}, {128.3f, 128.3f, 5.8f});
    inner.AttachToTree(&tree);
    border.AttachToTree(&tree);
    middle.AttachToTree(&tree);
    ASSERT_EQ(middle.GetNode(), tree.GetNode(7, 63, 63));
    // The box ends at 5.2: the inner object lies above it but in a shared
    // slice; the ones whose enclosing cell is on the border (the root's is)
    // get the full box test.
    EXPECT_EQ(Walk(tree.QueryBox(Box3({10.3f, 0, 0}, {250, 250, 5.2f}), nullptr)),
              std::vector<CMapQuadTreeObject*>{&inner});
    middle.box.min.z = 5.1f;
    middle.Move(middle.box);
    EXPECT_EQ(AsSet(Walk(tree.QueryBox(Box3({10.3f, 0, 0}, {250, 250, 5.2f}), nullptr))),
              (std::set<CMapQuadTreeObject*>{&inner, &middle}));
}

// Objects with random boxes, some snapped to key boundaries, in a tree off
// the origin with key units of 16 x 8 and slices of 10.
class World {
public:
    explicit World(unsigned seed, int count) : mRng(seed)
    {
        EXPECT_EQ(mTree.Init(kBox, 8), 0);
        for (int i = 0; i < count; ++i) {
            auto o = std::make_unique<TestObject>();
            o->box = RandomBox(Pick(10) == 0 ? 600.0f : 40.0f);
            o->kind = Pick(3);
            o->AttachToTree(&mTree);
            mObjects.push_back(std::move(o));
        }
    }
    void Churn()
    {
        for (int k = 0; k < 40; ++k)
            mObjects[Index()]->Move(RandomBox(40.0f));
        for (int k = 0; k < 10; ++k)
            mObjects[Index()]->DetachFromTree();
        for (int k = 0; k < 10; ++k)
            mObjects[Index()]->AttachToTree(&mTree);
        for (int k = 0; k < 3; ++k) {
            auto o = std::make_unique<TestObject>();
            o->box = RandomBox(40.0f);
            o->AttachToTree(&mTree);
            mObjects[Index()] = std::move(o);  // the old one is destroyed while filed
        }
    }
    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(mRng); }
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(mRng); }
    float Coord(float lo, float hi, float unit, float origin)
    {
        const float v = Uniform(lo, hi);
        return Pick(4) == 0 ? origin + std::round((v - origin) / unit) * unit : v;
    }
    Box3 RandomBox(float maxSize)
    {
        const Vector3 mn(Coord(-1300, 3400, 16, -1000), Coord(-700, 1700, 8, -500), Coord(-150, 260, 10, -100));
        Vector3 size(Uniform(0, maxSize), Uniform(0, maxSize), Uniform(0, 40));
        if (Pick(4) == 0)
            size = Vector3(16.0f * Pick(8), 8.0f * Pick(8), 10.0f * Pick(4));
        return Box3(mn, mn + size);
    }

    static inline const Box3 kBox{Vector3(-1000, -500, -100), Vector3(3096, 1548, 220)};
    CMapQuadTree mTree;
    std::vector<std::unique_ptr<TestObject>> mObjects;

private:
    size_t Index() { return static_cast<size_t>(Pick(static_cast<int>(mObjects.size()))); }
    std::mt19937 mRng;
};

TEST(MapQuadTree, QueriesMatchBruteForce)
{
    World world(2024, 4000);
    CFrustum frustum;
    frustum.SetProjection(0.9f, 1.5f, 1.0f, 1500.0f);
    KindFilter filter;
    size_t total = 0, extra = 0;
    for (int q = 0; q < 300; ++q) {
        Box3 box = world.RandomBox(q % 3 == 0 ? 1200.0f : 150.0f);
        if (q % 2 == 0) {  // tall boxes; some reaching past the tree's heights
            box.min.z = world.Coord(-200, 0, 10, -100);
            box.max.z = world.Coord(100, 300, 10, -100);
        }
        const CFrustum* f = nullptr;
        if (q % 4 == 1) {
            Matrix4 view;
            const Vector3 eye(world.Uniform(-1000, 3000), world.Uniform(-500, 1500), 150.0f);
            const Vector3 at(world.Uniform(-1000, 3000), world.Uniform(-500, 1500), 0.0f);
            const Vector3 up(0, 0, 1);
            MatrixLookAtRH(&view, &eye, &at, &up);
            frustum.Update(view);
            f = &frustum;
        }
        const bool filtered = q % 3 == 2;
        filter.keep = q % 2;
        const auto got = AsSet(Walk(filtered ? world.mTree.QueryBoxFiltered(box, &filter, f)
                                             : world.mTree.QueryBox(box, f)));
        for (const auto& o : world.mObjects) {
            if (o->GetTree() != &world.mTree)
                continue;
            if (filtered && o->kind != filter.keep)
                continue;
            if (f && !f->IntersectsBox(o->box))
                continue;
            Box3 overlap;
            const bool hit = box.Intersect(o->box, overlap);
            const bool found = got.count(o.get()) != 0;
            if (hit) {
                EXPECT_TRUE(found) << "query " << q;
                ++total;
            } else if (found) {
                // Only an object of an inner cell, overlapping on the ground
                // and sharing a height slice of the query, may come extra.
                EXPECT_TRUE(o->box.min.x <= box.max.x && o->box.max.x >= box.min.x &&
                            o->box.min.y <= box.max.y && o->box.max.y >= box.min.y)
                    << "query " << q;
                // Slices clamp to the tree's heights, and a key spans at least
                // two slices: compare clamped, within two slices.
                const auto cz = [](float z) { return std::clamp(z, -100.0f, 220.0f); };
                EXPECT_TRUE(cz(o->box.min.z) <= cz(box.max.z) + 20.0f &&
                            cz(o->box.max.z) >= cz(box.min.z) - 20.0f)
                    << "query " << q;
                ++extra;
            }
        }
        for (CMapQuadTreeObject* o : got)
            EXPECT_EQ(o->GetTree(), &world.mTree);
        world.Churn();
    }
    EXPECT_GT(total, 2000u);
    CheckTree(world.mTree);
}

// Cells wholly outside the frustum are skipped and cells wholly inside take
// their objects untested: the result must be the frustum-less query's result
// with each object's own frustum test applied, object for object.
TEST(MapQuadTree, FrustumQueriesMatchPerObjectTests)
{
    World world(99, 6000);
    CFrustum frustum;
    size_t total = 0;
    for (int q = 0; q < 200; ++q) {
        frustum.SetProjection(world.Uniform(0.4f, 1.4f), 1.5f, 1.0f, world.Uniform(60.0f, 1600.0f));
        Matrix4 view;
        const Vector3 eye(world.Uniform(-1200, 3200), world.Uniform(-600, 1600), world.Uniform(-50, 400));
        const Vector3 at(world.Uniform(-1000, 3000), world.Uniform(-500, 1500), world.Uniform(-100, 200));
        const Vector3 up(0, 0, 1);
        MatrixLookAtRH(&view, &eye, &at, &up);
        frustum.Update(view);
        // The map manager's frame query, and boxes of other sizes.
        Box3 box = frustum.GetBounds();
        if (q % 3 == 1)
            box = world.RandomBox(1500.0f);
        std::set<CMapQuadTreeObject*> want;
        for (CMapQuadTreeObject* o : Walk(world.mTree.QueryBox(box, nullptr))) {
            if (frustum.IntersectsBox(*o->GetBox()))
                want.insert(o);
        }
        EXPECT_EQ(AsSet(Walk(world.mTree.QueryBox(box, &frustum))), want) << "query " << q;
        total += want.size();
        if (q % 10 == 9)
            world.Churn();
    }
    EXPECT_GT(total, 5000u);
}

TEST(MapQuadTree, LifetimesAndRebuilds)
{
    World world(7, 300);
    EXPECT_EQ(CheckTree(world.mTree), 300);
    // Rebuilding keeps every object filed, with correct masks.
    ASSERT_EQ(world.mTree.Init(Box3({-3000, -3000, -500}, {5000, 5000, 500}), 7), 0);
    EXPECT_EQ(CheckTree(world.mTree), 300);
    EXPECT_EQ(Walk(world.mTree.QueryBox(Box3({-1e6f, -1e6f, -1e6f}, {1e6f, 1e6f, 1e6f}), nullptr)).size(),
              300u);
    // Bad arguments change nothing.
    EXPECT_EQ(world.mTree.Init(Box3({0, 0, 0}, {0, 0, 0}), 8), -1);
    EXPECT_EQ(world.mTree.Init(World::kBox, 10), -1);
    EXPECT_EQ(world.mTree.GetDepth(), 7);
    EXPECT_EQ(CheckTree(world.mTree), 300);
    // Free lets every object go; attaching to an unbuilt tree files nothing.
    world.mTree.Free();
    for (const auto& o : world.mObjects) {
        EXPECT_EQ(o->GetTree(), nullptr);
        EXPECT_EQ(o->GetNode(), nullptr);
    }
    EXPECT_EQ(world.mObjects[0]->AttachToTree(&world.mTree), 0u);
    EXPECT_EQ(world.mObjects[0]->GetTree(), nullptr);

    // An object destroyed while filed leaves the list whole; a tree destroyed
    // first lets its objects go.
    auto tree = std::make_unique<CMapQuadTree>();
    ASSERT_EQ(tree->Init(kUnitBox, 8), 0);
    TestObject a, c;
    a.box = c.box = Box3({5, 5, 5}, {5.5f, 5.5f, 5.5f});
    a.AttachToTree(tree.get());
    {
        TestObject b;
        b.box = a.box;
        b.AttachToTree(tree.get());
        c.AttachToTree(tree.get());
    }
    EXPECT_EQ(CheckTree(*tree), 2);
    EXPECT_EQ(c.GetNextInNode(), &a);
    tree.reset();
    EXPECT_EQ(a.GetTree(), nullptr);
    EXPECT_EQ(c.GetNode(), nullptr);
}

TEST(MapQuadTree, StaleResultListsAreCaughtInDebugBuilds)
{
    CMapQuadTree tree;
    ASSERT_EQ(tree.Init(kUnitBox, 8), 0);
    TestObject a, b;
    a.box = Box3({1, 1, 1}, {2, 2, 2});
    b.box = Box3({100, 1, 1}, {101, 2, 2});
    a.AttachToTree(&tree);
    b.AttachToTree(&tree);
    ASSERT_EQ(Walk(tree.QueryBox(kUnitBox, nullptr)).size(), 2u);
    ASSERT_EQ(Walk(tree.QueryBox(Box3({99, 0, 0}, {102, 3, 3}), nullptr)).size(), 1u);
#ifndef NDEBUG
    EXPECT_DEATH(a.GetNextResult(), "result list walked after a newer query");
#endif
    // Detaching an object of the current list bridges the list around it.
    ASSERT_EQ(Walk(tree.QueryBox(kUnitBox, nullptr)).size(), 2u);
    CMapQuadTreeObject* head = b.GetPrevResult() ? static_cast<CMapQuadTreeObject*>(&a) : &b;
    CMapQuadTreeObject* second = head == &a ? static_cast<CMapQuadTreeObject*>(&b) : &a;
    second->DetachFromTree();
    EXPECT_EQ(head->GetNextResult(), nullptr);
}

}  // namespace
