#include "ControllerLink.h"

#include "Messages.h"

#include "Clock.h"
#include "LinkPorts.h"
#include "WireLog.h"

#include <QMutexLocker>

ControllerLink::ControllerLink(QObject *parent)
    : QObject(parent)
    , keepAliveTimer(new ClockTimer(this))
{
    keepAliveTimer->setObjectName(QStringLiteral("keepAliveTimer"));
    keepAliveTimer->setInterval(KeepAliveMs);
    connect(keepAliveTimer, &ClockTimer::timeout, this, &ControllerLink::keepAliveTick);
}

ControllerLink::~ControllerLink()
{
    close();
}

void ControllerLink::startKeepAlive()
{
    keepAliveTimer->start();
    keepAliveStart = Clock::instance().now();
    keepAliveOn = true;
}

bool ControllerLink::keepAliveDue() const
{
    // A timer restarted may still deliver the event of its last run, at
    // once; a coarse timer's own tick may come up to 5 % early.
    return keepAliveOn && keepAliveStart >= 0
        && Clock::instance().now() - keepAliveStart >= keepAliveTimer->interval() / 2;
}

void ControllerLink::stopKeepAlive()
{
    keepAliveOn = false;
    keepAliveTimer->stop();
}

void ControllerLink::portFault(int fault)
{
    // A vanished port repeats its error in a tight loop: close it and let
    // the owner drop the link at once. NoError comes with every open, and RTS
    // or a break may be unsupported (a pseudo-terminal): neither means the
    // port is lost.
    const auto error = LinkPort::Fault(fault);
    if (error != LinkPort::Fault::Read && error != LinkPort::Fault::Resource
        && error != LinkPort::Fault::Write)
        return;
    if (!isActive())
        return;
    // A read that finds nothing is a ReadError too. It happens once when the
    // port's notifier announced bytes that a blocking wait then took; a
    // hung-up line repeats it at once. Only a second empty read with no byte
    // received in between means the port is gone.
    if (error == LinkPort::Fault::Read && !emptyReadSeen) {
        emptyReadSeen = true;
        linkPort->clearFault();
        return;
    }
    const QString why = linkPort->errorText();
    if (!why.isEmpty()) {
        WireLog::note(device(), QStringLiteral("dropped: ") + why);
        setDropReason(why);
        emit logText(why);
    }
    close();
    emit lost();
}

void ControllerLink::dropPort(const QString &why)
{
    WireLog::note(device(), QStringLiteral("dropped: ") + why);
    setDropReason(why);
    emit logText(why);
    ReceiveBuffer.clear();
    ReceiveBuffer.squeeze();
    close();
    emit lost();
}

bool ControllerLink::open()
{
    if (isActive())
        return true;
    const QString name = device();
    if (name.isEmpty())
        return false;
    // A port of the kind that serves this name; the last one is kept while
    // the name's kind stays the same (tests look at its parts).
    const QString kind = LinkPorts::kindOf(name);
    if (!linkPort || kind != portKind) {
        delete linkPort;
        linkPort = LinkPorts::create(name).release();
        portKind = kind;
        linkPort->setParent(this);
        connect(linkPort, &LinkPort::readyRead, this, &ControllerLink::takeReceivedBytes);
        connect(linkPort, &LinkPort::faultOccurred, this,
            [this](LinkPort::Fault f) { portFault(int(f)); });
    }
    if (!linkPort->open(name)) {
        const QString why = linkPort->errorText();
        WireLog::note(name,
            why.isEmpty() ? QStringLiteral("not opened") : QStringLiteral("not opened: ") + why);
        if (!why.isEmpty())
            emit logText(why);
        return false;
    }
    WireLog::note(name, QStringLiteral("opened"));
    setDropReason(QString());
    emptyReadSeen = false;
    active = true;
    return true;
}

void ControllerLink::close()
{
    if (active.exchange(false))
        WireLog::note(device(), QStringLiteral("closed"));
    if (linkPort)
        linkPort->close();
}

bool ControllerLink::reopen()
{
    const bool wasActive = isActive();
    if (wasActive && linkPort->stillConnected())
        return true;
    // The connection went just now and was reported lost: not opened anew.
    if (wasActive && !isActive())
        return false;
    close();
    return open();
}

bool ControllerLink::isActive() const
{
    return active;
}

QString ControllerLink::device() const
{
    QMutexLocker lock(&deviceLock);
    return deviceName;
}

QString ControllerLink::dropReason() const
{
    QMutexLocker lock(&deviceLock);
    return lastDropReason;
}

void ControllerLink::setDropReason(const QString &why)
{
    QMutexLocker lock(&deviceLock);
    lastDropReason = why;
}

