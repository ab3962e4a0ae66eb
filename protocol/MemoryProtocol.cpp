/*
 * Reads and writes the controller's memory over the link and tracks in CurrentAddress where the
 * controller's pointer stands. Each operation checks its range and then calls PrepareAccess, which
 * leaves an empty ReceiveBuffer. A read selects an address only when the tracked pointer differs,
 * sends one letter per byte and parses the replies together; a write stores and reads back one
 * byte at a time. All steps share ReceiveBuffer, so operations must not overlap.
 */
#include "MemoryProtocol.h"

#include "ControllerLink.h"
#include "ReplyParser.h"

#include <limits>

namespace
{

// The controller's addresses are never negative, and the last byte of an
// operation must still have an address.
bool validRange(int address, int count)
{
    // Subtracting from the maximum avoids the overflow that address + count could cause. With
    // count 4 the highest address accepted is 2147483643.
    return address >= 0 && address <= std::numeric_limits<int>::max() - count;
}

QByteArray inParens(const QByteArray &text)
{
    return " (" + text + ")";
}

} // namespace

MemoryProtocol::MemoryProtocol(ControllerLink &link, QObject *parent)
    : QObject(parent)
    , link(link)
{
}

void MemoryProtocol::log(const QByteArray &text)
{
    // The receive buffer goes into many of these texts: the log shows its
    // head, never the whole of a bad reply.
    const int shown = 2 * ControllerLink::MaxLoggedBytes;
    if (text.size() <= shown) {
        emit logText(QString::fromLatin1(text));
        return;
    }
    emit logText(
        QString::fromLatin1(text.left(shown)) + QStringLiteral("... (%1 bytes)").arg(text.size()));
}

bool MemoryProtocol::PrepareAccess()
{
    if (!link.isActive())
        return false;
    // An active keep-alive forces a new check even when LinkChecked is already true.
    if (link.keepAliveActive() || !link.LinkChecked)
        link.LinkChecked = link.CheckLink();
    // The port may have gone during the check.
    if (!link.LinkChecked || !link.isActive())
        return false;
    link.stopKeepAlive();
    // Taken in before the clear, so that late bytes of an earlier exchange go too: parseReplies
    // expects its first prefix at the very start of the buffer.
    link.takeReceivedBytes();
    link.ReceiveBuffer.clear();
    return true;
}

bool MemoryProtocol::SelectAddress(int address, QByteArray *expected)
{
    SendSlowly(ReplyParser::addressCommand(address));
    const QByteArray echo = ReplyParser::addressEcho(address);
    // Filled before the wait, so the caller can log the awaited echo when the wait fails.
    if (expected)
        *expected = echo;
    return link.WaitForReply(echo);
}

void MemoryProtocol::SendSlowly(const QByteArray &text)
{
    for (char c : text) {
        link.write(QByteArray(1, c));
        link.WaitForData(1);
    }
}

void MemoryProtocol::ReplyPause()
{
    link.WaitForData(replyPauseMs);
}

int MemoryProtocol::TakeNumber(char letter)
{
    return ReplyParser::takeNumber(link.ReceiveBuffer, letter);
}

bool MemoryProtocol::ReadMemory(int address, quint32 &value, quint8 count)
{
    return readBytes('R', ':', address, value, count);
}

bool MemoryProtocol::ReadIdMemory(int address, quint32 &value, quint8 count)
{
    return readBytes('G', ';', address, value, count);
}

