// One byte stream to a controller, whatever carries it: bytes in, bytes out,
// a break and the RTS line. The link and the search's probe talk through it
// and never know which kind serves a port name (LinkPorts chooses). A port
// belongs to the thread that uses it; its waits block that thread.
#pragma once

#include "PortAccess.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class LinkPort : public QObject
{
    Q_OBJECT
public:
    // What went wrong on an open port. Read, Write and Resource may mean
    // that the port has gone (the link decides); Timeout never does.
    enum class Fault { None, Timeout, Read, Write, Resource, Other };
    Q_ENUM(Fault)

    using QObject::QObject;

    // Opens `name` with the controller's line settings: 38400 baud, 8N1, no
    // flow control. False when it cannot be opened (see openProblem()).
    virtual bool open(const QString &name) = 0;
    // Why the last open failed.
    virtual PortAccess::Problem openProblem() const = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Writes the bytes and pushes them towards the wire at once; -1 on
    // failure.
    virtual qint64 write(const QByteArray &bytes) = 0;
    // Blocks up to `ms` until what was written has left; true when it has.
    virtual bool waitForBytesWritten(int ms) = 0;
    virtual qint64 bytesAvailable() const = 0;
    virtual QByteArray readAll() = 0;
    // Blocks up to `ms` for bytes to read; true when some came.
    virtual bool waitForReadyRead(int ms) = 0;
    // The modem lines. False when the port has no such line or did not
    // confirm it (a pseudo-terminal): the port is not lost. A network port
    // sends the request and never waits for an answer (some servers give
    // none): true there means asked.
    virtual bool setRts(bool on) = 0;
    virtual bool setBreak(bool on) = 0;
    virtual Fault fault() const = 0;
    virtual void clearFault() = 0;
    // A port that holds a connection (a network port) tells whether it is
    // still up, so that a check of the held port need not connect anew. A
    // local port cannot tell without opening again: false.
    virtual bool stillConnected() { return false; }
    // Why the port was last dropped or not opened by the port itself (a
    // network peer that went past a bound), naming the peer; empty when
    // there is nothing to tell beyond the fault.
    virtual QString errorText() const { return QString(); }

signals:
    void readyRead();
    void faultOccurred(LinkPort::Fault fault);
};
