/*
 * Carries the link's byte stream over a QSerialPort, passing most calls straight through.
 * QSerialPort keeps its last error until it is cleared and fault() reads it from there, so close,
 * a failed open and a refused line change clear it, lest a stale error be taken for a new fault.
 */
#include "LocalSerialPort.h"

#include <QSerialPort>

LocalSerialPort::LocalSerialPort(QObject *parent)
    : LinkPort(parent)
    , port(new QSerialPort(this))
{
    port->setObjectName(QStringLiteral("serialPort"));
    connect(port, &QSerialPort::readyRead, this, &LinkPort::readyRead);
    // clearError() raises errorOccurred too, with NoError; the test for None keeps that from going
    // out as a fault.
    connect(port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError) {
        const Fault f = fault();
        if (f != Fault::None)
            emit faultOccurred(f);
    });
}

bool LocalSerialPort::open(const QString &name)
{
    if (port->isOpen())
        port->close();
    port->setPortName(name);
    port->setBaudRate(38400);
    port->setDataBits(QSerialPort::Data8);
    port->setParity(QSerialPort::NoParity);
    port->setStopBits(QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::NoFlowControl);
    if (port->open(QIODevice::ReadWrite)) {
        problem = PortAccess::None;
        return true;
    }
    // Classified before clearError(), which would wipe the error it is judged by.
    problem = PortAccess::ClassifyOpenFailure(port->error(), name);
    port->clearError();
    return false;
}

void LocalSerialPort::close()
{
    if (port->isOpen())
        port->close();
    port->clearError();
}

bool LocalSerialPort::isOpen() const
{
    return port->isOpen();
}

qint64 LocalSerialPort::write(const QByteArray &bytes)
{
    const qint64 n = port->write(bytes);
    if (n >= 0 && port->isOpen())
        port->flush();
    // A failing write or flush emits faultOccurred, and a directly connected receiver may close
    // the port during the call, so isOpen() is asked anew and a closed port gives -1.
    return port->isOpen() ? n : -1;
}

bool LocalSerialPort::waitForBytesWritten(int ms)
{
    // An empty buffer counts as sent; QSerialPort's own wait would return false with nothing to
    // write.
    return port->bytesToWrite() == 0 || port->waitForBytesWritten(ms);
}

qint64 LocalSerialPort::bytesAvailable() const
{
    return port->bytesAvailable();
}

QByteArray LocalSerialPort::readAll()
{
    return port->readAll();
}

bool LocalSerialPort::waitForReadyRead(int ms)
{
    return port->waitForReadyRead(ms);
}

bool LocalSerialPort::setRts(bool on)
{
    if (port->setRequestToSend(on))
        return true;
    port->clearError();
    return false;
}

bool LocalSerialPort::setBreak(bool on)
{
    if (port->setBreakEnabled(on))
        return true;
    port->clearError();
    return false;
}

LinkPort::Fault LocalSerialPort::fault() const
{
    switch (port->error()) {
    case QSerialPort::NoError:
        return Fault::None;
    case QSerialPort::TimeoutError:
        return Fault::Timeout;
    case QSerialPort::ReadError:
        return Fault::Read;
    case QSerialPort::WriteError:
        return Fault::Write;
    case QSerialPort::ResourceError:
        return Fault::Resource;
    // Permission and not-open errors, among others, end up here.
    default:
        return Fault::Other;
    }
}

void LocalSerialPort::clearFault()
{
    port->clearError();
}
