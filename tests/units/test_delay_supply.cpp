// Delay flags and timers with the clock they share, their trace entries in
// the game manager's ring, and the supply record.

#include <gtest/gtest.h>

#include <cstring>

#include "UnitTestUtil.h"
#include "Engine/interface/GameManager.h"
#include "Engine/units/DelayFlag.h"
#include "Engine/units/SupplyState.h"

namespace {

TEST(DelayTimer, DurationFromTIsStillSetAtTheEndAndClearAfterTheNextUpdate) {
    CDelayTimer timer;
    // The end is start plus duration, 10 + 2.5 = 12.5. An update at exactly that time must leave
    // the flag set; only a later one clears it.
    timer.SetFlag(10.0, 2.5, "mSuspendFlag", 0, 1);
    timer.Update(12.5);
    EXPECT_TRUE(timer.mSet);
    EXPECT_TRUE(timer.mArmed);
    EXPECT_FALSE(timer.mElapsed);
    timer.Update(12.5000001);
    EXPECT_FALSE(timer.mSet);
    EXPECT_FALSE(timer.mArmed);
    // The pulse is there for exactly one reading.
    EXPECT_TRUE(timer.TakeElapsed());
    EXPECT_FALSE(timer.TakeElapsed());
    // Disarmed: later updates change nothing, not even the clock.
    gCurrentTime = 1.0;
    timer.Update(99.0);
    EXPECT_EQ(gCurrentTime, 1.0);
    EXPECT_FALSE(timer.TakeElapsed());
}

TEST(DelayTimer, UnstartedTimerLeavesTheClockAlone) {
    // The clock is a global that other tests write too, so it gets a known value before the check.
    gCurrentTime = 7.0;
    CDelayTimer timer;
    timer.Update(50.0);
    EXPECT_EQ(gCurrentTime, 7.0);
    EXPECT_FALSE(timer.mElapsed);
    // An armed one records the time, which the supply delays measure from.
    timer.SetFlag(50.0, 10.0, "mSupplyAmmoDelay", 0, 1);
    timer.Update(52.0);
    EXPECT_EQ(gCurrentTime, 52.0);
    // The end is 50 + 10 = 60, and the last update recorded 52, which leaves 8.
    EXPECT_DOUBLE_EQ(timer.TimeLeft(), 8.0);
}

TEST(DelayFlag, EveryUpdateRecordsTheClockAndDropsTheFlagPastItsEnd) {
    CDelayFlag flag;
    // Unlike the timer, the flag takes its duration from this field and not from SetFlag, so it
    // has to be filled in first: 5 + 2 = 7.
    flag.mDuration = 2.0;
    flag.SetFlag(5.0);
    EXPECT_EQ(flag.mUntil, 7.0);
    flag.Update(7.0);
    EXPECT_TRUE(flag.mSet);
    EXPECT_EQ(gCurrentTime, 7.0);
    flag.Update(7.01);
    EXPECT_FALSE(flag.mSet);
    CDelayFlag idle;
    // A flag that was never set still writes the clock, here even backwards from 7.01 to 3. An
    // unstarted timer does not.
    idle.Update(3.0);
    EXPECT_EQ(gCurrentTime, 3.0);
}

TEST(DelayTrace, SetFlagLeavesAnEntryOnlyWithAGameManager) {
    CDelayTimer timer;
    timer.SetFlag(0.0, 1.0, "mSuspendFlag", 1040, 257);  // no game manager: nothing to record in
    ASSERT_EQ(GetGameManager(), nullptr);
    CGameManager game;
    timer.SetFlag(0.0, 1.0, "mSuspendFlag", 1040, 257);
    // TraceIndex is the position of the newest entry, not a count: 0 after the first entry and 1
    // after the second.
    ASSERT_EQ(game.TraceIndex(), 0);
    // The text is made of the name and the last argument, with a newline at the end; the argument
    // before it is kept apart as sourceLine.
    EXPECT_STREQ(game.Trace()[0].sourceFile, "mSuspendFlag.setFlag - 257\n");
    EXPECT_EQ(game.Trace()[0].sourceLine, 1040);
    CDelayFlag flag;
    flag.SetFlag(0.0, "mDangerFlag", 12, 300);
    EXPECT_EQ(game.TraceIndex(), 1);
    EXPECT_STREQ(game.Trace()[1].sourceFile, "mDangerFlag.setFlag - 300\n");
}

TEST(DelayImages, TimerAndFlagImagesHoldTheFieldsAtTheirOffsets) {
    CDelayTimer timer;
    timer.SetFlag(1.0, 2.0, "t", 0, 0);
    timer.mElapsed = true;
    uint8_t image[32];
    // A non-zero fill shows that ToImage writes the reserved bytes as zeros instead of skipping
    // them.
    std::memset(image, 0xAB, sizeof image);
    timer.ToImage(image);
    // Set flag at 0, end time (1 + 2 = 3) at 8, duration at 16, elapsed at 24 and armed at 25.
    // Bytes 1 to 7 and 26 to 31 are reserved.
    const Bytes expected = ByteImage().u8(1).zeros(7).f64(3.0).f64(2.0).u8(1).u8(1).zeros(6).bytes;
    EXPECT_EQ(Bytes(image, image + 32), expected);
    // Reserved bytes are not read.
    image[3] = 0x55;
    image[30] = 0x55;
    CDelayTimer read;
    read.FromImage(image);
    EXPECT_TRUE(read.mSet && read.mElapsed && read.mArmed);
    EXPECT_EQ(read.mUntil, 3.0);

    CDelayFlag flag;
    flag.mDuration = 4.0;
    flag.SetFlag(1.0);
    CSaveBuffer buffer;
    ASSERT_TRUE(flag.Save(buffer));
    // The flag's image is the first 24 bytes of the timer's layout: it has no elapsed or armed
    // byte.
    EXPECT_EQ(Contents(buffer), ByteImage().u8(1).zeros(7).f64(5.0).f64(4.0).bytes);
}

TEST(SupplyState, ImageLayoutAndClearing) {
    CSupplyState s;
    s.mAmmo = 1.0f;
    s.mFuel = 2.0f;
    s.mFood = 3.0f;
    s.mSupplyFuelDelay.SetFlag(0.0, 5.0, "mSupplyFuelDelay", 0, 0);
    s.mAmmoPointDist = CSupplyState::kNoPoint;
    s.mFuelPointDist = 20.0f;
    s.mFoodPointDist = 30.0f;
    CSaveBuffer buffer;
    ASSERT_TRUE(s.Save(buffer));
    // A timer that was never started saves as 32 zero bytes; this stands for the ammo and food
    // delays.
    const Bytes cleared = ByteImage().zeros(32).bytes;
    const Bytes fuelTimer = ByteImage().u8(1).zeros(7).f64(5.0).f64(5.0).u8(0).u8(1).zeros(6).bytes;
    ByteImage expected;
    // Three amounts padded to 16 bytes, the ammo, fuel and food timers at 32 bytes each, then
    // three distances padded to 16: 16 + 96 + 16 = 128.
    expected.f32(1).f32(2).f32(3).zeros(4);
    expected.bytes.insert(expected.bytes.end(), cleared.begin(), cleared.end());
    expected.bytes.insert(expected.bytes.end(), fuelTimer.begin(), fuelTimer.end());
    expected.bytes.insert(expected.bytes.end(), cleared.begin(), cleared.end());
    // The ammo distance was set to kNoPoint, which is stored as an ordinary float of 10000.
    expected.f32(10000).f32(20).f32(30).zeros(4);
    ASSERT_EQ(expected.bytes.size(), 128u);
    EXPECT_EQ(Contents(buffer), expected.bytes);

    CSupplyState loaded;
    // Load has to start at the first byte again, after Save has filled the buffer.
    buffer.Reset(false);
    ASSERT_TRUE(loaded.Load(buffer));
    EXPECT_EQ(loaded.mFuelPointDist, 20.0f);
    EXPECT_TRUE(loaded.mSupplyFuelDelay.mArmed);

    ClearStateBlock(loaded);
    EXPECT_EQ(loaded.mAmmo, 0.0f);
    EXPECT_EQ(loaded.mFuel, 0.0f);
    EXPECT_EQ(loaded.mFood, 0.0f);
    // The fuel timer is the one that was running before the call, so it is the one that shows the
    // clearing at work.
    for (const CDelayTimer* t : {&loaded.mSupplyAmmoDelay, &loaded.mSupplyFuelDelay, &loaded.mSupplyFoodDelay})
        EXPECT_FALSE(t->mArmed || t->mSet || t->mElapsed);
    EXPECT_EQ(loaded.mFuelPointDist, 20.0f);  // left as it was
}

}  // namespace
