#include "SystemCloseRequests.h"

#include "MainWindow.h"

#include <QCoreApplication>

#ifdef Q_OS_WIN
#include "FeatureTexts.h"

#include <QAbstractNativeEventFilter>
#include <QDeadlineTimer>
#include <qt_windows.h>
#else
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#ifdef Q_OS_WIN

// The session's end comes as messages to the top-level windows: the first
// asks whether it may end, the second tells that it does, and the process
// may be ended as soon as that is answered.
class SystemCloseRequests::Platform : public QAbstractNativeEventFilter
{
public:
    explicit Platform(SystemCloseRequests &owner)
        : owner(owner)
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~Platform() override
    {
        QCoreApplication::instance()->removeNativeEventFilter(this);
        setBlocked(false);
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override
    {
        if (eventType != "windows_generic_MSG")
            return false;
        const MSG *msg = static_cast<const MSG *>(message);
        if (msg->message == WM_QUERYENDSESSION) {
            emit owner.closeRequested();
            // While a Save runs the session waits for it, with the reason
            // shown; otherwise the close has begun and may go on.
            *result = blocked ? FALSE : TRUE;
            return true;
        }
        if (msg->message == WM_ENDSESSION && msg->wParam) {
            emit owner.closeRequested();
            // The process ends once this returns: let the close run its
            // course here, for as long as the system allows.
            const QDeadlineTimer deadline(4000);
            while (!QCoreApplication::closingDown() && !deadline.hasExpired() && owner.window
                && owner.window->isVisible())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            *result = 0;
            return true;
        }
        return false;
    }

    void setBlocked(bool on)
    {
        if (on == blocked || !owner.window)
            return;
        const HWND hwnd = reinterpret_cast<HWND>(owner.window->winId());
        if (on) {
            const QString reason = FeatureTexts::text(
                "records.shutdownBlocked", "The settings are being saved to the controller.");
            blocked = ShutdownBlockReasonCreate(hwnd, reinterpret_cast<LPCWSTR>(reason.utf16()));
        } else {
            ShutdownBlockReasonDestroy(hwnd);
            blocked = false;
        }
    }

private:
    SystemCloseRequests &owner;
    bool blocked = false;
};

#else

// A signal handler may do next to nothing: it writes a byte to a socket
// pair, whose other end the event loop reads.
class SystemCloseRequests::Platform
{
public:
    explicit Platform(SystemCloseRequests &owner)
    {
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
            return;
        for (int fd : fds)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
        ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
        writeEnd = fds[0];
        notifier = std::make_unique<QSocketNotifier>(fds[1], QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &owner, [this, &owner] {
            char bytes[16];
            while (::read(fds[1], bytes, sizeof bytes) > 0) { }
            emit owner.closeRequested();
        });
        struct sigaction action = {};
        action.sa_handler = &Platform::handle;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (size_t i = 0; i < std::size(Signals); ++i)
            ::sigaction(Signals[i], &action, &previous[i]);
    }
    ~Platform()
    {
        if (!notifier)
            return;
        for (size_t i = 0; i < std::size(Signals); ++i)
            ::sigaction(Signals[i], &previous[i], nullptr);
        writeEnd = -1;
        notifier.reset();
        ::close(fds[0]);
        ::close(fds[1]);
    }

    void setBlocked(bool) { }

private:
    static void handle(int)
    {
        const int saved = errno;
        if (writeEnd >= 0) {
            const char byte = 1;
            [[maybe_unused]] const ssize_t written = ::write(writeEnd, &byte, 1);
        }
        errno = saved;
    }

    static constexpr int Signals[] = { SIGTERM, SIGINT, SIGHUP };
    static inline volatile sig_atomic_t writeEnd = -1;
    int fds[2] = { -1, -1 };
    std::unique_ptr<QSocketNotifier> notifier;
    struct sigaction previous[std::size(Signals)] = {};
};

#endif

SystemCloseRequests::SystemCloseRequests(MainWindow *window)
    : QObject(window)
    , window(window)
    , platform(std::make_unique<Platform>(*this))
{
    // The system is ending the program: nobody is there to answer a
    // question about unsaved edits, so none is asked (a Save under way
    // still finishes first).
    connect(this, &SystemCloseRequests::closeRequested, window, &MainWindow::CloseDiscardingEdits);
    connect(window->session(), &ControllerSession::exchangeStarted, this,
        [this] { exchangeChanged(true); });
    connect(window->session(), &ControllerSession::exchangeFinished, this,
        [this] { exchangeChanged(false); });
}

SystemCloseRequests::~SystemCloseRequests() = default;

void SystemCloseRequests::exchangeChanged(bool running)
{
    // Only a Save holds the session's end up: a read is cut at its next
    // command by the close anyway.
    platform->setBlocked(running && window && window->SaveRunning());
}
