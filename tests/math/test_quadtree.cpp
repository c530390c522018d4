#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "Engine/math/MathFuncs.h"
#include "Engine/math/QuadTree.h"
#include "ResultListUtil.h"

namespace {

using mtest::AsSet;
using mtest::Walk;

// A positioned thing with a centre and half sizes.
struct TestItem : CQuadTreeItem {
    Vector3 centre;
    Vector3 half;
    int id = 0;

    void ComputeBounds() override
    {
        mPosition = centre;
        mBounds = Box3(centre - half, centre + half);
    }
    void Place(const Vector3& c, const Vector3& h)
    {
        centre = c;
        half = h;
        ComputeBounds();
    }
};

// Tree box: 4096 x 2048 ground units, 320 high, off the origin, so key
// units are 16 x 8 x 10.
const Box3 kTreeBox(Vector3(-1000.0f, -500.0f, -100.0f), Vector3(3096.0f, 1548.0f, 220.0f));

// Walks every node of the tree and checks the lists and counts.
int CheckTree(const CQuadTree& tree)
{
    int total = 0;
    for (int level = 0; level < tree.GetDepth(); ++level) {
        const int n = 1 << level;
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                const CQuadTreeNode* node = tree.GetNode(level, x, y);
                int count = 0;
                const CQuadTreeItem* prev = nullptr;
                for (CQuadTreeItem* it = node->GetFirstItem(); it; it = it->GetNextInNode()) {
                    EXPECT_EQ(it->GetNode(), node);
                    EXPECT_EQ(it->GetTree(), &tree);
                    EXPECT_EQ(it->GetPrevInNode(), prev);
                    prev = it;
                    ++count;
                }
                EXPECT_EQ(count, node->GetItemCount());
                EXPECT_EQ(tree.IsCellOccupied(level, x, y), count > 0) << level << " " << x << " " << y;
                total += count;
            }
        }
    }
    EXPECT_EQ(total, tree.GetItemCount());
    return total;
}

// ------------------------------------------------------------ keys and filing

