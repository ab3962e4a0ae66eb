// Identifies the connected controller: its serial number from the
// identification memory, and the settings block (marker 170 and layout
// version) in the settings memory. It only reads: what follows a failure
// (an error shown, the link given up) is the caller's.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

class MemoryProtocol;

class ControllerIdentity : public QObject
{
    Q_OBJECT
public:
    explicit ControllerIdentity(MemoryProtocol &protocol, QObject *parent = nullptr);

    enum class BlockSearch {
        Found, // SettingsBase and SettingsVersion are set
        ReadFailed, // a read failed: the link is not usable
        Refused, // no block of a supported version; lastVersion says which
        Stopped, // stopAsked said so between the two addresses
    };
    struct BlockSearchResult {
        BlockSearch outcome = BlockSearch::ReadFailed;
        int lastVersion = 0; // the version byte behind the last marker found
    };

    // Finds the marker at address 0 or 1 and reads the layout version behind
    // it. The progress goes from `progress` towards 100 as the addresses are
    // visited.
    BlockSearchResult FindSettingsBlock(int progress);
    // Six characters from identification bytes 14..19 and three bytes in
    // hexadecimal from 21..23; a failed read ends the text early. The
    // progress starts at 0 and goes up by one with each read.
    QString ReadSerialNumber();
    // Whether a serial number names one controller: read completely
    // (SerialNumberLength characters) and not blank identification memory
    // (every byte 0x00 or every byte 0xFF), which many controllers share.
    static bool IsCompleteSerialNumber(const QString &serial);
    static constexpr int SerialNumberLength = 12;

    // Settings-memory address of the marker; meaningful while
    // SettingsVersion is not 0.
    quint16 SettingsBase = 0;
    // 0: no block identified on this link; otherwise 1 or 2.
    quint8 SettingsVersion = 0;

    // The progress of the wait window (0..100), as it moves.
    std::function<void(int)> onProgress;
    // Asked at each command boundary: true ends the search early.
    std::function<bool()> stopAsked;

    static constexpr quint32 Marker = 170;

signals:
    void logText(const QString &text);

private:
    void progressTo(int position);
    bool stopping() const { return stopAsked && stopAsked(); }

    MemoryProtocol &protocol;
    int progress = 0;
};
