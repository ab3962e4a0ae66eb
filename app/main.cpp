// Program entry: the main window first (its creation starts the port
// search), then the wait and error windows, then the event loop.
#include "Version.h"
#include "ublad.h"
#include "uczekaj.h"
#include "umain.h"

#include <QApplication>
#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char *argv[])
{
    // Answered before QApplication exists, so that it needs no display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Quellin Configurator %s\n", qPrintable(ProgramVersion()));
            return 0;
        }
    }

    QApplication app(argc, argv);
    QApplication::setApplicationVersion(ProgramVersion());
    // Lets the desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.quellin.Configurator"));
    auto mainWindow = std::make_unique<TFMain>();
    FMain = mainWindow.get();
    // Both live as long as the main window, and open centred over it.
    FWait = new TFWait(FMain);
    FError = new TFError(FMain);
    FMain->show();
    const int result = app.exec();
    FWait = nullptr;
    FError = nullptr;
    mainWindow.reset();
    return result;
}