TEST(QuadTree, KeysOfBoxes)
{
    // Key space 0..256 over 0..256, heights 0..32 over 0..32: one unit each.
    const Vector3 offset(0, 0, 0), scale(1, 1, 1);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Box3 box;
        QuadKey key;
    } cases[] = {
        {Box3({4.2f, 4.2f, 1.2f}, {4.8f, 4.8f, 1.8f}), {4, 5, 4, 5, 1, 2}},
        {Box3({7, 9, 3}, {7, 9, 3}), {7, 8, 9, 10, 3, 4}},                    // point box
        {Box3({4.5f, 4.5f, 0}, {6.0f, 6.0f, 2.0f}), {4, 5, 4, 5, 0, 1}},      // max on a boundary
        {Box3({-900, 300, -50}, {-800, 400, 90}), {0, 1, 254, 255, 0, 31}},  // far outside
        {Box3({10, 20, 0}, {200, 21.5f, 31.9f}), {10, 199, 20, 21, 0, 31}},
        {Box3({-inf, nan, nan}, {inf, 1e30f, -1e30f}), {0, 255, 0, 255, 0, 1}},
    };
    for (const Case& c : cases) {
        const QuadKey k = QuadKey::Compute(c.box, offset, scale);
        EXPECT_EQ(std::vector<int>({k.x0, k.x1, k.y0, k.y1, k.z0, k.z1}),
                  std::vector<int>({c.key.x0, c.key.x1, c.key.y0, c.key.y1, c.key.z0, c.key.z1}));
    }
    EXPECT_EQ(HighestBit(1), 0);
    EXPECT_EQ(HighestBit(0x80000000u), 31);
    EXPECT_EQ(HeightMask(0, 31), 0xFFFFFFFFu);
    EXPECT_EQ(HeightMask(3, 5), 0x38u);
    EXPECT_EQ(FloorToInt(nan), 0);
    // Against std::floor wherever it fits, and saturated where it does not.
    const float values[] = {-0.5f, 0.0f, -0.0f, 0.25f, 1.0f, -1.0f, 1.999f, -1.001f, 255.99f, -1e-30f,
                            16777217.0f, -16777216.5f, 2147483520.0f, -2147483648.0f, 1e-45f, -1e-45f};
    for (const float v : values)
        EXPECT_EQ(FloorToInt(v), static_cast<int32_t>(std::floor(v))) << v;
    EXPECT_EQ(FloorToInt(3e9f), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(FloorToInt(-3e9f), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(FloorToInt(std::numeric_limits<float>::infinity()), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(FloorToInt(-std::numeric_limits<float>::infinity()), std::numeric_limits<int32_t>::min());
}

TEST(QuadTree, LevelAndCellOfItems)
{
    CQuadTree tree;
    ASSERT_TRUE(tree.Build(Box3({0, 0, 0}, {256, 256, 32}), 8));
    EXPECT_EQ(tree.GetNodeBytes(), static_cast<int>(21845 * sizeof(CQuadTreeNode)));
    CQuadTree shallow;
    ASSERT_TRUE(shallow.Build(Box3({0, 0, 0}, {256, 256, 32}), 7));
    // Items are filed at the cell of their lower key corner, on the deepest
    // level where their key range spans at most two cells in x and in y; the
    // enclosing cell is the deepest that holds the whole range.
    struct Case {
        Box3 box;
        int level, x, y;        // depth 8
        int level7, x7, y7;     // depth 7
        int encLevel, encX, encY;  // enclosing cell, depth 8
    } cases[] = {
        {Box3({4.2f, 10.2f, 0}, {4.8f, 10.8f, 1}), 7, 2, 5, 6, 1, 2, 7, 2, 5},
        {Box3({0, 0, 0}, {256, 256, 32}), 1, 0, 0, 1, 0, 0, 0, 0, 0},
        {Box3({130, 2, 0}, {140, 3, 1}), 5, 16, 0, 5, 16, 0, 4, 8, 0},
        {Box3({5000, 5000, 0}, {6000, 6000, 1}), 7, 127, 127, 6, 63, 63, 7, 127, 127},
        // Small, across the middle: the enclosing cell is the root.
        {Box3({127.5f, 127.5f, 0}, {128.5f, 128.5f, 1}), 7, 63, 63, 6, 31, 31, 0, 0, 0},
    };
    for (const Case& c : cases) {
        int level, x, y;
        tree.GetCell(tree.GetKey(c.box), level, x, y);
        EXPECT_EQ(std::vector<int>({level, x, y}), std::vector<int>({c.level, c.x, c.y}));
        shallow.GetCell(shallow.GetKey(c.box), level, x, y);
        EXPECT_EQ(std::vector<int>({level, x, y}), std::vector<int>({c.level7, c.x7, c.y7}));
        tree.GetEnclosingCell(tree.GetKey(c.box), level, x, y);
        EXPECT_EQ(std::vector<int>({level, x, y}), std::vector<int>({c.encLevel, c.encX, c.encY}));

        TestItem item;
        item.mBounds = c.box;
        item.Insert(&tree);
        EXPECT_EQ(item.GetNode(), tree.GetNode(c.level, c.x, c.y));
    }
    EXPECT_EQ(tree.GetNode(8, 0, 0), nullptr);
    EXPECT_EQ(tree.GetNode(-1, 0, 0), nullptr);

    // Cell rectangles follow the tree's box.
    const Rect2d& cell = tree.GetNode(2, 1, 3)->GetCell();
    EXPECT_EQ(std::vector<double>({cell.minX, cell.minY, cell.maxX, cell.maxY}),
              std::vector<double>({64, 192, 128, 256}));
    EXPECT_EQ(tree.GetNode(2, 1, 3)->GetParent(), tree.GetNode(1, 0, 1));
    EXPECT_EQ(tree.GetNode(2, 1, 3)->GetChild(3), tree.GetNode(3, 3, 7));
}

TEST(QuadTree, BuildRefusesBadArguments)
{
    CQuadTree tree;
    EXPECT_FALSE(tree.Build(kTreeBox, 0));
    EXPECT_FALSE(tree.Build(kTreeBox, 10));
    EXPECT_FALSE(tree.Build(Box3({0, 0, 0}, {0, 10, 10}), 4));
    EXPECT_EQ(tree.GetDepth(), 0);
    TestItem item;
    item.Place({1, 1, 1}, {1, 1, 1});
    item.Insert(&tree);  // unbuilt: not filed
    EXPECT_EQ(item.GetTree(), nullptr);
    EXPECT_EQ(tree.QueryBox(kTreeBox, nullptr), nullptr);

    // A flat box has one height slice.
    ASSERT_TRUE(tree.Build(Box3({0, 0, 5}, {100, 100, 5}), 5));
    item.Insert(&tree);
    EXPECT_EQ(item.GetTree(), &tree);
    EXPECT_EQ(Walk(tree.QueryBox(Box3({0, 0, 1.5f}, {3, 3, 1.5f}), nullptr)),
              std::vector<CQuadTreeItem*>{&item});

    // A refused rebuild leaves the built tree as it was.
    EXPECT_FALSE(tree.Build(kTreeBox, -3));
    EXPECT_EQ(tree.GetDepth(), 5);
    EXPECT_EQ(CheckTree(tree), 1);
}

TEST(QuadTree, FilingAgainAndMoving)
{
    CQuadTree tree;
    ASSERT_TRUE(tree.Build(Box3({0, 0, 0}, {256, 256, 32}), 8));
    TestItem a, b, c;
    a.Place({10.5f, 10.5f, 1}, {0.2f, 0.2f, 0.2f});
    b.Place({10.2f, 10.2f, 1}, {0.1f, 0.1f, 0.1f});
    c.Place({100, 100, 1}, {0.1f, 0.1f, 0.1f});
    a.Insert(&tree);
    b.Insert(&tree);
    c.Insert(&tree);
    CQuadTreeNode* node = a.GetNode();
    ASSERT_EQ(node, b.GetNode());
    EXPECT_EQ(node->GetFirstItem(), &b);
    EXPECT_EQ(node->GetItemCount(), 2);

    a.Update();  // same bounds: same place in the list
    EXPECT_EQ(node->GetFirstItem(), &b);
    EXPECT_EQ(b.GetNextInNode(), &a);
    EXPECT_EQ(node->GetItemCount(), 2);

    a.Place({100, 100, 1}, {0.1f, 0.1f, 0.1f});
    a.Update();
    EXPECT_EQ(a.GetNode(), c.GetNode());
    EXPECT_EQ(c.GetNode()->GetFirstItem(), &a);
    EXPECT_EQ(node->GetItemCount(), 1);
    EXPECT_EQ(CheckTree(tree), 3);

    a.Remove();
    EXPECT_EQ(a.GetTree(), nullptr);
    EXPECT_EQ(a.GetNode(), nullptr);
    a.Update();  // not filed: stays out
    EXPECT_EQ(a.GetTree(), nullptr);
    EXPECT_EQ(CheckTree(tree), 2);
}

// Filing again by an unchanged box skips the key: the node must still be
// the one the box's key picks, whatever happened to the box or the tree
// while the item sat filed.
TEST(QuadTree, FilingAgainFollowsTheBoxAndTheLayout)
{
    CQuadTree tree;
    ASSERT_TRUE(tree.Build(Box3({0, 0, 0}, {256, 256, 32}), 8));
    auto expectedNode = [&](const TestItem& item) {
        int level, x, y;
        tree.GetCell(tree.GetKey(item.mBounds), level, x, y);
        return tree.GetNode(level, x, y);
    };
    TestItem a;
    a.Place({10.5f, 10.5f, 1}, {0.2f, 0.2f, 0.2f});
    a.Insert(&tree);
    CQuadTreeNode* home = a.GetNode();

    // The box moves while filed (an owner may compute bounds without
    // refiling), then the item files again: it follows the new box.
    a.Place({100, 100, 1}, {0.1f, 0.1f, 0.1f});
    a.Update();
    EXPECT_NE(a.GetNode(), home);
    EXPECT_EQ(a.GetNode(), expectedNode(a));

    // Away and back before filing again: the node it is in is right.
    CQuadTreeNode* away = a.GetNode();
    a.Place({10.5f, 10.5f, 1}, {0.2f, 0.2f, 0.2f});
    a.Place({100, 100, 1}, {0.1f, 0.1f, 0.1f});
    a.Update();
    EXPECT_EQ(a.GetNode(), away);

    // A new layout under the same box: the next filing uses the new cells.
    ASSERT_TRUE(tree.Reset(Box3({-512, -512, -64}, {512, 512, 64}), 6));
    a.Update();
    EXPECT_EQ(a.GetNode(), expectedNode(a));
    a.Update();
    EXPECT_EQ(a.GetNode(), expectedNode(a));
    EXPECT_EQ(CheckTree(tree), 1);

    // Filed again after leaving: by key, into the same cell as before.
    a.Remove();
    a.Insert(&tree);
    EXPECT_EQ(a.GetNode(), expectedNode(a));
}

// ------------------------------------------------------------ randomized

// Keeps a population of items in a tree and changes it between queries.
class Population {
public:
    explicit Population(unsigned seed, int count, int depth = 8) : mRng(seed)
    {
        EXPECT_TRUE(mTree.Build(kTreeBox, depth));
        for (int i = 0; i < count; ++i) {
            auto item = std::make_unique<TestItem>();
            item->id = i;
            Randomize(*item);
            item->Insert(&mTree);
            mItems.push_back(std::move(item));
        }
    }

    // Moves, removes, re-files and destroys a few items.
    void Churn()
    {
        for (int k = 0; k < 40; ++k) {
            TestItem& item = *mItems[Index()];
            Randomize(item);
            item.Update();
        }
        for (int k = 0; k < 10; ++k)
            mItems[Index()]->Remove();
        for (int k = 0; k < 10; ++k)
            mItems[Index()]->Insert(&mTree);
        for (int k = 0; k < 3; ++k) {
            const size_t i = Index();
            auto item = std::make_unique<TestItem>();
            Randomize(*item);
            item->Insert(&mTree);
            mItems[i] = std::move(item);  // the old one is destroyed while filed
        }
    }

    template <typename Pred>
    std::set<CQuadTreeItem*> Brute(Pred pred) const
    {
        std::set<CQuadTreeItem*> out;
        for (const auto& item : mItems) {
            if (item->GetTree() == &mTree && pred(*item))
                out.insert(item.get());
        }
        return out;
    }

    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(mRng); }
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(mRng); }
    // A coordinate, sometimes snapped to a key boundary so that faces touch
    // exactly there.
    float Coord(float lo, float hi, float unit, float origin)
    {
        const float v = Uniform(lo, hi);
        return Pick(4) == 0 ? origin + std::round((v - origin) / unit) * unit : v;
    }
    Box3 RandomBox(float maxHalf)
    {
        Vector3 mn(Coord(-1300, 3400, 16, -1000), Coord(-700, 1700, 8, -500), Coord(-150, 260, 10, -100));
        Vector3 size(Uniform(0, maxHalf), Uniform(0, maxHalf), Uniform(0, 60));
        if (Pick(4) == 0)  // sizes of whole key units, ending on a boundary
            size = Vector3(16.0f * Pick(8), 8.0f * Pick(8), 10.0f * Pick(4));
        return Box3(mn, mn + size);
    }

    CQuadTree mTree;
    std::vector<std::unique_ptr<TestItem>> mItems;

private:
    void Randomize(TestItem& item)
    {
        const Box3 b = RandomBox(Pick(10) == 0 ? 600.0f : 30.0f);
        item.Place(b.GetCenter(), (b.max - b.min) * 0.5f);
        item.mBounds = b;  // exact corners, so snapped faces stay on boundaries
    }
    size_t Index() { return static_cast<size_t>(Pick(static_cast<int>(mItems.size()))); }

    std::mt19937 mRng;
};

