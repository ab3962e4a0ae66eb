#include "InProcessController.h"

#include "LinkPort.h"
#include "LinkPorts.h"
#include "VirtualClock.h"

#include <QMetaObject>
#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>

struct InProcessController::Shared {
    struct Reply {
        qint64 due;
        QByteArray bytes;
    };

    explicit Shared(Clock &clock)
        : clock(clock)
    {
    }

    Clock &clock;
    mutable std::mutex m;
    ClockCondition arrived; // a reply became readable, or the port went
    ControllerLogic logic;
    QString name;
    qint64 startedAt = 0;
    bool plugged = false;
    int generation = 0; // of the plugging-in: a port opened before a replug is gone
    int openers = 0;
    QList<LinkPort *> openPorts; // for telling an idle one that the port went
    std::deque<Reply> pending; // replies not yet due
    QByteArray readable; // due, not yet read by the host
    QList<Event> events;
    QByteArray receivedAll;
    QByteArray sentAll;
    std::function<void(const Event &)> observer;
    std::vector<Event> untold; // for the observer, once the lock is let go

    // Under m: the replies due by now leave, at the moment they were due.
    void settle()
    {
        const qint64 now = clock.now();
        while (!pending.empty() && pending.front().due <= now) {
            const Reply r = pending.front();
            pending.pop_front();
            record(false, r.bytes, r.due);
            // As on a real port, nobody keeps what comes while it is closed.
            if (openers > 0)
                readable += r.bytes;
        }
    }

    void record(bool fromHost, const QByteArray &bytes, qint64 at)
    {
        events.append(Event { at - startedAt, fromHost, bytes });
        (fromHost ? receivedAll : sentAll).append(bytes);
        if (observer)
            untold.push_back(events.last());
    }

    void schedule(qint64 due, const QByteArray &bytes)
    {
        auto at = pending.end();
        while (at != pending.begin() && std::prev(at)->due > due)
            --at;
        pending.insert(at, Reply { due, bytes });
    }

    // The host's bytes: carried out at once, answered when due.
    void hostWrites(const QByteArray &bytes)
    {
        std::vector<std::pair<QByteArray, QByteArray>> done;
        ControllerLogic::Filter rewrite;
        QList<QPair<int, QByteArray>> pieces;
        int delay = 0;
        qint64 now = 0;
        {
            std::lock_guard<std::mutex> lock(m);
            settle();
            now = clock.now();
            record(true, bytes, now);
            done = logic.take(bytes, now);
            delay = logic.replyDelayMs;
            rewrite = logic.filter;
            pieces = logic.probePieces;
        }
        std::vector<QByteArray> replies;
        for (auto &[command, reply] : done) {
            // Outside the lock: the filter may ask the controller things.
            if (!(command == "V" && !pieces.isEmpty()) && rewrite)
                reply = rewrite(command, reply);
        }
        std::lock_guard<std::mutex> lock(m);
        for (auto &[command, reply] : done) {
            const qint64 after = std::max(now + delay, pending.empty() ? 0 : pending.back().due);
            if (command == "V" && !pieces.isEmpty()) {
                qint64 due = after;
                for (const auto &piece : qAsConst(pieces)) {
                    due += piece.first;
                    schedule(due, piece.second);
                }
            } else if (!reply.isEmpty()) {
                schedule(after, reply);
            }
        }
    }

    // Outside the lock: what the observer has not yet been told.
    void tell()
    {
        std::vector<Event> events;
        std::function<void(const Event &)> o;
        {
            std::lock_guard<std::mutex> lock(m);
            events.swap(untold);
            o = observer;
        }
        if (o)
            for (const Event &e : events)
                o(e);
    }

    // The earliest reply still to come; -1: none.
    qint64 nextDue() const { return pending.empty() ? -1 : pending.front().due; }

    // As a device file's: empty while unplugged, new with every plugging-in.
    QString identity() const
    {
        std::lock_guard<std::mutex> lock(m);
        return plugged ? name + QLatin1Char('@') + QString::number(generation) : QString();
    }
};

