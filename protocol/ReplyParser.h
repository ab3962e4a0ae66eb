// The byte-level grammar of the memory commands, apart from any port: the
// command texts, the echoes they are answered with, and the parsing of the
// "R"/"G" replies that collect in the receive buffer. Every function accepts
// any bytes at all and never reads outside the buffer it is given.
#pragma once

#include <QByteArray>

namespace ReplyParser
{

// Decimal digits of n with "0" put in front up to four characters.
QByteArray pad4(qint64 n);

QByteArray addressCommand(qint64 address); // "A" + pad4
QByteArray addressEcho(qint64 address); // "A:" + pad4 + "OK\n"
QByteArray dataCommand(int byte); // "D" + pad4
QByteArray dataEcho(int byte); // "D:" + pad4 + "OK\n"
QByteArray storeCommand(); // "UW"
QByteArray storeEcho(); // "UWOK\n"

// The front of one read reply: letter + decimal address + separator
// ("R3:" or "G14;").
QByteArray replyPrefix(char letter, char separator, qint64 address);

// Strictly decimal: an optional sign and one or more digits, nothing else,
// within the range of int. Anything else (empty text, spaces, a line end,
// overflow) gives -1.
int toDecimal(const QByteArray &text);

// Cuts the number at the front of `buffer`: the text before the first
// `letter` (the whole buffer when there is none) is converted with
// toDecimal and removed. Returns -1 when it does not convert.
int takeNumber(QByteArray &buffer, char letter);

// The outcome of parsing the replies to `count` read commands.
struct ReplyRun {
    enum Outcome { Ok, BadPrefix, BadNumber };
    Outcome outcome = Ok;
    quint32 value = 0; // little-endian sum of the bytes read, 32-bit wrap
    int parsed = 0; // replies accepted before the failure (count on Ok)
    QByteArray prefix; // the prefix expected where parsing stopped
    QByteArray rest; // BadNumber: the text behind that prefix, number included
    int lastNumber = -1; // the last number taken (a read-back compares it)
    // A reply held a number above 255, which no byte of memory holds: the
    // sum is taken all the same, the caller judges it.
    bool aboveByte = false;
};

// Consumes from `buffer` the replies for `count` bytes starting at
// `address`, each letter + address + separator + number. Stops at the first
// reply that does not begin with its prefix or whose number does not convert
// or is negative; `buffer` then holds what followed the failed prefix.
ReplyRun parseReplies(QByteArray &buffer, char letter, char separator, qint64 address, int count);

} // namespace ReplyParser
