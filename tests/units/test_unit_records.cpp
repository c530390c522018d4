// The saved records of a unit (root and unit levels with both order queues)
// and of a bare order queue: exact bytes, round trips of every order kind,
// version bytes at every class level, truncation and hostile counts.

#include <gtest/gtest.h>

#include "TestUnit.h"
#include "UnitTestUtil.h"

namespace {

// A tank-like unit with one order in each queue and every field set apart
// from its default.
struct FixtureUnit : CTestUnit {
    // The values differ from each other where the types allow it, so that two fields swapped in
    // the record show up in the byte comparison.
    FixtureUnit() : CTestUnit(nullptr, {1.5, -2.0}, 0.5f) {
        mKind = kUnitTank;
        mName = String(u"Tk");
        mID = 300;
        AddPath({3, 4}, 0, 2.5);
        mDeferredOrders.PushBack(std::make_unique<CTargetRotate>(1.0f));
        mAttackAllowed = false;
        mVictimBonus = 5;
        mPlayer = 2;
        mFireState = true;
        mAssaulters = 3;
        // Start 10.0 and duration 2.0 are stored as until 12.0 and duration 2.0; the start itself
        // does not reach the record. The id is passed along, so it has to be set before this call.
        mSuspendFlag.SetFlag(10.0, 2.0, "mSuspendFlag", 0, mID);
        mFormationKind = 3;
        mAggressive = 1;
        mTypeFlag = kTypeTank;
        mSide = kSideAxis;
    }
    // No AI world here: the id is only a field.
    ~FixtureUnit() override { mID = -1; }
};

// The fixture's record as the record tables give it; versionAt collects the
// offset of every version byte.
Bytes FixtureImage(std::vector<size_t>* versionAt = nullptr) {
    // The image is built by hand, without the saving code, so a change of layout on the saving
    // side cannot hide here. The suspension timer takes 32 bytes: the zeros after its flags are
    // padding that keeps the doubles on multiples of 8 within it.
    ByteImage b;
    // The offset is noted before the byte is written, so it points at the version byte itself.
    auto version = [&] {
        if (versionAt) versionAt->push_back(b.bytes.size());
        b.u8(0);
    };
    version();  // root level
    b.point(1.5, -2.0).f32(0.5f).u8(0).i32(kUnitTank);
    version();  // unit level
    b.text(u"Tk").i32(300);
    version();  // orders
    // A queue is a count followed by the orders. Each order's type stands twice: once here, for
    // the queue to pick the class, and again in the base part, where it must agree.
    b.i32(1).i32(kTgtPath);
    version();  // its base part
    b.i32(kTgtPath);
    version();  // its class part
    b.point(3, 4).f64(2.5);
    version();  // deferred orders
    b.i32(1).i32(kTgtRotate);
    version();
    b.i32(kTgtRotate);
    version();
    b.f32(1.0f);
    // Attack allowed, victim bonus, player, fire state and assaulters, in this order.
    b.u8(0).i32(5).i32(2).u8(1).i32(3);
    // the suspension timer: set, until, duration, elapsed, armed
    b.u8(1).zeros(7).f64(12.0).f64(2.0).u8(0).u8(1).zeros(6);
    b.i32(3).i32(1).i32(kTypeTank).i32(kSideAxis);
    return b.bytes;
}

// Answers only whether the load succeeds; bytes left over are not looked at. The id is put back to
// -1 even after a failed load, because it may have been read before the failing part and the
// destructor still has to run.
bool LoadsAsUnit(const Bytes& bytes) {
    CSaveBuffer buffer;
    AssignBytes(buffer, bytes);
    CTestUnit unit{CTestUnit::ForLoading{}};
    const bool ok = unit.Load(&buffer);
    unit.mID = -1;
    return ok;
}

TEST(UnitRecord, FixtureUnitWritesItsTwoRecordsExactly) {
    FixtureUnit unit;
    EXPECT_EQ(SavedBytes(unit), FixtureImage());
}

TEST(UnitRecord, LoadingTheFixtureRestoresEveryField) {
    CSaveBuffer buffer;
    AssignBytes(buffer, FixtureImage());
    CTestUnit unit{CTestUnit::ForLoading{}};
    ASSERT_TRUE(unit.Load(&buffer));
    // Nothing left over means that the loader took exactly as many bytes as the saver wrote.
    EXPECT_EQ(buffer.Remaining(), 0u);
    EXPECT_EQ(unit.mPosition, (Point2d{1.5, -2.0}));
    EXPECT_EQ(unit.mRotation, 0.5f);
    EXPECT_EQ(unit.mKind, kUnitTank);
    EXPECT_FALSE(unit.mDead);
    EXPECT_EQ(unit.mName.str(), u"Tk");
    EXPECT_EQ(unit.mID, 300);
    ASSERT_EQ(unit.mOrders.Size(), 1);
    EXPECT_EQ(unit.mOrders.Front()->mType, kTgtPath);
    // Which order was current is not part of the record, so a loaded queue has orders but no
    // current one.
    EXPECT_EQ(unit.mOrders.GetCurrent(), nullptr);
    ASSERT_EQ(unit.mDeferredOrders.Size(), 1);
    EXPECT_EQ(static_cast<CTargetRotate*>(unit.mDeferredOrders.Front())->mHeading, 1.0f);
    EXPECT_FALSE(unit.mAttackAllowed);
    EXPECT_EQ(unit.mVictimBonus, 5);
    EXPECT_EQ(unit.mPlayer, 2);
    EXPECT_TRUE(unit.mFireState);
    EXPECT_EQ(unit.mAssaulters, 3);
    EXPECT_TRUE(unit.mSuspendFlag.mSet);
    EXPECT_TRUE(unit.mSuspendFlag.mArmed);
    EXPECT_EQ(unit.mSuspendFlag.mUntil, 12.0);
    EXPECT_EQ(unit.mSuspendFlag.mDuration, 2.0);
    EXPECT_EQ(unit.mFormationKind, 3);
    EXPECT_EQ(unit.mAggressive, 1);
    EXPECT_EQ(unit.mTypeFlag, kTypeTank);
    EXPECT_EQ(unit.mSide, kSideAxis);
    // Not in the record: the loaded unit is shown and has no parent.
    EXPECT_TRUE(unit.mShown);
    EXPECT_EQ(unit.mParent, nullptr);
    unit.mID = -1;
}

TEST(UnitRecord, QueuesOfEveryOrderKindSaveLoadAndSaveToTheSameBytes) {
    CTestUnit unit;
    // The two queues are filled by separate calls because the orders are moved in; one set cannot
    // serve both.
    for (auto& order : EveryOrderKind()) unit.AddOrder(std::move(order));
    for (auto& order : EveryOrderKind()) unit.mDeferredOrders.PushBack(std::move(order));
    const Bytes first = SavedBytes(unit);
    ASSERT_FALSE(first.empty());

    CSaveBuffer buffer;
    AssignBytes(buffer, first);
    CTestUnit loaded{CTestUnit::ForLoading{}};
    ASSERT_TRUE(loaded.Load(&buffer));
    EXPECT_EQ(buffer.Remaining(), 0u);
    ASSERT_EQ(loaded.mOrders.Size(), 24);
    ASSERT_EQ(loaded.mDeferredOrders.Size(), 24);
    // Types run from 1 to 25 with 15 (in cover) left out, which makes the 24 orders. The extra
    // step at that value keeps the expected type in line with the queue.
    int type = 1;
    for (const auto& order : loaded.mOrders.Orders()) {
        if (type == kTgtInCover) ++type;
        EXPECT_EQ(order->mType, type++);
    }
    // Saving the loaded unit again catches payload fields that the type check above does not see.
    EXPECT_EQ(SavedBytes(loaded), first);
}

TEST(UnitRecord, VersionOneIsRefusedAndVersionFFTakenAtEveryClassLevel) {
    std::vector<size_t> versionAt;
    const Bytes image = FixtureImage(&versionAt);
    ASSERT_EQ(versionAt.size(), 8u);  // root, unit, 2 x (queue, order base, order class)
    // Each round changes a single byte in a fresh copy of the image. 1 is newer than the known
    // version 0 and is refused; 0xFF passes because the byte is compared as a signed number, -1.
    for (size_t at : versionAt) {
        Bytes newer = image;
        newer[at] = 1;
        EXPECT_FALSE(LoadsAsUnit(newer)) << "version byte at " << at;
        Bytes negative = image;
        negative[at] = 0xFF;
        EXPECT_TRUE(LoadsAsUnit(negative)) << "version byte at " << at;
    }
}

TEST(UnitRecord, EveryTruncationFails) {
    CTestUnit unit;
    for (auto& order : EveryOrderKind()) unit.AddOrder(std::move(order));
    // An order in the second queue as well, so that some of the cuts fall inside the deferred
    // orders.
    unit.mDeferredOrders.PushBack(std::make_unique<CTargetAttackUnit>(7));
    const Bytes whole = SavedBytes(unit);
    // Cuts at every length from the empty buffer to one byte short of the whole. The full record
    // is loaded afterwards to prove that the cut alone made the others fail.
    for (size_t n = 0; n < whole.size(); ++n)
        EXPECT_FALSE(LoadsAsUnit(Bytes(whole.begin(), whole.begin() + long(n)))) << n << " of " << whole.size();
    EXPECT_TRUE(LoadsAsUnit(whole));
}

// ---- the bare queue

struct QueueCase {
    // The text serves twice: as the printed form of the parameter and, with other characters
    // replaced, as the test's name.
    const char* what;
    Bytes bytes;
    int32_t ordersKept;
};

// GoogleTest finds this function by argument lookup and prints the description where it would
// otherwise dump the raw members.
void PrintTo(const QueueCase& c, std::ostream* os) { *os << c.what; }

class QueueRefusal : public testing::TestWithParam<QueueCase> {};

// A failed load is not rolled back: orders that were read whole before the bad one stay in the
// queue.
TEST_P(QueueRefusal, FailsAndKeepsOnlyTheOrdersReadBefore) {
    CSaveBuffer buffer;
    AssignBytes(buffer, GetParam().bytes);
    CTargetQueue queue;
    EXPECT_FALSE(queue.Load(&buffer));
    EXPECT_EQ(queue.Size(), GetParam().ordersKept);
    EXPECT_EQ(queue.GetCurrent(), nullptr);
}

// The two types are separate parameters so that a case can make the queue's entry and the order's
// base part disagree.
Bytes PathOrder(int32_t queueType, int32_t baseType) {
    return ByteImage().i32(queueType).u8(0).i32(baseType).u8(0).point(1, 2).f64(3).bytes;
}

// The count is written as given and not taken from the list, which lets a case claim more orders
// than follow.
Bytes Queue(int32_t count, std::initializer_list<Bytes> orders) {
    ByteImage b;
    b.u8(0).i32(count);
    for (const Bytes& o : orders) b.bytes.insert(b.bytes.end(), o.begin(), o.end());
    return b.bytes;
}

// A count of 1000 in front of one good order keeps 0 orders, so the count is checked against the
// bytes left before any order is read. In the two-order case the first is good and the second
// fails in its base part, which leaves 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, QueueRefusal,
    testing::Values(
        QueueCase{"count above the bytes left", Queue(1000, {PathOrder(kTgtPath, kTgtPath)}), 0},
        QueueCase{"negative count", Queue(-1, {PathOrder(kTgtPath, kTgtPath)}), 0},
        QueueCase{"count of 2^31 - 1", Queue(INT32_MAX, {}), 0},
        QueueCase{"base part names another type", Queue(1, {PathOrder(kTgtPath, kTgtDeploy)}), 0},
        QueueCase{"type without a class (15)", Queue(1, {PathOrder(kTgtInCover, kTgtInCover)}), 0},
        QueueCase{"type 0", Queue(1, {PathOrder(0, 0)}), 0},
        QueueCase{"type 26", Queue(1, {PathOrder(26, 26)}), 0},
        QueueCase{"second order broken", Queue(2, {PathOrder(kTgtPath, kTgtPath), PathOrder(kTgtPath, 26)}), 1},
        QueueCase{"newer queue version", ByteImage().u8(1).i32(0).bytes, 0}),
    [](const testing::TestParamInfo<QueueCase>& info) {
        // GoogleTest does not accept spaces or signs in test names, so "type 0" becomes "type_0".
        // The descriptions must stay different from each other after this replacement, as
        // duplicate names are refused.
        std::string name = info.param.what;
        for (char& c : name)
            if (!isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(QueueRecord, ThreeOrdersLoadWithoutACurrentOneAndTheUnitIsBusy) {
    CTargetQueue saved;
    saved.PushBack(std::make_unique<CTargetPath>(Point2d{1, 1}, 1.0));
    saved.PushBack(std::make_unique<CTargetDeploy>(Point2d{2, 2}, 0.5f, 2.0));
    saved.PushBack(std::make_unique<CTargetEmpty>());
    // Gives the saved queue a current order, so that its absence after the load is a result of the
    // record and not of the source.
    ASSERT_TRUE(saved.First());
    CSaveBuffer buffer;
    ASSERT_TRUE(saved.Save(&buffer));

    CTestUnit unit;
    // Turns the buffer back to its start for reading; the bytes just written stay in it.
    buffer.Reset(false);
    ASSERT_TRUE(unit.mOrders.Load(&buffer));
    EXPECT_EQ(unit.mOrders.Size(), 3);
    EXPECT_EQ(unit.mOrders.GetCurrent(), nullptr);
    // Waiting orders are enough to make a unit busy, even when none of them is current.
    EXPECT_TRUE(unit.IsBusy());
}

TEST(QueueRecord, LoadAppendsToWhatTheQueueHolds) {
    CTargetQueue source;
    source.PushBack(std::make_unique<CTargetRotate>(2.0f));
    const Bytes bytes = SavedBytes(source);
    CTargetQueue queue;
    // This order is there before the load and must stay in front; the loaded rotate order goes to
    // the back.
    queue.PushBack(std::make_unique<CTargetEmpty>());
    CSaveBuffer buffer;
    AssignBytes(buffer, bytes);
    ASSERT_TRUE(queue.Load(&buffer));
    ASSERT_EQ(queue.Size(), 2);
    EXPECT_EQ(queue.Orders().back()->mType, kTgtRotate);
}

TEST(OrderRecord, DeployRecordLoadsAsADeployOrderAndType26DoesNot) {
    // An order loaded on its own starts with its base part. The type in front of it in a queue
    // belongs to the queue's record.
    const Bytes deploy = ByteImage().u8(0).i32(kTgtDeploy).u8(0).point(5, 6).f32(0.25f).f64(7).bytes;
    CSaveBuffer buffer;
    AssignBytes(buffer, deploy);
    auto order = CreateTarget(kTgtDeploy);
    ASSERT_TRUE(order->Load(&buffer));
    const auto* d = static_cast<CTargetDeploy*>(order.get());
    EXPECT_EQ(d->mPoint, (Point2d{5, 6}));
    EXPECT_EQ(d->mHeading, 0.25f);
    EXPECT_EQ(d->mSpeed, 7.0);

    Bytes wrong = deploy;
    // Byte 0 is the version and byte 1 the lowest byte of the little-endian type, so this turns
    // the deploy type into 26 and leaves the rest of the record intact.
    wrong[1] = 26;
    AssignBytes(buffer, wrong);
    EXPECT_FALSE(CreateTarget(kTgtDeploy)->Load(&buffer));
}

TEST(OrderRecord, ClassPartsLayTheirFieldsInTheirOwnOrder) {
    // Repair and move-to-victim put the point first.
    CTargetRepair repair(303, {24, 25});
    EXPECT_EQ(SavedBytes(repair), ByteImage().u8(0).i32(kTgtRepair).u8(0).point(24, 25).i32(303).bytes);
    OrientedRect outline;
    outline.Set({10, 20}, 0.5f, 6.0, 3.0);
    // The constructor takes the outline first, but the record starts with the point. The 4 zeros
    // after the outline's heading bring its doubles to offset 24, a multiple of 8.
    CTargetMoveToVictim victim(outline, {28, 29});
    EXPECT_EQ(SavedBytes(victim), ByteImage()
                                      .u8(0).i32(kTgtMoveToVictim).u8(0).point(28, 29)
                                      .point(10, 20).f32(0.5f).zeros(4).f64(6.0).f64(3.0).f64(outline.radius)
                                      .bytes);
    // Here the record keeps the order of the constructor's arguments: id, flag, name, number.
    CTargetLoadInVeh load(300, true, u"crew", 6.5);
    EXPECT_EQ(SavedBytes(load),
              ByteImage().u8(0).i32(kTgtLoadInVeh).u8(0).i32(300).u8(1).text(u"crew").f64(6.5).bytes);
    // Classes without a payload write no class part.
    CTargetDyking dyking;
    EXPECT_EQ(SavedBytes(dyking), ByteImage().u8(0).i32(kTgtDyking).bytes);
}

}  // namespace
