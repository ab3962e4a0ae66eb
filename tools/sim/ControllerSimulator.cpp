/*
 * Runs a pretend controller behind a pseudo-terminal, reached through a symbolic link. start() and
 * replug() open the terminal, point the link at it and start a worker thread; stop() and unplug()
 * end the worker first, then close the terminal and remove the link. The worker polls the
 * terminal, hands the host's bytes to ControllerLogic and queues the replies by due time until it
 * can write them. Settings, transcript and the count of openers are shared under one mutex, while
 * a second mutex, taken first, serialises starting and stopping. Filter and observer run on the
 * worker with the shared mutex released.
 */
#include "ControllerSimulator.h"

#include "ControllerLogic.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <iterator>
#include <mutex>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

// The descriptor becomes -1, so closing it a second time does nothing and the cleanup paths need
// not track what was opened.
void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Reads errno, so call it right after the failing call and before any cleanup that could overwrite
// it.
QString systemError(const char *what)
{
    return QString::fromLatin1(what) + QStringLiteral(": ")
        + QString::fromLocal8Bit(strerror(errno));
}

} // namespace

// Lock order is lifeMutex, then m. The worker never takes lifeMutex: stopWorker() joins it while
// that mutex is held. For the same reason a filter or observer, which runs on the worker, must not
// call start(), stop(), unplug() or replug().
struct ControllerSimulator::Impl {
    struct Reply {
        qint64 due;
        QByteArray bytes;
    };

    // Lifecycle: touched only by the controlling thread, under lifeMutex.
    std::mutex lifeMutex;
    QString requestedLink;
    QString tempDir;
    bool started = false;
    bool plugged = false;
    int masterFd = -1;
    int slaveFd = -1; // held open so that the raw settings survive the application's close
    int notifyFd = -1; // tells when the application opens and closes the port
    int wakeRead = -1;
    int wakeWrite = -1;
    std::thread worker;

    // Everything below is shared with the worker, under m.
    mutable std::mutex m;
    mutable std::condition_variable receivedChanged;
    QElapsedTimer clock;
    QString linkPath;
    QString device;
    QString error;
    ControllerLogic logic;
    std::function<void(const Event &)> observer;

    // With -1, run() writes replies without asking whether anyone listens, and portOpenByHost()
    // answers false.
    int hostOpeners = -1; // the application's descriptors of the port; -1 unknown

    QList<Event> events;
    QByteArray receivedAll;
    QByteArray sentAll;

    // The worker calls this without m. That works because start() restarts the clock only while no
    // worker runs.
    qint64 now() const { return clock.isValid() ? clock.elapsed() : 0; }

    // Call with m held. The observer cannot be called here, so the event goes into `notify` for
    // tellObserver() once the lock is released.
    void record(bool fromHost, const QByteArray &bytes, std::vector<Event> &notify)
    {
        // A copy of its own: no buffer is shared between the two threads.
        Event e { now(), fromHost, QByteArray(bytes.constData(), bytes.size()) };
        events.append(e);
        (fromHost ? receivedAll : sentAll).append(bytes);
        if (observer)
            notify.push_back(e);
    }

    // Call without m. The observer is copied under the lock and called outside it, so it may call
    // transcript() or received() without deadlock.
    void tellObserver(const std::vector<Event> &notify)
    {
        if (notify.empty())
            return;
        std::function<void(const Event &)> o;
        {
            std::lock_guard<std::mutex> lock(m);
            o = observer;
        }
        if (o)
            for (const Event &e : notify)
                o(e);
    }

