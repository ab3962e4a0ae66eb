/*
 * Turns JSON bytes into a checked set of settings, writes such a set back, and merges it with the
 * block of one controller. Partial profiles and settings files enter by the same route: the
 * "format" value picks the reader, and both end in the same structure. The values are checked
 * twice, on their own while reading and again in combination once a controller's block is known.
 * Code that follows the key list relies on its keys being known to the settings model and standing
 * in block order.
 */
#include "SettingsProfile.h"

#include "FeatureTexts.h"
#include "SettingsRules.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSaveFile>

#include <algorithm>

namespace
{

using Result = SettingsProfile::ReadResult;

// Leaves ok false and the profile at its defaults, so a caller must test ok before using the
// profile.
Result failed(const QString &error, const QString &key = {})
{
    Result result;
    result.error = error;
    result.key = key;
    return result;
}

QString fileText(const char *id, const char *english)
{
    return FeatureTexts::text(id, english);
}

// Each key must be known to the settings model, because the result of find() is dereferenced
// unchecked. An empty list gives 1.
int layoutOf(const QStringList &keys)
{
    int layout = 1;
    for (const QString &key : keys)
        layout = qMax(layout, SettingsRules::find(key)->layout);
    return layout;
}

// Expects a root whose "format" the caller has already matched. Unknown keys are refused before
// missing ones, so a misspelt "setings" is reported as unknown, not as a missing "settings".
Result parseProfile(const QJsonObject &root, int modelKind)
{
    const QStringList top { QStringLiteral("format"), QStringLiteral("version"),
        QStringLiteral("model"), QStringLiteral("settings") };
    for (auto it = root.begin(); it != root.end(); ++it)
        if (!top.contains(it.key()))
            return failed(
                fileText("files.profile.unknownKey", "The key \"%1\" is not one of a profile.")
                    .arg(it.key().left(40)),
                it.key());
    for (const QString &key : top)
        if (!root.contains(key))
            return failed(fileText("files.missingKey", "The key \"%1\" is missing.").arg(key), key);
    const QJsonValue version = root.value(QLatin1String("version"));
    // Comparing as a double refuses 1.5, which a conversion to int could turn into 1. A version
    // that is not a number appears in the message as "".
    if (!version.isDouble() || version.toDouble() != SettingsProfile::Version)
        return failed(fileText("files.version",
                          "The file has version %1; this program reads version %2 only.")
                          .arg(version.isDouble() ? QString::number(version.toDouble())
                                                  : QStringLiteral("\"\""))
                          .arg(SettingsProfile::Version),
            QStringLiteral("version"));
    const QJsonValue model = root.value(QLatin1String("model"));
    if (!model.isDouble() || model.toDouble() != modelKind)
        return failed(
            fileText("files.model",
                "The file is for controller model %1; this program serves model %2 (%3).")
                .arg(model.isDouble() ? QString::number(model.toDouble()) : QStringLiteral("\"\""))
                .arg(modelKind)
                .arg(ModelTitle(modelKind)),
            QStringLiteral("model"));
    const QJsonValue settings = root.value(QLatin1String("settings"));
    if (!settings.isObject())
        return failed(fileText("files.profile.settings",
                          "\"settings\" is not an object of the settings to set."),
            QStringLiteral("settings"));

    QStringList keys;
    const SettingsFile::ReadResult values
        = SettingsFile::readPartialSettings(settings.toObject(), &keys, modelKind);
    if (!values.ok)
        return failed(values.error, values.key);
    // An empty "settings" object can pass the value checks, since it has no value to refuse, so it
    // is caught here.
    if (keys.isEmpty())
        return failed(fileText("files.profile.empty", "The profile names no setting."),
            QStringLiteral("settings"));

    Result result;
    result.ok = true;
    result.profile.model = modelKind;
    result.profile.keys = keys;
    result.profile.values = values.data.image;
    // The layout comes from the keys because the image of a partial read has layout 2 whatever it
    // names. A threshold alone gives 1; adding a current gives 2.
    result.profile.layout = layoutOf(keys);
    return result;
}

} // namespace

Result SettingsProfile::parse(const QByteArray &bytes, int modelKind)
{
    QJsonObject root;
    const SettingsFile::ReadResult object = SettingsFile::readObject(bytes, &root);
    if (!object.ok)
        return failed(object.error, object.key);
    const QJsonValue format = root.value(QLatin1String("format"));
    if (format == QJsonValue(QLatin1String(Format)))
        return parseProfile(root, modelKind);
    // A missing "format" or one that is not a string compares unequal to both names and ends here
    // too.
    if (format != QJsonValue(QLatin1String(SettingsFile::Format)))
        return failed(fileText("files.profile.notProfile",
                          "The file is neither a Quellin settings file nor a profile (\"format\" "
                          "is not \"quellin-settings\" or \"quellin-profile\")."),
            QStringLiteral("format"));
    // The settings file reader starts again from the bytes, so its own whole-file checks apply;
    // the object parsed above served to find the format.
    const SettingsFile::ReadResult file = SettingsFile::parse(bytes, modelKind);
    if (!file.ok)
        return failed(file.error, file.key);
    Result result;
    result.ok = true;
    result.profile = fromFile(file.data);
    return result;
}

Result SettingsProfile::read(const QString &path, int modelKind)
{
    QByteArray bytes;
    QString error;
    // For an oversized file readBytes may deliver one byte more than the limit, which is enough
    // for the size check in readObject to refuse it.
    if (!SettingsFile::readBytes(path, &bytes, &error))
        return failed(error);
    return parse(bytes, modelKind);
}

