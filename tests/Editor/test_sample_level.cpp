// The sample level as a designer first sees it, through the GUI on the real
// engine: loaded from the LEVEL panel, its minimap shows the road and the
// river where its decals file lays them; its load and a save log no error
// and no missing resource.
#include <QFile>
#include <QRegularExpression>

#include "Editor/ControlIds.h"
#include "Editor/EditorDefs.h"
#include "Editor/Panels.h"
#include "LevelFilesOnDisk.h"
#include "MainRoad.h"
#include "tests/support/LogFaults.h"

using namespace etest;

class SampleLevelEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void MinimapShowsTheRoadAndTheRiverAndTheLogsStayQuiet();
};

namespace {

// The control points of the decal elements of one kind in a decals file.
QList<QList<QPointF>> DecalPoints(const QByteArray& xml, const QString& element) {
    QList<QList<QPointF>> decals;
    const QRegularExpression block(QStringLiteral("<%1\\b(.*?)</%1>").arg(element),
                                   QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpression point(QStringLiteral("<PNT x=\"\\s*([-0-9.]+)\" y=\"\\s*([-0-9.]+)\""));
    for (auto b = block.globalMatch(QString::fromUtf8(xml)); b.hasNext();) {
        QList<QPointF> points;
        const QString body = b.next().captured(1);
        for (auto p = point.globalMatch(body); p.hasNext();) {
            const auto m = p.next();
            points << QPointF(m.captured(1).toDouble(), m.captured(2).toDouble());
        }
        decals << points;
    }
    return decals;
}

bool IsWater(QRgb c) { return qBlue(c) > qRed(c) + 20 && qGreen(c) > qRed(c); }
bool IsGrass(QRgb c) { return qGreen(c) > qRed(c) + 12 && qGreen(c) > qBlue(c) + 20; }
// The road's gravel: brownish grey, neither green nor blue.
bool IsRoad(QRgb c) { return qRed(c) + 6 >= qGreen(c) && qGreen(c) >= qBlue(c) && qRed(c) > 70; }

}  // namespace

void SampleLevelEndToEnd::MinimapShowsTheRoadAndTheRiverAndTheLogsStayQuiet() {
    const QString level = QString::fromLatin1(kSampleLevel);
    // The logs are the working folder's, opened with the first engine.
    const std::filesystem::path logs = WorkDir().toStdString();
    const testsupport::LogMarks marks = testsupport::MarkLogs(logs);
    auto faults = [&] {
        QStringList out;
        for (const std::string& line : testsupport::LogFaultsSince(logs, marks))
            out << QString::fromStdString(line);
        return out.join(QLatin1Char('\n'));
    };
    AppScope scope;
    CEditorApp* app = StartEditor();
    QVERIFY(app);
    app->SetMode(kModeButtonId + kModeLevel);
    QVERIFY2(SelectListedLevel(app, level), "the sample level is not listed");
    const TaskOutcome loaded =
        RunTask(app, [&] { DlgItem<QAbstractButton>(app->Panel(kModeLevel), LevelId::kOpen)->click(); });
    QVERIFY2(loaded.Ok(), qPrintable(loaded.failures.join(QLatin1Char('\n'))));
    QCOMPARE(faults(), QString());
    Shot(app->mhMainWnd, QStringLiteral("sample_level_loaded"));

    const QImage map = app->mhMinimapWnd->Image();
    QVERIFY2(!map.isNull() && map.width() > 100, "no minimap picture");
    map.save(ArtefactDir() + QStringLiteral("/sample_level_minimap.png"));
    // The picture shows the level from its border to its far border, north up.
    const double size = app->mpEngine->GetMapSize(), border = app->mpEngine->GetMapBorder();
    const double shown = size - 2.0 * border;
    auto pixel = [&](const QPointF& p, QPoint* at) {
        *at = QPoint(int((p.x() - border) / shown * map.width()), int((size - border - p.y()) / shown * map.height()));
        return at->x() >= 2 && at->y() >= 2 && at->x() < map.width() - 2 && at->y() < map.height() - 2;
    };

    QFile file(AssetsDir() + QStringLiteral("/World/") + level + QStringLiteral("/Terrain/Decals.xml"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray xml = file.readAll();
    const QList<QList<QPointF>> roads = DecalPoints(xml, QStringLiteral("ROAD"));
    const QList<QList<QPointF>> rivers = DecalPoints(xml, QStringLiteral("RIVER"));
    QVERIFY2(!roads.isEmpty() && !rivers.isEmpty(), "the sample level has no road or no river");

    // A strip passes through every control point but its first and last,
    // and ends at the second and the one before the last. A road is about
    // three pixels wide here: one of the pixels around each point shows it.
    auto check = [&](const QList<QList<QPointF>>& strips, const std::function<bool(QRgb)>& like, const char* what) {
        int seen = 0, found = 0;
        for (const QList<QPointF>& strip : strips)
            for (qsizetype i = 2; i + 2 < strip.size(); ++i) {
                QPoint at;
                if (!pixel(strip[i], &at))
                    continue;
                ++seen;
                bool shows = false;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        shows = shows || like(map.pixel(at + QPoint(dx, dy)));
                found += shows ? 1 : 0;
            }
        QVERIFY2(seen >= 4, qPrintable(QStringLiteral("%1: only %2 points in the minimap").arg(what).arg(seen)));
        QVERIFY2(found == seen, qPrintable(QStringLiteral("%1 shows at %2 of %3 points").arg(what).arg(found).arg(seen)));
    };
    check(roads, IsRoad, "the road");
    check(rivers, IsWater, "the river");
    // The meadow around them is grass: neither is the picture's colour
    // everywhere.
    int grass = 0;
    for (int y = 0; y < map.height(); y += 8)
        for (int x = 0; x < map.width(); x += 8)
            grass += IsGrass(map.pixel(x, y)) ? 1 : 0;
    QVERIFY2(grass > (map.width() / 8) * (map.height() / 8) / 2, "the minimap is not mostly meadow");

    // Saved as it was loaded: still nothing logged.
    QVERIFY(SelectListedLevel(app, level));
    const TaskOutcome saved =
        RunTask(app, [&] { DlgItem<QAbstractButton>(app->Panel(kModeLevel), LevelId::kSave)->click(); });
    QVERIFY2(saved.Ok(), qPrintable(saved.failures.join(QLatin1Char('\n'))));
    QCOMPARE(faults(), QString());
}

EDITOR_TEST_CLASS(SampleLevelEndToEnd);
#include "test_sample_level.moc"