    bool openPty()
    {
        masterFd = posix_openpt(O_RDWR | O_NOCTTY);
        char name[128] = {};
        if (masterFd < 0 || grantpt(masterFd) != 0 || unlockpt(masterFd) != 0
            || ptsname_r(masterFd, name, sizeof name) != 0) {
            setError(systemError("pseudo-terminal"));
            closeFd(masterFd);
            return false;
        }
        // A child process that inherited the master would keep the terminal alive after
        // closePty(), and the application would see no hang-up.
        fcntl(masterFd, F_SETFD, FD_CLOEXEC);
        // With a full terminal buffer, write() then fails with EAGAIN instead of blocking the
        // worker, which must stay able to notice the wake pipe.
        fcntl(masterFd, F_SETFL, fcntl(masterFd, F_GETFL) | O_NONBLOCK);
        // Raw before anyone else opens it: otherwise the line discipline
        // rewrites line ends and echoes our replies back to us.
        slaveFd = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios tio {};
        if (slaveFd < 0 || tcgetattr(slaveFd, &tio) != 0) {
            setError(systemError("terminal settings"));
            closePty();
            return false;
        }
        cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        cfsetispeed(&tio, B38400);
        cfsetospeed(&tio, B38400);
        if (tcsetattr(slaveFd, TCSANOW, &tio) != 0) {
            setError(systemError("terminal settings"));
            closePty();
            return false;
        }
        // Without it the port would still work, only keep stale bytes.
        notifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // The watch is added after our own open of the slave, so that open is not counted and the
        // openers start at 0.
        if (notifyFd >= 0
            && inotify_add_watch(notifyFd, name, IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0)
            closeFd(notifyFd);
        std::lock_guard<std::mutex> lock(m);
        device = QString::fromLocal8Bit(name);
        hostOpeners = notifyFd >= 0 ? 0 : -1;
        return true;
    }

    // Copes with a half-opened terminal. The worker holds copies of these descriptor numbers, so
    // it must have ended, or never have started, before they are closed.
    void closePty()
    {
        closeFd(notifyFd);
        closeFd(slaveFd);
        closeFd(masterFd);
        std::lock_guard<std::mutex> lock(m);
        device.clear();
        hostOpeners = -1;
    }

    bool makeLink()
    {
        QString path;
        QString target;
        {
            std::lock_guard<std::mutex> lock(m);
            path = linkPath;
            target = device;
        }
        const QByteArray pathBytes = QFile::encodeName(path);
        struct stat st {
        };
        // lstat() looks at the link itself, so a stale link whose terminal has gone is still
        // recognised and replaced. A path that does not exist yet is fine too.
        if (lstat(pathBytes.constData(), &st) == 0 && !S_ISLNK(st.st_mode)) {
            setError(path + QStringLiteral(" exists and is not a symbolic link"));
            return false;
        }
        // Re-point atomically, so that the path never names nothing while plugged.
        const QByteArray temp = pathBytes + ".new" + QByteArray::number(qint64(getpid()));
        ::unlink(temp.constData());
        // symlink() fails on an existing name, hence the detour through a temporary one. It lies
        // in the same folder because rename() cannot cross file systems.
        if (symlink(QFile::encodeName(target).constData(), temp.constData()) != 0
            || rename(temp.constData(), pathBytes.constData()) != 0) {
            setError(systemError("symbolic link"));
            ::unlink(temp.constData());
            return false;
        }
        return true;
    }

    // Like makeLink(), touches nothing but a symbolic link, so a file or folder put at the path
    // meanwhile stays.
    void removeLink()
    {
        const QByteArray pathBytes = QFile::encodeName(portPath());
        struct stat st {
        };
        if (!pathBytes.isEmpty() && lstat(pathBytes.constData(), &st) == 0 && S_ISLNK(st.st_mode))
            ::unlink(pathBytes.constData());
    }

    QString portPath() const
    {
        std::lock_guard<std::mutex> lock(m);
        return linkPath;
    }

    void setError(const QString &text)
    {
        std::lock_guard<std::mutex> lock(m);
        error = text;
    }

    bool startWorker()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
            setError(systemError("pipe"));
            return false;
        }
        wakeRead = fds[0];
        wakeWrite = fds[1];
        // The descriptors are passed by value, so the worker never reads the members that belong
        // to lifeMutex.
        worker = std::thread([this, master = masterFd, slave = slaveFd, notify = notifyFd,
                                 wake = wakeRead] { run(master, slave, notify, wake); });
        return true;
    }

    // The byte's value does not matter: run() returns on any event from the pipe, even from a poll
    // without timeout. The pipe is closed only after the join, so the worker never polls a closed
    // descriptor. Without a worker this only closes the pipe.
    void stopWorker()
    {
        if (worker.joinable()) {
            const char byte = 'q';
            while (::write(wakeWrite, &byte, 1) < 0 && errno == EINTR) { }
            worker.join();
        }
        closeFd(wakeRead);
        closeFd(wakeWrite);
    }

    // The terminal comes first because the link needs its name. On failure `plugged` stays false,
    // so a later pullOut() does nothing.
    bool plugIn()
    {
        {
            std::lock_guard<std::mutex> lock(m);
            logic.powerUp();
        }
        if (!openPty())
            return false;
        if (!makeLink() || !startWorker()) {
            closePty();
            return false;
        }
        plugged = true;
        return true;
    }

    void pullOut()
    {
        if (!plugged)
            return;
        stopWorker();
        closePty();
        removeLink();
        plugged = false;
    }

    // Like a real serial port, the pseudo-terminal keeps no bytes while
    // nobody has it open: what the application left unread is thrown away
    // when it closes the port, and replies that come while it is closed are
    // lost. The port's open and close notifications count the openers.
    // Returns how many openings it saw.
    int followOpeners(int watch, int slave)
    {
        int opened = 0;
        alignas(inotify_event) char buffer[4096];
        ssize_t n;
        // The descriptor is non-blocking, so the loop ends once the queued notifications are
        // drained.
        while ((n = ::read(watch, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + e->len);
                std::lock_guard<std::mutex> lock(m);
                if (e->mask & IN_OPEN) {
                    ++hostOpeners;
                    ++opened;
                } else if ((e->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) && hostOpeners > 0) {
                    // With two openers, the first close leaves 1 and keeps the unread bytes; the
                    // second reaches 0 and discards them. The flush is on the slave's input, where
                    // our replies wait for the application.
                    if (--hostOpeners == 0)
                        tcflush(slave, TCIFLUSH);
                }
            }
        }
        return opened;
    }

    // Keeps `pending` ordered by when each reply is due.
    static void schedule(std::deque<Reply> &pending, const Reply &reply)
    {
        // Searches from the back and stops at an equal time, so replies due together keep their
        // order: with 10, 20, 30 waiting, a new 20 goes between the old 20 and the 30.
        auto at = pending.end();
        while (at != pending.begin() && std::prev(at)->due > reply.due)
            --at;
        pending.insert(at, reply);
    }

    void scheduleAfterOpen(int opened, std::deque<Reply> &pending)
    {
        QByteArray bytes;
        int ms = 0;
        {
            std::lock_guard<std::mutex> lock(m);
            bytes = logic.afterOpenBytes;
            ms = logic.afterOpenMs;
        }
        // Openings noticed in one go bring these bytes once, not once each.
        if (opened > 0 && !bytes.isEmpty())
            schedule(pending, { now() + ms, bytes });
    }

    // The worker: reads what the host sends, answers it, keeps the transcript.
    void run(int master, int slave, int watch, int wake)
    {
        std::deque<Reply> pending; // replies waiting for their delay to pass
        QByteArray out; // replies due but not yet taken by the pseudo-terminal
        for (;;) {
            std::vector<Event> notify;
            while (!pending.empty() && pending.front().due <= now()) {
                out += pending.front().bytes;
                pending.pop_front();
            }
            if (!out.isEmpty()) {
                // A close that came before the reply was due is known by now.
                if (watch >= 0)
                    scheduleAfterOpen(followOpeners(watch, slave), pending);
                bool nobodyListens;
                {
                    std::lock_guard<std::mutex> lock(m);
                    nobodyListens = hostOpeners == 0;
                }
                // With nobody listening, all of `out` counts as taken: it is lost to the host but
                // still recorded, so sent() contains it.
                const ssize_t n = nobodyListens
                    ? ssize_t(out.size())
                    : ::write(master, out.constData(), size_t(out.size()));
                // The terminal may take only part. If it takes 6 of 10 bytes, those 6 are recorded
                // and removed, and the other 4 wait for POLLOUT.
                if (n > 0) {
                    {
                        std::lock_guard<std::mutex> lock(m);
                        record(false, out.left(int(n)), notify);
                    }
                    out.remove(0, int(n));
                } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    out.clear(); // nobody can take it
                }
            }
            tellObserver(notify);
            notify.clear();

            int timeout = -1;
            // Sleeps just until the first reply is due: due at 150 and now 120 gives 30 ms, and an
            // overdue one gives 0.
            if (!pending.empty())
                timeout = int(std::max<qint64>(0, pending.front().due - now()));
            // POLLOUT is asked for only while bytes wait, as a writable terminal would otherwise
            // end each poll at once. poll() ignores a `watch` of -1.
            pollfd fds[3] = { { master, short(POLLIN | (out.isEmpty() ? 0 : POLLOUT)), 0 },
                { wake, POLLIN, 0 }, { watch, POLLIN, 0 } };
            if (poll(fds, 3, timeout) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents)
                return;
            // An opening is noted before the bytes written after it are read.
            if (fds[2].revents & POLLIN)
                scheduleAfterOpen(followOpeners(watch, slave), pending);
            if (fds[0].revents & POLLIN) {
                char buffer[4096];
                const ssize_t n = ::read(master, buffer, sizeof buffer);
                if (n > 0) {
                    const QByteArray chunk(buffer, int(n));
                    std::vector<std::pair<QByteArray, QByteArray>> done; // command, reply
                    std::function<QByteArray(const QByteArray &, const QByteArray &)> rewrite;
                    int delay = 0;
                    QList<QPair<int, QByteArray>> pieces;
                    {
                        // Recording and carrying out happen together, so that
                        // waitForReceived() sees the commands done.
                        std::lock_guard<std::mutex> lock(m);
                        record(true, chunk, notify);
                        done = logic.take(chunk, now());
                        delay = logic.replyDelayMs;
                        rewrite = logic.filter;
                        pieces = logic.probePieces;
                    }
                    receivedChanged.notify_all();
                    const qint64 arrived = now();
                    for (auto &[command, reply] : done) {
                        // The pieces replace the reply to "V" altogether, so the filter is not
                        // asked about it.
                        if (command == "V" && !pieces.isEmpty()) {
                            // Never earlier than the last waiting reply, so answers keep the order
                            // of their commands. With arrival at 1000, delay 20 and the last reply
                            // due at 1050, pieces of 5 and 10 ms leave at 1055 and 1065.
                            qint64 due = std::max(
                                arrived + delay, pending.empty() ? 0 : pending.back().due);
                            for (const auto &piece : qAsConst(pieces)) {
                                due += piece.first;
                                pending.push_back({ due, piece.second });
                            }
                            continue;
                        }
                        // Outside the lock: the filter may ask the simulator things.
                        if (rewrite)
                            reply = rewrite(command, reply);
                        // An empty reply, whether from the logic or the filter, means the host
                        // hears nothing.
                        if (reply.isEmpty())
                            continue;
                        const qint64 due
                            = std::max(arrived + delay, pending.empty() ? 0 : pending.back().due);
                        pending.push_back({ due, reply });
                    }
                    tellObserver(notify);
                    // Back to the top at once, so a reply without delay is written before the next
                    // poll.
                    continue;
                }
            }
            if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
                // Should not happen while we hold the slave open; do not spin.
                pollfd w { wake, POLLIN, 0 };
                if (poll(&w, 1, 10) > 0)
                    return;
            }
        }
    }
};

