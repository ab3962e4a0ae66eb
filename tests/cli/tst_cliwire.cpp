// quellin-cli's commands against simulated controllers: what each command
// prints and exits with, the bytes that reach the controllers, and what their
// memories hold afterwards. In process on the virtual clock; built with
// QUELLIN_WIRE_SPEED, the real executable on pseudo-terminals at wire speed
// (with real signals, and a port held by another program).
#include "CliRig.h"
#include "SettingsArchive.h"
#include "SettingsMap.h"
#include "TerminalScreen.h"

#include <QJsonArray>
#ifdef QUELLIN_WIRE_SPEED
#include <QSerialPort>
#else
#include "SessionClient.h"
#endif
#include <QtTest>
#include <algorithm>

// Settings changed in a file: block offset and stored value.
using Changes = QList<QPair<int, int>>;

class TestCliWire : public QObject
{
    Q_OBJECT

private slots:
    void listOneControllerAndASilentPort();
    void noControllerExits3_data();
    void noControllerExits3();
    void readToStdoutAndToAFile();
    void readAllIntoAFolder();
    void writeThenDiff();
    void writeStoresOnlyWhatDiffers_data();
    void writeStoresOnlyWhatDiffers();
    void diffNamesTheChangedSetting();
    void badFileSendsNothing_data();
    void badFileSendsNothing();
    void dryRunSendsNoD();
    void layoutOneFileKeepsTheCurrents();
    void noBackupRefusesTheWrite_data();
    void noBackupRefusesTheWrite();
    void allWithOneFailingMidWrite();
#ifdef QUELLIN_WIRE_SPEED
    // A port in use needs a real port and its lock.
    void allNamesEveryPortThatMayHoldAController();
#endif
    void interruptedWriteReportsWhatWasStored();
    void interruptFinishesTheVoltage();
    void recordOfAnEarlierSave_data();
    void recordOfAnEarlierSave();
#ifndef QUELLIN_WIRE_SPEED
    // A terminal in process: what it shows at the end.
    void terminalShowsTheNoticeAndTheResultWhole_data();
    void terminalShowsTheNoticeAndTheResultWhole();
    // The session client itself: a write it cannot start.
    void writeWithoutASessionFails();
#endif
};

void TestCliWire::listOneControllerAndASilentPort()
{
    CliRig rig;
    SimulatedController *good = rig.addController();
    SimulatedController *silent = rig.addController();
    QVERIFY(good && silent);
    silent->setSilent(true);

    const CliRun run = rig.run({ "list", "--json" });
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    const QJsonObject controller = run.objectFor(good->portPath());
    QCOMPARE(controller.value("result").toString(), QStringLiteral("ok"));
    QCOMPARE(controller.value("serial").toString(), CliRig::serialOf(0));
    QCOMPARE(controller.value("version_reply").toString(), QStringLiteral("V1.1"));
    QCOMPARE(controller.value("layout").toInt(), 2);
    const QJsonObject none = run.objectFor(silent->portPath());
    QCOMPARE(none.value("result").toString(), QStringLiteral("none"));
    QCOMPARE(none.value("message").toString(), QStringLiteral("no reply"));
    // Identification only: the settings block's fields are not read.
    QVERIFY(!good->received().contains("A0003"));
    // The silent one was probed, never written to.
    QVERIFY(silent->received().contains('V'));
    QVERIFY(!silent->received().contains('D'));

    // The plain lines, one per port.
    const CliRun plain = rig.run({ "list" });
    QCOMPARE(plain.exitCode, 0);
    const QList<QByteArray> lines = plain.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0),
        (good->portPath() + "  V1.1  SN " + CliRig::serialOf(0) + "  layout 2").toUtf8());
    QCOMPARE(lines.at(1), (silent->portPath() + "  no controller (no reply)").toUtf8());
}

void TestCliWire::noControllerExits3_data()
{
    QTest::addColumn<QStringList>("args");
    // The 2 comes back in the error text that the test expects, "within 2 s", so the two have to
    // be changed together.
    QTest::newRow("list") << QStringList { "list", "--timeout", "2" };
    QTest::newRow("read") << QStringList { "read", "--timeout", "2" };
    QTest::newRow("read --all") << QStringList { "read", "--all", "--timeout", "2" };
}

void TestCliWire::noControllerExits3()
{
    QFETCH(QStringList, args);
    CliRig rig;
    SimulatedController *silent = rig.addController();
    QVERIFY(silent);
    silent->setSilent(true);
    const CliRun run = rig.run(args, silent->portPath() + ",/nonexistent/quellin-none");
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(run.err.contains("no controller found within 2 s"), run.err);
}

void TestCliWire::readToStdoutAndToAFile()
{
    CliRig rig;
    SimulatedController *sim = rig.addController();
    QVERIFY(sim);
    // What the window's session reads from this memory, as its controls keep it.
    const SettingsImage block = SettingsFile::normalized(CliRig::memoryImage(*sim));

    const CliRun out = rig.run({ "read" });
    QCOMPARE(out.exitCode, 0);
    const SettingsFile::ReadResult printed = SettingsFile::parse(out.out);
    QVERIFY2(printed.ok, qPrintable(printed.error));
    QCOMPARE(printed.data.image, block);
    QCOMPARE(printed.data.serial, CliRig::serialOf(0));
    QVERIFY(!sim->received().contains('D'));

    const QString path = rig.path("saved.json");
    const CliRun toFile = rig.run({ "read", "--port", sim->portPath(), "-o", path });
    QCOMPARE(toFile.exitCode, 0);
    QVERIFY(toFile.out.contains("saved to " + path.toUtf8()));
    const SettingsFile::ReadResult saved = SettingsFile::read(path);
    QVERIFY2(saved.ok, qPrintable(saved.error));
    QCOMPARE(saved.data.image, block);
}

