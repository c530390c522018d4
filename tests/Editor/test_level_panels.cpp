// The LEVEL panel and the level commands, the new-map and object generator
// dialogs, the SURFACE panel and the static objects panel, as tables over a
// recording engine; the refused level names on the real engine.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimeEdit>

#include <functional>
#include <memory>

#include "Editor/ControlIds.h"
#include "Editor/EditorDefs.h"
#include "Editor/NewMapDlg.h"
#include "Editor/UpDown.h"
#include "LevelContents.h"
#include "MainRoad.h"
#include "PanelFixture.h"

using namespace etest;

// Qt Test runs each private slot as a test. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row and reads it with QFETCH. The slots share no
// members: each builds its own PanelFixture on the stack, so engine answers, listed levels and
// pressed buttons from one row or test never reach the next.
class LevelPanelsTest : public QObject {
    Q_OBJECT
private slots:
    void LevelLabels_data();
    void LevelLabels();
    void LevelListWithoutALevel();
    void SaveOverListedLevels();
    void RefusedSave();
    void SaveAfterATaskWithoutTouchingTheList_data();
    void SaveAfterATaskWithoutTouchingTheList();
    void NothingSelectedSaysSo_data();
    void NothingSelectedSaysSo();
    void LevelNameOnlyOnSuccess();
    void NoSecondTask();
    void NewMapOpeningState();
    void NewMapPlayers();
    void NewMapRenameMode();
    void ExistingNames();
    void FolderWithoutALevel_data();
    void FolderWithoutALevel();
    void FailureBoxNamesTheFileAndTheReason_data();
    void FailureBoxNamesTheFileAndTheReason();
    void BrowseForAHeightMap();
    void ObjectGenerator();
    void SurfaceMappings_data();
    void SurfaceMappings();
    void SurfacePanelState();
    void SurfaceMaterialsAndErase();
    void EmitterFields();
    void StaticObjectsRandomPick();
    void StaticObjectsCategoryAndFlags();
};

namespace {

// Runs fn on the next modal dialog of the given class, then closes it.
template <class D>
void OnDialog(const std::function<void(D*)>& fn, bool accept = false) {
    // The handler has to be registered before the click that opens the dialog, because that click
    // does not return until the dialog is closed. fn and accept are captured by value since the
    // handler runs after OnDialog has returned; what fn itself captured by reference must still be
    // alive then.
    WhenModal([fn, accept](QWidget* modal) {
        auto* dialog = qobject_cast<D*>(modal);
        // A dialog of another class is closed without running fn, which ends its modal loop and
        // lets the test go on. Callers that need proof that fn ran set a flag in it and check the
        // flag after the click.
        if (!dialog) {
            modal->close();
            return;
        }
        fn(dialog);
        // fn may already have closed the dialog by pressing OK itself, as ExistingNames does for
        // Save as. A second OK or a reject is then skipped.
        if (dialog->isVisible()) {
            if (accept)
                DlgItem<QAbstractButton>(dialog, DialogId::kOk)->click();
            else
                dialog->reject();
        }
    });
}

// The message box a handler expects; a stand-in that answers nothing when
// another dialog came up, so the test fails on its checks, not in a crash.
QMessageBox* Box(QWidget* modal) {
    // Works for null too: qobject_cast returns null for a null pointer, and the spare box is
    // handed out.
    if (auto* box = qobject_cast<QMessageBox*>(modal))
        return box;
    // Built on first use, kept for the whole run and shared by all callers. It has both an OK and
    // a Cancel button because callers click the result of button() without checking it for null.
    static QMessageBox* spare =
        new QMessageBox(QMessageBox::NoIcon, QString(), QString(), QMessageBox::Ok | QMessageBox::Cancel);
    if (modal)
        modal->close();
    return spare;
}

}  // namespace

// ---- LEVEL

void LevelPanelsTest::LevelLabels_data() {
    // side goes into info.sides[0] and sideText is the full label expected for it. The value 5
    // stands for a side that is neither 0 nor 1 and must give the "Inconnu" text instead of an
    // empty label.
    QTest::addColumn<int>("side");
    QTest::addColumn<QString>("sideText");
    QTest::newRow("allies") << 0 << QString::fromUtf8("Camp du joueur : Alliés");
    QTest::newRow("axis") << 1 << QStringLiteral("Camp du joueur : Allemagne");
    QTest::newRow("other") << 5 << QStringLiteral("Camp du joueur : Inconnu");
}

// The level list and the engine's level info are filled before Start, since the labels and rows
// are read straight after it with no further refresh.
void LevelPanelsTest::LevelLabels() {
    QFETCH(int, side);
    QFETCH(QString, sideText);
    PanelFixture fx;
    fx.levels.Add(QStringLiteral("Millbrook"), 4, 1);
    fx.levels.Add(QStringLiteral("Marsh"), 2, 0);
    LevelInfo& info = fx.engine.levelInfo;
    // The label takes the day from the fourth field, 22, and skips the third, 0. Month 6, hour 4
    // and minute 5 are padded to two digits, which gives "22.06.1941 04:05".
    info.date = LevelDate{1941, 6, 0, 22, 4, 5, 0, 0};
    CopyWideText(info.style, 260, QStringLiteral("summer/village"));
    CopyWideText(info.weather, 260, QStringLiteral("summer"));
    info.sides[0] = side;
    QVERIFY(fx.Start(true));
    QCOMPARE(fx.Text(kModeLevel, LevelId::kDateLabel), QStringLiteral("22.06.1941 04:05"));
    // One label shows two fields: the style, a blank, then the weather.
    QCOMPARE(fx.Text(kModeLevel, LevelId::kStyleLabel), QStringLiteral("summer/village summer"));
    QCOMPARE(fx.Text(kModeLevel, LevelId::kSideLabel), sideText);
    for (int id : {LevelId::kNew, LevelId::kOpen, LevelId::kSave, LevelId::kSaveAs})
        QVERIFY(GetDlgItem(fx.Panel(kModeLevel), id)->isEnabled());
    auto* list = DlgItem<QTreeWidget>(fx.Panel(kModeLevel), LevelId::kLevelList);
    QCOMPARE(list->topLevelItemCount(), 2);
    QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("Millbrook"));
    QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("4"));
    // The third argument of levels.Add comes back as the row's image number: 1 for Millbrook and 0
    // for Marsh. The rows keep the order in which the levels were added.
    QCOMPARE(list->topLevelItem(0)->data(0, kItemImageRole).toInt(), 1);
    QCOMPARE(list->topLevelItem(1)->data(0, kItemImageRole).toInt(), 0);
    QCOMPARE(list->headerItem()->text(0), QStringLiteral("Nom"));
    QCOMPARE(list->headerItem()->text(1), QStringLiteral("Joueur"));
    // Limited to one of the three rows, so the name panel_level is used once.
    if (side == 1)
        Shot(fx.app->mhMainWnd, QStringLiteral("panel_level"));
}

// Start(false) brings the editor up with no level open. The list is filled all the same, but the
// three labels stay empty and both save buttons are disabled, as there is nothing to save.
void LevelPanelsTest::LevelListWithoutALevel() {
    PanelFixture fx;
    fx.levels.Add(QStringLiteral("Millbrook"), 4, 1);
    QVERIFY(fx.Start(false));
    // A null and an empty QString compare equal, so QString() matches a label whose text is empty.
    for (int id : {LevelId::kDateLabel, LevelId::kStyleLabel, LevelId::kSideLabel})
        QCOMPARE(fx.Text(kModeLevel, id), QString());
    QVERIFY(!GetDlgItem(fx.Panel(kModeLevel), LevelId::kSave)->isEnabled());
    QVERIFY(!GetDlgItem(fx.Panel(kModeLevel), LevelId::kSaveAs)->isEnabled());
    QCOMPARE(DlgItem<QTreeWidget>(fx.Panel(kModeLevel), LevelId::kLevelList)->topLevelItemCount(), 1);
    // Load and Save with nothing selected do nothing.
    fx.engine.Clear();
    // The click goes through although no row is selected, so the handler itself has to notice the
    // missing selection; NothingSelectedSaysSo checks what it then reports.
    fx.Click(kModeLevel, LevelId::kOpen);
    QCOMPARE(fx.Calls({"LoadLevel", "SaveLevel"}), QStringList());
}