ControllerSimulator::ControllerSimulator(const QString &linkPath)
    : d(std::make_unique<Impl>())
{
    d->requestedLink = linkPath;
}

ControllerSimulator::~ControllerSimulator()
{
    stop();
}

bool ControllerSimulator::start()
{
    std::lock_guard<std::mutex> life(d->lifeMutex);
    // Also true while unplugged: only replug() brings the port back then.
    if (d->started)
        return true;
    QString path = d->requestedLink;
    if (path.isEmpty()) {
        QByteArray pattern
            = QFile::encodeName(QDir::tempPath() + QStringLiteral("/quellin-sim-XXXXXX"));
        // mkdtemp() writes the chosen name into `pattern` itself, which is read back below.
        if (!mkdtemp(pattern.data())) {
            d->setError(systemError("temporary folder"));
            return false;
        }
        d->tempDir = QFile::decodeName(pattern);
        path = d->tempDir + QStringLiteral("/port");
    }
    {
        // Must precede plugIn(), which reads the link path. The clock restarts at 0, but the
        // transcript of an earlier run is kept.
        std::lock_guard<std::mutex> lock(d->m);
        d->linkPath = path;
        d->error.clear();
        d->clock.start();
    }
    if (!d->plugIn()) {
        if (!d->tempDir.isEmpty())
            QDir().rmdir(d->tempDir);
        d->tempDir.clear();
        return false;
    }
    d->started = true;
    return true;
}

