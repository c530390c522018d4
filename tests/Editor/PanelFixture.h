#pragma once
// The program over a recording engine, with its panels filled from lists the
// test made: for the panels' tables.

#include <QAbstractButton>
#include <QApplication>
#include <QSlider>
#include <QTreeWidget>

#include <memory>

#include "Editor/Controls.h"
#include "Editor/EditorApp.h"
#include "Editor/EditorWindows.h"
#include "Editor/Panels.h"
#include "EditorTest.h"
#include "RecordingEngine.h"
#include "TreeFixtures.h"

namespace etest {

struct PanelFixture {
    CRecordingEngine engine;
    NameTreeFixture meshes, trees, textures;
    UnitListFixture units;
    LevelListFixture levels;
    SoundListFixture sounds;
    CEditorApp* app = nullptr;

    // Makes the program; ready tells whether a level is loaded.
    bool Start(bool ready = true) {
        engine.ready = ready;
        engine.objectTrees[0] = meshes.First();
        engine.objectTrees[1] = trees.First();
        engine.textureTree = textures.First();
        engine.unitList = units.First();
        engine.levelList = levels.First();
        engine.soundList = sounds.First();
        app = CreateEditorApp([this](AWindow*) { return &engine; }, true);
        return app && WaitUntil([this] { return app->mTaskFinished != 0; }, 5000);
    }
    // Ends a task as the engine would, and waits for the program to take it.
    void Finish(int32_t task, HRESULT result = S_OK) {
        engine.FinishTask(task, result);
        WaitUntil([this] { return !app->TaskRunning(); }, 5000);
        QCoreApplication::processEvents();
    }
    // Enters a mode as its button does.
    void Mode(int mode) { app->mhModeButtons[mode]->click(); }
    QWidget* Panel(int mode) const { return app->Panel(mode); }
    void Click(int mode, int id) const { DlgItem<QAbstractButton>(Panel(mode), id)->click(); }
    bool Checked(int mode, int id) const { return IsDlgButtonChecked(Panel(mode), id); }
    QString Text(int mode, int id) const { return GetDlgItemText(Panel(mode), id, 100000); }
    int IconOf(int mode, int id) const { return GetDlgItem(Panel(mode), id)->property("iconId").toInt(); }
    QStringList Calls(const QStringList& names) const { return engine.Only(names); }

    ~PanelFixture() {
        CancelWhenModal();
        AnswerMessageBoxes();
        DestroyEditorApp();
    }
};

}  // namespace etest
