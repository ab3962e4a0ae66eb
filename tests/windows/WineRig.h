// The Windows build under Wine, as the Wine tests run it: the zip of
// tools/windows.sh unpacked into a temporary folder, a fresh Wine prefix of
// its own (its wineserver ended with it), and every Windows program started
// through tools/windows/wine-run.sh, in a mount namespace whose /dev has no
// serial device. Every run is bounded: a program that does not end within
// its time is killed and the run says what it printed before.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

struct WineRun {
    bool finished = false; // ended within its time
    bool crashed = false; // ended by a signal rather than an exit
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    // For QVERIFY2: how the program ended and what it printed.
    QByteArray describe() const;
};

class WineRig
{
public:
    WineRig();
    ~WineRig();
    WineRig(const WineRig &) = delete;
    WineRig &operator=(const WineRig &) = delete;

    // Unpacks the zip (QUELLIN_WINDOWS_DIST: the folder of the zip and the
    // installer) and makes the prefix; false with error() when either fails.
    bool prepare(bool unpackZip = true);
    QString error() const { return problem; }

    // The dist folder and its files.
    static QString distFolder();
    static QString zipFile();
    static QString installerFile();

    // The unpacked top folder (the portable install) and the prefix.
    QString programFolder() const { return programs; }
    QString prefix() const { return prefixDir; }
    // A file or folder below the prefix's drive C: ("users/root/AppData/...").
    QString driveC(const QString &relative) const;
    // The user's %APPDATA% and %LOCALAPPDATA% in the prefix, as Unix paths.
    QString appData() const;
    QString localAppData() const;
    // A Unix path as a Windows program names it (drive Z: is /).
    static QString windowsPath(const QString &unixPath);

    // Starts `program` (a Windows path or one of the unpacked folder's
    // executables by name) with `arguments`; QUELLIN_PORTS is `ports`
    // (null: left unset, which only `systemPorts` allows).
    std::unique_ptr<QProcess> start(const QString &program, const QStringList &arguments,
        const QString &ports, bool systemPorts = false,
        const QProcessEnvironment &extra = QProcessEnvironment()) const;
    // Waits for a started program, at most `timeoutMs` (then it is killed).
    static WineRun finish(QProcess &process, int timeoutMs);
    // Whether a run that did not end hung in Wine's start of the program
    // (it printed nothing): run() then starts it once more.
    static bool startHung(const WineRun &run);
    WineRun run(const QString &program, const QStringList &arguments, const QString &ports,
        int timeoutMs = 120000, bool systemPorts = false,
        const QProcessEnvironment &extra = QProcessEnvironment()) const;
    // Ends the prefix's wineserver and its programs, and starts a persistent
    // one with Wine's services (wineboot with `bootMode`: "--init" makes the
    // prefix); false with error() when that fails.
    // `extra`: the environment of the services (Wine's desktop keeps the
    // DISPLAY it started with).
    bool restartServer(const QString &bootMode = QString(),
        const QProcessEnvironment &extra = QProcessEnvironment());
    // A Wine tool (wineboot, wineserver, reg) in the prefix.
    WineRun tool(const QStringList &command, int timeoutMs = 120000,
        const QProcessEnvironment &extra = QProcessEnvironment()) const;

private:
    QString wineRunScript() const;
    QTemporaryDir scratch;
    QString programs;
    QString prefixDir;
    QString problem;
};
