/*
 * Keeps recorded camera poses in parallel lists and turns them to and from XML text. AddNode
 * collects nodes with absolute times; Finish switches the lists to the finished form, and a later
 * AddNode switches them back. Both loaders clear the path, parse the file and hand it to Read,
 * which feeds AddNode and ends with Finish. SaveText works from the finished form, on a copy while
 * recording is open. Angles are radians in memory and degrees in the file.
 */
#include "Engine/camera/CameraPath.h"

#include <cmath>

#include "Engine/core/Config.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Store.h"
#include "Engine/scene/Camera.h"
#include "Engine/camera/CameraText.h"

namespace {

constexpr float kPi = 3.1415927f;

void AppendPoint(std::string& out, const char* tag, const Vector3& p) {
    out += "\t\t<";
    out += tag;
    out += " x=\"";
    AppendFixed(out, p.x, 6);
    out += "\" y=\"";
    AppendFixed(out, p.y, 6);
    out += "\" z=\"";
    AppendFixed(out, p.z, 6);
    out += "\"/>\n";
}

void AppendFov(std::string& out, float fov) {
    out += "\t\t<fov f=\"";
    // Radians to degrees with two decimals: 0.7853982 is written as 45.00.
    AppendFixed(out, fov / kPi * 180.0f, 2);
    out += "\"/>\n";
}

const ConfigNode* FindChild(const ConfigNode& node, const String& name) {
    for (const ConfigNode& child : node.children)
        if (child.name == name)
            return &child;
    return nullptr;
}

bool ReadPoint(const ConfigNode& node, Vector3& out) {
    out = Vector3(node.getAttributeFloat(String(u"x"), 0.0f), node.getAttributeFloat(String(u"y"), 0.0f),
                  node.getAttributeFloat(String(u"z"), 0.0f));
    return std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z);
}

HRESULT Refuse(const String& fileName, const char16_t* why) {
    LOG_ERROR(kLogMain, String(Format(u"Camera path \"%s\": %s\n", fileName.c_str(), why)));
    return E_FAIL;
}

}  // namespace

void CCameraPath::Reset() {
    mPositions.clear();
    mTargets.clear();
    mFovs.clear();
    mTimes.clear();
    mPathCamera = nullptr;
    mRunning = false;
    mFinished = false;
    mTimeBase = 0.0;
    // Without a pose source the old return pose stays. Since loading resets first, a file without
    // a return node ends up with the source camera's current pose.
    if (mPoseSource) {
        mReturnEye = mPoseSource->mEye;
        mReturnTarget = mPoseSource->mTarget;
        mReturnFov = mPoseSource->mFov;
    }
}

void CCameraPath::AddNode(const Vector3& eye, const Vector3& target, float fov, double time) {
    // The end copies are in three lists but not in mTimes, whose entries are only shifted back.
    // Nodes recorded at 10 and 12 are held as 0 and 2 with a base of 10; adding one at 15 gives
    // 10, 12, 15.
    if (mFinished) {
        mPositions.erase(mPositions.begin());
        mPositions.pop_back();
        mTargets.erase(mTargets.begin());
        mTargets.pop_back();
        mFovs.erase(mFovs.begin());
        mFovs.pop_back();
        for (double& t : mTimes)
            t += mTimeBase;
        mFinished = false;
    }
    mPositions.push_back(eye);
    mTargets.push_back(target);
    mFovs.push_back(fov);
    mTimes.push_back(time);
}

void CCameraPath::Finish() {
    // A second pass would add more copies and overwrite the time base with 0; front() of an empty
    // list is undefined.
    if (mFinished || mPositions.empty())
        return;
    mPositions.insert(mPositions.begin(), mPositions.front());
    mPositions.push_back(mPositions.back());
    mTargets.insert(mTargets.begin(), mTargets.front());
    mTargets.push_back(mTargets.back());
    mFovs.insert(mFovs.begin(), mFovs.front());
    mFovs.push_back(mFovs.back());
    mTimeBase = mTimes.front();
    for (double& t : mTimes)
        t -= mTimeBase;
    mFinished = true;
}

void CCameraPath::Start(CCamera* camera, double time, bool withReturn) {
    mStartTime = time;
    // The camera is borrowed: it must live until Reset or another Start replaces the pointer, as
    // Interrupt uses it without clearing it.
    mPathCamera = camera;
    mRunning = true;
    mWithReturn = withReturn;
}

void CCameraPath::Interrupt() {
    mRunning = false;
    if (!mPathCamera)
        return;
    if (!mPositions.empty()) {
        mPathCamera->SetFov(mFovs.back());
        mPathCamera->SetEyeTarget(mPositions.back(), mTargets.back());
    }
    if (mWithReturn) {
        mPathCamera->SetFov(mReturnFov);
        mPathCamera->SetEyeTarget(mReturnEye, mReturnTarget);
    }
}

