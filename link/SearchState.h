// What the search for the controller is doing, as plain data: raised by the
// search thread (searching, probing and what a probe found, a port it may not
// or cannot open, a refused controller's port, a lost link) and by the owner
// of the link (connected), shown by the window as one line of text. The
// command-line tool takes its verdict on each port from these.
#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

struct SearchState {
    enum Kind {
        Idle, // nothing said yet
        Searching, // `ports`: the ports looked at (empty: none exists)
        Probing, // `port`
        // The end of a probe of `port`: shown as the probe itself, since the
        // pass goes on at once (or the connection follows).
        NoReply, // nothing came back
        OtherReply, // `detail`: the reply's first 50 bytes, not this model's
        Accepted, // `detail`: the reply's first 50 bytes, this model's controller
        Connected, // `port`, `detail`: the reply to the probe, `serialNumber`
        Refused, // `port`, `detail`: the layout version the controller has
        NoPermission, // `port` exists, but this user may not open it
        Busy, // `port` is open in another program; `detail`: which, when known
        LinkLost, // `port`: the controller's port, searched again; `detail`: why
                  // it was dropped, when a bound of the link did it
    };
    Kind kind = Idle;
    QString port;
    QStringList ports;
    QString detail;
    QString serialNumber;

    bool isProbe() const
    {
        return kind == Probing || kind == NoReply || kind == OtherReply || kind == Accepted;
    }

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