bool MemoryProtocol::readBytes(
    char letter, char separator, int address, quint32 &value, quint8 count)
{
    if (!validRange(address, count) || !PrepareAccess())
        return false;
    // A read that continues where the last one ended needs no selection: after 2 bytes from 14 the
    // pointer is 16, and a read at 16 sends its letters at once. Both memories share this one
    // pointer.
    if (CurrentAddress < 0 || CurrentAddress != address) {
        QByteArray expected;
        if (!SelectAddress(address, &expected)) {
            log("Read error" + inParens(expected) + inParens(link.ReceiveBuffer));
            CurrentAddress = -1;
            return false;
        }
        link.ReceiveBuffer.clear();
        // The pointer stands at `address` now, even when no byte follows.
        CurrentAddress = address;
    }
    const QByteArray command(1, letter);
    for (int i = 0; i < count; ++i) {
        link.write(command);
        link.WaitForData(10);
    }
    ReplyPause();
    // Logged before parsing, because parseReplies cuts the accepted replies off the buffer.
    log(link.ReceiveBuffer);

    const ReplyParser::ReplyRun run
        = ReplyParser::parseReplies(link.ReceiveBuffer, letter, separator, address, count);
    switch (run.outcome) {
    case ReplyParser::ReplyRun::BadPrefix:
        log("Read error at begin" + inParens(run.prefix) + inParens(link.ReceiveBuffer));
        // How far the pointer moved is unknown now, and -1 makes the next read select its address.
        CurrentAddress = -1;
        return false;
    case ReplyParser::ReplyRun::BadNumber:
        log("Number read error" + inParens(run.rest));
        CurrentAddress = -1;
        return false;
    case ReplyParser::ReplyRun::Ok:
        break;
    }
    // Assigned only on success; a failed read leaves the caller's value as it was.
    value = run.value;
    LastReadAboveByte = run.aboveByte;
    CurrentAddress = address + count;
    return true;
}

bool MemoryProtocol::sendAndAwaitEcho(const QByteArray &command, const QByteArray &echo)
{
    SendSlowly(command);
    if (!link.WaitForReply(echo)) {
        log("Write error" + inParens(echo) + inParens(link.ReceiveBuffer));
        return false;
    }
    // Emptied so that the next echo or reply does not stand behind this one.
    link.ReceiveBuffer.clear();
    return true;
}

bool MemoryProtocol::WriteMemory(int address, quint32 value, quint8 count, int *stored)
{
    if (stored)
        *stored = 0;
    if (!validRange(address, count) || !PrepareAccess())
        return false;
    // Stays unknown until a byte has been read back, so a return in between makes the next read
    // select again.
    CurrentAddress = -1;
    for (int i = 0; i < count; ++i) {
        // Lowest byte first: 0x0102 stores 2 at address and 1 at address + 1. From the fifth byte
        // on it stores 0, since shifting a 32-bit value by 32 or more is undefined.
        const int byte = i < 4 ? int((value >> (8 * i)) & 0xFF) : 0;
        const int at = address + i;
        // The order is data, address, store command; the first missing echo ends the chain, so
        // nothing is stored after an unconfirmed byte or address.
        if (!sendAndAwaitEcho(ReplyParser::dataCommand(byte), ReplyParser::dataEcho(byte))
            || !sendAndAwaitEcho(ReplyParser::addressCommand(at), ReplyParser::addressEcho(at))
            || !sendAndAwaitEcho(ReplyParser::storeCommand(), ReplyParser::storeEcho()))
            return false;

        link.write(QByteArrayLiteral("R"));
        ReplyPause();
        log(link.ReceiveBuffer);
        const ReplyParser::ReplyRun run
            = ReplyParser::parseReplies(link.ReceiveBuffer, 'R', ':', at, 1);
        if (run.outcome == ReplyParser::ReplyRun::BadPrefix) {
            log("Read error at begin" + inParens(run.prefix) + inParens(link.ReceiveBuffer));
            return false;
        }
        if (run.outcome == ReplyParser::ReplyRun::BadNumber) {
            log("Number read error" + inParens(run.rest));
            return false;
        }
        // The reply has moved the pointer on, even if the comparison below fails.
        CurrentAddress = at + 1;
        if (run.lastNumber != byte) {
            log("Verify error at adress (" + QByteArray::number(at) + ")");
            return false;
        }
        // Counts verified bytes only: a failure at the third byte leaves 2 here.
        if (stored)
            *stored = i + 1;
    }
    return true;
}
