// quellin-cli on a controller behind a real ser2net on 127.0.0.1:
// rfc2217://127.0.0.1:PORT works wherever a port name does, the controller
// hears exactly what it hears over the local port, a server that stops
// mid-write is a failed write with its record kept, and a server that
// never answers does not hide the other ports.
#include "CliRig.h"
#include "Ser2netServer.h"
#include "SettingsArchive.h"
#include "SettingsMap.h"

#include <QJsonArray>
#include <QTcpServer>
#include <QtTest>
#include <csignal>

// Runs quellin-cli against a simulated controller reached over TCP and checks both ends: exit
// code, output and archive on one side, received bytes and settings memory on the other. Each test
// that runs the CLI builds its own CliRig, so nothing carries over between tests. Four of them
// start a Ser2netServer on the simulator's device path first, because the CLI run needs the port
// name it yields.
class TestCliNet : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void readIsTheLocalRead();
    void writeThenDiff();
    void serverStoppedMidWrite();
    void silentServerBesideAController();
    void stationSeesAUnitSwapped();
};

void TestCliNet::initTestCase()
{
    // A skip in initTestCase skips the whole class, also the silent server test, which uses a
    // plain QTcpServer.
    if (Ser2netServer::program().isEmpty())
        QSKIP("ser2net is not installed (tools/setup-debian.sh installs it)");
}

void TestCliNet::readIsTheLocalRead()
{
    CliRig rig;
    SimulatedController *sim = rig.addController();
    QVERIFY(sim);
    const CliRun local = rig.run({ "read", "--port", sim->portPath(), "--json" });
    QCOMPARE(local.exitCode, 0);
    const QByteArray localWire = sim->received();

    Ser2netServer server;
    QVERIFY2(server.start(sim->devicePath()), qPrintable(server.lastError()));
    // The transcript adds up over runs; without this clear the second capture would hold the local
    // bytes too and the comparison would fail.
    sim->clearTranscript();
    const CliRun remote
        = rig.run({ "read", "--port", server.portName(), "--json" }, server.portName());
    QCOMPARE(remote.exitCode, 0);
    // The search's probe, the identification and the read, byte for byte.
    QCOMPARE(sim->received(), localWire);
    // Two empty transcripts would also compare equal, so the content is checked once.
    QVERIFY2(localWire.startsWith("VVA0014G"), localWire.left(40).constData());
    QJsonObject a = local.objectFor(sim->portPath());
    QJsonObject b = remote.objectFor(server.portName());
    QCOMPARE(b.value("serial").toString(), CliRig::serialOf(0));
    const auto settings = [](const QJsonObject &o) {
        return o.value("settings").toObject().value("settings").toObject();
    };
    // A missing member reads as an empty object, and two of those would pass the comparison below.
    QVERIFY(!settings(a).isEmpty());
    QCOMPARE(settings(b), settings(a));
    QCOMPARE(b.value("version_reply").toString(), QStringLiteral("V1.1"));
}

void TestCliNet::writeThenDiff()
{
    CliRig rig;
    SimulatedController *sim = rig.addController();
    QVERIFY(sim);
    Ser2netServer server;
    QVERIFY2(server.start(sim->devicePath()), qPrintable(server.lastError()));
    SettingsFileData file;
    const QString path = rig.changedFile("changed.json", &file);

    const CliRun write
        = rig.run({ "write", path, "--port", server.portName(), "--json" }, server.portName());
    QCOMPARE(write.exitCode, 0);
    const QJsonObject report = write.objectFor(server.portName());
    QCOMPARE(report.value("message").toString(), QStringLiteral("written and verified"));
    QCOMPARE(CliRig::memoryMismatch(*sim, file), QString());
    QVERIFY(sim->received().contains("D0064A0004UWR"));
    // Backups and records by serial number, wherever the controller is.
    SettingsArchive archive(rig.archiveRoot());
    QCOMPARE(archive.backups(CliRig::serialOf(0)).size(), 1);
    QVERIFY(!archive.hasPending(CliRig::serialOf(0)));

    // A separate run reads the controller again, so the check does not rest on the write's own
    // verification.
    const CliRun diff = rig.run({ "diff", path, "--port", server.portName() }, server.portName());
    QCOMPARE(diff.exitCode, 0);
    QVERIFY2(diff.out.contains("equal to the file"), diff.out);
}

