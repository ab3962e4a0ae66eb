/*
 * Runs a ser2net child process that serves one device over RFC 2217 on the loopback address.
 * Starting it writes a YAML configuration, forks and executes the program, then polls the kernel's
 * socket table until the port is listening. The process id is the shared state: zero means no
 * child, and the liveness check clears it when it reaps an exited one. Starting, polling and
 * stopping all go through that check, so they also collect the child's exit status.
 */
#include "Ser2netServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

// Port 0 lets the kernel choose a free port. The probe closes on return, which releases the number
// for ser2net but also lets another process take it first. Returns 0 when listening fails.
quint16 freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

} // namespace

Ser2netServer::~Ser2netServer()
{
    stop();
}

QString Ser2netServer::program()
{
    QString path = QStandardPaths::findExecutable(QStringLiteral("ser2net"));
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(
            QStringLiteral("ser2net"), { QStringLiteral("/usr/sbin"), QStringLiteral("/sbin") });
    return path;
}

QString Ser2netServer::portName() const
{
    return QStringLiteral("rfc2217://127.0.0.1:%1").arg(tcpPort);
}

// The table holds address and port in hexadecimal, the port padded to four digits: port 5000 is
// looked up as "0100007F:1388", port 80 as "0100007F:0050".
bool Ser2netServer::listening() const
{
    // Asked of the kernel, not by connecting: a connection would open the
    // device.
    const QByteArray wanted = QByteArray("0100007F:")
        + QByteArray::number(tcpPort, 16).toUpper().rightJustified(4, '0');
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Field 1 is the local address and field 3 the socket state, where 0A means LISTEN. A
        // connection on the same port has another state and does not count.
        if (fields.size() > 3 && fields.at(1) == wanted && fields.at(3) == "0A")
            return true;
    }
    return false;
}

bool Ser2netServer::start(const QString &device, quint16 port)
{
    stop();
    const QString ser2net = program();
    if (ser2net.isEmpty() || !dir.isValid()) {
        error = QStringLiteral("ser2net is not installed");
        return false;
    }
    // A free port may be taken between the look and the start: a few tries.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // A port given by the caller is kept for all five tries; otherwise each try looks for a
        // new one.
        tcpPort = port != 0 ? port : freeLoopbackPort();
        const QString config = dir.filePath(QStringLiteral("ser2net.yaml"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            error = file.errorString();
            return false;
        }
        file.write(QStringLiteral("connection: &controller\n"
                                  "  accepter: telnet(rfc2217),tcp(nodelay),127.0.0.1,%1\n"
                                  "  connector: serialdev,%2,38400n81,local\n"
                                  "  options:\n"
                                  "    chardelay: false\n")
                       .arg(tcpPort)
                       .arg(device)
                       .toUtf8());
        file.close();
        const QList<QByteArray> args { ser2net.toLocal8Bit(), "-n", "-u", "-c",
            config.toLocal8Bit(), "-P", dir.filePath(QStringLiteral("ser2net.pid")).toLocal8Bit() };
        // The pointers refer to the buffers of `args`, which must stay alive and unchanged until
        // the exec. The array is built before the fork because it allocates, and exec needs the
        // closing null.
        std::vector<char *> argv;
        for (const QByteArray &a : args)
            argv.push_back(const_cast<char *>(a.constData()));
        argv.push_back(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            // Only what is safe after a fork: no allocation from here on.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        if (child < 0) {
            error = QStringLiteral("fork failed");
            return false;
        }
        pid = child;
        QElapsedTimer clock;
        clock.start();
        // A child that exits early, for instance because the port was taken, ends this loop at
        // once, so the next try does not wait out the five seconds.
        while (isRunning() && clock.elapsed() < 5000) {
            if (listening())
                return true;
            QThread::msleep(10);
        }
        error = QStringLiteral("ser2net did not listen on 127.0.0.1:%1").arg(tcpPort);
        stop();
    }
    return false;
}

// With WNOHANG, waitpid returns 0 only while the child still runs. Any other result means it is
// gone, so the id is cleared and no later signal can reach a process that reuses the number.
bool Ser2netServer::isRunning()
{
    if (pid == 0)
        return false;
    int status = 0;
    if (::waitpid(pid_t(pid), &status, WNOHANG) == 0)
        return true;
    pid = 0;
    return false;
}

void Ser2netServer::stop()
{
    if (!isRunning())
        return;
    // A signal sent from another thread may have ended it already.
    ::kill(pid_t(pid), SIGTERM);
    QElapsedTimer clock;
    clock.start();
    while (isRunning() && clock.elapsed() < 5000)
        QThread::msleep(5);
    // Still alive after five seconds of SIGTERM: SIGKILL cannot be ignored, so the blocking wait
    // that reaps it comes to an end.
    if (isRunning()) {
        ::kill(pid_t(pid), SIGKILL);
        ::waitpid(pid_t(pid), nullptr, 0);
        pid = 0;
    }
}
