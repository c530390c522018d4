#pragma once
// A placed ambient sound of a level: a sound of the table at a ground point
// with its repeat period and random spread. The sound manager holds the
// level's records in a list and reads and writes them in the level's sound
// map file; the sound tool places, moves and deletes them. Nothing plays
// them.

#include <cstdint>

#include "Engine/core/String.h"
#include "Engine/math/Vector.h"

class CStaticSound {
public:
    String mId;
    int32_t mSoundIndex = -1;
    Vector3 mPosition;        // x, y on the ground; z the ground height there
    float mElevation = 0.0f;  // height of the marker above the ground
    int32_t mPeriod = 0;      // seconds
    int32_t mDelta = 0;       // seconds of random spread, never 0
    double mNextPlayTime = 0.0;  // on the sound clock
};