// With --all, -o names a folder instead of a file, and each controller gets a file in it named
// after its serial number.
void TestCliWire::readAllIntoAFolder()
{
    CliRig rig;
    QVERIFY(rig.addController());
    QVERIFY(rig.addController());
    // Gives the second controller a threshold of 64 where the first keeps its starting value, so
    // that files swapped between the two ports would fail the image comparison.
    rig.sims.at(1)->setSettingsMemory(4, QByteArray(1, char(64)));

    // A file where the folder should be: refused before any port is touched.
    const QString notAFolder = rig.path("plain");
    QFile plain(notAFolder);
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    const CliRun refused = rig.run({ "read", "--all", "-o", notAFolder });
    QCOMPARE(refused.exitCode, 2);
    QVERIFY2(refused.err.contains("not a folder"), refused.err);
    QCOMPARE(rig.sims.at(0)->received(), QByteArray());

    // The test creates neither of the two levels, so the program has to make the folder and its
    // parent.
    const QString folder = rig.path("fleet/settings");
    const CliRun run = rig.run({ "read", "--all", "-o", folder, "--json" });
    QCOMPARE(run.exitCode, 0);
    for (int i = 0; i < 2; ++i) {
        const QString file = folder + QLatin1Char('/') + CliRig::serialOf(i) + ".json";
        QCOMPARE(run.objectFor(rig.sims.at(i)->portPath()).value("file").toString(), file);
        const SettingsFile::ReadResult saved = SettingsFile::read(file);
        QVERIFY2(saved.ok, qPrintable(saved.error));
        QCOMPARE(saved.data.serial, CliRig::serialOf(i));
        QCOMPARE(saved.data.image, SettingsFile::normalized(CliRig::memoryImage(*rig.sims.at(i))));
    }
    // Exactly one file per controller; a leftover temporary file would raise the count.
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 2);
}

void TestCliWire::writeThenDiff()
{
    CliRig rig;
    SimulatedController *sim = rig.addController();
    QVERIFY(sim);
    SettingsFileData file;
    const QString path = rig.changedFile("changed.json", &file);
    const SettingsImage before = CliRig::memoryImage(*sim);

    // --full: every field, also those the controller holds already.
    const CliRun write = rig.run({ "write", path, "--full", "--json" });
    QCOMPARE(write.exitCode, 0);
    const QJsonObject report = write.objectFor(sim->portPath());
    QCOMPARE(report.value("result").toString(), QStringLiteral("ok"));
    QCOMPARE(report.value("message").toString(), QStringLiteral("written and verified"));
    QCOMPARE(report.value("stored").toArray().size(), 11);
    QCOMPARE(CliRig::memoryMismatch(*sim, file), QString());
    // The write as the window's "Save": every field with its read-back,
    // then "L"; the working time untouched.
    const QByteArray wire = sim->received();
    QVERIFY(wire.contains("D0064A0004UWR"));
    QVERIFY(wire.contains("D0125A0008UWRD0000A0009UWR"));
    QVERIFY(wire.contains("UWRL"));
    QVERIFY(!wire.contains("A0022UW"));
    QCOMPARE(sim->settingsMemory(22, 4), QByteArray("\x6A\x1D\0\0", 4));

    // A backup of the block as it was, byte for byte; no pending record left.
    SettingsArchive archive(rig.archiveRoot());
    const QList<SettingsArchive::Backup> backups = archive.backups(CliRig::serialOf(0));
    QCOMPARE(backups.size(), 1);
    const SettingsFile::ReadResult backup = SettingsFile::read(backups.first().path);
    QVERIFY(backup.ok);
    QCOMPARE(backup.data.image, before);
    QVERIFY(!archive.hasPending(CliRig::serialOf(0)));

    const CliRun diff = rig.run({ "diff", path });
    QCOMPARE(diff.exitCode, 0);
    QVERIFY2(diff.out.contains("equal to the file"), diff.out);
}

void TestCliWire::writeStoresOnlyWhatDiffers_data()
{
    QTest::addColumn<Changes>("changes");
    QTest::addColumn<QByteArray>("written"); // from the first "D" to the "X" after "L"
    QTest::addColumn<QString>("message");
    QTest::newRow("one setting") << Changes { { SettingsMap::OffsetThreshold, 64 } }
                                 << QByteArray("D0064A0004UWRLX")
                                 << QStringLiteral("written and verified");
    // Both bytes of the voltage, then a current: the fields in block order.
    QTest::newRow("some settings")
        << Changes { { SettingsMap::OffsetCurrent1, 55 }, { SettingsMap::OffsetVoltage, 125 } }
        << QByteArray("D0125A0008UWRD0000A0009UWRD0055A0036UWRLX")
        << QStringLiteral("written and verified");
    QTest::newRow("nothing differs")
        << Changes {} << QByteArray()
        << QStringLiteral("the controller already holds these settings: nothing written");
}

