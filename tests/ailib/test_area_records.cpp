// Areas and mine fields as saved records, their bounds over the ground, a
// mine field's capacity; what covers and door covers answer.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "ailib/AIGround.h"
#include "ailib/AreaPolygon.h"
#include "ailib/CoverPoint.h"
#include "ailib/DoorCoverPoint.h"
#include "ailib/MineField.h"
#include "Engine/core/SaveBuffer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Gives the bytes an object's Save writes, in a vector that outlives the buffer. A Save that fails
// marks the test as failed but does not stop it, so the caller still gets whatever was written.
template <class T>
Bytes Saved(T& object) {
    CSaveBuffer out;
    EXPECT_TRUE(object.Save(&out));
    return Bytes(out.GetData(), out.GetData() + out.GetSize());
}

// Loads from a buffer holding just these bytes. An empty vector is not assigned, so Load then
// meets a buffer nothing was put in; the cut loops below start with that case.
template <class T>
bool Loads(T& object, const Bytes& bytes) {
    CSaveBuffer in;
    if (!bytes.empty()) {
        EXPECT_TRUE(in.Assign(bytes.data(), uint32_t(bytes.size())));
    }
    return object.Load(&in);
}

// Adds the corners one by one. The tests read bounds straight after this call, so the area has to
// keep its box in step with its points.
void AddAll(CAreaPolygon& area, std::initializer_list<Point2d> points) {
    for (const Point2d& p : points) area.AddPoint(p);
}

// The ground rises with x and y: a box over it reaches 100 m past both corners.
class GroundSlope : public testing::Test {
protected:
    void SetUp() override { SetAIGroundHeight([](float x, float y) { return x + 2.0f * y; }); }
    // The ground function is global to the process. Left in place, the slope would shift the
    // heights in whichever test runs next.
    void TearDown() override { SetAIGroundHeight(nullptr); }
};

}  // namespace

TEST_F(GroundSlope, AnAreasBoxReaches100MetresPastTheGroundAtItsTwoCorners) {
    CAreaPolygon area(kAreaOpaque, false);
    AddAll(area, {{10, 20}, {30, 20}, {30, 60}});
    // Ground 50 at (10, 20) and 150 at (30, 60).
    EXPECT_EQ(area.CQuadTreeItem::mBounds.min, Vector3(10, 20, -50));
    // The box's upper corner takes the ground at its own x and y: 30 + 2 * 60 = 150, and 100 on
    // top gives 250. The lower one is 10 + 2 * 20 = 50, less 100.
    EXPECT_EQ(area.CQuadTreeItem::mBounds.max, Vector3(30, 60, 250));
    // The position is the middle of the box, in height too: halfway between -50 and 250 is 100.
    EXPECT_EQ(area.mPosition, Vector3(20, 40, 100));
    // Falling ground keeps a box: the lower corner's ground is its floor.
    SetAIGroundHeight([](float x, float) { return -10.0f * x; });
    // The box is not tied to the ground function, so a change of ground needs this call. The
    // ground is now -100 at x = 10 and -300 at x = 30, which gives a floor of -300 - 100 = -400
    // and a top of -100 + 100 = 0.
    area.ComputeBounds();
    EXPECT_EQ(area.CQuadTreeItem::mBounds.min.z, -400.0f);
    EXPECT_EQ(area.CQuadTreeItem::mBounds.max.z, 0.0f);
}