namespace
{

// The application's end of the in-process controller.
class InProcessPort : public LinkPort
{
public:
    explicit InProcessPort(std::shared_ptr<InProcessController::Shared> shared)
        : d(std::move(shared))
        , replyDue(new ClockTimer(this))
    {
        // As a serial port tells of bytes that come while its thread waits
        // in its event loop.
        connect(replyDue, &ClockTimer::timeout, this, [this] {
            replyDue->stop();
            if (bytesAvailable() > 0)
                emit readyRead();
            armReplyDue();
        });
    }
    ~InProcessPort() override
    {
        close();
        std::lock_guard<std::mutex> lock(d->m);
        d->openPorts.removeAll(this);
    }

    bool open(const QString &) override
    {
        if (opened)
            return true;
        qint64 afterMs = 0;
        QByteArray afterBytes;
        {
            std::lock_guard<std::mutex> lock(d->m);
            if (!d->plugged) {
                problem = PortAccess::Unavailable;
                return false;
            }
            problem = PortAccess::None;
            ++d->openers;
            d->openPorts.append(this);
            plug = d->generation;
            afterMs = d->logic.afterOpenMs;
            afterBytes = d->logic.afterOpenBytes;
            if (!afterBytes.isEmpty())
                d->schedule(d->clock.now() + afterMs, afterBytes);
        }
        opened = true;
        currentFault = Fault::None;
        return true;
    }
    PortAccess::Problem openProblem() const override { return problem; }
    void close() override
    {
        if (!opened)
            return;
        opened = false;
        std::lock_guard<std::mutex> lock(d->m);
        d->openPorts.removeAll(this);
        // What the host left unread goes with the last close.
        if (--d->openers == 0)
            d->readable.clear();
    }
    bool isOpen() const override { return opened; }

    qint64 write(const QByteArray &bytes) override
    {
        if (!opened)
            return -1;
        if (gone()) {
            setFault(Fault::Write);
            return -1;
        }
        d->hostWrites(bytes);
        d->tell();
        armReplyDue();
        return bytes.size();
    }
    bool waitForBytesWritten(int) override { return opened; }
    qint64 bytesAvailable() const override
    {
        if (!opened)
            return 0;
        std::lock_guard<std::mutex> lock(d->m);
        d->settle();
        return d->readable.size();
    }
    QByteArray readAll() override
    {
        if (!opened)
            return QByteArray();
        if (gone()) {
            setFault(Fault::Read);
            return QByteArray();
        }
        QByteArray bytes;
        {
            std::lock_guard<std::mutex> lock(d->m);
            d->settle();
            bytes.swap(d->readable);
        }
        d->tell();
        return bytes;
    }
    bool waitForReadyRead(int ms) override
    {
        if (!opened)
            return false;
        bool ready = false;
        bool lost = false;
        {
            std::unique_lock<std::mutex> lock(d->m);
            const qint64 until = d->clock.now() + std::max(0, ms);
            auto done = [&] {
                d->settle();
                return !d->readable.isEmpty() || !pluggedHere();
            };
            // Woken when the next reply is due, or when the port goes.
            while (!d->clock.waitUntil(d->arrived, lock,
                       d->nextDue() >= 0 ? std::min(until, d->nextDue()) : until, done)
                && d->clock.now() < until) { }
            ready = !d->readable.isEmpty();
            lost = !pluggedHere();
        }
        if (lost) {
            setFault(Fault::Resource);
            return false;
        }
        if (!ready) {
            currentFault = Fault::Timeout;
            return false;
        }
        emit readyRead();
        return true;
    }
    // A line the in-process controller has not: as a pseudo-terminal.
    bool setRts(bool) override { return false; }
    bool setBreak(bool) override { return false; }
    Fault fault() const override { return currentFault; }
    void clearFault() override { currentFault = Fault::None; }

    // The controller was unplugged while this port was open.
    void tellGone()
    {
        if (opened)
            setFault(Fault::Resource);
    }

private:
    void armReplyDue()
    {
        qint64 next = -1;
        {
            std::lock_guard<std::mutex> lock(d->m);
            next = d->nextDue();
        }
        if (!opened || next < 0)
            return;
        replyDue->setInterval(int(std::max<qint64>(0, next - d->clock.now())));
        replyDue->start();
    }
    bool pluggedHere() const { return d->plugged && d->generation == plug; }
    bool gone() const
    {
        std::lock_guard<std::mutex> lock(d->m);
        return !pluggedHere();
    }
    void setFault(Fault f)
    {
        currentFault = f;
        emit faultOccurred(f);
    }

