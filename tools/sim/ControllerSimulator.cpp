/*
 * Plays a serial controller on a pseudo-terminal, which an application opens through a symbolic
 * link as if it were the port. A worker thread polls the master side, parses the bytes into
 * commands, carries them out on two memories and queues the replies by due time before writing
 * them. The controlling thread starts and stops that worker under lifeMutex; memories, fault
 * settings and transcript are shared under m. Where both locks are needed, lifeMutex is taken
 * first. Filter and observer run on the worker with m released, so they may call the getters.
 */
#include "ControllerSimulator.h"

#include "MemoryFile.h"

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

constexpr int MemorySize = ControllerMemoryFile::MemorySize;

// The controller's side of the grammar, one byte at a time. Letters that need
// digits or a second letter wait here; anything unexpected drops the partial
// command and is then looked at as the start of a new one.
class CommandParser
{
public:
    // Returns the complete command that `c` finishes, or an empty text.
    QByteArray feed(char c)
    {
        if (!partial.isEmpty()) {
            const char head = partial.at(0);
            if ((head == 'A' || head == 'D') && c >= '0' && c <= '9') {
                partial.append(c);
                // A letter and four digits make five characters, as in "A0003"; until then the
                // command stays partial, also across reads.
                return partial.size() == 5 ? take() : QByteArray();
            }
            if (head == 'U' && c == 'W') {
                partial.append(c);
                return take();
            }
            // No return here: the byte that broke the partial command goes on to the switch.
            // "A12V" loses "A12" but still yields "V".
            partial.clear();
        }
        switch (c) {
        case 'V':
        case 'X':
        case 'R':
        case 'G':
        case 'L':
            return QByteArray(1, c);
        case 'A':
        case 'D':
        case 'U':
            partial = QByteArray(1, c);
            return QByteArray();
        default:
            return QByteArray(); // not a command: ignored
        }
    }

    void reset() { partial.clear(); }

private:
    // The swap leaves `partial` empty, so the next byte starts a new command.
    QByteArray take()
    {
        QByteArray done;
        done.swap(partial);
        return done;
    }

    QByteArray partial;
};

// The letters that name a command ("A0003" is an "A").
QByteArray commandName(const QByteArray &command)
{
    // The digits are cut off so that setSilentAfter() can count every "A" or "D" whatever its
    // value; "UW" stays whole.
    return command.startsWith('A') || command.startsWith('D') ? command.left(1) : command;
}

// Resets the descriptor to -1, so closing it again does nothing. closePty() relies on this after a
// half-finished openPty().
void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Call it right after the failure: the text comes from errno, which a later call may overwrite.
QString systemError(const char *what)
{
    return QString::fromLatin1(what) + QStringLiteral(": ")
        + QString::fromLocal8Bit(strerror(errno));
}

} // namespace

// State of the simulator and the worker's code. The worker gets its descriptors as arguments and
// leaves the members to the controlling thread, which closes them after the join.
struct ControllerSimulator::Impl {
    struct Reply {
        // In milliseconds of `clock`, the same scale as now().
        qint64 due;
        QByteArray bytes;
    };

    // Lifecycle: touched only by the controlling thread, under lifeMutex.
    std::mutex lifeMutex;
    QString requestedLink;
    // Set only when start() made the folder itself, so a non-empty value means that the folder has
    // to be removed again.
    QString tempDir;
    bool started = false;
    // Separate from `started`: after unplug() the simulator is still started, so replug() works
    // and stop() still removes the folder.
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
    std::array<quint8, MemorySize> settings {};
    std::array<quint8, MemorySize> id {};
    QByteArray probeReply = QByteArrayLiteral("V1.1\n");
    // When not empty, these replace probeReply as the answer to "V", and the reply filter is
    // passed over.
    QList<QPair<int, QByteArray>> probePieces;
    int afterOpenMs = 0;
    QByteArray afterOpenBytes;