TEST(QuadTree, BoxQueriesMatchBruteForce)
{
    // Deep and shallow trees: shallow ones hold small items in large cells.
    for (int depth : {8, 5}) {
        Population pop(1234u + unsigned(depth), 4000, depth);
        CFrustum frustum;
        frustum.SetProjection(0.9f, 1.5f, 1.0f, 1500.0f);
        size_t total = 0;
        for (int q = 0; q < 300; ++q) {
            Box3 box = pop.RandomBox(q % 3 == 0 ? 1200.0f : 150.0f);
            if (q % 2 == 0) {  // tall boxes; some reaching past the tree's heights
                box.min.z = pop.Coord(-200, 0, 10, -100);
                box.max.z = pop.Coord(100, 300, 10, -100);
            }
            const CFrustum* f = nullptr;
            if (q % 4 == 1) {
                Matrix4 view;
                const Vector3 eye(pop.Uniform(-1000, 3000), pop.Uniform(-500, 1500), 150.0f);
                const Vector3 at(pop.Uniform(-1000, 3000), pop.Uniform(-500, 1500), 0.0f);
                const Vector3 up(0, 0, 1);
                MatrixLookAtRH(&view, &eye, &at, &up);
                frustum.Update(view);
                f = &frustum;
            }
            const auto got = AsSet(Walk(pop.mTree.QueryBox(box, f)));
            const auto want = pop.Brute([&](const CQuadTreeItem& it) {
                Box3 overlap;
                return box.Intersect(it.mBounds, overlap) && (!f || f->IntersectsBox(it.mBounds));
            });
            EXPECT_EQ(got, want) << "depth " << depth << " query " << q;
            total += want.size();
            pop.Churn();
        }
        EXPECT_GT(total, 2000u);
        CheckTree(pop.mTree);
    }
}

