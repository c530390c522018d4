/*
 * Turns six channel inputs into one bone matrix. SetParam finds a channel and a curve by hash and
 * stores the range, SetInput runs an input through that curve into the channel's value, and Apply
 * builds the matrix from the six stored values and hands it to the bone record of one level. A
 * channel keeps only its latest value, so of several inputs set between two Apply calls the last
 * one reaches the bone.
 */
#include "Engine/graphics/BoneController.h"

#include <cmath>

#include "Engine/graphics/SkinnedMesh.h"

namespace {

constexpr uint32_t kRotateX = 0x73F6DEBC, kRotateY = 0x6AEDEFFD, kRotateZ = 0x41C0BC3E;
constexpr uint32_t kMoveX = 0xAB4A1E80, kMoveY = 0xB2512FC1, kMoveZ = 0x997C7C02;
constexpr uint32_t kLerp = 0x5456E595, kRange = 0x81F2A384, kMod = 0x677CF4D1;
constexpr uint32_t kIdentity = 0x576E3FD3, kSignedScale = 0x70FF7A70, kRatio = 0x6998F0EA;
constexpr double kDegrees = 0.017453292519943295;

}  // namespace

namespace bonecurve {
// x is not clamped, so an input outside 0 to 1 runs past the range.
float Lerp(float min, float max, float x) { return min + (max - min) * x; }
float Range(float min, float max, float x) { return x < min ? min : (x > max ? max : x); }
// Both bounds are ignored: the input is wrapped into one turn in radians. fmod keeps the sign of
// x, so -1 stays -1 until the added turn makes it about 5.283.
float Mod(float, float, float x) {
    constexpr double kTwoPi = 6.283185307179586;
    double r = std::fmod(double(x), kTwoPi);
    if (r < 0) r += kTwoPi;
    return float(r);
}
float Identity(float, float, float x) { return x; }
// With min 0.5 and max 2, an input of -1 gives -0.5 and an input of 1 gives 2.
float SignedScale(float min, float max, float x) { return x < 0 ? min * x : max * x; }
float Ratio(float min, float, float x) { return x / min; }
}  // namespace bonecurve

int CBoneController::ChannelFromHash(uint32_t hash) {
    switch (hash) {
    case kRotateX: return RotateX;
    case kRotateY: return RotateY;
    case kRotateZ: return RotateZ;
    case kMoveX: return MoveX;
    case kMoveY: return MoveY;
    case kMoveZ: return MoveZ;
    default: return -1;
    }
}

BoneCurve CBoneController::CurveFromHash(uint32_t hash) {
    switch (hash) {
    case kLerp: return bonecurve::Lerp;
    case kRange: return bonecurve::Range;
    case kMod: return bonecurve::Mod;
    case kIdentity: return bonecurve::Identity;
    case kSignedScale: return bonecurve::SignedScale;
    case kRatio: return bonecurve::Ratio;
    default: return nullptr;
    }
}

void CBoneController::SetParam(uint32_t channelHash, uint32_t curveHash, float min, float max) {
    const int c = ChannelFromHash(channelHash);
    if (c < 0) return;
    BoneChannel& ch = mChannels[c];
    ch.curve = CurveFromHash(curveHash);
    // The enum lists the three rotations first, so this test separates angles from moves. A
    // rotation range of 0 to 90 is stored as 0 to about 1.571.
    if (c <= RotateZ) {
        // The ratio curve divides by min, which is a factor, not an angle.
        ch.min = curveHash == kRatio ? min : float(min * kDegrees);
        ch.max = float(max * kDegrees);
    } else {
        ch.min = min;
        ch.max = max;
    }
}

bool CBoneController::SetInput(int channel, float x) {
    if (channel < 0 || channel >= ChannelCount) return false;
    BoneChannel& ch = mChannels[channel];
    ch.value = ch.curve ? ch.curve(ch.min, ch.max, x) : x;
    return true;
}

void CBoneController::Apply(int level) {
    if (level < 0 || level > 3 || !mBones[level]) return;
    SkinBone& bone = *mBones[level];
    float values[ChannelCount];
    for (int i = 0; i < ChannelCount; ++i) values[i] = mChannels[i].value;
    // The bone is the mesh's, which other levels and other models may share:
    // what it holds is asked of the bone itself, never of this controller.
    if (bone.HoldsChannels(values)) {
        // The matrix is read back from the bone, so mBoneMatrix is current without being rebuilt
        // from the angles.
        mBoneMatrix = bone.rotationMatrix;
        mBoneMatrix.SetTranslation(bone.translation);
        return;
    }
    mBoneMatrix = Matrix4::FromEuler(mChannels[RotateY].value, mChannels[RotateX].value, mChannels[RotateZ].value);
    mBoneMatrix.SetTranslation(Vector3(mChannels[MoveX].value, mChannels[MoveY].value, mChannels[MoveZ].value));
    bone.SetMatrix(mBoneMatrix);
    bone.KeepChannels(values);
}
