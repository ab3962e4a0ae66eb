// The wire log: every byte that this program's links and probes send to a
// port and receive from it, told as entries to the sinks installed (a file
// for quellin-cli --wire-log, a ring in memory for the window's support
// report). Tapped where the bytes meet the port, below the protocol; with no
// sink installed a tap costs one atomic read. Sinks are called on the thread
// of the port (the session's, the search's) and must be thread-safe.
//
// One line per entry: the UTC time to the millisecond, the port, the
// direction and the bytes,
//   2027-01-03T18:41:16.123Z /dev/ttyUSB0 > A0014
//   2027-01-03T18:41:16.135Z /dev/ttyUSB0 < A:0014OK\n
// ">" sent to the port, "<" received from it, "!" a note of the link (opened,
// closed, a break, the RTS line, why a port was dropped). In the bytes a
// backslash is "\\", a line feed "\n", a carriage return "\r", a tab "\t", and
// every other byte below 32 or from 127 on "\xHH" (two lowercase hex digits).
#pragma once

#include <QByteArray>
#include <QString>

namespace WireLog
{

enum class Direction : char { Sent = '>', Received = '<', Note = '!' };

struct Entry {
    qint64 msecsSinceEpoch = 0; // UTC
    Direction direction = Direction::Note;
    QString port;
    QByteArray bytes; // a note: its text in UTF-8
};

class Sink
{
public:
    virtual ~Sink() = default;
    virtual void take(const Entry &entry) = 0;
};

// A sink is told every entry from its installation until its removal (which
// returns once no call into it is under way). Thread-safe.
void addSink(Sink *sink);
void removeSink(Sink *sink);

// The taps.
void sent(const QString &port, const QByteArray &bytes);
void received(const QString &port, const QByteArray &bytes);
void note(const QString &port, const QString &text);

// `bytes` with control characters and non-ASCII bytes escaped, as above.
QByteArray escaped(const QByteArray &bytes);
// The line of an entry, without a line end.
QByteArray line(const Entry &entry);

} // namespace WireLog
