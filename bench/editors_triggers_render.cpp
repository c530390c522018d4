// One frame of the triggers and strategic points editors' walls: 200
// triggers (50 each of 8-corner polygons, circles, sectors and oriented
// rectangles) and 50 strategic points with their markers, read from the
// level's files as a level load does, drawn by both editors' Render in one
// frame, against the same wall triangles drawn in one call with the same
// device set-up, in the same run, at 640 x 480 on the device the engine
// draws with. Each frame ends with Present, which reads the picture back.
//
// BM_TriggersAndPointsRender  both editors' Render;
// BM_WallTrianglesInOneCall   the baseline.
// The counter draws_per_frame is the number of draw calls of one frame.

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Engine/core/SaveBuffer.h"
#include "Engine/editors/StrategicPointsEdit.h"
#include "Engine/editors/TriggersEdit.h"
#include "Engine/world/WorldDraw.h"
#include "bench/EditorsBenchScene.h"

namespace {

constexpr int kTriggers = 200, kPoints = 50;

double NoClock() { return 0.0; }

class Scene : public EditorsBenchScene {
public:
    Scene()
        : EditorsBenchScene("bench_triggers", Vector3(150.0f, -120.0f, 160.0f), Vector3(150.0f, 150.0f, 0.0f)) {
        if (!deviceReady)
            return;
        WriteFiles();
        ready = triggers.Load(WString()) && points.Load(WString()) &&
                triggers.Triggers().GetCount() == kTriggers && points.Points().size() == size_t(kPoints);
        points.SetClock(&NoClock);
    }

    // A 20 x 10 grid of triggers 15 m apart and a row of points beyond it.
    void WriteFiles() {
        CTriggerSet set;
        for (int i = 0; i < kTriggers; ++i) {
            const Point2d c{double(i % 20) * 15.0, double(i / 20) * 15.0};
            std::unique_ptr<CTrigger> t;
            switch (i % 4) {
            case 0: {
                CPolygon p;
                for (int k = 0; k < 8; ++k)
                    p.AddPoint({c.x + 5.0 * std::cos(k * 0.785398), c.y + 5.0 * std::sin(k * 0.785398)});
                t = std::make_unique<CPolyTrigger>(1, 0, p);
                break;
            }
            case 1: t = std::make_unique<CCircleTrigger>(2, 0, c, 5.0); break;
            case 2: t = std::make_unique<CSectorTrigger>(4, 0, c, 5.0, 0.0f, 1.5f); break;
            default: {
                OrientedRect r;
                r.Set(c, 0.3f, 8.0, 4.0);
                t = std::make_unique<COrRectTrigger>(8, 0, r);
                break;
            }
            }
            t->mName = Format(u"t%d", i);
            set.Add(std::move(t));
        }
        CSaveBuffer buffer;
        set.SaveNamed(&buffer);
        std::ofstream(LevelFolder() / "Triggers", std::ios::binary)
            .write(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize());
        StrategicPointList list;
        for (int i = 0; i < kPoints; ++i) {
            const double x = double(i % 25) * 12.0, y = 160.0 + double(i / 25) * 12.0;
            CPolygon outline;
            for (Point2d p : {Point2d{x - 4, y - 4}, Point2d{x + 4, y - 4}, Point2d{x + 4, y + 4}, Point2d{x - 4, y + 4}})
                outline.AddPoint(p);
            list.push_back(std::make_unique<CStrategicPoint>(Format(u"p%d", i), Point2d{x, y}, outline, u"", u"", 1,
                                                             1000, 1000, 1000));
        }
        std::ofstream(LevelFolder() / "StrategicPoints.xml", std::ios::binary)
            << StrategicPointsFileText(list);
    }

    bool ready = false;
    CTriggersEdit triggers;
    CStrategicPointsEdit points;
};

Scene* Shared() {
    static Scene* scene = new Scene();
    return scene;
}

void BM_TriggersAndPointsRender(benchmark::State& state) {
    Scene* scene = Shared();
    if (!scene->ready) {
        state.SkipWithError("no device, or the files did not load");
        return;
    }
    CD3dDevice* wrapper = scene->device.get();
    wrapper->ResetFrameStats();
    scene->Begin();
    scene->triggers.Render();
    scene->points.Render();
    scene->End();
    state.counters["draws_per_frame"] = wrapper->mStats[0].calls + wrapper->mStats[1].calls;
    for (auto _ : state) {
        scene->Begin();
        if (scene->triggers.Render() != 0 || scene->points.Render() != 0) {
            state.SkipWithError("a draw failed");
            break;
        }
        scene->End();
    }
    state.SetItemsProcessed(state.iterations() * (kTriggers + kPoints));
}
BENCHMARK(BM_TriggersAndPointsRender)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WallTrianglesInOneCall(benchmark::State& state) {
    Scene* scene = Shared();
    if (!scene->ready) {
        state.SkipWithError("no device, or the files did not load");
        return;
    }
    // Two triangles per outline edge, closed, 2 m high.
    std::vector<Vector3> vertices;
    auto wall = [&vertices](const CPolygon& outline) {
        const int n = outline.GetCount();
        for (int i = 0; i < n; ++i) {
            const Point2d a = outline.GetPoint(i), b = outline.GetPoint((i + 1) % n);
            const Vector3 a0(float(a.x), float(a.y), 0), a1(float(a.x), float(a.y), 2);
            const Vector3 b0(float(b.x), float(b.y), 0), b1(float(b.x), float(b.y), 2);
            vertices.insert(vertices.end(), {a0, a1, b0, a1, b1, b0});
        }
    };
    CPolygon outline;
    for (int32_t id = 0; id < scene->triggers.Triggers().GetCount(); ++id) {
        outline.Clear();
        scene->triggers.Triggers().Get(id)->GetOutline(outline);
        wall(outline);
    }
    for (const auto& p : scene->points.Points())
        wall(p->mOutline);
    CD3dDevice* wrapper = scene->device.get();
    for (auto _ : state) {
        scene->Begin();
        BeginFlatOverlay(scene->camera, true, 0x80FF0000u);
        wrapper->SetRenderState(D3DRS_FOGENABLE, 0, true);
        wrapper->GetDevice()->SetTexture(0, nullptr);
        wrapper->DrawPrimitiveUP(D3DPT_TRIANGLELIST, uint32_t(vertices.size() / 3), vertices.data(), sizeof(Vector3));
        EndFlatOverlay();
        scene->End();
    }
    state.counters["draws_per_frame"] = 1;
    state.SetItemsProcessed(state.iterations() * (kTriggers + kPoints));
}
BENCHMARK(BM_WallTrianglesInOneCall)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
