// The binary decal record of every kind from arbitrary bytes, then built.
// The first byte picks the kind (road, spot, temporary spot, river), the
// rest is the record. A record that loads joins the decal manager's list;
// its strip or grid must stay within the caps, every vertex written must be
// a finite number and its bounds too; saved again and loaded into a fresh
// decal it must give the same points. A record that fails must leave the
// decal as it was. The device draws on the machine's EGL when there is one
// (the geometry is then written), else only the measuring runs.
// With FUZZ_WRITE_SEEDS=<folder> the target first writes one seed per kind.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "Engine/core/CmdManager.h"
#include "Engine/core/File.h"
#include "Engine/core/Options.h"
#include "Engine/core/Signals.h"
#include "Engine/graphics/D3d.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/terrain/decals/DecalMan.h"
#include "Engine/terrain/decals/RiverDecal.h"
#include "Engine/terrain/decals/SpotDecal.h"
#include "fuzz/FuzzSupport.h"
#include "platform/os/Window.h"

namespace {

struct Env {
    std::unique_ptr<CMemoryWindow> window;
    std::unique_ptr<CD3dDevice> wrapper;
    std::unique_ptr<CDecalMan> manager;
};

Env& Start() {
    static Env env = [] {
        StartSilentLogger();
        new CSignalManager();
        new CCmdManager();
        new VideoOptions();
        new CD3d();
        Env e;
        e.wrapper = std::make_unique<CD3dDevice>();
        if (GfxAvailable()) {
            e.window = std::make_unique<CMemoryWindow>(16, 16);
            e.wrapper->Init(e.window.get());
        }
        e.manager = std::make_unique<CDecalMan>();
        return e;
    }();
    return env;
}

CDecal* Make(uint8_t kind) {
    switch (kind % 4) {
    case 0: return new CRoadDecal();
    case 1: return new CSpotDecal();
    case 2: return new CTempSpotDecal();
    default: return new CRiverDecal();
    }
}

bool SameValue(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool Finite(const Box3& b) {
    return std::isfinite(b.min.x) && std::isfinite(b.min.y) && std::isfinite(b.min.z) && std::isfinite(b.max.x) &&
           std::isfinite(b.max.y) && std::isfinite(b.max.z);
}

template <class Vertex>
void CheckVertices(const DecalBuffer& buffer) {
    GfxVertexBuffer* vb = buffer.GetVertexBuffer();
    void* data = nullptr;
    if (!vb || buffer.GetCount() == 0 || FAILED(vb->Lock(0, 0, &data, 0)))
        return;
    const auto* v = static_cast<const Vertex*>(data);
    for (int32_t i = 0; i < buffer.GetCount(); ++i)
        Check(std::isfinite(v[i].x) && std::isfinite(v[i].y) && std::isfinite(v[i].z) && std::isfinite(v[i].u) &&
              std::isfinite(v[i].v) && std::isfinite(v[i].nz));
    vb->Unlock();
}

void CheckGeometry(CDecal& d) {
    if (auto* spot = dynamic_cast<CSpotDecal*>(&d)) {
        Check(spot->GetVertexBuffer().GetCount() <= CSpotDecal::kMaxGridVertices);
        CheckVertices<RoadVertex>(spot->GetVertexBuffer());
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
        CheckVertices<RoadVertex>(road->GetVertexBuffer());
    } else if (auto* river = dynamic_cast<CRiverDecal*>(&d)) {
        Check(river->GetVertexCount() <= 10242);
        if (river->GetVertexBuffer()) {
            Check(river->GetVertexBuffer()->GetCount() <= 10244);
            CheckVertices<RiverVertex>(*river->GetVertexBuffer());
        }
    }
    Check(Finite(*d.GetBox()));
}

void WriteSeeds(const char* folder) {
    Env& env = Start();
    for (uint8_t kind = 0; kind < 4; ++kind) {
        std::unique_ptr<CDecal> d(Make(kind));
        d->Create(env.wrapper.get(), String(u"Road"), Vector3(100, 100, 0), Quaternion(0, 0, 0, 0));
        d->SetTexture(nullptr, String(u"road"));
        d->Points() = {{100, 100, 2}, {110, 105, 2}, {130, 100, 3}, {140, 120, 2}, {150, 130, 1}};
        MemFile file;
        file.Open(String(u"seed"), 0);
        d->SaveBinary(file);
        std::ofstream out(std::string(folder) + "/seed" + std::to_string(kind), std::ios::binary);
        out.put(char(kind));
        out.write(reinterpret_cast<const char*>(file.GetData()), std::streamsize(file.GetSize()));
        d->Destroy();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool seeded = [] {
        if (const char* folder = std::getenv("FUZZ_WRITE_SEEDS"))
            WriteSeeds(folder);
        return true;
    }();
    (void)seeded;
    Env& env = Start();
    if (size < 1)
        return 0;
    const uint8_t kind = data[0];
    MemFile file;
    Check(file.Open(String(u"record"), 0));
    if (size > 1)
        Check(file.Write(data + 1, uint32_t(size - 1)) == int32_t(size - 1));
    file.Rewind();

    CDecal* d = Make(kind);
    d->SetStep(4.5);
    if (FAILED(d->LoadBinary(env.wrapper.get(), file))) {
        // Refused: nothing was taken from the record.
        Check(env.manager->GetCount() == 0 && d->Points().empty() && d->GetStep() == 4.5);
        d->Destroy();
        delete d;
        return 0;
    }
    Check(env.manager->GetCount() == 1 && env.manager->GetDecal(0) == d);
    CheckGeometry(*d);

    // Saved again, the record loads into a fresh decal with the same points.
    MemFile again;
    Check(again.Open(String(u"again"), 0));
    Check(d->SaveBinary(again) == 0);
    again.Rewind();
    CDecal* copy = Make(kind);
    Check(SUCCEEDED(copy->LoadBinary(env.wrapper.get(), again)));
    Check(copy->Points().size() == (kind % 4 == 1 || kind % 4 == 2 ? 3 : d->Points().size()));
    for (size_t i = 0; i < copy->Points().size() && i < d->Points().size(); ++i)
        Check(SameValue(copy->Points()[i].x, d->Points()[i].x) && SameValue(copy->Points()[i].w, d->Points()[i].w));
    CheckGeometry(*copy);
    env.manager->Clear();
    return 0;
}