TEST_F(GroundSlope, APlainCoverStandsOnTheGroundADoorCoverAtItsOwnHeight) {
    CCoverPoint plain({4, 5}, 1.5f, 1);
    // The height is the slope's value at the point, 4 + 2 * 5 = 14.
    EXPECT_EQ(plain.mPosition, Vector3(4, 5, 14));
    EXPECT_EQ(plain.mBounds.max - plain.mBounds.min, Vector3(1, 1, 1));
    EXPECT_EQ(plain.GetFacing().x, 1.0);
    EXPECT_EQ(plain.GetFacing().y, 0.0);
    EXPECT_EQ(plain.GetHeight(), 0.0);
    EXPECT_TRUE(plain.IsEnabled());
    EXPECT_FALSE(plain.IsDoor());
    EXPECT_EQ(plain.mKind, CCoverPoint::kItemKind);

    CDoorCoverPoint door({4, 5}, {-2, 3}, 1.0f, 2, 37.5);
    EXPECT_EQ(door.mPosition, Vector3(4, 5, 37.5f));
    // The box is one metre a side with the position in its middle, so each lower bound is half a
    // metre less: 37.5 becomes 37.0. The ground here is 14 and plays no part.
    EXPECT_EQ(door.mBounds.min, Vector3(3.5f, 4.5f, 37.0f));
    // The facing is kept as given, not scaled to length one.
    EXPECT_EQ(door.GetFacing().x, -2.0);
    EXPECT_EQ(door.GetFacing().y, 3.0);
    EXPECT_EQ(door.GetHeight(), 37.5);
    EXPECT_TRUE(door.IsDoor());
    EXPECT_EQ(door.mDoor, 1);
    // Disabled until its building enables the covers of its damage state.
    EXPECT_FALSE(door.IsEnabled());
    door.mActive = true;
    EXPECT_TRUE(door.IsEnabled());
}

TEST(AreaRecord, RoundTripsAndRefusesANewerVersionOrAShortRecord) {
    CAreaPolygon area(kAreaVehicleBounding, false);
    AddAll(area, {{1, 2}, {3, 4}, {5, 1}});
    const Bytes bytes = Saved(area);
    // Built with kind -1, so that the right kind afterwards can only have come from the record.
    CAreaPolygon back(-1, false);
    ASSERT_TRUE(Loads(back, bytes));
    EXPECT_EQ(back.GetKind(), kAreaVehicleBounding);
    EXPECT_EQ(back.GetPoints(), area.GetPoints());
    EXPECT_EQ(back.CQuadTreeItem::mBounds.min, area.CQuadTreeItem::mBounds.min);
    EXPECT_EQ(back.CQuadTreeItem::mBounds.max, area.CQuadTreeItem::mBounds.max);
    // Saving the loaded area again compares the whole record, including parts that have no check
    // of their own above.
    EXPECT_EQ(Saved(back), bytes);

    Bytes newer = bytes;
    // Four bytes follow the version byte, so it is found by counting back from the end.
    newer[newer.size() - 5] = 1;  // the area's version byte
    CAreaPolygon refused(-1, false);
    EXPECT_FALSE(Loads(refused, newer));
    // The loop stops one byte short of the full record, which is the one length that must load.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        CAreaPolygon part(-1, false);
        EXPECT_FALSE(Loads(part, Bytes(bytes.begin(), bytes.begin() + long(cut)))) << cut;
    }
}

