// quellin-cli.exe of the zip under Wine: against the simulated controller
// behind a real ser2net on 127.0.0.1 (Wine's serial layer never hands a
// program what a pseudo-terminal sends), the commands, the data folder under
// %APPDATA%, Ctrl+C through the console control handler; a COM port that Wine
// maps to a pseudo-terminal, by both of its names; and every run ends once
// it has printed its result.
#include "CliRig.h"
#include "Ser2netServer.h"
#include "SettingsArchive.h"
#include "SettingsMap.h"
#include "WineRig.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QtTest>
#include <csignal>

class TestWineCli : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void versions_data();
    void versions();
    void writeReadDiffOverTheNetwork();
    void interruptFinishesTheSettingUnderWay();
    void stationEndsOnInterrupt();
    void comPortOfAPseudoTerminal_data();
    void comPortOfAPseudoTerminal();
    void listedComPortWithoutAController();
    void everyRunEnds();

private:
    QString network() const { return server.portName(); }
    QString backupFolder() const
    {
        return wine.appData() + QStringLiteral("/quellin-configurator/backups/")
            + CliRig::serialOf(0);
    }
    // The demo memory and this controller's serial number again.
    void resetController()
    {
        sim->loadMemoryFile(QStringLiteral(QUELLIN_SIM_DEMO_MEMORY));
        sim->setIdMemory(14, QByteArray("LQ7040"));
    }
    // COM12 mapped to `device` (Wine's own mapping of ports, read when its
    // wineserver starts), or to nothing when empty.
    bool mapCom12(const QString &device)
    {
        const QString key = QStringLiteral("HKLM\\Software\\Wine\\Ports");
        const WineRun reg = device.isEmpty()
            ? wine.tool({ "wine64", "reg", "delete", key, "/v", "COM12", "/f" })
            : wine.tool({ "wine64", "reg", "add", key, "/v", "COM12", "/d", device, "/f" });
        QFile::remove(wine.prefix() + QStringLiteral("/dosdevices/com12"));
        return reg.finished && reg.exitCode == 0 && wine.restartServer();
    }
    static CliRun asCliRun(const WineRun &run)
    {
        CliRun cli;
        cli.exitCode = run.exitCode;
        cli.finished = run.finished;
        cli.out = run.out;
        cli.err = run.err;
        return cli;
    }

    WineRig wine;
    CliRig rig;
    Ser2netServer server;
    SimulatedController *sim = nullptr;
};

void TestWineCli::initTestCase()
{
    QVERIFY2(wine.prepare(), qPrintable(wine.error()));
    QVERIFY2(!Ser2netServer::program().isEmpty(), "ser2net is not installed");
    sim = rig.addController();
    QVERIFY(sim);
    QVERIFY2(server.start(sim->devicePath()), qPrintable(server.lastError()));
}

void TestWineCli::versions_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QByteArray>("printed");
    QTest::newRow("cli") << "quellin-cli.exe" << QByteArray("quellin-cli " QUELLIN_VERSION);
    QTest::newRow("window") << "quellin-configurator.exe"
                            << QByteArray("Quellin Configurator " QUELLIN_VERSION);
}

void TestWineCli::versions()
{
    QFETCH(QString, program);
    QFETCH(QByteArray, printed);
    const WineRun run = wine.run(program, { QStringLiteral("--version") }, QStringLiteral("none"));
    QVERIFY2(run.finished && run.exitCode == 0, run.describe().constData());
    QCOMPARE(run.out.trimmed(), printed);
}

void TestWineCli::writeReadDiffOverTheNetwork()
{
    SettingsFileData file;
    const QString changed = rig.changedFile(QStringLiteral("changed.json"), &file);
    QVERIFY(!CliRig::memoryMismatch(*sim, file).isEmpty());

    const WineRun list
        = wine.run(QStringLiteral("quellin-cli.exe"), { "list", "--json" }, network());
    QVERIFY2(list.finished && list.exitCode == 0, list.describe().constData());
    QCOMPARE(asCliRun(list).objectFor(network()).value("serial").toString(), CliRig::serialOf(0));

    sim->clearTranscript();
    const WineRun write = wine.run(QStringLiteral("quellin-cli.exe"),
        { "write", WineRig::windowsPath(changed), "--port", network(), "--json" }, network());
    QVERIFY2(write.finished && write.exitCode == 0, write.describe().constData());
    QCOMPARE(asCliRun(write).objectFor(network()).value("message").toString(),
        QStringLiteral("written and verified"));
    QCOMPARE(CliRig::memoryMismatch(*sim, file), QString());
    // The threshold's store and read-back, as on Linux.
    QVERIFY(sim->received().contains("D0064A0004UWR"));
    // The backup under %APPDATA%, the record gone once every byte was verified.
    const QStringList backups = QDir(backupFolder()).entryList({ "*.json" }, QDir::Files);
    QCOMPARE(backups.size(), 1);
    SettingsArchive archive(wine.appData() + QStringLiteral("/quellin-configurator"));
    QCOMPARE(archive.backups(CliRig::serialOf(0)).size(), 1);
    QVERIFY(!archive.hasPending(CliRig::serialOf(0)));

    const QString readFile = rig.path(QStringLiteral("read.json"));
    const WineRun read = wine.run(QStringLiteral("quellin-cli.exe"),
        { "read", "--port", network(), "-o", WineRig::windowsPath(readFile) }, network());
    QVERIFY2(read.finished && read.exitCode == 0, read.describe().constData());
    const SettingsFile::ReadResult back = SettingsFile::read(readFile);
    QVERIFY2(back.ok, qPrintable(back.error));
    QCOMPARE(back.data.serial, CliRig::serialOf(0));
    QCOMPARE(CliRig::memoryMismatch(*sim, back.data), QString());

    const WineRun diff = wine.run(QStringLiteral("quellin-cli.exe"),
        { "diff", WineRig::windowsPath(changed), "--port", network() }, network());
    QVERIFY2(diff.finished && diff.exitCode == 0, diff.describe().constData());
    QVERIFY2(diff.out.contains("equal to the file"), diff.out.constData());
}

