/*
 * Turns raw bytes read through MemoryProtocol into a serial number text and a settings block
 * position. Both reads go address by address, move the progress and ask stopAsked on the way, so
 * the caller can end them early. The serial number comes back as text even when incomplete, which
 * IsCompleteSerialNumber tells apart; the block search reports an outcome instead.
 */
#include "ControllerIdentity.h"

#include "MemoryProtocol.h"

#include <QChar>
#include <utility>

ControllerIdentity::ControllerIdentity(MemoryProtocol &protocol, QObject *parent)
    : QObject(parent)
    , protocol(protocol)
{
}

void ControllerIdentity::progressTo(int position)
{
    progress = position;
    if (onProgress)
        onProgress(position);
}

ControllerIdentity::BlockSearchResult ControllerIdentity::FindSettingsBlock(int start)
{
    BlockSearchResult result;
    // The block stands at address 0 or 1 only.
    for (int address = 0; address <= 1; ++address) {
        progressTo(start + (100 - start) * address / 512);
        quint32 v = 0;
        if (!protocol.ReadMemory(address, v, 1)) {
            result.outcome = BlockSearch::ReadFailed;
            return result;
        }
        if (v == Marker) {
            if (!protocol.ReadMemory(address + 1, v, 1)) {
                // Treated as a failed marker read: a link that cannot read
                // its version byte is not usable, and the user must know.
                emit logText(QStringLiteral("Error read"));
                result.outcome = BlockSearch::ReadFailed;
                return result;
            }
            // Kept even when the version is not supported: bytes 170, 7 at addresses 0 and 1 end
            // in Refused with lastVersion 7.
            result.lastVersion = int(v & 0xFF);
            if (v == 1 || v == 2) {
                SettingsBase = quint16(address);
                SettingsVersion = quint8(v);
                result.outcome = BlockSearch::Found;
                return result;
            }
        }
        // Asked after address 1 as well, so a stop at that point gives Stopped, not Refused.
        if (stopping()) {
            result.outcome = BlockSearch::Stopped;
            return result;
        }
    }
    result.outcome = BlockSearch::Refused;
    return result;
}

bool ControllerIdentity::IsCompleteSerialNumber(const QString &serial)
{
    if (serial.size() != SerialNumberLength)
        return false;
    // Six characters of one byte each, then three bytes as hex digits.
    const QString bytes = serial.left(6);
    const QString hex = serial.mid(6);
    // Both parts must match the same pattern: memory full of 0xFF reads as six characters U+00FF
    // followed by "FFFFFF".
    for (const auto &[byte, digits] : { std::pair { QChar(0x00), QStringLiteral("000000") },
             std::pair { QChar(0xFF), QStringLiteral("FFFFFF") } })
        if (bytes == QString(6, byte) && hex == digits)
            return false;
    return true;
}

QString ControllerIdentity::ReadSerialNumber()
{
    QString result;
    progressTo(0);
    for (int address = 14; address <= 18; address += 2) {
        quint32 v = 0;
        if (stopping() || !protocol.ReadIdMemory(address, v, 2))
            return result;
        // The low byte of v comes from `address`, the high one from the address after it, so the
        // characters are taken from bytes 15, 14, 17, 16, 19, 18.
        result += QChar((v >> 8) & 0xFF);
        result += QChar(v & 0xFF);
        progressTo(progress + 1);
    }
    for (int address = 21; address <= 23; ++address) {
        quint32 v = 0;
        if (stopping() || !protocol.ReadIdMemory(address, v, 1))
            return result;
        // Padded so that a byte such as 0x0A gives "0A"; a single digit would leave the text short
        // of its 12 characters.
        result += QString::number(v, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        progressTo(progress + 1);
    }
    return result;
}
