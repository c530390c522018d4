// 10,000 small indexed draws per frame through the graphics layer, each with
// its own world matrix, as the engine draws many small objects. Reports
// frames per second (items per second = frames).

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "platform/gfx/GfxDevice.h"
#include "platform/os/Window.h"

namespace {

// Measures the per-draw overhead of the graphics layer by drawing one tiny quad 10,000 times a
// frame. All buffers and fixed render state are set up once before timing, so the loop changes
// only the world matrix between draws. The frame is cleared, drawn and presented inside the timed
// loop, and everything is released after it.
struct Vertex {
    float x, y, z;
    uint32_t color;
};

void BM_SmallIndexedDraws(benchmark::State& state) {
    if (!GfxAvailable()) {
        state.SkipWithError("no EGL device with OpenGL 3.3 core");
        return;
    }
    // Lives on the stack ahead of the device, so it outlasts the device that presents to it.
    CMemoryWindow window(256, 256);
    GfxSystem* system = GfxCreateSystem(D3D_SDK_VERSION);
    GfxPresentParams pp{};
    pp.hDeviceWindow = &window;
    pp.Windowed = 1;
    pp.EnableAutoDepthStencil = 1;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    GfxDevice* device = nullptr;
    if (!system || system->CreateDevice(0, D3DDEVTYPE_HAL, &window, 0x850, &pp, &device) != S_OK) {
        state.SkipWithError("device creation failed");
        return;
    }
    GfxVertexBuffer* vb = nullptr;
    GfxIndexBuffer* ib = nullptr;
    device->CreateVertexBuffer(4 * sizeof(Vertex), D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr);
    device->CreateIndexBuffer(6 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr);
    const Vertex quad[4] = {{0, 0, 0, 0xFFFF0000}, {0.01f, 0, 0, 0xFF00FF00}, {0, 0.01f, 0, 0xFF0000FF},
                            {0.01f, 0.01f, 0, 0xFFFFFFFF}};
    // Two triangles sharing the edge between vertices 1 and 2, with the same winding.
    const uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
    void* p;
    // The comma operators keep the order lock, copy, unlock.
    vb->Lock(0, 0, &p, 0), std::memcpy(p, quad, sizeof(quad)), vb->Unlock();
    ib->Lock(0, 0, &p, 0), std::memcpy(p, idx, sizeof(idx)), ib->Unlock();
    device->SetRenderState(D3DRS_LIGHTING, 0);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // Must match Vertex: three floats of position, then a 32-bit colour.
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    device->SetStreamSource(0, vb, 0, sizeof(Vertex));
    device->SetIndices(ib);
    GfxMatrix world{};
    world.m[0] = world.m[5] = world.m[10] = world.m[15] = 1.0f;

    constexpr int kDraws = 10000;
    for (auto _ : state) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device->BeginScene();
        for (int i = 0; i < kDraws; ++i) {
            // Steps of 0.02, twice the quad's side, keep the quads apart on a 100 by 100 grid from
            // -1 to 0.98. Draw 250 gets x = 50 * 0.02 - 1 = 0 and y = 2 * 0.02 - 1 = -0.96.
            world.m[12] = float(i % 100) * 0.02f - 1.0f;
            world.m[13] = float(i / 100) * 0.02f - 1.0f;
            device->SetTransform(D3DTS_WORLD, &world);
            device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
        }
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["draws_per_frame"] = kDraws;
    // Unbinds the buffers before releasing them; the device then goes before the system that
    // created it.
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    vb->Release();
    ib->Release();
    device->Release();
    system->Release();
}
// Wall-clock time makes the rates include time the calling thread spends waiting, which its CPU
// time would miss.
BENCHMARK(BM_SmallIndexedDraws)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
