#include "PortSearch.h"

#include "ControllerLink.h"
#include "LinkPorts.h"
#include "PortHolder.h"
#include "ProbeJudge.h"
#include "ProbeReply.h"
#include "WireLog.h"

#include <QFileInfo>
#include <QMutexLocker>
#include <QSerialPortInfo>

PortSearch::PortSearch(bool createSuspended, ControllerLink *mainSerial, int kind,
    const QStringList &ports, QObject *parent)
    : QThread(parent)
    , MainSerial(mainSerial)
    , ExpectedKind(kind)
    , fixedPorts(ports)
{
    setObjectName(QStringLiteral("SearchThread"));
    qRegisterMetaType<SearchState>();
    // Queued even though both ends are this object: emitted on the search
    // thread, run on the owner's.
    connect(
        this, &PortSearch::ownerStepAsked, this, &PortSearch::runOwnerStep, Qt::QueuedConnection);
    if (!createSuspended)
        clock.startThread(this);
}

PortSearch::~PortSearch()
{
    requestStop();
    // At once: the probe's pauses end early too.
    requestInterruption();
    WakeUp();
    // The thread never waits for the owner's thread once a stop was asked:
    // this wait ends. A step it asked for goes with this object, unrun.
    clock.blockedWhile([this] { wait(); });
    // Execute's last store: what the thread did before it happens visibly
    // before the members are freed here (the thread checker does not see
    // the ordering that QThread::wait gives).
    (void)terminatedFlag.load(std::memory_order_acquire);
}

void PortSearch::requestStop()
{
    {
        std::lock_guard<std::mutex> lock(wakeLock);
        stopAsked = true;
        wakePending = true;
    }
    clock.notifyAll(wakeCondition);
}

void PortSearch::WakeUp()
{
    {
        std::lock_guard<std::mutex> lock(wakeLock);
        wakePending = true;
    }
    clock.notifyAll(wakeCondition);
}

void PortSearch::linkReleased()
{
    {
        std::lock_guard<std::mutex> lock(wakeLock);
        mainLinkActive = false;
        wakePending = true;
    }
    clock.notifyAll(wakeCondition);
}

void PortSearch::RefusePort(const QString &port, const QString &layout)
{
    {
        std::lock_guard<std::mutex> lock(wakeLock);
        pendingRefusals.append(Refusal { port, layout });
        mainLinkActive = false;
        wakePending = true;
    }
    clock.notifyAll(wakeCondition);
}

void PortSearch::holdPort(const QString &port, int ms)
{
    {
        std::lock_guard<std::mutex> lock(wakeLock);
        pendingHolds.append(Hold { port, ms });
        wakePending = true;
    }
    clock.notifyAll(wakeCondition);
}