TEST(QuadTree, RectQueriesMatchBruteForce)
{
    Population pop(99, 3000);
    size_t total = 0;
    for (int q = 0; q < 300; ++q) {
        const Box3 b = pop.RandomBox(q % 3 == 0 ? 900.0f : 120.0f);
        const Rect2d rect{b.min.x, b.min.y, b.max.x, b.max.y};
        if (q == 7) {  // items above the slab of -3000..3000 are not found
            pop.mItems[0]->mBounds = Box3({b.min.x, b.min.y, 3001}, {b.max.x, b.max.y, 3500});
            pop.mItems[0]->Insert(&pop.mTree);
        }
        const auto got = AsSet(Walk(pop.mTree.QueryRect(rect)));
        const auto want = pop.Brute([&](const CQuadTreeItem& it) {
            return it.mBounds.min.x <= b.max.x && it.mBounds.max.x >= b.min.x &&
                   it.mBounds.min.y <= b.max.y && it.mBounds.max.y >= b.min.y &&
                   it.mBounds.min.z <= 3000.0f && it.mBounds.max.z >= -3000.0f;
        });
        EXPECT_EQ(got, want) << "query " << q;
        if (q == 7) {
            EXPECT_EQ(got.count(pop.mItems[0].get()), 0u);
        }
        total += want.size();
        pop.Churn();
    }
    EXPECT_GT(total, 3000u);
}