// Save goes to the level selected in the list. Whether it asks first depends on that row being the
// current level, which is recognised by mLevelName.
void LevelPanelsTest::SaveOverListedLevels() {
    PanelFixture fx;
    fx.levels.Add(QStringLiteral("Millbrook"), 4, 1);
    fx.levels.Add(QStringLiteral("Marsh"), 2, 0);
    QVERIFY(fx.Start(true));
    // Set by hand because Start leaves the name empty; without it Millbrook would not count as the
    // current level and the first Save would ask.
    fx.app->mLevelName = QStringLiteral("Millbrook");
    // The current level selected: saved at once.
    QVERIFY(SelectListedLevel(fx.app, QStringLiteral("Millbrook")));
    fx.engine.Clear();
    fx.Click(kModeLevel, LevelId::kSave);
    // The record handed to the engine carries the listed level's player count, 4 here and 2 for
    // Marsh further down.
    QCOMPARE(fx.Calls({"SaveLevel"}), QStringList({"SaveLevel(level \"Millbrook\" mode 0 size 0 players 4 format 0)"}));
    QVERIFY(AnswerMessageBoxes().isEmpty());
    // A save runs as a task, and the level buttons are disabled while one runs. The next click
    // would be lost if it came before the task ended.
    QVERIFY(WaitUntil([&] { return !fx.app->TaskRunning(); }, 5000));
    // Another level: the question first; Cancel changes nothing.
    QVERIFY(SelectListedLevel(fx.app, QStringLiteral("Marsh")));
    fx.engine.Clear();
    QString asked;
    // Registered before the click, because the question is asked inside the Save handler and the
    // click returns only after it is answered.
    WhenModal([&](QWidget* modal) {
        asked = Box(modal)->text();
        Box(modal)->button(QMessageBox::Cancel)->click();
    });
    fx.Click(kModeLevel, LevelId::kSave);
    QCOMPARE(asked, EditorString(116));
    QCOMPARE(fx.Calls({"SaveLevel"}), QStringList());
    QCOMPARE(fx.app->mLevelName, QStringLiteral("Millbrook"));
    // OK saves, and the level takes the name once the save succeeded.
    WhenModal([](QWidget* modal) { Box(modal)->button(QMessageBox::Ok)->click(); });
    fx.Click(kModeLevel, LevelId::kSave);
    // The recording was last cleared before the cancelled click, so this single entry covers both
    // clicks: none from Cancel, one from OK.
    QCOMPARE(fx.Calls({"SaveLevel"}), QStringList({"SaveLevel(level \"Marsh\" mode 0 size 0 players 2 format 0)"}));
    QVERIFY(WaitUntil([&] { return !fx.app->TaskRunning(); }, 5000));
    // Checked only after the task has ended, since the name changes on success and not when the
    // save starts.
    QCOMPARE(fx.app->mLevelName, QStringLiteral("Marsh"));
}

// A save the engine turns down at the start is not the same as a task that fails later. The box
// comes up within the click, no task is left running, and the buttons must be usable again at
// once.
void LevelPanelsTest::RefusedSave() {
    PanelFixture fx;
    fx.levels.Add(QStringLiteral("Millbrook"), 4, 1);
    QVERIFY(fx.Start(true));
    fx.app->mLevelName = QStringLiteral("Millbrook");
    // Makes the recording engine refuse the next save instead of starting a task.
    fx.engine.answers[QStringLiteral("SaveLevelRefused")] = 1;
    QVERIFY(SelectListedLevel(fx.app, QStringLiteral("Millbrook")));
    QString shown;
    WhenModal([&](QWidget* modal) {
        shown = Box(modal)->text();
        Box(modal)->accept();
    });
    fx.Click(kModeLevel, LevelId::kSave);
    QCOMPARE(shown, EditorString(121));
    QVERIFY(!fx.app->TaskRunning());
    // If the refusal left the panel in its busy state, this button would stay disabled with no
    // task to end it.
    QVERIFY(GetDlgItem(fx.Panel(kModeLevel), LevelId::kNew)->isEnabled());
}

// The task number picks the button to press and is also passed to Finish as the task that ended.
// The failing rows matter because the list is refilled after a failure as well.
void LevelPanelsTest::SaveAfterATaskWithoutTouchingTheList_data() {
    QTest::addColumn<int>("task");
    QTest::addColumn<bool>("fails");
    QTest::newRow("after a load") << int(kTaskLoadLevel) << false;
    QTest::newRow("after a save") << int(kTaskSaveLevel) << false;
    QTest::newRow("after a failed load") << int(kTaskLoadLevel) << true;
    QTest::newRow("after a failed save") << int(kTaskSaveLevel) << true;
}

void LevelPanelsTest::SaveAfterATaskWithoutTouchingTheList() {
    // The list is filled again after every task; the current level's row is
    // selected again, so the next Save saves over it without a question.
    QFETCH(int, task);
    QFETCH(bool, fails);
    PanelFixture fx;
    fx.levels.Add(QStringLiteral("Millbrook"), 4, 1);
    fx.levels.Add(QStringLiteral("Marsh"), 2, 0);
    QVERIFY(fx.Start(true));
    // With holdTasks set, a started task stays running until Finish reports its result, so the
    // test decides both the moment and the outcome.
    fx.engine.holdTasks = true;
    QVERIFY(SelectListedLevel(fx.app, QStringLiteral("Marsh")));
    fx.Click(kModeLevel, LevelId::kOpen);
    // This first load always succeeds and makes Marsh the current level. From here on no row is
    // selected by the test; each later click relies on the selection the refresh put back.
    fx.Finish(kTaskLoadLevel);
    QCOMPARE(fx.app->mLevelName, QStringLiteral("Marsh"));
    // The task of the row, from the row the refresh left selected.
    fx.Click(kModeLevel, task == kTaskLoadLevel ? LevelId::kOpen : LevelId::kSave);
    QVERIFY(fx.app->TaskRunning());
    fx.Finish(task, fails ? E_FAIL : S_OK);
    // A failed task reports itself in exactly one message box and a successful one in none. The
    // cast is there because QCOMPARE needs both sides to have the same type.
    QCOMPARE(AnswerMessageBoxes().size(), qsizetype(fails ? 1 : 0));
    fx.engine.Clear();
    fx.Click(kModeLevel, LevelId::kSave);
    // A box here would be the overwrite question, meaning that the refresh had selected no row or
    // a row other than the current level's.
    QVERIFY(AnswerMessageBoxes().isEmpty());
    QCOMPARE(fx.Calls({"SaveLevel"}), QStringList({"SaveLevel(level \"Marsh\" mode 0 size 0 players 2 format 0)"}));
    fx.Finish(kTaskSaveLevel);
    QCOMPARE(fx.app->mhStatusWnd->TaskLabel()->text(), QStringLiteral("Level saved: Marsh"));
}

// Each button has its own wording, so that a Save without a selection is not reported as a load or
// the other way round.
void LevelPanelsTest::NothingSelectedSaysSo_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("said");
    QTest::newRow("save") << int(LevelId::kSave)
                          << QStringLiteral("No level is selected in the list: nothing was saved");
    QTest::newRow("load") << int(LevelId::kOpen)
                          << QStringLiteral("No level is selected in the list: nothing was loaded");
}

void LevelPanelsTest::NothingSelectedSaysSo() {
    // The last outcome ("Level saved") does not stay as if this one had saved.
    QFETCH(int, button);
    QFETCH(QString, said);
    PanelFixture fx;
    fx.levels.Add(QStringLiteral("Millbrook"), 4, 1);
    QVERIFY(fx.Start(true));
    QVERIFY(SelectListedLevel(fx.app, QStringLiteral("Millbrook")));
    // This save puts "Level saved: Millbrook" into the status line, the text that must be replaced
    // by the next click.
    fx.Click(kModeLevel, LevelId::kSave);
    QVERIFY(WaitUntil([&] { return !fx.app->TaskRunning(); }, 5000));
    QCOMPARE(fx.app->mhStatusWnd->TaskLabel()->text(), QStringLiteral("Level saved: Millbrook"));
    // mLevelName still names Millbrook after this. The buttons go by the selected row alone and do
    // not fall back to the current level.
    DlgItem<QTreeWidget>(fx.Panel(kModeLevel), LevelId::kLevelList)->clearSelection();
    fx.engine.Clear();
    fx.Click(kModeLevel, button);
    QCOMPARE(fx.Calls({"SaveLevel", "LoadLevel"}), QStringList());
    QCOMPARE(fx.app->mhStatusWnd->TaskLabel()->text(), said);
}

// Follows mLevelName and the window title through a failed load, a successful load and a failed
// save. Both may change only when a task ends in success.
void LevelPanelsTest::LevelNameOnlyOnSuccess() {
    // The title never names a level that was not created, loaded or saved.
    PanelFixture fx;
    fx.levels.Add(QStringLiteral("Millbrook"), 4, 1);
    fx.levels.Add(QStringLiteral("Marsh"), 2, 0);
    QVERIFY(fx.Start(true));
    fx.engine.holdTasks = true;
    QVERIFY(SelectListedLevel(fx.app, QStringLiteral("Marsh")));
    fx.Click(kModeLevel, LevelId::kOpen);
    QVERIFY(fx.app->TaskRunning());
    // The name is still empty while the load runs; it is not set ahead of the result.
    QCOMPARE(fx.app->mLevelName, QString());
    fx.Finish(kTaskLoadLevel, E_FAIL);
    QStringList failures = AnswerMessageBoxes();
    QCOMPARE(failures.size(), qsizetype(1));
    QVERIFY(failures[0].contains(QStringLiteral("Loading the level failed")));
    // The box also names the log file, so the user knows where to find more.
    QVERIFY(failures[0].contains(QStringLiteral("marvolen.log")));
    QCOMPARE(fx.app->mLevelName, QString());
    // With no level name the title is string 103 alone. With one, " : " and the name are appended,
    // as checked below after the successful load.
    QCOMPARE(fx.app->mhMainWnd->windowTitle(), EditorString(103));
    QVERIFY(SelectListedLevel(fx.app, QStringLiteral("Millbrook")));
    fx.Click(kModeLevel, LevelId::kOpen);
    fx.Finish(kTaskLoadLevel, S_OK);
    QCOMPARE(fx.app->mLevelName, QStringLiteral("Millbrook"));
    QCOMPARE(fx.app->mhMainWnd->windowTitle(), EditorString(103) + QStringLiteral(" : Millbrook"));
    // A failed save keeps the loaded level's name.
    QVERIFY(SelectListedLevel(fx.app, QStringLiteral("Marsh")));
    // Marsh is not the current level, so Save asks first. OK lets the save start, and only its
    // result decides about the name.
    WhenModal([](QWidget* modal) { Box(modal)->button(QMessageBox::Ok)->click(); });
    fx.Click(kModeLevel, LevelId::kSave);
    fx.Finish(kTaskSaveLevel, E_FAIL);
    QCOMPARE(AnswerMessageBoxes().size(), qsizetype(1));
    QCOMPARE(fx.app->mLevelName, QStringLiteral("Millbrook"));
    QCOMPARE(fx.app->mhMainWnd->windowTitle(), EditorString(103) + QStringLiteral(" : Millbrook"));
}

