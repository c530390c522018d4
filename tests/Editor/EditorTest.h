#pragma once
// What the editor's tests share: a registry of test classes (one process
// runs one class, chosen by name), the working folder on a copy of the
// sample asset tree, screenshots kept as test artefacts, and waiting for the
// engine's tasks.

#include <QImage>
#include <QObject>
#include <QString>
#include <QTest>

#include <functional>
#include <vector>

class CEditorApp;
class QWidget;

namespace etest {

struct TestClass {
    const char* name;
    std::function<QObject*()> make;
    // The offscreen screen the class runs on when run alone (0: Qt's own).
    int screenWidth = 0, screenHeight = 0;
    // Run alone, the class has no audio device at all (not even a null one).
    bool noAudioDevice = false;
};
std::vector<TestClass>& Registry();

struct Registrar {
    Registrar(const char* name, std::function<QObject*()> make, int width = 0, int height = 0,
              bool noAudioDevice = false) {
        Registry().push_back({name, std::move(make), width, height, noAudioDevice});
    }
};

// The folder screenshots are saved in (made on first use).
QString ArtefactDir();
// Grabs the widget, saves it as <artefacts>/<name>.png and returns it.
QImage Shot(QWidget* widget, const QString& name);

// Waits until pred holds, processing events (false after timeoutMs).
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 120000);

// The working folder of this process: Work/ with the effect files and
// resource.ini, Assets/ a copy of the sample asset tree.
QString WorkDir();
QString AssetsDir();

// Closes every message box that is open (answering with the given button
// text, or the first button) and returns their texts.
QStringList AnswerMessageBoxes(const QString& buttonText = QString());
// Schedules answering the next modal dialog or message box: fn gets it.
void WhenModal(const std::function<void(QWidget*)>& fn, int delayMs = 0);
// Forgets every WhenModal still waiting (at the end of a test).
void CancelWhenModal();

// Statistics of an image region: the number of distinct colours and the
// mean brightness.
int DistinctColours(const QImage& image, const QRect& region = QRect());
double MeanBrightness(const QImage& image, const QRect& region = QRect());

// Deletes the application object at the end of a test, however it ends.
struct AppScope {
    AppScope() = default;
    AppScope(const AppScope&) = delete;
    AppScope& operator=(const AppScope&) = delete;
    ~AppScope();
};

}  // namespace etest

#define EDITOR_TEST_CLASS(Class) \
    static etest::Registrar Class##_registrar(#Class, [] { return static_cast<QObject*>(new Class); })
// A class that runs on an offscreen screen of that size (a process of its own).
#define EDITOR_TEST_CLASS_ON_SCREEN(Class, width, height) \
    static etest::Registrar Class##_registrar(#Class, [] { return static_cast<QObject*>(new Class); }, width, height)
// The same on a machine without an audio device (OpenAL Soft offered no
// driver, not even its null one).
#define EDITOR_TEST_CLASS_ON_SCREEN_WITHOUT_AUDIO(Class, width, height)                                          \
    static etest::Registrar Class##_registrar(#Class, [] { return static_cast<QObject*>(new Class); }, width, height, \
                                              true)
