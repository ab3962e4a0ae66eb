// Any device on any port answers the probe, so the search thread's
// judgement sees arbitrary bytes, in pieces. Layout of an input: one byte
// for the expected model (as a signed number, so unknown models come up
// too), then deliveries, each a length byte followed by that many bytes (the
// last one cut short by the end of the input), at most 100 of them. The
// length byte's low four bits also set how many milliseconds after the one
// before the delivery comes, for the collection of a reply in pieces.
#include "FuzzTargets.h"

#include "ProbeJudge.h"
#include "ProbeReply.h"

#include <QByteArray>
#include <QString>
#include <algorithm>

namespace
{

// The second byte of a reply that each model accepts.
QByteArray acceptedDigits(int kind)
{
    static const char *const digits[] = { "1", "1", "1", "12", "2", "12" };
    return kind >= 0 && kind < 6 ? QByteArray(digits[kind]) : QByteArray();
}

// One character per byte: what Latin-1 means.
QString latin1(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

QString hexByte(uchar b)
{
    static const char digits[] = "0123456789ABCDEF";
    return QString(QChar(QLatin1Char(digits[b >> 4]))) + QChar(QLatin1Char(digits[b & 15]));
}

void checkJudgement(const QByteArray &reply, int kind)
{
    const bool accepted = ProbeJudge::Accepts(reply, kind);
    const bool expected
        = reply.size() >= 4 && reply[0] == 'V' && acceptedDigits(kind).contains(reply[1]);
    FUZZ_CHECK(accepted == expected);
}

void checkTexts(const QByteArray &reply)
{
    const QString version = ProbeJudge::VersionText(reply);
    QByteArray withoutLineFeeds = reply;
    withoutLineFeeds.replace('\n', QByteArray());
    FUZZ_CHECK(version == latin1(withoutLineFeeds));

    FUZZ_CHECK(ProbeJudge::Head(reply) == latin1(reply.left(50)));
}

} // namespace

int FuzzTargets::probeJudge(const uint8_t *data, size_t size)
{
    // At 38400 baud the 200 ms after the probe carry at most 768 bytes.
    if (size == 0 || size > 1024)
        return 0;
    const int kind = int(int8_t(data[0]));
    QByteArray buffer; // what the probe has collected, zero bytes removed
    ProbeReply reply; // the same deliveries, timed, as the pause after "V" collects them
    QByteArray collected; // what it was fed before it was complete
    qint64 now = 0;
    size_t at = 1;
    // The probe polls every 10 ms for 200 ms: a few dozen deliveries at most.
    for (int delivery = 0; delivery < 100 && at < size; ++delivery) {
        const size_t length = std::min<size_t>(data[at], size - at - 1);
        const int gapMs = data[at] & 15;
        const QByteArray raw(reinterpret_cast<const char *>(data + at + 1), qsizetype(length));
        at += 1 + length;

        int zeros = -1;
        const QByteArray kept = ProbeJudge::WithoutZeros(raw, &zeros);
        FUZZ_CHECK(zeros == raw.count('\0'));
        FUZZ_CHECK(!kept.contains('\0'));
        FUZZ_CHECK(kept.size() + zeros == raw.size());
        QByteArray expectedKept;
        for (const char b : raw)
            if (b != '\0')
                expectedKept += b;
        FUZZ_CHECK(kept == expectedKept);
        FUZZ_CHECK(ProbeJudge::WithoutZeros(raw) == kept);

        now += gapMs;
        if (!reply.complete(now)) {
            // It never asks to wait past the pause, nor for more once a line has ended.
            FUZZ_CHECK(now + reply.waitMs(now) <= ProbeReply::PauseMs);
            reply.deliver(now, kept);
            collected += kept;
            if (collected.contains('\n'))
                FUZZ_CHECK(reply.complete(now));
        }
        FUZZ_CHECK(reply.bytes() == collected);

        buffer += kept;
        const QString status = ProbeJudge::DeliveryStatus(buffer, zeros);
        if (buffer.isEmpty()) {
            FUZZ_CHECK(status == QStringLiteral("SZU: ()"));
        } else {
            FUZZ_CHECK(status
                == QStringLiteral("SZU: (") + QString::number(buffer.size()) + QLatin1Char('/')
                    + QString::number(zeros) + QStringLiteral(") ") + hexByte(uchar(buffer[0]))
                    + QLatin1Char(' ') + latin1(buffer.left(50)));
        }
        // A pause ends with the first delivery: every stage gets judged.
        checkJudgement(buffer, kind);
    }
    checkJudgement(buffer, kind);
    checkTexts(buffer);
    // However it went, the pause ends by its 200 ms.
    FUZZ_CHECK(reply.complete(qMax<qint64>(now, ProbeReply::PauseMs)));
    return 0;
}