void TestWineCli::interruptFinishesTheSettingUnderWay()
{
    // 10.5 V to 25.6 V: both bytes of the voltage change; a cut between
    // them would leave 0.0 V.
    resetController();
    SettingsFileData file;
    rig.changedFile(QStringLiteral("changed.json"), &file);
    file.image.set(SettingsMap::OffsetVoltage, 256);
    const QString path = rig.path(QStringLiteral("voltage.json"));
    QString error;
    QVERIFY2(SettingsFile::write(path, file, &error), qPrintable(error));
    QCOMPARE(sim->settingsMemory(SettingsMap::OffsetVoltage, 2), QByteArray("\x69\x00", 2));
    sim->clearTranscript();

    std::unique_ptr<QProcess> process;
    for (int attempt = 1; attempt <= 2 && !process; ++attempt) {
        process = wine.start(QStringLiteral("quellin-cli.exe"),
            { "write", WineRig::windowsPath(path), "--port", network(), "--json" }, network());
        // Ctrl+C while the voltage's first byte is stored and read back: Wine
        // turns SIGINT into the console's CTRL_C_EVENT.
        if (sim->waitForReceived("A0008UW", 60000))
            break;
        const WineRun early = WineRig::finish(*process, 0);
        if (!WineRig::startHung(early) || attempt == 2)
            QFAIL(("the voltage's store never came: " + sim->received() + "\n" + early.describe())
                      .constData());
        qWarning("Wine hung in starting quellin-cli.exe (it printed nothing): started again");
        process.reset();
    }
    ::kill(pid_t(process->processId()), SIGINT);
    const WineRun run = WineRig::finish(*process, 60000);
    QVERIFY2(run.finished && run.exitCode == 1, run.describe().constData());
    const QJsonObject report = asCliRun(run).objectFor(network());
    QCOMPARE(report.value("result").toString(), QStringLiteral("cancelled"));
    QCOMPARE(sim->settingsMemory(SettingsMap::OffsetVoltage, 2), QByteArray("\x00\x01", 2));
    QVERIFY2(sim->received().endsWith("A0009UWR"), sim->received().right(40).constData());
    QVERIFY(report.value("stored").toArray().contains(QStringLiteral("auto_off_voltage")));
    QVERIFY(report.value("not_stored").toArray().contains(QStringLiteral("flash_current")));
    // The pending record stays under %APPDATA%, for the window or a new write.
    SettingsArchive archive(wine.appData() + QStringLiteral("/quellin-configurator"));
    QVERIFY(archive.hasPending(CliRig::serialOf(0)));
    QCOMPARE(archive.pending(CliRig::serialOf(0)).data.image.value(SettingsMap::OffsetVoltage),
        quint32(256));
}

