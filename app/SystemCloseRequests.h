// Requests of the system to end the program, each taken as the user closing
// the main window: on POSIX the signals SIGTERM (a logout, a shutdown),
// SIGINT and SIGHUP; on Windows the end of the user's session
// (WM_QUERYENDSESSION, WM_ENDSESSION), which is asked to wait, with a
// reason, while a Save runs. A Save under way thus finishes exactly as on a
// close, and the program ends with its port closed.
#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

class MainWindow;

class SystemCloseRequests : public QObject
{
    Q_OBJECT
public:
    // Closes `window` on every request; one at a time in the program.
    explicit SystemCloseRequests(MainWindow *window);
    ~SystemCloseRequests() override;

signals:
    void closeRequested();

private:
    class Platform;
    void exchangeChanged(bool running);

    QPointer<MainWindow> window;
    std::unique_ptr<Platform> platform;
};