TEST(QuadTree, SegmentQueriesMatchBruteForce)
{
    for (int depth : {8, 5}) {
        Population pop(4321u + unsigned(depth), 3000, depth);
        size_t total = 0;
        for (int q = 0; q < 300; ++q) {
            Segment2d s;
            s.a = {pop.Coord(-1300, 3400, 16, -1000), pop.Coord(-700, 1700, 8, -500)};
            const double len = q % 3 == 0 ? 3000.0 : 200.0;
            s.b = {s.a.x + pop.Uniform(-1, 1) * len, s.a.y + pop.Uniform(-1, 1) * len};
            if (q % 10 == 0)  // along a key line
                s.b.y = s.a.y;
            const auto got = AsSet(Walk(pop.mTree.QuerySegment(s)));
            const auto want = pop.Brute(
                [&](const CQuadTreeItem& it) { return RectFromBox3(it.mBounds).IntersectsSegment(s); });
            EXPECT_EQ(got, want) << "depth " << depth << " query " << q;
            total += want.size();
            pop.Churn();
        }
        EXPECT_GT(total, 1000u);
    }
}

TEST(QuadTree, CircleQueriesMatchBruteForce)
{
    Population pop(777, 3000);
    size_t total = 0;
    for (int q = 0; q < 300; ++q) {
        Circle2d c;
        c.Set({pop.Coord(-1300, 3400, 16, -1000), pop.Coord(-700, 1700, 8, -500)},
              q % 3 == 0 ? pop.Uniform(0, 800) : 8.0 * pop.Pick(12));
        const auto got = AsSet(Walk(pop.mTree.QueryCircle(c)));
        const auto want = pop.Brute(
            [&](const CQuadTreeItem& it) { return c.IntersectsRect(RectFromBox3(it.mBounds)); });
        EXPECT_EQ(got, want) << "query " << q;
        total += want.size();

        const auto gotPoints = AsSet(Walk(pop.mTree.QueryCirclePoints(c)));
        const auto wantPoints = pop.Brute(
            [&](const CQuadTreeItem& it) { return c.Contains(it.mPosition.x, it.mPosition.y); });
        EXPECT_EQ(gotPoints, wantPoints) << "query " << q;
        total += wantPoints.size();
        pop.Churn();
    }
    EXPECT_GT(total, 3000u);
}

// ------------------------------------------------------------ edge cases

TEST(QuadTree, TouchingOnKeyBoundariesCounts)
{
    // Key units of 1: faces at whole numbers lie on key boundaries.
    CQuadTree tree;
    ASSERT_TRUE(tree.Build(Box3({0, 0, 0}, {256, 256, 32}), 8));
    TestItem right, above, left, inner, high;
    right.mBounds = Box3({6, 4.5f, 1}, {6.5f, 5, 2});   // touches x = 6 from the right
    left.mBounds = Box3({3.5f, 4.5f, 1}, {4, 5, 2});    // touches x = 4 from the left
    above.mBounds = Box3({5, 5, 4}, {5.5f, 5.5f, 5});    // touches z = 4 from above
    inner.mBounds = Box3({4.2f, 4.2f, 1}, {4.4f, 4.4f, 2});
    high.mBounds = Box3({5, 5, 4.01f}, {5.5f, 5.5f, 5});  // just clear of the box
    for (TestItem* it : {&right, &above, &left, &inner, &high})
        it->Insert(&tree);
    const Box3 query({4, 4, 0}, {6, 6, 4});
    const auto got = AsSet(Walk(tree.QueryBox(query, nullptr)));
    EXPECT_EQ(got, (std::set<CQuadTreeItem*>{&right, &above, &left, &inner}));

    // Inner cells are tested in height only, and never return items wholly
    // above or below.
    TestItem wide;
    wide.mBounds = Box3({60, 60, 10}, {61, 61, 11});
    wide.Insert(&tree);
    EXPECT_EQ(Walk(tree.QueryBox(Box3({0, 0, 9}, {200, 200, 10}), nullptr)),
              std::vector<CQuadTreeItem*>{&wide});
    EXPECT_EQ(tree.QueryBox(Box3({0, 0, 11.5f}, {200, 200, 20}), nullptr), nullptr);
}

