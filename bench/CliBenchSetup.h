// What the benchmarks of quellin-cli share: their options and the settings
// file they give the controllers.
#pragma once

#include "SettingsFile.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace CliBench
{

// The value given as "NAME VALUE" among `args` (the program's name first);
// empty when not given.
inline QString option(const QStringList &args, const QString &name)
{
    for (int i = 1; i + 1 < args.size(); i += 2)
        if (args.at(i) == name)
            return args.at(i + 1);
    return QString();
}

// "NAME N": at least `least`; `fallback` when not given.
inline int number(const QStringList &args, const QString &name, int fallback, int least)
{
    const QString given = option(args, name);
    return given.isEmpty() ? fallback : qMax(least, given.toInt());
}

// "--counts 1,4,8": the numbers of controllers or ports to measure.
inline QList<int> counts(const QStringList &args, const QList<int> &fallback)
{
    const QString given = option(args, QStringLiteral("--counts"));
    if (given.isEmpty())
        return fallback;
    QList<int> counts;
    for (const QString &n : given.split(QLatin1Char(',')))
        counts << qBound(1, n.toInt(), 64);
    return counts;
}

// The demo controller's settings with a few changed, so that every unit is
// written, as a settings file at `path`.
inline bool writeChangedSettings(const QString &path, QString *error)
{
    SettingsFileData data;
    data.image.layout = 2;
    data.image.fields = { { 3, 1 }, { 4, 64 }, { 5, 20 }, { 6, 2 }, { 7, 0 }, { 8, 125 }, { 22, 0 },
        { 35, 0 }, { 36, 55 }, { 37, 100 }, { 38, 50 } };
    data.serial = QStringLiteral("QL0704012AFF");
    data.saved = QDateTime::currentDateTimeUtc();
    data.saved.setTime(QTime(data.saved.time().hour(), data.saved.time().minute()));
    return SettingsFile::write(path, data, error);
}

} // namespace CliBench