// Two guards keep a second task from starting: the four level buttons are disabled while a task
// runs, and the app's own LoadLevel and SaveLevel ignore the request.
void LevelPanelsTest::NoSecondTask() {
    PanelFixture fx;
    fx.levels.Add(QStringLiteral("Millbrook"), 4, 1);
    QVERIFY(fx.Start(true));
    fx.engine.holdTasks = true;
    QVERIFY(SelectListedLevel(fx.app, QStringLiteral("Millbrook")));
    fx.Click(kModeLevel, LevelId::kOpen);
    QVERIFY(fx.app->TaskRunning());
    for (int id : {LevelId::kNew, LevelId::kOpen, LevelId::kSave, LevelId::kSaveAs})
        QVERIFY(!GetDlgItem(fx.Panel(kModeLevel), id)->isEnabled());
    fx.engine.Clear();
    // Called on the app directly, past the disabled buttons, so that the guard inside these
    // methods is what gets checked.
    fx.app->LoadLevel(fx.levels.First()->info);
    fx.app->SaveLevel(fx.levels.First()->info);
    QCOMPARE(fx.Calls({"LoadLevel", "SaveLevel", "CreateLevel"}), QStringList());
    fx.Finish(kTaskLoadLevel);
    // The end of the task has to enable all four buttons again, or the panel would stay locked.
    for (int id : {LevelId::kNew, LevelId::kOpen, LevelId::kSave, LevelId::kSaveAs})
        QVERIFY(GetDlgItem(fx.Panel(kModeLevel), id)->isEnabled());
}

// ---- new-map dialog

void LevelPanelsTest::NewMapOpeningState() {
    // Checks the values the dialog opens with and the text for each size. The dialog is rejected
    // at the end, so no level may be created.
    PanelFixture fx;
    fx.engine.styles = {u"summer", u"summer/village", u"winter"};
    QVERIFY(fx.Start(true));
    bool checked = false;
    OnDialog<NewMapDlg>([&](NewMapDlg* d) {
        QCOMPARE(d->windowTitle(), QStringLiteral("Nouvelle Carte"));
        // The number is padded to two characters, hence the leading blank. This is trackbar
        // position 2 in the table below.
        QCOMPARE(GetDlgItemText(d, NewMapId::kSizeText), QStringLiteral(" 4"));
        QCOMPARE(GetDlgItemText(d, NewMapId::kPlayersText), QStringLiteral("2"));
        // Players 1 and 2 open with different icons, 199 and 198, so the two do not start on the
        // same side.
        QCOMPARE(GetDlgItem(d, NewMapId::kSide1)->property("iconId").toInt(), 199);
        QCOMPARE(GetDlgItem(d, NewMapId::kSide1 + 1)->property("iconId").toInt(), 198);
        QVERIFY(GetDlgItem(d, NewMapId::kSide1)->isEnabled() && GetDlgItem(d, NewMapId::kSide1 + 1)->isEnabled());
        // The eight side buttons have consecutive ids from kSide1 to kSide1 + 7. With two players
        // the first two are enabled and the other six are not.
        for (int id = NewMapId::kSide1 + 2; id <= NewMapId::kSide1 + 7; ++id)
            QVERIFY(!GetDlgItem(d, id)->isEnabled());
        QCOMPARE(DlgItem<QDateEdit>(d, NewMapId::kDate)->date(), QDate(1941, 6, 22));
        QCOMPARE(DlgItem<QTimeEdit>(d, NewMapId::kTime)->time(), QTime(4, 0));
        QCOMPARE(DlgItem<QComboBox>(d, NewMapId::kStyle)->count(), 3);
        QCOMPARE(DlgItem<QComboBox>(d, NewMapId::kStyle)->currentText(), QStringLiteral("summer"));
        // The size field for every trackbar position.
        const char* sizes[4] = {" 1", " 2", " 4", " 8"};
        auto* size = DlgItem<QSlider>(d, NewMapId::kSize);
        for (int n = 0; n < 4; ++n) {
            size->setValue(n);
            // The handler gets the slider and reads the position from it, so the value must be set
            // before the call.
            d->NewMapScroll(size);
            QCOMPARE(GetDlgItemText(d, NewMapId::kSizeText), QString::fromLatin1(sizes[n]));
        }
        Shot(d, QStringLiteral("dialog_newmap"));
        // Set last: a failing QCOMPARE inside the lambda returns from the lambda only, so the flag
        // stays false if any check above did not hold.
        checked = true;
    });
    fx.Click(kModeLevel, LevelId::kNew);
    QVERIFY(checked);
    QCOMPARE(fx.Calls({"CreateLevel"}), QStringList());  // cancelled
}

// Raises the player count, changes some sides, lowers the count again and accepts. The count that
// reaches the engine must be the final one.
void LevelPanelsTest::NewMapPlayers() {
    PanelFixture fx;
    fx.engine.styles = {u"summer"};
    QVERIFY(fx.Start(true));
    OnDialog<NewMapDlg>(
        [&](NewMapDlg* d) {
            auto* players = DlgItem<CUpDown>(d, NewMapId::kPlayers);
            // Three steps up from the opening value of 2 give 5.
            for (int i = 0; i < 3; ++i)
                players->Nudge(true);
            QCOMPARE(GetDlgItemText(d, NewMapId::kPlayersText), QStringLiteral(" 5"));
            // Buttons kSide1 to kSide1 + 4 belong to the five players. Of the ids tested here, +2
            // to +4 must be enabled and +5 to +7 not.
            for (int id = NewMapId::kSide1 + 2; id <= NewMapId::kSide1 + 7; ++id)
                QCOMPARE(GetDlgItem(d, id)->isEnabled(), id <= NewMapId::kSide1 + 4);
            DlgItem<QAbstractButton>(d, NewMapId::kSide1 + 4)->click();  // player 5: side 1
            DlgItem<QAbstractButton>(d, NewMapId::kSide1 + 1)->click();  // player 2: 0 -> 1
            DlgItem<QAbstractButton>(d, NewMapId::kSide1 + 1)->click();  // and back to 0
            DlgItem<QAbstractButton>(d, NewMapId::kSide1)->click();      // player 1: 1 -> 0
            // Two steps down from 5 give 3, which disables the buttons of players 4 and 5 again.
            // Player 5's side was changed before, so a hidden player with a changed side is part
            // of the record.
            players->Nudge(false);
            players->Nudge(false);
            QCOMPARE(GetDlgItemText(d, NewMapId::kPlayersText), QStringLiteral(" 3"));
            QVERIFY(!GetDlgItem(d, NewMapId::kSide1 + 3)->isEnabled() &&
                    !GetDlgItem(d, NewMapId::kSide1 + 4)->isEnabled());
            DlgItem<QLineEdit>(d, NewMapId::kName)->setText(QStringLiteral("Neuf"));
            DlgItem<QLineEdit>(d, NewMapId::kHeightMap)->setText(QStringLiteral("HeightMaps\\hills.tga"));
        },
        true);
    // Held so that the task is certain to be running at the check below and the name is set only
    // by Finish.
    fx.engine.holdTasks = true;
    fx.Click(kModeLevel, LevelId::kNew);
    // Size 2 is the trackbar position the dialog opened with, not the 4 shown for it. Players is
    // 3, the count after the last step down.
    QCOMPARE(fx.Calls({"CreateLevel"}),
             QStringList({"CreateLevel(level \"Neuf\" mode 1 size 2 players 3 format 1)"}));
    // The record as the engine got it is checked through the engine's copy
    // in the recording: sides of hidden players are read too.
    QVERIFY(fx.app->TaskRunning());
    fx.Finish(kTaskCreateLevel);
    QCOMPARE(fx.app->mLevelName, QStringLiteral("Neuf"));
}

// A record with mode 0 turns the same dialog into Save as. Only the name may be edited, and the
// rest of the record must come through unchanged.
void LevelPanelsTest::NewMapRenameMode() {
    PanelFixture fx;
    QVERIFY(fx.Start(true));
    LevelInfo record{};
    record.mode = 0;
    record.players = 4;
    CopyWideText(record.name, 260, QStringLiteral("Old"));
    CopyWideText(record.style, 260, QStringLiteral("summer"));
    // The dialog keeps working on this record through the pointer and writes the name back into it
    // in NewMapRead, so the record has to outlive the dialog's use.
    NewMapDlg dialog(fx.app->mhMainWnd, &record);
    // A dialog of its own: its title, and the name with OK and Cancel alone.
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Enregistrer sous"));
    // The loops below go by isVisible, which is false for every child as long as the dialog itself
    // is not shown.
    dialog.show();
    QStringList shown;
    // Gathers what the user can see, so a control of the full dialog that was not hidden shows up
    // as an extra entry. Controls are listed by object name, and labels, which have none, by their
    // text.
    for (QWidget* w : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isVisible())
            shown << (w->objectName().isEmpty() ? qobject_cast<QLabel*>(w)->text() : w->objectName());
    // Sorting makes the comparison independent of the order in which the controls were created.
    // The expected list is written in sorted order for the same reason.
    shown.sort();
    QCOMPARE(shown, QStringList({ControlName(DialogId::kOk), ControlName(NewMapId::kName),
                                 ControlName(DialogId::kCancel), QStringLiteral("Nom")}));
    // A child's geometry is given in its parent's coordinates, so for direct children it can be
    // compared with the dialog's own rect. This catches a dialog shrunk too far for the controls
    // it still shows.
    for (QWidget* w : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isVisible())
            QVERIFY2(dialog.rect().contains(w->geometry()), qPrintable(w->objectName() + QStringLiteral(" is cut off")));
    QVERIFY(GetDlgItem(&dialog, NewMapId::kName)->isEnabled());
    DlgItem<QLineEdit>(&dialog, NewMapId::kName)->setText(QStringLiteral("Nouveau"));
    QVERIFY(dialog.NewMapRead());
    QCOMPARE(WideText(record.name), QStringLiteral("Nouveau"));
    // The record started with newFormat 0; reading the dialog sets it to 1 in this mode too.
    QCOMPARE(record.newFormat, 1);
    // The hidden controls must not write their values back. The player count stays at the 4 set
    // above, although the new-map dialog opens with 2, and the size stays 0 although it opens on
    // position 2.
    QCOMPARE(record.players, 4);
    QCOMPARE(WideText(record.style), QStringLiteral("summer"));
    QCOMPARE(record.sizeIndex, 0);
}

