// AI areas and door covers: filing in the zone tree of their kind, refiling
// after a change, leaving the tree when deleted; the door-cover count and
// its release notice.

#include <gtest/gtest.h>

#include <memory>

#include "ailib/AIGround.h"
#include "ailib/AreaPolygon.h"
#include "ailib/DoorCoverPoint.h"

namespace {

class Areas : public ::testing::Test {
protected:
    void SetUp() override {
        soldier.Build(Box3(Vector3(0, 0, 0), Vector3(1024, 1024, 100)), 5);
        // Only the soldier kind gets a tree; other kinds get null. The hook is global and captures
        // this fixture, so TearDown has to reset it before the fixture goes away.
        AreaServices().treeOf = [this](int32_t kind) { return kind == kAreaSoldierBounding ? &soldier : nullptr; };
    }
    void TearDown() override { AreaServices() = AreaHooks(); }
    static Box3 Around(double x, double y) {
        return Box3(Vector3(float(x) - 1, float(y) - 1, -1), Vector3(float(x) + 1, float(y) + 1, 1));
    }
    CQuadTree soldier;
};

}  // namespace

TEST_F(Areas, FileInTheirKindsTreeAndFollowRebuild) {
    // With true as the second argument the area files itself on construction; with false it has no
    // tree until FileInKindTree is called.
    auto area = std::make_unique<CAreaPolygon>(kAreaSoldierBounding, true);
    EXPECT_EQ(area->GetTree(), &soldier);
    EXPECT_EQ(area->mKind, kAreaSoldierBounding);
    for (Point2d p : {Point2d{100, 100}, Point2d{120, 100}, Point2d{110, 120}}) area->AddPoint(p);
    area->Rebuild();
    // The height range is fixed at -100 to 100, whatever the corners, so queries near the ground
    // meet the area.
    EXPECT_EQ(area->CQuadTreeItem::mBounds.min, Vector3(100, 100, -100));
    EXPECT_EQ(area->CQuadTreeItem::mBounds.max, Vector3(120, 120, 100));
    EXPECT_EQ(soldier.QueryBox(Around(110, 110), nullptr), area.get());
    for (int i = 0; i < 3; ++i) {
        // The corner is changed in a copy and written back with SetPoint. Once all three have
        // moved, Rebuild refiles the area, whose box then spans x from 600 to 620.
        Point2d p = area->GetPoint(i);
        p.x += 500;
        area->SetPoint(i, p);
    }
    area->Rebuild();
    EXPECT_EQ(soldier.QueryBox(Around(110, 110), nullptr), nullptr);
    EXPECT_EQ(soldier.QueryBox(Around(610, 110), nullptr), area.get());
    area.reset();
    // The destructor takes the area out of the tree; otherwise the tree would keep a dangling
    // pointer.
    EXPECT_EQ(soldier.GetItemCount(), 0);
}

TEST_F(Areas, WithoutATreeOfTheirKindAreasStayUnfiled) {
    CAreaPolygon opaque(kAreaOpaque, true);
    EXPECT_EQ(opaque.GetTree(), nullptr);
    // A kind without a tree is no error: the call returns false and the area stays usable but
    // unfiled.
    EXPECT_FALSE(opaque.FileInKindTree());
    CAreaPolygon later(kAreaSoldierBounding, false);
    EXPECT_EQ(later.GetTree(), nullptr);
    EXPECT_TRUE(later.FileInKindTree());
    AreaServices() = AreaHooks();
    CAreaPolygon none(kAreaSoldierBounding, true);
    EXPECT_EQ(none.GetTree(), nullptr);
}

TEST(DoorCovers, CountAndAnnounceTheirRelease) {
    // The count is shared by the whole process, so the test compares against its starting value
    // and doesn't assume 0.
    const int32_t before = CDoorCoverPoint::LiveCount();
    std::vector<CDoorCoverPoint*> released;
    DoorCovers().released = [&](CDoorCoverPoint* c) { released.push_back(c); };
    auto cover = std::make_unique<CDoorCoverPoint>(Point2d{5, 6}, Point2d{1, 2}, 2.0f, 2, 3.5);
    EXPECT_EQ(CDoorCoverPoint::LiveCount(), before + 1);
    EXPECT_FALSE(cover->mActive);
    EXPECT_EQ(cover->mDoor, 1);
    EXPECT_EQ(cover->mIndex, -1);
    EXPECT_EQ(cover->mKind, CCoverPoint::kItemKind);
    // At the window's own height, whatever the ground.
    EXPECT_EQ(cover->mPosition, Vector3(5, 6, 3.5f));
    EXPECT_EQ(cover->mBounds.min, Vector3(4.5f, 5.5f, 3.0f));
    EXPECT_TRUE(cover->IsDoor());
    CDoorCoverPoint* raw = cover.get();
    cover.reset();
    ASSERT_EQ(released.size(), 1u);
    // The pointer is only compared, never followed, because the cover is already destroyed.
    EXPECT_EQ(released[0], raw);
    EXPECT_EQ(CDoorCoverPoint::LiveCount(), before);
    // The hook holds a reference to the local vector, and this test has no fixture to reset it, so
    // it must be cleared before returning.
    DoorCovers() = DoorCoverHooks();
}

TEST_F(Areas, AddedCornersRefileTheArea) {
    auto area = std::make_unique<CAreaPolygon>(kAreaSoldierBounding, true);
    area->AddPoint(Point2d{100, 100});
    area->AddPoint(Point2d{120, 100});
    area->AddPoint(Point2d{110, 120});
    EXPECT_EQ(area->CQuadTreeItem::mBounds.max, Vector3(120, 120, 100));
    // The point (118, 118) lies outside the triangle but inside its box, so the tree query answers
    // by box alone. No Rebuild was needed, unlike after SetPoint.
    EXPECT_EQ(soldier.QueryBox(Around(118, 118), nullptr), area.get());
    area->AddPoint(Point2d{300, 300});
    EXPECT_EQ(soldier.QueryBox(Around(299, 299), nullptr), area.get()) << "the box grew with the corner";
}

// Plain covers stand on the ground under them; without a terrain at 0.
TEST(Covers, StandOnTheGroundAndAreNoDoors) {
    SetAIGroundHeight([](float x, float y) { return x + 2.0f * y; });
    CCoverPoint cover(Point2d{3, 4}, 1.5f, 1);
    EXPECT_FALSE(cover.IsDoor());
    // The ground function gives 3 + 2 * 4 = 11, and the box reaches 0.5 to each side of that
    // point.
    EXPECT_EQ(cover.mPosition, Vector3(3, 4, 11));
    EXPECT_EQ(cover.mBounds.min, Vector3(2.5f, 3.5f, 10.5f));
    EXPECT_EQ(cover.mBounds.max, Vector3(3.5f, 4.5f, 11.5f));
    cover.mPoint = Point2d{1, 1};
    // Changing mPoint alone moves nothing; the position and box follow only when the bounds are
    // computed again, here to 1 + 2 * 1 = 3.
    cover.ComputeBounds();
    EXPECT_EQ(cover.mPosition, Vector3(1, 1, 3));
    // Clearing the global height function also keeps it from leaking into later tests.
    SetAIGroundHeight(nullptr);
    cover.ComputeBounds();
    EXPECT_EQ(cover.mPosition, Vector3(1, 1, 0));
}
