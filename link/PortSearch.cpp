#include "PortSearch.h"

#include "ProbeJudge.h"
#include "ProbeReply.h"
#include "SerialLink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMetaObject>
#include <QMutexLocker>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <exception>

PortSearch::PortSearch(bool createSuspended, SerialLink *mainSerial, int kind, QObject *parent)
    : QThread(parent)
    , MainSerial(mainSerial)
    , ExpectedKind(kind)
{
    setObjectName(QStringLiteral("SearchThread"));
    qRegisterMetaType<SearchState>();
    if (!createSuspended)
        start();
}

PortSearch::~PortSearch()
{
    Searching = false;
    Terminate();
    if (QThread::currentThread() == MainSerial->thread()) {
        // The thread may be waiting for a step queued on this very thread:
        // run such steps while waiting, or both would wait for ever.
        while (!wait(PollStepMs))
            QCoreApplication::sendPostedEvents(MainSerial, QEvent::MetaCall);
    } else {
        wait();
    }
    std::lock_guard<std::mutex> ended(wakeLock);
}

void PortSearch::Terminate()
{
    requestInterruption();
    WakeUp();
}

void PortSearch::WakeUp()
{
    {
        std::lock_guard<std::mutex> lock(wakeLock);
        wakePending = true;
    }
    wakeCondition.notify_all();
}

void PortSearch::RefusePort(const QString &port, const QString &layout)
{
    {
        std::lock_guard<std::mutex> lock(wakeLock);
        pendingRefusals.append(Refusal { port, layout });
        MainLinkActive = false;
        wakePending = true;
    }
    wakeCondition.notify_all();
}

bool PortSearch::sleepWakeable(int ms)
{
    std::unique_lock<std::mutex> lock(wakeLock);
    wakeCondition.wait_for(lock, std::chrono::milliseconds(ms),
        [this] { return wakePending || isInterruptionRequested(); });
    const bool woken = wakePending;
    wakePending = false;
    return woken;
}

QStringList PortSearch::SerialPortNames()
{
    if (qEnvironmentVariableIsSet("QUELLIN_PORTS"))
        return qEnvironmentVariable("QUELLIN_PORTS").split(QLatin1Char(','), Qt::SkipEmptyParts);
    QStringList names;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports)
        names << info.portName();
    return names;
}

void PortSearch::run()
{
    Execute();
    // Released last: the destructor takes it after the thread has ended, so
    // that everything the thread wrote is seen to come before (QThread::wait
    // does not show that to ThreadSanitizer).
    std::lock_guard<std::mutex> ended(wakeLock);
}

void PortSearch::Execute()
{
    QSerialPort probe;
    SerialLink::ConfigureLine(probe);
    ProbeSerial = &probe;
    watcher = PortWatcher::create([this] { WakeUp(); });
    const bool systemList = FixedPorts.isEmpty() && !qEnvironmentVariableIsSet("QUELLIN_PORTS");

    bool stopped = false;
    while (!stopped && Searching && !isInterruptionRequested()) {
        try {
            PortNames = searchOrder(FixedPorts.isEmpty() ? SerialPortNames() : FixedPorts);
            // Watched before the ports are looked at: one that appears later is told.
            watcher->watch(systemList ? QStringList() : PortNames);
            existing = existingPorts(PortNames, systemList);
            noteRelease();
            takeRefusals();
            refused.forgetMissing(existing);
            for (const QString &name : qAsConst(PortNames))
                if (!existing.contains(name))
                    problems.clear(name);
            showSearch(SearchState { SearchState::Searching, QString(), existing, {}, {} });
            for (const QString &name : qAsConst(PortNames)) {
                if (!Searching) {
                    stopped = true;
                    break;
                }
                if (name == MainSerial->device()) {
                    // Never probe the port that the session holds.
                    runOnOwner([this] { CheckMainPort(); });
                    continue;
                }
                // Nothing there to open; a refused controller stays alone.
                if (!existing.contains(name) || refused.skips(name, PortAccess::Identity(name)))
                    continue;
                try {
                    closeProbe();
                    probe.setPortName(name);
                    if (!probe.open(QIODevice::ReadWrite)) {
                        // Gone or not a port: skipped without a word. Not
                        // allowed, or in use elsewhere: said once.
                        const PortAccess::Problem problem
                            = PortAccess::ClassifyOpenFailure(probe.error(), name);
                        probe.clearError();
                        if (problems.note(name, problem))
                            raiseState(SearchState { problem == PortAccess::NoPermission
                                    ? SearchState::NoPermission
                                    : SearchState::Busy,
                                name, existing, {}, {} });
                        continue;
                    }
                    problems.clear(name);
                    status(name + QStringLiteral(" is openable"));
                    showSearch(SearchState { SearchState::Probing, name, existing, {}, {} });
                    if (ProbePort()) {
                        FoundPort = name;
                        QMutexLocker lock(&probeLock);
                        VersionReply = ProbeJudge::VersionText(ProbeBuffer);
                        lock.unlock();
                        status(QStringLiteral("Found controller at ") + name);
                    }
                    closeProbe();
                    showSearch(SearchState { SearchState::Searching, QString(), existing, {}, {} });
                } catch (...) {
                    closeProbe();
                }
                // The controller is back where it was: taken without probing the rest.
                if (!FoundPort.isEmpty() && FoundPort == lastControllerPort)
                    break;
            }
            if (stopped)
                break;
            if (!MainSerial->isActive() && !FoundPort.isEmpty()) {
                runOnOwner([this] { OpenInMain(); });
                if (MainLinkActive)
                    runOnOwner([this] { NotifyFound(); });
            }
        } catch (...) {
            // An error that escaped the pass (for instance from the found
            // handler) ends the pass only.
        }
        // Idle wait: at least one sleep, then for as long as the session holds
        // the link. While no port exists and the watcher would tell of
        // a new one, a pass would find nothing: the thread sleeps on until
        // woken. A wake-up (a port appeared, the link was dropped) ends the
        // wait at once.
        const bool nothingToProbe = existing.isEmpty() && FoundPort.isEmpty()
            && MainSerial->device().isEmpty() && watcher->isWatching();
        bool woken = false;
        do {
            woken = sleepWakeable(IdleSleepMs);
        } while ((MainLinkActive || (nothingToProbe && !woken)) && Searching
            && !isInterruptionRequested());
    }
    closeProbe();
    ProbeSerial = nullptr;
    watcher.reset();
    markTerminated();
}