void TestCliWire::writeStoresOnlyWhatDiffers()
{
    QFETCH(Changes, changes);
    QFETCH(QByteArray, written);
    CliRig rig;
    SimulatedController *sim = rig.addController();
    QVERIFY(sim);
    SettingsFileData file;
    file.image = SettingsFile::normalized(CliRig::memoryImage(*sim));
    for (const auto &change : changes)
        file.image.set(change.first, quint32(change.second));
    file.serial = CliRig::serialOf(0);
    file.saved = QDateTime(QDate(2026, 12, 16), QTime(10, 30), Qt::UTC);
    const QString path = rig.path("some.json");
    QString error;
    QVERIFY2(SettingsFile::write(path, file, &error), qPrintable(error));

    const CliRun run = rig.run({ "write", path, "--json" });
    QCOMPARE(run.exitCode, 0);
    const QJsonObject report = run.objectFor(sim->portPath());
    QTEST(report.value("message").toString(), "message");
    QCOMPARE(CliRig::memoryMismatch(*sim, file), QString());
    const QByteArray wire = sim->received();
    if (written.isEmpty()) {
        // Read, found equal, and left alone: no backup was needed either.
        QVERIFY2(!wire.contains('D'), wire.constData());
        QVERIFY(SettingsArchive(rig.archiveRoot()).backups(CliRig::serialOf(0)).isEmpty());
        return;
    }
    // After the link check the write stores just those fields, each read
    // back, then "L" and "X"; the read after it follows with its own check.
    const int first = int(wire.indexOf('D'));
    QVERIFY(first > 0);
    QCOMPARE(wire.mid(first, written.size()), written);
    QCOMPARE(wire.count("UW"), written.count("UW"));
    QCOMPARE(report.value("stored").toArray().size(), changes.size());
}

void TestCliWire::diffNamesTheChangedSetting()
{
    CliRig rig;
    SimulatedController *sim = rig.addController();
    QVERIFY(sim);
    const QString path = rig.changedFile("changed.json");
    const QByteArray memory = sim->settingsMemory(0, 64);

    const CliRun diff = rig.run({ "diff", path, "--port", sim->portPath() });
    QCOMPARE(diff.exitCode, 1);
    QVERIFY2(diff.out.contains("4 settings differ"), diff.out);
    // In the window's words, the controller's value first.
    QVERIFY(diff.out.contains("  Threshold: 24G -> 12G\n"));
    QVERIFY(diff.out.contains(
        "  Automatic deactivation while the battery is discharged: 10.5 V -> 12.5 V\n"));
    QVERIFY(diff.out.contains("  Current adjust: Flash: 5 A -> 5.5 A\n"));
    const CliRun german = rig.run({ "diff", path, "--lang", "de" });
    QCOMPARE(german.exitCode, 1);
    QVERIFY2(german.out.contains("  Frequenz der Funktion 1: 43 Blitze pro Minute -> 55 Blitze pro "
                                 "Minute\n"),
        german.out);
    // The tool's own words stay English, for scripts.
    QVERIFY(german.out.contains("4 settings differ"));

    const CliRun json = rig.run({ "diff", path, "--json" });
    QCOMPARE(json.exitCode, 1);
    const QJsonObject report = json.objectFor(sim->portPath());
    QCOMPARE(report.value("result").toString(), QStringLiteral("differs"));
    const QJsonObject first = report.value("differences").toArray().at(0).toObject();
    QCOMPARE(first.value("setting").toString(), QStringLiteral("accelerometer_threshold"));
    QCOMPARE(first.value("controller").toString(), QStringLiteral("127"));
    QCOMPARE(first.value("file").toString(), QStringLiteral("64"));
    QCOMPARE(sim->settingsMemory(0, 64), memory);
    QVERIFY(!sim->received().contains('D'));
}

// Each row holds the content of a file and a piece of the error expected for it. An empty piece
// matches any error, which leaves only the common prefix to be checked.
void TestCliWire::badFileSendsNothing_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    // Empty content makes the test skip creating the file, so this row covers a path where nothing
    // exists.
    QTest::newRow("missing") << QByteArray() << QString();
    QTest::newRow("junk") << QByteArray("\x01\x02not json") << QString();
    // The filter value 40 is the fault in this row. The last row has 20 in its place, which is
    // accepted there, so its error can come only from the doubled key.
    QTest::newRow("out of range") << QByteArray(
        R"({"format":"quellin-settings","version":1,"model":1,"layout":1,)"
        R"("serial":"X","saved":"2026-12-16T10:30:00Z","working_time_minutes":0,)"
        R"("settings":{"accelerometer_mode":3,"accelerometer_threshold":64,)"
        R"("accelerometer_filter":40,"function1_frequency":1,"sos_disabled":false,)"
        R"("activation":0,"auto_off_voltage":12.5,"options":0}})")
                                  << QStringLiteral("accelerometer_filter");
    // Valid but for the key given twice: the last one would win unseen.
    QTest::newRow("key twice") << QByteArray(
        R"({"format":"quellin-settings","version":1,"model":1,"layout":1,)"
        R"("serial":"X","saved":"2026-12-16T10:30:00Z","working_time_minutes":0,)"
        R"("settings":{"accelerometer_mode":3,"accelerometer_threshold":64,)"
        R"("accelerometer_filter":20,"function1_frequency":1,"sos_disabled":false,)"
        R"("activation":0,"auto_off_voltage":25.6,"auto_off_voltage":12.5,"options":0}})")
                               << QStringLiteral("\"auto_off_voltage\" is given twice");
}

