/*
 * Builds the command and echo texts of the controller's protocol and takes its replies apart. A
 * run of replies looks like R14:2R15:1, a prefix and a number for each address. parseReplies
 * checks each prefix, then takeNumber cuts the text up to the next letter and toDecimal converts
 * it. The caller's buffer is consumed along the way, and no state is kept between calls.
 */
#include "ReplyParser.h"

#include <limits>

namespace ReplyParser
{

QByteArray pad4(qint64 n)
{
    // 14 becomes 0014, while 12345 keeps its five digits.
    QByteArray digits = QByteArray::number(n);
    while (digits.size() < 4)
        digits.prepend('0');
    return digits;
}

QByteArray addressCommand(qint64 address)
{
    return 'A' + pad4(address);
}
QByteArray addressEcho(qint64 address)
{
    return "A:" + pad4(address) + "OK\n";
}
QByteArray dataCommand(int byte)
{
    return 'D' + pad4(byte);
}
QByteArray dataEcho(int byte)
{
    return "D:" + pad4(byte) + "OK\n";
}
QByteArray storeCommand()
{
    return QByteArrayLiteral("UW");
}
QByteArray storeEcho()
{
    return QByteArrayLiteral("UWOK\n");
}

QByteArray replyPrefix(char letter, char separator, qint64 address)
{
    // The address is not padded here, unlike in the echoes.
    return letter + QByteArray::number(address) + separator;
}

int toDecimal(const QByteArray &text)
{
    // QByteArray::toInt skips surrounding white space, which would let a
    // reply with a line end behind its number through: parse by hand.
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Empty text and a lone sign are no number.
    if (i == text.size())
        return -1;
    const qint64 limit = negative ? qint64(std::numeric_limits<int>::max()) + 1
                                  : qint64(std::numeric_limits<int>::max());
    qint64 n = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
        // Tested after each digit, so n cannot overflow however long the text is.
        if (n > limit)
            return -1;
    }
    return int(negative ? -n : n);
}

int takeNumber(QByteArray &buffer, char letter)
{
    const qsizetype at = buffer.indexOf(letter);
    if (at < 0) {
        // With no further letter, the whole remainder is the last number.
        const int n = toDecimal(buffer);
        buffer.clear();
        return n;
    }
    const int n = toDecimal(buffer.left(at));
    // The letter stays in the buffer because it opens the next reply's prefix.
    buffer.remove(0, at);
    return n;
}

ReplyRun parseReplies(QByteArray &buffer, char letter, char separator, qint64 address, int count)
{
    ReplyRun run;
    quint32 weight = 1; // 256^i, wrapping to 0 past the fourth byte
    for (int i = 0; i < count; ++i) {
        const QByteArray prefix = replyPrefix(letter, separator, address + i);
        if (!buffer.startsWith(prefix)) {
            run.outcome = ReplyRun::BadPrefix;
            run.prefix = prefix;
            return run;
        }
        buffer.remove(0, prefix.size());
        // Kept for the error report, since takeNumber cuts the buffer even when the number is bad.
        const QByteArray rest = buffer;
        const int n = takeNumber(buffer, letter);
        run.lastNumber = n;
        if (n < 0) {
            run.outcome = ReplyRun::BadNumber;
            run.prefix = prefix;
            run.rest = rest;
            return run;
        }
        run.aboveByte = run.aboveByte || n > 255;
        // Little-endian: the numbers 2 and 1 give 2 + 1 * 256 = 258. A number above 255 spills
        // into the higher bytes, which aboveByte records.
        run.value += quint32(n) * weight;
        weight *= 256u;
        run.parsed = i + 1;
    }
    return run;
}

} // namespace ReplyParser
