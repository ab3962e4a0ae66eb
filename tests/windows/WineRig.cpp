/*
 * Prepares a private Wine prefix and runs Windows programs in it through a wrapper script,
 * collecting exit state and output. Preparation must come first: it sets the program folder and
 * the prefix path that later calls build on. Test programs and Wine's own tools take separate
 * routes to the script but share the same bounded wait, which turns a process into a result
 * record. Failures of preparation or of a server restart leave their text in one shared message.
 */
#include "WineRig.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <csignal>

// Standard output is given whole, but only the last 4000 bytes of the error output are kept, so
// the end of a long log is what remains.
QByteArray WineRun::describe() const
{
    QByteArray text = !finished ? QByteArray("did not end in time (killed)")
        : crashed               ? QByteArray("ended by a signal")
                                : "exit code " + QByteArray::number(exitCode);
    return text + "\n--- stdout:\n" + out + "\n--- stderr:\n" + err.right(4000);
}

WineRig::WineRig() = default;

// The server is ended in the destructor's body, while the scratch folder still exists; the
// members, and the folder with them, are destroyed afterwards. An empty prefix path means that
// preparation never got as far as a server.
WineRig::~WineRig()
{
    if (!prefixDir.isEmpty())
        tool({ QStringLiteral("wineserver"), QStringLiteral("-k") }, 30000);
}

QString WineRig::distFolder()
{
    return qEnvironmentVariable("QUELLIN_WINDOWS_DIST");
}

// Exactly one match is required: with none, or with two builds side by side, the result is empty
// rather than an arbitrary choice.
static QString onlyFile(const QString &folder, const QString &pattern)
{
    const QStringList found = QDir(folder).entryList({ pattern }, QDir::Files);
    return found.size() == 1 ? QDir(folder).filePath(found.first()) : QString();
}

QString WineRig::zipFile()
{
    return onlyFile(distFolder(), QStringLiteral("quellin-configurator-*-windows-x64.zip"));
}

QString WineRig::installerFile()
{
    return onlyFile(distFolder(), QStringLiteral("quellin-configurator-*-windows-x64-setup.exe"));
}

QString WineRig::wineRunScript() const
{
    return QStringLiteral(QUELLIN_SOURCE_DIR "/tools/windows/wine-run.sh");
}

bool WineRig::prepare(bool unpackZip)
{
    if (!scratch.isValid()) {
        problem = QStringLiteral("no temporary folder");
        return false;
    }
    if (unpackZip) {
        const QString zip = zipFile();
        if (zip.isEmpty()) {
            problem = QStringLiteral("no zip of the Windows build in QUELLIN_WINDOWS_DIST='%1' "
                                     "(tools/windows.sh makes it)")
                          .arg(distFolder());
            return false;
        }
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"),
            { QStringLiteral("-q"), zip, QStringLiteral("-d"), scratch.filePath("zip") });
        if (!unzip.waitForFinished(120000) || unzip.exitCode() != 0) {
            problem = QStringLiteral("unzip failed: ")
                + QString::fromLocal8Bit(unzip.readAllStandardError());
            return false;
        }
        // completeBaseName drops only the last suffix, so dots in a version survive:
        // "quellin-configurator-1.2-windows-x64.zip" gives the folder
        // "quellin-configurator-1.2-windows-x64".
        programs = scratch.filePath(QStringLiteral("zip/") + QFileInfo(zip).completeBaseName());
        if (!QFileInfo(programs + QStringLiteral("/quellin-cli.exe")).isFile()) {
            problem = QStringLiteral("the zip has no top folder %1 with quellin-cli.exe")
                          .arg(QFileInfo(zip).completeBaseName());
            return false;
        }
    }
    // The path is set before any Wine command, since each one passes it to the script, and the
    // destructor uses it to decide whether there is a server to end.
    prefixDir = scratch.filePath(QStringLiteral("prefix"));
    QDir().mkpath(prefixDir);
    return restartServer(QStringLiteral("--init"));
}

bool WineRig::restartServer(const QString &bootMode, const QProcessEnvironment &extra)
{
    // One wineserver that stays while the test runs its programs one after
    // another: Wine's services then start once, by wineboot, before any
    // program of the test. Started anew by a program, they could hang that
    // program's start (seen once in a few runs). It ends with the destructor,
    // or two minutes after its last program if the test was killed.
    tool({ QStringLiteral("wineserver"), QStringLiteral("-k") }, 30000);
    const WineRun server
        = tool({ QStringLiteral("wineserver"), QStringLiteral("--persistent=120") });
    if (!server.finished || server.exitCode != 0) {
        problem = QStringLiteral("wineserver did not start: ")
            + QString::fromLocal8Bit(server.describe());
        return false;
    }
    QStringList boot { QStringLiteral("wine64"), QStringLiteral("wineboot") };
    if (!bootMode.isEmpty())
        boot << bootMode;
    const WineRun booted = tool(boot, 180000, extra);
    // An exit code of 0 is not enough: the prefix must also hold its drive_c/windows folder.
    if (!booted.finished || booted.exitCode != 0 || !QFileInfo(driveC("windows")).isDir()) {
        problem = QStringLiteral("wineboot failed in %1: %2")
                      .arg(prefixDir, QString::fromLocal8Bit(booted.describe()));
        return false;
    }
    return true;
}

