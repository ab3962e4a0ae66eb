// What the station says about each unit it configured: the line on
// standard output and the JSON line of the report file, which is appended
// to and flushed unit by unit so that a run cut short keeps every line.
#pragma once

#include "CliReport.h"
#include "ControllerModels.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace Cli
{

struct UnitRecord {
    QString serial;
    QString port;
    int model = ControllerModel;
    int layout = 0;
    bool ok = false;
    QStringList changed; // the settings stored and verified, in writing order
    // On failure: what went wrong, and the settings meant to be written that
    // were not (or not completely) stored.
    QString error;
    QStringList notStored;
    // On the unit's pending records (CliReport's notes), ok or not.
    QStringList notes;
    QDateTime started; // UTC, when the unit's probe was answered
    QDateTime finished;
    qint64 elapsedMs = 0;
    int attempts = 1; // the connections the unit needed
    // The settings the profile changes on this unit, old and new value.
    QList<SettingChange> changes;

    // Whether the serial number names this unit alone; else the unit is
    // told apart by its port and the time it appeared (identity()).
    bool serialComplete() const;
    // The serial number, or "PORT@TIME" for a unit without a complete one.
    QString identity() const;
};

class StationReport
{
public:
    // Opens `path` for appending (created when missing); false: *error says why.
    bool open(const QString &path, QString *error);
    bool isOpen() const { return file.isOpen(); }
    // Appends the unit's line and flushes it; false: *error says why.
    bool append(const UnitRecord &record, QString *error);

    // {"serial", "port", "model", "layout", "result": "ok"|"failed",
    //  "changed": [...], "error": null | {"message", "stored", "not_stored"},
    //  "started", "finished" (UTC, ISO 8601 with milliseconds), "seconds",
    //  "duration_ms", "attempts", "serial_complete", "unit" (identity()),
    //  "changes": the settings stored, as quellin-cli --json gives them,
    //  and "notes": [...] when there are any}
    static QJsonObject toJson(const UnitRecord &record);
    static QByteArray jsonLine(const UnitRecord &record); // with its line end
    // The line on standard output (printable, without line end).
    static QString textLine(const UnitRecord &record);
    // Below it, one line per setting written, in the window's words
    // ("  Frequency of the function 1: 50 flashes per minute -> 55 ...").
    static QStringList changeLines(const UnitRecord &record);
    // A unit configured before in this run, plugged in again.
    static QString returnedLine(const QString &port, const QString &serial);

private:
    QFile file;
};

} // namespace Cli
