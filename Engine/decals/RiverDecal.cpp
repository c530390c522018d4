/*
 * Turns a river's spline into a flat strip at the water level, two vertices for each step of the
 * walk. Build(0) walks once only to count vertices, then calls Build(1), which sizes the buffer
 * from that count and walks again to fill it. The buffer record has to exist by then: OnCreate
 * makes it and OnDestroy frees it.
 */
#include "Engine/decals/RiverDecal.h"

#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/Texture.h"
#include "Engine/scene/WaterLevel.h"
#include "Engine/scene/WorldServices.h"

CRiverDecal::CRiverDecal() {
    mTypeId = kObjectRiver;
    mEditable = 0;
    mFrozen = 0;
    HRESULT hr = E_FAIL;
    CTexture* noise = LookUpTexture(String(u"waternoise"), &hr);
    gLastHResult = hr;
    mNoise = noise ? noise->GetTexture() : nullptr;
    const WorldServiceHooks& world = WorldServices();
    mReflection = world.reflectionTexture ? world.reflectionTexture() : nullptr;
}

// The buffer record goes with OnDestroy; a record still there is freed with
// the object all the same.
CRiverDecal::~CRiverDecal() { mNoise = nullptr; }

HRESULT CRiverDecal::OnCreate() {
    mBuffer = std::make_unique<DecalBuffer>();
    return 0;
}

HRESULT CRiverDecal::OnDestroy() {
    mBuffer.reset();
    return 0;
}

void CRiverDecal::Build(int32_t fill) {
    if (!CanBuildStrip()) {
        if (mBuffer)
            mBuffer->Release();
        mVertexCount = 0;
        return;
    }
    if (fill == 0) {
        mVertexCount = WalkStrip(0, false, [](double, double, double, double, double) {}).counter;
        if (mVertexCount > 0)
            Build(1);
        return;
    }

    const float water = GetWaterLevel();
    mBox.Clear();
    if (!mBuffer)
        return;
    mBuffer->Release();
    if (mVertexCount == 0)
        return;
    CD3dDevice* wrapper = GetDeviceWrapper();
    if (FAILED(mBuffer->CreateRiverVertices(wrapper ? wrapper->GetDevice() : nullptr, mVertexCount + 2)) ||
        FAILED(mBuffer->Lock())) {
        mBuffer->Release();
        return;
    }
    bool first = true;
    auto put = [&](double x, double y, float u, float v) {
        RiverVertex r{};
        r.x = float(x);
        r.y = float(y);
        r.z = water;
        r.nz = 1.0f;
        r.u = u;
        r.v = v;
        // Only a vertex the buffer took widens the box, so the bounds match what was stored.
        if (mBuffer->Append(r))
            GrowBounds(r.x, r.y, r.z, first);
    };
    // The offset (ox, oy) is turned a quarter each way to reach the two banks. With (2, 0) at (10,
    // 5) the pair is (10, 3) with u 0 and (10, 7) with u 1, both at the same v.
    const StripWalk walk = WalkStrip(0, true, [&](double x, double y, double ox, double oy, double run) {
        put(x + oy, y - ox, 0.0f, float(run));
        put(x - oy, y + ox, 1.0f, float(run));
    });
    mBuffer->Unlock();
    mPosition = mBox.GetCenter();
    mVertexCount = walk.counter;
}

void CRiverDecal::WriteXml(std::string& out) const { WriteXmlElement(out, "RIVER"); }

int32_t CRiverDecal::SaveBinary(AFile& file) { return SaveRecord(file, false, true); }

HRESULT CRiverDecal::LoadBinary(CD3dDevice* device, AFile& file) {
    const HRESULT hr = LoadRecord(device, file, false, true);
    // FinishLoad runs only after the record was read; a failure code goes back unchanged.
    return FAILED(hr) ? hr : FinishLoad();
}
