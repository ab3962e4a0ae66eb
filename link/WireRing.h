// The window's copy of the wire log (WireLog): its last lines in memory,
// for the support report.
#pragma once

#include "WireLog.h"

#include <QList>
#include <QMutex>
#include <deque>

// The last lines of the wire log, in memory: at most `maxLines` and about
// `maxBytes` of text (a line longer than a tenth of that is cut, marked with
// "..."), the oldest dropped first.
class WireRing : public WireLog::Sink
{
public:
    static constexpr int DefaultLines = 4000;
    static constexpr int DefaultBytes = 2 * 1024 * 1024;

    explicit WireRing(int maxLines = DefaultLines, int maxBytes = DefaultBytes);
    void take(const WireLog::Entry &entry) override;
    // The lines kept, oldest first, without line ends.
    QList<QByteArray> lines() const;
    // Lines dropped for room since the start.
    qint64 dropped() const;

private:
    const int maxLines;
    const int maxBytes;
    mutable QMutex lock;
    std::deque<QByteArray> kept;
    qint64 keptBytes = 0;
    qint64 droppedLines = 0;
};
