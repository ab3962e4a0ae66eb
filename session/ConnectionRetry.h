// The back-off after failed connections: a controller that answers the probe
// but whose connection fails (every read fails, say) is tried again after 1,
// 2, 4 ... up to 30 s instead of at once, and the run of failures is told to
// the user once, not once per attempt. A run belongs to one port as plugged
// in: another port, or the same port plugged in again, has a run of its own.
// Pure logic; the session asks it.
#pragma once

#include <QHash>
#include <QString>

class ConnectionRetry
{
public:
    static constexpr int FirstDelayMs = 1000;
    static constexpr int MaxDelayMs = 30000;

    // A connection on `port` begins; `identity` tells this plugging-in of
    // the port from the last (a new one starts a new run).
    void begin(const QString &port, const QString &identity);
    // The connection failed: how long to leave its port alone before the next.
    int failed();
    // The connection succeeded, or the controller was refused: its run is over.
    void end() { runs.remove(current); }
    // A run of failures is under way on the port: a failure now is not told anew.
    bool inRun() const { return runs.value(current).failures > 0; }

private:
    struct Run {
        QString identity;
        int failures = 0;
    };
    QHash<QString, Run> runs; // by port
    QString current; // the port of the connection under way
};
