// Tessand, the level editor: one application object over the engine library.
#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>

#include <clocale>
#include <cstdio>

#include "Editor/EditorApp.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Qt takes the user's locale for the C library; numbers in the engine's
    // files and in the editor's fields are always written with '.'.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("Tessand"));
    CEditorApp* app = CreateEditorApp();
    if (!app)
        return 1;
    const int code = QApplication::exec();
    DestroyEditorApp();
    return code;
}
