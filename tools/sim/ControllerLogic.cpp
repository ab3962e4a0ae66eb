/*
 * Plays the controller's end of the serial protocol on two byte memories, settings and id.
 * Received bytes go through take, which has feed cut them into commands and execute carry each one
 * out and word its reply. The address pointer, the data register and a half-received command
 * outlive the call, so a command may be split over chunks. The same path also plays faults:
 * lasting silence, one wrong read-back, a stray byte, and a unit swapped for another. Time comes
 * only from the caller, and a swap is completed by the first take at or after its moment.
 */
#include "ControllerLogic.h"

namespace
{

// The letters that name a command ("A0003" is an "A").
QByteArray commandName(const QByteArray &command)
{
    return command.startsWith('A') || command.startsWith('D') ? command.left(1) : command;
}

} // namespace

std::vector<std::pair<QByteArray, QByteArray>> ControllerLogic::take(
    const QByteArray &chunk, qint64 nowMs)
{
    std::vector<std::pair<QByteArray, QByteArray>> done;
    if (swapUntilMs >= 0) {
        // The old unit is out: nothing hears these bytes.
        if (nowMs < swapUntilMs)
            return done;
        // Cleared first so that the swap happens once; the chunk in hand is then heard by the new
        // unit.
        swapUntilMs = -1;
        store(true, 14, swapId);
        store(false, 0, swapSettings);
        powerUp();
    }
    for (char c : chunk) {
        const QByteArray command = feed(c);
        QByteArray reply;
        if (!command.isEmpty() && execute(command, reply))
            done.emplace_back(command, reply);
    }
    return done;
}

void ControllerLogic::powerUp()
{
    // Both memories keep their contents; only the state of the command under way is lost.
    partial.clear();
    pointer = 0;
    dataRegister = 0;
    offByOneAt = -1;
}

void ControllerLogic::store(bool idMemory, int address, const QByteArray &bytes)
{
    auto &memory = idMemory ? id : settings;
    for (int i = 0; i < bytes.size(); ++i)
        if (address + i >= 0 && address + i < MemorySize)
            memory[size_t(address + i)] = quint8(bytes.at(i));
}

QByteArray ControllerLogic::load(bool idMemory, int address, int count) const
{
    const auto &memory = idMemory ? id : settings;
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(
            char(address + i >= 0 && address + i < MemorySize ? memory[size_t(address + i)] : 0));
    return bytes;
}

void ControllerLogic::setWrongReadBackAt(int address)
{
    wrongReadBackAt = address;
    // The fault takes effect only with the next UW at this address, so one already waiting for its
    // read is dropped.
    offByOneAt = -1;
}

void ControllerLogic::setSilentAfter(const QByteArray &command, int occurrences)
{
    // The given number of these commands is still answered: with 2, the third starts the silence,
    // which then covers every command. A negative count turns this off.
    silentAfterCommand = command;
    silentAfterCount = occurrences;
    silentAfterSeen = 0;
    silentTripped = false;
}

void ControllerLogic::swapUnit(
    qint64 untilMs, const QByteArray &idBytes, const QByteArray &settingsBytes)
{
    swapUntilMs = untilMs;
    swapId = idBytes;
    swapSettings = settingsBytes;
    partial.clear();
}

// The controller's side of the grammar, one byte at a time. Letters that need
// digits or a second letter wait; anything unexpected drops the partial
// command and is then looked at as the start of a new one.
QByteArray ControllerLogic::feed(char c)
{
    if (!partial.isEmpty()) {
        const char head = partial.at(0);
        if ((head == 'A' || head == 'D') && c >= '0' && c <= '9') {
            partial.append(c);
            // A letter and four digits make a command, so "D0064" is complete at its fifth byte.
            if (partial.size() < 5)
                return QByteArray();
            QByteArray done;
            done.swap(partial);
            return done;
        }
        if (head == 'U' && c == 'W') {
            partial.clear();
            return QByteArrayLiteral("UW");
        }
        // In "A00V" the V drops "A00" and is returned as a command itself.
        partial.clear();
    }
    switch (c) {
    case 'V':
    case 'X':
    case 'R':
    case 'G':
    case 'L':
        return QByteArray(1, c);
    case 'A':
    case 'D':
    case 'U':
        partial = QByteArray(1, c);
        return QByteArray();
    default:
        return QByteArray(); // not a command: ignored
    }
}

bool ControllerLogic::execute(const QByteArray &command, QByteArray &reply)
{
    const QByteArray name = commandName(command);
    if (silentAfterCount >= 0 && name == silentAfterCommand && ++silentAfterSeen > silentAfterCount)
        silentTripped = true;
    // Returns before any change, so an unanswered UW stores nothing.
    if (silent || silentTripped)
        return false;

    reply.clear();
    const char head = command.at(0);
    if (head == 'V') {
        reply = probeReply;
    } else if (head == 'X') {
        reply = QByteArrayLiteral("XOK\n");
    } else if (head == 'A') {
        pointer = command.mid(1).toInt();
        reply = "A:" + command.mid(1) + "OK\n";
    } else if (head == 'D') {
        // Only the low byte is kept: "D0300" leaves 44, though the reply echoes 0300.
        dataRegister = quint8(command.mid(1).toInt() & 0xFF);
        reply = "D:" + command.mid(1) + "OK\n";
    } else if (command == "UW") {
        // Past the end nothing is stored, yet UWOK is still answered.
        if (pointer < MemorySize)
            settings[size_t(pointer)] = dataRegister;
        if (pointer == wrongReadBackAt)
            offByOneAt = pointer;
        reply = QByteArrayLiteral("UWOK\n");
    } else if (head == 'R' || head == 'G') {
        const auto &memory = head == 'R' ? settings : id;
        int value = pointer < MemorySize ? memory[size_t(pointer)] : 0;
        if (head == 'R') {
            if (pointer == offByOneAt)
                value = (value + 1) % 256;
            // Any R uses the fault up, even one at another address: after 64 is stored, the first
            // read gives 65 and a repeat gives 64.
            offByOneAt = -1;
        }
        reply = QByteArray(1, head) + QByteArray::number(pointer) + (head == 'R' ? ":" : ";")
            + QByteArray::number(value);
        // Both R and G step on, so one A followed by several reads walks through consecutive
        // addresses.
        ++pointer;
    }
    // "L" is carried out silently.

    if (strayByte && (head == 'A' || head == 'D' || head == 'U'))
        reply.append('#');
    return true;
}
