// bench_station: how fast quellin-cli station configures units plugged in
// in turn. On each of N simulated ports a unit is plugged in; as soon as its
// report line is there it is unplugged and the next unit (another serial
// number, the demo's settings) is plugged in at once. Per port it prints
// the cycle from one unit's report line to the next, the wire time of one
// unit (from the start of the probe, 550 ms before its "V", to the last byte
// of the read after writing, in the simulator's transcript), units per
// hour against what that
// wire time allows (target at least 0.95), and each port's cycle with N
// ports against 1 (target at most 1.05). Then the same with units swapped
// on ports that stay present (a test fixture's fixed adapter): a done unit
// stays 2 s, is pulled (1 s of silence) and the next answers; the ideal
// cycle is those 3 s plus the wire time from the answered "V" (the probe's
// lead-in may pass in the silence). Asserts nothing.
//   bench_station [--units N] [--counts 1,4,8] [--mode plug|swap|both]
#include "CliBenchSetup.h"
#include "ControllerSimulator.h"
#include "SettingsFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{

// A swapped unit: how long a done unit stays, and how long the port is
// silent between two units.
constexpr int SwapHoldMs = 2000;
constexpr int SwapSilentMs = 1000;

struct PortRun {
    std::unique_ptr<ControllerSimulator> sim;
    QByteArray demo; // the demo's settings memory, for the next unit swapped in
    qint64 swapDueMs = -1; // bench clock; -1: none waiting
    int units = 0; // report lines seen
    int serial = 0;
    QList<qint64> doneMs; // bench clock at each report line
    QList<qint64> wireMs; // each unit's transcript span
};

struct Figures {
    double cycleS = 0; // mean per port, between report lines
    double wireS = 0; // mean wire time of one unit
    bool ok = false;
};

QByteArray nextId(PortRun &port, int portIndex)
{
    const int n = portIndex * 100 + port.serial++;
    return QByteArray("LQ") + char('0' + n / 1000 % 10) + char('0' + n / 100 % 10)
        + char('0' + n / 10 % 10) + char('0' + n % 10);
}

void plugNewUnit(PortRun &port, int portIndex)
{
    port.sim->loadMemoryFile(QStringLiteral(QUELLIN_SIM_DEMO_MEMORY));
    port.sim->setIdMemory(14, nextId(port, portIndex));
    port.sim->clearTranscript();
}

// The next unit on a port that stays: silent, then it answers afresh.
void swapNewUnit(PortRun &port, int portIndex)
{
    port.sim->clearTranscript();
    port.sim->swapUnit(SwapSilentMs, nextId(port, portIndex), port.demo);
}

// The probe holds the port 100 ms, the 150 ms break and 300 ms before its
// "V", the first byte the transcript has.
constexpr qint64 ProbeLeadInMs = 100 + 150 + 300;

// `swapped`: from the answered probe's "V" on; its lead-in may pass while
// the port is still silent between two units, so it costs nothing there.
qint64 wireSpan(const ControllerSimulator &sim, bool swapped)
{
    const QList<ControllerSimulator::Event> events = sim.transcript();
    if (events.isEmpty())
        return 0;
    // From the probe that was answered: after a swap the transcript also
    // holds the checks and probes that met the silence.
    int first = 0;
    for (int i = 0; i < events.size(); ++i) {
        if (!events.at(i).fromHost && events.at(i).bytes.startsWith('V')) {
            for (first = i; first > 0 && !events.at(first).fromHost;)
                --first;
            break;
        }
    }
    return (swapped ? 0 : ProbeLeadInMs) + events.last().ms - events.at(first).ms;
}

