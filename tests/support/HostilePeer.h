// A fake RFC 2217 server on 127.0.0.1 that misbehaves in one way, for the
// tests and the benchmark of the network port's bounds: it floods data,
// never ends a subnegotiation, repeats COM port answers without end, stops
// reading while it makes the client owe it replies, floods once the client
// has sent its first data byte, or offers options without end. Plain POSIX sockets on a thread of
// its own, so that a client blocked in its waits (or another process) is served. Every misbehaviour
// ends by itself after at most `limitBytes` sent.
#pragma once

#include <QString>
#include <atomic>
#include <thread>

class HostilePeer
{
public:
    enum class Kind {
        Flood, // data bytes from the first moment, no telnet at all
        EndlessSubnegotiation, // IAC SB COM-PORT and then never IAC SE
        EndlessAnswers, // agrees to the COM port, then valid answers forever
        NeverReads, // agrees, then asks for refusals forever and never reads
        FloodAfterOpen, // agrees, answers the line, floods after the first "V"
        OptionNoise, // agrees, then offers options without end, reading the refusals
    };

    explicit HostilePeer(Kind kind, qint64 limitBytes = qint64(1) << 30);
    ~HostilePeer();
    HostilePeer(const HostilePeer &) = delete;
    HostilePeer &operator=(const HostilePeer &) = delete;

    // Listens on 127.0.0.1; false when it cannot. Serves one connection
    // after the other until destroyed.
    bool start();
    QString portName() const; // "rfc2217://127.0.0.1:N"
    // Bytes sent to clients so far.
    qint64 sent() const { return sentBytes; }

    static QString kindName(Kind kind);

private:
    void run();
    void serve(int fd);

    const Kind kind;
    const qint64 limit;
    int listenFd = -1;
    quint16 port = 0;
    std::atomic<bool> stopping { false };
    std::atomic<qint64> sentBytes { 0 };
    std::thread thread;
};
