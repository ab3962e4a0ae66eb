/*
 * Turns the bytes seen at a port into entries and hands each entry to the installed sinks on the
 * calling thread. The three taps go through tell, which walks the sink list under a shared lock,
 * while addSink and removeSink change it under an exclusive one. sinkCount mirrors the length of
 * the list, so a tap can leave without locking. The text functions at the end share no state and
 * can run inside a sink's take.
 */
#include "WireLog.h"

#include <QDateTime>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace
{

// Taps read the sinks under a shared lock: removal waits for calls under
// way. (A standard lock: the thread checker follows its hand-overs.)
std::shared_mutex sinksLock;
std::vector<WireLog::Sink *> &sinks()
{
    // Built on the first call; every caller holds sinksLock.
    static std::vector<WireLog::Sink *> installed;
    return installed;
}
std::atomic<int> sinkCount { 0 };

void tell(WireLog::Direction direction, const QString &port, const QByteArray &bytes)
{
    // Relaxed order is enough because the count only decides whether to go on; the list itself is
    // read under the lock.
    if (sinkCount.load(std::memory_order_relaxed) == 0)
        return;
    const WireLog::Entry entry { QDateTime::currentMSecsSinceEpoch(), direction, port, bytes };
    // Held across the take calls, so a sink must not add or remove sinks from take: the exclusive
    // lock would wait for this one.
    std::shared_lock<std::shared_mutex> locked(sinksLock);
    for (WireLog::Sink *sink : sinks())
        sink->take(entry);
}

} // namespace

namespace WireLog
{

void addSink(Sink *sink)
{
    std::unique_lock<std::shared_mutex> locked(sinksLock);
    sinks().push_back(sink);
    sinkCount = int(sinks().size());
}

void removeSink(Sink *sink)
{
    std::unique_lock<std::shared_mutex> locked(sinksLock);
    // Drops every occurrence, so a sink added twice is gone after one call; an unknown pointer
    // changes nothing.
    sinks().erase(std::remove(sinks().begin(), sinks().end(), sink), sinks().end());
    sinkCount = int(sinks().size());
}

void sent(const QString &port, const QByteArray &bytes)
{
    tell(Direction::Sent, port, bytes);
}

void received(const QString &port, const QByteArray &bytes)
{
    tell(Direction::Received, port, bytes);
}

void note(const QString &port, const QString &text)
{
    tell(Direction::Note, port, text.toUtf8());
}

QByteArray escaped(const QByteArray &bytes)
{
    static const char hex[] = "0123456789abcdef";
    QByteArray out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        // Unsigned, so that bytes from 128 on do not turn negative in the comparisons and table
        // indexes below.
        const auto b = quint8(c);
        switch (b) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (b < 32 || b >= 127)
                out.append("\\x").append(hex[b >> 4]).append(hex[b & 15]);
            else
                out.append(c);
        }
    }
    return out;
}

QByteArray line(const Entry &entry)
{
    // A note is our own text: only its control characters are escaped.
    const QByteArray bytes = entry.direction == Direction::Note
        ? QString::fromUtf8(entry.bytes)
              .replace(QLatin1Char('\n'), QLatin1String("\\n"))
              .replace(QLatin1Char('\r'), QLatin1String("\\r"))
              .toUtf8()
        : escaped(entry.bytes);
    return QDateTime::fromMSecsSinceEpoch(entry.msecsSinceEpoch, Qt::UTC)
               .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"))
               .toLatin1()
        + ' ' + entry.port.toUtf8() + ' ' + char(entry.direction) + ' ' + bytes;
}

} // namespace WireLog