Figures runStation(
    int count, int units, bool swap, const QTemporaryDir &scratch, const QString &profile)
{
    std::vector<PortRun> ports(static_cast<size_t>(count));
    QStringList names;
    for (int i = 0; i < count; ++i) {
        ports[size_t(i)].sim = std::make_unique<ControllerSimulator>(
            scratch.filePath(QStringLiteral("%1%2-p%3").arg(swap ? "s" : "c").arg(count).arg(i)));
        if (!ports[size_t(i)].sim->start()) {
            std::fprintf(stderr, "simulator: %s\n", qPrintable(ports[size_t(i)].sim->lastError()));
            return {};
        }
        plugNewUnit(ports[size_t(i)], i);
        ports[size_t(i)].demo = ports[size_t(i)].sim->settingsMemory(0, 64);
        names << ports[size_t(i)].sim->portPath();
    }
    const QString report
        = scratch.filePath(QStringLiteral("report-%1%2.jsonl").arg(swap ? "s" : "c").arg(count));
    QProcess station;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUELLIN_PORTS"), names.join(QLatin1Char(',')));
    env.insert(QStringLiteral("XDG_DATA_HOME"), scratch.filePath(QStringLiteral("data")));
    station.setProcessEnvironment(env);
    station.setStandardOutputFile(QProcess::nullDevice());
    station.setStandardErrorFile(QProcess::nullDevice());
    station.start(QStringLiteral(QUELLIN_CLI_PATH),
        { QStringLiteral("station"), profile, QStringLiteral("--report"), report });
    if (!station.waitForStarted(30000))
        return {};

    QElapsedTimer clock;
    clock.start();
    QFile lines(report);
    QByteArray pending; // a line not yet complete
    int failed = 0;
    bool done = false;
    while (!done && clock.elapsed() < 60000LL * units) {
        QThread::msleep(2);
        for (int i = 0; i < count; ++i) {
            PortRun &port = ports[size_t(i)];
            if (port.swapDueMs >= 0 && clock.elapsed() >= port.swapDueMs) {
                port.swapDueMs = -1;
                swapNewUnit(port, i);
            }
        }
        if (!lines.isOpen() && !lines.open(QIODevice::ReadOnly))
            continue;
        pending += lines.readAll();
        while (pending.contains('\n')) {
            const int end = int(pending.indexOf('\n'));
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            failed += line.contains("\"result\":\"failed\"") ? 1 : 0;
            for (int i = 0; i < count; ++i) {
                PortRun &port = ports[size_t(i)];
                if (!line.contains(("\"port\":\"" + port.sim->portPath() + "\"").toUtf8()))
                    continue;
                port.doneMs << clock.elapsed();
                port.wireMs << wireSpan(*port.sim, swap);
                ++port.units;
                if (swap) {
                    // The unit stays a while, then the next takes its place.
                    port.swapDueMs = clock.elapsed() + SwapHoldMs;
                    continue;
                }
                // The unit leaves and the next one is plugged in at once.
                port.sim->unplug();
                plugNewUnit(port, i);
                port.sim->replug();
            }
        }
        done = true;
        for (const PortRun &port : ports)
            done = done && port.units >= units;
    }
    ::kill(pid_t(station.processId()), SIGINT);
    station.waitForFinished(60000);

    Figures figures;
    figures.ok = done && failed == 0;
    double cycles = 0, wires = 0;
    int cycleCount = 0, wireCount = 0;
    for (const PortRun &port : ports) {
        // The first unit waits for the station's start: steady cycles only.
        for (int u = 1; u < port.doneMs.size(); ++u) {
            cycles += port.doneMs.at(u) - port.doneMs.at(u - 1);
            ++cycleCount;
        }
        for (qint64 wire : port.wireMs) {
            wires += wire;
            ++wireCount;
        }
    }
    figures.cycleS = cycleCount ? cycles / cycleCount / 1000.0 : 0;
    figures.wireS = wireCount ? wires / wireCount / 1000.0 : 0;
    if (!figures.ok)
        std::fprintf(stderr, "  %d port(s): %s, %d failed\n", count,
            done ? "all units done" : "units missing", failed);
    for (PortRun &port : ports)
        port.sim->stop();
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int units = 4;
    QList<int> counts { 1, 4, 8 };
    const QStringList args = app.arguments();
    units = CliBench::number(args, QStringLiteral("--units"), units, 2);
    counts = CliBench::counts(args, counts);

    QTemporaryDir scratch;
    const QString profile = scratch.filePath(QStringLiteral("settings.json"));
    QString error;
    if (!CliBench::writeChangedSettings(profile, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }

    const QString mode = CliBench::option(args, QStringLiteral("--mode"));
    for (const bool swap : { false, true }) {
        if ((swap && mode == QLatin1String("plug")) || (!swap && mode == QLatin1String("swap")))
            continue;
        if (swap)
            std::printf("quellin-cli station: %d unit(s) per port swapped on ports that stay "
                        "(each stays %.1f s, then %.1f s of silence)\n",
                units, SwapHoldMs / 1000.0, SwapSilentMs / 1000.0);
        else
            std::printf("quellin-cli station: %d unit(s) per port plugged in turn\n", units);
        // What the fixture itself takes per unit beside the wire.
        const double fixtureS = swap ? (SwapHoldMs + SwapSilentMs) / 1000.0 : 0;
        double oneCycle = 0;
        for (int count : qAsConst(counts)) {
            const Figures f = runStation(count, units, swap, scratch, profile);
            if (count == 1)
                oneCycle = f.cycleS;
            const double perHour = f.cycleS > 0 ? 3600 / f.cycleS : 0;
            const double allowed = f.wireS > 0 ? 3600 / (f.wireS + fixtureS) : 0;
            std::printf("  %d port(s): cycle %.2f s per unit and port, wire %.2f s%s: %.0f "
                        "units/h per port of %.0f the wire allows = %.3f (target >= 0.95)%s%s\n",
                count, f.cycleS, f.wireS,
                swap ? qPrintable(
                    QStringLiteral(" from the answered V + swap %1 s").arg(fixtureS, 0, 'f', 2))
                     : "",
                perHour, allowed, allowed > 0 ? perHour / allowed : 0,
                oneCycle > 0 && count != 1
                    ? qPrintable(QStringLiteral("; cycle vs 1 port %1 (target <= 1.05)")
                                     .arg(f.cycleS / oneCycle, 0, 'f', 3))
                    : "",
                f.ok ? "" : "  (FAILURES)");
            std::fflush(stdout);
        }
    }
    return 0;
}
