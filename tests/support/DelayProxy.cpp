/*
 * Relays local TCP connections to a target port, passing data on a set time after it was read. A
 * server living on the proxy's own thread accepts a client, opens an upstream socket for it and
 * joins the two with one delaying pipe per direction. The upstream socket and both pipes are
 * children of the client socket, so deleting that one ends the whole connection. The constructor
 * returns once listening has succeeded or failed, and the destructor stops the thread.
 */
#include "DelayProxy.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <condition_variable>
#include <mutex>

namespace
{

// One direction of one connection: pieces leave `delayMs` after they came.
class DelayedPipe : public QObject
{
public:
    DelayedPipe(QTcpSocket *from, QTcpSocket *to, int delayMs, QObject *parent)
        : QObject(parent)
        , from(from)
        , to(to)
        , delayMs(delayMs)
    {
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        connect(&timer, &QTimer::timeout, this, [this] { flush(); });
        connect(from, &QTcpSocket::readyRead, this, [this] {
            pieces.append(
                { QDeadlineTimer(this->delayMs, Qt::PreciseTimer), this->from->readAll() });
            // A running timer already waits for the oldest piece, and with one fixed delay no
            // later piece is due sooner. With a delay of 100, pieces read at 0 and 30 leave at 100
            // and 130: the flush at 100 restarts the timer for the remaining 30.
            if (!timer.isActive())
                timer.start(int(pieces.front().due.remainingTime()));
        });
    }

private:
    void flush()
    {
        while (!pieces.isEmpty() && pieces.front().due.hasExpired()) {
            // With the receiving socket deleted the piece is dropped, so the loop still moves on.
            if (to)
                to->write(pieces.takeFirst().bytes);
            else
                pieces.removeFirst();
        }
        if (!pieces.isEmpty())
            timer.start(int(pieces.front().due.remainingTime()));
    }

    struct Piece {
        QDeadlineTimer due;
        QByteArray bytes;
    };
    QPointer<QTcpSocket> from;
    QPointer<QTcpSocket> to;
    const int delayMs;
    QList<Piece> pieces;
    QTimer timer;
};

} // namespace

DelayProxy::DelayProxy(quint16 targetPort, int delayMs)
{
    std::mutex m;
    std::condition_variable ready;
    bool started = false;
    quint16 port = 0;
    auto *server = new QTcpServer;
    // Handlers with the server as context run on its thread, so the sockets are created and used
    // there.
    server->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, server, &QObject::deleteLater);
    QObject::connect(&thread, &QThread::started, server, [&, this, server, targetPort, delayMs] {
        QObject::connect(
            server, &QTcpServer::newConnection, server, [this, server, targetPort, delayMs] {
                while (QTcpSocket *client = server->nextPendingConnection()) {
                    ++accepted;
                    auto *upstream = new QTcpSocket(client);
                    upstream->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                    client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                    new DelayedPipe(client, upstream, delayMs, client);
                    new DelayedPipe(upstream, client, delayMs, client);
                    // Either end closing closes the other, after what is on its way.
                    QObject::connect(upstream, &QTcpSocket::disconnected, client, [=] {
                        // The extra 10 ms lets the last piece go first: with a delay of 200 it
                        // leaves at about 200, the close follows at 210.
                        QTimer::singleShot(
                            delayMs + 10, client, [=] { client->disconnectFromHost(); });
                    });
                    QObject::connect(client, &QTcpSocket::disconnected, client, [=] {
                        QTimer::singleShot(delayMs + 10, client, [=] {
                            upstream->disconnectFromHost();
                            client->deleteLater();
                        });
                    });
                    upstream->connectToHost(QHostAddress::LocalHost, targetPort);
                }
            });
        const bool ok = server->listen(QHostAddress::LocalHost, 0);
        // Held through the notify, so the constructor cannot return and destroy these locals while
        // they are in use here.
        std::lock_guard<std::mutex> lock(m);
        port = ok ? server->serverPort() : 0;
        started = true;
        ready.notify_all();
    });
    thread.setObjectName(QStringLiteral("DelayProxy"));
    thread.start();
    std::unique_lock<std::mutex> lock(m);
    ready.wait(lock, [&] { return started; });
    listenPort = port;
}

DelayProxy::~DelayProxy()
{
    // The handlers use this object, so the thread must have ended before its members go.
    thread.quit();
    thread.wait();
}

QString DelayProxy::portName() const
{
    return QStringLiteral("rfc2217://127.0.0.1:%1").arg(listenPort);
}
