// A settings file chosen by the user (or a backup, or the pending record),
// raw bytes through the reader. Whatever the bytes, reading either refuses
// with a message and no data, or gives data that the file format holds
// exactly: written again it reads back the same, and the window would store
// it unchanged (unless it is a controller's bytes as read, "exact"). The same
// bytes read as a controller's block are kept byte for byte by a backup, and
// once normalized they are data that an ordinary file can hold. Read as a
// profile, the bytes are refused with a message or name settings; put onto
// that block as read, a profile is refused with a reason or leaves every
// setting it does not name with the block's bytes.
#include "FuzzTargets.h"

#include "SettingsFile.h"
#include "SettingsMap.h"
#include "SettingsProfile.h"

#include <QByteArray>

namespace
{

// Bytes as a block read from a controller: one value per field, the layout
// from the first byte, the two-byte voltage and four-byte working time
// little-endian.
SettingsFileData blockFrom(const uint8_t *data, size_t size)
{
    SettingsFileData block;
    block.serial = QStringLiteral("FUZZ");
    block.saved = QDateTime(QDate(2026, 12, 16), QTime(10, 30), Qt::UTC);
    block.image.layout = 1 + (data[0] & 1);
    size_t at = 1;
    const auto next = [&](int width) {
        quint32 value = 0;
        for (int i = 0; i < width; ++i, ++at)
            value |= quint32(at < size ? data[at] : 0) << (8 * i);
        return value;
    };
    const int count = SettingsMap::FieldCount(block.image.layout);
    for (int i = 0; i < count; ++i) {
        const SettingsMap::SettingsField field = SettingsMap::SettingsTable[size_t(i)];
        block.image.set(field.offset, next(field.width));
    }
    return block;
}

} // namespace

int FuzzTargets::settingsFile(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const SettingsFile::ReadResult result = SettingsFile::parse(bytes);
    if (!result.ok) {
        FUZZ_CHECK(!result.error.isEmpty());
        FUZZ_CHECK(result.data.image.isEmpty());
    } else {
        FUZZ_CHECK(result.error.isEmpty());
        FUZZ_CHECK(SettingsFile::problem(result.data).isEmpty());
        const SettingsFile::ReadResult again
            = SettingsFile::parse(SettingsFile::toJson(result.data));
        FUZZ_CHECK(again.ok);
        FUZZ_CHECK(again.data == result.data);
        // Only a controller's bytes as read may hold what the window cannot.
        if (!result.data.exact)
            FUZZ_CHECK(SettingsFile::normalized(result.data.image) == result.data.image);
        FUZZ_CHECK(SettingsFile::differences(result.data.image, again.data.image).isEmpty());
    }

    if (size > 0) {
        SettingsFileData block = blockFrom(data, size);
        // A backup keeps the block as it is.
        block.exact = true;
        FUZZ_CHECK(SettingsFile::problem(block).isEmpty());
        const SettingsFile::ReadResult kept = SettingsFile::parse(SettingsFile::toJson(block));
        FUZZ_CHECK(kept.ok && kept.data == block);
        const SettingsImage asRead = block.image;
        // As the window shows it, an ordinary file holds it.
        block.exact = false;
        block.image = SettingsFile::normalized(block.image);
        FUZZ_CHECK(SettingsFile::problem(block).isEmpty());
        // Normalizing twice changes nothing more.
        FUZZ_CHECK(SettingsFile::normalized(block.image) == block.image);

        const SettingsProfile::ReadResult profile = SettingsProfile::parse(bytes);
        FUZZ_CHECK(profile.ok != !profile.error.isEmpty());
        if (profile.ok) {
            FUZZ_CHECK(!profile.profile.keys.isEmpty());
            QString why;
            const SettingsImage target = profile.profile.applyTo(block.image, &why);
            FUZZ_CHECK(target.isEmpty() != why.isEmpty());
            if (!target.isEmpty()) {
                SettingsFileData data = block;
                data.image = target;
                FUZZ_CHECK(SettingsFile::problem(data).isEmpty());
                for (const QString &key : SettingsFile::settingKeys(target.layout))
                    if (!profile.profile.keys.contains(key))
                        FUZZ_CHECK(SettingsFile::valueText(target, key)
                            == SettingsFile::valueText(block.image, key));
            }
            // On the block as read, whatever it holds that the window cannot
            // show, the settings not named keep their bytes.
            const SettingsImage onRead = profile.profile.applyTo(asRead, &why);
            if (!onRead.isEmpty())
                for (const QString &key : SettingsFile::settingKeys(onRead.layout))
                    if (!profile.profile.keys.contains(key))
                        FUZZ_CHECK(SettingsFile::valueText(onRead, key)
                            == SettingsFile::valueText(asRead, key));
        }
    }
    return 0;
}
