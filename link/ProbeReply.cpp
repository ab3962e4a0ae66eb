#include "ProbeReply.h"

ProbeReply::ProbeReply(int pauseMs, int quietMs)
    : pauseMs(pauseMs)
    , quietMs(quietMs)
{
}

void ProbeReply::deliver(qint64 atMs, const QByteArray &kept)
{
    if (kept.isEmpty())
        return;
    buffer.append(kept.left(qMax<qsizetype>(0, MaxBytes - buffer.size())));
    lineFeed = lineFeed || kept.contains('\n');
    if (firstAt < 0)
        firstAt = atMs;
    lastAt = atMs;
}

qint64 ProbeReply::waitMs(qint64 nowMs) const
{
    qint64 left = pauseMs - nowMs;
    if (started()) {
        if (lineFeed)
            return 0;
        left = qMin(left, lastAt + quietMs - nowMs);
    }
    return qMax<qint64>(0, left);
}

bool ProbeReply::complete(qint64 nowMs) const
{
    return waitMs(nowMs) == 0;
}
