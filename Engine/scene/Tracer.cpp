/*
 * Keeps a list of curve records and prepares the texture and vertex buffer they share. FireArc and
 * Fire both reduce their input to four control points and a span, then go through Spawn, which
 * stores the record before InitShared touches the device. A tracer is therefore recorded even when
 * the shared resources fail. Clearing the list leaves those resources alone, and releasing the
 * buffer leaves the list alone; the next Spawn makes the buffer again.
 */
#include "Engine/scene/Tracer.h"

#include <cmath>

#include "Engine/core/Logger.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/graphics/Texture.h"
#include "Engine/scene/LightManager.h"

std::vector<CTracer*> gTracers;

namespace {

// At exit the records go without touching the light manager, which may be
// gone already.
struct TracerListOwner {
    ~TracerListOwner() {
        for (CTracer* tracer : gTracers) {
            // With the light pointer nulled, the tracer's destructor skips its call to the light
            // manager.
            tracer->mpLight = nullptr;
            delete tracer;
        }
        std::vector<CTracer*>().swap(gTracers);
    }
};
// Defined after gTracers in the same file, so it is destroyed first and its destructor still finds
// a live vector.
TracerListOwner gTracerListOwner;

TracerShared gShared;

}  // namespace

TracerShared& GetTracerShared() { return gShared; }

void TracerShared::OnDeviceRelease(int32_t) { CTracer::ReleaseShared(); }

CTracer::~CTracer() {
    if (mpLight)
        GetLightManager().RemoveLight(mpLight);
    mpLight = nullptr;
}

// Only the two inner control points are lifted, so the ends stay exactly on from and to. From
// (0,0,0) to (100,0,0) with arc 1 the lift is 30, giving inner points (33,0,30) and (66,0,30).
HRESULT CTracer::FireArc(const Vector3& from, const Vector3& to, double arc, double t0, double t1) {
    const Vector3 d = to - from;
    const float len = d.Length();
    // The end lies as far past t1 as t1 lies past t0. With t0 = 10 and t1 = 11 it is 12, and the
    // stored span is 2 / sqrt(2), about 1.414.
    const double end = 2.0 * t1 - t0;
    const Vector3 lift(0.0f, 0.0f, 0.3f * len * float(arc));
    const Vector3 first = from + d * 0.33f + lift;
    const Vector3 second = from + d * 0.66f + lift;
    return Spawn(from, first, second, to, Vector3::Distance(from, to), float(end - t0) / std::sqrt(2.0f), 1.0f,
                 1.0f, 2.0f, t0);
}

HRESULT CTracer::Fire(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3, double t0,
                      double t1) {
    const double end = 2.0 * t1 - t0;
    return Spawn(p0, p1, p2, p3, Vector3::Distance(p0, p3), float(end - t0) / std::sqrt(2.0f), 1.0f, 1.0f, 2.0f,
                 t0);
}

HRESULT CTracer::Spawn(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3, float length,
                       float span, float w1, float w2, float w3, double t0) {
    CTracer* tracer = new CTracer();
    const Vector3* points[4] = {&p0, &p1, &p2, &p3};
    for (int i = 0; i < 4; ++i) {
        tracer->mPoints[i][0] = points[i]->x;
        tracer->mPoints[i][1] = points[i]->y;
        tracer->mPoints[i][2] = points[i]->z;
        tracer->mPoints[i][3] = 1.0f;
    }
    tracer->mLength = length;
    tracer->mSpan = span;
    tracer->mWidth[0] = w1;
    tracer->mWidth[1] = w2;
    tracer->mWidth[2] = w3;
    tracer->mStartTime = t0;
    gTracers.push_back(tracer);
    // A failure returned here concerns the shared resources only; the record is already in
    // gTracers and must not be fired again on that account.
    return InitShared();
}

// Needs room for 1032 floats: 129 pairs of two vertices, four floats each. Dividing by 128 makes t
// run exactly from 0 to 1. Pair 64 has t = 0.5, so its half width is about 0.707 and its v is
// -0.25.
void CTracer::WriteTrailVertices(float* out) {
    for (uint32_t i = 0; i < kTrailPairs; ++i) {
        const float t = float(i) / float(kTrailPairs - 1);
        const float v = -t * t, w = std::sqrt(t);
        float* a = out + 8 * i;
        a[0] = -w, a[1] = v, a[2] = 0.0f, a[3] = v;
        a[4] = w, a[5] = v, a[6] = 1.0f, a[7] = v;
    }
}

HRESULT CTracer::InitShared() {
    TracerShared& s = gShared;
    if (s.initialised)
        return 0;
    if (!s.texture) {
        if (CResourceManager* manager = CResourceManager::Instance()) {
            CResource* r = nullptr;
            gLastHResult = manager->GetResource(rtTexture, String(u"trail.dds"), &r);
            // The type is checked before the cast. A missing texture stays null and does not stop
            // the buffer from being made.
            s.texture = r && r->GetType() == rtTexture ? static_cast<CTexture*>(r) : nullptr;
        }
    }
    if (s.vertexBuffer) {
        s.initialised = true;
        return gLastHResult;
    }
    CD3dDevice* wrapper = CD3dDevice::Instance();
    GfxDevice* device = wrapper ? wrapper->GetDevice() : nullptr;
    // Logs only the first failure until a build succeeds, since each new tracer retries. A
    // non-negative code, such as success with a null buffer, is turned into E_FAIL.
    auto fail = [&](const char16_t* why, HRESULT hr) {
        if (!s.reportedFailure)
            LOG_ERROR(kLogMain, String(why));
        s.reportedFailure = true;
        return hr < 0 ? hr : E_FAIL;
    };
    if (!device)
        return fail(u"CTracer: no device for the trail buffer, tracers are not drawn\n", E_FAIL);
    // Managed-pool buffers survive a Direct3D 9 device reset, so only the release signal is
    // subscribed to below.
    gLastHResult = device->CreateVertexBuffer(kTrailBytes, D3DUSAGE_WRITEONLY, kTrailFVF, D3DPOOL_MANAGED,
                                              &s.vertexBuffer, nullptr);
    if (gLastHResult < 0 || !s.vertexBuffer) {
        s.vertexBuffer = nullptr;
        return fail(u"CTracer: the trail buffer could not be made, tracers are not drawn\n", gLastHResult);
    }
    void* data = nullptr;
    gLastHResult = s.vertexBuffer->Lock(0, 0, &data, 0);
    if (gLastHResult < 0 || !data) {
        const HRESULT hr = gLastHResult;
        // An unfilled buffer must not remain: the next call would find it present and mark the
        // resources as initialised.
        s.vertexBuffer->Release();
        s.vertexBuffer = nullptr;
        return fail(u"CTracer: the trail buffer could not be filled, tracers are not drawn\n", hr);
    }
    WriteTrailVertices(static_cast<float*>(data));
    gLastHResult = s.vertexBuffer->Unlock();
    if (CSignalManager* signals = CSignalManager::Instance())
        signals->Subscribe(sigDeviceRelease, &s, &TracerShared::OnDeviceRelease);
    s.initialised = true;
    s.reportedFailure = false;
    return gLastHResult;
}

void CTracer::ClearAll() {
    for (CTracer* tracer : gTracers)
        delete tracer;
    std::vector<CTracer*>().swap(gTracers);
}

void CTracer::ReleaseShared() {
    TracerShared& s = gShared;
    if (s.vertexBuffer)
        s.vertexBuffer->Release();
    s.vertexBuffer = nullptr;
    // Clearing this flag is what makes the next InitShared go past its early return. The texture
    // pointer is kept.
    s.initialised = false;
}
