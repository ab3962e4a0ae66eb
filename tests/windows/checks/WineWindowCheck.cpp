// quellin-wine-window: the application's real windows, as the program entry
// makes them, driven from inside: once the connection's read is done it
// prints the window's title and status line, moves the accelerometer
// threshold to the position given, presses "Save" and prints the message
// that answers it. The Wine stage of the tests runs it on the zip's DLLs
// and checks the controller's memory; it is never shipped.
//
//   quellin-wine-window THRESHOLD_POSITION [TIMEOUT_SECONDS]
//
// Exit code 0 once the answer is printed, 3 on the timeout (with what was
// seen so far), 2 for bad arguments.
#include "MainWindow.h"
#include "MessageWindow.h"
#include "Messages.h"
#include "SettingsArchive.h"
#include "StatusLine.h"
#include "WaitWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QSlider>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <windows.h>

namespace
{

void printLine(const QString &key, const QString &value)
{
    std::printf("%s: %s\n", qPrintable(key), value.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QLatin1String(SettingsArchive::ApplicationName));
    const QStringList args = app.arguments();
    bool ok = args.size() >= 2;
    const int position = ok ? args.at(1).toInt(&ok) : 0;
    const int timeoutSeconds = args.size() >= 3 ? args.at(2).toInt() : 120;
    if (!ok || timeoutSeconds <= 0) {
        std::fputs("usage: quellin-wine-window THRESHOLD_POSITION [TIMEOUT_SECONDS]\n", stderr);
        return 2;
    }

    auto mainWindow = std::make_unique<MainWindow>();
    theMainWindow = mainWindow.get();
    theWaitWindow = new WaitWindow(theMainWindow);
    theMessageWindow = new MessageWindow(theMainWindow);
    theMainWindow->show();

    auto *statusLine = theMainWindow->findChild<StatusLine *>();
    auto *slider = theMainWindow->findChild<QSlider *>(QStringLiteral("TrackBar1"));
    auto *save = theMainWindow->findChild<QAbstractButton *>(QStringLiteral("BWrite"));
    if (!statusLine || !slider || !save) {
        std::fputs(
            "quellin-wine-window: the window lacks its status line, TrackBar1 or BWrite\n", stderr);
        return 2;
    }

    enum class Step { Connecting, Saving, Done } step = Step::Connecting;
    int result = 3;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const bool idle = !theWaitWindow->isVisible() && theMessageWindow->messagesOpen() == 0;
        if (step == Step::Connecting && idle
            && theMainWindow->windowTitle().contains(Messages::text(Msg::Connected))) {
            printLine(QStringLiteral("title"), theMainWindow->windowTitle());
            printLine(QStringLiteral("status"), statusLine->fullText());
            slider->setValue(position);
            step = Step::Saving;
            save->click();
        } else if (step == Step::Saving && theMessageWindow->isVisible()) {
            printLine(QStringLiteral("message"), theMessageWindow->LError->text());
            step = Step::Done;
            result = 0;
            app.quit();
        } else if (clock.elapsed() > timeoutSeconds * 1000) {
            printLine(QStringLiteral("timeout"), theMainWindow->windowTitle());
            printLine(QStringLiteral("status"), statusLine->fullText());
            app.quit();
        }
    });
    poll.start();
    app.exec();
    theWaitWindow = nullptr;
    theMessageWindow = nullptr;
    mainWindow.reset();
    // As the program entry ends: without the DLLs' detach.
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), UINT(result));
    return result;
}