// The same listed name is handled in two ways: creating a level refuses it outright, while Save as
// offers to overwrite it.
void LevelPanelsTest::ExistingNames() {
    PanelFixture fx;
    fx.levels.Add(QStringLiteral("Millbrook"), 4, 1);
    fx.engine.styles = {u"summer"};
    QVERIFY(fx.Start(true));
    // A name that is not in the list, so Millbrook is not the current level and saving under it
    // has to ask.
    fx.app->mLevelName = QStringLiteral("Current");
    // Create refuses a listed name (letter case aside) and stays open.
    QString refusal;
    bool stayed = false;
    OnDialog<NewMapDlg>([&](NewMapDlg* d) {
        DlgItem<QLineEdit>(d, NewMapId::kName)->setText(QStringLiteral("millbrook"));
        // Registered from within the outer dialog's handler, just before the click that brings up
        // the box, so that it meets the box and not the dialog.
        WhenModal([&](QWidget* box) {
            refusal = Box(box)->text();
            Box(box)->accept();
        });
        DlgItem<QAbstractButton>(d, DialogId::kOk)->click();
        // Read after the box has been answered. A refused name must leave the dialog open for
        // another try.
        stayed = d->isVisible();
    });
    fx.Click(kModeLevel, LevelId::kNew);
    QVERIFY(stayed);
    QVERIFY2(refusal.contains(QStringLiteral("exists")), qPrintable(refusal));
    QCOMPARE(fx.Calls({"CreateLevel"}), QStringList());
    // Save as to a listed name asks the overwrite question: Cancel keeps the
    // dialog open, OK saves.
    QString question;
    OnDialog<NewMapDlg>([&](NewMapDlg* d) {
        DlgItem<QLineEdit>(d, NewMapId::kName)->setText(QStringLiteral("Millbrook"));
        WhenModal([&](QWidget* box) {
            question = Box(box)->text();
            Box(box)->button(QMessageBox::Cancel)->click();
        });
        DlgItem<QAbstractButton>(d, DialogId::kOk)->click();
        QVERIFY(d->isVisible());
        WhenModal([](QWidget* box) { Box(box)->button(QMessageBox::Ok)->click(); });
        // This OK saves and closes the dialog, which is why OnDialog tests for visibility before
        // it rejects.
        DlgItem<QAbstractButton>(d, DialogId::kOk)->click();
    });
    fx.Click(kModeLevel, LevelId::kSaveAs);
    QCOMPARE(question, EditorString(116));
    // Players is 0 and not the 4 of the listed Millbrook: Save as does not take over the listed
    // level's record. The format is 1, whereas Save over a listed level sends 0.
    QCOMPARE(fx.Calls({"SaveLevel"}), QStringList({"SaveLevel(level \"Millbrook\" mode 0 size 0 players 0 format 1)"}));
}

// A folder with files and an empty one get different messages, since the user may want to look
// into the first before choosing another name.
void LevelPanelsTest::FolderWithoutALevel_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("withFiles");
    QTest::addColumn<QString>("said");
    QTest::newRow("save as, files") << int(LevelId::kSaveAs) << true << QStringLiteral("holds files but no level");
    QTest::newRow("new, files") << int(LevelId::kNew) << true << QStringLiteral("holds files but no level");
    QTest::newRow("new, empty folder") << int(LevelId::kNew) << false << QStringLiteral("exists already (it is empty)");
}

// Works on a real folder in the asset tree, because the level list alone cannot tell that the name
// is taken: Stray is not listed.
void LevelPanelsTest::FolderWithoutALevel() {
    // A folder of World/ that holds no level: the dialog says why it cannot
    // take the name and stays open with what was typed in it.
    QFETCH(int, button);
    QFETCH(bool, withFiles);
    QFETCH(QString, said);
    const QString folder = AssetsDir() + QStringLiteral("/World/Stray");
    QVERIFY(QDir().mkpath(folder));
    // The destructor removes the folder on every way out, also when a failing QVERIFY returns
    // early, so later tests do not find it.
    struct Remove {
        QString path;
        ~Remove() { QDir(path).removeRecursively(); }
    } remove{folder};
    if (withFiles) {
        // The block closes the file through its destructor before the dialog looks at the folder.
        QFile kept(folder + QStringLiteral("/terrain.raw"));
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.write("kept");
    }
    PanelFixture fx;
    fx.levels.Add(QStringLiteral("Millbrook"), 4, 1);
    fx.engine.styles = {u"summer"};
    QVERIFY(fx.Start(true));
    fx.app->mLevelName = QStringLiteral("Millbrook");
    QString refusal;
    bool stayed = false;
    int players = 0;
    OnDialog<NewMapDlg>([&](NewMapDlg* d) {
        // Typed in lower case although the folder is Stray. The name must be recognised regardless
        // of case, and the message must show the folder as it is spelled on disk.
        DlgItem<QLineEdit>(d, NewMapId::kName)->setText(QStringLiteral("stray"));
        if (button == LevelId::kNew)
            DlgItem<CUpDown>(d, NewMapId::kPlayers)->Nudge(true);
        WhenModal([&](QWidget* box) {
            refusal = Box(box)->text();
            Box(box)->accept();
        });
        DlgItem<QAbstractButton>(d, DialogId::kOk)->click();
        stayed = d->isVisible();
        // Read after the refusal, to see that the entries were not reset.
        players = DlgItem<CUpDown>(d, NewMapId::kPlayers)->Position();
    });
    fx.engine.Clear();
    fx.Click(kModeLevel, button);
    QVERIFY(stayed);
    QVERIFY2(refusal.contains(said), qPrintable(refusal));
    QVERIFY2(refusal.contains(QDir::toNativeSeparators(folder)), qPrintable(refusal));
    // The step up made for a new map turns the opening 2 into 3, which must survive the refusal.
    // Save as has no visible player field and stays at 2.
    QCOMPARE(players, button == LevelId::kNew ? 3 : 2);
    QCOMPARE(fx.Calls({"CreateLevel", "SaveLevel"}), QStringList());
    QVERIFY(AnswerMessageBoxes().isEmpty());
}

// detail usually holds a path and reason what is wrong with it. In the last row there is no file:
// detail is the whole explanation, reason is empty, and the text must leave out "the file" and
// "is".
void LevelPanelsTest::FailureBoxNamesTheFileAndTheReason_data() {
    QTest::addColumn<int>("task");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("said");
    QTest::newRow("load") << int(kTaskLoadLevel) << QStringLiteral("World\\Marsh\\Triggers")
                          << QStringLiteral("is not a list of triggers")
                          << QStringLiteral("Loading the level failed: the file World/Marsh/Triggers is not a list "
                                            "of triggers.");
    QTest::newRow("save") << int(kTaskSaveLevel) << QStringLiteral("World\\Marsh\\Terrain\\Covers")
                          << QStringLiteral("is write-protected or not a file")
                          << QStringLiteral("Saving the level failed: the file World/Marsh/Terrain/Covers is "
                                            "write-protected or not a file.");
    QTest::newRow("no file") << int(kTaskCreateLevel) << QStringLiteral("a level of this name exists") << QString()
                             << QStringLiteral("Creating the level failed: a level of this name exists.");
}

// Every row starts a load, but the result names the task of the row. The opening words of the
// message therefore have to come from the result and not from the button that was pressed.
void LevelPanelsTest::FailureBoxNamesTheFileAndTheReason() {
    QFETCH(int, task);
    QFETCH(QString, detail);
    QFETCH(QString, reason);
    QFETCH(QString, said);
    PanelFixture fx;
    fx.levels.Add(QStringLiteral("Marsh"), 2, 0);
    QVERIFY(fx.Start(true));
    fx.engine.holdTasks = true;
    QVERIFY(SelectListedLevel(fx.app, QStringLiteral("Marsh")));
    fx.Click(kModeLevel, LevelId::kOpen);
    QVERIFY(fx.app->TaskRunning());
    // The result is built here and sent to the listener directly because Finish, as used
    // elsewhere, passes only a task number and a result code, with no detail or reason.
    EngineTaskResult result;
    result.task = task;
    result.result = E_FAIL;
    CopyWideText(result.detail, 260, detail);
    CopyWideText(result.reason, 260, reason);
    fx.engine.listener->OnTaskDone(result);
    // The wait allows the result to be handled after OnTaskDone has returned.
    QVERIFY(WaitUntil([&] { return !fx.app->TaskRunning(); }, 5000));
    const QStringList shown = AnswerMessageBoxes();
    QCOMPARE(shown.size(), qsizetype(1));
    // Only the beginning is compared, so that further text, such as the pointer to the log, may
    // follow.
    QVERIFY2(shown[0].startsWith(said), qPrintable(shown[0]));
    // The engine's paths use backslashes, the message must show slashes: "World\Marsh\Triggers"
    // becomes "World/Marsh/Triggers".
    QVERIFY2(!shown[0].contains(QLatin1Char('\\')), qPrintable(shown[0]));
    // The result code, E_FAIL here, must not appear in hexadecimal.
    QVERIFY2(!shown[0].contains(QStringLiteral("0x")), qPrintable(shown[0]));
}