TEST(QuadTree, CircleRectTests)
{
    Circle2d c;
    c.Set({10, 20}, 5);
    EXPECT_EQ(c.radiusSq, 25.0);
    EXPECT_EQ(std::vector<double>({c.bounds.minX, c.bounds.minY, c.bounds.maxX, c.bounds.maxY}),
              std::vector<double>({5, 15, 15, 25}));
    struct Case {
        Rect2d r;
        bool hit;
    } cases[] = {
        {{14, 24, 20, 30}, false},  // overlaps the bounding square in a corner outside
        {{13, 23, 20, 30}, true},   // the corner (13, 23) is inside
        {{8, 24, 12, 30}, true},    // x range holds the centre
        {{0, 0, 4.9, 100}, false},  // left of the bounding square
        {{15, 19, 20, 21}, true},   // touches at the rightmost point
        {{0, 0, 100, 100}, true},   // holds the whole circle
    };
    for (const Case& k : cases)
        EXPECT_EQ(c.IntersectsRect(k.r), k.hit) << k.r.minX << "," << k.r.minY;
    EXPECT_FALSE(c.Contains(15.0f, 20.0f));  // on the circle: not strictly inside
    EXPECT_TRUE(c.Contains(14.9f, 20.0f));
    EXPECT_FALSE(c.Contains(16.0f, 20.0f));
    EXPECT_TRUE(c.ContainsPoint({10, 24.9}));
    EXPECT_FALSE(c.ContainsXY(13.6f, 23.6f));
}

TEST(QuadTree, QueriesThatMatchNothing)
{
    CQuadTree tree;
    ASSERT_TRUE(tree.Build(kTreeBox, 8));
    EXPECT_EQ(tree.QueryBox(kTreeBox, nullptr), nullptr);
    TestItem a, b;
    a.Place({0, 0, 0}, {1, 1, 1});
    b.Place({2, 0, 0}, {1, 1, 1});
    a.Insert(&tree);
    b.Insert(&tree);
    EXPECT_EQ(tree.QueryBox(Box3({500, 500, 0}, {600, 600, 10}), nullptr), nullptr);
    Circle2d far;
    far.Set({2000, 1000}, 10);
    EXPECT_EQ(tree.QueryCircle(far), nullptr);
    EXPECT_EQ(tree.QueryCirclePoints(far), nullptr);
    EXPECT_EQ(tree.QuerySegment(Segment2d{{100, 100}, {200, 300}}), nullptr);

    // An item returned by two queries keeps only the links of the second.
    EXPECT_EQ(Walk(tree.QueryBox(Box3({-5, -5, -5}, {5, 5, 5}), nullptr)).size(), 2u);
    EXPECT_EQ(Walk(tree.QueryBox(Box3({2.5f, -5, -5}, {5, 5, 5}), nullptr)),
              std::vector<CQuadTreeItem*>{&b});
    EXPECT_EQ(b.GetPrevResult(), nullptr);
    EXPECT_EQ(b.GetNextResult(), nullptr);
}

TEST(QuadTree, SegmentFindsItemsOutsideTheirCells)
{
    CQuadTree tree;
    ASSERT_TRUE(tree.Build(Box3({0, 0, 0}, {256, 256, 32}), 8));
    // Clamped in from outside the tree; and one reaching 0.005 past its cell.
    TestItem outside, sliver;
    outside.mBounds = Box3({300, 100, 0}, {310, 110, 1});
    sliver.mBounds = Box3({8.5f, 8.5f, 0}, {10.005f, 9.5f, 1});
    outside.Insert(&tree);
    sliver.Insert(&tree);
    EXPECT_EQ(Walk(tree.QuerySegment(Segment2d{{280, 105}, {305, 105}})),
              std::vector<CQuadTreeItem*>{&outside});
    EXPECT_EQ(Walk(tree.QuerySegment(Segment2d{{10.002, 0}, {10.002, 9.2}})),
              std::vector<CQuadTreeItem*>{&sliver});
}

// ------------------------------------------------------------ lifetimes

TEST(QuadTree, DestroyedItemsLeaveNoLinks)
{
    CQuadTree tree;
    ASSERT_TRUE(tree.Build(kTreeBox, 8));
    TestItem keepA, keepB;
    keepA.Place({5, 5, 0}, {1, 1, 1});
    keepB.Place({5.5f, 5.5f, 0}, {1, 1, 1});
    keepA.Insert(&tree);
    {
        TestItem gone;
        gone.Place({5.2f, 5.2f, 0}, {1, 1, 1});
        gone.Insert(&tree);
        keepB.Insert(&tree);
        ASSERT_EQ(gone.GetNode(), keepA.GetNode());
    }
    EXPECT_EQ(CheckTree(tree), 2);
    EXPECT_EQ(keepB.GetNextInNode(), &keepA);
    EXPECT_EQ(keepA.GetPrevInNode(), &keepB);

    // A copy carries the geometry but is not filed.
    TestItem copy = keepA;
    EXPECT_EQ(copy.GetTree(), nullptr);
    EXPECT_EQ(copy.mBounds.min, keepA.mBounds.min);
    EXPECT_EQ(CheckTree(tree), 2);
}