QStringList PortSearch::searchOrder(const QStringList &names) const
{
    QStringList ordered = names;
    if (ordered.removeAll(lastControllerPort) > 0)
        ordered.prepend(lastControllerPort);
    return ordered;
}

QStringList PortSearch::existingPorts(const QStringList &names, bool systemList)
{
    // The system lists only ports that exist; a named path may not.
    if (systemList)
        return names;
    QStringList present;
    for (const QString &name : names)
        if (!PortAccess::Identity(name).isEmpty())
            present << name;
    return present;
}

void PortSearch::takeRefusals()
{
    QList<Refusal> taken;
    {
        std::lock_guard<std::mutex> lock(wakeLock);
        taken.swap(pendingRefusals);
    }
    for (const Refusal &r : qAsConst(taken)) {
        refused.refuse(r.port, PortAccess::Identity(r.port), r.layout);
        if (r.port == heldPort)
            heldPort.clear();
        raiseState(SearchState { SearchState::Refused, r.port, existing, r.layout, {} });
    }
}

void PortSearch::noteRelease()
{
    // The main window let go of the controller's port: the link was lost,
    // unless the controller was refused (told by takeRefusals).
    if (heldPort.isEmpty() || MainLinkActive)
        return;
    bool refusal = false;
    {
        std::lock_guard<std::mutex> lock(wakeLock);
        for (const Refusal &r : qAsConst(pendingRefusals))
            refusal = refusal || r.port == heldPort;
    }
    if (!refusal)
        raiseState(SearchState { SearchState::LinkLost, heldPort, existing, {}, {} });
    heldPort.clear();
}

void PortSearch::raiseState(const SearchState &state)
{
    if (state == shownState)
        return;
    shownState = state;
    emit stateChanged(state);
}

void PortSearch::showSearch(const SearchState &state)
{
    if (!noticeHolds(state))
        raiseState(state);
}

bool PortSearch::noticeHolds(const SearchState &next) const
{
    const QString &port = shownState.port;
    switch (shownState.kind) {
    case SearchState::NoPermission:
        return problems.of(port) == PortAccess::NoPermission && existing.contains(port);
    case SearchState::Busy:
        return problems.of(port) == PortAccess::Busy && existing.contains(port);
    case SearchState::Refused:
        return refused.contains(port) && existing.contains(port);
    case SearchState::LinkLost:
        // Until the lost port is probed again (or something newer happens):
        // probing the other ports is no news.
        return next.kind == SearchState::Searching
            || (next.kind == SearchState::Probing && next.port != port);
    default:
        return false;
    }
}

void PortSearch::closeProbe()
{
    if (ProbeSerial && ProbeSerial->isOpen())
        ProbeSerial->close();
    if (ProbeSerial)
        ProbeSerial->clearError();
}

