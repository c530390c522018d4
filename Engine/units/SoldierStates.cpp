/*
 * Answers questions about a soldier's animation state from fixed tables and number ranges. Lookups
 * by state or pose check their index first and answer an empty name, 0 or null outside the table,
 * so callers may pass a state they have not checked. Several functions compare plain state
 * numbers, so the order of SoldierAnimState is part of their meaning: inserting a state shifts the
 * tables and the ranges together.
 */
#include "Engine/units/SoldierStates.h"

#include <array>

#include "Engine/models/SoldierModel.h"
#include "Engine/units/Soldier.h"

namespace {

// Indexed by state number. State 14 has 120 frames, which is 4 seconds at 30 frames per second;
// Stay, 13, has no length.
constexpr std::array<int32_t, kAnimStates> kFrames = {
    30, 60, 30, 30, 30, 30,  30, 30, 30, 30, 30, 30, 30, 0,   120, 68,  68,  68,  10,  10,  120, 68,  68, 68, 10,
    10, 120, 92, 92, 92, 30, 30, 10, 5,  35, 40, 40, 15, 15, 20,  20,  1,   1,   66,  45,  341, 221, 267, 205, 298,
};

// The rows follow the cases in SoldierIdleFrames, not the state numbers.
constexpr int32_t kIdleFrames[3][kIdleVariants] = {
    {55, 90, 199, 139, 91, 90},     // StayAlert
    {150, 147, 85, 105, 108, 100},  // SorAlert
    {60, 72, 100, 120, 120, 141},   // CrawlAlert
};

constexpr std::array<int32_t, kDeathPoses> kDeathFrames = {
    45, 50, 70, 70, 24, 10, 20, 60, 50, 89, 45, 50, 89, 89, 50, 62, 50,
    62, 47, 65, 65, 62, 38, 35, 35, 29, 21, 19, 30, 21, 38, 35, 35, 29,
};

bool InTable(int32_t state) { return state >= 0 && state < kAnimStates; }

// The names the model's description uses, with the few it has no element for.
std::array<WString, kAnimStates> BuildNames() {
    std::array<WString, kAnimStates> names;
    // A state for which the model gives no ID keeps an empty name unless it is set below.
    for (int32_t i = 0; i < kAnimStates; ++i)
        if (const char16_t* id = ASoldierModel::AnimId(i)) names[size_t(i)] = id;
    names[kAnimStay] = u"Stay";
    names[kAnimCrawl_CrawlAlert] = u"Crawl_CrawlAlert";
    names[kAnimCrawlAlert_Crawl] = u"CrawlAlert_Crawl";
    names[kAnimLoading] = u"Loading";
    names[kAnimUnloading] = u"Unloading";
    return names;
}

}  // namespace

const WString& SoldierAnimName(int32_t state) {
    // Built on the first call and kept until exit, which is why a reference can be returned, even
    // for a state outside the table.
    static const std::array<WString, kAnimStates> names = BuildNames();
    static const WString none;
    return InTable(state) ? names[size_t(state)] : none;
}

int32_t SoldierAnimFrames(int32_t state) { return InTable(state) ? kFrames[size_t(state)] : 0; }

int32_t SoldierIdleFrames(int32_t state, int32_t variant) {
    if (variant < 0 || variant >= kIdleVariants) return 0;
    switch (state) {
    case kAnimStayAlert: return kIdleFrames[0][variant];
    case kAnimSorAlert: return kIdleFrames[1][variant];
    case kAnimCrawlAlert: return kIdleFrames[2][variant];
    default: return 0;
    }
}

double SoldierWalkSpeed(int32_t state) {
    if (state == kAnimBendDown || state == kAnimBendDown_WalkAlert) return 5.0;
    if (state == kAnimCrawl) return 1.158;
    if ((state >= kAnimWalk && state <= kAnimWalkNotShot_WalkAlert) || state == kAnimStayAlert_WalkAlert ||
        state == kAnimWalkAlert_StayAlert)
        return 4.0;
    return 0.0;
}

double SoldierShooterAccuracy(int32_t state) {
    // Used as a divisor: 0.6 widens the spread about 1.67 times, 3.0 cuts it to a third.
    if (state >= 0 && state <= 12) return 0.6;
    if (state >= 20 && state <= 25) return 2.0;
    if (state >= 26 && state <= 31) return 3.0;
    return 1.0;
}

double SoldierBlastProtection(int32_t state) {
    // Also a divisor, so 4.0 lets a quarter of the damage through.
    switch (state) {
    case 0: return 1.5;
    case 1: return 4.0;
    case 37:
    case 38: return 1.5;
    case 39:
    case 40: return 3.0;
    case 41:
    case 42: return 4.0;
    default: break;
    }
    if (state >= 20 && state <= 25) return 2.0;
    if (state >= 26 && state <= 31) return 4.0;
    return 1.0;
}

bool IsReadyState(int32_t state) {
    return (state >= kAnimStay && state <= kAnimStayGrenade) || (state >= kAnimSorAlert && state <= kAnimSorGrenade) ||
           (state >= kAnimCrawlAlert && state <= kAnimCrawlGrenade);
}

bool IsWalkingAlertState(int32_t state) { return state >= kAnimWalkAlert && state <= kAnimWalkGrenade; }

int32_t DeathPoseFrames(int32_t pose) { return pose >= 0 && pose < kDeathPoses ? kDeathFrames[size_t(pose)] : 0; }

CMesh* SoldierPoseMesh(const ASoldierModel& model, int32_t pose) {
    if (pose < 0 || pose >= kPoseMeshes) return nullptr;
    if (pose < kDeathPoses) return model.mDeathMeshes[pose];
    // The offsets restart at 0 for each level: pose 36 is slot 2 of the second level, pose 39 slot
    // 1 of the third.
    if (pose < kDeathPoses + 4) return model.mLod2Meshes[pose - kDeathPoses];
    return model.mLod3Meshes[pose - kDeathPoses - 4];
}
