/*
 * Keeps the newest log lines within a line limit and a byte limit, counting what it drops.
 */
#include "WireRing.h"

#include <QMutexLocker>

WireRing::WireRing(int maxLines, int maxBytes)
    : maxLines(qMax(1, maxLines))
    , maxBytes(qMax(64, maxBytes))
{
}

void WireRing::take(const WireLog::Entry &entry)
{
    QByteArray text = WireLog::line(entry);
    const int longest = maxBytes / 10;
    if (text.size() > longest)
        text = text.left(longest - 3) + "...";
    QMutexLocker locked(&lock);
    keptBytes += text.size();
    kept.push_back(std::move(text));
    // Never drops the line just added: maxLines is at least 1 and a cut line fits in a tenth of
    // maxBytes.
    while (int(kept.size()) > maxLines || keptBytes > maxBytes) {
        keptBytes -= kept.front().size();
        kept.pop_front();
        ++droppedLines;
    }
}

QList<QByteArray> WireRing::lines() const
{
    QMutexLocker locked(&lock);
    return QList<QByteArray>(kept.begin(), kept.end());
}

qint64 WireRing::dropped() const
{
    QMutexLocker locked(&lock);
    return droppedLines;
}
