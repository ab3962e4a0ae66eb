// What the search for the controller is doing, as plain data: raised by the
// search thread (searching, probing, a port it may not or cannot open, a
// refused controller's port, a lost link) and by the owner of the link
// (connected), shown by the window as one line of text.
#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

struct SearchState {
    enum Kind {
        Idle, // nothing said yet
        Searching, // `ports`: the ports looked at (empty: none exists)
        Probing, // `port`
        Connected, // `port`, `detail`: the reply to the probe, `serialNumber`
        Refused, // `port`, `detail`: the layout version the controller has
        NoPermission, // `port` exists, but this user may not open it
        Busy, // `port` is open in another program
        LinkLost, // `port`: the controller's port, searched again
    };
    Kind kind = Idle;
    QString port;
    QStringList ports;
    QString detail;
    QString serialNumber;

    bool operator==(const SearchState &o) const
    {
        return kind == o.kind && port == o.port && ports == o.ports && detail == o.detail
            && serialNumber == o.serialNumber;
    }
    bool operator!=(const SearchState &o) const { return !(*this == o); }
};

Q_DECLARE_METATYPE(SearchState)

// The state in the language in use (texts "status.<name>" of FeatureTexts).
QString SearchStateText(const SearchState &state);