TEST(MineFieldRecord, RoundTripsEveryFieldAndRefusesOtherKindsVersionsAndCuts) {
    CShellInfo shell(String(u"ps"), String(u"psw"), u"AT mine", false, 250.0, 6.0);
    CMineField field(shell, 1, false);
    AddAll(field, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    field.mCounter = 5;
    field.mWorkCounter = 2;
    field.mID = 3;
    field.mDiscovered = 1;
    // Has to follow the points and precede the save, because area and capacity are part of the
    // record: 100 / 7 is 14.28, cut to 14.
    ASSERT_TRUE(field.ComputeCapacity(7.0));
    const Bytes bytes = Saved(field);

    CMineField back;
    // A field made without a shell has no kind and no tree until a record gives it its kind.
    EXPECT_EQ(back.GetKind(), -1);
    EXPECT_EQ(back.GetTree(), nullptr);
    ASSERT_TRUE(Loads(back, bytes));
    EXPECT_EQ(back.GetKind(), kAreaMineField);
    EXPECT_EQ(back.GetPoints(), field.GetPoints());
    EXPECT_EQ(back.mShell.mPower, 250.0);
    EXPECT_EQ(back.mShell.mTemplate, String(u"ps"));
    EXPECT_EQ(back.mCounter, 5);
    EXPECT_EQ(back.mArea, 100.0);
    EXPECT_EQ(back.mSide, 1);
    EXPECT_EQ(back.mID, 3);
    EXPECT_EQ(back.mWorkCounter, 2);
    EXPECT_EQ(back.mDiscovered, 1);
    EXPECT_EQ(back.mCapacity, 14);
    EXPECT_EQ(Saved(back), bytes);

    // An area record of kind 8 (a cover's) is no mine field.
    CAreaPolygon cover(8, false);
    AddAll(cover, {{0, 0}, {1, 0}, {0, 1}});
    Bytes kind8 = Saved(cover);
    const Bytes rest(bytes.begin() + long(kind8.size()), bytes.end());
    kind8.insert(kind8.end(), rest.begin(), rest.end());
    CMineField wrongKind;
    EXPECT_FALSE(Loads(wrongKind, kind8));

    CAreaPolygon plain(kAreaMineField, false);
    // The same four corners as the field's, so this area's record is as long as the area part at
    // the front of the field's. Its size is then the offset of the first byte the field adds
    // itself.
    AddAll(plain, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    Bytes newer = bytes;
    newer[Saved(plain).size()] = 1;  // the field's own version byte
    CMineField refused;
    EXPECT_FALSE(Loads(refused, newer));
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        CMineField part;
        EXPECT_FALSE(Loads(part, Bytes(bytes.begin(), bytes.begin() + long(cut)))) << cut;
    }
}

TEST(MineFieldCapacity, IsTheAreaOverTheDensityTruncatedSaturatedAndRefusesNoDensity) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double side, density;
        int32_t capacity;
        bool accepted;
    } kCases[] = {
        {10.0, 7.0, 14, true},                      // area 100
        {std::sqrt(6.9), 7.0, 0, true},             // area 6.9
        {10.0, 0.0, 0, false},                      // no density: refused, not a division by zero
        {10.0, -7.0, 0, false},
        {10.0, std::nan(""), 0, false},
        {10.0, inf, 0, false},
        {1e6, 1e-3, std::numeric_limits<int32_t>::max(), true},  // 1e15 mines: saturated
    };
    for (const auto& c : kCases) {
        CMineField field(CShellInfo(), 0, false);
        AddAll(field, {{0, 0}, {c.side, 0}, {c.side, c.side}, {0, c.side}});
        EXPECT_EQ(field.ComputeCapacity(c.density), c.accepted) << c.side << " / " << c.density;
        EXPECT_EQ(field.mCapacity, c.capacity) << c.side << " / " << c.density;
        // The area is expected in the refused cases too; only the capacity stays 0 there. The
        // tolerance grows with the area, since squaring sqrt(6.9) need not give 6.9 back exactly.
        EXPECT_NEAR(field.mArea, c.side * c.side, 1e-6 * c.side * c.side);
    }
    // Without the AI options the density is 7.
    CMineField field(CShellInfo(), 0, false);
    AddAll(field, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    EXPECT_TRUE(field.ComputeCapacity());
    EXPECT_EQ(field.mCapacity, 14);
}

TEST(MineFieldMade, WithAShellFilesItselfInTheMineFieldTreeForLoadingNowhere) {
    CQuadTree mines;
    mines.Build(Box3(Vector3(0, 0, -500), Vector3(1024, 1024, 500)), 4);
    // The hook holds a reference to the local tree, so it must be reset before the tree goes out
    // of scope, as the last line of the test does.
    AreaServices().treeOf = [&mines](int32_t kind) { return kind == kAreaMineField ? &mines : nullptr; };
    CShellInfo shell;
    shell.mName = u"mine";
    {
        CMineField field(shell, 2);
        EXPECT_EQ(field.GetTree(), &mines);
        EXPECT_EQ(field.mShell.mName, u"mine");
        EXPECT_EQ(field.mSide, 2);
        EXPECT_EQ(field.mCounter, 0);
        EXPECT_EQ(field.mCapacity, 0);
        CMineField empty;
        EXPECT_EQ(empty.GetTree(), nullptr);
    }
    // The field died with the block above. An item still counted here would be a pointer to a
    // destroyed field.
    EXPECT_EQ(mines.GetItemCount(), 0);
    AreaServices() = AreaHooks();
}
