#include "HostilePeer.h"

#include <QByteArray>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int v : values)
        out.append(char(v));
    return out;
}

// DO COM-PORT and the answers to the four line settings, as ser2net gives
// them: the client takes its port as open.
QByteArray agreement()
{
    return bytes({ 255, 253, 44 }) + bytes({ 255, 250, 44, 101, 0, 0, 0x96, 0, 255, 240 })
        + bytes({ 255, 250, 44, 102, 8, 255, 240 }) + bytes({ 255, 250, 44, 103, 1, 255, 240 })
        + bytes({ 255, 250, 44, 104, 1, 255, 240 });
}

QByteArray repeated(const QByteArray &unit, int size)
{
    QByteArray out;
    out.reserve(size + unit.size());
    while (out.size() < size)
        out += unit;
    return out;
}

} // namespace

HostilePeer::HostilePeer(Kind kind, qint64 limitBytes)
    : kind(kind)
    , limit(limitBytes)
{
}

HostilePeer::~HostilePeer()
{
    stopping = true;
    if (listenFd >= 0)
        ::shutdown(listenFd, SHUT_RDWR);
    if (thread.joinable())
        thread.join();
    if (listenFd >= 0)
        ::close(listenFd);
}

QString HostilePeer::kindName(Kind kind)
{
    switch (kind) {
    case Kind::Flood:
        return QStringLiteral("flood");
    case Kind::EndlessSubnegotiation:
        return QStringLiteral("endless subnegotiation");
    case Kind::EndlessAnswers:
        return QStringLiteral("endless answers");
    case Kind::NeverReads:
        return QStringLiteral("never reads");
    case Kind::FloodAfterOpen:
        return QStringLiteral("flood after the open");
    case Kind::OptionNoise:
        return QStringLiteral("option noise");
    }
    return {};
}

bool HostilePeer::start()
{
    listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd < 0)
        return false;
    const int one = 1;
    ::setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (kind == Kind::NeverReads) {
        // Inherited by the accepted socket: the client's replies fill it soon.
        const int small = 4096;
        ::setsockopt(listenFd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(listenFd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(listenFd, 4) != 0
        || ::getsockname(listenFd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return false;
    port = ntohs(address.sin_port);
    thread = std::thread([this] { run(); });
    return true;
}

QString HostilePeer::portName() const
{
    return QStringLiteral("rfc2217://127.0.0.1:%1").arg(port);
}

void HostilePeer::run()
{
    while (!stopping) {
        pollfd waiting { listenFd, POLLIN, 0 };
        if (::poll(&waiting, 1, 50) <= 0)
            continue;
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        serve(fd);
        ::close(fd);
    }
}

void HostilePeer::serve(int fd)
{
    qint64 sentHere = 0;
    // Sends all of `out` unless the client went, the limit was reached or
    // the peer stops; false then.
    const auto sendAll = [&](const QByteArray &out) {
        qint64 done = 0;
        while (done < out.size()) {
            if (stopping || sentHere >= limit)
                return false;
            pollfd writable { fd, POLLOUT, 0 };
            if (::poll(&writable, 1, 50) <= 0)
                continue;
            const ssize_t n
                = ::send(fd, out.constData() + done, size_t(out.size() - done), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += n;
            sentHere += n;
            sentBytes += n;
        }
        return true;
    };
    // Reads what the client sent, appended to `got` (when given); false once
    // the client has closed.
    const auto drain = [&](int waitMs, QByteArray *got = nullptr) {
        char buffer[4096];
        pollfd readable { fd, POLLIN, 0 };
        while (::poll(&readable, 1, waitMs) > 0) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            if (got)
                got->append(buffer, int(n));
            waitMs = 0;
        }
        return true;
    };

    const int chunk = 64 * 1024;
    switch (kind) {
    case Kind::Flood: {
        const QByteArray data(chunk, 'x');
        while (sendAll(data))
            drain(0);
        break;
    }
    case Kind::EndlessSubnegotiation: {
        if (!sendAll(bytes({ 255, 250, 44, 101 })))
            break;
        const QByteArray value(chunk, 'a');
        while (sendAll(value))
            drain(0);
        break;
    }
    case Kind::EndlessAnswers: {
        if (!sendAll(agreement()))
            break;
        const QByteArray answers = repeated(agreement().mid(3), chunk);
        while (sendAll(answers))
            drain(0);
        break;
    }
    case Kind::NeverReads: {
        if (!sendAll(agreement()))
            break;
        // DO for an option the client does not speak: each one owes a WONT.
        const QByteArray asks = repeated(bytes({ 255, 253, 99 }), chunk);
        while (sendAll(asks)) { }
        break;
    }
    case Kind::OptionNoise: {
        if (!sendAll(agreement()))
            break;
        // WILL for options the client does not let the server use: each
        // one owes a DONT, which this peer reads.
        QByteArray offers;
        for (int option = 100; option < 200; ++option)
            offers += bytes({ 255, 251, option });
        const QByteArray noise = repeated(offers, chunk);
        while (sendAll(noise))
            if (!drain(0))
                break;
        break;
    }
    case Kind::FloodAfterOpen: {
        if (!sendAll(agreement()))
            break;
        // The client's telnet bytes hold no "V": its first is the probe.
        QByteArray got;
        while (!stopping && !got.contains('V'))
            if (!drain(50, &got))
                return;
        const QByteArray data(chunk, 'x');
        while (sendAll(data))
            drain(0);
        break;
    }
    }
}
