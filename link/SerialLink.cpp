#include "SerialLink.h"

#include "GuiPause.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QSerialPort>
#include <QThread>
#include <QTimer>

SerialLink::SerialLink(QObject *parent)
    : QObject(parent), SdpoSerial1(new QSerialPort(this)), Tim_Sleep(new QTimer(this))
{
    SdpoSerial1->setObjectName(QStringLiteral("SdpoSerial1"));
    Tim_Sleep->setObjectName(QStringLiteral("Tim_Sleep"));
    Tim_Sleep->setInterval(15000);
    connect(Tim_Sleep, &QTimer::timeout, this, &SerialLink::Tim_SleepTimer);
    connect(SdpoSerial1, &QSerialPort::readyRead, this, &SerialLink::SdpoSerial1RxData);
    connect(SdpoSerial1, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
        // A vanished port repeats its error in a tight loop: close it at the
        // first one and let the owner drop the link at once. NoError comes
        // with every open, and RTS or break may be unsupported (a
        // pseudo-terminal): neither means the port is lost.
        if (e != QSerialPort::ReadError && e != QSerialPort::ResourceError
            && e != QSerialPort::WriteError)
            return;
        if (!isActive())
            return;
        close();
        emit lost();
    });
}

SerialLink::~SerialLink() { close(); }

bool SerialLink::open()
{
    if (isActive())
        return true;
    SdpoSerial1->setPortName(device());
    SdpoSerial1->setBaudRate(38400);
    SdpoSerial1->setDataBits(QSerialPort::Data8);
    SdpoSerial1->setParity(QSerialPort::NoParity);
    SdpoSerial1->setStopBits(QSerialPort::OneStop);
    SdpoSerial1->setFlowControl(QSerialPort::NoFlowControl);
    if (device().isEmpty() || !SdpoSerial1->open(QIODevice::ReadWrite))
        return false;
    active = true;
    return true;
}

void SerialLink::close()
{
    active = false;
    if (SdpoSerial1->isOpen())
        SdpoSerial1->close();
}

bool SerialLink::isActive() const { return active; }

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
    SdpoSerial1->flush();
    return n;
}

void SerialLink::SdpoSerial1RxData()
{
    if (!isActive())
        return;
    const QByteArray data = SdpoSerial1->readAll();
    if (data.isEmpty())
        return;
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
        if (clock.elapsed() > 1000)
            return false;
        PauseProcessingEvents(10);
    }
}

void SerialLink::WaitForData(int ms)
{
    // The wire timing stays as before; only the window is kept responsive.
    PauseProcessingEvents(ms);
}

bool SerialLink::CheckLink()
{
    Tim_Sleep->stop();
    ReceiveBuffer.clear();
    WaitForData(100);
    if (isActive()) {
        SdpoSerial1->setRequestToSend(true);
        WaitForData(10);
        if (isActive())
            SdpoSerial1->setRequestToSend(false);
    }
    if (isActive())
        SdpoSerial1->setBreakEnabled(true);
    WaitForData(150);
    if (isActive())
        SdpoSerial1->setBreakEnabled(false);
    WaitForData(300);
    emit logText(QStringLiteral("Wys: V"));
    write(QByteArrayLiteral("V"));
    WaitForData(200);
    QCoreApplication::processEvents();
    if (!ReceiveBuffer.isEmpty()) {
        Tim_Sleep->start();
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
    if (write(QByteArrayLiteral("X")) < 0) {
        emit logText(QStringLiteral("Not connected"));
        emit lost();
        return;
    }
    PauseProcessingEvents(150);
    if (!isActive() || ReceiveBuffer.isEmpty()) {
        emit logText(QStringLiteral("Not connected"));
        if (isActive())
            emit lost();
        return;
    }
    ReceiveBuffer.clear();
    write(QByteArrayLiteral("X"));
}
