// Bone controllers: channels and curves by keyword hash, ranges in degrees,
// curves, and the bone matrix set on a bone record.

#include <gtest/gtest.h>

#include <cmath>

#include "Engine/core/String.h"
#include "Engine/graphics/BoneController.h"
#include "Engine/graphics/SkinnedMesh.h"
#include "Engine/math/MathFuncs.h"

namespace {
uint32_t H(const char16_t* word) { return String(word).GetHash(); }
// These hashes are passed as they stand, without a word to hash. The first three select a curve,
// while kNone resolves to a null curve.
constexpr uint32_t kRatio = 0x6998F0EA, kIdentity = 0x576E3FD3, kSignedScale = 0x70FF7A70, kNone = 0x1ACF81EF;
}  // namespace

// Curves are compared by function address, and the channel number is the index into mChannels. A
// word that names no channel gives -1. An unknown curve word gives null, the same answer as kNone,
// so the result alone cannot tell the two apart.
TEST(BoneController, KeywordsHashToTheirChannelsAndCurves) {
    const struct {
        const char16_t* word;
        int channel;
    } channels[] = {{u"rotate_x", 0}, {u"rotate_y", 1}, {u"rotate_z", 2},
                    {u"move_x", 3},   {u"move_y", 4},   {u"move_z", 5}, {u"scale_x", -1}};
    for (const auto& c : channels) EXPECT_EQ(CBoneController::ChannelFromHash(H(c.word)), c.channel);
    EXPECT_EQ(CBoneController::CurveFromHash(H(u"lerp")), &bonecurve::Lerp);
    EXPECT_EQ(CBoneController::CurveFromHash(H(u"range")), &bonecurve::Range);
    EXPECT_EQ(CBoneController::CurveFromHash(H(u"mod")), &bonecurve::Mod);
    EXPECT_EQ(CBoneController::CurveFromHash(kIdentity), &bonecurve::Identity);
    EXPECT_EQ(CBoneController::CurveFromHash(kSignedScale), &bonecurve::SignedScale);
    EXPECT_EQ(CBoneController::CurveFromHash(kRatio), &bonecurve::Ratio);
    EXPECT_EQ(CBoneController::CurveFromHash(kNone), nullptr);
    EXPECT_EQ(CBoneController::CurveFromHash(H(u"spline")), nullptr);
}

// Rotation ranges come in as degrees and are stored as radians, so -30 becomes -0.5235988; move
// ranges are stored as given. With kRatio only the maximum is converted: 0.4 stays 0.4 while 90
// becomes 1.5707964. A minimum above the maximum, as in 180 to -90, is kept in that order.
TEST(BoneController, SetParamStoresRangesPerChannelKind) {
    const struct {
        const char16_t* channel;
        uint32_t curve;
        float min, max;
        int index;
        float wantMin, wantMax;
    } cases[] = {
        {u"rotate_y", H(u"lerp"), -30, 45, 1, -0.5235988f, 0.7853982f},
        {u"rotate_x", kRatio, 0.4f, 90, 0, 0.4f, 1.5707964f},
        {u"move_z", H(u"range"), 0, 2, 5, 0, 2},
        {u"rotate_z", kNone, 180, -90, 2, 3.1415927f, -1.5707964f},
    };
    for (const auto& c : cases) {
        CBoneController b;
        // Seeded with a value no case uses, so the last check shows that SetParam leaves the
        // current value alone.
        b.mChannels[c.index].value = 7;
        b.SetParam(H(c.channel), c.curve, c.min, c.max);
        EXPECT_NEAR(b.mChannels[c.index].min, c.wantMin, 1e-6f);
        EXPECT_NEAR(b.mChannels[c.index].max, c.wantMax, 1e-6f);
        EXPECT_EQ(b.mChannels[c.index].curve, CBoneController::CurveFromHash(c.curve));
        EXPECT_EQ(b.mChannels[c.index].value, 7.0f);  // untouched
    }
    CBoneController b;
    b.SetParam(H(u"move_x"), H(u"lerp"), 1, 2);
    b.SetParam(H(u"move_x"), H(u"range"), 3, 4);  // replaces
    EXPECT_EQ(b.mChannels[3].curve, &bonecurve::Range);
    EXPECT_EQ(b.mChannels[3].min, 3.0f);
    b.SetParam(H(u"bogus"), H(u"lerp"), 5, 6);
    for (const auto& ch : b.mChannels) EXPECT_NE(ch.min, 5.0f);
}

