#pragma once
// What the decal fuzz targets share: the engine's services, a device wrapper
// that draws on the machine's EGL when there is one (the fill passes then
// write their buffers; without one only the measuring runs), a decal
// manager, and the checks every built decal must pass.

#include <cmath>
#include <memory>

#include "Engine/core/CmdManager.h"
#include "Engine/core/Options.h"
#include "Engine/core/Signals.h"
#include "Engine/graphics/D3d.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/decals/DecalMan.h"
#include "Engine/decals/RiverDecal.h"
#include "Engine/decals/SpotDecal.h"
#include "fuzz/FuzzSupport.h"
#include "platform/os/Window.h"

namespace decalfuzz {

struct Device {
    std::unique_ptr<CMemoryWindow> window;
    std::unique_ptr<CD3dDevice> wrapper;
    std::unique_ptr<CDecalMan> manager;
};

// The services, once per process; then a device and a manager.
inline Device StartDevice() {
    StartSilentLogger();
    new CSignalManager();
    new CCmdManager();
    new VideoOptions();
    new CD3d();
    Device d;
    d.wrapper = std::make_unique<CD3dDevice>();
    if (GfxAvailable()) {
        d.window = std::make_unique<CMemoryWindow>(16, 16);
        d.wrapper->Init(d.window.get());
    }
    d.manager = std::make_unique<CDecalMan>();
    return d;
}

inline bool Finite(const Box3& b) {
    return std::isfinite(b.min.x) && std::isfinite(b.min.y) && std::isfinite(b.min.z) && std::isfinite(b.max.x) &&
           std::isfinite(b.max.y) && std::isfinite(b.max.z);
}

template <class Vertex>
void CheckVertices(const DecalBuffer* buffer) {
    GfxVertexBuffer* vb = buffer ? buffer->GetVertexBuffer() : nullptr;
    void* data = nullptr;
    if (!vb || buffer->GetCount() == 0 || FAILED(vb->Lock(0, 0, &data, 0)))
        return;
    const auto* v = static_cast<const Vertex*>(data);
    for (int32_t i = 0; i < buffer->GetCount(); ++i)
        Check(std::isfinite(v[i].x) && std::isfinite(v[i].y) && std::isfinite(v[i].z) && std::isfinite(v[i].u) &&
              std::isfinite(v[i].v) && std::isfinite(v[i].nz));
    vb->Unlock();
}

// A built decal: within its caps, finite vertices and bounds, every spot
// index naming a vertex.
inline void CheckGeometry(CDecal& d) {
    if (auto* spot = dynamic_cast<CSpotDecal*>(&d)) {
        Check(spot->GetVertexBuffer().GetCount() <= CSpotDecal::kMaxGridVertices);
        CheckVertices<RoadVertex>(&spot->GetVertexBuffer());
        void* data = nullptr;
        GfxIndexBuffer* ib = spot->GetIndexBuffer().GetIndexBuffer();
        if (ib && spot->GetIndexBuffer().GetCount() > 0 && SUCCEEDED(ib->Lock(0, 0, &data, 0))) {
            const auto* idx = static_cast<const uint16_t*>(data);
            for (int32_t i = 0; i < spot->GetIndexBuffer().GetCount(); ++i)
                Check(idx[i] < spot->GetVertexBuffer().GetCount());
            ib->Unlock();
        }
    } else if (auto* road = dynamic_cast<CRoadDecal*>(&d)) {
        Check(road->GetVertexCount() <= 10242 && road->GetVertexBuffer().GetCount() <= 10242);
        CheckVertices<RoadVertex>(&road->GetVertexBuffer());
    } else if (auto* river = dynamic_cast<CRiverDecal*>(&d)) {
        Check(river->GetVertexCount() <= 10242);
        Check(!river->GetVertexBuffer() || river->GetVertexBuffer()->GetCount() <= 10244);
        CheckVertices<RiverVertex>(river->GetVertexBuffer());
    }
    Check(Finite(*d.GetBox()));
}

}  // namespace decalfuzz
