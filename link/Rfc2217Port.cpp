#include "Rfc2217Port.h"

#include "Clock.h"

#include <QMetaObject>
#include <QTcpSocket>
#include <QUrl>
#include <algorithm>

Rfc2217Port::Rfc2217Port(QObject *parent)
    : LinkPort(parent)
    , socket(new QTcpSocket(this))
{
    socket->setObjectName(QStringLiteral("rfc2217Socket"));
    socket->setReadBufferSize(ReadChunk);
    connect(socket, &QTcpSocket::readyRead, this, [this] { pull(); });
    // Outside a wait (the owner's event loop) a dropped connection is told
    // once the socket's signal is over: the link closes this port on it.
    const auto dropped = [this] {
        if (!opened || socket->state() == QAbstractSocket::ConnectedState)
            return;
        noteLoss();
        QMetaObject::invokeMethod(this, &Rfc2217Port::reportLoss, Qt::QueuedConnection);
    };
    connect(socket, &QTcpSocket::disconnected, this, dropped);
    connect(socket, &QTcpSocket::errorOccurred, this, dropped);
}

Rfc2217Port::~Rfc2217Port()
{
    opened = false;
    socket->abort();
}

bool Rfc2217Port::open(const QString &name)
{
    close();
    problem = PortAccess::Unavailable;
    portName = name;
    peerError.clear();
    const QUrl url(name, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.port() <= 0)
        return false;
    const QDeadlineTimer deadline(ConnectTimeoutMs);
    for (;;) {
        const Attempt attempt = connectOnce(url, deadline);
        if (attempt == Attempt::Opened) {
            problem = PortAccess::None;
            return true;
        }
        close();
        // ser2net turns a connection away while it still frees the port
        // from the one before (the search's probe closes just before the
        // session opens): asked again, within the same time. A peer dropped
        // for what it sent is not.
        if (attempt != Attempt::Dropped || !peerError.isEmpty()
            || deadline.remainingTime() < RetryPauseMs)
            return false;
        Clock::instance().sleep(RetryPauseMs);
    }
}

Rfc2217Port::Attempt Rfc2217Port::connectOnce(const QUrl &url, const QDeadlineTimer &deadline)
{
    socket->connectToHost(url.host(), quint16(url.port()));
    if (!socket->waitForConnected(int(qMax<qint64>(1, deadline.remainingTime()))))
        return Attempt::Failed;
    // Many small exchanges: each must leave at once, not wait to be batched.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    codec = Rfc2217Codec();
    serverAnswers.clear();
    opened = true;
    if (!send(codec.opening())
        || !readUntil([this] { return codec.comPortAgreed() || codec.comPortRefused(); }, deadline))
        return socket->state() == QAbstractSocket::ConnectedState ? Attempt::Failed
                                                                  : Attempt::Dropped;
    // No answer, or no COM port option: not a port we can drive.
    if (!codec.comPortAgreed())
        return Attempt::Failed;
    const auto answered = [this](quint8 command) {
        for (const Rfc2217Codec::Answer &a : qAsConst(serverAnswers))
            if (a.command == command + Rfc2217Codec::ServerOffset)
                return true;
        return false;
    };
    send(Rfc2217Codec::setBaudRate(38400) + Rfc2217Codec::setDataSize(8)
        + Rfc2217Codec::setParity(Rfc2217Codec::NoParity)
        + Rfc2217Codec::setStopSize(Rfc2217Codec::OneStopBit)
        + Rfc2217Codec::setControl(Rfc2217Codec::NoFlowControl)
        + Rfc2217Codec::purgeData(Rfc2217Codec::PurgeReceived));
    // The server answers a setting once it holds: the first byte then goes
    // out at 38400 baud. Unconfirmed settings leave the line's speed
    // unknown: not a port to use. A server that never answers costs the
    // rest of the connect time, no more.
    const auto lineSet = [&] {
        return answered(Rfc2217Codec::SetBaudRate) && answered(Rfc2217Codec::SetDataSize)
            && answered(Rfc2217Codec::SetParity) && answered(Rfc2217Codec::SetStopSize);
    };
    if (!readUntil(lineSet, deadline) || !lineSet())
        return socket->state() == QAbstractSocket::ConnectedState ? Attempt::Failed
                                                                  : Attempt::Dropped;
    // What the device sent before the purge is not for this opening, as a
    // freshly opened local port holds no old input.
    inbox.clear();
    currentFault = Fault::None;
    lossPending = false;
    return Attempt::Opened;
}

void Rfc2217Port::close()
{
    opened = false;
    socket->abort();
    inbox.clear();
    currentFault = Fault::None;
    lossPending = false;
}

bool Rfc2217Port::isOpen() const
{
    return opened && socket->state() == QAbstractSocket::ConnectedState;
}

bool Rfc2217Port::stillConnected()
{
    if (!isOpen()) {
        // Gone before the loss was told (its report still queued): told now,
        // so that the owner drops the link instead of connecting anew.
        noteLoss();
        reportLoss();
        return false;
    }
    // The owner's thread may not have run its event loop since the server
    // went: look at the socket now.
    readUntil([] { return false; }, QDeadlineTimer(0));
    reportLoss();
    return isOpen();
}