    std::shared_ptr<InProcessController::Shared> d;
    ClockTimer *replyDue;
    bool opened = false;
    int plug = -1;
    Fault currentFault = Fault::None;
    PortAccess::Problem problem = PortAccess::None;
};

std::atomic<int> controllersMade { 0 };

} // namespace

InProcessController::InProcessController(VirtualClock &clock)
    : clock(clock)
    , d(std::make_shared<Shared>(clock))
{
    d->name = QStringLiteral("sim:%1/").arg(++controllersMade);
    // The name is the controller's from now on: the search meets it as a
    // port that is absent until start().
    std::weak_ptr<Shared> weak = d;
    LinkPorts::addKind(
        d->name,
        [weak]() -> std::unique_ptr<LinkPort> {
            if (auto shared = weak.lock())
                return std::make_unique<InProcessPort>(shared);
            // The controller has gone: a port that never opens.
            auto orphan = std::make_shared<Shared>(Clock::instance());
            return std::make_unique<InProcessPort>(orphan);
        },
        [weak](const QString &) {
            const auto shared = weak.lock();
            return shared ? shared->identity() : QString();
        });
}

InProcessController::~InProcessController()
{
    stop();
    LinkPorts::removeKind(d->name);
}

bool InProcessController::start()
{
    {
        std::lock_guard<std::mutex> lock(d->m);
        if (d->plugged)
            return true;
        d->startedAt = clock.now();
    }
    replug();
    return true;
}

void InProcessController::stop()
{
    unplug();
}

QString InProcessController::portPath() const
{
    return d->name;
}

QString InProcessController::devicePath() const
{
    std::lock_guard<std::mutex> lock(d->m);
    return d->plugged ? d->name : QString();
}

bool InProcessController::portOpenByHost() const
{
    std::lock_guard<std::mutex> lock(d->m);
    return d->openers > 0;
}

void InProcessController::unplug()
{
    {
        std::lock_guard<std::mutex> lock(d->m);
        if (!d->plugged)
            return;
        d->settle();
        d->plugged = false;
        d->pending.clear();
        d->readable.clear();
        // A port whose thread waits in its event loop hears of it there, as
        // of a hung-up pseudo-terminal. Posted under the lock: a port leaves
        // the list under it before it goes, and its posted calls go with it.
        for (LinkPort *port : qAsConst(d->openPorts))
            QMetaObject::invokeMethod(
                port, [port] { static_cast<InProcessPort *>(port)->tellGone(); },
                Qt::QueuedConnection);
    }
    clock.notifyAll(d->arrived);
}

void InProcessController::replug()
{
    std::lock_guard<std::mutex> lock(d->m);
    if (d->plugged)
        return;
    d->logic.powerUp();
    d->plugged = true;
    ++d->generation;
}

std::mutex &InProcessController::logicMutex() const
{
    return d->m;
}

ControllerLogic &InProcessController::logic() const
{
    return d->logic;
}

void InProcessController::setEventObserver(std::function<void(const Event &event)> observer)
{
    std::lock_guard<std::mutex> lock(d->m);
    d->observer = std::move(observer);
    d->untold.clear();
}

QList<InProcessController::Event> InProcessController::transcript() const
{
    std::lock_guard<std::mutex> lock(d->m);
    d->settle();
    return d->events;
}

QByteArray InProcessController::received() const
{
    std::lock_guard<std::mutex> lock(d->m);
    return d->receivedAll;
}

QByteArray InProcessController::sent() const
{
    std::lock_guard<std::mutex> lock(d->m);
    d->settle();
    return d->sentAll;
}

void InProcessController::clearTranscript()
{
    std::lock_guard<std::mutex> lock(d->m);
    d->settle();
    d->events.clear();
    d->receivedAll.clear();
    d->sentAll.clear();
}

bool InProcessController::waitForReceived(const QByteArray &bytes, int timeoutMs) const
{
    return clock.runUntil([this, &bytes] { return received().contains(bytes); }, timeoutMs);
}

qint64 InProcessController::logicNowMs() const
{
    return clock.now();
}
