// Damaged levels and failed saves through the GUI on the real engine. Each
// bad level is a copy of the sample level with one fault; loading it shows
// an error naming the file, the editor keeps running, the level open before
// stays usable and nothing on disk changes. A save in which one file cannot
// be written (each of the level's files in turn) leaves the old level
// byte-identical and loadable, and names the file.
#include <QRegularExpression>

#include <functional>

#include "Editor/ControlIds.h"
#include "Editor/EditorDefs.h"
#include "Editor/Panels.h"
#include "Engine/interface/LevelSave.h"
#include "LevelFilesOnDisk.h"
#include "MainRoad.h"

using namespace etest;

// Both tests drive the same editor panels a user does and judge the result by the error texts
// collected and by comparing files before and after. Q_OBJECT in a source file is why the moc
// output is included at the end.
class BadLevelsTest : public QObject {
    Q_OBJECT
private slots:
    void BadLevelsShowTheFileAndKeepTheOpenLevel();
    void FailedSaveKeepsTheOldLevel();
};

namespace {

// Every file below World/, for "nothing on disk changes".
LevelFiles WorldFiles() {
    LevelFiles files;
    const QDir world(AssetsDir() + QStringLiteral("/World"));
    // Hidden files are included, so a leftover dot file counts as a change. Folders themselves are
    // not listed, so a new empty folder goes unnoticed.
    QDirIterator it(world.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(world.relativeFilePath(path), FileBytes(path));
    }
    return files;
}

// Replaces the whole file; a short write counts as failure. The file is closed on return, so a
// read that follows sees the new bytes.
bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A copy of the sample level under another name: its folder and its
// description, whose level path names the new folder.
bool CopySample(const QString& name) {
    const QString world = AssetsDir() + QStringLiteral("/World/");
    const QString sample = QString::fromLatin1(kSampleLevel);
    QByteArray description = FileBytes(world + sample + QStringLiteral(".xml"));
    if (description.isEmpty())
        return false;
    // The trailing backslash limits the replacement to places where the name is a folder in a
    // path; the bare name elsewhere in the description stays.
    description.replace(sample.toUtf8() + "\\", name.toUtf8() + "\\");
    if (!WriteBytes(world + name + QStringLiteral(".xml"), description))
        return false;
    QDirIterator it(world + sample, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        // Cuts the sample's root off the path: world + sample + "/Terrain/mask.bmp" leaves
        // "/Terrain/mask.bmp", which already starts with its slash.
        const QString to = world + name + from.mid(world.size() + sample.size());
        // QFile::copy creates no folders, and it refuses to overwrite, so the target name must not
        // have been used before.
        QDir().mkpath(QFileInfo(to).path());
        if (!QFile::copy(from, to))
            return false;
    }
    return true;
}

// One row of the table: a copy to make, the fault to put into it, and what the error must then
// contain.
struct BadLevel {
    // Serves as folder name, description file name and list entry, so it must be unique in World/.
    const char* name;
    const char* file;  // the file the error must name
    // Runs on the finished copy before the editor starts. False means the fault could not be
    // applied, which ends the test instead of letting an undamaged level pass for a bad one.
    std::function<bool(const QString& folder, const QString& description)> damage;
    // Rows that leave it out get null, and only the file name is checked for them.
    const char* reason = nullptr;  // what the error must say of it, when told
};

const BadLevel kBadLevels[] = {
    {"BadHeights", "heightmap.raw",
     [](const QString& folder, const QString&) {
         const QString path = folder + QStringLiteral("/Terrain/heightmap.raw");
         // Cuts the heights short. This needs a sample file of more than 5000 bytes, because
         // left() returns a shorter one whole.
         return WriteBytes(path, FileBytes(path).left(5000));
     }},
    {"BadDecals", "Decals.xml",
     [](const QString& folder, const QString&) {
         // Not well-formed XML: the ROAD tag is never closed and a second markup start stands
         // inside it.
         return WriteBytes(folder + QStringLiteral("/Terrain/Decals.xml"), "<DECAL_SET>\r\n<ROAD name=\"x\" <<\r\n");
     }},
    {"BadMask", "mask.bmp",
     [](const QString& folder, const QString&) { return QFile::remove(folder + QStringLiteral("/Terrain/mask.bmp")); }},
    {"BadObjects", "objects",
     [](const QString& folder, const QString&) {
         const QString path = folder + QStringLiteral("/Terrain/objects");
         QByteArray bytes = FileBytes(path);
         if (bytes.size() < 64)
             return false;
         // Shortens and garbles at once: 90 bytes become 60, and the loop then overwrites offsets
         // 16, 23, 30 and so on up to 58. The first 16 bytes stay intact.
         bytes.truncate(bytes.size() * 2 / 3);
         for (int i = 16; i < bytes.size(); i += 7)
             bytes[i] = char(0xFF);
         return WriteBytes(path, bytes);
     }},
    {"BadRoot", "BadRoot.xml",
     [](const QString&, const QString& description) {
         QByteArray text = FileBytes(description);
         // The first "<" followed by a letter or underscore; an XML declaration is passed over
         // because its "<" is followed by "?".
         const QRegularExpression root(QStringLiteral("<([A-Za-z_]+)"));
         const QRegularExpressionMatch m = root.match(QString::fromUtf8(text));
         if (!m.hasMatch())
             return false;
         // Opening and closing tags are renamed alike, so the XML still parses and only the root's
         // name is wrong.
         text.replace("<" + m.captured(1).toUtf8(), "<NOT_A_LEVEL");
         text.replace("</" + m.captured(1).toUtf8(), "</NOT_A_LEVEL");
         return WriteBytes(description, text);
     }},
    {"BadTriggers", "BadTriggers/Triggers",
     [](const QString& folder, const QString&) {
         // The length is given because the text holds zero bytes: 4 leading bytes and 7 letters
         // make 11. Without it the array would end at the first zero.
         return WriteBytes(folder + QStringLiteral("/Triggers"), QByteArray("\x05\0\0\0garbage", 11));
     },
     "is not a list of triggers"},
    {"BadClimb", "BadClimb.xml",
     [](const QString&, const QString& description) {
         QByteArray text = FileBytes(description);
         // CopySample put this path there; if it is missing, the replacement would change nothing
         // and the row would test an intact level.
         if (!text.contains("BadClimb\\"))
             return false;
         // The level path now climbs out of its folder. The error has to name the description
         // rather than quote this path, since any backslash in the shown text is reported as a
         // problem.
         text.replace("BadClimb\\", "..\\..\\Work\\");
         return WriteBytes(description, text);
     }},
};

QTreeWidgetItem* ListedLevel(CEditorApp* app, const QString& name) {
    // Matches the first column exactly, case included. The item belongs to the list, so the
    // pointer is good only until the list is refilled.
    auto* list = DlgItem<QTreeWidget>(app->Panel(kModeLevel), LevelId::kLevelList);
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0) == name)
            return list->topLevelItem(i);
    return nullptr;
}