bool PortSearch::sleepWakeable(int ms)
{
    std::unique_lock<std::mutex> lock(wakeLock);
    clock.waitUntil(wakeCondition, lock, clock.now() + ms,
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
    const Clock::Participant taking;
    Execute();
}

void PortSearch::Execute()
{
    started = clock.now();
    watcher = PortWatcher::create([this] { WakeUp(); });
    const bool systemList = fixedPorts.isEmpty() && !qEnvironmentVariableIsSet("QUELLIN_PORTS");

    while (searching() && !isInterruptionRequested()) {
        PortNames = searchOrder(fixedPorts.isEmpty() ? SerialPortNames() : fixedPorts);
        // Watched before the ports are looked at: one that appears later is told.
        watcher->watch(systemList ? QStringList() : PortNames);
        existing = existingPorts(PortNames, systemList);
        takeRequests();
        refused.forgetMissing(existing);
        held.forgetMissing(existing);
        for (const QString &name : qAsConst(PortNames))
            if (!existing.contains(name))
                problems.clear(name);
        showSearch(SearchState { SearchState::Searching, QString(), existing, {}, {} });
        for (const QString &name : qAsConst(PortNames)) {
            if (!searching())
                break;
            if (name == MainSerial->device()) {
                // Never probe the port that the session holds.
                askOwner(OwnerStep::CheckHeld);
                continue;
            }
            // Nothing there to open; a refused controller stays alone, and
            // one whose connection failed for a while.
            if (!existing.contains(name))
                continue;
            const QString identity = PortAccess::Identity(name);
            if (refused.skips(name, identity) || held.skips(name, identity, clock.now() - started))
                continue;
            closeProbe();
            ProbeSerial = LinkPorts::create(name);
            if (!ProbeSerial->open(name)) {
                // Gone or not a port: skipped without a word. Not allowed,
                // or in use elsewhere: said once.
                const PortAccess::Problem problem = ProbeSerial->openProblem();
                if (!ProbeSerial->errorText().isEmpty()) {
                    WireLog::note(name, QStringLiteral("not opened: ") + ProbeSerial->errorText());
                    status(ProbeSerial->errorText());
                }
                if (problems.note(name, problem)) {
                    // In use: by which program, where the system tells.
                    const QString holder
                        = problem == PortAccess::Busy ? PortHolder::describe(name) : QString();
                    raiseState(SearchState { problem == PortAccess::NoPermission
                            ? SearchState::NoPermission
                            : SearchState::Busy,
                        name, existing, holder, {} });
                }
                continue;
            }
            problems.clear(name);
            probeName = name;
            probeOpened = true;
            WireLog::note(name, QStringLiteral("opened for the probe"));
            status(name + QStringLiteral(" is openable"));
            showSearch(SearchState { SearchState::Probing, name, existing, {}, {} });
            const bool accepted = ProbePort();
            QByteArray reply;
            {
                QMutexLocker lock(&probeLock);
                reply = ProbeBuffer;
            }
            closeProbe();
            if (accepted) {
                foundPort = name;
                foundReply = ProbeJudge::VersionText(reply);
                status(QStringLiteral("Found controller at ") + name);
            }
            showSearch(SearchState { accepted ? SearchState::Accepted
                    : reply.isEmpty()         ? SearchState::NoReply
                                              : SearchState::OtherReply,
                name, existing, ProbeJudge::Head(reply), {} });
            showSearch(SearchState { SearchState::Searching, QString(), existing, {}, {} });
            // The controller is back where it was: taken without probing the rest.
            if (!foundPort.isEmpty() && foundPort == lastControllerPort)
                break;
        }
        if (!searching())
            break;
        // The owner opens the found port; when it cannot, foundPort stays
        // and the next pass tries it again.
        if (!MainSerial->isActive() && !foundPort.isEmpty())
            askOwner(OwnerStep::Open);
        // Idle wait: at least one sleep, then for as long as the session holds
        // the link. While no port exists and the watcher would tell of
        // a new one, a pass would find nothing: the thread sleeps on until
        // woken. A wake-up (a port appeared, the link was dropped) ends the
        // wait at once.
        const bool nothingToProbe = existing.isEmpty() && foundPort.isEmpty()
            && MainSerial->device().isEmpty() && watcher->isWatching();
        for (;;) {
            const bool woken = sleepWakeable(IdleSleepMs);
            bool active = false;
            {
                std::lock_guard<std::mutex> lock(wakeLock);
                active = mainLinkActive;
            }
            if (!(active || (nothingToProbe && !woken)) || !searching()
                || isInterruptionRequested())
                break;
        }
    }
    closeProbe();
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

void PortSearch::takeRequests()
{
    QList<Refusal> refusals;
    QList<Hold> holds;
    bool active = false;
    {
        std::lock_guard<std::mutex> lock(wakeLock);
        refusals.swap(pendingRefusals);
        holds.swap(pendingHolds);
        active = mainLinkActive;
    }
    const qint64 now = clock.now() - started;
    for (const Hold &h : qAsConst(holds))
        held.hold(h.port, PortAccess::Identity(h.port), now + h.ms);
    // The owner let go of the controller's port: the link was lost, unless
    // the controller was refused (told as such).
    bool refusal = false;
    for (const Refusal &r : qAsConst(refusals)) {
        refused.refuse(r.port, PortAccess::Identity(r.port), r.layout);
        refusal = refusal || r.port == heldPort;
        raiseState(SearchState { SearchState::Refused, r.port, existing, r.layout, {} });
    }
    if (!heldPort.isEmpty() && !active) {
        if (!refusal)
            raiseState(SearchState {
                SearchState::LinkLost, heldPort, existing, MainSerial->dropReason(), {} });
        heldPort.clear();
    }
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
        return next.kind == SearchState::Searching || (next.isProbe() && next.port != port);
    default:
        return false;
    }
}

void PortSearch::closeProbe()
{
    // A peer dropped during the probe for what it sent: said once here.
    if (ProbeSerial && probeOpened && !ProbeSerial->errorText().isEmpty()) {
        WireLog::note(probeName, QStringLiteral("dropped: ") + ProbeSerial->errorText());
        status(ProbeSerial->errorText());
    }
    probeOpened = false;
    if (ProbeSerial && ProbeSerial->isOpen())
        WireLog::note(probeName, QStringLiteral("closed after the probe"));
    if (ProbeSerial)
        ProbeSerial->close();
    ProbeSerial.reset();
}

bool PortSearch::ProbePort()
{
    {
        QMutexLocker lock(&probeLock);
        DataReceived = false;
    }
    WaitProbe(100);

    // A pseudo-terminal knows no break: the timing stays the same.
    WireLog::note(probeName, QStringLiteral("break 150 ms"));
    const bool held = ProbeSerial->setBreak(true);
    clock.sleep(150);
    if (held)
        ProbeSerial->setBreak(false);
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
    WireLog::sent(probeName, QByteArrayLiteral("V"));
    ProbeSerial->write(QByteArrayLiteral("V"));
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
    const qint64 start = clock.now();
    for (;;) {
        {
            QMutexLocker lock(&probeLock);
            if (DataReceived)
                return;
        }
        const qint64 left = ms - (clock.now() - start);
        if (left <= 0 || isInterruptionRequested())
            return;
        ReadStep(int(qMin<qint64>(left, PollStepMs)));
    }
}

std::optional<QByteArray> PortSearch::ReadStep(int ms)
{
    const qint64 start = clock.now();
    if (ProbeSerial->bytesAvailable() > 0 || ProbeSerial->waitForReadyRead(ms))
        return ProbeRxData();
    // A port in error returns at once: keep the 10 ms rhythm.
    ProbeSerial->clearFault();
    const qint64 rest = ms - (clock.now() - start);
    if (rest > 0)
        clock.sleep(int(rest));
    return std::nullopt;
}

void PortSearch::WaitReply()
{
    ProbeReply reply;
    const qint64 start = clock.now();
    for (;;) {
        const qint64 left = reply.waitMs(clock.now() - start);
        if (left <= 0 || isInterruptionRequested())
            return;
        if (const auto kept = ReadStep(int(qMin<qint64>(left, PollStepMs))))
            reply.deliver(clock.now() - start, *kept);
    }
}

void PortSearch::DrainProbe()
{
    // Bounded: a device that never stops sending still gets its probe.
    for (int reads = 0; reads < 64; ++reads) {
        if (ProbeSerial->bytesAvailable() == 0 && !ProbeSerial->waitForReadyRead(0)) {
            ProbeSerial->clearFault();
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
    WireLog::received(probeName, raw);
    int zeros = 0;
    const QByteArray kept = ProbeJudge::WithoutZeros(raw, &zeros);
    QString text;
    {
        QMutexLocker lock(&probeLock);
        // The reply is judged by its head: a device that never stops sending
        // leaves no more than a reply's worth here.
        ProbeBuffer.append(
            kept.left(qMax(0, ControllerLink::MaxReceiveBytes - int(ProbeBuffer.size()))));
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
    emit statusText(text);
}

bool PortSearch::askOwner(OwnerStep step)
{
    const QString port = step == OwnerStep::Open ? foundPort : MainSerial->device();
    {
        std::lock_guard<std::mutex> lock(wakeLock);
        ownerStep = step;
        stepPort = port;
        stepReply = foundReply;
        ownerAnswered = false;
        ownerSucceeded = false;
    }
    emit ownerStepAsked(QPrivateSignal());
    bool succeeded = false;
    {
        std::unique_lock<std::mutex> lock(wakeLock);
        clock.waitUntil(wakeCondition, lock, -1, [this] { return ownerAnswered || stopAsked; });
        succeeded = ownerAnswered && ownerSucceeded;
        // Unanswered (a stop came first): the step is no longer wanted.
        ownerStep = OwnerStep::None;
    }
    if (succeeded) {
        heldPort = lastControllerPort = port;
        if (step == OwnerStep::Open)
            foundPort.clear();
    }
    return succeeded;
}

void PortSearch::runOwnerStep()
{
    OwnerStep step = OwnerStep::None;
    QString port;
    QString reply;
    {
        std::lock_guard<std::mutex> lock(wakeLock);
        // A stop asked meanwhile: the link stays as the owner left it.
        if (!stopAsked)
            step = ownerStep;
        ownerStep = OwnerStep::None;
        port = stepPort;
        reply = stepReply;
    }
    if (step == OwnerStep::None)
        return;
    const bool succeeded = step == OwnerStep::Open ? openInMain(port) : checkMainPort();
    {
        std::lock_guard<std::mutex> lock(wakeLock);
        ownerAnswered = true;
        ownerSucceeded = succeeded;
        mainLinkActive = succeeded;
    }
    clock.notifyAll(wakeCondition);
    if (succeeded && step == OwnerStep::Open)
        emit found(reply);
}

bool PortSearch::openInMain(const QString &port)
{
    if (MainSerial->isActive())
        return false;
    MainSerial->setDevice(port);
    if (MainSerial->open()) {
        status(port + QStringLiteral(" is open in main"));
        return true;
    }
    // The port stays found: the next pass tries it again.
    status(port + QStringLiteral(" is lost2"));
    MainSerial->setDevice(QString());
    return false;
}

bool PortSearch::checkMainPort()
{
    if (MainSerial->reopen()) {
        status(MainSerial->device() + QStringLiteral(" is active in main"));
        return true;
    }
    status(MainSerial->device() + QStringLiteral(" is lost"));
    MainSerial->setDevice(QString());
    return false;
}
