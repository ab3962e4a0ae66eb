// The controller's memory commands over the main window's serial link:
// "A" selects an address, "R"/"G" read the settings/identification memory,
// "D" + "UW" store a byte that "R" then reads back. Keeps the cached copy of
// the controller's address pointer (CurrentAddress).
#pragma once

#include <QByteArray>
#include <QObject>

class SerialLink;

class MemoryProtocol : public QObject {
    Q_OBJECT
public:
    explicit MemoryProtocol(SerialLink &link, QObject *parent = nullptr);

    bool PrepareAccess();
    // Sends "A" + pad4(address) slowly and waits for its echo; `expected`
    // receives the echo that was awaited, for the caller's diagnostics.
    bool SelectAddress(int address, QByteArray *expected = nullptr);
    void SendSlowly(const QByteArray &text);
    void ReplyPause();
    int TakeNumber(char letter);
    bool ReadMemory(int address, quint32 &value, quint8 count);
    bool ReadIdMemory(int address, quint32 &value, quint8 count);
    bool WriteMemory(int address, quint32 value, quint8 count);

    int CurrentAddress = -1;

signals:
    void logText(const QString &text);

private:
    bool readBytes(char letter, char separator, int address, quint32 &value, quint8 count);
    SerialLink &link;
};
