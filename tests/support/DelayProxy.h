// A TCP proxy on 127.0.0.1 that holds every piece of data back for a fixed
// time in each direction, as a slow network does; order is kept. It runs on
// a thread of its own, so that a client blocked in its waits is served.
#pragma once

#include <QHostAddress>
#include <QThread>
#include <atomic>

class DelayProxy
{
public:
    DelayProxy(quint16 targetPort, int delayMs);
    ~DelayProxy();
    DelayProxy(const DelayProxy &) = delete;
    DelayProxy &operator=(const DelayProxy &) = delete;

    // The port it listens on (127.0.0.1); 0 when it could not listen.
    quint16 port() const { return listenPort; }
    QString portName() const;
    // The connections accepted so far.
    int connections() const { return accepted; }

private:
    QThread thread;
    quint16 listenPort = 0;
    std::atomic<int> accepted { 0 };
};