void ControllerSimulator::stop()
{
    std::lock_guard<std::mutex> life(d->lifeMutex);
    if (!d->started)
        return;
    // The link must go before the folder, since rmdir() removes only an empty one. After unplug()
    // this does nothing, and the folder still goes.
    d->pullOut();
    if (!d->tempDir.isEmpty())
        QDir().rmdir(d->tempDir);
    d->tempDir.clear();
    d->started = false;
}

QString ControllerSimulator::portPath() const
{
    // A stable path is known before its port exists: a test may search it
    // before the controller is plugged in.
    const QString path = d->portPath();
    return path.isEmpty() ? d->requestedLink : path;
}

QString ControllerSimulator::devicePath() const
{
    std::lock_guard<std::mutex> lock(d->m);
    return d->device;
}

// The worker updates the count from notifications, so it can trail the application's open or close
// by a moment.
bool ControllerSimulator::portOpenByHost() const
{
    std::lock_guard<std::mutex> lock(d->m);
    return d->hostOpeners > 0;
}

QString ControllerSimulator::lastError() const
{
    std::lock_guard<std::mutex> lock(d->m);
    return d->error;
}

// `started` stays true, which is what lets replug() work afterwards.
void ControllerSimulator::unplug()
{
    std::lock_guard<std::mutex> life(d->lifeMutex);
    if (d->started)
        d->pullOut();
}

