// quellin-sim: runs the simulated controller until SIGINT or SIGTERM.
// Prints the port path on the first line of stdout; with --transcript every
// received and sent chunk goes to stderr.
#include "ControllerSimulator.h"

#include <QStringList>

#include <csignal>
#include <cstdio>
#include <pthread.h>

namespace
{

void usage()
{
    // Goes to stderr because readers of stdout expect the port path there.
    std::fputs(
        "usage: quellin-sim [--link PATH] [--memory FILE] [--probe-reply TEXT] [--transcript]\n"
        "  TEXT may hold \\n, \\r, \\\\ and \\xHH; the default is V1.1\\n\n",
        stderr);
}

// Works in one pass, so an escaped backslash can't start another escape: \\n gives a backslash and
// an n. A backslash at the very end stays as it is.
QByteArray unescape(const QByteArray &text)
{
    QByteArray out;
    for (int i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c != '\\' || i + 1 == text.size()) {
            out.append(c);
            continue;
        }
        const char e = text.at(++i);
        if (e == 'n') {
            out.append('\n');
        } else if (e == 'r') {
            out.append('\r');
        } else if (e == 'x' && i + 2 < text.size()) {
            bool ok = false;
            // Exactly two digits are taken: \x412 gives 'A' followed by '2'.
            const int v = text.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out.append(char(v));
                i += 2;
            } else {
                // Only the \x is put out here; the two characters after it go through the loop as
                // ordinary input.
                out.append("\\x");
            }
        } else {
            out.append(e);
        }
    }
    return out;
}

QByteArray printable(const QByteArray &bytes)
{
    QByteArray out;
    for (const char c : bytes) {
        // Plain char may be signed, which would make bytes above 127 negative. As unsigned, 233
        // prints as \xe9.
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\\')
            out += "\\\\";
        else if (u < 32 || u > 126)
            out += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
        else
            out += c;
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QString link;
    QString memory;
    QByteArray probeReply;
    bool transcript = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg = argv[i];
        // An option that lacks its value falls through to the usage text and exit code 2.
        const bool hasValue = i + 1 < argc;
        if (arg == "--link" && hasValue) {
            link = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == "--memory" && hasValue) {
            memory = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == "--probe-reply" && hasValue) {
            probeReply = unescape(argv[++i]);
        } else if (arg == "--transcript") {
            transcript = true;
        } else {
            usage();
            return arg == "--help" || arg == "-h" ? 0 : 2;
        }
    }

    // The simulator's thread inherits this mask, so the signals reach sigwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    ControllerSimulator sim(link);
    if (!memory.isEmpty()) {
        QString error;
        if (!sim.loadMemoryFile(memory, &error)) {
            std::fprintf(stderr, "quellin-sim: %s\n", error.toLocal8Bit().constData());
            return 1;
        }
    }
    // Empty text, given or by default, keeps the simulator's own reply.
    if (!probeReply.isEmpty())
        sim.setProbeReply(probeReply);
    if (transcript) {
        sim.setEventObserver([](const ControllerSimulator::Event &e) {
            // The line is built whole and written with one call, since this runs on the
            // simulator's thread. "V" received at 12 ms gives "12 host> V".
            const QByteArray line = QByteArray::number(e.ms) + (e.fromHost ? " host> " : " sim> ")
                + printable(e.bytes) + '\n';
            std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        });
    }
    if (!sim.start()) {
        std::fprintf(stderr, "quellin-sim: %s\n", sim.lastError().toLocal8Bit().constData());
        return 1;
    }
    std::printf("%s\n", sim.portPath().toLocal8Bit().constData());
    // Into a pipe stdout is fully buffered, so without the flush a waiting script wouldn't see the
    // path until exit.
    std::fflush(stdout);

    int signal = 0;
    // A signal that came during start-up is still pending, as it was blocked, and ends the wait at
    // once.
    sigwait(&stopSignals, &signal);
    sim.stop();
    return 0;
}
