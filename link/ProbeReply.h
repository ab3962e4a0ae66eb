// Collects the reply to the probe's "V" from timed deliveries and says when
// to judge it. A USB serial adapter may hand a reply over in pieces: after
// the first delivery the wait goes on until a line feed has come, or
// QuietMs pass without data, or the pause is over. A later piece (a reply
// in two pieces 50 ms apart) is not waited for. Pure logic: the search
// thread feeds it what the port delivers and the clock.
#pragma once

#include <QByteArray>
#include <QtGlobal>

class ProbeReply
{
public:
    static constexpr int PauseMs = 200; // the pause after "V"
    static constexpr int QuietMs = 10; // silence that ends a reply in pieces
    // What is kept of a reply: far more than any controller's, bounded
    // against a device (or network peer) that sends without end.
    static constexpr int MaxBytes = 4096;

    explicit ProbeReply(int pauseMs = PauseMs, int quietMs = QuietMs);

    // `kept`: a delivery with zero bytes already removed, `atMs` after "V".
    // A delivery of nothing (zero bytes alone) does not start a reply.
    void deliver(qint64 atMs, const QByteArray &kept);
    // Whether the reply can be judged at `nowMs`.
    bool complete(qint64 nowMs) const;
    // How long to wait for more data from `nowMs`; 0 once complete.
    qint64 waitMs(qint64 nowMs) const;
    QByteArray bytes() const { return buffer; } // the first MaxBytes
    bool started() const { return firstAt >= 0; }

private:
    const int pauseMs;
    const int quietMs;
    QByteArray buffer;
    bool lineFeed = false; // among all the bytes delivered, kept or not
    qint64 firstAt = -1;
    qint64 lastAt = -1;
};
