// What the window's "Save a support report…" writes: one plain text file
// with the program's and Qt's versions, the operating system, the ports the
// search has seen with the last state of each, the controller connected, the
// settings as read and as edited, and the last lines of the wire log.
// Widget-free: the window hands it the facts, a test reads the text.
#pragma once

#include "SearchState.h"
#include "SettingsImage.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class SupportReport
{
public:
    // The settings on both sides of the window.
    struct Settings {
        SettingsImage read; // the controller's block as last read; empty: none
        SettingsImage edited; // what the controls hold; empty: see editedProblem
        QString editedProblem; // why the controls make no block, if they do not
    };

    // The program and the system it runs on.
    struct System {
        QString program; // "quellin-configurator 1.1"
        QString qtRuntime; // qVersion()
        QString qtBuild; // QT_VERSION_STR
        QString os; // QSysInfo::prettyProductName()
        QString kernel; // type and version
        QString architecture;
    };
    static System thisSystem();

    // A state that the search or the link told: the port's last state.
    void see(const SearchState &state);
    // The ports seen, in the order first seen, each with its last state.
    QStringList ports() const { return order; }
    SearchState stateOf(const QString &port) const { return states.value(port); }

    // The report; `wireLines` oldest first, `wireDropped` lines before them
    // that the ring had no room for.
    QByteArray text(const System &system, const Settings &settings,
        const QList<QByteArray> &wireLines, qint64 wireDropped, const QDateTime &now) const;

private:
    QStringList order;
    QMap<QString, SearchState> states;
    QStringList listed; // the ports of the last pass
    QString connectedPort;
    SearchState connection;
};
