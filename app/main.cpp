// Program entry: the main window first (its creation starts the port
// search), then the wait and error windows, then the event loop.
#include "MainWindow.h"
#include "MessageWindow.h"
#include "SettingsArchive.h"
#include "SystemCloseRequests.h"
#include "Version.h"
#include "WaitWindow.h"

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
    // The data folder of the backups, shared with the command-line tool.
    QCoreApplication::setApplicationName(QLatin1String(SettingsArchive::ApplicationName));
    auto mainWindow = std::make_unique<MainWindow>();
    theMainWindow = mainWindow.get();
    // Both live as long as the main window, and open centred over it.
    theWaitWindow = new WaitWindow(theMainWindow);
    theMessageWindow = new MessageWindow(theMainWindow);
    theMainWindow->show();
    // A logout, a shutdown or Ctrl+C closes the window as the user would.
    new SystemCloseRequests(theMainWindow);
    const int result = app.exec();
    theWaitWindow = nullptr;
    theMessageWindow = nullptr;
    mainWindow.reset();
    return result;
}
