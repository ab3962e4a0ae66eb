#include "SettingsProfile.h"

#include "FeatureTexts.h"
#include "SettingsMap.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSaveFile>

namespace
{

using Result = SettingsProfile::ReadResult;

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
    if (keys.isEmpty())
        return failed(fileText("files.profile.empty", "The profile names no setting."),
            QStringLiteral("settings"));

    Result result;
    result.ok = true;
    result.profile.model = modelKind;
    result.profile.keys = keys;
    result.profile.values = values.data.image;
    result.profile.layout = 1;
    for (const QString &key : keys)
        if (!SettingsFile::settingKeys(1).contains(key))
            result.profile.layout = 2;
    // What can be checked without a controller: the options, and the
    // activation when the profile names everything it depends on.
    SettingsImage sample;
    sample.layout = 2;
    for (const SettingsMap::SettingsField &field : SettingsMap::SettingsTable)
        sample.set(field.offset, 0);
    SettingsFileData data;
    data.model = modelKind;
    data.image = SettingsFile::normalized(sample, modelKind);
    data.saved = QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
    for (const QString &key : keys)
        SettingsFile::copySetting(key, result.profile.values, &data.image);
    const SettingsFile::ReadResult check
        = SettingsFile::parse(SettingsFile::toJson(data), modelKind);
    const bool activationNamed = keys.contains(QLatin1String("activation"))
        && keys.contains(QLatin1String("sos_disabled")) && keys.contains(QLatin1String("options"));
    if (!check.ok && (check.key == QLatin1String("options") || activationNamed))
        return failed(check.error, check.key);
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
    if (format != QJsonValue(QLatin1String(SettingsFile::Format)))
        return failed(fileText("files.profile.notProfile",
                          "The file is neither a Quellin settings file nor a profile (\"format\" "
                          "is not \"quellin-settings\" or \"quellin-profile\")."),
            QStringLiteral("format"));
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
    QFile file(path);
    const auto cannot = [&] {
        return failed(fileText("files.cannotRead", "Cannot read the file %1: %2")
                          .arg(QDir::toNativeSeparators(path), file.errorString()));
    };
    if (!file.open(QIODevice::ReadOnly))
        return cannot();
    // Never more than one byte beyond the limit: a huge file is not loaded.
    const QByteArray bytes = file.read(SettingsFile::MaxFileSize + 1);
    if (file.error() != QFileDevice::NoError)
        return cannot();
    return parse(bytes, modelKind);
}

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
    for (const QString &key : SettingsFile::settingKeys(2)) {
        if (!keys.contains(key) || !image.has(SettingsFile::offsetOfKey(key)))
            continue;
        profile.keys << key;
        SettingsFile::copySetting(key, image, &profile.values);
        if (!SettingsFile::settingKeys(1).contains(key))
            profile.layout = 2;
    }
    return profile;
}

QByteArray SettingsProfile::toJson() const
{
    // The values as a settings file writes them, of the keys named only.
    SettingsFileData data;
    data.model = model;
    data.image = values;
    data.image.layout = 2;
    const QJsonObject all = QJsonDocument::fromJson(SettingsFile::toJson(data))
                                .object()
                                .value(QLatin1String("settings"))
                                .toObject();
    QJsonObject settings;
    for (const QString &key : keys)
        settings.insert(key, all.value(key));
    QJsonObject root;
    root.insert(QLatin1String("format"), QLatin1String(Format));
    root.insert(QLatin1String("version"), Version);
    root.insert(QLatin1String("model"), model);
    root.insert(QLatin1String("settings"), settings);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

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
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) < 0 || !file.commit()) {
        *error = fileText("files.cannotWrite", "Cannot write the file %1: %2")
                     .arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    return true;
}

SettingsImage SettingsProfile::applyTo(
    const SettingsImage &block, QString *why, int modelKind) const
{
    if (block.layout < layout) {
        QStringList currents;
        for (const QString &key : keys)
            if (!SettingsFile::settingKeys(block.layout).contains(key))
                currents << key;
        *why = QStringLiteral("the profile sets %1; this controller has settings layout %2 "
                              "without them")
                   .arg(currents.join(QStringLiteral(", ")))
                   .arg(block.layout);
        return {};
    }
    SettingsImage target = SettingsFile::normalized(block, modelKind);
    target.layout = block.layout;
    for (const QString &key : keys)
        SettingsFile::copySetting(key, values, &target);
    // The window must be able to show what the controller then holds.
    SettingsFileData data;
    data.model = modelKind;
    data.image = target;
    data.saved = QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
    const QString problem = SettingsFile::problem(data, modelKind);
    if (!problem.isEmpty()) {
        *why = QStringLiteral("with this controller's other settings: ") + problem;
        return {};
    }
    return target;
}

QList<SettingsFile::Difference> SettingsProfile::changes(
    const SettingsImage &block, const SettingsImage &target) const
{
    QList<SettingsFile::Difference> named;
    for (const SettingsFile::Difference &difference : SettingsFile::differences(block, target))
        if (keys.contains(difference.key))
            named << difference;
    return named;
}

QList<int> SettingsProfile::offsetsOf(const QStringList &keys)
{
    QList<int> offsets;
    for (const QString &key : SettingsFile::settingKeys(2))
        if (keys.contains(key) && !offsets.contains(SettingsFile::offsetOfKey(key)))
            offsets << SettingsFile::offsetOfKey(key);
    return offsets;
}