    bool silent = false;
    int replyDelayMs = 0;
    bool strayByte = false;
    int wrongReadBackAt = -1;
    QByteArray silentAfterCommand;
    // Negative switches the counting off; 0 leaves already the first such command unanswered.
    int silentAfterCount = -1;
    int silentAfterSeen = 0;
    // Kept apart from `silent`, so setSilent(false) does not end a silence that the count brought
    // on; setSilentAfter() does.
    bool silentTripped = false;
    // Both callbacks run on the worker thread, so they must not call stop(), unplug() or replug(),
    // which wait for that thread to end.
    std::function<QByteArray(const QByteArray &, const QByteArray &)> filter;
    std::function<void(const Event &)> observer;

    CommandParser parser;
    int pointer = 0;
    quint8 dataRegister = 0;
    int offByOneAt = -1; // the next "R" answers one too many when it reads here

    int hostOpeners = -1; // the application's descriptors of the port; -1 unknown

    QList<Event> events;
    QByteArray receivedAll;
    QByteArray sentAll;

    qint64 now() const { return clock.isValid() ? clock.elapsed() : 0; }

    // Under m. False when the controller is silent: nothing carried out.
    bool execute(const QByteArray &command, QByteArray &reply)
    {
        const QByteArray name = commandName(command);
        // With "A" and a count of 2, the first two address commands give 1 and 2 and are answered.
        // The third gives 3 > 2 and trips the silence, so it is itself not carried out.
        if (silentAfterCount >= 0 && name == silentAfterCommand
            && ++silentAfterSeen > silentAfterCount)
            silentTripped = true;
        if (silent || silentTripped)
            return false;

        reply.clear();
        const char head = command.at(0);
        if (head == 'V') {
            reply = probeReply;
        } else if (head == 'X') {
            reply = QByteArrayLiteral("XOK\n");
        } else if (head == 'A') {
            // Four digits allow 0 to 9999, which may lie beyond the memory; hence the range checks
            // where the pointer is used.
            pointer = command.mid(1).toInt();
            reply = "A:" + command.mid(1) + "OK\n";
        } else if (head == 'D') {
            // Only the low byte is kept, while the reply echoes the digits as sent: "D0300" stores
            // 300 & 255 = 44 and answers "D:0300OK".
            dataRegister = quint8(command.mid(1).toInt() & 0xFF);
            reply = "D:" + command.mid(1) + "OK\n";
        } else if (command == "UW") {
            // A write beyond the memory is dropped but still acknowledged. The pointer does not
            // move, unlike after a read.
            if (pointer < MemorySize)
                settings[size_t(pointer)] = dataRegister;
            // The byte is stored correctly; only the next read-back is made to lie. Each further
            // write here arms the error again.
            if (pointer == wrongReadBackAt)
                offByOneAt = pointer;
            reply = QByteArrayLiteral("UWOK\n");
        } else if (head == 'R' || head == 'G') {
            const auto &memory = head == 'R' ? settings : id;
            int value = pointer < MemorySize ? memory[size_t(pointer)] : 0;
            if (head == 'R') {
                // Wraps within a byte: a stored 255 reads back as 0.
                if (pointer == offByOneAt)
                    value = (value + 1) % 256;
                // Any "R" disarms it, also one at another address, so one write causes at most one
                // wrong answer.
                offByOneAt = -1;
            }
            // A value of 17 at address 3 reads as "R3:17" or "G3;17", without the line end that
            // the acknowledgements carry.
            reply = QByteArray(1, head) + QByteArray::number(pointer) + (head == 'R' ? ":" : ";")
                + QByteArray::number(value);
            // Both memories share the pointer: after "A0003", "RG" reads settings at 3 and id at
            // 4.
            ++pointer;
        }
        // "L" is carried out silently.

        if (strayByte && (head == 'A' || head == 'D' || head == 'U'))
            reply.append('#');
        // True also with an empty reply, as for "L": the reply filter then still sees the command
        // and may answer it.
        return true;
    }

