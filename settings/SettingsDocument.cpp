#include "SettingsDocument.h"

#include "FeatureTexts.h"
#include "SettingTexts.h"
#include "SettingsMap.h"
#include "SettingsRules.h"

using namespace SettingsMap;

namespace
{

SettingsImage withoutWorkTime(SettingsImage image)
{
    image.fields.remove(OffsetWorkTime);
    return image;
}

// The settings that both layouts have compare: taking the controls for
// another layout (a layout-1 controller connected) is no edit. A setting
// that one image leaves out (a voltage the field cannot hold) differs.
bool sameSettings(const SettingsImage &a, const SettingsImage &b)
{
    for (const SettingsRules::Difference &d : SettingsRules::differences(a, b)) {
        const SettingsRules::Setting &setting = *SettingsRules::find(d.key);
        if (SettingsRules::existsIn(setting, a.layout)
            && SettingsRules::existsIn(setting, b.layout))
            return false;
    }
    return true;
}

} // namespace

SettingsDocument::SettingsDocument(int model, QObject *parent)
    : QObject(parent)
    , modelKind(model)
{
}

void SettingsDocument::load(
    const SettingsImage &applied, Origin origin, const QString &serialNumber, quint32 minutes)
{
    const SettingsImage before = savedImage;
    shown = withoutWorkTime(applied);
    from = origin;
    serial = serialNumber;
    workTime = minutes;
    if (origin == Origin::Profile) {
        setUnsaved(!sameSettings(before, shown));
    } else {
        savedImage = shown;
        setUnsaved(false);
    }
    emit imageChanged();
}

void SettingsDocument::edit(const SettingsImage &applied)
{
    const SettingsImage now = withoutWorkTime(applied);
    if (now == shown)
        return;
    shown = now;
    setUnsaved(!sameSettings(savedImage, shown));
    emit imageChanged();
}

void SettingsDocument::markSaved()
{
    savedImage = shown;
    setUnsaved(false);
}

QStringList SettingsDocument::unsavedLines() const
{
    return unsaved ? changeLines(savedImage, shown, modelKind) : QStringList();
}

void SettingsDocument::setController(const SettingsImage &block)
{
    controllerBlock = withoutWorkTime(block);
    emit controllerChanged();
}

void SettingsDocument::stored(const SettingsImage &written, const QList<int> &offsets)
{
    if (controllerBlock.isEmpty()) {
        // A write of every field of its layout, each read back: the block
        // is known from it.
        for (int offset : SettingsRules::offsetsOf(written.layout))
            if (!offsets.contains(offset) || !written.has(offset))
                return;
        controllerBlock.layout = written.layout;
    }
    for (int offset : offsets)
        if (written.has(offset))
            controllerBlock.set(offset, written.value(offset));
    emit controllerChanged();
}

void SettingsDocument::forget(int offset)
{
    if (controllerBlock.fields.remove(offset) > 0)
        emit controllerChanged();
}

QStringList SettingsDocument::differing() const
{
    QStringList keys;
    if (controllerBlock.isEmpty())
        return keys;
    for (const SettingsRules::Difference &d : SettingsRules::differences(controllerBlock, shown))
        if (d.inOld)
            keys << d.key;
    return keys;
}

QList<int> SettingsDocument::fieldsToWrite(const SettingsImage &image, const SettingsImage &block)
{
    QList<int> offsets;
    const bool known = !block.isEmpty() && block.layout == image.layout;
    for (const WriteField &field : WriteTable) {
        if (field.layout > image.layout)
            continue;
        if (!known || !block.has(field.offset)
            || block.value(field.offset) != image.value(field.offset))
            offsets << field.offset;
    }
    return offsets;
}

QStringList SettingsDocument::changeLines(
    const SettingsImage &before, const SettingsImage &after, int model)
{
    QStringList lines;
    for (const SettingsRules::Difference &d : SettingsRules::differences(before, after)) {
        const SettingsRules::Setting &setting = *SettingsRules::find(d.key);
        // A setting of one layout only is no change (the currents of a
        // layout-2 file beside a layout-1 controller).
        if (!SettingsRules::existsIn(setting, before.layout)
            || !SettingsRules::existsIn(setting, after.layout))
            continue;
        if (d.inOld && d.inNew) {
            // Activation items as the list shows them beside each image's options.
            lines << SettingTexts::changeLine(
                setting, d.oldValue, d.newValue, before, after, model);
            continue;
        }
        // One side has no value that fits (a voltage the field cannot hold).
        const QString none = QStringLiteral("\u2013");
        lines << FeatureTexts::text("document.change", "%1: %2 -> %3")
                     .arg(SettingTexts::caption(setting, model),
                         d.inOld ? SettingTexts::valueWords(setting, d.oldValue, before, model)
                                 : none,
                         d.inNew ? SettingTexts::valueWords(setting, d.newValue, after, model)
                                 : none);
    }
    return lines;
}

void SettingsDocument::setUnsaved(bool value)
{
    if (unsaved == value)
        return;
    unsaved = value;
    emit unsavedChanged(unsaved);
}
