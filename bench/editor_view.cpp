// Frames through the editor's view against the engine drawing the same frame
// into a memory window of the view's size: what the view adds (its image,
// its paint and Qt's backing store) on top of the engine's frame and Present.
// BM_ViewAgainstFrame takes the two turn about in one loop and gives their
// ratio; BM_MemoryWindow runs last, when the program is gone.
//
// Both run the real engine on a copy of the sample asset tree, with a new
// level of the smallest size when the engine can make one (the label says
// which). Offscreen Qt platform unless another is set.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "Editor/Controls.h"
#include "Editor/EditorApp.h"
#include "Editor/EditorWindows.h"
#include "Engine/camera/CameraCtrl.h"
#include "platform/os/Window.h"

namespace fs = std::filesystem;

namespace {

QSize gViewSize;
bool gLevelMade = false;
// The view's camera, which the memory window's engine takes too.
Vector3 gEye, gDirection;

bool WaitFor(const std::function<bool()>& pred, int seconds = 600) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A listener that only notes the end of each task.
class DoneListener final : public CEngineListener {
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
};

// The record of the benchmark's level: the first style, the smallest size.
bool LevelRecord(CEngine* engine, LevelInfo* info) {
    std::vector<std::u16string> styles;
    engine->FillStyleCombo(&styles);
    if (styles.empty())
        return false;
    *info = LevelInfo{};
    info->mode = 1;
    info->date = LevelDate{1941, 6, 0, 22, 12, 0, 0, 0};
    info->players = 2;
    info->newFormat = 1;
    CopyWideText(info->name, 260, QStringLiteral("BenchView"));
    CopyWideText(info->style, 260, QString::fromStdU16String(styles.front()));
    CopyWideText(info->heightMapPath, 260, QStringLiteral("HeightMaps\\hills.tga"));
    return true;
}

// The benchmark library calls each function several times (a trial run,
// then the measured one): the program and the engine are made once and kept.
CEditorApp* gApp = nullptr;
bool gAppTried = false;
CEngine* gMemoryEngine = nullptr;
CMemoryWindow* gMemoryWindow = nullptr;
DoneListener* gMemoryListener = nullptr;
bool gMemoryTried = false;

void ReleaseMemoryEngine() {
    if (gMemoryEngine) {
        gMemoryEngine->Shutdown();
        ENGINE_DeleteInstsnce(gMemoryEngine);
    }
    gMemoryEngine = nullptr;
    delete gMemoryWindow;
    gMemoryWindow = nullptr;
    delete gMemoryListener;
    gMemoryListener = nullptr;
}

std::string Label() {
    return QStringLiteral("%1x%2, %3")
        .arg(gViewSize.width())
        .arg(gViewSize.height())
        .arg(gLevelMade ? QStringLiteral("a new level") : QStringLiteral("no level"))
        .toStdString();
}

void BM_ViewPaint(benchmark::State& state) {
    if (!gAppTried) {
        gAppTried = true;
        gApp = CreateEditorApp({}, true);
        if (gApp && !WaitFor([] { return gApp->mTaskFinished != 0; })) {
            DestroyEditorApp();
            gApp = nullptr;
        }
        LevelInfo info;
        if (gApp && LevelRecord(gApp->mpEngine, &info) && gApp->mpEngine->CreateLevel(&info, gApp))
            gLevelMade = WaitFor([] { return gApp->mpEngine->IsReady() && !gApp->TaskRunning(); }) &&
                         gApp->mpEngine->IsReady();
        if (gApp) {
            gViewSize = gApp->mhViewWnd->contentsRect().size();
            Vector3 cursor;
            gApp->mpEngine->GetCursorAndCamera(&cursor, &gEye, &gDirection);
        }
    }
    if (!gApp) {
        state.SkipWithError("the editor did not start");
        return;
    }
    ViewWnd* view = gApp->mhViewWnd;
    view->repaint();
    for (auto _ : state)
        view->repaint();
    state.SetLabel(Label());
}

// The engine's frame presented into the view's image, without Qt's paint:
// splits what the view adds into the engine's share and the paint's.
void BM_ViewPresentOnly(benchmark::State& state) {
    if (!gApp) {
        state.SkipWithError("the editor did not start");
        return;
    }
    gApp->mpEngine->RenderFrame();
    for (auto _ : state)
        gApp->mpEngine->RenderFrame();
    state.SetLabel(Label());
}

// The view's frame and the engine's frame into the view's image, one after
// the other in each iteration, so both see the same machine: what the view
// adds on top of the engine's frame, as a ratio.
void BM_ViewAgainstFrame(benchmark::State& state) {
    if (!gApp) {
        state.SkipWithError("the editor did not start");
        return;
    }
    ViewWnd* view = gApp->mhViewWnd;
    view->repaint();
    double viewSeconds = 0.0, frameSeconds = 0.0;
    for (auto _ : state) {
        const auto a = std::chrono::steady_clock::now();
        view->repaint();
        const auto b = std::chrono::steady_clock::now();
        gApp->mpEngine->RenderFrame();
        const auto c = std::chrono::steady_clock::now();
        viewSeconds += std::chrono::duration<double>(b - a).count();
        frameSeconds += std::chrono::duration<double>(c - b).count();
    }
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["view_ms"] = viewSeconds * 1000.0 / n;
    state.counters["frame_ms"] = frameSeconds * 1000.0 / n;
    state.counters["view_over_frame"] = frameSeconds > 0.0 ? viewSeconds / frameSeconds : 0.0;
    state.SetLabel(Label());
}

void BM_MemoryWindow(benchmark::State& state) {
    // One engine per process at a time: the program's goes first.
    if (gApp) {
        DestroyEditorApp();
        gApp = nullptr;
    }
    if (gViewSize.isEmpty()) {
        state.SkipWithError("the view's size is not known");
        return;
    }
    if (!gMemoryTried) {
        gMemoryTried = true;
        gMemoryWindow = new CMemoryWindow(gViewSize.width(), gViewSize.height());
        gMemoryListener = new DoneListener;
        gMemoryEngine = ENGINE_CreateInstsnce(gMemoryWindow);
        gMemoryEngine->SetListener(gMemoryListener);
        gMemoryEngine->Start(128, 128, 256, 256);
        bool ok = WaitFor([] { return gMemoryListener->done.load() >= 1; }) && gMemoryListener->ok.load();
        if (ok && gLevelMade) {
            // The level the view's run made.
            const LevelInfo* level = nullptr;
            for (LevelListNode* n = gMemoryEngine->GetLevelList(); n; n = n->next)
                if (WideText(n->info->name) == QStringLiteral("BenchView"))
                    level = n->info;
            ok = level && gMemoryEngine->LoadLevel(level, gMemoryListener) &&
                 WaitFor([] { return gMemoryListener->done.load() >= 2; }) && gMemoryEngine->IsReady();
            if (ok && GetCameraCtrl())
                GetCameraCtrl()->SetEyeTarget(gEye, gEye + gDirection * 100.0f);
        }
        if (!ok)
            ReleaseMemoryEngine();
    }
    if (!gMemoryEngine) {
        state.SkipWithError("the engine did not start or the level did not load");
        return;
    }
    gMemoryEngine->RenderFrame();
    for (auto _ : state)
        gMemoryEngine->RenderFrame();
    state.SetLabel(Label());
}

BENCHMARK(BM_ViewPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_ViewPresentOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_ViewAgainstFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(6.0);
BENCHMARK(BM_MemoryWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    // A working folder over a copy of the sample tree, as the editor's tests.
    std::string pattern = (fs::temp_directory_path() / "bench_editor_XXXXXX").string();
    const char* root = ::mkdtemp(pattern.data());
    std::error_code ec;
    if (!root)
        return 2;
    fs::copy(fs::path(BENCH_DATA_DIR) / "Work", fs::path(root) / "Work", fs::copy_options::recursive, ec);
    fs::copy(fs::path(BENCH_DATA_DIR) / "Assets", fs::path(root) / "Assets", fs::copy_options::recursive, ec);
    if (ec || ::chdir((fs::path(root) / "Work").c_str()) != 0) {
        std::fprintf(stderr, "cannot make a working folder\n");
        return 2;
    }
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("ALSOFT_DRIVERS", "null", 0);
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gApp)
        DestroyEditorApp();
    ReleaseMemoryEngine();
    fs::current_path(fs::temp_directory_path(), ec);
    fs::remove_all(root, ec);
    return 0;
}
