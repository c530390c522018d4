// The editor's test program: runs the test class named first on the command
// line (every class without one) in a fresh working folder over a copy of
// the sample asset tree, with Qt's offscreen platform unless another is set.
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QSet>
#include <QDir>
#include <QMessageBox>
#include <QTimer>

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "Editor/EditorApp.h"
#include "EditorTest.h"

namespace fs = std::filesystem;

namespace etest {

// The registrars run during static initialisation, in no fixed order across files. A
// function-local static makes sure the list exists when the first of them adds to it.
std::vector<TestClass>& Registry() {
    static std::vector<TestClass> classes;
    return classes;
}

// Empty until main has created the folder and the application object, so registrars and other
// static initialisers must not use them.
static QString gWork, gAssets;

QString WorkDir() { return gWork; }
QString AssetsDir() { return gAssets; }

QString ArtefactDir() {
    const QString dir = QStringLiteral(EDITOR_ARTEFACT_DIR);
    QDir().mkpath(dir);
    return dir;
}

QImage Shot(QWidget* widget, const QString& name) {
    const QImage image = widget->grab().toImage();
    image.save(ArtefactDir() + QStringLiteral("/") + name + QStringLiteral(".png"));
    return image;
}

// The condition is tested before the clock, so one that already holds succeeds even with a timeout
// of 0, and one that comes true during the last pause still counts.
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(5);
    }
    return true;
}

// A visible box with no button of the given text is closed instead, so no box is skipped for want
// of a match. Its text is returned all the same.
QStringList AnswerMessageBoxes(const QString& buttonText) {
    QStringList texts;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->isVisible())
            continue;
        texts << box->text();
        QAbstractButton* chosen = nullptr;
        // Removes the ampersand that marks a shortcut, so "&Yes" matches "Yes". The first match
        // wins.
        for (QAbstractButton* b : box->buttons())
            if (buttonText.isEmpty() || b->text().remove(QLatin1Char('&')) == buttonText)
                chosen = chosen ? chosen : b;
        if (chosen)
            chosen->click();
        else
            box->close();
    }
    return texts;
}

// Each attempt remembers the value it was scheduled under and gives up once the number has moved
// on, so one increment cancels all that are waiting without keeping a list of them.
static int gModalGeneration = 0;

void CancelWhenModal() { ++gModalGeneration; }

// Call this before the code that opens the dialog, since a modal dialog blocks its caller. The
// timer then fires inside the dialog's own event loop. The function is called once, for the first
// visible modal widget found.
void WhenModal(const std::function<void(QWidget*)>& fn, int delayMs) {
    auto attempt = std::make_shared<std::function<void()>>();
    auto tries = std::make_shared<int>(0);
    const int generation = gModalGeneration;
    // Only the pending timer holds the attempt, so it is freed after the last.
    std::weak_ptr<std::function<void()>> self = attempt;
    *attempt = [fn, self, tries, generation] {
        if (generation != gModalGeneration)
            return;
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            fn(modal);
            return;
        }
        // Gives up quietly after 2000 looks, 10 ms apart, which is at least about 20 seconds.
        if (++*tries < 2000)
            if (auto again = self.lock())
                QTimer::singleShot(10, [again] { (*again)(); });
    };
    QTimer::singleShot(delayMs, [attempt] { (*attempt)(); });
}

// Waiting attempts are cancelled first, so that none fires while the boxes are being closed or the
// application object is being destroyed.
AppScope::~AppScope() {
    CancelWhenModal();
    AnswerMessageBoxes();
    DestroyEditorApp();
}

// A null region means the whole image. Any other is cut to the image, so the pixel loops never
// read outside it.
static QRect Region(const QImage& image, const QRect& region) {
    return region.isNull() ? image.rect() : region.intersected(image.rect());
}

// The mask drops the alpha byte, so pixels that differ only in alpha count as one colour.
int DistinctColours(const QImage& image, const QRect& region) {
    QSet<QRgb> colours;
    const QRect r = Region(image, region);
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            colours.insert(image.pixel(x, y) & 0xFFFFFF);
    return int(colours.size());
}

double MeanBrightness(const QImage& image, const QRect& region) {
    const QRect r = Region(image, region);
    double sum = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            sum += qGray(image.pixel(x, y));
    // A region entirely outside the image is empty after the cut and gives 0 instead of a division
    // by zero.
    return r.isEmpty() ? 0.0 : sum / double(r.width() * r.height());
}

}  // namespace etest