void TestCliWire::badFileSendsNothing()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    CliRig rig;
    SimulatedController *sim = rig.addController();
    QVERIFY(sim);
    const QString path = rig.path("bad.json");
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    for (const QStringList &args : { QStringList { "write", path, "--all" },
             QStringList { "diff", path }, QStringList { "write", path, "--dry-run" } }) {
        const CliRun run = rig.run(args);
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.startsWith("quellin-cli: " + path.toUtf8() + ": "), run.err);
        QVERIFY2(run.err.contains(message.toUtf8()), run.err);
        QVERIFY(run.out.isEmpty());
    }
    // Not a single byte: the file is judged before any port is opened.
    QCOMPARE(sim->received(), QByteArray());
}

void TestCliWire::dryRunSendsNoD()
{
    CliRig rig;
    SimulatedController *sim = rig.addController();
    QVERIFY(sim);
    const QString path = rig.changedFile("changed.json");
    const QByteArray memory = sim->settingsMemory(0, 64);

    const CliRun run = rig.run({ "write", path, "--dry-run" });
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains("dry run: 4 settings would change"), run.out);
    QVERIFY(run.out.contains(
        "  Frequency of the function 1: 43 flashes per minute -> 55 flashes per minute\n"));
    QVERIFY(sim->received().contains('R')); // it read the controller
    QVERIFY(!sim->received().contains('D'));
    QVERIFY(!sim->received().contains("UW"));
    QCOMPARE(sim->settingsMemory(0, 64), memory);
    QVERIFY(!SettingsArchive(rig.archiveRoot()).hasPending(CliRig::serialOf(0)));
}

void TestCliWire::layoutOneFileKeepsTheCurrents()
{
    CliRig rig;
    SimulatedController *sim = rig.addController();
    QVERIFY(sim);
    // Currents the window cannot show (0): a layout-1 file must leave them.
    sim->setSettingsMemory(36, QByteArray(3, '\0'));
    SettingsFileData file;
    file.image = SettingsFile::normalized(CliRig::memoryImage(*sim));
    file.image.layout = 1;
    for (int offset : { 36, 37, 38 })
        file.image.fields.remove(offset);
    file.image.set(SettingsMap::OffsetVoltage, 125);
    file.image.set(SettingsMap::OffsetFreq1, 2);
    file.saved = QDateTime(QDate(2026, 12, 31), QTime(12, 0), Qt::UTC);
    const QString path = rig.path(QStringLiteral("layout1.json"));
    QString error;
    QVERIFY2(SettingsFile::write(path, file, &error), qPrintable(error));
    const QByteArray before = sim->settingsMemory(0, 64);

    const CliRun dry = rig.run({ "write", path, "--dry-run", "--json" });
    QCOMPARE(dry.exitCode, 0);
    QStringList listed;
    for (const QJsonValue &d : dry.objectFor(sim->portPath()).value("differences").toArray())
        listed << d.toObject().value("setting").toString();
    QCOMPARE(listed, QStringList({ "function1_frequency", "auto_off_voltage" }));
    QCOMPARE(sim->settingsMemory(0, 64), before);
    const auto settingLines = [](const QByteArray &out) {
        QList<QByteArray> lines;
        for (const QByteArray &line : out.split('\n'))
            if (line.startsWith("  "))
                lines << line;
        return lines;
    };
    const QList<QByteArray> wouldWrite = settingLines(rig.run({ "write", path, "--dry-run" }).out);
    QCOMPARE(wouldWrite.size(), 2);

    const CliRun run = rig.run({ "write", path });
    QCOMPARE(run.exitCode, 0);
    // It lists what it wrote as the dry run listed what it would write.
    QCOMPARE(settingLines(run.out), wouldWrite);
    const QByteArray after = sim->settingsMemory(0, 64);
    QCOMPARE(after.mid(36, 3), QByteArray(3, '\0'));
    // The write changed exactly the settings the dry run named.
    QStringList changed;
    for (const QString &key : SettingsFile::settingKeys(2)) {
        const int offset = SettingsFile::offsetOfKey(key);
        const int width = offset == SettingsMap::OffsetVoltage ? 2 : 1;
        if (after.mid(offset, width) != before.mid(offset, width) && !changed.contains(key))
            changed << key;
    }
    QCOMPARE(changed, listed);
}

// The rows vary why no backup can be kept and whether --no-backup waives it. No row combines both
// faults, so each refusal has a single cause.
void TestCliWire::noBackupRefusesTheWrite_data()
{
    QTest::addColumn<bool>("folderIsAFile"); // a file where the data folder should be
    QTest::addColumn<int>("serialFault"); // the second controller's: 0 none, 1 blank, 2 cut short
    QTest::addColumn<bool>("noBackup"); // --no-backup given

    QTest::newRow("data folder is a file") << true << 0 << false;
    QTest::newRow("data folder is a file, --no-backup") << true << 0 << true;
    QTest::newRow("blank serial number beside a good one") << false << 1 << false;
    QTest::newRow("blank serial number, --no-backup") << false << 1 << true;
    QTest::newRow("serial number cut short beside a good one") << false << 2 << false;
}

