// The refresh of the static objects and SURFACE panels (UM_PANEL_REFRESH)
// with 10,000 object names in 100 folders and 500 sounds, against inserting
// the same names unsorted into plain tree and list widgets. The panels sort
// every folder, give each item its image, its record and a check box, and
// the SURFACE panel arms its brush; the engine is a recording stand-in, so
// only the editor's side is measured.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeWidget>

#include <clocale>
#include <cstdlib>

#include "Editor/EditorApp.h"
#include "Editor/EditorDefs.h"
#include "Editor/Panels.h"
#include "tests/Editor/RecordingEngine.h"
#include "tests/Editor/TreeFixtures.h"

namespace {

constexpr int kFolders = 100, kLeaves = 100, kSounds = 500;

// Names in no particular order (a fixed shuffle), as the engine's alias
// maps hand them out.
std::u16string NameOf(int i) {
    const uint32_t k = uint32_t(i) * 2654435761u;
    return u"object_" + QString::number(k % 1000003u).toStdU16String() + u"_" + QString::number(i).toStdU16String();
}

struct Data {
    NameTreeFixture meshes;
    SoundListFixture sounds;
    Data() {
        for (int f = 0; f < kFolders; ++f) {
            NameTreeNode* folder = meshes.Folder(nullptr, u"FOLDER_" + NameOf(f * 7919));
            for (int l = 0; l < kLeaves; ++l)
                meshes.Leaf(folder, NameOf(f * kLeaves + l), u"Models\\" + NameOf(f * kLeaves + l) + u".x");
        }
        for (int s = 0; s < kSounds; ++s)
            sounds.Add(QString::fromStdU16String(NameOf(s)));
    }
};

Data& TheData() {
    static Data data;
    return data;
}

void BM_PanelRefresh(benchmark::State& state) {
    CRecordingEngine engine;
    engine.ready = true;
    engine.objectTrees[0] = TheData().meshes.First();
    engine.soundList = TheData().sounds.First();
    CEditorApp* app = CreateEditorApp([&](AWindow*) { return &engine; }, true);
    while (app && !app->mTaskFinished)
        QCoreApplication::processEvents();
    if (!app) {
        state.SkipWithError("the editor did not start");
        return;
    }
    QWidget* objects = app->Panel(kModeStaticObjects);
    QWidget* surface = app->Panel(kModeSurface);
    for (auto _ : state) {
        CEditorEvent refresh(UM_PANEL_REFRESH);
        QCoreApplication::sendEvent(objects, &refresh);
        QCoreApplication::sendEvent(surface, &refresh);
        engine.Clear();
    }
    state.SetItemsProcessed(state.iterations() * (kFolders * (kLeaves + 1) + kSounds));
    DestroyEditorApp();
}

void BM_PlainInsert(benchmark::State& state) {
    QTreeWidget tree, list;
    NameTreeNode* first = TheData().meshes.First();
    for (auto _ : state) {
        tree.clear();
        for (NameTreeNode* folder = first; folder; folder = folder->next) {
            auto* item = new QTreeWidgetItem(&tree, QStringList(QString::fromUtf16(folder->name)));
            for (NameTreeNode* leaf = folder->child; leaf; leaf = leaf->next)
                new QTreeWidgetItem(item, QStringList(QString::fromUtf16(leaf->name)));
        }
        list.clear();
        for (SoundListNode* s = TheData().sounds.First(); s; s = s->next)
            new QTreeWidgetItem(&list, QStringList(QString::fromUtf16(s->info->name)));
    }
    state.SetItemsProcessed(state.iterations() * (kFolders * (kLeaves + 1) + kSounds));
}

BENCHMARK(BM_PanelRefresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainInsert)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