// Browses twice with the same dialog object: first to a file inside the asset tree, then to one
// outside it.
void LevelPanelsTest::BrowseForAHeightMap() {
    // The file dialog opens on the asset tree's height maps; the chosen file
    // is named as the engine names asset files; the current folder stays.
    PanelFixture fx;
    QVERIFY(fx.Start(true));
    const QString cwd = QDir::currentPath();
    LevelInfo record{};
    record.mode = 1;
    record.players = 2;
    NewMapDlg dialog(fx.app->mhMainWnd, &record);
    QString start;
    WhenModal([&](QWidget* modal) {
        auto* files = qobject_cast<QFileDialog*>(modal);
        if (!files) {
            modal->close();
            return;
        }
        start = files->directory().absolutePath();
        files->selectFile(AssetsDir() + QStringLiteral("/HeightMaps/hills.tga"));
        // accept is protected in QFileDialog but public in QDialog. The call through the base
        // class is allowed and, being virtual, still runs the file dialog's version.
        static_cast<QDialog*>(files)->accept();
    });
    dialog.NewMapBrowse();
    // Both sides are made canonical, so links or ".." in either path do not make equal folders
    // look different.
    QCOMPARE(QDir(start).canonicalPath(), QDir(AssetsDir() + QStringLiteral("/HeightMaps")).canonicalPath());
    // The name is relative to the asset folder and uses a backslash, whatever separator the file
    // dialog returned.
    QCOMPARE(GetDlgItemText(&dialog, NewMapId::kHeightMap), QStringLiteral("HeightMaps\\hills.tga"));
    QCOMPARE(QDir::currentPath(), cwd);
    // A file outside the asset tree is refused with a message.
    QFile outside(cwd + QStringLiteral("/outside.tga"));
    QVERIFY(outside.open(QIODevice::WriteOnly));
    outside.write("x");
    outside.close();
    QString refusal;
    WhenModal([&](QWidget* modal) {
        auto* files = qobject_cast<QFileDialog*>(modal);
        if (!files) {
            modal->close();
            return;
        }
        files->selectFile(cwd + QStringLiteral("/outside.tga"));
        static_cast<QDialog*>(files)->accept();
        // Registered only after the file dialog has been accepted: the message box comes up once
        // NewMapBrowse has the chosen path, and this handler is meant for the box.
        WhenModal([&](QWidget* box) {
            refusal = Box(box)->text();
            Box(box)->accept();
        });
    });
    dialog.NewMapBrowse();
    QVERIFY(refusal.contains(QStringLiteral("asset tree")));
    // The refused choice leaves the earlier one in the field.
    QCOMPARE(GetDlgItemText(&dialog, NewMapId::kHeightMap), QStringLiteral("HeightMaps\\hills.tga"));
    QCOMPARE(QDir::currentPath(), cwd);
}

// Opens the generator four times: with its opening values, with text after the number, with no
// number at all, and cancelled. Count and check boxes reach the engine as one call, and only when
// the dialog is accepted.
void LevelPanelsTest::ObjectGenerator() {
    PanelFixture fx;
    QVERIFY(fx.Start(true));
    fx.Mode(kModeStaticObjects);
    bool opened = false;
    OnDialog<ObjectGeneratorDlg>(
        [&](ObjectGeneratorDlg* d) {
            opened = true;
            QCOMPARE(d->windowTitle(), QString::fromUtf8("Générateur d'Objets"));
            QCOMPARE(GetDlgItemText(d, GeneratorId::kCount), QStringLiteral("-1"));
            // The check boxes have consecutive ids from kLevelAxis to kAlongX, so the loop covers
            // them all.
            for (int id = GeneratorId::kLevelAxis; id <= GeneratorId::kAlongX; ++id)
                QVERIFY(!IsDlgButtonChecked(d, id));
        },
        true);
    fx.Click(kModeStaticObjects, ObjectsId::kGenerator);
    QVERIFY(opened);
    // The first argument is the count and the other three are the check boxes. The -1 the dialog
    // opens with is passed on as it is.
    QCOMPARE(fx.Calls({"GenerateObjects"}), QStringList({"GenerateObjects(-1, 0, 0, 0)"}));
    fx.engine.Clear();
    OnDialog<ObjectGeneratorDlg>(
        [&](ObjectGeneratorDlg* d) {
            // Leading blanks are skipped and reading stops at the first character that is not a
            // digit, so "  12 objets" counts as 12. The box ticked below sets the second of the
            // three flags.
            DlgItem<QLineEdit>(d, GeneratorId::kCount)->setText(QStringLiteral("  12 objets"));
            DlgItem<QAbstractButton>(d, GeneratorId::kIgnoreRelief)->click();
        },
        true);
    fx.Click(kModeStaticObjects, ObjectsId::kGenerator);
    QCOMPARE(fx.Calls({"GenerateObjects"}), QStringList({"GenerateObjects(12, 0, 1, 0)"}));
    fx.engine.Clear();
    // Text without a number reads as 0. It is not refused: the engine is still called, with a
    // count of 0.
    OnDialog<ObjectGeneratorDlg>(
        [&](ObjectGeneratorDlg* d) { DlgItem<QLineEdit>(d, GeneratorId::kCount)->setText("abc"); }, true);
    fx.Click(kModeStaticObjects, ObjectsId::kGenerator);
    QCOMPARE(fx.Calls({"GenerateObjects"}), QStringList({"GenerateObjects(0, 0, 0, 0)"}));
    fx.engine.Clear();
    OnDialog<ObjectGeneratorDlg>([&](ObjectGeneratorDlg*) {}, false);
    fx.Click(kModeStaticObjects, ObjectsId::kGenerator);
    QCOMPARE(fx.Calls({"GenerateObjects"}), QStringList());
}

// ---- SURFACE

void LevelPanelsTest::SurfaceMappings_data() {
    // The expected text is the last brush call after both sliders were moved, with its arguments
    // as the recording engine prints them.
    QTest::addColumn<int>("button");  // the mode button pressed
    QTest::addColumn<int>("radius");
    QTest::addColumn<int>("pressure");
    QTest::addColumn<QString>("call");
    // The paint radius runs in a straight line from 1.98 at position 0 to 50 at position 100:
    // position 30 gives 1.98 + 0.3 * 48.02 = 16.386. The second argument is the pressure divided
    // by 1000, so 100 gives 0.1.
    QTest::newRow("paint, default") << int(SurfaceId::kPaint) << 30 << 100 << "SetPaintBrush(16.386, 0.1)";
    QTest::newRow("paint, 0") << int(SurfaceId::kPaint) << 0 << 0 << "SetPaintBrush(1.98, 0)";
    QTest::newRow("paint, 100") << int(SurfaceId::kPaint) << 100 << 50 << "SetPaintBrush(50, 0.05)";
    // The height brush has a range of its own, from 2 to 25: position 50 gives 2 + 0.5 * 23 =
    // 13.5. For raising, the pressure is centred on 50, (30 - 50) / 10 = -2, so the lower half
    // digs and the upper half raises.
    QTest::newRow("raise, 30") << int(SurfaceId::kRaiseLower) << 50 << 30 << "SetHeightBrush(13.5, -2, 0)";
    QTest::newRow("flatten, 30") << int(SurfaceId::kFlatten) << 50 << 30 << "SetHeightBrush(13.5, -2, 2)";
    // Smoothing does not use the centred scale: the same pressure of 30 gives 1 where raise and
    // flatten give -2. The last argument tells the tools apart: 0 raise, 1 smooth, 2 flatten.
    QTest::newRow("smooth, 30") << int(SurfaceId::kSmooth) << 50 << 30 << "SetHeightBrush(13.5, 1, 1)";
    QTest::newRow("raise, 50") << int(SurfaceId::kRaiseLower) << 0 << 50 << "SetHeightBrush(2, 0, 0)";
    QTest::newRow("raise, 100") << int(SurfaceId::kRaiseLower) << 100 << 100 << "SetHeightBrush(25, 5, 0)";
}

void LevelPanelsTest::SurfaceMappings() {
    QFETCH(int, button);
    QFETCH(int, radius);
    QFETCH(int, pressure);
    QFETCH(QString, call);
    PanelFixture fx;
    QVERIFY(fx.Start(true));
    fx.Mode(kModeSurface);
    // The tool is chosen before the sliders are moved, because each tool brings back its own
    // slider positions and would undo them.
    fx.Click(kModeSurface, button);
    QWidget* panel = fx.Panel(kModeSurface);
    auto* r = DlgItem<QSlider>(panel, SurfaceId::kRadius);
    auto* p = DlgItem<QSlider>(panel, SurfaceId::kPressure);
    fx.engine.Clear();
    // The sliders as the user moves them: each move arms the brush again.
    r->setValue(radius);
    // HScroll is called by hand with the new position, as a scroll message would do it. The slider
    // is set first, so its value and the argument agree.
    static_cast<CPanel*>(panel)->HScroll(r, TB_THUMBPOSITION, radius);
    p->setValue(pressure);
    static_cast<CPanel*>(panel)->HScroll(p, TB_THUMBPOSITION, pressure);
    const QStringList brushes = fx.Calls({"SetPaintBrush", "SetHeightBrush"});
    // Guards the last() below, which must not be called on an empty list. The first move still
    // sends the old pressure, so only the last call holds both new values.
    QVERIFY(!brushes.isEmpty());
    QCOMPARE(brushes.last(), call);
}