void TestCliWire::noBackupRefusesTheWrite()
{
    QFETCH(bool, folderIsAFile);
    QFETCH(int, serialFault);
    QFETCH(bool, noBackup);
    const bool unnamed = serialFault != 0; // the second names no single controller

    CliRig rig;
    for (int i = 0; i < 2; ++i)
        QVERIFY(rig.addController());
    if (serialFault == 1) {
        // The serial number lies in two pieces of the identification memory, bytes 14 to 19 and 21
        // to 23. Both are zeroed, and byte 20 between them is left alone.
        rig.sims.at(1)->setIdMemory(14, QByteArray(6, '\0'));
        rig.sims.at(1)->setIdMemory(21, QByteArray(3, '\0'));
    } else if (serialFault == 2) {
        // The reply to the third character pair is lost: the number is cut short.
        rig.sims.at(1)->setReplyFilter([](const QByteArray &, const QByteArray &reply) {
            // The pairs start at 14, 16 and 18, so the reply beginning with G18; is the third one.
            // Other replies pass unchanged.
            return reply.startsWith("G18;") ? QByteArray() : reply;
        });
    }
    if (folderIsAFile) {
        // An ordinary file at this path keeps the program from creating its data folder there.
        // Opening it for writing creates it, and it is closed at the end of this block, before the
        // program runs.
        QFile inTheWay(rig.archiveRoot());
        QVERIFY(inTheWay.open(QIODevice::WriteOnly));
    }
    SettingsFileData file;
    const QString path = rig.changedFile("changed.json", &file);
    const QByteArray before = rig.sims.at(1)->settingsMemory(0, 64);

    QStringList arguments { "write", path, "--all", "--json" };
    if (noBackup)
        arguments << "--no-backup";
    const CliRun run = rig.run(arguments);
    QVERIFY(run.finished);
    // One refused controller is enough for exit code 2, even when the other was written, as in the
    // rows with a bad serial number. With --no-backup nothing is refused and the code is 0.
    QVERIFY2(run.exitCode == (noBackup ? 0 : 2), run.err);
    QCOMPARE(run.objects().size(), 2);

    // The first controller: refused with the folder when it is in the way.
    const bool firstRefused = folderIsAFile && !noBackup;
    const QJsonObject first = run.objectFor(rig.sims.at(0)->portPath());
    QCOMPARE(first.value("result").toString(),
        firstRefused ? QStringLiteral("no-backup") : QStringLiteral("ok"));
    // Checks both directions at once: the memory must match the file when the write was allowed
    // and must not match it when it was refused.
    QCOMPARE(CliRig::memoryMismatch(*rig.sims.at(0), file).isEmpty(), !firstRefused);

    // The second: refused as well when the folder is in the way or its serial
    // number names no single controller; nothing sent, the memory as it was.
    const bool secondRefused = (folderIsAFile || unnamed) && !noBackup;
    const QJsonObject second = run.objectFor(rig.sims.at(1)->portPath());
    const QString message = second.value("message").toString();
    if (secondRefused) {
        QCOMPARE(second.value("result").toString(), QStringLiteral("no-backup"));
        QVERIFY2(message.startsWith(QStringLiteral("no backup can be kept in ")
                     + QDir::toNativeSeparators(rig.archiveRoot()) + QStringLiteral(" (")),
            qPrintable(message));
        QVERIFY2(message.contains(folderIsAFile
                         ? QStringLiteral("Cannot create the folder")
                         : QStringLiteral("serial number was not read completely or is blank")),
            qPrintable(message));
        QVERIFY(message.contains(QStringLiteral("--no-backup")));
        QVERIFY(!rig.sims.at(1)->received().contains("UW"));
        QCOMPARE(rig.sims.at(1)->settingsMemory(0, 64), before);
    } else {
        QCOMPARE(second.value("result").toString(), QStringLiteral("ok"));
        QCOMPARE(CliRig::memoryMismatch(*rig.sims.at(1), file), QString());
    }

    // Nothing kept under the blank serial number; backups only where they
    // could and were to be kept.
    if (!folderIsAFile) {
        SettingsArchive archive(rig.archiveRoot());
        QCOMPARE(archive.backups(CliRig::serialOf(0)).size(), noBackup ? 0 : 1);
        const QStringList folders = QDir(rig.archiveRoot() + QStringLiteral("/backups"))
                                        .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // Comparing the complete list of folders also catches a backup filed under a blank or
        // shortened number, which asking for the first controller's backups would miss.
        QCOMPARE(folders,
            noBackup ? QStringList()
                     : QStringList { SettingsArchive::folderName(CliRig::serialOf(0)) });
        // No pending record may remain: the writes that ran were finished, and a refused one must
        // not leave a record behind.
        QCOMPARE(QDir(rig.archiveRoot() + QStringLiteral("/pending")).entryList(QDir::Files),
            QStringList());
    }
}

