// A real ser2net serving one device with RFC 2217 on 127.0.0.1 (never any
// other address), on a free port, with its configuration in a temporary
// folder of its own. The destructor stops it, so a failing test leaves no
// server behind; it also goes with the test process if that dies. Linux
// only: a test tool. Started with fork and exec, not QProcess: Qt's clone()
// of a process is out of ThreadSanitizer's sight, and the link tests run
// under it.
#pragma once

#include <QString>
#include <QTemporaryDir>

class Ser2netServer
{
public:
    Ser2netServer() = default;
    ~Ser2netServer();
    Ser2netServer(const Ser2netServer &) = delete;
    Ser2netServer &operator=(const Ser2netServer &) = delete;

    // The ser2net program, empty when it is not installed.
    static QString program();
    // Starts serving `device` and returns once the server listens: on
    // `port`, or on a free one when 0.
    bool start(const QString &device, quint16 port = 0);
    // Stops the server (SIGTERM, then SIGKILL): its connections drop.
    void stop();
    bool isRunning();
    quint16 port() const { return tcpPort; }
    qint64 processId() const { return pid; }
    // "rfc2217://127.0.0.1:PORT"
    QString portName() const;
    QString lastError() const { return error; }

private:
    bool listening() const;

    QTemporaryDir dir;
    qint64 pid = 0;
    quint16 tcpPort = 0;
    QString error;
};