// Goes through the panel's state in one run: map size, pressed buttons, sound list, slider
// positions per tool, and the two faces of the sound controls. The order matters, as each step
// starts from the buttons the one before left pressed.
void LevelPanelsTest::SurfacePanelState() {
    PanelFixture fx;
    fx.sounds.Add(QStringLiteral("birds"));
    fx.sounds.Add(QStringLiteral("river"));
    // The size index is an exponent: 2 gives 4x4 km, and 0, set further down, gives 1x1 km.
    fx.engine.levelInfo.sizeIndex = 2;
    QVERIFY(fx.Start(true));
    QWidget* panel = fx.Panel(kModeSurface);
    QCOMPARE(fx.Text(kModeSurface, SurfaceId::kMapSize), QStringLiteral("4x4 km"));
    // After a refresh only the painting button is pressed.
    QVERIFY(fx.Checked(kModeSurface, SurfaceId::kPaint));
    for (int id : {SurfaceId::kSounds, SurfaceId::kRaiseLower, SurfaceId::kFlatten, SurfaceId::kSmooth})
        QVERIFY(!fx.Checked(kModeSurface, id));
    // Two refreshes: every sound once.
    fx.app->UpdateTaskState(true);
    // The list has to be emptied before it is filled again, or the second refresh would show four
    // rows for the two sounds.
    QCOMPARE(DlgItem<QTreeWidget>(panel, SurfaceId::kSoundList)->topLevelItemCount(), 2);
    fx.engine.levelInfo.sizeIndex = 0;
    fx.app->UpdateTaskState(true);
    QCOMPARE(fx.Text(kModeSurface, SurfaceId::kMapSize), QStringLiteral("1x1 km"));
    // Each sub-mode keeps its own slider positions.
    fx.Mode(kModeSurface);
    auto* r = DlgItem<QSlider>(panel, SurfaceId::kRadius);
    // Painting starts with a radius of 30 and raising with 50. The 70 set for painting must
    // neither show up under raising nor be lost by going there and back.
    QCOMPARE(r->value(), 30);
    r->setValue(70);
    static_cast<CPanel*>(panel)->HScroll(r, TB_THUMBPOSITION, 70);
    fx.Click(kModeSurface, SurfaceId::kRaiseLower);
    QCOMPARE(r->value(), 50);
    fx.Click(kModeSurface, SurfaceId::kPaint);
    QCOMPARE(r->value(), 70);
    // The sound controls, and back.
    fx.Click(kModeSurface, SurfaceId::kSounds);
    // Sub-mode 3 is the sound mode: the brush sliders give way to the sound controls.
    QCOMPARE(fx.app->mSurfaceMode, 3);
    QVERIFY(!GetDlgItem(panel, SurfaceId::kRadius)->isVisible());
    QVERIFY(GetDlgItem(panel, SurfaceId::kPlaceSound)->isVisible());
    QVERIFY(GetDlgItem(panel, SurfaceId::kPeriod)->isVisible());  // pick mode
    // The button switches between picking and placing. Picking shows the fields of a placed
    // emitter, placing shows the list of sounds to choose from.
    fx.Click(kModeSurface, SurfaceId::kPlaceSound);               // place mode
    QVERIFY(GetDlgItem(panel, SurfaceId::kSoundList)->isVisible());
    QVERIFY(!GetDlgItem(panel, SurfaceId::kPeriod)->isVisible());
    Shot(fx.app->mhMainWnd, QStringLiteral("panel_surface_sounds"));
    fx.engine.Clear();
    // Entering the mode with the sound sub-mode set: mask 128, no brush.
    fx.Mode(kModeLevel);
    fx.Mode(kModeSurface);
    QCOMPARE(fx.Calls({"SetEditMask", "SetPaintBrush", "SetHeightBrush"}),
             QStringList({"SetEditMask(1)", "SetEditMask(128)"}));
    // Delete outside the sound sub-mode does nothing.
    fx.Click(kModeSurface, SurfaceId::kPaint);
    fx.engine.Clear();
    // Called on the app directly. The level and the surface mode are right for deleting, so only
    // the paint sub-mode is there to stop it.
    fx.app->OnKeyDown(VK_DELETE, 1);
    QCOMPARE(fx.Calls({"DeleteSelectedSound"}), QStringList());
    Shot(fx.app->mhMainWnd, QStringLiteral("panel_surface"));
}

void LevelPanelsTest::SurfaceMaterialsAndErase() {
    PanelFixture fx;
    QVERIFY(fx.Start(true));
    fx.Mode(kModeSurface);
    fx.engine.Clear();
    fx.Click(kModeSurface, SurfaceId::kMaterial3);
    // The two calls count differently: the brush materials start at 1, with 0 used for erasing,
    // and the previews start at 0. The third button therefore sends 3 and asks for preview 2.
    QCOMPARE(fx.Calls({"SelectBrushMaterial", "GetMaterialPreview"}),
             QStringList({"SelectBrushMaterial(3)", "GetMaterialPreview(2)"}));
    // The mask drops the alpha byte, so only the colour is compared.
    QCOMPARE(fx.app->mhPreviewWnd->Image().pixel(5, 5) & 0xFFFFFF, 80u);
    fx.Click(kModeSurface, SurfaceId::kMaterial2);
    fx.engine.Clear();
    fx.Click(kModeSurface, SurfaceId::kErase);  // erase on
    // Switching erase on sends the chosen material and then 0. The last call counts, so the brush
    // ends on 0.
    QCOMPARE(fx.Calls({"SelectBrushMaterial"}), QStringList({"SelectBrushMaterial(2)", "SelectBrushMaterial(0)"}));
    fx.engine.Clear();
    fx.Click(kModeSurface, SurfaceId::kErase);  // erase off
    // The material chosen before erasing is remembered and comes back when erase is switched off.
    QCOMPARE(fx.Calls({"SelectBrushMaterial"}), QStringList({"SelectBrushMaterial(2)"}));
    // Without a level, material choices are ignored.
    fx.engine.ready = false;
    fx.engine.Clear();
    fx.Click(kModeSurface, SurfaceId::kMaterial4);
    QCOMPARE(fx.Calls({"SelectBrushMaterial", "GetMaterialPreview"}), QStringList());
}

// Follows the period and dispersion fields in both directions: from the fields into the sound's
// record when placing, and from the picked emitter into the fields when picking.
void LevelPanelsTest::EmitterFields() {
    PanelFixture fx;
    SoundEmitterInfo* birds = fx.sounds.Add(QStringLiteral("birds"));
    QVERIFY(fx.Start(true));
    fx.Mode(kModeSurface);
    auto* panel = static_cast<SurfacePanel*>(fx.Panel(kModeSurface));
    fx.Click(kModeSurface, SurfaceId::kSounds);
    auto* period = DlgItem<QLineEdit>(panel, SurfaceId::kPeriod);
    // A negative delta adds 0.5 and a positive one takes 0.5 away, with 0.25 as the lowest value.
    // So 0.30 - 0.5 is raised to 0.25, while 0.10 + 0.5 gives 0.60. Text that is no number counts
    // as 0, and 0 - 0.5 ends at 0.25 too.
    const struct {
        const char* text;
        int delta;
        const char* shown;
    } nudges[] = {{"60.00", -1, "60.50"}, {"0.30", 1, "0.25"}, {"0.10", -1, "0.60"}, {"abc", 1, "0.25"}};
    for (const auto& n : nudges) {
        period->setText(QString::fromLatin1(n.text));
        // The id is that of the up-down control; the text that changes is in the period field
        // beside it.
        panel->NudgeField(SurfaceId::kPeriodUpDown, n.delta);
        QCOMPARE(period->text(), QString::fromLatin1(n.shown));
    }
    // Place mode: the selected sound's record takes the fields, cut to
    // whole numbers, and goes to the engine.
    fx.Click(kModeSurface, SurfaceId::kPlaceSound);
    QCOMPARE(fx.app->mSoundPickMode, 0);
    auto* list = DlgItem<QTreeWidget>(panel, SurfaceId::kSoundList);
    list->topLevelItem(0)->setSelected(true);
    // Both values have a fraction that must be cut and not rounded: 60.50 becomes 60 and 12.9
    // becomes 12, where rounding would give 13.
    period->setText(QStringLiteral("60.50"));
    DlgItem<QLineEdit>(panel, SurfaceId::kDispersion)->setText(QStringLiteral("12.9"));
    fx.engine.Clear();
    fx.app->mMode = kModeSurface;
    QCOMPARE(fx.app->OnButtonDown(1, 3, 4), 0);
    QCOMPARE(fx.Calls({"PlaceSound"}), QStringList({"PlaceSound(1, 3, 4, sound \"birds\" 0 60 12)"}));
    // birds points at the record in the fixture's sound list. The fields are stored in that record
    // itself and not only in what the engine is sent.
    QCOMPARE(birds->period, 60);
    QCOMPARE(birds->dispersion, 12);
    // Pick mode shows what the engine picked.
    fx.Click(kModeSurface, SurfaceId::kPlaceSound);
    CopyWideText(fx.engine.picked.name, 260, QStringLiteral("river"));
    fx.engine.picked.period = 30;
    fx.engine.picked.dispersion = 5;
    // Makes the engine report that the click found an emitter; its data is what was put into
    // picked above.
    fx.engine.answers[QStringLiteral("PickSound")] = 1;
    fx.app->OnButtonDown(1, 3, 4);
    // Whole numbers from the record are shown with two decimals, the same form the up-down control
    // writes.
    QCOMPARE(period->text(), QStringLiteral("30.00"));
    QCOMPARE(fx.Text(kModeSurface, SurfaceId::kDispersion), QStringLiteral("5.00"));
    QCOMPARE(fx.Text(kModeSurface, SurfaceId::kEmitterName), QStringLiteral("river"));
    // Play and stop.
    fx.engine.Clear();
    fx.Click(kModeSurface, SurfaceId::kPlay);
    fx.Click(kModeSurface, SurfaceId::kStop);
    // Stop uses the same call as play, with null in place of a sound.
    QCOMPARE(fx.Calls({"PlaySoundPreview"}), QStringList({"PlaySoundPreview(selected)", "PlaySoundPreview(null)"}));
}

