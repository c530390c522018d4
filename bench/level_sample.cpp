// The sample level through the engine object, as the editor drives it, on a
// copy of the sample tree: its load against reading the same files' bytes,
// its save (with a height-brush stroke before each, which the minimap must
// show, and without) against writing the same bytes through temporaries,
// fsync and renames, the minimap's picture alone, and a height-brush stroke
// from the mouse event to the next presented frame against the frame alone
// and against the stroke's events alone, in a 1280 x 720 view; the frame's
// passes one by one; a paint stroke to its frame. One save before any of
// them draws the minimap's shaders for the first time.
// Needs an EGL device; without one the benchmarks skip.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Engine/graphics/D3dDevice.h"
#include "Engine/interface/Engine.h"
#include "Engine/interface/EngineImpl.h"
#include "Engine/render/EditorRenderer.h"
#include "Engine/terrain/TerrainManager.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/os/Window.h"

namespace fs = std::filesystem;

namespace {

constexpr char kLevel[] = "Fenwick";

class Listener : public CEngineListener {
public:
    std::atomic<int> done{0};
    std::atomic<bool> ok{true};
    void BeginProgress(const char16_t*, int32_t) override {}
    void StepProgress(int32_t, int32_t) override {}
    void EndProgress(const char16_t*) override {}
    void SetStatusText(const char16_t*) override {}
    void OnTaskDone(EngineTaskResult r) override {
        ok.store(r.Succeeded());
        done.fetch_add(1);
    }
    bool Wait(int n) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (done.load() < n)
            if (std::chrono::steady_clock::now() > end)
                return false;
            else
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        return ok.load();
    }
};

struct Env {
    fs::path root;
    CMemoryWindow window{1280, 720};
    CEngine* engine = nullptr;
    Listener listener;
    int tasks = 0;
    LevelInfo level{};
    bool ready = false;

    // The level's files: its description and everything in its folder.
    std::vector<fs::path> Files() const {
        std::vector<fs::path> files{root / "Assets/World" / (std::string(kLevel) + ".xml")};
        for (const auto& e : fs::recursive_directory_iterator(root / "Assets/World" / kLevel))
            if (e.is_regular_file())
                files.push_back(e.path());
        return files;
    }

    bool Load() { return engine->LoadLevel(&level, &listener) && listener.Wait(++tasks) && engine->IsReady(); }
    bool Save() { return engine->SaveLevel(&level, &listener) && listener.Wait(++tasks); }
    // A small raise or dip of the ground in the middle of the view.
    void Stroke(bool raise) {
        engine->SetHeightBrush(10.0f, raise ? 0.5f : -0.5f, 0);
        engine->UpdateCursor(1, 640, 500);
        engine->ApplyBrush(1, 640, 500);
        engine->ApplyBrush(0, 640, 500);
        engine->StopHeightBrush();
    }
};

Env* gEnv = nullptr;

// CPU time of every thread of the process (the rasterizer's too): what a
// frame costs on a machine nobody shares.
double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The processor milliseconds per iteration since cpuAtStart, as "cpu_ms".
void ReportCpu(benchmark::State& state, double cpuAtStart) {
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["cpu_ms"] = (ProcessCpuSeconds() - cpuAtStart) * 1000.0 / n;
}

