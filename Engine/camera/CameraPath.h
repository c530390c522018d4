#pragma once
// A recorded sequence of camera poses (eye, target, field of view, time)
// with one return pose, kept by the camera controller, saved to and loaded
// from camera_path.xml (root OBJ_PATH).
//
// While recording the four lists hold one entry per node. A finished path
// has a copy of the first node's eye, target and field of view before it
// and one of the last node's after it (n nodes, n + 2 entries), and its
// times are relative to the first node. Loading leaves the path finished.
//
// Starting a path only records when and on which camera it runs: nothing
// moves the camera along it. Interrupting puts the camera on the last node
// and, for a path run with return, back on the return pose.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/core/String.h"
#include "Engine/math/Vector.h"
#include "platform/gfx/GfxDefs.h"

class CCamera;
class ConfigKey;

class CCameraPath {
public:
    // poseSource: the camera whose pose Reset takes as the return pose.
    explicit CCameraPath(const CCamera* poseSource = nullptr) : mPoseSource(poseSource) {}

    // Empty and stopped; the return pose from the pose source.
    void Reset();
    // Appends a node; on a finished path the end copies go first and the
    // times become absolute again, so recording carries on.
    void AddNode(const Vector3& eye, const Vector3& target, float fov, double time);
    // End copies and relative times. Nothing for an empty or finished path.
    void Finish();
    void Start(CCamera* camera, double time, bool withReturn = false);
    // The camera to the last node, then (with return) to the return pose.
    // Nothing but stopping when the path never started or has no node.
    void Interrupt();

    // A store path: S_OK, or E_FAIL (logged) when the file is missing or
    // damaged or a node lacks pos, targ or time; the nodes read before a
    // failure stay, unfinished.
    HRESULT Load(const String& storePath);
    // The same from the bytes of a file.
    HRESULT LoadFromBytes(const uint8_t* data, size_t size, const String& fileName);
    // Writes SaveText to a store path through a temporary file; false,
    // logged, when it cannot be written.
    bool Save(const String& storePath) const;
    // The file text: 8-bit, line feeds only. An unfinished path is written
    // as finishing it would leave it.
    std::string SaveText() const;

    bool IsFinished() const { return mFinished; }
    size_t GetNodeCount() const { return mFinished ? mPositions.size() - 2 : mPositions.size(); }

    Vector3 mReturnEye;
    Vector3 mReturnTarget;
    float mReturnFov = 0.7853982f;
    std::vector<Vector3> mPositions;
    std::vector<Vector3> mTargets;
    std::vector<float> mFovs;
    std::vector<double> mTimes;
    double mStartTime = 0.0;
    CCamera* mPathCamera = nullptr;
    bool mWithReturn = false;
    bool mRunning = false;

private:
    HRESULT Read(ConfigKey& key, const String& fileName);

    const CCamera* mPoseSource;
    bool mFinished = false;
    double mTimeBase = 0.0;  // the first node's time, taken off by Finish
};