// Only the copy's result is returned, because the second call resets the error code. A target
// folder that could not be made shows up as a failed copy.
static bool CopyTree(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_directories(to, ec);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    return !ec;
}

int main(int argc, char** argv) {
    // A fresh folder with Work/ and Assets/ side by side, as the sample tree.
    // EDITOR_TEST_DATA may name another data folder (a clean copy while the
    // checkout's sample tree is being edited).
    const fs::path data = std::getenv("EDITOR_TEST_DATA") ? fs::path(std::getenv("EDITOR_TEST_DATA"))
                                                          : fs::path(TEST_DATA_DIR);
    std::string pattern = (fs::temp_directory_path() / "editor_test_XXXXXX").string();
    // mkdtemp writes the final name into the string's own buffer and returns a pointer to it, so
    // the string must stay unchanged for as long as root is used.
    const char* root = ::mkdtemp(pattern.data());
    if (!root || !CopyTree(data / "Work", fs::path(root) / "Work") ||
        !CopyTree(data / "Assets", fs::path(root) / "Assets") ||
        ::chdir((fs::path(root) / "Work").c_str()) != 0) {
        std::fprintf(stderr, "cannot make a working folder for the test\n");
        return 2;
    }
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    // The comparison is exact: a platform value that carries its own options, or names another
    // platform, is left untouched.
    if (!platform || std::string(platform) == "offscreen") {
        // A class that asks for a screen size gets an offscreen screen of
        // that size when it runs alone.
        std::string value = "offscreen";
        for (const etest::TestClass& c : etest::Registry()) {
            if (argc < 2 || std::string(argv[1]) != c.name || c.screenWidth <= 0)
                continue;
            const fs::path config = fs::path(root) / "screen.json";
            FILE* f = std::fopen(config.c_str(), "w");
            // The result of fclose is checked as well, because buffered text may fail to reach the
            // disk only then.
            if (!f || std::fprintf(f,
                                   "{\"screens\": [{\"name\": \"OffscreenScreen\", \"x\": 0, \"y\": 0, "
                                   "\"width\": %d, \"height\": %d, \"logicalDpi\": 96, "
                                   "\"logicalBaseDpi\": 96, \"dpr\": 1}]}\n",
                                   c.screenWidth, c.screenHeight) < 0 || std::fclose(f) != 0) {
                std::fprintf(stderr, "cannot write the screen configuration\n");
                return 2;
            }
            value += ":configfile=" + config.string();
        }
        ::setenv("QT_QPA_PLATFORM", value.c_str(), 1);
    }
    ::setenv("ALSOFT_DRIVERS", "null", 0);
    // A class run alone without an audio device: OpenAL Soft offers none.
    for (const etest::TestClass& c : etest::Registry())
        if (argc >= 2 && std::string(argv[1]) == c.name && c.noAudioDevice)
            ::setenv("ALSOFT_DRIVERS", "none", 1);
    // The platform variable has to be set by now, as Qt chooses its platform plugin while this
    // object is being built.
    QApplication app(argc, argv);
    // On Unix the application object adopts the user's locale. Setting numbers back to "C" keeps
    // the C functions reading and writing a decimal point rather than a comma.
    std::setlocale(LC_NUMERIC, "C");
    etest::gWork = QDir::currentPath();
    etest::gAssets = QDir::cleanPath(etest::gWork + QStringLiteral("/../Assets"));

    QStringList args = QCoreApplication::arguments();
    QString only;
    // The class name is taken out because QTest would read it as the name of a test function. The
    // remaining arguments reach each class that runs.
    if (args.size() > 1 && !args[1].startsWith(QLatin1Char('-')))
        only = args.takeAt(1);
    int rc = 0;
    bool ran = false;
    for (const etest::TestClass& c : etest::Registry()) {
        if (!only.isEmpty() && only != QLatin1String(c.name))
            continue;
        ran = true;
        QObject* test = c.make();
        // qExec returns 0 when all passed, so the combined value stays 0 only if each class did.
        rc |= QTest::qExec(test, args);
        delete test;
    }
    // A misspelt class name must not pass as a successful run of nothing.
    if (!ran) {
        std::fprintf(stderr, "no test class named %s\n", qPrintable(only));
        rc = 2;
    }
    std::error_code ec;
    // Steps out of the folder before it is deleted. Errors in the cleanup go into ec and do not
    // change the test result.
    fs::current_path(fs::temp_directory_path(), ec);
    if (std::getenv("EDITOR_TEST_KEEP"))
        std::fprintf(stderr, "the working folder stays: %s\n", root);
    else
        fs::remove_all(root, ec);
    return rc;
}
