/*
 * Turns one unit's record into text for two readers: a JSON object on a single line for the report
 * file, and a sentence with indented change lines for standard output. append() builds the JSON
 * line through jsonLine() and toJson() and needs open() to have succeeded first. The text
 * functions are static and touch no file, so they work without a report. Both forms take the
 * serial check from the record itself and list as stored only what `changed` names.
 */
#include "StationReport.h"

#include "CliReport.h"
#include "ControllerIdentity.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace Cli
{

namespace
{

// Converted to UTC first, so the text ends in "Z" whatever time zone the record's time was in.
QString isoUtc(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// Gives "COM3 (SN 123)", or just "COM3" when the serial is empty; port and serial each go through
// printable() before they reach the terminal.
QString head(const QString &port, const QString &serial)
{
    return printable(port)
        + (serial.isEmpty() ? QString()
                            : QStringLiteral(" (SN ") + printable(serial) + QLatin1Char(')'));
}

} // namespace

bool UnitRecord::serialComplete() const
{
    return ControllerIdentity::IsCompleteSerialNumber(serial);
}

QString UnitRecord::identity() const
{
    // An incomplete serial could be shared by several units, so port and start time stand in for
    // it, as in "COM3@2026-12-16T12:00:00.250Z".
    return serialComplete() ? serial : port + QLatin1Char('@') + isoUtc(started);
}

bool StationReport::open(const QString &path, QString *error)
{
    file.setFileName(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        return true;
    *error = file.errorString();
    return false;
}

bool StationReport::append(const UnitRecord &record, QString *error)
{
    const QByteArray line = jsonLine(record);
    // The flush belongs to the check: write() may only fill QFile's buffer, so a full disk can
    // first show when the buffer is handed to the system.
    if (file.write(line) != line.size() || !file.flush()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

QJsonObject StationReport::toJson(const UnitRecord &record)
{
    QJsonObject object;
    object.insert(QStringLiteral("serial"), record.serial);
    object.insert(QStringLiteral("port"), record.port);
    object.insert(QStringLiteral("model"), record.model);
    object.insert(QStringLiteral("layout"), record.layout);
    object.insert(
        QStringLiteral("result"), record.ok ? QStringLiteral("ok") : QStringLiteral("failed"));
    object.insert(QStringLiteral("changed"), QJsonArray::fromStringList(record.changed));
    if (record.ok) {
        object.insert(QStringLiteral("error"), QJsonValue::Null);
    } else {
        QJsonObject error;
        error.insert(QStringLiteral("message"), record.error);
        error.insert(QStringLiteral("stored"), QJsonArray::fromStringList(record.changed));
        error.insert(QStringLiteral("not_stored"), QJsonArray::fromStringList(record.notStored));
        object.insert(QStringLiteral("error"), error);
    }
    object.insert(QStringLiteral("started"), isoUtc(record.started));
    object.insert(QStringLiteral("finished"), isoUtc(record.finished));
    // Rounded to tenths of a second: 12345 ms becomes 123.45, then 123, then 12.3. "duration_ms"
    // keeps the unrounded value.
    object.insert(QStringLiteral("seconds"), qRound64(record.elapsedMs / 100.0) / 10.0);
    object.insert(QStringLiteral("duration_ms"), record.elapsedMs);
    object.insert(QStringLiteral("attempts"), record.attempts);
    object.insert(QStringLiteral("serial_complete"), record.serialComplete());
    object.insert(QStringLiteral("unit"), record.identity());
    QList<SettingChange> stored;
    // `changes` holds what the profile would change, stored or not; filtering by `changed` keeps
    // settings that a failed unit never stored out of the list.
    for (const SettingChange &change : record.changes)
        if (record.changed.contains(change.key))
            stored << change;
    object.insert(QStringLiteral("changes"), changesJson(stored));
    if (!record.notes.isEmpty())
        object.insert(QStringLiteral("notes"), QJsonArray::fromStringList(record.notes));
    return object;
}

QByteArray StationReport::jsonLine(const UnitRecord &record)
{
    // Compact JSON holds no line breaks, so a record takes exactly one line; the line end is added
    // only after terminalSafeJson() has run.
    return terminalSafeJson(QJsonDocument(toJson(record)).toJson(QJsonDocument::Compact)) + '\n';
}

QString StationReport::textLine(const UnitRecord &record)
{
    const QString seconds = QString::number(record.elapsedMs / 1000.0, 'f', 1);
    QString text = head(record.port, record.serial);
    // An incomplete serial that is not empty is still shown by head(). The time is the one
    // identity() uses, so this line can be matched with "unit" in the report.
    if (!record.serialComplete())
        text += QStringLiteral(" (no complete serial number: the unit that appeared at %1 UTC)")
                    .arg(record.started.toUTC().toString(QStringLiteral("HH:mm:ss.zzz")));
    text += QStringLiteral(": ");
    if (record.ok) {
        // Count and names go into one arg() call, which fills both places at once, so a '%' in a
        // name is not taken for a place marker.
        text += record.changed.isEmpty()
            ? QStringLiteral("ok, already as the profile: nothing written")
            : QStringLiteral("ok, %1 written and verified (%2)")
                  .arg(record.changed.size() == 1
                          ? QStringLiteral("1 setting")
                          : QStringLiteral("%1 settings").arg(record.changed.size()),
                      record.changed.join(QStringLiteral(", ")));
        text += QStringLiteral(" in %1 s").arg(seconds);
        for (const QString &note : record.notes)
            text += QStringLiteral("; ") + note;
        return text;
    }
    text += QStringLiteral("failed: ") + printable(record.error);
    // A failed unit may be partly written, so both the stored and the not stored settings can
    // follow the error.
    if (!record.changed.isEmpty())
        text += QStringLiteral("; stored: ") + record.changed.join(QStringLiteral(", "));
    if (!record.notStored.isEmpty())
        text += QStringLiteral("; not stored: ") + record.notStored.join(QStringLiteral(", "));
    for (const QString &note : record.notes)
        text += QStringLiteral("; ") + note;
    return text;
}

QStringList StationReport::changeLines(const UnitRecord &record)
{
    QStringList lines;
    // Planned changes that were not stored get no line, so the list is empty when nothing was
    // written.
    for (const SettingChange &change : record.changes)
        if (record.changed.contains(change.key))
            lines << QStringLiteral("  ") + printable(changeLine(change));
    return lines;
}

QString StationReport::returnedLine(const QString &port, const QString &serial)
{
    return head(port, serial)
        + QStringLiteral(": configured before in this run, not written again");
}

} // namespace Cli
