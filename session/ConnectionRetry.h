// The back-off after failed connections: a controller that answers the probe
// but whose connection fails (every read fails, say) is tried again after 1,
// 2, 4 ... up to 30 s instead of at once, and the run of failures is told to
// the user once, not once per attempt. Pure logic; the session asks it.
#pragma once

class ConnectionRetry
{
public:
    static constexpr int FirstDelayMs = 1000;
    static constexpr int MaxDelayMs = 30000;

    // A connection failed: how long to leave its port alone before the next.
    int failed();
    // A connection succeeded, or the controller was refused: the run is over.
    void end() { failures = 0; }
    // A run of failures is under way: a failure now is not told anew.
    bool inRun() const { return failures > 0; }

private:
    int failures = 0;
};