// The serial, the saved time and the exact flag of the file are not carried over.
SettingsProfile SettingsProfile::fromFile(const SettingsFileData &file)
{
    SettingsProfile profile;
    profile.model = file.model;
    profile.wholeFile = true;
    profile.layout = file.image.layout;
    profile.keys = SettingsFile::settingKeys(file.image.layout);
    profile.values = file.image;
    return profile;
}

SettingsProfile SettingsProfile::chosen(
    const SettingsImage &image, const QStringList &keys, int modelKind)
{
    SettingsProfile profile;
    profile.model = modelKind;
    profile.values.layout = 2;
    // Walking the model's settings instead of the keys given puts the result in block order and
    // drops duplicates and unknown names.
    for (const SettingsRules::Setting *setting : SettingsRules::settingsOf(2)) {
        const QString key = QString::fromLatin1(setting->key);
        if (!keys.contains(key) || !SettingsRules::has(image, *setting))
            continue;
        profile.keys << key;
        SettingsRules::setValue(&profile.values, *setting, SettingsRules::value(image, *setting));
    }
    profile.layout = layoutOf(profile.keys);
    return profile;
}

QByteArray SettingsProfile::toJson() const
{
    // The values as a settings file writes them, of the keys named only.
    SettingsImage image = values;
    image.layout = 2;
    const QJsonObject all = SettingsFile::settingsObject(image);
    QJsonObject settings;
    // A key without a value yields an undefined JSON value, which insert() does not store. The key
    // is then absent from the output, and write() notices that when it compares the keys.
    for (const QString &key : keys)
        settings.insert(key, all.value(key));
    QJsonObject root;
    root.insert(QLatin1String("format"), QLatin1String(Format));
    root.insert(QLatin1String("version"), Version);
    root.insert(QLatin1String("model"), model);
    root.insert(QLatin1String("settings"), settings);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Reads its own output back before touching the disk. The key lists compare equal only in the same
// order, so keys must be in block order. The error pointer must not be null.
bool SettingsProfile::write(const QString &path, QString *error) const
{
    const QByteArray bytes = toJson();
    const ReadResult again = parse(bytes, model);
    if (!again.ok || again.profile.keys != keys) {
        *error = again.ok ? fileText("files.profile.empty", "The profile names no setting.")
                          : again.error;
        return false;
    }
    QSaveFile file(path);
    // QSaveFile replaces the target only in commit(); returning before that discards the temporary
    // file and leaves the old one in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) < 0 || !file.commit()) {
        *error = fileText("files.cannotWrite", "Cannot write the file %1: %2")
                     .arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    return true;
}

SettingsImage SettingsProfile::onto(const SettingsImage &block) const
{
    // A field that holds a setting not named (offset 7: the SOS bit beside
    // the activation) keeps the controller's bits of it.
    SettingsImage named;
    named.layout = block.layout;
    for (const QString &key : keys) {
        const SettingsRules::Setting &setting = *SettingsRules::find(key);
        // The field is filled from the block once, before the first setting goes in. With
        // sos_disabled and activation both named, the second finds offset 7 present; copying the
        // block again would wipe out the first.
        if (!named.has(setting.offset) && block.has(setting.offset))
            named.set(setting.offset, block.value(setting.offset));
        SettingsRules::setValue(&named, setting, SettingsRules::value(values, setting));
    }
    return named;
}

SettingsImage SettingsProfile::applyTo(
    const SettingsImage &block, QString *why, int modelKind) const
{
    // A layout 1 profile may go onto a layout 2 block, but not the reverse. This check also
    // ensures that onto() meets no key the block's layout lacks.
    if (block.layout < layout) {
        QStringList missing;
        for (const QString &key : keys)
            if (!SettingsRules::existsIn(*SettingsRules::find(key), block.layout))
                missing << key;
        *why = QStringLiteral("the profile sets %1; this controller has settings layout %2 "
                              "without them")
                   .arg(missing.join(QStringLiteral(", ")))
                   .arg(block.layout);
        return {};
    }
    // Overlaying an empty image puts no setting in, but takes the block through the same step as
    // the target, so their problems can be compared.
    const SettingsImage before = SettingsRules::overlay(block, SettingsImage());
    const SettingsImage target = SettingsRules::overlay(block, wholeFile ? values : onto(block));
    // The window must be able to show what the profile makes of the
    // controller; what the controller held already it keeps as it is.
    const QList<SettingsRules::Problem> held = SettingsRules::validate(before, modelKind);
    for (const SettingsRules::Problem &problem : SettingsRules::validate(target, modelKind)) {
        const bool already = std::any_of(held.cbegin(), held.cend(), [&](const auto &old) {
            return old.key == problem.key && old.value == problem.value
                && old.reason == problem.reason;
        });
        // A problem is excused only if the block had the identical one and the profile does not
        // name its key. With a profile of just the threshold, an activation already refused before
        // stays; if new options make the activation invalid, the profile is refused.
        if (already && !keys.contains(problem.key))
            continue;
        *why = QStringLiteral("with this controller's other settings: ")
            + SettingsFile::problemText(problem);
        return {};
    }
    return target;
}

// Settings that share a field give its offset once: sos_disabled and activation together yield a
// single 7. Unknown keys add nothing.
QList<int> SettingsProfile::offsetsOf(const QStringList &keys)
{
    QList<int> offsets;
    for (const SettingsRules::Setting *setting : SettingsRules::settingsOf(2))
        if (keys.contains(QLatin1String(setting->key)) && !offsets.contains(setting->offset))
            offsets << setting->offset;
    return offsets;
}
