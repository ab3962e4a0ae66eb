// The link port of a serial port of this computer (QSerialPort).
#pragma once

#include "LinkPort.h"

class QSerialPort;

class LocalSerialPort : public LinkPort
{
    Q_OBJECT
public:
    explicit LocalSerialPort(QObject *parent = nullptr);

    bool open(const QString &name) override;
    PortAccess::Problem openProblem() const override { return problem; }
    void close() override;
    bool isOpen() const override;
    qint64 write(const QByteArray &bytes) override;
    bool waitForBytesWritten(int ms) override;
    qint64 bytesAvailable() const override;
    QByteArray readAll() override;
    bool waitForReadyRead(int ms) override;
    bool setRts(bool on) override;
    bool setBreak(bool on) override;
    Fault fault() const override;
    void clearFault() override;

    QSerialPort *serialPort() const { return port; }

private:
    // A child of this object, made once in the constructor and deleted with it; open() and close()
    // reuse it, so its signal connections last.
    QSerialPort *port;
    // Outcome of the last open(): None after a success, and left as it is by close() and
    // clearFault().
    PortAccess::Problem problem = PortAccess::None;
};
