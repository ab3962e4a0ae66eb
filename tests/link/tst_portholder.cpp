// Which program holds a port: found in a folder laid out as /proc, and for
// real on Linux: a pseudo-terminal held open (exclusively) by a child
// process is named with that process, by the function and by quellin-cli
// list, and the status line's text names it.
#include "FeatureTexts.h"
#include "PortHolder.h"
#include "SearchState.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace
{

// A process of a fake /proc: its name and the files its descriptors open.
struct FakeProcess {
    qint64 pid;
    QString name;
    QStringList opened;
};

bool makeProc(const QString &root, const QList<FakeProcess> &processes)
{
    for (const FakeProcess &p : processes) {
        const QString folder = root + QLatin1Char('/') + QString::number(p.pid);
        if (!QDir().mkpath(folder + QStringLiteral("/fd")))
            return false;
        QFile comm(folder + QStringLiteral("/comm"));
        if (!comm.open(QIODevice::WriteOnly))
            return false;
        comm.write(p.name.toUtf8() + '\n');
        for (int fd = 0; fd < p.opened.size(); ++fd)
            if (!QFile::link(
                    p.opened.at(fd), folder + QStringLiteral("/fd/") + QString::number(fd)))
                return false;
    }
    return true;
}

// A child process that holds the pseudo-terminal `path` open in exclusive
// mode, named `name`, until it is ended.
pid_t holdInChild(const QByteArray &path, const char *name)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::prctl(PR_SET_NAME, name);
        const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY);
        if (fd >= 0)
            ::ioctl(fd, TIOCEXCL);
        const char byte = fd >= 0 ? 'y' : 'n';
        (void)!::write(ready[1], &byte, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    const bool held = child > 0 && ::read(ready[0], &byte, 1) == 1 && byte == 'y';
    ::close(ready[0]);
    if (!held && child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

// Runs `quellin-cli list --timeout 3` on the one port `path`, in a child
// without CAP_SYS_ADMIN; its standard output and *exitCode.
QByteArray listPorts(const QByteArray &path, int *exitCode)
{
    QTemporaryDir data;
    const QByteArray ports = "QUELLIN_PORTS=" + path;
    const QByteArray home = "XDG_DATA_HOME=" + data.path().toLocal8Bit();
    const char *const argv[] = { QUELLIN_CLI_PATH, "list", "--timeout", "3", nullptr };
    // A sanitizer's settings reach the tool built with it.
    const QByteArray tsan = "TSAN_OPTIONS=" + qgetenv("TSAN_OPTIONS");
    const QByteArray asan = "ASAN_OPTIONS=" + qgetenv("ASAN_OPTIONS");
    const char *const envp[]
        = { ports.constData(), home.constData(), tsan.constData(), asan.constData(), nullptr };
    int output[2];
    if (::pipe(output) != 0)
        return QByteArray();
    // Everything the child needs is made before the fork: no allocation after it.
    const pid_t cli = ::fork();
    if (cli == 0) {
        ::prctl(PR_CAPBSET_DROP, CAP_SYS_ADMIN);
        ::dup2(output[1], 1);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 2);
        ::execve(argv[0], const_cast<char *const *>(argv), const_cast<char *const *>(envp));
        ::_exit(127);
    }
    ::close(output[1]);
    QByteArray out;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(output[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, int(n));
    ::close(output[0]);
    int status = 0;
    if (cli > 0 && ::waitpid(cli, &status, 0) == cli && WIFEXITED(status))
        *exitCode = WEXITSTATUS(status);
    return out;
}

} // namespace

class TestPortHolder : public QObject
{
    Q_OBJECT
private slots:
    void inAProcFolder_data();
    void inAProcFolder();
    void heldByAChildProcess();
};

void TestPortHolder::inAProcFolder_data()
{
    QTest::addColumn<QList<FakeProcess>>("processes");
    QTest::addColumn<QString>("described");
    const QString device = QStringLiteral("%device");
    const QString other = QStringLiteral("%other");
    QTest::newRow("none holds it") << QList<FakeProcess> { { 10, "bash", { other } } } << QString();
    QTest::newRow("one") << QList<FakeProcess> { { 10, "bash", { other } },
        { 4321, "minicom", { other, device } } }
                         << QStringLiteral("minicom (PID 4321)");
    // This program itself (PID 99 here) is not another program.
    QTest::newRow("this program left out")
        << QList<FakeProcess> { { 99, "quellin", { device } } } << QString();
    QTest::newRow("two, by PID") << QList<FakeProcess> {
        { 200, "screen", { device } }, { 30, "quellin-sim", { device } }, { 31, "", { device } }
    } << QStringLiteral("quellin-sim (PID 30), ? (PID 31), screen (PID 200)");
}

void TestPortHolder::inAProcFolder()
{
    QFETCH(QList<FakeProcess>, processes);
    QFETCH(QString, described);
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString device = scratch.filePath(QStringLiteral("ttyUSB0"));
    const QString other = scratch.filePath(QStringLiteral("other"));
    for (const QString &file : { device, other }) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    for (FakeProcess &p : processes)
        p.opened.replaceInStrings(QStringLiteral("%device"), device)
            .replaceInStrings(QStringLiteral("%other"), other);
    const QString proc = scratch.filePath(QStringLiteral("proc"));
    QVERIFY(makeProc(proc, processes));
    QCOMPARE(PortHolder::describeIn(proc, device, 99), described);
    // A device that does not exist is held by nobody.
    QCOMPARE(PortHolder::describeIn(proc, device + QStringLiteral("-gone"), 99), QString());
}

void TestPortHolder::heldByAChildProcess()
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
    const QByteArray path = ::ptsname(master);
    QCOMPARE(PortHolder::describe(QString::fromLatin1(path)), QString());

    const pid_t child = holdInChild(path, "portholder");
    QVERIFY(child > 0);
    const QString holder = QStringLiteral("portholder (PID %1)").arg(child);
    QCOMPARE(PortHolder::describe(QString::fromLatin1(path)), holder);
    // The status line's text.
    FeatureTexts::setLanguage(QStringLiteral("en"));
    QCOMPARE(SearchStateText(
                 SearchState { SearchState::Busy, QString::fromLatin1(path), {}, holder, {} }),
        QString::fromLatin1(path) + QStringLiteral(" is in use by ") + holder);

    // quellin-cli list, without the right to pass the exclusive mode by
    // (root has it otherwise). Forked by hand: the thread checker's builds
    // cannot follow QProcess's way of starting a child.
    int exitCode = -1;
    const QByteArray out = listPorts(path, &exitCode);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    QCOMPARE(out, path + "  skipped: in use by " + holder.toUtf8() + "\n");
    QCOMPARE(exitCode, 1);

    // Let go: held by nobody.
    QCOMPARE(PortHolder::describe(QString::fromLatin1(path)), QString());
    ::close(master);
}

QTEST_GUILESS_MAIN(TestPortHolder)
#include "tst_portholder.moc"
