// The covers editor's markers: 20,000 covers on a 141 x 142 grid 1.5 m apart
// in front of the camera, drawn by CCoversEdit::Render in one call, against
// the same triangles (4 per cover, 240,000 positions) drawn in one call with
// the same device set-up, in the same run, at 640 x 480 on the device the
// engine draws with. Each frame ends with Present, which reads the picture
// back, so every draw has finished.
//
// BM_CoversRender/0   every cover in state 0: one colour, batches of 170
//                     markers (2,040 positions);
// BM_CoversRender/1   states 0, 1, 2 alternating: a batch per marker, the
//                     worst order a level can hold;
// BM_TrianglesInOneCall  the baseline.
// The counter draws_per_frame is the number of draw calls of one frame.

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Engine/editors/CoversEdit.h"
#include "Engine/world/WorldDraw.h"
#include "ailib/CoverPoint.h"
#include "bench/EditorsBenchScene.h"

namespace {

constexpr int kCovers = 20000, kColumns = 141;

void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(char(v >> (8 * i)));
}

void PutF32(std::string& out, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    PutU32(out, u);
}

class Scene : public EditorsBenchScene {
public:
    Scene() : EditorsBenchScene("bench_covers", Vector3(105.0f, -60.0f, 90.0f), Vector3(105.0f, 90.0f, 0.0f)) {
        ready = deviceReady;
    }

    // The level's covers file with kCovers covers; mixed: states 0, 1, 2 in
    // turn, else all 0. The editor reads it as a level load does.
    bool Load(CCoversEdit& editor, bool mixed) {
        std::string bytes;
        PutU32(bytes, kCovers);
        for (int i = 0; i < kCovers; ++i) {
            PutF32(bytes, 1.0f);
            PutU32(bytes, mixed ? uint32_t(i % 3) : 0u);
            PutF32(bytes, float(i % kColumns) * 1.5f);
            PutF32(bytes, float(i / kColumns) * 1.5f);
        }
        std::ofstream(LevelFolder() / "Terrain" / "Covers", std::ios::binary) << bytes;
        editor.OnReload(WString());
        editor.SetActive(true);
        return editor.Covers().size() == size_t(kCovers);
    }

    bool ready = false;
};

Scene* Shared() {
    static Scene* scene = new Scene();
    return scene;
}

void BM_CoversRender(benchmark::State& state) {
    Scene* scene = Shared();
    CCoversEdit editor;
    if (!scene->ready || !scene->Load(editor, state.range(0) != 0)) {
        state.SkipWithError("no device, or the covers did not load");
        return;
    }
    // The draw calls of one frame, counted once outside the timing.
    std::vector<const CCoverPoint*> list;
    for (const auto& c : editor.Covers())
        list.push_back(c.get());
    int draws = 0;
    scene->Begin();
    DrawCoverMarkers(list, false, scene->camera, [&](int32_t) { ++draws; });
    scene->End();
    for (auto _ : state) {
        scene->Begin();
        if (editor.Render() != 0) {
            state.SkipWithError("a draw failed");
            break;
        }
        scene->End();
    }
    state.counters["draws_per_frame"] = draws;
    state.SetItemsProcessed(state.iterations() * kCovers);
}
BENCHMARK(BM_CoversRender)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TrianglesInOneCall(benchmark::State& state) {
    Scene* scene = Shared();
    CCoversEdit editor;
    if (!scene->ready || !scene->Load(editor, false)) {
        state.SkipWithError("no device, or the covers did not load");
        return;
    }
    std::vector<float> vertices;
    vertices.reserve(size_t(kCovers) * 12 * 3);
    for (const auto& c : editor.Covers()) {
        const float x = float(c->mPoint.x), y = float(c->mPoint.y), z = 0.0f, top = 2.0f;
        const float quads[12][3] = {
            {x - 0.5f, y, z}, {x - 0.5f, y, top}, {x + 0.5f, y, z}, {x - 0.5f, y, top}, {x + 0.5f, y, top},
            {x + 0.5f, y, z}, {x, y - 0.5f, z}, {x, y - 0.5f, top}, {x, y + 0.5f, z}, {x, y - 0.5f, top},
            {x, y + 0.5f, top}, {x, y + 0.5f, z}};
        vertices.insert(vertices.end(), &quads[0][0], &quads[0][0] + 36);
    }
    CD3dDevice* wrapper = scene->device.get();
    for (auto _ : state) {
        scene->Begin();
        BeginFlatOverlay(scene->camera, false, 0);
        wrapper->SetRenderState(D3DRS_FOGENABLE, 0, true);
        wrapper->GetDevice()->SetTexture(0, nullptr);
        wrapper->SetRenderState(D3DRS_TEXTUREFACTOR, 0x80FF0000u, true);
        wrapper->DrawPrimitiveUP(D3DPT_TRIANGLELIST, uint32_t(kCovers * 4), vertices.data(), 12);
        EndFlatOverlay();
        scene->End();
    }
    state.counters["draws_per_frame"] = 1;
    state.SetItemsProcessed(state.iterations() * kCovers);
}
BENCHMARK(BM_TrianglesInOneCall)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