TEST(BoneController, Curves) {
    const struct {
        BoneCurve curve;
        float min, max, x, want;
    } cases[] = {
        {bonecurve::Lerp, 2, 4, 0.25f, 2.5f},        {bonecurve::Range, -1, 1, -3, -1},
        {bonecurve::Range, -1, 1, 3, 1},             {bonecurve::Range, -1, 1, 0.5f, 0.5f},
        {bonecurve::Mod, 0, 0, 6.5f, 0.2168147f},    {bonecurve::Mod, 0, 0, -0.2f, 6.0831853f},
        {bonecurve::Identity, 5, 6, -2.5f, -2.5f},   {bonecurve::SignedScale, 2, 3, -2, -4},
        {bonecurve::SignedScale, 2, 3, 2, 6},        {bonecurve::Ratio, 0.5f, 9, 3, 6},
    };
    for (const auto& c : cases) EXPECT_NEAR(c.curve(c.min, c.max, c.x), c.want, 1e-5f) << c.x;
    CBoneController b;
    // SetInput stores the result of the channel's curve, not the raw input: 5 is clamped to 2
    // here.
    b.SetParam(H(u"move_y"), H(u"range"), 0, 2);
    EXPECT_TRUE(b.SetInput(4, 5));
    EXPECT_EQ(b.mChannels[4].value, 2.0f);
    // With a null curve the input is stored unchanged, even beyond the channel's maximum of 2.
    b.SetParam(H(u"move_x"), kNone, 0, 2);
    EXPECT_TRUE(b.SetInput(3, 5));
    EXPECT_EQ(b.mChannels[3].value, 5.0f);
    // Channels run from 0 to 5, so 6 is the first index refused.
    EXPECT_FALSE(b.SetInput(6, 1));
}

TEST(BoneController, ApplySetsTheBoneMatrixOnThatLevelOnly) {
    SkinBone bones[2];
    CBoneController b;
    // Level 1 is left without a bone, to be tried below.
    b.mBones[0] = &bones[0];
    b.mBones[2] = &bones[1];
    b.Apply(0);
    EXPECT_EQ(bones[0].enabled, 1);
    EXPECT_EQ(bones[0].rotationMatrix, Matrix4::Identity);
    EXPECT_EQ(bones[0].translation, Vector3(0, 0, 0));
    EXPECT_EQ(bones[1].enabled, 0);

    b.mChannels[CBoneController::RotateY].value = 0.5f;  // yaw
    b.mChannels[CBoneController::MoveZ].value = 2.0f;
    b.Apply(1);  // no record: nothing
    b.Apply(4);  // outside the table: nothing
    b.Apply(-1);
    EXPECT_EQ(bones[1].enabled, 0);
    b.Apply(2);
    EXPECT_EQ(bones[1].enabled, 1);
    EXPECT_EQ(bones[1].translation, Vector3(0, 0, 2));
    // The movement is kept out of the rotation matrix; only mBoneMatrix carries both.
    EXPECT_EQ(bones[1].rotationMatrix.GetTranslation(), Vector3(0, 0, 0));
    const Matrix4 want = Matrix4::FromEuler(0.5f, 0, 0);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(bones[1].rotationMatrix(r, c), want(r, c), 1e-6f);
    Quaternion q = Quaternion::FromEuler(0.5f, 0, 0);
    // A quaternion and its negative are the same rotation, so the sign of w is dropped before
    // comparing.
    EXPECT_NEAR(std::fabs(bones[1].rotation.w), std::fabs(q.w), 1e-5f);
    EXPECT_EQ(b.mBoneMatrix.GetTranslation(), Vector3(0, 0, 2));
}