bool Rfc2217Port::send(const QByteArray &bytes)
{
    if (!isOpen() || socket->write(bytes) != bytes.size()) {
        noteLoss();
        return false;
    }
    socket->flush();
    // What the system could not take yet stays in the socket: a peer that
    // never reads must not make it grow without end.
    if (socket->bytesToWrite() > MaxUnsent) {
        dropPeer(QStringLiteral("%1 read nothing of more than %2 bytes sent to it")
                     .arg(portName)
                     .arg(MaxUnsent));
        return false;
    }
    return true;
}

qint64 Rfc2217Port::write(const QByteArray &bytes)
{
    const bool sent = send(Rfc2217Codec::escape(bytes));
    reportLoss();
    return sent ? bytes.size() : -1;
}

bool Rfc2217Port::waitForBytesWritten(int ms)
{
    if (!isOpen())
        return false;
    const bool written = socket->bytesToWrite() == 0 || socket->waitForBytesWritten(ms);
    if (!written && socket->state() != QAbstractSocket::ConnectedState)
        noteLoss();
    reportLoss();
    return written;
}

qint64 Rfc2217Port::bytesAvailable() const
{
    return inbox.size();
}

QByteArray Rfc2217Port::readAll()
{
    QByteArray data;
    data.swap(inbox);
    return data;
}

bool Rfc2217Port::waitForReadyRead(int ms)
{
    if (!isOpen()) {
        noteLoss();
        reportLoss();
        return false;
    }
    const quint64 before = received;
    const bool up = readUntil([&] { return received != before; }, QDeadlineTimer(qMax(0, ms)));
    const bool came = received != before;
    if (!came && up)
        currentFault = Fault::Timeout;
    reportLoss();
    return came;
}

bool Rfc2217Port::setRts(bool on)
{
    if (!isOpen() || !codec.comPortAgreed())
        return false;
    const bool sent
        = send(Rfc2217Codec::setControl(on ? Rfc2217Codec::RtsOn : Rfc2217Codec::RtsOff));
    reportLoss();
    return sent;
}

bool Rfc2217Port::setBreak(bool on)
{
    if (!isOpen() || !codec.comPortAgreed())
        return false;
    const bool sent
        = send(Rfc2217Codec::setControl(on ? Rfc2217Codec::BreakOn : Rfc2217Codec::BreakOff));
    reportLoss();
    return sent;
}

void Rfc2217Port::clearFault()
{
    if (currentFault == Fault::Timeout)
        currentFault = Fault::None;
}

void Rfc2217Port::pull()
{
    // Closed meanwhile by the one that took the last delivery.
    if (!peerError.isEmpty() || !socket->isOpen())
        return;
    const QByteArray raw = socket->readAll();
    if (raw.isEmpty())
        return;
    const QByteArray data = codec.decode(raw);
    if (codec.overrun()) {
        dropPeer(QStringLiteral("%1 sent more than %2 bytes of an option subnegotiation "
                                "without ending it")
                     .arg(portName)
                     .arg(Rfc2217Codec::MaxSubnegotiation));
        return;
    }
    for (const Rfc2217Codec::Answer &answer : codec.takeAnswers()) {
        serverAnswers.erase(
            std::remove_if(serverAnswers.begin(), serverAnswers.end(),
                [&](const Rfc2217Codec::Answer &a) { return a.command == answer.command; }),
            serverAnswers.end());
        serverAnswers.append(answer);
    }
    const QByteArray owed = codec.takeReplies();
    if (!owed.isEmpty() && !send(owed))
        return;
    if (data.isEmpty())
        return;
    if (inbox.size() + data.size() > MaxInbox) {
        dropPeer(QStringLiteral("%1 sent more than %2 bytes without waiting for them to be read")
                     .arg(portName)
                     .arg(MaxInbox));
        return;
    }
    inbox += data;
    received += quint64(data.size());
    emit readyRead();
}

void Rfc2217Port::dropPeer(const QString &what)
{
    if (!peerError.isEmpty())
        return;
    peerError = what;
    inbox.clear();
    inbox.squeeze();
    noteLoss();
    // Whatever is queued for the peer goes with the connection.
    socket->abort();
}

template <typename Done> bool Rfc2217Port::readUntil(Done done, const QDeadlineTimer &deadline)
{
    // At least one look, even with no time left: bytes that arrived while
    // no event loop ran are only seen by a wait.
    for (;;) {
        if (done())
            return true;
        if (socket->state() != QAbstractSocket::ConnectedState) {
            noteLoss();
            return false;
        }
        const qint64 left = deadline.remainingTime();
        if (socket->waitForReadyRead(int(qMax<qint64>(0, left))))
            pull();
        else if (socket->state() != QAbstractSocket::ConnectedState) {
            noteLoss();
            return false;
        }
        if (deadline.hasExpired())
            return true;
    }
}

void Rfc2217Port::noteLoss()
{
    if (!opened)
        return;
    currentFault = Fault::Resource;
    lossPending = true;
}

void Rfc2217Port::reportLoss()
{
    if (!lossPending)
        return;
    lossPending = false;
    emit faultOccurred(Fault::Resource);
}