void TestWineCli::stationEndsOnInterrupt()
{
    resetController();
    const QString profile = rig.path(QStringLiteral("profile.json"));
    QFile file(profile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({ "format": "quellin-profile", "version": 1, "model": 1,
  "settings": { "accelerometer_threshold": 64 } })");
    file.close();
    const QString report = rig.path(QStringLiteral("units.jsonl"));

    const auto process = wine.start(QStringLiteral("quellin-cli.exe"),
        { "station", WineRig::windowsPath(profile), "--port", network(), "--report",
            WineRig::windowsPath(report) },
        network());
    QVERIFY2(TestSupport::waitUntil(
                 [&] {
                     QFile lines(report);
                     return lines.open(QIODevice::ReadOnly) && lines.readAll().endsWith('\n');
                 },
                 180000),
        process->readAllStandardError().constData());
    ::kill(pid_t(process->processId()), SIGINT);
    const WineRun run = WineRig::finish(*process, 60000);
    QVERIFY2(run.finished && run.exitCode == 0, run.describe().constData());
    QVERIFY2(run.out.contains(network().toUtf8() + " (SN " + CliRig::serialOf(0).toUtf8()
                 + "): ok, 1 setting written and verified (accelerometer_threshold)"),
        run.out.constData());
    // A Windows console program ends its lines with CR LF.
    QVERIFY2(run.out.contains("station: 1 unit(s): 1 ok, 0 failed; 0 plugged in again and left "
                              "alone\r\n"),
        run.out.constData());
    QCOMPARE(sim->settingsMemory(SettingsMap::OffsetThreshold, 1), QByteArray(1, char(64)));
    QFile lines(report);
    QVERIFY(lines.open(QIODevice::ReadOnly));
    const QJsonObject unit = QJsonDocument::fromJson(lines.readLine()).object();
    QCOMPARE(unit.value("serial").toString(), CliRig::serialOf(0));
    QCOMPARE(unit.value("result").toString(), QStringLiteral("ok"));
    QCOMPARE(unit.value("changed").toArray(), QJsonArray { "accelerometer_threshold" });
}

void TestWineCli::comPortOfAPseudoTerminal_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("COM12") << "COM12";
    QTest::newRow("device namespace") << "\\\\.\\COM12";
}

void TestWineCli::comPortOfAPseudoTerminal()
{
    // Above COM9 a port opens only as \\.\COM12 in Win32 calls: both names
    // must reach the same device. Wine sends what the program writes to the
    // pseudo-terminal (it never hands back what comes from it).
    QFETCH(QString, name);
    ControllerSimulator terminal;
    QVERIFY2(terminal.start(), qPrintable(terminal.lastError()));
    QVERIFY(mapCom12(terminal.devicePath()));

    const WineRun run = wine.run(QStringLiteral("quellin-cli.exe"),
        { "read", "--port", name, "--json", "--timeout", "5" }, name);
    QVERIFY(mapCom12(QString()));
    QVERIFY2(run.finished, run.describe().constData());
    QCOMPARE(run.exitCode, 3);
    // Probes only, each a lone "V" (no reply ever comes back).
    const QByteArray wire = terminal.received();
    QVERIFY2(!wire.isEmpty() && wire.count('V') == wire.size(), wire.constData());
    QCOMPARE(asCliRun(run).objectFor(name).value("result").toString(), QStringLiteral("none"));
}

void TestWineCli::listedComPortWithoutAController()
{
    // The system's port list (QUELLIN_PORTS unset: in the private /dev no
    // serial device exists, so the list holds only the COM port mapped here).
    ControllerSimulator terminal;
    QVERIFY2(terminal.start(), qPrintable(terminal.lastError()));
    QVERIFY(mapCom12(terminal.devicePath()));

    const WineRun run = wine.run(QStringLiteral("quellin-cli.exe"),
        { "list", "--json", "--timeout", "5" }, QString(), 120000, true);
    QVERIFY(mapCom12(QString()));
    QVERIFY2(run.finished, run.describe().constData());
    QCOMPARE(run.exitCode, 3);
    const QList<QJsonObject> ports = asCliRun(run).objects();
    QCOMPARE(ports.size(), 1);
    QCOMPARE(ports.first().value("port").toString(), QStringLiteral("COM12"));
    QCOMPARE(ports.first().value("result").toString(), QStringLiteral("none"));
    // Probes only, each a lone "V" (no reply ever comes back).
    const QByteArray wire = terminal.received();
    QVERIFY2(!wire.isEmpty() && wire.count('V') == wire.size(), wire.constData());
}

void TestWineCli::everyRunEnds()
{
    // Once in many runs the program printed its result and did not exit:
    // every run here must end, each within its bound.
    const int runs = qEnvironmentVariableIntValue("QUELLIN_WINE_RUNS") > 0
        ? qEnvironmentVariableIntValue("QUELLIN_WINE_RUNS")
        : 10;
    resetController();
    for (int i = 0; i < runs; ++i) {
        const WineRun run = wine.run(QStringLiteral("quellin-cli.exe"),
            { "read", "--port", network(), "--json" }, network(), 60000);
        QVERIFY2(run.finished,
            qPrintable(QStringLiteral("run %1 of %2 did not end within 60 s: ").arg(i + 1).arg(runs)
                + QString::fromUtf8(run.describe())));
        QVERIFY2(run.exitCode == 0, run.describe().constData());
        QCOMPARE(
            asCliRun(run).objectFor(network()).value("serial").toString(), CliRig::serialOf(0));
    }
}

QTEST_GUILESS_MAIN(TestWineCli)
#include "tst_wine_cli.moc"