bool PortSearch::ProbePort()
{
    {
        QMutexLocker lock(&probeLock);
        DataReceived = false;
    }
    WaitProbe(100);

    // A pseudo-terminal knows no break: the timing stays the same.
    const bool held = ProbeSerial->setBreakEnabled(true);
    if (!held)
        ProbeSerial->clearError();
    msleep(150);
    if (held && !ProbeSerial->setBreakEnabled(false))
        ProbeSerial->clearError();
    // Bytes that came during the break go with the buffer: they must not end
    // the 300 ms that follow.
    DrainProbe();

    {
        QMutexLocker lock(&probeLock);
        DataReceived = false;
        ProbeBuffer.clear();
    }
    WaitProbe(300);

    {
        QMutexLocker lock(&probeLock);
        DataReceived = false;
        ProbeBuffer.clear();
    }
    status(QStringLiteral("Wys: V"));
    ProbeSerial->write(QByteArrayLiteral("V"));
    ProbeSerial->flush();
    if (ProbeSerial->bytesToWrite() > 0)
        ProbeSerial->waitForBytesWritten(PollStepMs);
    WaitReply();

    QByteArray reply;
    {
        QMutexLocker lock(&probeLock);
        reply = ProbeBuffer;
    }
    const bool accepted = ProbeJudge::Accepts(reply, ExpectedKind);
    if (!reply.isEmpty())
        status(QStringLiteral("re: ") + ProbeJudge::Head(reply));
    return accepted;
}

void PortSearch::WaitProbe(int ms)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        {
            QMutexLocker lock(&probeLock);
            if (DataReceived)
                return;
        }
        const qint64 left = ms - clock.elapsed();
        if (left <= 0 || isInterruptionRequested())
            return;
        ReadStep(int(qMin<qint64>(left, PollStepMs)));
    }
}

std::optional<QByteArray> PortSearch::ReadStep(int ms)
{
    QElapsedTimer stepClock;
    stepClock.start();
    if (ProbeSerial->bytesAvailable() > 0 || ProbeSerial->waitForReadyRead(ms))
        return ProbeRxData();
    // A port in error returns at once: keep the 10 ms rhythm.
    ProbeSerial->clearError();
    const qint64 rest = ms - stepClock.elapsed();
    if (rest > 0)
        msleep(static_cast<unsigned long>(rest));
    return std::nullopt;
}

void PortSearch::WaitReply()
{
    ProbeReply reply;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const qint64 left = reply.waitMs(clock.elapsed());
        if (left <= 0 || isInterruptionRequested())
            return;
        if (const auto kept = ReadStep(int(qMin<qint64>(left, PollStepMs))))
            reply.deliver(clock.elapsed(), *kept);
    }
}

void PortSearch::DrainProbe()
{
    // Bounded: a device that never stops sending still gets its probe.
    for (int reads = 0; reads < 64; ++reads) {
        if (ProbeSerial->bytesAvailable() == 0 && !ProbeSerial->waitForReadyRead(0)) {
            ProbeSerial->clearError();
            return;
        }
        ProbeRxData();
    }
}

QByteArray PortSearch::ProbeRxData()
{
    const QByteArray raw = ProbeSerial->readAll();
    if (raw.isEmpty())
        return QByteArray();
    int zeros = 0;
    const QByteArray kept = ProbeJudge::WithoutZeros(raw, &zeros);
    QString text;
    {
        QMutexLocker lock(&probeLock);
        ProbeBuffer.append(kept);
        // A delivery of zero bytes alone (what a break leaves behind) carries
        // no reply: it must not end a pause with nothing to judge.
        if (!kept.isEmpty())
            DataReceived = true;
        text = ProbeJudge::DeliveryStatus(ProbeBuffer, zeros);
    }
    status(text);
    return kept;
}

void PortSearch::status(const QString &text)
{
    StatusText = text;
    ShowStatus();
}

void PortSearch::ShowStatus()
{
    const QString text = StatusText;
    runOnOwner([this, text] { raiseStatus(text); });
}

void PortSearch::raiseStatus(const QString &text)
{
    if (Searching && OnShowStatus)
        OnShowStatus(text);
}

void PortSearch::NotifyFound()
{
    if (Searching && OnFound)
        OnFound(VersionReply);
}

void PortSearch::OpenInMain()
{
    if (!Searching || MainSerial->isActive())
        return;
    MainSerial->setDevice(FoundPort);
    if (MainSerial->open()) {
        raiseStatus(MainSerial->device() + QStringLiteral(" is open in main"));
        heldPort = lastControllerPort = FoundPort;
        FoundPort.clear();
        MainLinkActive = true;
    } else {
        // FoundPort stays: the next pass tries this port again.
        raiseStatus(MainSerial->device() + QStringLiteral(" is lost2"));
        MainSerial->setDevice(QString());
    }
}

void PortSearch::CheckMainPort()
{
    // While the session stops its port stays closed.
    if (!Searching)
        return;
    MainSerial->close();
    if (MainSerial->open()) {
        raiseStatus(MainSerial->device() + QStringLiteral(" is active in main"));
        heldPort = lastControllerPort = MainSerial->device();
        MainLinkActive = true;
    } else {
        raiseStatus(MainSerial->device() + QStringLiteral(" is lost"));
        MainSerial->setDevice(QString());
    }
}

void PortSearch::runOnOwner(const std::function<void()> &step)
{
    std::exception_ptr error;
    QMetaObject::invokeMethod(
        MainSerial,
        [&step, &error] {
            try {
                step();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error)
        std::rethrow_exception(error);
}