TEST(QuadTree, RemovingDuringAWalkKeepsTheListWhole)
{
    CQuadTree tree;
    ASSERT_TRUE(tree.Build(kTreeBox, 8));
    std::vector<std::unique_ptr<TestItem>> items;
    for (int i = 0; i < 6; ++i) {
        items.push_back(std::make_unique<TestItem>());
        items.back()->Place({float(i * 3), 0, 0}, {1, 1, 1});
        items.back()->Insert(&tree);
    }
    std::vector<CQuadTreeItem*> seen;
    for (CQuadTreeItem* it = tree.QueryBox(kTreeBox, nullptr); it;) {
        seen.push_back(it);
        CQuadTreeItem* next = it->GetNextResult();
        if (seen.size() == 1) {
            // Destroy an item further down the list, and remove the current.
            for (auto& p : items) {
                if (p.get() != it && p.get() != next) {
                    p.reset();
                    break;
                }
            }
            it->Remove();
        }
        it = next;
    }
    EXPECT_EQ(seen.size(), 5u);
    EXPECT_EQ(CheckTree(tree), 4);
}

TEST(QuadTree, RebuildAndFreeWithItemsFiled)
{
    Population pop(55, 500);
    const int filed = pop.mTree.GetItemCount();
    ASSERT_EQ(filed, 500);
    // Rebuild over another box and depth: every item is filed in the new
    // levels, found by queries and linked to live nodes only.
    ASSERT_TRUE(pop.mTree.Reset(Box3({-2000, -2000, -200}, {4000, 4000, 400}), 6));
    EXPECT_EQ(CheckTree(pop.mTree), filed);
    const auto all = AsSet(Walk(pop.mTree.QueryBox(Box3({-1e6f, -1e6f, -1e6f}, {1e6f, 1e6f, 1e6f}), nullptr)));
    EXPECT_EQ(all.size(), static_cast<size_t>(filed));
    for (const auto& item : pop.mItems) {
        int level, x, y;
        pop.mTree.GetCell(pop.mTree.GetKey(item->mBounds), level, x, y);
        EXPECT_EQ(item->GetNode(), pop.mTree.GetNode(level, x, y));
    }

    // Free lets every item go.
    pop.mTree.Free();
    EXPECT_EQ(pop.mTree.GetDepth(), 0);
    EXPECT_EQ(pop.mTree.GetItemCount(), 0);
    for (const auto& item : pop.mItems) {
        EXPECT_EQ(item->GetTree(), nullptr);
        EXPECT_EQ(item->GetNode(), nullptr);
        EXPECT_EQ(item->GetNextInNode(), nullptr);
    }

    // A tree destroyed before its items leaves them unfiled.
    auto tree = std::make_unique<CQuadTree>();
    ASSERT_TRUE(tree->Build(kTreeBox, 7));
    TestItem survivor;
    survivor.Place({1, 1, 1}, {1, 1, 1});
    survivor.Insert(tree.get());
    tree.reset();
    EXPECT_EQ(survivor.GetTree(), nullptr);
    EXPECT_EQ(survivor.GetNode(), nullptr);
}