// ---- static objects

void LevelPanelsTest::StaticObjectsRandomPick() {
    // Builds a mesh tree with the folder HOUSES, holding barn, mill and the folder RUINS with
    // wall, and with crate at the top level. The steps below build on each other's marks and
    // button states.
    PanelFixture fx;
    NameTreeNode* houses = fx.meshes.Folder(nullptr, u"HOUSES");
    fx.meshes.Leaf(houses, u"barn", u"Models\\barn.x");
    fx.meshes.Leaf(houses, u"mill", u"Models\\mill.x");
    NameTreeNode* ruins = fx.meshes.Folder(houses, u"RUINS");
    fx.meshes.Leaf(ruins, u"wall", u"Models\\wall.x");
    fx.meshes.Leaf(nullptr, u"crate", u"Models\\crate.x");
    QVERIFY(fx.Start(true));
    fx.Mode(kModeStaticObjects);
    auto* tree = DlgItem<QTreeWidget>(fx.Panel(kModeStaticObjects), ObjectsId::kNameTree);
    QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("HOUSES"));
    // RUINS comes first although it was added after barn and mill: folders are listed before the
    // leaves beside them.
    QCOMPARE(tree->topLevelItem(0)->child(0)->text(0), QStringLiteral("RUINS"));
    // A checked folder: random pick collects every leaf below and checks them.
    tree->topLevelItem(0)->setCheckState(0, Qt::Checked);
    fx.Click(kModeStaticObjects, ObjectsId::kRandomPick);
    // The three names are barn, mill and wall. The folders are not counted, and crate lies outside
    // the checked folder.
    QCOMPARE(fx.app->mRandomNames.size(), size_t(3));
    // A std::function, because the lambda has to call itself by name to go down into the
    // subfolders.
    std::function<void(QTreeWidgetItem*)> allChecked = [&](QTreeWidgetItem* item) {
        for (int i = 0; i < item->childCount(); ++i) {
            QCOMPARE(item->child(i)->checkState(0), Qt::Checked);
            allChecked(item->child(i));
        }
    };
    allChecked(tree->topLevelItem(0));
    QCOMPARE(tree->topLevelItem(1)->checkState(0), Qt::Unchecked);
    Shot(fx.app->mhMainWnd, QStringLiteral("panel_static_objects"));
    // One checked leaf: every placement places it, whatever is selected.
    fx.Click(kModeStaticObjects, ObjectsId::kRandomPick);  // off
    QVERIFY(fx.app->mRandomNames.empty());
    // Switching the random pick off empties the names but leaves the check marks, so the marks are
    // cleared separately before crate is checked alone.
    fx.Click(kModeStaticObjects, ObjectsId::kClearMarks);  // clear the marks
    tree->topLevelItem(1)->setCheckState(0, Qt::Checked);
    fx.Click(kModeStaticObjects, ObjectsId::kRandomPick);
    QCOMPARE(fx.app->mRandomNames.size(), size_t(1));
    fx.Click(kModeStaticObjects, ObjectsId::kPlace);  // placement mode
    QCOMPARE(fx.app->mObjectSelectMode, 0);
    // Selects a leaf under HOUSES, since child 0 is the folder RUINS. The selection differs from
    // the checked crate, which shows that the random pick takes precedence.
    tree->topLevelItem(0)->child(1)->setSelected(true);
    fx.engine.answers[QStringLiteral("PlaceObject")] = 1;
    fx.engine.Clear();
    // With one name to choose from the random pick has a fixed result, so the calls can be
    // compared exactly.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(fx.app->OnButtonDown(1, 10, 10), 1);
    QCOMPARE(fx.Calls({"PlaceObject"}), QStringList(3, QStringLiteral("PlaceObject(\"crate\", object 0 0 0 0 0)")));
    // A refresh (after every task) rebuilds the tree: the marks and the
    // random pick stay, and the pick takes its names from the new tree.
    fx.app->UpdateTaskState(true);
    fx.Mode(kModeStaticObjects);
    QVERIFY(fx.Checked(kModeStaticObjects, ObjectsId::kRandomPick));
    QCOMPARE(fx.app->mRandomPick, 1);
    QCOMPARE(tree->topLevelItem(1)->checkState(0), Qt::Checked);
    // The old tree items are gone after the rebuild, so the marks have to be carried over by
    // something other than the items themselves.
    QCOMPARE(fx.app->mRandomNames, std::vector<std::u16string>{u"crate"});
    fx.Click(kModeStaticObjects, ObjectsId::kPlace);  // the rebuild returned to selection mode
    fx.engine.Clear();
    QCOMPARE(fx.app->OnButtonDown(1, 10, 10), 1);
    QCOMPARE(fx.Calls({"PlaceObject"}), QStringList(QStringLiteral("PlaceObject(\"crate\", object 0 0 0 0 0)")));
    // Another category has marks of its own; coming back finds these again.
    fx.Click(kModeStaticObjects, ObjectsId::kTrees);
    // No tree is marked in this category, so there is nothing to pick from. The random pick button
    // stays pressed all the same.
    QVERIFY(fx.app->mRandomNames.empty());
    QVERIFY(fx.Checked(kModeStaticObjects, ObjectsId::kRandomPick));
    fx.Click(kModeStaticObjects, ObjectsId::kMeshObjects);
    QCOMPARE(fx.app->mRandomNames, std::vector<std::u16string>{u"crate"});
}

// Walks through the category switch, the state and flag buttons in selection and in placement
// mode, and the display of a selected object. The flags set early on stay in force and appear in
// the later calls.
void LevelPanelsTest::StaticObjectsCategoryAndFlags() {
    PanelFixture fx;
    fx.meshes.Leaf(nullptr, u"crate", u"Models\\crate.x");
    fx.trees.Leaf(nullptr, u"oak", u"Trees\\oak.tree");
    QVERIFY(fx.Start(true));
    fx.Mode(kModeStaticObjects);
    QWidget* panel = fx.Panel(kModeStaticObjects);
    auto* tree = DlgItem<QTreeWidget>(panel, ObjectsId::kNameTree);
    fx.Click(kModeStaticObjects, ObjectsId::kPlace);
    QCOMPARE(fx.app->mObjectSelectMode, 0);
    // Category 1: the tree is rebuilt, placement off.
    fx.Click(kModeStaticObjects, ObjectsId::kTrees);
    QCOMPARE(fx.app->mObjectCategory, 1);
    QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("oak"));
    QVERIFY(!fx.Checked(kModeStaticObjects, ObjectsId::kPlace));
    // Mode 1 is selection and 0 is placement. Changing the category always returns to selection,
    // since the name chosen for placing belonged to the old tree.
    QCOMPARE(fx.app->mObjectSelectMode, 1);
    // Selection mode: a state button sends state and flags to the selection.
    fx.engine.Clear();
    fx.Click(kModeStaticObjects, ObjectsId::kVehicleAreas);  // vehicle flag on
    fx.Click(kModeStaticObjects, ObjectsId::kDamaged);       // damaged
    // Each click sends the whole record. The fourth number is the vehicle flag and the second the
    // damage state, and the second call still carries the flag set by the first.
    QCOMPARE(fx.Calls({"SetSelectedObject"}),
             QStringList({"SetSelectedObject(object 0 0 0 1 0)", "SetSelectedObject(object 0 1 0 1 0)"}));
    // Placement mode: nothing sent; the record carries the flags, the soldier
    // flag from its button and the vehicle flag from its own.
    fx.Click(kModeStaticObjects, ObjectsId::kPlace);
    fx.engine.Clear();
    fx.Click(kModeStaticObjects, ObjectsId::kSoldierAreas);
    QCOMPARE(fx.Calls({"SetSelectedObject"}), QStringList());
    tree->topLevelItem(0)->setSelected(true);
    fx.app->mMode = kModeStaticObjects;
    fx.app->OnButtonDown(1, 5, 5);
    // The leading 1 goes with category 1; the crate of category 0 was placed with 0 there. Damage
    // state and vehicle flag are left from the clicks made in selection mode, and the last 1 is
    // the soldier flag.
    QCOMPARE(fx.Calls({"PlaceObject"}), QStringList({"PlaceObject(\"oak\", object 1 1 0 1 1)"}));
    // The selected object's state and flags shown.
    fx.Click(kModeStaticObjects, ObjectsId::kPlace);  // selection mode
    // Chosen to differ from what the buttons show at this point: the vehicle flag is on and must
    // go off, the opaque flag is off and must come on, and the state moves from damaged to
    // destroyed.
    fx.engine.object.damageState = 2;
    fx.engine.object.opaqueAreas = 1;
    fx.engine.object.vehicleAreas = 0;
    fx.engine.object.soldierAreas = 1;
    fx.engine.answers[QStringLiteral("GetSelectedObject")] = 1;
    fx.app->OnButtonDown(1, 5, 5);
    QVERIFY(fx.Checked(kModeStaticObjects, ObjectsId::kDestroyed));
    QVERIFY(fx.Checked(kModeStaticObjects, ObjectsId::kOpaqueAreas));
    QVERIFY(!fx.Checked(kModeStaticObjects, ObjectsId::kVehicleAreas));
    QVERIFY(fx.Checked(kModeStaticObjects, ObjectsId::kSoldierAreas));
    // The area mask, the editor flag and grouping.
    fx.engine.Clear();
    fx.Click(kModeStaticObjects, ObjectsId::kShowAreas);
    fx.Click(kModeStaticObjects, ObjectsId::kEditorFlag);
    fx.Click(kModeStaticObjects, ObjectsId::kGroup);
    QCOMPARE(fx.Calls({"SetEditMask", "SetEditorFlag", "ToggleGroup"}),
             QStringList({"SetEditMask(40)", "SetEditorFlag(1)", "ToggleGroup()"}));
    // Folders and nothing selected place nothing.
    tree->clearSelection();
    // Placement mode is set directly, so that the missing selection is the only thing that keeps
    // an object from being placed.
    fx.app->mObjectSelectMode = 0;
    QCOMPARE(fx.app->PlaceSelectedObject(tree), 0);
}