void TestCliWire::allWithOneFailingMidWrite()
{
    CliRig rig;
    for (int i = 0; i < 3; ++i)
        QVERIFY(rig.addController());
    SimulatedController *failing = rig.sims.at(1).get();
    // Answers two stores, then hangs: offsets 3 and 4 stored, 5 not.
    failing->setSilentAfter("UW", 2);
    SettingsFileData file;
    const QString path = rig.changedFile("changed.json", &file);
    const QByteArray failingBefore = failing->settingsMemory(0, 64);

    // --full: the store that hangs is the third field of the block, the filter.
    const CliRun run = rig.run({ "write", path, "--all", "--full", "--json" });
    QVERIFY(run.finished);
    QVERIFY2(run.exitCode == 1, run.err);
    QCOMPARE(run.objects().size(), 3);
    for (int i : { 0, 2 }) {
        const QJsonObject ok = run.objectFor(rig.sims.at(i)->portPath());
        QCOMPARE(ok.value("result").toString(), QStringLiteral("ok"));
        QCOMPARE(ok.value("serial").toString(), CliRig::serialOf(i));
        QCOMPARE(CliRig::memoryMismatch(*rig.sims.at(i), file), QString());
    }
    const QJsonObject failed = run.objectFor(failing->portPath());
    QCOMPARE(failed.value("result").toString(), QStringLiteral("failed"));
    QCOMPARE(failed.value("serial").toString(), CliRig::serialOf(1));
    QCOMPARE(failed.value("message").toString(), QStringLiteral("Write error"));
    QCOMPARE(failed.value("stored").toArray(),
        QJsonArray({ "accelerometer_mode", "accelerometer_threshold" }));
    QCOMPARE(failed.value("not_stored").toArray().at(0).toString(),
        QStringLiteral("accelerometer_filter"));
    QCOMPARE(failed.value("not_stored").toArray().size(), 9);
    // The memory: the threshold changed, the rest as before.
    QByteArray expected = failingBefore;
    expected[4] = char(64);
    QCOMPARE(failing->settingsMemory(0, 64), expected);
    // The pending record stays for the one that failed only.
    SettingsArchive archive(rig.archiveRoot());
    QVERIFY(archive.hasPending(CliRig::serialOf(1)));
    QVERIFY(!archive.hasPending(CliRig::serialOf(0)));
    QVERIFY(!archive.hasPending(CliRig::serialOf(2)));
    QCOMPARE(archive.pending(CliRig::serialOf(1)).data.image.value(SettingsMap::OffsetVoltage),
        quint32(125));

    // The plain report names the failed one and what was stored.
    failing->setSilent(false);
    failing->setSilentAfter("UW", 1); // hangs at the second store
    const CliRun plain = rig.run({ "write", path, "--all", "--full" });
    QCOMPARE(plain.exitCode, 1);
    QVERIFY2(
        plain.out.contains((failing->portPath() + " (SN " + CliRig::serialOf(1) + "): Write error\n"
            + "  stored: accelerometer_mode\n  not stored: accelerometer_threshold")
                               .toUtf8()),
        plain.out);
}

#ifdef QUELLIN_WIRE_SPEED
void TestCliWire::allNamesEveryPortThatMayHoldAController()
{
    CliRig rig;
    for (int i = 0; i < 4; ++i)
        QVERIFY(rig.addController());
    SimulatedController *good = rig.sims.at(0).get();
    SimulatedController *busy = rig.sims.at(1).get();
    SimulatedController *other = rig.sims.at(2).get();
    SimulatedController *silent = rig.sims.at(3).get();
    other->setProbeReply("V2.0\n"); // another model's controller
    silent->setSilent(true);
    // In use by another program (here: this one, with the port's lock).
    QSerialPort holder(busy->portPath());
    QVERIFY(holder.open(QIODevice::ReadWrite));
    const QString path = rig.changedFile("changed.json");
    // The tool names the program that holds the port: this test.
    QFile comm(QStringLiteral("/proc/self/comm"));
    QVERIFY(comm.open(QIODevice::ReadOnly));
    const QString inUse = QStringLiteral("in use by %1 (PID %2)")
                              .arg(QString::fromUtf8(comm.readAll()).trimmed())
                              .arg(QCoreApplication::applicationPid());

    const CliRun run = rig.run({ "write", path, "--all", "--json", "--timeout", "3" });
    QVERIFY(run.finished);
    QVERIFY2(run.exitCode == 1, run.err);
    QCOMPARE(run.objectFor(good->portPath()).value("result").toString(), QStringLiteral("ok"));
    const QJsonObject held = run.objectFor(busy->portPath());
    QCOMPARE(held.value("result").toString(), QStringLiteral("skipped"));
    QCOMPARE(held.value("message").toString(), inUse);
    const QJsonObject answered = run.objectFor(other->portPath());
    QCOMPARE(answered.value("result").toString(), QStringLiteral("skipped"));
    QCOMPARE(
        answered.value("message").toString(), QStringLiteral("reply \"V2.0\" is not this model's"));
    // Only a port that never answered holds no controller.
    QCOMPARE(run.objectFor(silent->portPath()).value("result").toString(), QStringLiteral("none"));
    QVERIFY(!busy->received().contains('V'));
    QVERIFY(!other->received().contains('D'));

    // The plain report names the skipped ports.
    const CliRun plain = rig.run({ "write", path, "--all", "--timeout", "3" });
    QCOMPARE(plain.exitCode, 1);
    QVERIFY2(
        plain.out.contains((busy->portPath() + ": skipped: " + inUse + "\n").toUtf8()), plain.out);
    QVERIFY2(plain.out.contains((other->portPath() + ": skipped: reply").toUtf8()), plain.out);
}

#endif