ino_t Inode(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The engine started once, in a working folder over a copy of the sample
// tree, with the sample level loaded.
Env* Environment() {
    if (gEnv)
        return gEnv->ready ? gEnv : nullptr;
    gEnv = new Env;
    std::string pattern = (fs::temp_directory_path() / "bench_level_XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return nullptr;
    gEnv->root = pattern;
    std::error_code ec;
    // BENCH_DATA names another sample tree (a baseline's shaders, say).
    const char* other = std::getenv("BENCH_DATA");
    const fs::path data = other && *other ? fs::path(other) : fs::path(BENCH_DATA_DIR);
    fs::copy(data / "Work", gEnv->root / "Work", fs::copy_options::recursive, ec);
    fs::copy(data / "Assets", gEnv->root / "Assets", fs::copy_options::recursive, ec);
    if (ec || ::chdir((gEnv->root / "Work").c_str()) != 0)
        return nullptr;
    ::setenv("ALSOFT_DRIVERS", "null", 0);
    gEnv->engine = ENGINE_CreateInstsnce(&gEnv->window);
    gEnv->engine->SetListener(&gEnv->listener);
    if (!gEnv->engine->Start(128, 128, 256, 256) || !gEnv->listener.Wait(++gEnv->tasks))
        return nullptr;
    for (LevelListNode* n = gEnv->engine->GetLevelList(); n; n = n->next)
        if (std::u16string(n->info->name) == u"Fenwick")
            gEnv->level = *n->info;
    gEnv->ready = gEnv->level.name[0] && gEnv->Load() && gEnv->Save();
    return gEnv->ready ? gEnv : nullptr;
}

void BM_LoadSampleLevel(benchmark::State& state) {
    Env* env = Environment();
    if (!env) {
        state.SkipWithError("the engine or the sample level did not start");
        return;
    }
    for (auto _ : state)
        if (!env->Load())
            state.SkipWithError("the load failed");
}
BENCHMARK(BM_LoadSampleLevel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_ReadTheSameBytes(benchmark::State& state) {
    Env* env = Environment();
    if (!env) {
        state.SkipWithError("the engine or the sample level did not start");
        return;
    }
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const fs::path& p : env->Files()) {
            std::ifstream in(p, std::ios::binary);
            std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            bytes += data.size();
            benchmark::DoNotOptimize(data.data());
        }
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_ReadTheSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Argument 1: a stroke (not timed) before each save, so the minimap is
// drawn anew; 0: the level as it was saved.
void BM_SaveSampleLevel(benchmark::State& state) {
    Env* env = Environment();
    if (!env) {
        state.SkipWithError("the engine or the sample level did not start");
        return;
    }
    const bool changed = state.range(0) != 0;
    const fs::path minimap = env->root / "Assets/World" / kLevel / "MiniMap.png";
    int32_t drawn = 0, i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (changed)
            env->Stroke(i++ % 2 == 0);
        const ino_t before = Inode(minimap);
        state.ResumeTiming();
        if (!env->Save())
            state.SkipWithError("the save failed");
        state.PauseTiming();
        drawn += Inode(minimap) != before;  // a written file is a new one
        state.ResumeTiming();
    }
    state.counters["minimaps"] = double(drawn);
}
BENCHMARK(BM_SaveSampleLevel)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// What the save's transaction does for each file: a temporary beside the
// target, written, synced, then renamed over it. Argument 1: every file of
// the level; 0: all but the minimap, which a save of an unchanged level
// leaves as it is.
void BM_WriteTheSameBytes(benchmark::State& state) {
    Env* env = Environment();
    if (!env) {
        state.SkipWithError("the engine or the sample level did not start");
        return;
    }
    std::vector<std::pair<fs::path, std::vector<char>>> files;
    for (const fs::path& p : env->Files()) {
        if (state.range(0) == 0 && p.filename() == "MiniMap.png")
            continue;
        std::ifstream in(p, std::ios::binary);
        files.emplace_back(p, std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    }
    for (auto _ : state) {
        for (const auto& [path, data] : files) {
            const std::string tmp = path.string() + ".~bench";
            const int fd = ::open(tmp.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
            if (fd < 0 || ::write(fd, data.data(), data.size()) != ssize_t(data.size()) || ::fsync(fd) != 0) {
                state.SkipWithError("cannot write");
                break;
            }
            ::close(fd);
            std::rename(tmp.c_str(), path.c_str());
        }
    }
    state.counters["files"] = double(files.size());
}
BENCHMARK(BM_WriteTheSameBytes)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The minimap alone, drawn, encoded and written beside the levels (not one
// of the level's files): what a save of a changed level spends on it.
void BM_MinimapPicture(benchmark::State& state) {
    Env* env = Environment();
    if (!env) {
        state.SkipWithError("the engine or the sample level did not start");
        return;
    }
    auto* engine = static_cast<CEngineImpl*>(env->engine);
    for (auto _ : state)
        if (!engine->SaveMinimap(u"World\\bench_minimap.png"))
            state.SkipWithError("the minimap was not written");
}
BENCHMARK(BM_MinimapPicture)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The minimap the editor draws again after a stroke (no file written): to
// set beside BM_SampleFrame, the frame it must fit in.
void BM_MinimapRedraw(benchmark::State& state) {
    Env* env = Environment();
    if (!env) {
        state.SkipWithError("the engine or the sample level did not start");
        return;
    }
    const double cpu = ProcessCpuSeconds();
    for (auto _ : state) {
        EngineImage* picture = env->engine->DrawMinimap();
        if (!picture) {
            state.SkipWithError("the minimap was not drawn");
            break;
        }
        delete picture;
    }
    ReportCpu(state, cpu);
}
BENCHMARK(BM_MinimapRedraw)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The view's frame alone: what a stroke's frame costs without the stroke.
void BM_SampleFrame(benchmark::State& state) {
    Env* env = Environment();
    if (!env) {
        state.SkipWithError("the engine or the sample level did not start");
        return;
    }
    env->engine->StopHeightBrush();
    env->engine->RenderFrame();
    const double cpu = ProcessCpuSeconds();
    for (auto _ : state)
        env->engine->RenderFrame();
    // BENCH_FRAME_OUT: the last frame's pixels (B, G, R, A rows), to compare
    // the pictures of two builds.
    if (const char* out = std::getenv("BENCH_FRAME_OUT"); out && *out) {
        const std::vector<uint8_t> pixels = env->window.CopyPixels();
        std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(pixels.data()),
                                                   std::streamsize(pixels.size()));
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    ReportCpu(state, cpu);
}
BENCHMARK(BM_SampleFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Per frame: each pass's processor milliseconds as the renderer timed them,
// and "engine", what the frames spent outside the passes; timing off again.
void ReportPasses(benchmark::State& state, CEditorRenderer* renderer, double cpuAtStart) {
    const double frames = double(std::max<int64_t>(1, int64_t(state.iterations())));
    double passes = 0.0;
    for (int32_t p = 0; p < CEditorRenderer::kFramePassCount; ++p) {
        const double seconds = renderer->GetPassCpuSeconds()[p];
        passes += seconds;
        state.counters[CEditorRenderer::FramePassName(p)] = seconds * 1000.0 / frames;
    }
    state.counters["engine"] = (ProcessCpuSeconds() - cpuAtStart - passes) * 1000.0 / frames;
    renderer->SetPassTiming(false);
    // What the terrain's last pass drew, to tell a cheaper pass from a smaller one.
    if (const CTerrainManager* terrain = CTerrainManager::Instance()) {
        state.counters["terrain_patches"] = terrain->GetPassStats().patches;
        state.counters["terrain_triangles"] = terrain->GetPassStats().primitives;
        state.counters["terrain_form_patches"] = terrain->GetPassStats().formPatches;
    }
}

// The same frame with the renderer waiting for the device after each pass:
// the processor milliseconds of each pass per frame, every thread of the
// process counted (counters named after the passes; "engine" is what the
// frame spends outside the renderer's passes). The waits take away the
// overlap of processor and rasterizer.
void BM_SampleFramePasses(benchmark::State& state) {
    Env* env = Environment();
    CEditorRenderer* renderer = CEditorRenderer::Instance();
    if (!env || !renderer) {
        state.SkipWithError("the engine or the sample level did not start");
        return;
    }
    env->engine->StopHeightBrush();
    env->engine->RenderFrame();
    renderer->SetPassTiming(true);
    const double cpu = ProcessCpuSeconds();
    for (auto _ : state)
        env->engine->RenderFrame();
    ReportPasses(state, renderer, cpu);
}
BENCHMARK(BM_SampleFramePasses)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

enum class Brush { kHeight, kPaint };
enum class StrokeRun { kFrames, kPasses, kEventsOnly };

// Mouse events of a drag across the view's lower middle (the cursor moved,
// the brush applied), each followed by the frame that shows it, presented
// into the window, unless only the events are timed. A paint stroke's frame
// uploads the mask tile it painted and the patches on it choose their
// materials anew.
void Stroke(benchmark::State& state, Brush brush, StrokeRun run) {
    Env* env = Environment();
    CEditorRenderer* renderer = CEditorRenderer::Instance();
    if (!env || !renderer) {
        state.SkipWithError("the engine or the sample level did not start");
        return;
    }
    CEngine* e = env->engine;
    if (brush == Brush::kHeight) {
        e->SetHeightBrush(10.0f, 0.5f, 0);
    } else {
        e->SelectBrushMaterial(2);
        e->SetPaintBrush(10.0f, 0.2f);
    }
    e->RenderFrame();
    renderer->SetPassTiming(run == StrokeRun::kPasses);
    const int32_t presents = env->window.PresentCount();
    GfxDevice* device = CD3dDevice::Instance() ? CD3dDevice::Instance()->GetDevice() : nullptr;
    const uint64_t uploaded = device ? device->Counters().uploadBytes : 0;
    const double cpu = ProcessCpuSeconds();
    int32_t i = 0;
    for (auto _ : state) {
        const int32_t x = 540 + (i++ % 200);
        e->UpdateCursor(1, x, 500);
        e->ApplyBrush(1, x, 500);
        if (run != StrokeRun::kEventsOnly)
            e->RenderFrame();
    }
    if (run == StrokeRun::kPasses)
        ReportPasses(state, renderer, cpu);
    else
        ReportCpu(state, cpu);
    // What each event's frame sent to the device (mask texels, vertices).
    if (device && run != StrokeRun::kEventsOnly)
        state.counters["upload_bytes"] =
            double(device->Counters().uploadBytes - uploaded) / double(std::max<int64_t>(1, state.iterations()));
    e->ApplyBrush(0, 540, 500);
    if (brush == Brush::kHeight)
        e->StopHeightBrush();
    else
        e->StopPaintBrush();
    if (run == StrokeRun::kEventsOnly)
        e->RenderFrame();
    else if (env->window.PresentCount() - presents < int32_t(state.iterations()))
        state.SkipWithError("a stroke's frame was not presented");
}

// A height-brush stroke's event and its frame; the frame alone is
// BM_SampleFrame.
void BM_BrushStrokeToFrame(benchmark::State& state) { Stroke(state, Brush::kHeight, StrokeRun::kFrames); }
BENCHMARK(BM_BrushStrokeToFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Its frames timed pass by pass as BM_SampleFramePasses times them, with
// what the mouse events cost in "engine".
void BM_BrushStrokePasses(benchmark::State& state) { Stroke(state, Brush::kHeight, StrokeRun::kPasses); }
BENCHMARK(BM_BrushStrokePasses)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The same mouse events without the frames: what a stroke costs the engine.
void BM_BrushStrokeEngineOnly(benchmark::State& state) { Stroke(state, Brush::kHeight, StrokeRun::kEventsOnly); }
BENCHMARK(BM_BrushStrokeEngineOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void BM_PaintStrokeToFrame(benchmark::State& state) { Stroke(state, Brush::kPaint, StrokeRun::kFrames); }
BENCHMARK(BM_PaintStrokeToFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gEnv) {
        if (gEnv->engine) {
            gEnv->engine->Shutdown();
            ENGINE_DeleteInstsnce(gEnv->engine);
        }
        std::error_code ec;
        fs::current_path(fs::temp_directory_path(), ec);
        if (!gEnv->root.empty())
            fs::remove_all(gEnv->root, ec);
    }
    return 0;
}
