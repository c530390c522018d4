#pragma once
// Tracers: the visible trails of shots, shells and rockets. A tracer is a
// cubic curve of four control points with a start time and a time span,
// meant to be drawn with the shared trail texture "trail.dds" over one
// shared strip of 129 vertex pairs. Weapons create them through FireArc (a
// lifted arc between two points) or Fire (four given points); every tracer
// stays in gTracers until the world clears its level data (ClearAll).
// Nothing draws or ages tracers yet: these are their records and the shared
// resources the drawing will use.

#include <cstdint>
#include <vector>

#include "Engine/core/Signals.h"
#include "Engine/math/Vector.h"
#include "platform/gfx/GfxDefs.h"

class CDynLight;
class CTexture;
class GfxVertexBuffer;

class CTracer {
public:
    static constexpr uint32_t kTrailPairs = 129;
    static constexpr uint32_t kTrailVertices = 2 * kTrailPairs;      // 258
    static constexpr uint32_t kTrailBytes = kTrailVertices * 16;     // 4128
    static constexpr uint32_t kTrailFVF = D3DFVF_TEX2;

    CTracer() = default;
    // Removes the light the tracer owns, if any.
    virtual ~CTracer();
    CTracer(const CTracer&) = delete;
    CTracer& operator=(const CTracer&) = delete;

    // An arc from one point to another, lifted at its middle by
    // 0.3 x length x arc; ends pushed out to 2 t1 - t0.
    static HRESULT FireArc(const Vector3& from, const Vector3& to, double arc, double t0, double t1);
    // Four given control points; ends pushed out to 2 t1 - t0.
    static HRESULT Fire(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3, double t0,
                        double t1);
    // A new record in gTracers, then InitShared's result.
    static HRESULT Spawn(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3, float length,
                         float span, float w1, float w2, float w3, double t0);
    // The shared trail texture and vertex buffer, made once: 0 when already
    // made; otherwise the last device result. A buffer that cannot be made
    // or filled is logged and left out (nothing would be drawn from it).
    static HRESULT InitShared();
    // Destroys every tracer and frees the list's storage.
    static void ClearAll();
    // Releases the shared vertex buffer (the device is going); the next
    // spawn makes it again.
    static void ReleaseShared();

    // The trail strip's vertices: pair i at t = i / 128 is (-sqrt t, -t^2,
    // 0, -t^2) and (sqrt t, -t^2, 1, -t^2).
    static void WriteTrailVertices(float* out);

    float mPoints[4][4] = {};  // start, two control points, end; w 1.0
    float mLength = 0.0f;      // start to end
    float mWidth[3] = {};
    float mEndWidth = 2.0f;
    double mStartTime = 0.0;
    double mSpan = 0.0;
    CDynLight* mpLight = nullptr;  // owned; Spawn gives none
};

// The resources every tracer shares.
struct TracerShared : CSignalReceiver {
    CTexture* texture = nullptr;  // "trail.dds", the resource manager's
    GfxVertexBuffer* vertexBuffer = nullptr;
    bool initialised = false;
    bool reportedFailure = false;
    void OnDeviceRelease(int32_t signal);
};
TracerShared& GetTracerShared();

// Every tracer, owned by the list.
extern std::vector<CTracer*> gTracers;