void TestCliNet::serverStoppedMidWrite()
{
    CliRig rig;
    SimulatedController *sim = rig.addController();
    QVERIFY(sim);
    Ser2netServer server;
    QVERIFY2(server.start(sim->devicePath()), qPrintable(server.lastError()));
    const QString path = rig.changedFile("changed.json");

    // No --port here: the server's name reaches the CLI through the second argument. The callback
    // watches the simulator's transcript while the CLI runs, so the stop comes after stores that
    // really arrived.
    const CliRun write = rig.run({ "write", path, "--json" }, server.portName(), [&](RunningCli &) {
        // The server goes after the second store.
        if (TestSupport::waitUntil([&] { return sim->received().count("UW") >= 2; }, 60000))
            server.stop();
    });
    QVERIFY(write.finished);
    QVERIFY(write.exitCode != 0);
    const QJsonObject report = write.objectFor(server.portName());
    QCOMPARE(report.value("result").toString(), QStringLiteral("failed"));
    QVERIFY(!sim->received().contains("UWRL"));
    // The record stays, for a new write to finish.
    SettingsArchive archive(rig.archiveRoot());
    QVERIFY(archive.hasPending(CliRig::serialOf(0)));
    QCOMPARE(archive.pending(CliRig::serialOf(0)).data.image.value(SettingsMap::OffsetThreshold),
        quint32(64));
}

void TestCliNet::silentServerBesideAController()
{
    CliRig rig;
    SimulatedController *sim = rig.addController();
    QVERIFY(sim);
    QTcpServer silent; // accepts (the kernel does), never says a word
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    const QString dead = QStringLiteral("rfc2217://127.0.0.1:%1").arg(silent.serverPort());

    // The silent port is named first: a search that got stuck on it would not reach the
    // controller.
    const CliRun run = rig.run({ "list", "--json" }, dead + QLatin1Char(',') + sim->portPath());
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.objectFor(sim->portPath()).value("serial").toString(), CliRig::serialOf(0));
    QCOMPARE(run.objectFor(dead).value("result").toString(), QStringLiteral("none"));
}

void TestCliNet::stationSeesAUnitSwapped()
{
    CliRig rig;
    SimulatedController *sim = rig.addController();
    QVERIFY(sim);
    // Taken before the station writes, so that the second unit starts from the old settings and
    // not from the profile already stored.
    const QByteArray demo = sim->settingsMemory(0, 64);
    Ser2netServer server;
    QVERIFY2(server.start(sim->devicePath()), qPrintable(server.lastError()));
    SettingsFileData file;
    const QString profile = rig.changedFile("fleet.json", &file);
    const QString report = rig.path("report.jsonl");

    const auto station = rig.start({ "station", profile, "--report", report }, server.portName());
    // The swap must wait for this line; earlier it would cut into the write to the first unit.
    QVERIFY(station->waitForOutput(CliRig::serialOf(0).toUtf8() + "): ok"));
    // The server and its port stay; only the unit behind them is swapped.
    sim->swapUnit(1000, "LQ7019", demo);
    // The serial number shows each pair of characters exchanged: LQ7019 given to the swap reads as
    // QL0791, followed by 012AFF.
    QVERIFY(station->waitForOutput("(SN QL0791012AFF): ok"));
    station->interrupt();
    const CliRun ended = station->finish(60000);
    QCOMPARE(ended.exitCode, 0);
    QCOMPARE(CliRig::memoryMismatch(*sim, file), QString());
    QFile lines(report);
    QVERIFY(lines.open(QIODevice::ReadOnly));
    // Trimmed first, because the newline after the last record would give split a third, empty
    // element.
    const QList<QByteArray> units = lines.readAll().trimmed().split('\n');
    QCOMPARE(units.size(), 2);
    const QJsonObject second = QJsonDocument::fromJson(units.at(1)).object();
    QCOMPARE(second.value("serial").toString(), QStringLiteral("QL0791012AFF"));
    QCOMPARE(second.value("port").toString(), server.portName());
    QCOMPARE(second.value("result").toString(), QStringLiteral("ok"));
}

QTEST_GUILESS_MAIN(TestCliNet)
#include "tst_clinet.moc"