// The names the new-map dialog refuses: on the real engine, none leaves a
// folder or file behind.
class RefusedNamesTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the first test, so all rows share one running editor. The tests therefore
    // check that mApp is set and that no task is left running.
    void initTestCase() { mApp = StartEditor(); }
    // Ends the editor's scope after the last test instead of waiting for the destructor of the
    // test object.
    void cleanupTestCase() { mScope.reset(); }
    void Refused_data();
    void Refused();
    void LongestNamesAreCreatedListedSavedAndLoaded();

private:
    // Created with the test object, so the scope exists before initTestCase starts the editor.
    std::unique_ptr<AppScope> mScope = std::make_unique<AppScope>();
    CEditorApp* mApp = nullptr;
};

// ---- refused names, on the real engine

void RefusedNamesTest::Refused_data() {
    // reason is only a part of the message, enough to tell which rule refused the name.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");  // a part of the refusal shown
    QTest::newRow("empty") << "" << "empty";
    QTest::newRow("blanks") << "   " << "blank";
    QTest::newRow("slash") << "a/b" << "'/'";
    QTest::newRow("backslash") << "a\\b" << "'\\'";
    QTest::newRow("dot dot") << ".." << "'.'";
    QTest::newRow("dot") << "." << "'.'";
    // The name breaks two rules, with dots and with backslashes; the row expects the message to
    // name the dot.
    QTest::newRow("climbing") << "..\\..\\Work" << "'.'";
    QTest::newRow("colon") << "C:level" << "':'";
    QTest::newRow("double quote") << "say \"hi\"" << "'\"'";
    QTest::newRow("quote") << "l'eau" << "'''";
    QTest::newRow("tab") << "a\tb" << "control";
    QTest::newRow("newline") << "a\nb" << "control";
    // Too long by both limits, 260 characters and 260 bytes. The message must name the character
    // limit: 259 characters and a terminator fill the 260 places of a name field.
    QTest::newRow("260 characters") << QString(260, QLatin1Char('x')) << "259 characters";
    QTest::newRow("trailing blank") << "name " << "blank";
    QTest::newRow("leading blank") << " name" << "blank";
    // The level list could not tell "<name>.xml" from another file's.
    QTest::newRow("a dot inside") << "Fen.wick" << "'.'";
    // Beside the level's folder, "<name>.editor.xml" and a save's temporary
    // of it must fit the 255 bytes of a file name.
    QTest::newRow("221 bytes") << QString(221, QLatin1Char('x')) << "220 bytes";
    // The limit counts bytes and not characters: this character takes three bytes in UTF-8, so 74
    // of them make 222, over the limit of 220.
    QTest::newRow("222 bytes in 74 characters") << QString(74, QChar(0x4E2D)) << "220 bytes";
}

// Checks each name twice: through CheckLevelName alone and through the dialog, which must show the
// same text, stay open and start no task.
void RefusedNamesTest::Refused() {
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QVERIFY2(NewMapDlg::CheckLevelName(name).contains(reason), qPrintable(NewMapDlg::CheckLevelName(name)));
    CEditorApp* app = mApp;
    QVERIFY(app);
    // Taken before the attempt and compared with a second listing afterwards. entryList sorts by
    // name, so equal contents give equal lists.
    const QStringList before = QDir(AssetsDir() + QStringLiteral("/World")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    bool stayed = false;
    QString refusal;
    OnDialog<NewMapDlg>([&](NewMapDlg* d) {
        DlgItem<QLineEdit>(d, NewMapId::kName)->setText(name);
        WhenModal([&](QWidget* box) {
            refusal = Box(box)->text();
            Box(box)->accept();
        });
        DlgItem<QAbstractButton>(d, DialogId::kOk)->click();
        stayed = d->isVisible();
    });
    app->SetMode(kModeButtonId);
    DlgItem<QAbstractButton>(app->Panel(kModeLevel), LevelId::kNew)->click();
    QVERIFY(stayed);
    QCOMPARE(refusal, NewMapDlg::CheckLevelName(name));
    QVERIFY(!app->TaskRunning());
    const QStringList after = QDir(AssetsDir() + QStringLiteral("/World")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    QCOMPARE(after, before);
    // Looks one level above the asset folder as well, where a name that climbs with ".." could
    // have left something.
    QVERIFY(QDir(AssetsDir() + QStringLiteral("/..")).entryList({QStringLiteral("*")}, QDir::Dirs | QDir::NoDotAndDotDot) ==
            QStringList({QStringLiteral("Assets"), QStringLiteral("Work")}));
}

// The longest names the dialog takes, in bytes and in characters: created,
// listed, saved under such a name, saved and loaded on the real engine. The
// save-as dialog refuses a dot as the new-map dialog does.
void RefusedNamesTest::LongestNamesAreCreatedListedSavedAndLoaded() {
    // The first name has 220 characters of one byte. The second has 73 of three bytes and one of a
    // single byte, 219 + 1 = 220, so both lie exactly on the limit that Refused_data oversteps by
    // one or two bytes.
    CEditorApp* app = mApp;
    QVERIFY(app);
    const QString first(220, QLatin1Char('x'));
    const QString second = QString(73, QChar(0x4E2D)) + QLatin1Char('n');  // 220 bytes as UTF-8
    for (const QString& name : {first, second})
        QVERIFY2(NewMapDlg::CheckLevelName(name).isEmpty(), qPrintable(NewMapDlg::CheckLevelName(name)));
    const QString world = AssetsDir() + QStringLiteral("/World/");
    // A level is a folder in World plus two files beside it, "<name>.xml" and "<name>.editor.xml",
    // so all three are removed.
    auto remove = [&world](const QString& name) {
        QDir(world + name).removeRecursively();
        for (const char* suffix : {".xml", ".editor.xml"})
            QFile::remove(world + name + QLatin1String(suffix));
    };

    NewMapInput input;
    input.name = first;
    const TaskOutcome created = CreateLevelThroughDialog(app, input);
    QVERIFY2(created.Ok(), qPrintable(created.failures.join(QLatin1Char('\n'))));
    // Selecting the row also proves that the list shows the new level under its full name.
    QVERIFY(SelectListedLevel(app, first));

    // Save as: a dot is refused, the dialog staying open; then the other name.
    app->SetMode(kModeButtonId + kModeLevel);
    QString refusal;
    bool stayed = false;
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<NewMapDlg*>(modal);
        if (!dialog)
            return;
        DlgItem<QLineEdit>(dialog, 1001)->setText(QStringLiteral("Fen.wick"));
        // Meets the refusal box of the first OK. The second OK below needs no handler, since the
        // second name is neither listed nor refused.
        WhenModal([&](QWidget* box) {
            refusal = Box(box)->text();
            Box(box)->accept();
        });
        DlgItem<QAbstractButton>(dialog, 1)->click();
        stayed = dialog->isVisible();
        // Typed into the same dialog after the refusal, so the save starts only if the refused
        // name left the dialog usable.
        DlgItem<QLineEdit>(dialog, 1001)->setText(second);
        DlgItem<QAbstractButton>(dialog, 1)->click();
    });
    // RunTask makes the click and waits for the task, so the modal handler above has to be in
    // place before it.
    const TaskOutcome savedAs = RunTask(app, [&] { DlgItem<QAbstractButton>(app->Panel(kModeLevel), 1012)->click(); });
    QVERIFY(stayed);
    QVERIFY2(refusal.contains(QStringLiteral("'.'")), qPrintable(refusal));
    // The refused name must not have reached the disk before the second name was entered.
    QVERIFY(!QFile::exists(world + QStringLiteral("Fen.wick.xml")));
    QVERIFY2(savedAs.Ok(), qPrintable(savedAs.failures.join(QLatin1Char('\n'))));
    QVERIFY(SelectListedLevel(app, second));

    // Both levels are loaded and saved again, which goes through the long file names once for
    // reading and once for overwriting.
    for (const QString& name : {first, second}) {
        const TaskOutcome loaded = LoadListed(app, name);
        QVERIFY2(loaded.Ok(), qPrintable(loaded.failures.join(QLatin1Char('\n'))));
        QCOMPARE(app->mLevelName, name);
        const TaskOutcome saved = SaveCurrent(app, name);
        QVERIFY2(saved.Ok(), qPrintable(saved.failures.join(QLatin1Char('\n'))));
    }
    remove(first);
    remove(second);
}

// Both classes are declared in a .cpp file with Q_OBJECT, so their meta-object code comes from the
// .moc included below, which has to follow the class definitions.
EDITOR_TEST_CLASS(LevelPanelsTest);
EDITOR_TEST_CLASS(RefusedNamesTest);
#include "test_level_panels.moc"