TEST(QuadTree, ClearedTreeRebuildsLikeANewOne)
{
    Population pop(77, 300);
    pop.mTree.Clear();
    EXPECT_EQ(pop.mTree.GetDepth(), 0);
    EXPECT_EQ(pop.mTree.GetItemCount(), 0);
    EXPECT_EQ(pop.mTree.GetNode(0, 0, 0), nullptr);
    for (const auto& item : pop.mItems) {
        EXPECT_EQ(item->GetTree(), nullptr);
        EXPECT_EQ(item->GetNode(), nullptr);
    }
    EXPECT_FALSE(pop.mTree.Insert(pop.mItems[0].get()));

    // Rebuilt on the kept levels, over the same box again (as a level
    // reload does), deeper, shallower and over another box, it has the
    // cells of a new tree and files every item again.
    const Box3 other({-2000, -2000, -200}, {4000, 4000, 400});
    for (const auto& [box, depth] : {std::pair{kTreeBox, 6}, std::pair{kTreeBox, 6}, std::pair{other, 9},
                                     std::pair{other, 9}, std::pair{other, 8}, std::pair{kTreeBox, 8},
                                     std::pair{kTreeBox, 9}}) {
        ASSERT_TRUE(pop.mTree.Build(box, depth));
        CQuadTree fresh;
        ASSERT_TRUE(fresh.Build(box, depth));
        for (int level = 0; level < depth; ++level)
            for (int i = 0; i < (1 << (2 * level)); ++i) {
                const int x = i % (1 << level), y = i / (1 << level);
                const CQuadTreeNode* a = pop.mTree.GetNode(level, x, y);
                const CQuadTreeNode* b = fresh.GetNode(level, x, y);
                ASSERT_EQ(a->GetCell().minX, b->GetCell().minX);
                ASSERT_EQ(a->GetCell().maxY, b->GetCell().maxY);
                ASSERT_EQ(a->GetChild(0) != nullptr, b->GetChild(0) != nullptr);
                ASSERT_EQ(a->GetChild(3), pop.mTree.GetNode(level + 1, 2 * x + 1, 2 * y + 1));
                ASSERT_EQ(a->GetParent(), pop.mTree.GetNode(level - 1, x / 2, y / 2));
                ASSERT_EQ(a->GetItemCount(), 0);
                ASSERT_FALSE(pop.mTree.IsCellOccupied(level, x, y));
            }
        for (const auto& item : pop.mItems)
            item->Insert(&pop.mTree);
        EXPECT_EQ(CheckTree(pop.mTree), 300);
        pop.mTree.Clear();
    }
}

TEST(QuadTree, AnEmptiedTreeRebuiltOverItsBoxIsLikeANewOne)
{
    // Emptied item by item (as a level's zones go), then built again over
    // the same box, over another, and with items still filed.
    Population pop(91, 200);
    for (const auto& item : pop.mItems)
        item->Remove();
    ASSERT_EQ(pop.mTree.GetItemCount(), 0);
    const Box3 other({-2000, -2000, -200}, {4000, 4000, 400});
    for (const auto& [box, depth, refill] :
         {std::tuple{kTreeBox, 8, false}, std::tuple{kTreeBox, 8, true}, std::tuple{other, 8, false},
          std::tuple{kTreeBox, 7, false}}) {
        if (refill)
            for (const auto& item : pop.mItems)
                item->Insert(&pop.mTree);
        ASSERT_TRUE(pop.mTree.Build(box, depth));
        CQuadTree fresh;
        ASSERT_TRUE(fresh.Build(box, depth));
        EXPECT_EQ(pop.mTree.GetExtent(), fresh.GetExtent());
        EXPECT_EQ(pop.mTree.GetOffset(), fresh.GetOffset());
        EXPECT_EQ(pop.mTree.GetNodeBytes(), fresh.GetNodeBytes());
        for (int level = 0; level < depth; ++level)
            for (int i = 0; i < (1 << (2 * level)); ++i) {
                const int x = i % (1 << level), y = i / (1 << level);
                const CQuadTreeNode* a = pop.mTree.GetNode(level, x, y);
                const CQuadTreeNode* b = fresh.GetNode(level, x, y);
                ASSERT_EQ(a->GetCell().minX, b->GetCell().minX);
                ASSERT_EQ(a->GetCell().maxY, b->GetCell().maxY);
                if (!refill) {
                    ASSERT_EQ(a->GetItemCount(), 0);
                    ASSERT_FALSE(pop.mTree.IsCellOccupied(level, x, y));
                }
            }
        if (!refill)
            for (const auto& item : pop.mItems)
                item->Insert(&pop.mTree);
        EXPECT_EQ(CheckTree(pop.mTree), 200);
        for (const auto& item : pop.mItems)
            item->Remove();
    }
}

TEST(QuadTree, StaleResultListsAreCaughtInDebugBuilds)
{
    CQuadTree tree;
    ASSERT_TRUE(tree.Build(kTreeBox, 8));
    TestItem a, b;
    a.Place({0, 0, 0}, {1, 1, 1});
    b.Place({100, 0, 0}, {1, 1, 1});
    a.Insert(&tree);
    b.Insert(&tree);
    CQuadTreeItem* head = tree.QueryBox(kTreeBox, nullptr);
    ASSERT_NE(head, nullptr);
    const uint32_t stamp = tree.GetQueryStamp();
    tree.QueryBox(Box3({99, -1, -1}, {101, 1, 1}), nullptr);
    EXPECT_NE(tree.GetQueryStamp(), stamp);
    // a was only in the first list.
#ifndef NDEBUG
    EXPECT_DEATH(a.GetNextResult(), "result list walked after a newer query");
#endif
}

}  // namespace
