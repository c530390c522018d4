// The new-map dialog and the object generator dialog.
#include "Editor/NewMapDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTimeEdit>

#include <algorithm>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "Editor/ControlIds.h"
#include "Editor/Controls.h"
#include "Editor/EditorApp.h"
#include "Editor/EditorDefs.h"
#include "Editor/EditorWindows.h"
#include "Editor/Panels.h"
#include "Editor/UpDown.h"

using namespace NewMapId;

namespace {

// Runs two modal dialogs that turn their controls into a record for the engine. The new-map dialog
// builds its controls, then NewMapInit fills them and, by the record's mode, keeps the whole form
// or the name alone. OK leads through accept to NewMapRead, which tests the name against the
// engine's rule, the World folder and the level list before it writes to the record. The generator
// dialog has no such tests: its accept reads a count and three flags, which ShowObjectGenerator
// passes to the engine. AssetRoot serves both the folder test and the choice of a height map.
constexpr int32_t kSideIcons[2] = {198, 199};

// Places the buttons from the right edge, so the dialog must have its size already: a width of 420
// gives x 220 and 320, a width of 300 gives 100 and 200.
QPushButton* DialogButtons(QDialog* dialog, int y) {
    const int w = dialog->width();
    QPushButton* ok = MakePushButton(dialog, DialogId::kOk, QRect(w - 200, y, 90, 26), QStringLiteral("OK"));
    QPushButton* cancel =
        MakePushButton(dialog, DialogId::kCancel, QRect(w - 100, y, 90, 26), QStringLiteral("Cancel"));
    ok->setDefault(true);
    // accept is virtual, so a click reaches the override of the dialog at hand.
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return ok;
}

// The asset root the engine reads (resource.ini in the working folder), with
// a trailing separator; empty when it cannot be told.
QString AssetRoot() {
    QFile ini(QStringLiteral("resource.ini"));
    if (!ini.open(QIODevice::ReadOnly))
        return QString();
    // Only the first line counts.
    QString line = QString::fromUtf8(ini.readLine()).trimmed();
    line.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (line.isEmpty())
        return QString();
    // A relative line is resolved against the working folder. With /game/bin as that folder,
    // "..\Data\" becomes /game/Data; cleanPath drops the last separator, which is why the next
    // line puts one back. A root such as "/" keeps its own and gets no second one.
    QString root = QDir::cleanPath(QDir::current().absoluteFilePath(line));
    return root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
}

// What stands in the way of a level of that name that the level list does
// not know: a folder (or file) of that name in World/ (in any letter case).
// The engine never writes into a folder holding files that are no level,
// and makes a new level only where nothing of that name is.
QString FolderInTheWay(const QString& name, bool create) {
    // With no known root there is nothing to look through, and the name passes this check.
    const QString root = AssetRoot();
    if (root.isEmpty())
        return QString();
    const QFileInfoList entries = QDir(root + QStringLiteral("World"))
                                      .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // The loop goes on after an empty folder that is acceptable for a save, since a file
        // system that tells letter case apart can hold several matches.
        if (entry.fileName().compare(name, Qt::CaseInsensitive) != 0)
            continue;
        const QString path = QDir::toNativeSeparators(entry.filePath());
        if (!entry.isDir())
            return QStringLiteral("%1 is a file, not a level: choose another name.").arg(path);
        // The filter is the same as for the listing, so a folder with nothing but a hidden file in
        // it counts as holding files.
        if (!QDir(entry.filePath()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            return QStringLiteral("The folder %1 holds files but no level, and is never written into: choose "
                                  "another name.")
                .arg(path);
        // An empty folder stops a new level but not a save.
        if (create)
            return QStringLiteral("The folder %1 exists already (it is empty): choose another name, or remove it.")
                .arg(path);
    }
    return QString();
}

}  // namespace

// ---- new-map dialog

NewMapDlg::NewMapDlg(QWidget* owner, LevelInfo* record) : QDialog(owner), mRecord(record) {
    setObjectName(QStringLiteral("NewMap"));
    setWindowTitle(QStringLiteral("Nouvelle Carte"));
    setFixedSize(420, 300);
    const auto label = [this](const QRect& r, const QString& text) { MakeLabel(this, 0, r, text); };
    // Kept in a member because it has id 0 like the other captions, and the name-only form must
    // find it to leave it visible.
    mNameLabel = MakeLabel(this, 0, QRect(10, 10, 126, 22), QStringLiteral("Nom"));
    MakeEdit(this, kName, QRect(140, 10, 270, 22));
    label(QRect(10, 40, 126, 22), QStringLiteral("Taille"));
    QSlider* size = MakeTrackbar(this, kSize, QRect(140, 38, 190, 26));
    size->setTickPosition(QSlider::TicksBelow);
    size->setTickInterval(1);
    QLineEdit* sizeField = MakeEdit(this, kSizeText, QRect(340, 40, 70, 22));
    sizeField->setReadOnly(true);
    // Qt sends this signal when sliderPosition has moved but value has not. NewMapScroll reads
    // value, so the position is put through first.
    connect(size, &QSlider::actionTriggered, this, [this, size] {
        size->setValue(size->sliderPosition());
        NewMapScroll(size);
    });
    label(QRect(10, 70, 126, 22), QStringLiteral("carte des altitudes"));
    MakeEdit(this, kHeightMap, QRect(140, 70, 236, 22));
    QPushButton* browse = MakePushButton(this, kBrowse, QRect(380, 70, 30, 22), QStringLiteral("..."));
    connect(browse, &QPushButton::clicked, this, [this] { NewMapBrowse(); });
    label(QRect(10, 100, 126, 22), QStringLiteral("Style"));
    auto* styles = new QComboBox(this);
    styles->setObjectName(ControlName(kStyle));
    styles->setGeometry(140, 100, 270, 24);
    label(QRect(10, 132, 126, 22), QStringLiteral("Date"));
    auto* date = new QDateEdit(this);
    date->setObjectName(ControlName(kDate));
    date->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    date->setAlignment(Qt::AlignRight);
    date->setGeometry(140, 132, 110, 22);
    label(QRect(262, 132, 50, 22), QStringLiteral("Heure"));
    auto* time = new QTimeEdit(this);
    time->setObjectName(ControlName(kTime));
    time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    time->setAlignment(Qt::AlignRight);
    time->setGeometry(316, 132, 94, 22);
    label(QRect(10, 162, 126, 22), QStringLiteral("Nombre de joueurs"));
    CUpDown* players = MakeUpDown(this, kPlayers, QRect(140, 162, 44, 22), Qt::Horizontal);
    connect(players, &CUpDown::scrolled, this, [this, players] { NewMapScroll(players); });
    MakeLabel(this, kPlayersText, QRect(190, 162, 30, 22), QString(), Qt::AlignCenter);
    for (int i = 0; i < 8; ++i) {
        // Two rows of four: i = 5 gives column 1 and row 1, hence x 112 and y 228.
        const int x = 10 + (i % 4) * 102, y = 196 + (i / 4) * 32;
        label(QRect(x, y, 56, 22), QStringLiteral("Joueur %1").arg(i + 1));
        // The eight side ids must follow one another from kSide1, as the code reaches them by
        // adding the index.
        QPushButton* side = MakePushButton(this, kSide1 + i, QRect(x + 58, y - 2, 32, 28));
        side->setFlat(true);
        connect(side, &QPushButton::clicked, this, [this, i] { SetIconCyclerIndex(this, kSide1 + i, -1); });
    }
    DialogButtons(this, 264);
    // Has to come last: it looks up the controls by id, the two dialog buttons included.
    NewMapInit();
}

void NewMapDlg::NewMapInit() {
    SetDlgItemText(this, kPlayersText, QString::number(mRecord->players));
    auto* players = DlgItem<CUpDown>(this, kPlayers);
    // The upper limit matches the eight side buttons, and the lower one is why NewMapScroll leaves
    // the first two alone.
    players->SetRange(2, 8);
    players->SetPosition(2);
    const bool create = mRecord->mode != 0;
    for (int i = 0; i < 8; ++i) {
        InitIconCycler(this, kSide1 + i, kSideIcons, 2);
        if (i == 0)
            SetIconCyclerIndex(this, kSide1, 1);
        // Two buttons are on at the start, in step with the up-down's position of 2.
        EnableDlgItem(this, kSide1 + i, create && i < 2);
    }
    if (!create) {
        // Save as asks for the name alone: the level keeps everything else.
        setWindowTitle(QStringLiteral("Enregistrer sous"));
        // Direct children are enough, as the inner parts of a control show and hide with it.
        for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            w->setVisible(w == GetDlgItem(this, kName) || w->objectName() == ControlName(DialogId::kOk) ||
                          w->objectName() == ControlName(DialogId::kCancel) || w == mNameLabel);
        for (int id : {kStyle, kHeightMap, kBrowse, kDate, kTime, kSize, kSizeText})
            EnableDlgItem(this, id, false);
        // The dialog buttons were made at y 264, outside the new height of 86. At y 48, with their
        // height of 26, they end at 74.
        setFixedSize(width(), 86);
        for (int id : {1, 2})
            GetDlgItem(this, id)->move(GetDlgItem(this, id)->x(), 48);
        SetDlgItemText(this, kName, WideText(mRecord->name));
        // The style, date and size controls stay unfilled, which is fine because NewMapRead
        // returns before it reads them in this mode.
        return;
    }
    auto* styles = DlgItem<QComboBox>(this, kStyle);
    // Without an engine the style box stays empty, its index is -1 and NewMapRead stores an empty
    // style.
    if (mRecord->engine) {
        std::vector<std::u16string> texts;
        mRecord->engine->FillStyleCombo(&texts);
        for (const std::u16string& t : texts)
            styles->addItem(QString::fromStdU16String(t));
    }
    styles->setCurrentIndex(styles->count() > 0 ? 0 : -1);
    const LevelDate& d = mRecord->date;
    DlgItem<QDateEdit>(this, kDate)->setDate(QDate(d.year, d.month, d.day));
    DlgItem<QTimeEdit>(this, kTime)->setTime(QTime(d.hour, d.minute, d.second));
    auto* size = DlgItem<QSlider>(this, kSize);
    size->setRange(0, 3);
    size->setValue(2);
    // setValue does not raise actionTriggered, so the size text must be filled by a direct call.
    NewMapScroll(size);
}

void NewMapDlg::NewMapScroll(QWidget* control) {
    if (!mRecord || !control)
        return;
    // The slider is told by type and name, the up-down by type alone; another control changes
    // nothing.
    if (auto* size = qobject_cast<QSlider*>(control); size && control->objectName() == ControlName(kSize)) {
        const int n = size->value();
        // The positions 0 to 3 show 1, 2, 4 and 8: for 2, 1024 << 2 is 4096, and the whole
        // division by 1000 gives 4.
        SetDlgItemText(this, kSizeText, QStringLiteral("%1").arg((1024 << n) / 1000, 2));
    } else if (auto* players = qobject_cast<CUpDown*>(control)) {
        const int p = players->Position();
        SetDlgItemText(this, kPlayersText, QStringLiteral("%1").arg(p, 2));
        // With p = 5 the buttons 2, 3 and 4 are on and 5 to 7 off.
        for (int i = 2; i < 8; ++i)
            EnableDlgItem(this, kSide1 + i, i < p);
    }
}

QString NewMapDlg::CheckLevelName(const QString& name) {
    // The engine's own rule, so the dialog takes what the creation, the
    // save, the level list and the load take.
    std::u16string text = name.toStdU16String();
    std::replace(text.begin(), text.end(), u'\0', u'\1');  // a control character all the same, not the end
    char16_t why[512] = {};
    // Nonzero means the name is accepted, and the empty string returned here is how callers see
    // that.
    if (ENGINE_CheckLevelName(text.c_str(), why, int32_t(std::size(why))))
        return QString();
    QString reason = QString::fromUtf16(why);
    // Guards the access to the first character. An empty reason still comes back as a lone full
    // stop, so the caller sees a refusal.
    if (!reason.isEmpty())
        reason[0] = reason[0].toUpper();
    return reason + QLatin1Char('.');
}

// Returns false at all times, so that NewMapRead can show the message and fail in one statement.
// The text is stored before the box opens and can be read while it is up.
bool NewMapDlg::Refuse(const QString& why) {
    mLastRefusal = why;
    QMessageBox box(QMessageBox::Warning, windowTitle(), why, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("NameRefused"));
    box.exec();
    return false;
}

// Uses the record's engine, or the application's when the record has none. The result points into
// the engine's list and is not the caller's to free; with no engine at all the name counts as
// unlisted.
const LevelInfo* NewMapDlg::ListedLevel(const QString& name) const {
    CEngine* engine = mRecord->engine;
    if (!engine)
        if (CEditorApp* app = GetEditorApp())
            engine = app->mpEngine;
    if (!engine)
        return nullptr;
    for (LevelListNode* n = engine->GetLevelList(); n; n = n->next)
        if (n->info && WideText(n->info->name).compare(name, Qt::CaseInsensitive) == 0)
            return n->info;
    return nullptr;
}

// The tests run from the engine's rule to the overwrite question, and the record is untouched
// until they have passed, so a refusal or a Cancel leaves it as it was.
bool NewMapDlg::NewMapRead() {
    const QString name = GetDlgItemText(this, kName, 100000);
    if (const QString why = CheckLevelName(name); !why.isEmpty())
        return Refuse(why);
    const bool create = mRecord->mode != 0;
    // A listed level is expected to have its folder, so the folder test is for unlisted names.
    if (!ListedLevel(name)) {
        if (const QString why = FolderInTheWay(name, create); !why.isEmpty())
            return Refuse(why);
    }
    if (ListedLevel(name)) {
        if (create)
            return Refuse(QStringLiteral("A level named \"%1\" exists already: choose another name.").arg(name));
        // This comparison minds letter case although ListedLevel does not: with "Kursk" being
        // edited, typing "kursk" finds the level and still asks.
        if (name != mCurrentName) {
            QMessageBox box(QMessageBox::Warning, EditorString(117), EditorString(116),
                            QMessageBox::Ok | QMessageBox::Cancel, this);
            box.setObjectName(QStringLiteral("Overwrite"));
            if (box.exec() != QMessageBox::Ok)
                return false;
        }
    }
    // No step from here on refuses the input.
    CopyWideText(mRecord->name, LevelInfo::kTextLength, name);
    mRecord->newFormat = 1;
    // For a save the other fields keep what the caller put there.
    if (!create)
        return true;
    CopyWideText(mRecord->heightMapPath, LevelInfo::kTextLength, GetDlgItemText(this, kHeightMap));
    auto* styles = DlgItem<QComboBox>(this, kStyle);
    CopyWideText(mRecord->style, LevelInfo::kTextLength,
                 styles->currentIndex() >= 0 ? styles->currentText() : QString());
    const QTime t = DlgItem<QTimeEdit>(this, kTime)->time();
    const QDate d = DlgItem<QDateEdit>(this, kDate)->date();
    mRecord->date.hour = uint16_t(t.hour());
    mRecord->date.minute = uint16_t(t.minute());
    mRecord->date.second = uint16_t(t.second());
    mRecord->date.year = uint16_t(d.year());
    mRecord->date.month = uint16_t(d.month());
    mRecord->date.day = uint16_t(d.day());
    // Stores the slider's position, not the number shown beside it: 2 where the text says 4.
    mRecord->sizeIndex = DlgItem<QSlider>(this, kSize)->value();
    mRecord->players = DlgItem<CUpDown>(this, kPlayers)->Position();
    // Stores eight sides whatever the number of players, disabled buttons included. The index has
    // to be read before the cycler is freed.
    for (int i = 0; i < 8; ++i) {
        mRecord->sides[i] = GetIconCyclerIndex(this, kSide1 + i);
        FreeIconCycler(this, kSide1 + i);
    }
    return true;
}

// The base call is what closes the dialog, so it is made only after the record has been filled.
void NewMapDlg::accept() {
    if (NewMapRead())
        QDialog::accept();
}

void NewMapDlg::NewMapBrowse() {
    if (!mRecord)
        return;
    // The file dialog never changes the process's current folder; it opens
    // on the asset tree's height maps when there are some.
    const QString root = AssetRoot();
    // The dialog opens in HeightMaps if that folder exists, else in the asset root, else in the
    // current folder.
    QString start = root.isEmpty() ? QDir::currentPath() : root;
    if (!root.isEmpty() && QDir(root + QStringLiteral("HeightMaps")).exists())
        start = root + QStringLiteral("HeightMaps");
    const QString file = QFileDialog::getOpenFileName(
        this, QString::fromUtf8("Выбрать поверхность"), start,
        QStringLiteral("Targa 32 (*.tga);;Windows bitmap (*.bmp)"));
    if (file.isEmpty())
        return;
    // The engine reads the image from the asset tree, by the path it names
    // its files with.
    const QString path = QDir::cleanPath(file);
    // The root ends in a separator, so the prefix stops at a folder's full name: /game/Data2/a.tga
    // is not under /game/Data/. An empty root needs its own test because every path starts with
    // the empty string.
    if (root.isEmpty() || !path.startsWith(root)) {
        QMessageBox box(QMessageBox::Warning, windowTitle(),
                        QStringLiteral("The height map must lie in the asset tree (%1).").arg(root),
                        QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("HeightMapOutside"));
        box.exec();
        return;
    }
    // Under /game/Data/ the file /game/Data/HeightMaps/hill.tga becomes HeightMaps\hill.tga.
    SetDlgItemText(this, kHeightMap, path.mid(root.size()).replace(QLatin1Char('/'), QLatin1Char('\\')));
}

// ---- object generator

ObjectGeneratorDlg::ObjectGeneratorDlg(QWidget* owner, ObjectGeneratorRecord* record)
    : QDialog(owner), mRecord(record) {
    setObjectName(QStringLiteral("ObjectGenerator"));
    setWindowTitle(QString::fromUtf8("Générateur d'Objets"));
    setFixedSize(300, 170);
    MakeLabel(this, 0, QRect(10, 10, 130, 22), QStringLiteral("Nombre d'Objets"));
    QLineEdit* count = MakeEdit(this, GeneratorId::kCount, QRect(150, 10, 140, 22));
    count->setAlignment(Qt::AlignCenter);
    count->setText(QStringLiteral("-1"));
    const QString texts[3] = {QStringLiteral("Axe du niveau"), QStringLiteral("Ignorer relief"),
                              QStringLiteral("Orientation selon X")};
    // The ids are counted up from kLevelAxis while accept reads the boxes by name, so the order of
    // the texts must match the order of the ids.
    for (int i = 0; i < 3; ++i) {
        auto* box = new QCheckBox(texts[i], this);
        box->setObjectName(ControlName(GeneratorId::kLevelAxis + i));
        box->setGeometry(10, 42 + i * 26, 280, 22);
    }
    DialogButtons(this, 134);
}

void ObjectGeneratorDlg::accept() {
    // A decimal integer prefix, as the C library reads one; no number gives 0.
    const QString text = GetDlgItemText(this, GeneratorId::kCount).trimmed();
    // Examples: "-12abc" gives -12, "+7" gives 7, and "abc" or an empty field gives 0.
    int i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        negative = text[i++] == QLatin1Char('-');
    int64_t value = 0;
    // The cap at 2^40 is applied after each digit, so a long row of digits cannot overflow 64
    // bits. It lies above the 32-bit range, so a capped value still ends at the limit below.
    for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i)
        value = std::min<int64_t>(value * 10 + (text[i].unicode() - '0'), int64_t(1) << 40);
    value = negative ? -value : value;
    // 9999999999 becomes 2147483647, and the same number with a minus sign becomes -2147483648.
    mRecord->count = int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                 std::numeric_limits<int32_t>::max()));
    mRecord->levelAxis = IsDlgButtonChecked(this, GeneratorId::kLevelAxis) ? 1 : 0;
    mRecord->ignoreRelief = IsDlgButtonChecked(this, GeneratorId::kIgnoreRelief) ? 1 : 0;
    mRecord->orientAlongX = IsDlgButtonChecked(this, GeneratorId::kAlongX) ? 1 : 0;
    // Unlike the new-map dialog this one closes on whatever was typed.
    QDialog::accept();
}

void CEditorApp::ShowObjectGenerator() {
    if (!mpEngine)
        return;
    ObjectGeneratorRecord record;
    ObjectGeneratorDlg dialog(mhMainWnd, &record);
    // After Cancel the record still holds its zeros and is dropped without a call to the engine.
    if (dialog.exec() == QDialog::Accepted)
        mpEngine->GenerateObjects(record.count, record.levelAxis, record.ignoreRelief, record.orientAlongX);
}
