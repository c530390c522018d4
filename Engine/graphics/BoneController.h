#pragma once
// Drives one bone of a vehicle's skinned meshes from six channels (three
// rotations, three moves). Channels and curves are chosen by the String
// hash of their keywords; Apply turns the channel values into a bone matrix
// and sets it on the bone record of one level of detail.

#include <cstdint>

#include "Engine/core/String.h"
#include "Engine/math/Matrix.h"

struct SkinBone;

// A curve maps (min, max, input) to a channel value.
using BoneCurve = float (*)(float min, float max, float x);

struct BoneChannel {
    float min = 0.0f;
    float max = 0.0f;
    BoneCurve curve = nullptr;
    float value = 0.0f;
};

class CBoneController {
public:
    enum Channel { RotateX, RotateY, RotateZ, MoveX, MoveY, MoveZ, ChannelCount };

    CBoneController() = default;
    virtual ~CBoneController() = default;

    // Binds a channel to a curve and range; rotation ranges are given in
    // degrees. An unknown channel hash changes nothing.
    void SetParam(uint32_t channelHash, uint32_t curveHash, float min, float max);
    // Sets a channel's value from an input through its curve (the input as
    // it is when the channel has no curve). False for a channel outside 0..5.
    bool SetInput(int channel, float x);
    // Builds the bone matrix from the six values and sets it on the bone
    // record of level (0..3); nothing for a missing record or another level.
    void Apply(int level);

    // -1 for an unknown hash.
    static int ChannelFromHash(uint32_t hash);
    // Null for an unknown hash (no curve).
    static BoneCurve CurveFromHash(uint32_t hash);

    String mId;
    String mBoneName;
    BoneChannel mChannels[ChannelCount];
    Matrix4 mBoneMatrix;
    SkinBone* mBones[4] = {nullptr, nullptr, nullptr, nullptr};
};

namespace bonecurve {
float Lerp(float min, float max, float x);
float Range(float min, float max, float x);
float Mod(float min, float max, float x);
float Identity(float min, float max, float x);
float SignedScale(float min, float max, float x);
float Ratio(float min, float max, float x);
}  // namespace bonecurve
