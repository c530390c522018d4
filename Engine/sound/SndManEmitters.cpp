// The listener and the recording of positioned sounds.

#include "Engine/sound/RendererEnvironment.h"
#include "Engine/sound/SndMan.h"

int32_t CSndMan::SetListener(const Vector3& position, const Vector3& secondPoint, const Vector3& up) {
    if (!IsInitialised()) return 0;
    {
        std::lock_guard<std::mutex> lock(mEmitterLock);
        mListenerPosition = position;
        // The face is the unit vector from secondPoint towards position: position (10, 0, 0) with
        // secondPoint (4, 0, 0) gives (1, 0, 0). Swapping the two would turn the listener round.
        mListenerFace = (position - secondPoint).Normalized();
    }
    AIL_set_listener_3D_position(mDriver, position.x, position.y, position.z);
    AIL_set_listener_3D_orientation(mDriver, mListenerFace.x, mListenerFace.y, mListenerFace.z, up.x, up.y, up.z);
    return 1;
}

int32_t CSndMan::Play3D(int32_t index, const Vector3* position) {
    if (!IsInitialised() || index < 0 || size_t(index) >= mTable.size()) return 0;
    const double now = GetSoundTime();
    float length = 0.0f;
    {
        // The length is copied under the table lock, which is released before the emitter lock is
        // taken, so this method never holds both at once.
        std::lock_guard<std::mutex> lock(mTableLock);
        length = mTable[size_t(index)].mLength;
    }
    std::lock_guard<std::mutex> lock(mEmitterLock);
    uint32_t handle = mEmitters.Take();
    // Take gives 0 when no slot is free; only then is the pool swept, and the second try is the
    // last.
    if (!handle) {
        ReclaimFinishedEmitters(now);
        handle = mEmitters.Take();
    }
    CSoundEmitter* e = mEmitters.Get(handle);
    if (!e) return 0;
    e->mSoundIndex = index;
    e->mStartTime = now;
    e->mLength = double(length);
    e->mActive = 1;
    e->mPosition = position ? *position : mListenerPosition;
    e->mMaxDistance = mTable[size_t(index)].mMaxDistance;
    e->ComputeBounds();
    e->Update();
    if (gRendererEnvironment) gRendererEnvironment->Add(e);
    return 1;
}

int32_t CSndMan::Stop3D(uint32_t handle) {
    if (!IsInitialised()) return 0;
    std::lock_guard<std::mutex> lock(mEmitterLock);
    CSoundEmitter* e = mEmitters.Get(handle);
    if (!e) return 0;
    e->mLength = 0.0;
    return 1;
}

// Call with mEmitterLock held, as Play3D does; the mutex is not recursive, so locking it again
// here would deadlock.
void CSndMan::ReclaimFinishedEmitters(double now) {
    // Only when the pool is full: finished emitters leave the space and give
    // their slots back, so recording goes on however long the program runs.
    std::vector<CQuadTreeItem*> finished;
    mEmitters.ForEachTaken([&](CSoundEmitter& e) {
        e.UpdateFinished(now);
        if (e.mFinished) finished.push_back(&e);
    });
    // The environment was given raw pointers into the pool, so it must drop them before ReleaseIf
    // frees the slots for reuse.
    if (gRendererEnvironment) gRendererEnvironment->Remove(finished);
    mEmitters.ReleaseIf([](CSoundEmitter& e) { return e.mFinished != 0; });
}