QString WineRig::driveC(const QString &relative) const
{
    return prefixDir + QStringLiteral("/drive_c/") + relative;
}

QString WineRig::appData() const
{
    return driveC(QStringLiteral("users/%1/AppData/Roaming")
                      .arg(qEnvironmentVariable("USER", QStringLiteral("root"))));
}

QString WineRig::localAppData() const
{
    return driveC(QStringLiteral("users/%1/AppData/Local")
                      .arg(qEnvironmentVariable("USER", QStringLiteral("root"))));
}

// For example, "/tmp/a/b.exe" becomes "Z:\tmp\a\b.exe". A relative path is first made absolute
// against the current directory.
QString WineRig::windowsPath(const QString &unixPath)
{
    return QStringLiteral("Z:")
        + QFileInfo(unixPath).absoluteFilePath().replace(QLatin1Char('/'), QLatin1Char('\\'));
}

std::unique_ptr<QProcess> WineRig::start(const QString &program, const QStringList &arguments,
    const QString &ports, bool systemPorts, const QProcessEnvironment &extra) const
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A value inherited from the caller's environment is dropped first, so the variable is set
    // only by `ports` or `extra`. A null `ports` leaves it unset, while an empty but non-null
    // string sets it to empty.
    env.remove(QStringLiteral("QUELLIN_PORTS"));
    if (!ports.isNull())
        env.insert(QStringLiteral("QUELLIN_PORTS"), ports);
    // The programs speak English whatever the machine's locale.
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    // Inserted last, so the caller's entries win over the port list and the locale set above.
    env.insert(extra);
    process->setProcessEnvironment(env);
    QStringList command;
    if (systemPorts)
        command << QStringLiteral("--system-ports");
    // A name with a slash or backslash is passed on as it stands; a bare one such as
    // "quellin-cli.exe" is looked up in the unpacked folder and turned into a Z: path.
    const QString exe = program.contains(QLatin1Char('\\')) || program.contains(QLatin1Char('/'))
        ? program
        : windowsPath(programs + QLatin1Char('/') + program);
    // The script's own option, when present, comes before the prefix; what follows the prefix is
    // the command to run.
    command << prefixDir << QStringLiteral("wine64") << exe << arguments;
    process->start(wineRunScript(), command);
    return process;
}

// Kills the process after a timeout and then waits up to ten seconds more, so that what it printed
// before can still be read. A process that could not be started also comes back as not finished.
WineRun WineRig::finish(QProcess &process, int timeoutMs)
{
    WineRun run;
    run.finished = process.waitForFinished(timeoutMs);
    if (!run.finished) {
        process.kill();
        process.waitForFinished(10000);
    }
    run.crashed = run.finished && process.exitStatus() == QProcess::CrashExit;
    // The code is meaningful only after a normal exit; a timeout or a crash gives -1.
    run.exitCode = run.finished && !run.crashed ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// At most two starts, each with the full timeout, so a call with 120000 ms can take about four
// minutes. Only a run that timed out in silence is repeated; a crash or a nonzero exit code is
// returned at once. If the second start hangs too, its result is returned as it is.
WineRun WineRig::run(const QString &program, const QStringList &arguments, const QString &ports,
    int timeoutMs, bool systemPorts, const QProcessEnvironment &extra) const
{
    WineRun result;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const std::unique_ptr<QProcess> process
            = start(program, arguments, ports, systemPorts, extra);
        result = finish(*process, timeoutMs);
        if (!startHung(result))
            break;
        qWarning(
            "Wine hung in starting %s (it printed nothing): started again", qPrintable(program));
    }
    return result;
}

bool WineRig::startHung(const WineRun &run)
{
    // Wine's loader, now and then, stops in a program's start before any of
    // its code ran: nothing printed, no byte sent. A program of ours that
    // hangs after it printed its result is never taken for it.
    return !run.finished && run.out.isEmpty() && run.err.isEmpty();
}

// Runs the command as given, without the program lookup or the second start that test programs
// get. The port list is "none" unless `extra` replaces it, and this object's prefix is always the
// script's first argument.
WineRun WineRig::tool(
    const QStringList &command, int timeoutMs, const QProcessEnvironment &extra) const
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUELLIN_PORTS"), QStringLiteral("none"));
    env.insert(extra);
    process.setProcessEnvironment(env);
    process.start(wineRunScript(), QStringList { prefixDir } + command);
    return finish(process, timeoutMs);
}
