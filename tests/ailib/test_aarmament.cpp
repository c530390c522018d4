// The armament records: blast and piercing damage, the rocket salvo's
// timing, and the shell's saved record.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Engine/core/SaveBuffer.h"
#include "ailib/aarmament.h"

namespace {

TEST(ShellInfo, BlastDamage) {
    const CShellInfo shell(String(u"boom"), String(u"splash"), u"test", true, 100.0, 10.0);
    // The rows fit power * (1 - (distance / reach)^2) / armour, cut toward zero: at 5 of 10 that
    // is 100 * 0.75 / 2 = 37.5, hence 37. The sign of the distance doesn't matter, and beyond the
    // reach the result is 0 and not negative. Infinite or huge quotients clamp to the int range,
    // and NaN gives 0.
    const struct {
        double distance, armour;
        int32_t damage;
    } cases[] = {
        {0, 2, 50},  {5, 2, 37},  {10, 2, 0},  {10.5, 2, 0},  {-5, 2, 37},
        {0, 0, INT32_MAX},  // no armour: as much as an int holds
        {0, -1e-300, INT32_MIN},
        {std::numeric_limits<double>::quiet_NaN(), 2, 0},
        {0, std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell.GetDamage(c.distance, c.armour), c.damage) << c.distance << " " << c.armour;

    // A shell without reach does no damage.
    const CShellInfo none(String(), String(), u"none", true, 100.0, 0.0);
    EXPECT_EQ(none.GetDamage(0, 2), 0);
    // The missing reach takes precedence over the missing armour, which would otherwise give
    // INT32_MAX.
    EXPECT_EQ(none.GetDamage(0, 0), 0);
}

TEST(ShellInfo, Construction) {
    const CShellInfo fresh;
    EXPECT_EQ(fresh.mPower, 0.0);
    EXPECT_EQ(fresh.mMaxDist, 0.0);
    EXPECT_EQ(fresh.mCrater, 1);
    EXPECT_TRUE(fresh.mTemplate.IsEmpty() && fresh.mWaterTemplate.IsEmpty() && fresh.mName.empty());
    const CShellInfo made(String(u"a"), String(u"b"), u"name", false, 3.0, 4.0);
    const CShellInfo copy(made);
    EXPECT_EQ(copy.mTemplate, String(u"a"));
    EXPECT_EQ(copy.mWaterTemplate, String(u"b"));
    EXPECT_EQ(copy.mName, u"name");
    EXPECT_EQ(copy.mCrater, 0);
    EXPECT_EQ(copy.mPower, 3.0);
    EXPECT_EQ(copy.mMaxDist, 4.0);
}

TEST(PiercingShell, DamageOnItsLine) {
    const CPiercingShell shell(String(u"hit"), String(u"hit_water"), 50, 120, 250, 60);
    // The line runs through (50, 120) and (250, 60): the slope is (60 - 120) / (250 - 50) = -0.3
    // and the intercept 120 + 0.3 * 50 = 135.
    EXPECT_DOUBLE_EQ(shell.mSlope, -0.3);
    EXPECT_DOUBLE_EQ(shell.mIntercept, 135.0);
    // 135 - 0.3 * 150 = 90, divided by armour 30, gives 3.
    EXPECT_EQ(shell.GetDamage(150, 30), 3);
    EXPECT_EQ(shell.GetDamage(50, 1), 120);
    // Both distances are 50, which would divide by zero in the slope; the first damage, 70, then
    // holds at the far distance too and the 90 is ignored.
    const CPiercingShell flat(String(), String(), 50, 70, 50, 90);
    EXPECT_EQ(flat.GetDamage(1000, 1), 70);
}

TEST(RocketSalvo, Timing) {
    CRocketSalvo salvo(3, new CShellInfo(String(u"r"), String(), u"x_Rocket", true, 10, 5), 0.5);
    EXPECT_FALSE(salvo.NextShot(10.0));  // not started
    salvo.Start(10.0);
    const struct {
        double t;
        // A shot is due only strictly after mNextTime, so 10.0 fails right after Start(10.0). Each
        // shot sets the next time from the moment it was asked for, not from the plan: 10.1 leads
        // to 10.6, 10.7 to 11.2 and 11.3 to 11.8. The third shot ends the salvo, so 12.0 gives
        // nothing although 11.8 has passed.
        bool due;
    } steps[] = {{10.0, false}, {10.1, true}, {10.6, false}, {10.7, true}, {11.3, true}, {12.0, false}};
    for (const auto& s : steps)
        EXPECT_EQ(salvo.NextShot(s.t), s.due) << s.t;
    EXPECT_EQ(salvo.mRunning, 0);
    EXPECT_DOUBLE_EQ(salvo.mNextTime, 11.8);
    salvo.Start(20.0);
    // Starting again after the end resets the count, so the same salvo object can be fired
    // repeatedly.
    EXPECT_EQ(salvo.mFired, 0);
    salvo.Start(30.0);  // a running salvo is not restarted
    EXPECT_EQ(salvo.mNextTime, 20.0);
}

TEST(Armament, HoldersOwnTheirShells) {
    // Both holders are destroyed through a CArmament pointer, which needs a virtual destructor in
    // the base. The gun takes over the two shells, so nothing here deletes them.
    std::unique_ptr<CArmament> gun(new CGunArmament(new CShellInfo(), new CPiercingShell(String(), String(), 50, 1, 250, 0)));
    std::unique_ptr<CArmament> weapon(new CSoldierWeapon(0.5, 1, nullptr));
    auto* w = static_cast<CSoldierWeapon*>(weapon.get());
    EXPECT_EQ(w->mInterval, 0.5);
    EXPECT_EQ(w->mFlag, 1);
    EXPECT_EQ(w->mShot, nullptr);
    const CMachineGun mg(4, 0.5, 0.1, 0);
    EXPECT_EQ(mg.mDamage, 4);
    EXPECT_EQ(mg.mSecondValue, 0.5);
    EXPECT_EQ(mg.mInterval, 0.1);
    EXPECT_EQ(mg.mFourthValue, 0);
}

TEST(ShellInfo, SaveAndLoad) {
    CShellInfo shell(String(u"boom"), String(u"splash"), u"not saved", false, 120.5, 12.25);
    CSaveBuffer out;
    ASSERT_TRUE(shell.Save(&out));
    // version, two doubles, two counted texts, the crater byte
    ASSERT_EQ(out.GetSize(), 1u + 16 + 4 + 8 + 4 + 12 + 1);
    EXPECT_EQ(out.GetData()[0], 0);

    CSaveBuffer in;
    ASSERT_TRUE(in.Assign(out.GetData(), out.GetSize()));
    CShellInfo loaded;
    ASSERT_TRUE(loaded.Load(&in));
    EXPECT_EQ(loaded.mPower, 120.5);
    EXPECT_EQ(loaded.mMaxDist, 12.25);
    EXPECT_EQ(loaded.mTemplate, String(u"boom"));
    EXPECT_EQ(loaded.mWaterTemplate, String(u"splash"));
    EXPECT_EQ(loaded.mCrater, 0);
    // The name isn't part of the record, so loading can't restore it.
    EXPECT_TRUE(loaded.mName.empty());
    EXPECT_EQ(in.Remaining(), 0u);
}

// Refused records leave the shell as it was.
TEST(ShellInfo, LoadRefusesDamagedRecords) {
    CShellInfo shell(String(u"boom"), String(u"splash"), u"s", false, 1.0, 2.0);
    CSaveBuffer out;
    ASSERT_TRUE(shell.Save(&out));
    std::vector<uint8_t> good(out.GetData(), out.GetData() + out.GetSize());

    std::vector<uint8_t> newer = good;
    newer[0] = 1;
    std::vector<uint8_t> negativeVersion = good;
    negativeVersion[0] = 0xFF;  // -1 as a signed byte: an older record, accepted
    std::vector<uint8_t> hugeCount = good;
    // Byte 17 follows the version byte and the two doubles, so these four bytes are the first
    // text's count, set to 0x7FFFFFFF in little-endian order.
    hugeCount[17] = 0xFF, hugeCount[18] = 0xFF, hugeCount[19] = 0xFF, hugeCount[20] = 0x7F;
    // Only the crater byte, the last field, is missing. Load must therefore read the whole record
    // before it changes the shell.
    std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        bool loads;
    } cases[] = {{"version 1", newer, false},
                 {"version -1", negativeVersion, true},
                 {"a text count past the end", hugeCount, false},
                 {"one byte short", truncated, false},
                 {"empty", {}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The target differs from the record in each value checked below, so a partly applied load
        // would show.
        CShellInfo target(String(u"keep"), String(u"keep_w"), u"t", true, 7.0, 8.0);
        CSaveBuffer in;
        in.Assign(c.bytes.data(), uint32_t(c.bytes.size()));
        EXPECT_EQ(target.Load(&in) != 0, c.loads);
        if (!c.loads) {
            EXPECT_EQ(target.mPower, 7.0);
            EXPECT_EQ(target.mTemplate, String(u"keep"));
            EXPECT_EQ(target.mCrater, 1);
        }
    }
    EXPECT_EQ(shell.Load(nullptr), 0);
    EXPECT_EQ(shell.Save(nullptr), 0);
}

TEST(SaturatingTrunc, Edges) {
    EXPECT_EQ(SaturatingTrunc(2.9), 2);
    EXPECT_EQ(SaturatingTrunc(-2.9), -2);
    EXPECT_EQ(SaturatingTrunc(1e300), INT32_MAX);
    EXPECT_EQ(SaturatingTrunc(-1e300), INT32_MIN);
    EXPECT_EQ(SaturatingTrunc(std::numeric_limits<double>::infinity()), INT32_MAX);
    EXPECT_EQ(SaturatingTrunc(std::nan("")), 0);
    // Just below INT32_MAX the value is still truncated normally and not clamped.
    EXPECT_EQ(SaturatingTrunc(2147483646.5), 2147483646);
}

}  // namespace
