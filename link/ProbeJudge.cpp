/*
 * Pure checks and text building on a reply's raw bytes, with no state kept between calls. Accepts
 * reads fixed positions, so zero bytes have to be taken out first: one leading zero would move the
 * V off index 0 and the reply would be turned down.
 */
#include "ProbeJudge.h"

namespace ProbeJudge
{

bool Accepts(const QByteArray &reply, int expectedKind)
{
    // The length is tested first, so the reads at index 0 and 1 stay inside the array.
    if (reply.size() < 4 || reply.at(0) != 'V')
        return false;
    const char model = reply.at(1);
    switch (expectedKind) {
    case 0:
    case 1:
    case 2:
        return model == '1';
    case 3:
    case 5:
        return model == '1' || model == '2';
    case 4:
        return model == '2';
    default:
        return false;
    }
}

QByteArray WithoutZeros(const QByteArray &bytes, int *removed)
{
    QByteArray kept = bytes;
    kept.replace('\0', QByteArray());
    if (removed)
        *removed = int(bytes.size() - kept.size());
    return kept;
}

QString VersionText(const QByteArray &reply)
{
    QByteArray text = reply;
    text.replace('\n', QByteArray());
    return QString::fromLatin1(text);
}

QString Head(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.left(50));
}

QString DeliveryStatus(const QByteArray &buffer, int zerosRemoved)
{
    if (buffer.isEmpty())
        return QStringLiteral("SZU: ()");
    // Unsigned, so that a byte such as 0xE9 prints as E9 and not as a negative number.
    const auto first = static_cast<unsigned char>(buffer.at(0));
    return QStringLiteral("SZU: (") + QString::number(buffer.size()) + QLatin1Char('/')
        + QString::number(zerosRemoved) + QStringLiteral(") ")
        + QStringLiteral("%1").arg(first, 2, 16, QLatin1Char('0')).toUpper() + QLatin1Char(' ')
        + Head(buffer);
}

} // namespace ProbeJudge
