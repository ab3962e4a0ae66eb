#include "Platform.h"

#include <QSocketNotifier>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <cstdio>

#if defined(Q_OS_WIN)
#include <io.h>
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace Cli
{

namespace
{

std::atomic<InterruptWatcher *> watcher { nullptr };

#if defined(Q_OS_WIN)

// The handler runs on a thread that Windows starts for it, and touches no Qt:
// a Qt call there makes Qt adopt the thread and watch it from a thread of its
// own, which could hang the process's exit once the program had printed its
// result. It only counts; the watcher's thread looks at the count.
std::atomic<int> signalsPending { 0 };
constexpr int SignalPollMs = 50;

BOOL WINAPI consoleHandler(DWORD type)
{
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT)
        return FALSE;
    if (!watcher.load())
        return FALSE;
    ++signalsPending;
    // Windows ends the process as soon as the handler of a closed console
    // returns (at most 5 s later anyway): that time finishes the setting under
    // way, and the program's own exit ends this thread.
    if (type == CTRL_CLOSE_EVENT)
        Sleep(5000);
    return TRUE;
}

#else

// The self-pipe: the handler only writes a byte, the event loop reads it.
int pipeEnds[2] = { -1, -1 };
struct sigaction previousInt;
struct sigaction previousTerm;

extern "C" void onSignal(int)
{
    // The signal may land between a failed call and its errno check, and write() can change errno.
    const int saved = errno;
    const char byte = 1;
    if (pipeEnds[1] >= 0)
        (void)!::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

#endif

} // namespace

InterruptWatcher::InterruptWatcher(QObject *parent)
    : QObject(parent)
{
    InterruptWatcher *none = nullptr;
    if (!watcher.compare_exchange_strong(none, this))
        return; // another one is watching already
#if defined(Q_OS_WIN)
    signalsPending = 0;
    auto *poll = new QTimer(this);
    poll->setInterval(SignalPollMs);
    connect(poll, &QTimer::timeout, this, [this] {
        for (int n = signalsPending.exchange(0); n > 0; --n)
            deliver();
    });
    poll->start();
    active = SetConsoleCtrlHandler(consoleHandler, TRUE) != 0;
#else
    if (::pipe(pipeEnds) != 0) {
        watcher = nullptr;
        return;
    }
    for (int end : pipeEnds) {
        ::fcntl(end, F_SETFD, FD_CLOEXEC);
        ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
    }
    notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        while (::read(pipeEnds[0], bytes, sizeof bytes) > 0) {
            deliver();
        }
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &previousInt);
    sigaction(SIGTERM, &action, &previousTerm);
    active = true;
#endif
}

InterruptWatcher::~InterruptWatcher()
{
    if (watcher.load() != this)
        return;
#if defined(Q_OS_WIN)
    SetConsoleCtrlHandler(consoleHandler, FALSE);
#else
    // The old handlers return first, so that no signal writes into a closed pipe; the notifier
    // goes before the descriptor it watches.
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
    delete notifier;
    notifier = nullptr;
    for (int &end : pipeEnds) {
        ::close(end);
        end = -1;
    }
#endif
    watcher = nullptr;
}

void InterruptWatcher::deliver()
{
    emit interrupted(++count);
}

int endProcess(int code)
{
#if defined(Q_OS_WIN)
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), UINT(code));
#endif
    return code;
}

namespace Terminal
{

bool stderrIsTerminal()
{
#if defined(Q_OS_WIN)
    if (!_isatty(_fileno(stderr)))
        return false;
    // Cursor moves need the console's virtual terminal mode.
    HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(handle, &mode))
        return false;
    return SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
#else
    if (!::isatty(STDERR_FILENO))
        return false;
    const QByteArray term = qgetenv("TERM");
    return term != "dumb";
#endif
}

bool stdoutIsTerminal()
{
#if defined(Q_OS_WIN)
    return _isatty(_fileno(stdout)) != 0;
#else
    return ::isatty(STDOUT_FILENO) != 0;
#endif
}

int columns()
{
#if defined(Q_OS_WIN)
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
        return info.srWindow.Right - info.srWindow.Left + 1;
#else
    struct winsize size = {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
#endif
    return 80;
}

} // namespace Terminal

} // namespace Cli
