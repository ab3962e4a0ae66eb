// One port of the station: a controller session on that port and its loop
// over the units plugged in there. A unit this run has not configured is
// read, given the profile (only the settings that differ), read again and
// compared; then the port holds it until it has left: its port gone, or
// silent to a check of its presence at least once a second (a unit swapped
// on a port that stays present is silent while it is pulled). A unit that
// answers after that is a new one, known again by its serial number.
#pragma once

#include "SessionClient.h"
#include "SettingsProfile.h"
#include "StationReport.h"

#include <QObject>
#include <QSet>

namespace Cli
{

class StationPort : public QObject
{
    Q_OBJECT
public:
    // `configured`: the serial numbers this run has configured, shared by
    // every port (a unit moved to another port is not written again).
    StationPort(const QString &port, const SettingsProfile &profile, QSet<QString> &configured,
        QObject *parent = nullptr);
    ~StationPort() override;

    void start();
    // No new unit; a write under way finishes the setting being written and
    // sends nothing more (the unit fails with what was stored); a read again
    // after writing runs to its end.
    void interrupt();
    // Ends the session (after the exchange under way); stopped() follows.
    void stop();

    QString port() const { return portName; }
    bool isBusy() const; // a unit under way
    bool isStopped() const { return client.isStopped(); }

    // How often a unit held is checked: silence is its departure.
    static constexpr int PresenceCheckMs = 500;

signals:
    void unitDone(const Cli::UnitRecord &record);
    void unitReturned(const QString &port, const QString &serial);
    void progressed(const QString &port, const QString &phase, int percent);
    void idle(); // no unit under way any more
    void stopped();

private:
    enum class State { Waiting, Reading, Writing, Verifying, Holding };

    void onFound();
    void onConnected(const ControllerInfo &info);
    void onSettingsRead(const SettingsImage &image);
    void onWritten(const WriteResult &result);
    void onLinkLost();
    void onRefused(int layoutVersion, const QString &serial);
    void onSearchState(const SearchState &state);
    void beginUnit();
    // Holding a unit: its presence is checked at the station's pace (the
    // session's keep-alive, back to its own once the unit has left).
    void hold(const QString &serial);

    void giveProfile(const SettingsImage &block);
    void checkWritten(const SettingsImage &block);
    // The session stopped with a unit under way (see onWriteFinished).
    void settleOvertaken();
    void finishUnit(bool ok, const QString &error = {});
    void unitLeft();
    void show(const QString &phase, int percent = -1);
    // UTC on the clock in force, so that a unit's times and its duration
    // agree (and units a moment apart have times of their own).
    QDateTime utcNow() const;

    const QString portName;
    const SettingsProfile profile;
    QSet<QString> &configured;
    SessionClient client;
    State state = State::Waiting;
    UnitRecord unit;
    qint64 unitStartMs = -1; // on the clock in force; -1: no unit under way
    SettingsImage target; // the block as it is to be after writing
    QStringList writeKeys;
    QString heldSerial;
    bool unitCutSave = false; // a save to the unit under way did not finish
    bool unitWriteTold = false; // a write to it told what became of that save
    bool refusedUnit = false; // the unit under way was refused: its port is not held
    bool linkUp = false;
    bool interrupted = false;
    const QDateTime wallAtStart;
    const qint64 clockAtStart;
};

} // namespace Cli