void TestCliWire::interruptedWriteReportsWhatWasStored()
{
    CliRig rig;
    SimulatedController *sim = rig.addController();
    QVERIFY(sim);
    SettingsFileData file;
    const QString path = rig.changedFile("changed.json", &file);

    // --full: all eleven settings meant, so that some are left when it stops.
    const CliRun run
        = rig.run({ "write", path, "--full", "--json" }, QString(), [&](RunningCli &cli) {
              QVERIFY(
                  TestSupport::waitUntil([&] { return sim->received().count("UW") >= 3; }, 60000));
              cli.terminate(); // SIGTERM, as Ctrl+C's SIGINT
          });
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 1);
    const QJsonObject report = run.objectFor(sim->portPath());
    QCOMPARE(report.value("result").toString(), QStringLiteral("cancelled"));
    const QJsonArray stored = report.value("stored").toArray();
    const QJsonArray notStored = report.value("not_stored").toArray();
    QVERIFY2(stored.size() >= 3, run.out);
    QVERIFY(!notStored.isEmpty());
    QCOMPARE(stored.size() + notStored.size(), 11);
    QVERIFY(run.err.contains("interrupted"));
    // The setting under way was finished and verified, then nothing more:
    // the last store is followed by its read-back only, and no "L".
    const QByteArray wire = sim->received();
    QVERIFY(wire.endsWith("UWR"));
    QVERIFY(!wire.contains("UWRL"));
    // What it says was stored is in the memory, every byte of it.
    for (const QJsonValue &key : stored) {
        const int offset = SettingsFile::offsetOfKey(key.toString());
        const auto field = std::find_if(SettingsMap::WriteTable.begin(),
            SettingsMap::WriteTable.end(), [&](const auto &f) { return f.offset == offset; });
        QVERIFY(field != SettingsMap::WriteTable.end());
        const QByteArray memory = sim->settingsMemory(offset, field->width);
        for (int i = 0; i < field->width; ++i)
            QCOMPARE(uchar(memory.at(i)), uchar((file.image.value(offset) >> (8 * i)) & 0xFF));
    }
    // The pending record stays, for the window or a new write to finish.
    SettingsArchive archive(rig.archiveRoot());
    QVERIFY(archive.hasPending(CliRig::serialOf(0)));
    QCOMPARE(archive.pending(CliRig::serialOf(0)).data.image.value(SettingsMap::OffsetThreshold),
        quint32(64));

    // A read says so; a new write finishes it and the record goes.
    const CliRun read = rig.run({ "read", "-o", rig.path("now.json") });
    QCOMPARE(read.exitCode, 0);
    QVERIFY2(read.out.contains("the last save to this controller did not finish"), read.out);
    const CliRun again = rig.run({ "write", path });
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(CliRig::memoryMismatch(*sim, file), QString());
    QVERIFY(!archive.hasPending(CliRig::serialOf(0)));
}

void TestCliWire::interruptFinishesTheVoltage()
{
    CliRig rig;
    SimulatedController *sim = rig.addController();
    QVERIFY(sim);
    // 10.5 V to 25.6 V: both bytes change (0x69 0x00 to 0x00 0x01); a cut
    // between them would leave 0.0 V.
    SettingsFileData file;
    rig.changedFile("changed.json", &file);
    file.image.set(SettingsMap::OffsetVoltage, 256);
    const QString path = rig.path("voltage.json");
    QString error;
    QVERIFY2(SettingsFile::write(path, file, &error), qPrintable(error));
    QCOMPARE(sim->settingsMemory(SettingsMap::OffsetVoltage, 2), QByteArray("\x69\x00", 2));

    // SIGTERM while the voltage's first byte is being stored and read back.
    const CliRun run = rig.run({ "write", path, "--json" }, QString(), [&](RunningCli &cli) {
        QVERIFY(TestSupport::waitUntil([&] { return sim->received().contains("A0008UW"); }, 60000));
        cli.terminate();
    });
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 1);
    const QJsonObject report = run.objectFor(sim->portPath());
    QCOMPARE(report.value("result").toString(), QStringLiteral("cancelled"));
    // The setting was finished, both bytes read back, and it is reported stored.
    QCOMPARE(sim->settingsMemory(SettingsMap::OffsetVoltage, 2), QByteArray("\x00\x01", 2));
    const QByteArray wire = sim->received();
    QVERIFY2(wire.endsWith("A0009UWR"), wire.constData());
    QVERIFY(report.value("stored").toArray().contains(QStringLiteral("auto_off_voltage")));
    QVERIFY(!report.value("not_stored").toArray().contains(QStringLiteral("auto_off_voltage")));
    QVERIFY(report.value("not_stored").toArray().contains(QStringLiteral("flash_current")));
}

void TestCliWire::recordOfAnEarlierSave_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("damaged");
    QTest::addColumn<int>("voltage"); // the profile's, in tenths of a volt
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("note");
    QTest::addColumn<bool>("recordAsBefore");

    const QString written = QStringLiteral("written and verified; ");
    const QString kept = QStringLiteral(
        "the save begun 2026-12-16T10:30:00Z did not finish and still has to store "
        "accelerometer_threshold, function1_frequency, flash_current: its pending record is "
        "kept for them");
    // The write stores the voltage of the cut save, not the rest of it.
    QTest::newRow("reduced") << QStringList() << false << 125 << written << kept << false;
    // Without a record of its own the write leaves the other one as it was.
    QTest::newRow("no backup") << QStringList { "--no-backup" } << false << 125 << written << kept
                               << true;
    QTest::newRow("damaged") << QStringList() << true << 125 << written
                             << QStringLiteral("cannot be used (") << false;
    // The controller's own 10.5 V: nothing to write, the record untouched and told.
    QTest::newRow("nothing differs")
        << QStringList() << false << 105
        << QStringLiteral("the controller already holds these settings: nothing written; ")
        << QStringLiteral("the last save to this controller did not finish (write its file "
                          "again to finish it)")
        << true;
}