HRESULT CCameraPath::Load(const String& storePath) {
    // Clearing comes first, so a failed load also discards the path held before.
    Reset();
    ConfigKey key(String(u"OBJ_PATH"));
    if (!key.load(storePath))
        return Refuse(storePath, key.error.empty() ? u"cannot be read" : key.error.c_str());
    return Read(key, storePath);
}

HRESULT CCameraPath::LoadFromBytes(const uint8_t* data, size_t size, const String& fileName) {
    Reset();
    ConfigKey key(String(u"OBJ_PATH"));
    if (!key.loadFromBytes(data, size, fileName))
        return Refuse(fileName, key.error.empty() ? u"cannot be read" : key.error.c_str());
    return Read(key, fileName);
}

HRESULT CCameraPath::Read(ConfigKey& key, const String& fileName) {
    if (!key.select(String(u"OBJ_PATH")))
        return Refuse(fileName, u"the root is not OBJ_PATH");
    const String pos(u"pos"), targ(u"targ"), fovName(u"fov"), timeName(u"time");
    for (const ConfigNode& node : key.root.children) {
        const ConfigNode* p = FindChild(node, pos);
        if (!p)
            return Refuse(fileName, u"a node has no pos");
        const ConfigNode* t = FindChild(node, targ);
        if (!t)
            return Refuse(fileName, u"a node has no targ");
        const ConfigNode* f = FindChild(node, fovName);
        const ConfigNode* s = FindChild(node, timeName);
        if (!s)
            return Refuse(fileName, u"a node has no time");
        Vector3 eye, target;
        if (!ReadPoint(*p, eye) || !ReadPoint(*t, target))
            return Refuse(fileName, u"a node's pos or targ is not a number");
        // A missing fov or f means 45 degrees. The range test below is negated so that NaN, which
        // fails both comparisons, is refused too.
        const float degrees = f ? f->getAttributeFloat(String(u"f"), 45.0f) : 45.0f;
        // A projection needs an angle between 0 and 180 degrees; saved with
        // two decimals, one from 0.01 to 179.99 reads back the same.
        if (!(degrees >= 0.01f && degrees <= 179.99f))
            return Refuse(fileName, u"a node's fov is not from 0.01 to 179.99 degrees");
        const float fov = degrees / 180.0f * kPi;
        // Read as written: six decimals of a double.
        const String tName(u"t");
        const double time = s->attributes.count(tName) ? s->getAttributeAsFloat(tName) : 0.0;
        if (!std::isfinite(time))
            return Refuse(fileName, u"a node's time is not a number");
        // The return pose stays out of the node lists. Its time must be valid but is not kept; of
        // several return nodes the last one wins.
        if (node.getAttributeInt(String(u"return"), 0) != 0) {
            mReturnEye = eye;
            mReturnTarget = target;
            mReturnFov = fov;
        } else {
            AddNode(eye, target, fov, time);
        }
    }
    // Times far apart may not have a finite difference.
    for (double t : mTimes)
        if (!std::isfinite(t - mTimes.front()))
            return Refuse(fileName, u"the nodes' times are too far apart");
    // A file without ordinary nodes leaves the lists empty, so the path stays unfinished although
    // the load succeeds.
    Finish();
    return S_OK;
}

std::string CCameraPath::SaveText() const {
    // The finished copy makes the call go one level deep. An empty path must not enter: Finish
    // would leave it unfinished and the calls would never end.
    if (!mFinished && !mPositions.empty()) {
        CCameraPath finished(*this);
        finished.Finish();
        return finished.SaveText();
    }
    std::string out = "<OBJ_PATH>\n";
    out += "\t<NODE return=\"1\">\n";
    AppendPoint(out, "pos", mReturnEye);
    AppendPoint(out, "targ", mReturnTarget);
    AppendFov(out, mReturnFov);
    out += "\t\t<time t=\"0.0\"/>\n";
    out += "\t</NODE>\n";
    // Skips the two end copies. The bound i + 1 < size avoids an unsigned wrap for an empty path,
    // which gets only its return node.
    for (size_t i = 1; i + 1 < mPositions.size(); ++i) {
        out += "\t<NODE>\n";
        AppendPoint(out, "pos", mPositions[i]);
        AppendPoint(out, "targ", mTargets[i]);
        AppendFov(out, mFovs[i]);
        out += "\t\t<time t=\"";
        // mTimes has no end copies, hence the lower index: with two nodes, i is 1 and 2 while the
        // times sit at 0 and 1.
        AppendFixed(out, mTimes[i - 1], 6);
        out += "\"/>\n";
        out += "\t</NODE>\n";
    }
    out += "</OBJ_PATH>";
    return out;
}

bool CCameraPath::Save(const String& storePath) const {
    const std::string text = SaveText();
    if (!WriteAssetFile(storePath, text.data(), text.size())) {
        LOG_ERROR(kLogMain, String(Format(u"Camera path \"%s\" was not saved\n", storePath.c_str())));
        return false;
    }
    return true;
}
