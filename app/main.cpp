// Program entry: the main window first (its creation starts the port
// search), then the wait and error windows, then the event loop.
#include "MainWindow.h"
#include "MessageWindow.h"
#include "SettingsArchive.h"
#include "Version.h"
#include "WaitWindow.h"

#include <QApplication>
#include <cstdio>
#include <cstring>
#include <memory>
#ifdef Q_OS_WIN
#include <windows.h>
#endif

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
    const int result = app.exec();
    theWaitWindow = nullptr;
    theMessageWindow = nullptr;
    mainWindow.reset();
#ifdef Q_OS_WIN
    // Without the DLLs' detach: under Wine, now and then, a program hung in
    // that last step and never ended.
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), UINT(result));
#endif
    return result;
}
