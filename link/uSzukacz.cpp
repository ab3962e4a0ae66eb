/*
 * Polls the serial ports from a thread of its own: a pass opens the ports one after another with a
 * private QSerialPort, sends a break and the letter V, and lets ProbeJudge decide on the reply. A
 * matching port is only remembered by name and closed again. Once the pass is through, MainSerial
 * opens it on its own thread and the found handler runs there. Opening and closing MainSerial and
 * raising the handlers go through runOnOwner, so the search advances only while that thread
 * processes its events. MainLinkActive then keeps the loop idle until it is cleared.
 */
#include "uSzukacz.h"

#include "ProbeJudge.h"
#include "SerialLink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QMutexLocker>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <exception>

TSzukaczThread::TSzukaczThread(
    bool createSuspended, SerialLink *mainSerial, int kind, QObject *parent)
    : QThread(parent)
    , MainSerial(mainSerial)
    , ExpectedKind(kind)
{
    setObjectName(QStringLiteral("SearchThread"));
    // Started from here, the thread may already be running before the creator has set FixedPorts
    // or the handlers. A creator that needs them in place first passes createSuspended and calls
    // start() itself.
    if (!createSuspended)
        start();
}

TSzukaczThread::~TSzukaczThread()
{
    // Cleared before the wait, so that a step still queued for the owner's thread returns without
    // raising a handler or opening the port.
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
}

QStringList TSzukaczThread::SerialPortNames()
{
    // A variable that is set but empty gives an empty list, not the system's ports; "a,,b" gives
    // two names.
    if (qEnvironmentVariableIsSet("QUELLIN_PORTS"))
        return qEnvironmentVariable("QUELLIN_PORTS").split(QLatin1Char(','), Qt::SkipEmptyParts);
    QStringList names;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports)
        names << info.portName();
    return names;
}

void TSzukaczThread::run()
{
    Execute();
}

void TSzukaczThread::Execute()
{
    QSerialPort probe;
    SerialLink::ConfigureLine(probe);
    ProbeSerial = &probe;

    bool stopped = false;
    while (!stopped && Searching && !isInterruptionRequested()) {
        try {
            // Listed afresh in each pass, so a port plugged in between two passes is picked up.
            PortNames = FixedPorts.isEmpty() ? SerialPortNames() : FixedPorts;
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
                try {
                    closeProbe();
                    probe.setPortName(name);
                    if (!probe.open(QIODevice::ReadWrite)) {
                        // In use elsewhere or gone: skipped without a word.
                        probe.clearError();
                        continue;
                    }
                    status(name + QStringLiteral(" is openable"));
                    if (ProbePort()) {
                        // The pass goes on after a hit: when two ports match, the name and reply
                        // of the later one replace those of the earlier.
                        FoundPort = name;
                        QMutexLocker lock(&probeLock);
                        VersionReply = ProbeJudge::VersionText(ProbeBuffer);
                        lock.unlock();
                        status(QStringLiteral("Found controller at ") + name);
                    }
                    // Must be closed before OpenInMain runs: QSerialPort takes a port exclusively,
                    // so the main link could not open it while the probe holds it.
                    closeProbe();
                } catch (...) {
                    // An exception costs this port only; the names after it are still probed.
                    closeProbe();
                }
            }
            if (stopped)
                break;
            // FoundPort may also come from an earlier pass whose attempt to open it failed.
            if (!MainSerial->isActive() && !FoundPort.isEmpty()) {
                runOnOwner([this] { OpenInMain(); });
                if (MainLinkActive)
                    runOnOwner([this] { NotifyFound(); });
            }
        } catch (...) {
            // An error that escaped the pass (for instance from the found
            // handler) ends the pass only.
        }
        // Idle wait: at least once, then for as long as the session holds
        // the link.
        do {
            // Slept in 10 ms slices so that Terminate cuts the wait short. MainLinkActive and
            // Searching are looked at only between two rounds, so a change of either takes up to
            // about 400 ms to show.
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < IdleSleepMs && !isInterruptionRequested())
                msleep(PollStepMs);
        } while (MainLinkActive && Searching && !isInterruptionRequested());
    }
    closeProbe();
    // `probe` is a local of this function: the pointer must not outlive it.
    ProbeSerial = nullptr;
    markTerminated();
}

// Does nothing to a closed or absent probe, so every way out may call it. The error is cleared
// even when the port is not open, so that one port's failure does not carry over to the next.
void TSzukaczThread::closeProbe()
{
    if (ProbeSerial && ProbeSerial->isOpen())
        ProbeSerial->close();
    if (ProbeSerial)
        ProbeSerial->clearError();
}

