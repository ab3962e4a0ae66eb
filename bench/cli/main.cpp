// bench_cli: how quellin-cli scales over controllers. Writes one settings
// file to 1, 4 and 8 simulated controllers at once (write --all), each
// count several times, and prints the wall time, its ratio to one
// controller (target: 8 at most 1.15 times 1) and the tool's CPU time per
// controller (getrusage of the finished child; the simulators run in this
// process and are not counted). Asserts nothing.
//   bench_cli [--rounds N] [--counts 1,4,8]
#include "CliBenchSetup.h"
#include "ControllerSimulator.h"
#include "SettingsFile.h"
#include "SettingsMap.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace
{

// Sums user and system time over the child processes this process has already waited for. The
// total only grows and leaves out a child that is still running, so a caller takes the difference
// of two readings, the second after its child has ended.
double childCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    // Microseconds are added before dividing: 1 s user, 0 s system and 250000 + 500000 µs give
    // 1.75.
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The defaults describe a failed round, which is what writeTo returns when a simulator does not
// start.
struct Round {
    double wallS = 0;
    double cpuS = 0;
    bool ok = false;
};

// Starts `count` simulators, lets a single process of the tool write to all of them, and judges
// the round by the exit code and the results in its output.
Round writeTo(int count, const QTemporaryDir &scratch, const QString &file, int round)
{
    std::vector<std::unique_ptr<ControllerSimulator>> sims;
    QStringList ports;
    for (int i = 0; i < count; ++i) {
        // Round, count and index all go into the path ("r0-c4-p3"), as every simulator of the run
        // shares one scratch folder.
        auto sim = std::make_unique<ControllerSimulator>(
            scratch.filePath(QStringLiteral("r%1-c%2-p%3").arg(round).arg(count).arg(i)));
        if (!sim->start()) {
            std::fprintf(stderr, "simulator: %s\n", qPrintable(sim->lastError()));
            return {};
        }
        sim->loadMemoryFile(QStringLiteral(QUELLIN_SIM_DEMO_MEMORY));
        // The last two characters are the index in decimal, 12 giving "LQ7012", so controllers of
        // one round differ in serial number and do not queue on one backup folder. Two digits
        // suffice because counts stop at 64.
        sim->setIdMemory(14, QByteArray("LQ70") + char('0' + i / 10) + char('0' + i % 10));
        ports << sim->portPath();
        // `sim` is null after the move, so the port path is taken before it.
        sims.push_back(std::move(sim));
    }
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUELLIN_PORTS"), ports.join(QLatin1Char(',')));
    env.insert(QStringLiteral("XDG_DATA_HOME"), scratch.filePath(QStringLiteral("data")));
    cli.setProcessEnvironment(env);
    cli.setStandardErrorFile(QProcess::nullDevice());

    Round result;
    const double cpuBefore = childCpuSeconds();
    QElapsedTimer clock;
    // Started before the process, so the wall time includes launching the tool.
    clock.start();
    cli.start(QStringLiteral(QUELLIN_CLI_PATH),
        // --full: each round writes the whole block, not what the last one left.
        { QStringLiteral("write"), file, QStringLiteral("--all"), QStringLiteral("--full"),
            QStringLiteral("--json") });
    // Waits at most ten minutes. It also reaps the child, without which the CPU reading below
    // would not include it.
    const bool finished = cli.waitForFinished(600000);
    result.wallS = clock.elapsed() / 1000.0;
    result.cpuS = childCpuSeconds() - cpuBefore;
    const QByteArray out = cli.readAllStandardOutput();
    // The exit status means something only once the process has finished. The search text has no
    // space after the colon, so it depends on compact JSON; with 4 controllers, 3 matches fail the
    // round.
    result.ok = finished && cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 0
        && out.count("\"result\":\"ok\"") == count;
    if (!result.ok)
        std::fprintf(stderr, "  %d controller(s): exit %s, %lld of them written\n", count,
            cli.exitStatus() == QProcess::NormalExit ? qPrintable(QString::number(cli.exitCode()))
                                                     : "by a crash",
            qlonglong(out.count("\"result\":\"ok\"")));
    // Stopped only after both times are taken, so shutting down costs the measurement nothing.
    for (auto &sim : sims)
        sim->stop();
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int rounds = 3;
    QList<int> counts { 1, 4, 8 };
    const QStringList args = app.arguments();
    rounds = CliBench::number(args, QStringLiteral("--rounds"), rounds, 1);
    counts = CliBench::counts(args, counts);

    QTemporaryDir scratch;
    const QString file = scratch.filePath(QStringLiteral("settings.json"));
    QString error;
    if (!CliBench::writeChangedSettings(file, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }

    std::printf("quellin-cli write --all: %d round(s) per count\n", rounds);
    // Stays 0 until a count of 1 has been measured, so the order matters: "--counts 4,1,8" prints
    // a ratio for 8 but none for 4.
    double oneWall = 0;
    for (int count : qAsConst(counts)) {
        double wall = 0, cpu = 0;
        int good = 0;
        QStringList walls;
        for (int r = 0; r < rounds; ++r) {
            const Round round = writeTo(count, scratch, file, r);
            walls << QString::number(round.wallS, 'f', 2);
            wall += round.wallS;
            cpu += round.cpuS;
            // Failed rounds enter the sums as well; this tally is what shows them in the printed
            // line.
            good += round.ok ? 1 : 0;
        }
        wall /= rounds;
        cpu /= rounds;
        if (count == 1)
            oneWall = wall;
        // With means of 2.00 s for one controller and 2.30 s for eight, the ratio reads 1.150.
        std::printf("  %d controller(s): wall %s s (mean %.2f s)%s  CPU %.3f s, %.3f s per "
                    "controller  %d/%d rounds all written%s\n",
            count, qPrintable(walls.join(QStringLiteral(", "))), wall,
            oneWall > 0 && count != 1
                ? qPrintable(QStringLiteral("  ratio to 1: %1").arg(wall / oneWall, 0, 'f', 3))
                : "",
            cpu, cpu / count, good, rounds, good == rounds ? "" : "  (FAILURES)");
    }
    if (oneWall > 0 && counts.contains(8) && counts.contains(1))
        std::printf("  target: 8 controllers at most 1.15 x the wall time of 1\n");
    // Failed rounds do not change the exit code; they appear only in the output.
    return 0;
}
