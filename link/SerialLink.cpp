#include "SerialLink.h"

#include "Messages.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QSerialPort>
#include <QThread>
#include <QTimer>

SerialLink::SerialLink(QObject *parent)
    : QObject(parent)
    , serialPort(new QSerialPort(this))
    , keepAliveTimer(new QTimer(this))
{
    serialPort->setObjectName(QStringLiteral("serialPort"));
    keepAliveTimer->setObjectName(QStringLiteral("keepAliveTimer"));
    keepAliveTimer->setInterval(KeepAliveMs);
    connect(keepAliveTimer, &QTimer::timeout, this, &SerialLink::keepAliveTick);
    connect(serialPort, &QSerialPort::readyRead, this, &SerialLink::takeReceivedBytes);
    connect(serialPort, &QSerialPort::errorOccurred, this,
        [this](QSerialPort::SerialPortError e) { portError(e); });
}

SerialLink::~SerialLink()
{
    close();
}

void SerialLink::ConfigureLine(QSerialPort &port)
{
    port.setBaudRate(BaudRate);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
}

void SerialLink::startKeepAlive()
{
    keepAliveTimer->start();
    keepAliveClock.start();
    keepAliveOn = true;
}

bool SerialLink::keepAliveDue() const
{
    // A timer restarted may still deliver the event of its last run, at
    // once; a coarse timer's own tick may come up to 5 % early.
    return keepAliveOn && keepAliveClock.isValid()
        && keepAliveClock.elapsed() >= keepAliveTimer->interval() / 2;
}

void SerialLink::stopKeepAlive()
{
    keepAliveOn = false;
    keepAliveTimer->stop();
}

void SerialLink::portError(int error)
{
    // A vanished port repeats its error in a tight loop: close it and let
    // the owner drop the link at once. NoError comes with every open, and RTS
    // or a break may be unsupported (a pseudo-terminal): neither means the
    // port is lost.
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError
        && error != QSerialPort::WriteError)
        return;
    if (!isActive())
        return;
    // A read that finds nothing is a ReadError too. It happens once when the
    // port's notifier announced bytes that a blocking wait then took; a
    // hung-up line repeats it at once. Only a second empty read with no byte
    // received in between means the port is gone.
    if (error == QSerialPort::ReadError && !emptyReadSeen) {
        emptyReadSeen = true;
        serialPort->clearError();
        return;
    }
    close();
    emit lost();
}

bool SerialLink::open()
{
    if (isActive())
        return true;
    const QString name = device();
    if (name.isEmpty())
        return false;
    serialPort->setPortName(name);
    ConfigureLine(*serialPort);
    if (!serialPort->open(QIODevice::ReadWrite)) {
        serialPort->clearError();
        return false;
    }
    emptyReadSeen = false;
    active = true;
    return true;
}

void SerialLink::close()
{
    active = false;
    if (serialPort->isOpen())
        serialPort->close();
    serialPort->clearError();
}

bool SerialLink::isActive() const
{
    return active;
}

QString SerialLink::device() const
{
    QMutexLocker lock(&deviceLock);
    return deviceName;
}

void SerialLink::setDevice(const QString &name)
{
    QMutexLocker lock(&deviceLock);
    deviceName = name;
}

qint64 SerialLink::write(const QByteArray &bytes)
{
    if (!isActive())
        return -1;
    const qint64 n = serialPort->write(bytes);
    // Out on the wire now, not when the event loop next runs.
    if (isActive())
        serialPort->flush();
    return isActive() ? n : -1;
}

void SerialLink::Release()
{
    stopKeepAlive();
    close();
    setDevice(QString());
    LinkChecked = false;
}

void SerialLink::takeReceivedBytes()
{
    if (!isActive())
        return;
    const QByteArray data = serialPort->readAll();
    if (data.isEmpty())
        return;
    emptyReadSeen = false;
    ReceiveBuffer.append(data);
    emit logText(QStringLiteral("COM: ") + QString::fromLatin1(ReceiveBuffer));
}

bool SerialLink::WaitForReply(const QByteArray &expected)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (ReceiveBuffer == expected)
            return true;
        if (clock.elapsed() > ReplyTimeoutMs)
            return false;
        WaitForData(10);
    }
}

void SerialLink::WaitForData(int ms)
{
    // The pause keeps its full length; what arrives meanwhile collects in
    // ReceiveBuffer and is judged when the pause is over.
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const qint64 left = ms - clock.elapsed();
        if (left <= 0)
            return;
        if (!isActive()) {
            QThread::msleep(static_cast<unsigned long>(left));
            continue;
        }
        if (serialPort->bytesAvailable() > 0 || serialPort->waitForReadyRead(int(left))) {
            // readyRead has been handled already when the wait was the one
            // that read; bytes read before it are taken here.
            takeReceivedBytes();
            continue;
        }
        // A timeout is not an error of the line; a port in error returns at
        // once and must not turn the pause into a busy loop.
        if (serialPort->error() == QSerialPort::TimeoutError)
            serialPort->clearError();
        else if (clock.elapsed() < ms)
            QThread::msleep(1);
    }
}

void SerialLink::setRts(bool on)
{
    if (!isActive())
        return;
    // A pseudo-terminal has no RTS line: the error is not a lost port.
    if (!serialPort->setRequestToSend(on))
        serialPort->clearError();
}

void SerialLink::sendBreak(int ms)
{
    bool held = false;
    if (isActive()) {
        held = serialPort->setBreakEnabled(true);
        if (!held)
            serialPort->clearError();
    }
    // The line timing stays the same whether or not the break took hold.
    WaitForData(ms);
    if (held && isActive() && !serialPort->setBreakEnabled(false))
        serialPort->clearError();
}

bool SerialLink::CheckLink()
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

void SerialLink::keepAliveTick()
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