// Loads a level by its record as the LEVEL panel does; a level the list
// leaves out is asked for by name.
TaskOutcome LoadByName(CEditorApp* app, const QString& name) {
    app->SetMode(kModeButtonId + kModeLevel);
    // A damaged level may be absent from the list; that must not stop the row, so the load is then
    // started directly.
    if (ListedLevel(app, name)) {
        SelectListedLevel(app, name);
        return RunTask(app, [&] { DlgItem<QAbstractButton>(app->Panel(kModeLevel), LevelId::kOpen)->click(); });
    }
    // Everything but the name is zero, so the load has only the name to go by. The record lives on
    // this stack frame, until RunTask returns.
    LevelInfo record{};
    CopyWideText(record.name, 260, name);
    return RunTask(app, [&] { app->LoadLevel(&record); });
}

}  // namespace

void BadLevelsTest::BadLevelsShowTheFileAndKeepTheOpenLevel() {
    const QString sample = QString::fromLatin1(kSampleLevel);
    // All copies are made and damaged before the editor starts, so the snapshots taken later
    // already contain them and the set-up never shows as a change.
    for (const BadLevel& bad : kBadLevels) {
        const QString name = QString::fromLatin1(bad.name);
        QVERIFY2(CopySample(name), bad.name);
        const QString world = AssetsDir() + QStringLiteral("/World/");
        QVERIFY2(bad.damage(world + name, world + name + QStringLiteral(".xml")), bad.name);
    }
    AppScope scope;
    CEditorApp* app = StartEditor();
    QVERIFY(app);
    // The sample must load cleanly first: every row below checks that this level is the one still
    // open.
    const TaskOutcome first = LoadByName(app, sample);
    QVERIFY2(first.Ok(), qPrintable(first.failures.join(QLatin1Char('\n'))));

    // Every row is tried; what went wrong in each is reported together.
    QStringList problems;
    for (const BadLevel& bad : kBadLevels) {
        const QString name = QString::fromLatin1(bad.name);
        // A fresh snapshot per row charges a changed file to the level that changed it.
        const LevelFiles disk = WorldFiles();
        const TaskOutcome outcome = LoadByName(app, name);
        Shot(app->mhMainWnd, QStringLiteral("bad_") + name);
        const QString shown = outcome.failures.join(QLatin1Char('\n'));
        // At most one complaint about the error text per row, the gravest first: an unfinished
        // load makes the text meaningless. The checks after this chain are independent and can add
        // more lines.
        if (!outcome.finished)
            problems << name + QStringLiteral(": the load did not end");
        else if (shown.contains(QLatin1Char('\\')) || shown.contains(QStringLiteral("0x")))
            problems << name + QStringLiteral(": the error shows an engine path or code: ") + shown;
        else if (bad.reason && !shown.contains(QLatin1String(bad.reason)))
            problems << name + QStringLiteral(": the error does not say it ") + QLatin1String(bad.reason) +
                            QStringLiteral(" (") + shown + QStringLiteral(")");
        else if (!shown.contains(QLatin1String(bad.file)))
            problems << name + QStringLiteral(": the error does not name ") + QLatin1String(bad.file) +
                            QStringLiteral(" (") + (shown.isEmpty() ? QStringLiteral("no error") : shown) +
                            QStringLiteral(")");
        // Compared after the load has returned and before the sample is loaded again, so only the
        // bad level's load is measured.
        if (!ChangedFiles(disk, WorldFiles()).isEmpty())
            problems << name + QStringLiteral(": files changed: ") +
                            ChangedFiles(disk, WorldFiles()).join(QLatin1Char(' '));
        // The level open before is still open and editable.
        if (!app->mpEngine->IsReady())
            problems << name + QStringLiteral(": the level open before was closed");
        else if (app->mhMainWnd->windowTitle() != EditorString(103) + QStringLiteral(" : ") + sample)
            problems << name + QStringLiteral(": the title is ") + app->mhMainWnd->windowTitle();
        // 101 distinct colours or more count as a drawn view; exactly 100 is still reported as
        // empty.
        if (DistinctColours(ViewPicture(app)) <= 100)
            problems << name + QStringLiteral(": the view is empty");
        // Back to the sample level for the next row, whatever happened.
        if (!app->mpEngine->IsReady() || app->mLevelName != sample)
            LoadByName(app, sample);
    }
    QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("\n") + problems.join(QLatin1Char('\n'))));
}

