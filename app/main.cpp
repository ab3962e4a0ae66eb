// Program entry: the main window first (its creation starts the port
// search), then the wait and error windows, then the event loop.
#include "SettingsArchive.h"
#include "ublad.h"
#include "uczekaj.h"
#include "umain.h"

#include <QApplication>
#include <memory>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The data folder of the backups, shared with the command-line tool.
    QCoreApplication::setApplicationName(QLatin1String(SettingsArchive::ApplicationName));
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