// One probe: settle, hold a break, drop what it provoked, send V, judge the answer. WaitProbe
// returns at the first delivery with a non-zero byte, so the pauses given here are upper limits
// and the reply judged is what had arrived by then.
bool TSzukaczThread::ProbePort()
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

    {
        QMutexLocker lock(&probeLock);
        // Without this reset the next WaitProbe would return at once on data that came before or
        // during the break.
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
    // No event loop runs in this thread to push buffered bytes out, so a remainder gets one
    // explicit wait of at most 10 ms.
    if (ProbeSerial->bytesToWrite() > 0)
        ProbeSerial->waitForBytesWritten(PollStepMs);
    WaitProbe(200);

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

// The caller clears DataReceived first. The flag is tested before the time, so data taken in
// during the last step still counts; deliveries of zeros alone leave the wait running to its end.
void TSzukaczThread::WaitProbe(int ms)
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
        const int step = int(qMin<qint64>(left, PollStepMs));
        QElapsedTimer stepClock;
        stepClock.start();
        // Bytes already buffered are checked first: waitForReadyRead waits for new ones and would
        // sit out its step.
        if (ProbeSerial->bytesAvailable() > 0 || ProbeSerial->waitForReadyRead(step)) {
            ProbeRxData();
        } else {
            // A port in error returns at once: keep the 10 ms rhythm.
            ProbeSerial->clearError();
            const qint64 rest = step - stepClock.elapsed();
            if (rest > 0)
                msleep(static_cast<unsigned long>(rest));
        }
    }
}

void TSzukaczThread::ProbeRxData()
{
    const QByteArray raw = ProbeSerial->readAll();
    if (raw.isEmpty())
        return;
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
    // Sent after the lock is released: status blocks until the owner's thread has run the handler,
    // and probeLock must not be held that long.
    status(text);
}

void TSzukaczThread::status(const QString &text)
{
    StatusText = text;
    ShowStatus();
}

void TSzukaczThread::ShowStatus()
{
    const QString text = StatusText;
    runOnOwner([this, text] { raiseStatus(text); });
}

void TSzukaczThread::raiseStatus(const QString &text)
{
    // Tested on the owner's thread at the moment of delivery, so a message queued before the
    // search was stopped is dropped.
    if (Searching && OnShowStatus)
        OnShowStatus(text);
}

void TSzukaczThread::NotifyFound()
{
    if (Searching && OnFound)
        OnFound(VersionReply);
}

void TSzukaczThread::OpenInMain()
{
    // Tested again here because the owner may have stopped the search or opened its link since the
    // search thread looked.
    if (!Searching || MainSerial->isActive())
        return;
    MainSerial->setDevice(FoundPort);
    if (MainSerial->open()) {
        raiseStatus(MainSerial->device() + QStringLiteral(" is open in main"));
        // Forgotten once used: after the link is lost, a port has to answer a new probe before it
        // is opened again.
        FoundPort.clear();
        MainLinkActive = true;
    } else {
        // FoundPort stays: the next pass tries this port again.
        raiseStatus(MainSerial->device() + QStringLiteral(" is lost2"));
        // With its name left in place, the next pass would take the port for the session's own and
        // not probe it.
        MainSerial->setDevice(QString());
    }
}

// Closing and reopening shows whether the port is still there. If it is not, the device name is
// emptied, and later passes probe that port like the others.
void TSzukaczThread::CheckMainPort()
{
    // While the session stops its port stays closed.
    if (!Searching)
        return;
    MainSerial->close();
    if (MainSerial->open()) {
        raiseStatus(MainSerial->device() + QStringLiteral(" is active in main"));
        MainLinkActive = true;
    } else {
        raiseStatus(MainSerial->device() + QStringLiteral(" is lost"));
        MainSerial->setDevice(QString());
    }
}

// Call it from the search thread only: a blocking queued call to the caller's own thread would
// deadlock. Because the call blocks, the lambda may hold references to `step` and `error`, which
// live on this stack.
void TSzukaczThread::runOnOwner(const std::function<void()> &step)
{
    std::exception_ptr error;
    QMetaObject::invokeMethod(
        MainSerial,
        [&step, &error] {
            try {
                step();
            } catch (...) {
                // Carried back by pointer, since an exception must not travel through the Qt event
                // loop of the owner's thread.
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error)
        std::rethrow_exception(error);
}