    // Call under m. The event is only collected in `notify`; tellObserver() passes it on once the
    // lock is released.
    void record(bool fromHost, const QByteArray &bytes, std::vector<Event> &notify)
    {
        // A copy of its own: no buffer is shared between the two threads.
        Event e { now(), fromHost, QByteArray(bytes.constData(), bytes.size()) };
        events.append(e);
        (fromHost ? receivedAll : sentAll).append(bytes);
        if (observer)
            notify.push_back(e);
    }

    void tellObserver(const std::vector<Event> &notify)
    {
        if (notify.empty())
            return;
        // Call without m, which is taken here just to copy the observer. The call itself runs
        // unlocked, so the observer may use the simulator or even replace itself.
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
        fcntl(masterFd, F_SETFD, FD_CLOEXEC);
        // Non-blocking, so that a full pseudo-terminal gives EAGAIN in run() instead of stalling
        // the worker, which could then not be stopped.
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
        // CLOCAL ignores the modem lines, which a pseudo-terminal does not have; CREAD lets input
        // through.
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
        // The watch is added after our own slave is open, so that opening is not counted and
        // hostOpeners can start at 0.
        if (notifyFd >= 0
            && inotify_add_watch(notifyFd, name, IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0)
            closeFd(notifyFd);
        std::lock_guard<std::mutex> lock(m);
        device = QString::fromLocal8Bit(name);
        hostOpeners = notifyFd >= 0 ? 0 : -1;
        return true;
    }

    // Also cleans up after a partial openPty(). The worker must not be running, since it uses
    // these descriptors.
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
            // Copied out because setError() below takes m itself, and std::mutex cannot be locked
            // twice by one thread.
            std::lock_guard<std::mutex> lock(m);
            path = linkPath;
            target = device;
        }
        const QByteArray pathBytes = QFile::encodeName(path);
        struct stat st {
        };
        // lstat() looks at the link and not at its target, so a dangling link left from an earlier
        // run is replaced, while an ordinary file is refused.
        if (lstat(pathBytes.constData(), &st) == 0 && !S_ISLNK(st.st_mode)) {
            setError(path + QStringLiteral(" exists and is not a symbolic link"));
            return false;
        }
        // Re-point atomically, so that the path never names nothing while plugged.
        const QByteArray temp = pathBytes + ".new" + QByteArray::number(qint64(getpid()));
        ::unlink(temp.constData());
        // symlink() fails when the name exists, whereas rename() replaces the old link in one
        // step. The process id in the temporary name keeps two simulators in different processes
        // apart.
        if (symlink(QFile::encodeName(target).constData(), temp.constData()) != 0
            || rename(temp.constData(), pathBytes.constData()) != 0) {
            // Before the unlink, which could change errno.
            setError(systemError("symbolic link"));
            ::unlink(temp.constData());
            return false;
        }
        return true;
    }

    void removeLink()
    {
        const QByteArray pathBytes = QFile::encodeName(portPath());
        struct stat st {
        };
        // Checked again at removal: if something other than a symbolic link has taken the path
        // meanwhile, it stays.
        if (!pathBytes.isEmpty() && lstat(pathBytes.constData(), &st) == 0 && S_ISLNK(st.st_mode))
            ::unlink(pathBytes.constData());
    }

    QString portPath() const
    {
        std::lock_guard<std::mutex> lock(m);
        // Kept after unplug() and stop(), so the path can still be asked for; empty before the
        // first start().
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
        // The pipe exists to end poll() in run(), which may otherwise wait without limit.
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
            setError(systemError("pipe"));
            return false;
        }
        wakeRead = fds[0];
        wakeWrite = fds[1];
        worker = std::thread([this, master = masterFd, slave = slaveFd, notify = notifyFd,
                                 wake = wakeRead] { run(master, slave, notify, wake); });
        return true;
    }

    void stopWorker()
    {
        if (worker.joinable()) {
            const char byte = 'q';
            // One byte makes the wake descriptor readable, and the worker leaves without reading
            // it. Retried on EINTR, because without the byte join() could wait forever.
            while (::write(wakeWrite, &byte, 1) < 0 && errno == EINTR) { }
            worker.join();
        }
        // Closed only after the join, since the worker polls this descriptor until it ends.
        closeFd(wakeRead);
        closeFd(wakeWrite);
    }

    bool plugIn()
    {
        {
            std::lock_guard<std::mutex> lock(m);
            // Parser and registers start afresh, as after a power cut, so half a command from
            // before cannot be finished by new bytes. Memories, fault settings and transcript are
            // kept.
            parser.reset();
            pointer = 0;
            dataRegister = 0;
            offByOneAt = -1;
        }
        if (!openPty())
            return false;
        // Needs openPty() first: the link points at `device`, and the worker gets the descriptors
        // opened there.
        if (!makeLink() || !startWorker()) {
            closePty();
            return false;
        }
        plugged = true;
        return true;
    }

    void pullOut()
    {
        // Makes a second unplug(), or replug() after unplug(), harmless.
        if (!plugged)
            return;
        // The worker goes first because it still uses the descriptors that closePty() closes.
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
        // The watch is non-blocking, so the loop ends with an error return once no notification is
        // left.
        while ((n = ::read(watch, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(buffer + at);
                // Records vary in length: the fixed part is followed by `len` bytes of name.
                at += ssize_t(sizeof(inotify_event) + e->len);
                std::lock_guard<std::mutex> lock(m);
                if (e->mask & IN_OPEN) {
                    ++hostOpeners;
                    ++opened;
                } else if ((e->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) && hostOpeners > 0) {
                    // Flushed only when the last opener leaves: with two openers, the first close
                    // gives 1 and keeps the bytes. The test for > 0 above keeps the count from
                    // reaching -1, which means unknown.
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
        // Searched from the back, so a reply goes behind those due at the same time. With 10, 20
        // and 20 queued, a new 20 goes last and a 15 goes after the 10.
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
            bytes = afterOpenBytes;
            ms = afterOpenMs;
        }
        // Several openings noticed together give one batch, and the delay runs from the noticing.
        if (opened > 0 && !bytes.isEmpty())
            schedule(pending, { now() + ms, bytes });
    }

    // The worker: reads what the host sends, answers it, keeps the transcript.
    void run(int master, int slave, int watch, int wake)
    {
        std::deque<Reply> pending; // replies waiting for their delay to pass
        QByteArray out; // replies due but not yet taken by the pseudo-terminal
        // Each turn moves due replies to `out`, writes what is accepted, then sleeps in poll()
        // until input, an opening, the next due time or the wake byte.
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
                // With nobody listening the bytes count as sent: they are recorded in the
                // transcript and dropped. An unknown count (-1) still writes.
                const ssize_t n = nobodyListens
                    ? ssize_t(out.size())
                    : ::write(master, out.constData(), size_t(out.size()));
                if (n > 0) {
                    {
                        std::lock_guard<std::mutex> lock(m);
                        // Only what was taken is recorded: if 6 of 10 bytes go through, 4 stay in
                        // `out` and are tried again when poll() reports room.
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
            // A reply may have become due since the top of the loop; the difference is then
            // negative, which poll() would take as no time limit. Due at 100 and now 103 gives 0.
            if (!pending.empty())
                timeout = int(std::max<qint64>(0, pending.front().due - now()));
            // POLLOUT is asked for only with bytes to write, or poll() would return at once in
            // every turn. A watch of -1 is ignored by poll().
            pollfd fds[3] = { { master, short(POLLIN | (out.isEmpty() ? 0 : POLLOUT)), 0 },
                { wake, POLLIN, 0 }, { watch, POLLIN, 0 } };
            if (poll(fds, 3, timeout) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // Checked before all input, so a stop is not held up by traffic; replies still queued
            // are dropped.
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
                        // One event per read: it may hold several commands or a part of one. The
                        // bytes are recorded even when the controller is silent.
                        record(true, chunk, notify);
                        for (char c : chunk) {
                            const QByteArray command = parser.feed(c);
                            QByteArray reply;
                            if (!command.isEmpty() && execute(command, reply))
                                done.emplace_back(command, reply);
                        }
                        // Copied for use after the lock is released; a change made meanwhile
                        // counts from the next chunk.
                        delay = replyDelayMs;
                        rewrite = filter;
                        pieces = probePieces;
                    }
                    receivedChanged.notify_all();
                    const qint64 arrived = now();
                    for (auto &[command, reply] : done) {
                        if (command == "V" && !pieces.isEmpty()) {
                            // Each piece waits from the one before. Arrived at 100 with a delay of
                            // 5 and nothing queued, pieces of 10 and 20 ms are due at 115 and 135.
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
                        // Empty for "L", or when the filter swallowed the reply.
                        if (reply.isEmpty())
                            continue;
                        // Never earlier than the last queued reply, so replies keep their order
                        // and push_back() keeps the queue sorted. Arrived at 100 with a delay of
                        // 50, but 180 already queued: due at 180.
                        const qint64 due
                            = std::max(arrived + delay, pending.empty() ? 0 : pending.back().due);
                        pending.push_back({ due, reply });
                    }
                    // The replies are only queued so far, so the observer hears of a command
                    // before its reply is written.
                    tellObserver(notify);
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
    // Only remembered; nothing is opened or created before start().
    d->requestedLink = linkPath;
}

ControllerSimulator::~ControllerSimulator()
{
    // Ends the worker before the state it uses is destroyed.
    stop();
}

bool ControllerSimulator::start()
{
    std::lock_guard<std::mutex> life(d->lifeMutex);
    // Also true while unplugged; replug() is what brings the port back then.
    if (d->started)
        return true;
    QString path = d->requestedLink;
    if (path.isEmpty()) {
        QByteArray pattern
            = QFile::encodeName(QDir::tempPath() + QStringLiteral("/quellin-sim-XXXXXX"));
        // mkdtemp() replaces the X's in place, so `pattern` afterwards holds the real name.
        if (!mkdtemp(pattern.data())) {
            d->setError(systemError("temporary folder"));
            return false;
        }
        d->tempDir = QFile::decodeName(pattern);
        path = d->tempDir + QStringLiteral("/port");
    }
    {
        std::lock_guard<std::mutex> lock(d->m);
        d->linkPath = path;
        d->error.clear();
        // Event times restart at zero with each start(), but not with replug(); the transcript is
        // not cleared by either.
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
    // Must come before rmdir(), which removes only an empty folder: the link lies inside it.
    d->pullOut();
    if (!d->tempDir.isEmpty())
        QDir().rmdir(d->tempDir);
    d->tempDir.clear();
    d->started = false;
}

QString ControllerSimulator::portPath() const
{
    return d->portPath();
}

QString ControllerSimulator::devicePath() const
{
    std::lock_guard<std::mutex> lock(d->m);
    return d->device;
}

bool ControllerSimulator::portOpenByHost() const
{
    std::lock_guard<std::mutex> lock(d->m);
    // False also when openings cannot be watched (-1). The count follows the worker's reading of
    // the notifications, so it may lag a moment behind the application.
    return d->hostOpeners > 0;
}

QString ControllerSimulator::lastError() const
{
    std::lock_guard<std::mutex> lock(d->m);
    return d->error;
}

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
    // The new pseudo-terminal may have another device name; the link path stays the same. If
    // plugging in fails, the simulator stays unplugged and lastError() tells why.
    d->pullOut();
    d->plugIn();
}

static void storeBytes(std::array<quint8, MemorySize> &memory, int address, const QByteArray &bytes)
{
    for (int i = 0; i < bytes.size(); ++i)
        if (address + i >= 0 && address + i < MemorySize)
            memory[size_t(address + i)] = quint8(bytes.at(i));
}

static QByteArray loadBytes(const std::array<quint8, MemorySize> &memory, int address, int count)
{
    QByteArray bytes;
    // The result has `count` bytes even past the edges, where zeros stand in; a negative count
    // gives an empty one.
    for (int i = 0; i < count; ++i)
        bytes.append(
            char(address + i >= 0 && address + i < MemorySize ? memory[size_t(address + i)] : 0));
    return bytes;
}

void ControllerSimulator::setSettingsMemory(int address, const QByteArray &bytes)
{
    std::lock_guard<std::mutex> lock(d->m);
    storeBytes(d->settings, address, bytes);
}

QByteArray ControllerSimulator::settingsMemory(int address, int count) const
{
    std::lock_guard<std::mutex> lock(d->m);
    return loadBytes(d->settings, address, count);
}

void ControllerSimulator::setIdMemory(int address, const QByteArray &bytes)
{
    std::lock_guard<std::mutex> lock(d->m);
    storeBytes(d->id, address, bytes);
}

QByteArray ControllerSimulator::idMemory(int address, int count) const
{
    std::lock_guard<std::mutex> lock(d->m);
    return loadBytes(d->id, address, count);
}

bool ControllerSimulator::loadMemoryFile(const QString &path, QString *error)
{
    ControllerMemoryFile file;
    // The file is read before the lock and before any change, so a failed load leaves both
    // memories as they were.
    if (!file.load(path, error))
        return false;
    std::lock_guard<std::mutex> lock(d->m);
    // Addresses that no block covers keep their content; where blocks overlap, the later one wins.
    for (const ControllerMemoryFile::Block &block : file.blocks)
        storeBytes(block.memory == ControllerMemoryFile::Id ? d->id : d->settings, block.address,
            block.bytes);
    return true;
}

void ControllerSimulator::setProbeReply(const QByteArray &reply)
{
    std::lock_guard<std::mutex> lock(d->m);
    d->probeReply = reply;
}

void ControllerSimulator::setProbeReplyPieces(const QList<QPair<int, QByteArray>> &pieces)
{
    std::lock_guard<std::mutex> lock(d->m);
    d->probePieces = pieces;
}

void ControllerSimulator::setBytesAfterOpen(int ms, const QByteArray &bytes)
{
    std::lock_guard<std::mutex> lock(d->m);
    // A negative time counts as 0. Empty bytes switch this off.
    d->afterOpenMs = std::max(0, ms);
    d->afterOpenBytes = bytes;
}

void ControllerSimulator::setSilent(bool silent)
{
    std::lock_guard<std::mutex> lock(d->m);
    d->silent = silent;
}

void ControllerSimulator::setReplyDelayMs(int ms)
{
    std::lock_guard<std::mutex> lock(d->m);
    // Replies already queued keep their due time.
    d->replyDelayMs = std::max(0, ms);
}

void ControllerSimulator::setStrayByteAfterEcho(bool on)
{
    std::lock_guard<std::mutex> lock(d->m);
    d->strayByte = on;
}

void ControllerSimulator::setWrongReadBackAt(int address)
{
    std::lock_guard<std::mutex> lock(d->m);
    // A negative address switches the fault off, as the pointer is never negative. An error
    // already armed is dropped too.
    d->wrongReadBackAt = address;
    d->offByOneAt = -1;
}

void ControllerSimulator::setSilentAfter(const QByteArray &command, int occurrences)
{
    std::lock_guard<std::mutex> lock(d->m);
    // Compared with commandName(), so pass "A" or "D" without digits, but "UW" in full.
    d->silentAfterCommand = command;
    d->silentAfterCount = occurrences;
    d->silentAfterSeen = 0;
    d->silentTripped = false;
}

void ControllerSimulator::setReplyFilter(
    std::function<QByteArray(const QByteArray &command, const QByteArray &reply)> filter)
{
    std::lock_guard<std::mutex> lock(d->m);
    // A chunk being answered still uses the filter copied before this call.
    d->filter = std::move(filter);
}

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
    // The parser and the count of setSilentAfter() go on; only the record is emptied.
    d->events.clear();
    d->receivedAll.clear();
    d->sentAll.clear();
}

bool ControllerSimulator::waitForReceived(const QByteArray &bytes, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(d->m);
    // Looks before waiting, so bytes received since the last clearTranscript() count at once, also
    // when they came in several reads. The wait releases m, which the worker needs to record more.
    return d->receivedChanged.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)),
        [this, &bytes] { return d->receivedAll.contains(bytes); });
}
