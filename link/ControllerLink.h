// The serial link to the controller: the port, the receive buffer, the
// exact-reply wait, the wake-up check and the idle keep-alive. It lives on
// the controller session's thread, whose pauses block: what arrives during a
// pause is taken into the receive buffer, and nothing else runs meanwhile.
// Other threads only read the device name and the open state, which are kept
// thread-safe for them.
#pragma once

#include "Clock.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <atomic>

class LinkPort;

class ControllerLink : public QObject
{
    Q_OBJECT
public:
    // The line settings of the controller: 38400 baud, 8N1, no flow control.
    static constexpr qint32 BaudRate = 38400;
    // The reply wait of WaitForReply.
    static constexpr int ReplyTimeoutMs = 1000;
    // Keep-alive interval of keepAliveTimer.
    static constexpr int KeepAliveMs = 15000;
    // More than any reply of the controller holds (255 read replies of a
    // dozen bytes each): a receive buffer beyond it is a bad reply, and the
    // port is dropped as lost rather than kept growing.
    static constexpr int MaxReceiveBytes = 4096;
    // What the diagnostic log shows of the receive buffer at most.
    static constexpr int MaxLoggedBytes = 256;

    explicit ControllerLink(QObject *parent = nullptr);
    ~ControllerLink() override;

    // Port operations ("Active", "Device"). The device name is only changed
    // while the port is closed.
    bool
    open(); // opens Device with the kind of port that serves it; false when it cannot be opened
    void close();
    // Makes sure the open port still reaches its device: a local port is
    // closed and opened again, a network port whose connection is up is kept
    // as it is (no new connection every check). False when it is gone.
    bool reopen();
    bool isActive() const; // thread-safe
    QString device() const; // thread-safe
    // Why the port was last dropped by a bound (a peer that sent too much or
    // read nothing), naming the peer; empty once it opened again. Thread-safe.
    QString dropReason() const;
    void setDevice(const QString &name);
    qint64 write(const QByteArray &bytes);
    // The port of the last open (none before the first).
    LinkPort *port() const { return linkPort; }
    ClockTimer *sleepTimer() const { return keepAliveTimer; }

    // The keep-alive timer; keepAliveActive() may be asked from any thread.
    void startKeepAlive();
    void stopKeepAlive();
    bool keepAliveActive() const { return keepAliveOn; }
    // The keep-alive timer runs and a tick now is its own, not one left over
    // from before it was last started.
    bool keepAliveDue() const;

    // Gives the link up: stops keepAliveTimer, closes the port, empties the
    // device name and clears LinkChecked. The one way a link is released.
    void Release();

    // Takes every waiting byte from the port into ReceiveBuffer.
    void takeReceivedBytes();
    // True as soon as ReceiveBuffer equals `expected`; false after 1000 ms.
    bool WaitForReply(const QByteArray &expected);
    // A pause of its full length; what arrives meanwhile collects in
    // ReceiveBuffer.
    void WaitForData(int ms);
    // RTS pulse, break, "V"; true when anything was received.
    bool CheckLink();
    // Keep-alive tick of keepAliveTimer.
    void keepAliveTick();

    QByteArray ReceiveBuffer;
    bool LinkChecked = false;

signals:
    void logText(const QString &text);
    // The controller is gone (keep-alive unanswered, port vanished): the
    // owner drops the link. Emitted on the link's thread, at most once per
    // opening of the port.
    void lost();

private:
    void portFault(int fault);
    // Past a bound of the link or the port: logged, closed, lost().
    void dropPort(const QString &why);
    void setDropReason(const QString &why);
    void setRts(bool on);
    void sendBreak(int ms);

    LinkPort *linkPort = nullptr; // a child of the link
    QString portKind; // LinkPorts::kindOf the name it was made for
    ClockTimer *keepAliveTimer;
    mutable QMutex deviceLock;
    QString deviceName;
    QString lastDropReason; // guarded by deviceLock
    std::atomic<bool> active { false };
    std::atomic<bool> keepAliveOn { false };
    qint64 keepAliveStart = -1; // on the clock, when it was last started
    // An empty read since the last byte received (see portError).
    bool emptyReadSeen = false;
};
