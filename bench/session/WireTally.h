// Counts the commands that the application sent in a stretch of the
// simulator's transcript and adds up the fixed pauses that go with them: the
// time the exchange would take if every reply came at once and nothing but
// those pauses cost time.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

struct WireEvent {
    qint64 ms; // on the benchmark's clock
    bool fromHost;
    QByteArray bytes;
};

struct PauseTally {
    // The fixed pauses, in milliseconds.
    static constexpr int ProbeMs = 750; // 100 + 150 break + 300 + 200 after "V"
    static constexpr int LinkCheckMs = 760; // 100 + 10 RTS + 150 break + 300 + 200
    static constexpr int ReplyPauseMs = 110; // after a read, and after a read-back
    static constexpr int ReadCommandMs = 10; // after every "R"/"G" of a read
    static constexpr int PacedByteMs = 1; // after every byte of "A", "D", "UW"
    static constexpr int AfterCloseMs = 10; // between "L" and "X"

    int probes = 0; // the search thread's "V"
    int linkChecks = 0; // every later "V"
    int addressCommands = 0; // "A" + 4 digits
    int dataCommands = 0; // "D" + 4 digits
    int stores = 0; // "UW"
    int readCommands = 0; // "R"/"G" of reads
    int reads = 0; // read operations (one reply pause each)
    int readBacks = 0; // the "R" after a "UW"
    int closings = 0; // "L"
    int keepAlives = 0; // "X"

    int pacedBytes() const { return 5 * (addressCommands + dataCommands) + 2 * stores; }
    qint64 prescribedMs() const;
    // The sum written out term by term.
    QString formula() const;
    QString counts() const;
};

// `firstVIsProbe`: the first "V" is the search thread's probe (a connection);
// otherwise every "V" is a link check. Only bytes from the application count.
PauseTally tallyPauses(const QList<WireEvent> &events, bool firstVIsProbe);
