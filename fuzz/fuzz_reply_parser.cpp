// The replies to "R" and "G" collect in the receive buffer, and whatever the
// controller (or a device that is not one) sends lands there. Layout of an
// input: byte 0 picks the memory (bit 0: "G" else "R") and the number of
// bytes read (bits 1-3, 0..7, beyond the four that a value holds); bytes 1
// and 2 give the address plus one (so -1 comes up too); the rest is the
// receive buffer.
//
// The parse keeps its invariants (it only ever removes a front part of the
// buffer, stops where it says it did), and it is compared with a model
// written from the wire grammar: replies follow one another, each the
// letter, the address in decimal, the separator and a number up to the next
// letter; anything else stops the read.
#include "FuzzTargets.h"

#include "ReplyParser.h"

#include <QByteArray>
#include <climits>

namespace
{

struct Expected {
    ReplyParser::ReplyRun::Outcome outcome = ReplyParser::ReplyRun::Ok;
    int parsed = 0;
    quint32 value = 0;
    int lastNumber = -1;
    QByteArray rest; // the text behind the failed prefix (number failures)
    QByteArray buffer; // what stays in the receive buffer
};

// A number as the controller sends it: an optional sign, then digits, within
// the range of a 32-bit int; -1 for anything else.
int number(const QByteArray &text)
{
    QByteArray digits = text;
    bool negative = false;
    if (digits.startsWith('+') || digits.startsWith('-')) {
        negative = digits.startsWith('-');
        digits.remove(0, 1);
    }
    if (digits.isEmpty())
        return -1;
    for (const char c : digits)
        if (c < '0' || c > '9')
            return -1;
    while (digits.size() > 1 && digits.startsWith('0'))
        digits.remove(0, 1);
    if (digits.size() > 10)
        return -1;
    const qint64 n = digits.toLongLong() * (negative ? -1 : 1);
    if (n < qint64(INT_MIN) || n > qint64(INT_MAX))
        return -1;
    return int(n);
}

Expected model(QByteArray buffer, char letter, char separator, qint64 address, int count)
{
    Expected e;
    for (int i = 0; i < count; ++i) {
        const QByteArray prefix = letter + QByteArray::number(address + i) + separator;
        if (buffer.left(prefix.size()) != prefix) {
            e.outcome = ReplyParser::ReplyRun::BadPrefix;
            break;
        }
        buffer = buffer.mid(prefix.size());
        const QByteArray rest = buffer;
        const qsizetype next = buffer.indexOf(letter);
        const int n = number(next < 0 ? buffer : buffer.left(next));
        buffer = next < 0 ? QByteArray() : buffer.mid(next);
        e.lastNumber = n;
        if (n < 0) {
            e.outcome = ReplyParser::ReplyRun::BadNumber;
            e.rest = rest;
            break;
        }
        if (i < 4)
            e.value += quint32(n) << (8 * i);
        e.parsed = i + 1;
    }
    e.buffer = buffer;
    return e;
}

bool isSuffix(const QByteArray &part, const QByteArray &whole)
{
    return part.size() <= whole.size() && whole.endsWith(part);
}

// What parseReplies and takeNumber promise for any buffer.
void checkInvariants(
    const QByteArray &input, char letter, char separator, qint64 address, int count)
{
    using ReplyParser::ReplyRun;
    QByteArray buffer = input;
    const ReplyRun run = ReplyParser::parseReplies(buffer, letter, separator, address, count);
    FUZZ_CHECK(isSuffix(buffer, input));
    FUZZ_CHECK(run.parsed >= 0 && run.parsed <= count);
    if (run.outcome == ReplyRun::Ok)
        FUZZ_CHECK(run.parsed == count);
    else
        FUZZ_CHECK(run.prefix == ReplyParser::replyPrefix(letter, separator, address + run.parsed));

    buffer = input;
    const int n = ReplyParser::takeNumber(buffer, letter);
    FUZZ_CHECK(isSuffix(buffer, input));
    const qsizetype at = input.indexOf(letter);
    FUZZ_CHECK(at < 0 ? buffer.isEmpty() : buffer.size() == input.size() - at);
    const QByteArray text = input.left(at < 0 ? input.size() : at);
    if (n >= 0) {
        // Only a sign and digits convert.
        const qsizetype first = text.startsWith('+') || text.startsWith('-') ? 1 : 0;
        FUZZ_CHECK(first < text.size());
        for (qsizetype i = first; i < text.size(); ++i)
            FUZZ_CHECK(text[i] >= '0' && text[i] <= '9');
    }
}

} // namespace

int FuzzTargets::replyParser(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const bool identification = data[0] & 1;
    const char letter = identification ? 'G' : 'R';
    const char separator = identification ? ';' : ':';
    const int count = (data[0] >> 1) & 7;
    const qint64 address = (qint64(data[1]) << 8 | data[2]) - 1;
    const QByteArray input(reinterpret_cast<const char *>(data + 3), qsizetype(size - 3));
    checkInvariants(input, letter, separator, address, count);

    QByteArray buffer = input;
    const ReplyParser::ReplyRun run
        = ReplyParser::parseReplies(buffer, letter, separator, address, count);
    const Expected e = model(input, letter, separator, address, count);
    FUZZ_CHECK(run.outcome == e.outcome);
    FUZZ_CHECK(run.parsed == e.parsed);
    FUZZ_CHECK(run.value == e.value);
    FUZZ_CHECK(run.lastNumber == e.lastNumber);
    FUZZ_CHECK(buffer == e.buffer);
    if (run.outcome == ReplyParser::ReplyRun::BadNumber)
        FUZZ_CHECK(run.rest == e.rest);
    // A read reports success only with every byte's reply consumed.
    if (run.outcome == ReplyParser::ReplyRun::Ok)
        FUZZ_CHECK(run.parsed == count);
    return 0;
}