// Goes through four stages that build on each other: a good save that records which files are
// written, one failing save per recorded file, a save onto a read-only file, and a final reload.
// The hook sFailWrite is static and returns true to make a write fail.
void BadLevelsTest::FailedSaveKeepsTheOldLevel() {
    const QString sample = QString::fromLatin1(kSampleLevel);
    AppScope scope;
    CEditorApp* app = StartEditor();
    QVERIFY(app);
    const TaskOutcome loaded = LoadByName(app, sample);
    QVERIFY2(loaded.Ok(), qPrintable(loaded.failures.join(QLatin1Char('\n'))));
    const LevelFiles before = ReadLevelFiles(AssetsDir(), sample);

    // An edit, so every save has something new to write.
    QTest::mouseClick(app->mhModeButtons[kModeSurface], Qt::LeftButton);
    DlgItem<QAbstractButton>(app->Panel(kModeSurface), SurfaceId::kRaiseLower)->click();
    // The drag runs along a short line below the centre: a view of 900 by 600 gives mid (450, 400)
    // and a stroke from x 430 to 470.
    const QSize client = app->mhViewWnd->contentsRect().size();
    const QPoint mid(client.width() / 2, client.height() * 2 / 3);
    DragInView(app, mid - QPoint(20, 0), mid + QPoint(20, 0), 8);

    // The files a save writes, as the engine names them (store paths).
    QStringList written;
    // Returning false lets every write go ahead, so this save is a real one that also lists its
    // files. The lambda refers to a local, so the static hook must be cleared before this function
    // ends.
    CLevelSaveTransaction::sFailWrite = [&written](const WString& path) {
        written << QString::fromStdU16String(path);
        return false;
    };
    const TaskOutcome probe = RunTask(app, [&] {
        app->SetMode(kModeButtonId + kModeLevel);
        SelectListedLevel(app, sample);
        DlgItem<QAbstractButton>(app->Panel(kModeLevel), LevelId::kSave)->click();
    });
    CLevelSaveTransaction::sFailWrite = nullptr;
    QVERIFY2(probe.Ok(), qPrintable(probe.failures.join(QLatin1Char('\n'))));
    written.removeDuplicates();
    // Guards the loop below: if the hook were never called, the list would be empty and the loop
    // would pass without testing anything.
    QVERIFY2(written.size() >= 5, qPrintable(written.join(QLatin1Char(' '))));
    // This becomes the state to preserve. That it differs from before proves the edit reached the
    // disk.
    const LevelFiles saved = ReadLevelFiles(AssetsDir(), sample);
    QVERIFY(!ChangedFiles(before, saved).isEmpty());

    // Another raise, so the minimap too has something new to show.
    app->SetMode(kModeButtonId + kModeSurface);
    DlgItem<QAbstractButton>(app->Panel(kModeSurface), SurfaceId::kRaiseLower)->click();
    // Confirms that the click left the raise tool active, as the stroke below relies on it.
    QCOMPARE(app->mSurfaceMode, 2);
    DragInView(app, mid - QPoint(20, 0), mid + QPoint(20, 0), 8);
    for (const QString& victim : written) {
        // Only the one file fails, the others may be written; the old level must survive even so.
        CLevelSaveTransaction::sFailWrite = [victim](const WString& path) {
            return QString::fromStdU16String(path) == victim;
        };
        const TaskOutcome failed = RunTask(app, [&] {
            app->SetMode(kModeButtonId + kModeLevel);
            SelectListedLevel(app, sample);
            DlgItem<QAbstractButton>(app->Panel(kModeLevel), LevelId::kSave)->click();
        });
        // Cleared before the checks, because a failing QVERIFY2 returns at once and would leave
        // the hook set for later tests.
        CLevelSaveTransaction::sFailWrite = nullptr;
        const QString shown = failed.failures.join(QLatin1Char('\n'));
        // The engine names files with backslashes while the message uses forward slashes:
        // World\X\Terrain\Covers is looked for as World/X/Terrain/Covers.
        const QString file = QString(victim).replace(QLatin1Char('\\'), QLatin1Char('/'));
        QVERIFY2(shown.contains(file + QStringLiteral(" could not be written")),
                 qPrintable(victim + QStringLiteral(": the error says ") + shown));
        // Compared with the last good save, not with the state before the first edit.
        const QStringList changed = ChangedFiles(saved, ReadLevelFiles(AssetsDir(), sample));
        QVERIFY2(changed.isEmpty(), qPrintable(victim + QStringLiteral(": changed ") + changed.join(QLatin1Char(' '))));
        QVERIFY2(app->mpEngine->IsReady(), qPrintable(victim + QStringLiteral(": the level was closed")));
    }
    Shot(app->mhMainWnd, QStringLiteral("bad_save"));

    // A write-protected file: the error says so.
    const QString covers = AssetsDir() + QStringLiteral("/World/") + sample + QStringLiteral("/Terrain/Covers");
    const QFile::Permissions was = QFile::permissions(covers);
    QVERIFY(QFile::setPermissions(covers, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const TaskOutcome refused = RunTask(app, [&] {
        app->SetMode(kModeButtonId + kModeLevel);
        DlgItem<QAbstractButton>(app->Panel(kModeLevel), LevelId::kSave)->click();
    });
    // Restored before any check can return early, otherwise the file would stay read-only for
    // later tests.
    QFile::setPermissions(covers, was);
    QVERIFY(refused.finished);
    // One refusal gives exactly one message; this also makes the index 0 below valid.
    QCOMPARE(refused.failures.size(), qsizetype(1));
    QVERIFY2(refused.failures[0].contains(QStringLiteral("World/") + sample +
                                          QStringLiteral("/Terrain/Covers is write-protected or not a file")),
             qPrintable(refused.failures[0]));

    // The old level still loads.
    const TaskOutcome reloaded = LoadByName(app, sample);
    QVERIFY2(reloaded.Ok(), qPrintable(reloaded.failures.join(QLatin1Char('\n'))));
    // Covers both the refused save and the reload: neither may have altered a file of the level.
    QVERIFY(ChangedFiles(saved, ReadLevelFiles(AssetsDir(), sample)).isEmpty());
}

EDITOR_TEST_CLASS(BadLevelsTest);
#include "test_bad_levels.moc"
