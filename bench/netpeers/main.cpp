// bench_netpeers: what a hostile network peer costs quellin-cli in memory.
// Runs `quellin-cli read --port rfc2217://...` once through a real ser2net
// in front of the simulated controller (the normal read), then against each
// fake peer of HostilePeer (flood, endless subnegotiation, endless answers,
// a peer that never reads, a flood after the open, option noise), and prints each run's
// peak resident memory (the child's ru_maxrss from wait4), its difference
// to the normal read (goal: under +16 MB), its exit code, its time and what
// the peer managed to send. Asserts nothing.
//   bench_netpeers [--limit-mb N]   (what each peer sends at most; 1024)
#include "ControllerSimulator.h"
#include "HostilePeer.h"
#include "Ser2netServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

struct Run {
    double peakMb = 0;
    int exitCode = -1;
    double seconds = 0;
};

// One quellin-cli read of `port`, its output to a scratch file.
Run readOnce(const QString &port, const QTemporaryDir &scratch)
{
    const QByteArray ports = "QUELLIN_PORTS=" + port.toLocal8Bit();
    const QByteArray data
        = "XDG_DATA_HOME=" + scratch.filePath(QStringLiteral("data")).toLocal8Bit();
    const QByteArray out = scratch.filePath(QStringLiteral("read.json")).toLocal8Bit();
    const QByteArray portArg = port.toLocal8Bit();
    std::vector<const char *> argv { QUELLIN_CLI_PATH, "read", "--port", portArg.constData(), "-o",
        out.constData(), "--timeout", "5", nullptr };
    std::vector<const char *> envp { ports.constData(), data.constData() };
    // The allocator's own settings reach the child, for runs that look into
    // where its memory goes.
    const QByteArray arenas = "MALLOC_ARENA_MAX=" + qgetenv("MALLOC_ARENA_MAX");
    if (qEnvironmentVariableIsSet("MALLOC_ARENA_MAX"))
        envp.push_back(arenas.constData());
    envp.push_back(nullptr);
    QElapsedTimer clock;
    clock.start();
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execve(argv[0], const_cast<char *const *>(argv.data()),
            const_cast<char *const *>(envp.data()));
        ::_exit(127);
    }
    Run run;
    if (child < 0)
        return run;
    int status = 0;
    rusage usage {};
    if (::wait4(child, &status, 0, &usage) != child)
        return run;
    run.seconds = clock.elapsed() / 1000.0;
    run.peakMb = usage.ru_maxrss / 1024.0; // kilobytes on Linux
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    qint64 limitMb = 1024;
    const int at = int(args.indexOf(QStringLiteral("--limit-mb")));
    if (at > 0 && at + 1 < args.size())
        limitMb = qMax(1, args.at(at + 1).toInt());
    QTemporaryDir scratch;
    if (!scratch.isValid() || Ser2netServer::program().isEmpty()) {
        std::fprintf(stderr, "bench_netpeers: needs a scratch folder and ser2net\n");
        return 1;
    }

    ControllerSimulator sim(scratch.filePath(QStringLiteral("sim")));
    if (!sim.start()) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(sim.lastError()));
        return 1;
    }
    sim.loadMemoryFile(QStringLiteral(QUELLIN_SIM_DEMO_MEMORY));
    Ser2netServer server;
    if (!server.start(sim.devicePath())) {
        std::fprintf(stderr, "ser2net: %s\n", qPrintable(server.lastError()));
        return 1;
    }
    std::printf("quellin-cli read over rfc2217:// on 127.0.0.1, peak resident memory "
                "(goal: under +16 MB over the normal read)\n");
    std::printf("%-24s %10s %10s %6s %8s %12s\n", "peer", "peak MB", "over MB", "exit", "time s",
        "peer sent MB");
    const Run normal = readOnce(server.portName(), scratch);
    std::printf("%-24s %10.1f %10s %6d %8.2f %12s\n", "normal (ser2net)", normal.peakMb, "",
        normal.exitCode, normal.seconds, "");
    server.stop();
    sim.stop();

    for (const HostilePeer::Kind kind :
        { HostilePeer::Kind::Flood, HostilePeer::Kind::EndlessSubnegotiation,
            HostilePeer::Kind::EndlessAnswers, HostilePeer::Kind::NeverReads,
            HostilePeer::Kind::FloodAfterOpen, HostilePeer::Kind::OptionNoise }) {
        HostilePeer peer(kind, limitMb << 20);
        if (!peer.start()) {
            std::fprintf(stderr, "%s: cannot listen\n", qPrintable(HostilePeer::kindName(kind)));
            continue;
        }
        const Run run = readOnce(peer.portName(), scratch);
        std::printf("%-24s %10.1f %+10.1f %6d %8.2f %12.1f\n",
            qPrintable(HostilePeer::kindName(kind)), run.peakMb, run.peakMb - normal.peakMb,
            run.exitCode, run.seconds, peer.sent() / 1048576.0);
        std::fflush(stdout);
    }
    return 0;
}