void ControllerLink::setDevice(const QString &name)
{
    QMutexLocker lock(&deviceLock);
    deviceName = name;
}

qint64 ControllerLink::write(const QByteArray &bytes)
{
    if (!isActive())
        return -1;
    // Out on the wire now, not when the event loop next runs.
    WireLog::sent(device(), bytes);
    const qint64 n = linkPort->write(bytes);
    return isActive() ? n : -1;
}

void ControllerLink::Release()
{
    stopKeepAlive();
    close();
    setDevice(QString());
    LinkChecked = false;
}

void ControllerLink::takeReceivedBytes()
{
    if (!isActive())
        return;
    const QByteArray data = linkPort->readAll();
    if (data.isEmpty())
        return;
    emptyReadSeen = false;
    WireLog::received(device(), data);
    if (ReceiveBuffer.size() + data.size() > MaxReceiveBytes) {
        dropPort(QStringLiteral("%1 sent more than %2 bytes without a pause: no reply of the "
                                "controller is that long")
                     .arg(device())
                     .arg(MaxReceiveBytes));
        return;
    }
    ReceiveBuffer.append(data);
    QString logged
        = QStringLiteral("COM: ") + QString::fromLatin1(ReceiveBuffer.left(MaxLoggedBytes));
    if (ReceiveBuffer.size() > MaxLoggedBytes)
        logged += QStringLiteral("... (%1 bytes)").arg(ReceiveBuffer.size());
    emit logText(logged);
}

bool ControllerLink::WaitForReply(const QByteArray &expected)
{
    Clock &clock = Clock::instance();
    const qint64 start = clock.now();
    for (;;) {
        if (ReceiveBuffer == expected)
            return true;
        if (clock.now() - start > ReplyTimeoutMs)
            return false;
        WaitForData(10);
    }
}

void ControllerLink::WaitForData(int ms)
{
    // The pause keeps its full length; what arrives meanwhile collects in
    // ReceiveBuffer and is judged when the pause is over.
    Clock &clock = Clock::instance();
    const qint64 start = clock.now();
    for (;;) {
        const qint64 left = ms - (clock.now() - start);
        if (left <= 0)
            return;
        if (!isActive()) {
            clock.sleep(int(left));
            continue;
        }
        if (linkPort->bytesAvailable() > 0 || linkPort->waitForReadyRead(int(left))) {
            // readyRead has been handled already when the wait was the one
            // that read; bytes read before it are taken here.
            takeReceivedBytes();
            continue;
        }
        // A timeout is not an error of the line; a port in error returns at
        // once and must not turn the pause into a busy loop.
        if (linkPort->fault() == LinkPort::Fault::Timeout)
            linkPort->clearFault();
        else if (clock.now() - start < ms)
            clock.sleep(1);
    }
}

void ControllerLink::setRts(bool on)
{
    if (!isActive())
        return;
    // A pseudo-terminal has no RTS line: the error is not a lost port.
    WireLog::note(device(), on ? QStringLiteral("RTS on") : QStringLiteral("RTS off"));
    linkPort->setRts(on);
}

void ControllerLink::sendBreak(int ms)
{
    bool held = false;
    if (isActive()) {
        WireLog::note(device(), QStringLiteral("break %1 ms").arg(ms));
        held = linkPort->setBreak(true);
    }
    // The line timing stays the same whether or not the break took hold.
    WaitForData(ms);
    if (held && isActive())
        linkPort->setBreak(false);
}

bool ControllerLink::CheckLink()
{
    stopKeepAlive();
    ReceiveBuffer.clear();
    WaitForData(100);
    setRts(true);
    WaitForData(10);
    setRts(false);
    sendBreak(150);
    WaitForData(300);
    emit logText(QStringLiteral("Wys: V"));
    write(QByteArrayLiteral("V"));
    WaitForData(200);
    if (isActive())
        takeReceivedBytes();
    if (!ReceiveBuffer.isEmpty()) {
        startKeepAlive();
        return true;
    }
    return false;
}

void ControllerLink::keepAliveTick()
{
    if (!isActive())
        return;
    ReceiveBuffer.clear();
    emit logText(QStringLiteral("Ping"));
    bool gone = write(QByteArrayLiteral("X")) < 0;
    if (!gone) {
        WaitForData(150);
        // A port that vanished meanwhile has been closed and reported.
        gone = !isActive();
    }
    if (gone || ReceiveBuffer.isEmpty()) {
        // The built-in text: the current one belongs to the GUI thread.
        emit logText(Messages::defaultText(Msg::NotConnected));
        // lost() once per opening: a vanished port has reported it already.
        if (isActive()) {
            close();
            emit lost();
        }
        return;
    }
    ReceiveBuffer.clear();
    write(QByteArrayLiteral("X"));
}
