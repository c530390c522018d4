#include "Engine/decals/RoadDecal.h"

#include "Engine/graphics/D3dDevice.h"

CRoadDecal::CRoadDecal() {
    mEditable = 0;
    mFrozen = 0;
    mTypeId = kObjectRoad;
}

CRoadDecal::~CRoadDecal() { mVertexBuffer.Release(); }

HRESULT CRoadDecal::OnCreate() { return 0; }

HRESULT CRoadDecal::OnDestroy() {
    mVertexBuffer.Release();
    return 0;
}

void CRoadDecal::Build(int32_t fill) {
    if (!CanBuildStrip()) {
        mVertexBuffer.Release();
        mVertexCount = 0;
        return;
    }
    if (fill == 0) {
        mTotalLength = 1.0f;
        const StripWalk walk = WalkStrip(2, false, [](double, double, double, double, double) {});
        if (walk.natural)
            mTotalLength = float(walk.run);
        mVertexCount = walk.counter;
        if (mVertexCount > 0)
            Build(1);
        return;
    }

    mBox.Clear();
    mVertexBuffer.Release();
    if (mVertexCount == 0)
        return;
    CD3dDevice* wrapper = GetDeviceWrapper();
    if (FAILED(mVertexBuffer.CreateRoadVertices(wrapper ? wrapper->GetDevice() : nullptr, mVertexCount + 2)) ||
        FAILED(mVertexBuffer.Lock())) {
        mVertexBuffer.Release();
        return;
    }
    const float total = mTotalLength;
    bool first = true;
    auto put = [&](double x, double y, float u, float v) {
        RoadVertex r;
        r.x = float(x);
        r.y = float(y);
        r.z = GroundHeight(r.x, r.y);
        const Vector3 n = GroundNormal(r.x, r.y);
        r.nx = n.x;
        r.ny = n.y;
        r.nz = n.z;
        r.u = u;
        r.v = v;
        if (mVertexBuffer.Append(r))
            GrowBounds(r.x, r.y, r.z, first);
    };
    const StripWalk walk = WalkStrip(2, true, [&](double x, double y, double ox, double oy, double run) {
        // A road of no length keeps v at 0 rather than dividing by it.
        const float v = total > 0.0f ? float(run / double(total)) : 0.0f;
        put(x + oy, y - ox, 0.0f, v);
        put(x - oy, y + ox, 1.0f, v);
    });
    mVertexBuffer.Unlock();
    mPosition = mBox.GetCenter();
    mVertexCount = walk.counter;
}

CDecal* CRoadDecal::CutAtSelectedPoint() {
    const int32_t s = mSelectedPoint;
    const int32_t n = int32_t(mPoints.size());
    if (s < 2 || s > n - 3)
        return nullptr;
    const DecalPoint& a = mPoints[size_t(s)];
    const DecalPoint& b = mPoints[size_t(s) + 1];
    const float x = float((a.x + b.x) * 0.5), y = float((a.y + b.y) * 0.5);
    const float z = (GroundHeight(float(a.x), float(a.y)) + GroundHeight(float(b.x), float(b.y))) * 0.5f;
    const Vector3 at(x, y, z);
    auto* road = new CRoadDecal();
    road->Create(CD3dDevice::Instance(), String(u"Road"), at, Quaternion(0, 0, 0, 0));
    road->SetBox(Box3(at - Vector3(0.001f, 0.001f, 0.001f), at + Vector3(0.001f, 0.001f, 0.001f)));
    road->SetTexture(mTexture, mTextureName);
    road->SetOpacityTexture(mOpacity, mOpacityName);
    road->SetStep(mStep);
    road->SetStretch(mStretch);
    road->SetUScale(mUScale);
    road->SetVScale(mVScale);
    road->Points().assign(mPoints.begin() + (s - 1), mPoints.end());
    mPoints.erase(mPoints.begin() + (s + 1), mPoints.end());
    return road;
}

void CRoadDecal::WriteXml(std::string& out) const { WriteXmlElement(out, "ROAD"); }

int32_t CRoadDecal::SaveBinary(AFile& file) { return SaveRecord(file, true, true); }

HRESULT CRoadDecal::LoadBinary(CD3dDevice* device, AFile& file) {
    const HRESULT hr = LoadRecord(device, file, true, true);
    if (FAILED(hr))
        return hr;
    mUScale = 0.1;
    return FinishLoad();
}
