// The link port of a serial port on another computer, served over the
// network with the telnet COM port option (RFC 2217), as ser2net does:
// "rfc2217://HOST:PORT". A small client of our own on QTcpSocket rather
// than Debian's libgensio: QTcpSocket builds wherever Qt does (Windows
// included, with no C library to ship), and its blocking waits serve the
// link's waits on the session's and the search's threads as they are,
// where gensio would bring an event loop and threads of its own to bridge.
//
// Servers as they are: a device without modem lines does not answer RTS,
// and some servers answer a break-off with the break-on code, so requests
// on the lines are sent and never waited for. A connection that drops is
// a port that has gone.
//
// A peer may be hostile (RFC 2217 has no password): what it can make this
// port hold is bounded. Data nobody reads, a subnegotiation without end and
// replies it does not read are each capped; past a cap the connection is
// dropped as a lost one, and errorText() says which peer did what. Of its
// COM port answers only the last of each kind is kept.
#pragma once

#include "LinkPort.h"
#include "Rfc2217Codec.h"

#include <QDeadlineTimer>
#include <QList>

class QTcpSocket;
class QUrl;

class Rfc2217Port : public LinkPort
{
    Q_OBJECT
public:
    static QString prefix() { return QStringLiteral("rfc2217://"); }
    // Connecting, the option negotiation and the line settings together
    // give up after this long: a dead host must not hold up a search.
    static constexpr int ConnectTimeoutMs = 2000;
    // Between two connections when the server closed the first at once.
    static constexpr int RetryPauseMs = 100;
    // Data received and not yet read: the controller's replies are a few
    // bytes, the longest read a few kilobytes.
    static constexpr int MaxInbox = 64 * 1024;
    // Bytes owed to the peer that it has not taken yet (beyond what the
    // system's socket holds).
    static constexpr int MaxUnsent = 64 * 1024;
    // What the socket takes from the system at a time; the rest waits there
    // (and the peer is slowed by TCP), never in this program.
    static constexpr int ReadChunk = 16 * 1024;

    explicit Rfc2217Port(QObject *parent = nullptr);
    ~Rfc2217Port() override;

    bool open(const QString &name) override;
    PortAccess::Problem openProblem() const override { return problem; }
    void close() override;
    bool isOpen() const override;
    qint64 write(const QByteArray &bytes) override;
    bool waitForBytesWritten(int ms) override;
    qint64 bytesAvailable() const override;
    QByteArray readAll() override;
    bool waitForReadyRead(int ms) override;
    // Sent at once, not confirmed: true once the request is on its way.
    bool setRts(bool on) override;
    bool setBreak(bool on) override;
    Fault fault() const override { return currentFault; }
    void clearFault() override;
    bool stillConnected() override;
    QString errorText() const override { return peerError; }

    // The COM port answers of the server since the last open: the last of
    // each kind, in the order of their arrival.
    QList<Rfc2217Codec::Answer> answers() const { return serverAnswers; }

private:
    enum class Attempt {
        Opened,
        Failed, // not there, silent, or not a COM port
        Dropped, // closed by the server before the line was set up ("Port already in use")
    };
    Attempt connectOnce(const QUrl &url, const QDeadlineTimer &deadline);
    // Takes what the socket holds: data into `inbox`, owed replies sent.
    void pull();
    bool send(const QByteArray &bytes);
    // Reads until `done()` or the deadline; false when the connection went.
    template <typename Done> bool readUntil(Done done, const QDeadlineTimer &deadline);
    void noteLoss();
    void reportLoss();
    // The peer went past a cap: the connection is dropped as lost.
    void dropPeer(const QString &what);

    QTcpSocket *socket;
    Rfc2217Codec codec;
    QByteArray inbox;
    quint64 received = 0; // data bytes decoded since construction
    QList<Rfc2217Codec::Answer> serverAnswers;
    QString portName; // of the last open, for the error texts
    QString peerError; // why the peer was dropped; empty while it behaved
    PortAccess::Problem problem = PortAccess::None;
    Fault currentFault = Fault::None;
    bool opened = false;
    bool lossPending = false;
};
