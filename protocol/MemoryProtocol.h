// The controller's memory commands over the session's serial link:
// "A" selects an address, "R"/"G" read the settings/identification memory,
// "D" + "UW" store a byte that "R" then reads back. Keeps the cached copy of
// the controller's address pointer (CurrentAddress).
#pragma once

#include <QByteArray>
#include <QObject>
#include <atomic>

class ControllerLink;

class MemoryProtocol : public QObject
{
    Q_OBJECT
public:
    explicit MemoryProtocol(ControllerLink &link, QObject *parent = nullptr);

    // Opening of every memory operation: the port is open, the controller
    // answered a link check (run again after an idle period), the keep-alive
    // is stopped and stale input is discarded.
    bool PrepareAccess();
    // Sends "A" + pad4(address) slowly and waits for its echo; `expected`
    // receives the echo that was awaited, for the caller's diagnostics.
    bool SelectAddress(int address, QByteArray *expected = nullptr);
    // One byte at a time, 1 ms after each (the controller's input is slow).
    void SendSlowly(const QByteArray &text);
    // The fixed wait for "R"/"G" replies: 110 ms.
    void ReplyPause();
    // The controller answers within the 110 ms. Only tests lengthen the
    // pause: a pseudo-terminal on a heavily loaded machine may deliver later.
    static constexpr int DefaultReplyPauseMs = 110;
    void setReplyPauseMs(int ms) { replyPauseMs = ms; }
    // Cuts the number at the front of the receive buffer (-1: no number).
    int TakeNumber(char letter);
    // `count` bytes from `address` on, little-endian into `value`; "R" reads
    // the settings memory, "G" (ReadIdMemory) the identification memory.
    bool ReadMemory(int address, quint32 &value, quint8 count);
    bool ReadIdMemory(int address, quint32 &value, quint8 count);
    // Stores `count` bytes of `value` from `address` on, each one read back.
    // `stored` receives how many bytes were stored and verified.
    bool WriteMemory(int address, quint32 value, quint8 count, int *stored = nullptr);

    // The address the controller's pointer stands at; -1: unknown.
    int CurrentAddress = -1;
    // The last read that succeeded had a reply above 255 (ReplyRun::aboveByte):
    // its value is no memory's content.
    bool LastReadAboveByte = false;

signals:
    void logText(const QString &text);

private:
    bool readBytes(char letter, char separator, int address, quint32 &value, quint8 count);
    bool sendAndAwaitEcho(const QByteArray &command, const QByteArray &echo);
    void log(const QByteArray &text);
    ControllerLink &link;
    std::atomic<int> replyPauseMs { DefaultReplyPauseMs };
};
