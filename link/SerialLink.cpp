#include "SerialLink.h"

#include "Messages.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QSerialPort>
#include <QThread>
#include <QTimer>

SerialLink::SerialLink(QObject *parent)
    : QObject(parent)
    , SdpoSerial1(new QSerialPort(this))
    , Tim_Sleep(new QTimer(this))
{
    SdpoSerial1->setObjectName(QStringLiteral("SdpoSerial1"));
    Tim_Sleep->setObjectName(QStringLiteral("Tim_Sleep"));
    Tim_Sleep->setInterval(KeepAliveMs);
    connect(Tim_Sleep, &QTimer::timeout, this, &SerialLink::Tim_SleepTimer);
    connect(SdpoSerial1, &QSerialPort::readyRead, this, &SerialLink::SdpoSerial1RxData);
    connect(SdpoSerial1, &QSerialPort::errorOccurred, this,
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
    Tim_Sleep->start();
    keepAliveClock.start();
    keepAliveOn = true;
}

bool SerialLink::keepAliveDue() const
{
    // A timer restarted may still deliver the event of its last run, at
    // once; a coarse timer's own tick may come up to 5 % early.
    return keepAliveOn && keepAliveClock.isValid()
        && keepAliveClock.elapsed() >= Tim_Sleep->interval() / 2;
}

void SerialLink::stopKeepAlive()
{
    keepAliveOn = false;
    Tim_Sleep->stop();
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
        SdpoSerial1->clearError();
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
    SdpoSerial1->setPortName(name);
    ConfigureLine(*SdpoSerial1);
    if (!SdpoSerial1->open(QIODevice::ReadWrite)) {
        SdpoSerial1->clearError();
        return false;
    }
    emptyReadSeen = false;
    active = true;
    return true;
}

void SerialLink::close()
{
    active = false;
    if (SdpoSerial1->isOpen())
        SdpoSerial1->close();
    SdpoSerial1->clearError();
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
    const qint64 n = SdpoSerial1->write(bytes);
    // Out on the wire now, not when the event loop next runs.
    if (isActive())
        SdpoSerial1->flush();
    return isActive() ? n : -1;
}

void SerialLink::Release()
{
    stopKeepAlive();
    close();
    setDevice(QString());
    LinkChecked = false;
}

void SerialLink::SdpoSerial1RxData()
{
    if (!isActive())
        return;
    const QByteArray data = SdpoSerial1->readAll();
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
        if (SdpoSerial1->bytesAvailable() > 0 || SdpoSerial1->waitForReadyRead(int(left))) {
            // readyRead has been handled already when the wait was the one
            // that read; bytes read before it are taken here.
            SdpoSerial1RxData();
            continue;
        }
        // A timeout is not an error of the line; a port in error returns at
        // once and must not turn the pause into a busy loop.
        if (SdpoSerial1->error() == QSerialPort::TimeoutError)
            SdpoSerial1->clearError();
        else if (clock.elapsed() < ms)
            QThread::msleep(1);
    }
}

void SerialLink::setRts(bool on)
{
    if (!isActive())
        return;
    // A pseudo-terminal has no RTS line: the error is not a lost port.
    if (!SdpoSerial1->setRequestToSend(on))
        SdpoSerial1->clearError();
}

void SerialLink::sendBreak(int ms)
{
    bool held = false;
    if (isActive()) {
        held = SdpoSerial1->setBreakEnabled(true);
        if (!held)
            SdpoSerial1->clearError();
    }
    // The line timing stays the same whether or not the break took hold.
    WaitForData(ms);
    if (held && isActive() && !SdpoSerial1->setBreakEnabled(false))
        SdpoSerial1->clearError();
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
        SdpoSerial1RxData();
    if (!ReceiveBuffer.isEmpty()) {
        startKeepAlive();
        return true;
    }
    return false;
}

void SerialLink::Tim_SleepTimer()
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