void TestCliWire::recordOfAnEarlierSave()
{
    QFETCH(QStringList, options);
    QFETCH(bool, damaged);
    QFETCH(int, voltage);
    QFETCH(QString, result);
    QFETCH(QString, note);
    QFETCH(bool, recordAsBefore);

    CliRig rig;
    SimulatedController *sim = rig.addController();
    QVERIFY(sim);
    SettingsFileData cut;
    const QString recordPath = rig.recordCutSave(&cut);
    QVERIFY(!recordPath.isEmpty());
    SettingsArchive archive(rig.archiveRoot());
    if (damaged) {
        QFile file(recordPath);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("{\"format\": \"quellin-settings\"");
    }
    QFile record(recordPath);
    QVERIFY(record.open(QIODevice::ReadOnly));
    const QByteArray before = record.readAll();
    record.close();

    const QString profile = rig.path("voltage.json");
    {
        QFile file(profile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral(R"({"format": "quellin-profile", "version": 1, "model": 1,
            "settings": {"auto_off_voltage": %1}})")
                       .arg(voltage / 10.0, 0, 'f', 1)
                       .toUtf8());
    }
    const CliRun write = rig.run(QStringList { "write", profile, "--json" } + options);
    QCOMPARE(write.exitCode, 0);
    const QString message = write.objectFor(sim->portPath()).value("message").toString();
    QVERIFY2(message.startsWith(result), qPrintable(message));
    QVERIFY2(message.contains(note), qPrintable(message));
    QCOMPARE(sim->settingsMemory(SettingsMap::OffsetVoltage, 2),
        QByteArray(1, char(voltage)) + QByteArray(1, '\0'));

    if (damaged) {
        // Set aside whole, under the name the message gives; none left to offer.
        QVERIFY(!archive.hasPending(cut.serial));
        const QString setAside
            = message.mid(message.indexOf(QStringLiteral("moved aside to ")) + 15)
                  .section(QStringLiteral(", not deleted"), 0, 0);
        QFile file(setAside);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(setAside));
        QCOMPARE(file.readAll(), before);
        return;
    }
    if (recordAsBefore) {
        QVERIFY(record.open(QIODevice::ReadOnly));
        QCOMPARE(record.readAll(), before);
        return;
    }
    // The record now holds just what is left, for the window or a write to finish.
    const SettingsImage now = CliRig::memoryImage(*sim);
    const SettingsArchive::PendingCheck check = archive.checkPending(cut.serial, now);
    QCOMPARE(int(check.state), int(SettingsArchive::PendingState::Unfinished));
    QCOMPARE(SettingsArchive::notStoredOf(check.record.image, now),
        QList<int>({ SettingsMap::OffsetThreshold, SettingsMap::OffsetFreq1,
            SettingsMap::OffsetCurrent1 }));
}

#ifndef QUELLIN_WIRE_SPEED
void TestCliWire::terminalShowsTheNoticeAndTheResultWhole_data()
{
    QTest::addColumn<int>("columns");
    QTest::newRow("narrow") << 40; // the notice wraps over three rows
    QTest::newRow("wide") << 160;
}

void TestCliWire::terminalShowsTheNoticeAndTheResultWhole()
{
    QFETCH(int, columns);
    CliRig rig;
    rig.terminalColumns = columns;
    SimulatedController *sim = rig.addController();
    QVERIFY(sim);
    const QString path = rig.changedFile("changed.json");

    // Ctrl+C while the live line says "writing": the notice comes above it.
    const CliRun run = rig.run({ "write", path, "--full" }, QString(), [&](RunningCli &cli) {
        QVERIFY(TestSupport::waitUntil([&] { return sim->received().count("UW") >= 2; }, 60000));
        cli.interrupt();
    });
    QCOMPARE(run.exitCode, 1);
    TerminalScreen screen(columns);
    screen.feed(run.terminal);
    const QStringList rows = screen.lines();
    QVERIFY(!rows.isEmpty());
    const QString all = rows.join(QString());
    QVERIFY2(all.contains(QStringLiteral("quellin-cli: interrupted: the setting under way is "
                                         "finished, nothing more is sent (press Ctrl+C twice more "
                                         "to end at once)")),
        qPrintable(rows.join('\n')));
    // The result, and no live line ("PORT  phase") left above or below it.
    QVERIFY2(all.contains(sim->portPath() + " (SN " + CliRig::serialOf(0) + "): interrupted: "),
        qPrintable(rows.join('\n')));
    for (const QString &row : rows)
        QVERIFY2(!row.startsWith(sim->portPath() + QStringLiteral("  ")), qPrintable(row));
    for (const QString &row : rows)
        QVERIFY(row.size() <= columns);
}

void TestCliWire::writeWithoutASessionFails()
{
    // Never started: the write is told as failed at once, not awaited forever.
    Cli::SessionClient client(QStringLiteral("sim:0"));
    QSignalSpy written(&client, &Cli::SessionClient::written);
    SettingsImage target;
    target.layout = 2;
    target.set(SettingsMap::OffsetVoltage, 125);
    const QStringList keys { QStringLiteral("auto_off_voltage") };
    client.write(target, keys, WriteBackup::Required);
    QCOMPARE(written.size(), 1);
    const auto result = written.at(0).at(0).value<Cli::WriteResult>();
    QCOMPARE(int(result.kind), int(Cli::WriteResult::Kind::Failed));
    QVERIFY(result.stored.isEmpty());
    QCOMPARE(result.notStored, keys);
    QCOMPARE(result.message, QStringLiteral("Not connected"));
    QVERIFY(!client.isWriting());
}
#endif

// The tests need an event loop but no display, so the variant without a GUI is enough. The moc
// include after it is required because the Q_OBJECT class is declared in this source file and not
// in a header.
QTEST_GUILESS_MAIN(TestCliWire)
#include "tst_cliwire.moc"
