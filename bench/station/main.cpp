// bench_station: how fast quellin-cli station configures units plugged in
// in turn. On each of N simulated ports a unit is plugged in; as soon as its
// report line is there it is unplugged and the next unit (another serial
// number, the demo's settings) is plugged in at once. Per port it prints
// the cycle from one unit's report line to the next, the wire time of one
// unit (from the start of the probe, 550 ms before its "V", to the last byte
// of the read after writing, in the simulator's transcript), units per
// hour against what that
// wire time allows (target at least 0.95), and each port's cycle with N
// ports against 1 (target at most 1.05). Asserts nothing.
//   bench_station [--units N] [--counts 1,4,8]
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

struct PortRun {
    std::unique_ptr<ControllerSimulator> sim;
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

void plugNewUnit(PortRun &port, int portIndex)
{
    port.sim->loadMemoryFile(QStringLiteral(QUELLIN_SIM_DEMO_MEMORY));
    const int n = portIndex * 100 + port.serial++;
    port.sim->setIdMemory(14,
        QByteArray("LQ") + char('0' + n / 1000 % 10) + char('0' + n / 100 % 10)
            + char('0' + n / 10 % 10) + char('0' + n % 10));
    port.sim->clearTranscript();
}

// The probe holds the port 100 ms, the 150 ms break and 300 ms before its
// "V", the first byte the transcript has.
constexpr qint64 ProbeLeadInMs = 100 + 150 + 300;

qint64 wireSpan(const ControllerSimulator &sim)
{
    const QList<ControllerSimulator::Event> events = sim.transcript();
    if (events.isEmpty())
        return 0;
    return ProbeLeadInMs + events.last().ms - events.first().ms;
}

Figures runStation(int count, int units, const QTemporaryDir &scratch, const QString &profile)
{
    std::vector<PortRun> ports(static_cast<size_t>(count));
    QStringList names;
    for (int i = 0; i < count; ++i) {
        ports[size_t(i)].sim = std::make_unique<ControllerSimulator>(
            scratch.filePath(QStringLiteral("c%1-p%2").arg(count).arg(i)));
        if (!ports[size_t(i)].sim->start()) {
            std::fprintf(stderr, "simulator: %s\n", qPrintable(ports[size_t(i)].sim->lastError()));
            return {};
        }
        plugNewUnit(ports[size_t(i)], i);
        names << ports[size_t(i)].sim->portPath();
    }
    const QString report = scratch.filePath(QStringLiteral("report-%1.jsonl").arg(count));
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
                port.wireMs << wireSpan(*port.sim);
                ++port.units;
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

    std::printf("quellin-cli station: %d unit(s) per port plugged in turn\n", units);
    double oneCycle = 0;
    for (int count : qAsConst(counts)) {
        const Figures f = runStation(count, units, scratch, profile);
        if (count == 1)
            oneCycle = f.cycleS;
        const double perHour = f.cycleS > 0 ? 3600 / f.cycleS : 0;
        const double allowed = f.wireS > 0 ? 3600 / f.wireS : 0;
        std::printf("  %d port(s): cycle %.2f s per unit and port, wire %.2f s: %.0f units/h per "
                    "port of %.0f the wire allows = %.3f (target >= 0.95)%s%s\n",
            count, f.cycleS, f.wireS, perHour, allowed, allowed > 0 ? perHour / allowed : 0,
            oneCycle > 0 && count != 1
                ? qPrintable(QStringLiteral("; cycle vs 1 port %1 (target <= 1.05)")
                                 .arg(f.cycleS / oneCycle, 0, 'f', 3))
                : "",
            f.ok ? "" : "  (FAILURES)");
        std::fflush(stdout);
    }
    return 0;
}