void ControllerSimulator::replug()
{
    std::lock_guard<std::mutex> life(d->lifeMutex);
    if (!d->started)
        return;
    // Does nothing if already unplugged. If plugIn() then fails, the controller stays started but
    // unplugged, lastError() tells why, and replug() can be tried again.
    d->pullOut();
    d->plugIn();
}

std::mutex &ControllerSimulator::logicMutex() const
{
    return d->m;
}

// Hold logicMutex() while using the reference, as the worker changes the same object.
ControllerLogic &ControllerSimulator::logic() const
{
    return d->logic;
}

// The worker may still be calling a copy of the former observer when this returns, so what that
// one captured must outlive the call.
void ControllerSimulator::setEventObserver(std::function<void(const Event &event)> observer)
{
    std::lock_guard<std::mutex> lock(d->m);
    d->observer = std::move(observer);
}

QList<ControllerSimulator::Event> ControllerSimulator::transcript() const
{
    std::lock_guard<std::mutex> lock(d->m);
    return d->events;
}

QByteArray ControllerSimulator::received() const
{
    std::lock_guard<std::mutex> lock(d->m);
    return d->receivedAll;
}

QByteArray ControllerSimulator::sent() const
{
    std::lock_guard<std::mutex> lock(d->m);
    return d->sentAll;
}

void ControllerSimulator::clearTranscript()
{
    std::lock_guard<std::mutex> lock(d->m);
    d->events.clear();
    d->receivedAll.clear();
    d->sentAll.clear();
}

// Searches everything received since the last clearTranscript(), so bytes that came earlier
// satisfy it at once. Clear first to wait for a repeated command. A negative timeout counts as 0.
bool ControllerSimulator::waitForReceived(const QByteArray &bytes, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(d->m);
    return d->receivedChanged.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)),
        [this, &bytes] { return d->receivedAll.contains(bytes); });
}

// The same clock that run() passes to the logic, so times reckoned from it can be compared with
// those of arriving bytes.
qint64 ControllerSimulator::logicNowMs() const
{
    return d->now();
}
