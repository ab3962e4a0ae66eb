// The simulated controller's side of the wire, without any transport: it
// parses the host's bytes into commands, carries them out on its memories
// and composes the replies, with the faults that tests switch on. Not
// thread-safe: its owner (the pseudo-terminal's thread, or the in-process
// port) guards it.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <array>
#include <functional>
#include <utility>
#include <vector>

// One piece of the wire as the controller saw it.
struct TranscriptEvent {
    qint64 ms; // since the controller started
    bool fromHost; // true: received from the application
    QByteArray bytes;
};

class ControllerLogic
{
public:
    static constexpr int MemorySize = 1024;
    using Filter = std::function<QByteArray(const QByteArray &command, const QByteArray &reply)>;

    // Carries out every command that `chunk`, arriving at `nowMs` (the
    // transport's clock), completes; each comes with its reply (before the
    // filter). A silent controller carries out nothing.
    std::vector<std::pair<QByteArray, QByteArray>> take(const QByteArray &chunk, qint64 nowMs = 0);
    // As after power-up: pointer, data register and partial command afresh.
    void powerUp();

    void store(bool idMemory, int address, const QByteArray &bytes);
    QByteArray load(bool idMemory, int address, int count) const;

    // The faults and replies, as SimulatedControllerBase describes them.
    QByteArray probeReply = QByteArrayLiteral("V1.1\n");
    QList<QPair<int, QByteArray>> probePieces;
    int afterOpenMs = 0;
    QByteArray afterOpenBytes;
    bool silent = false;
    int replyDelayMs = 0;
    bool strayByte = false;
    void setWrongReadBackAt(int address);
    void setSilentAfter(const QByteArray &command, int occurrences);
    // The unit is swapped: silent until `untilMs`, then (at the first byte
    // after it) another unit, with `idBytes` from identification address 14
    // on and `settingsBytes` (when not empty) from settings address 0 on,
    // as after power-up.
    void swapUnit(qint64 untilMs, const QByteArray &idBytes, const QByteArray &settingsBytes);
    Filter filter;

private:
    bool execute(const QByteArray &command, QByteArray &reply);
    QByteArray feed(char c);

    std::array<quint8, MemorySize> settings {};
    std::array<quint8, MemorySize> id {};
    int wrongReadBackAt = -1;
    QByteArray silentAfterCommand;
    int silentAfterCount = -1;
    int silentAfterSeen = 0;
    bool silentTripped = false;
    QByteArray partial; // a command still waiting for its digits or second letter
    int pointer = 0;
    quint8 dataRegister = 0;
    int offByOneAt = -1; // the next "R" answers one too many when it reads here
    qint64 swapUntilMs = -1; // -1: no swap under way
    QByteArray swapId;
    QByteArray swapSettings;
};
