// quellin-cli station against simulated controllers plugged in and out on
// their ports: which units get the profile, which bytes reach them, what the
// report and stdout say, and how an interrupted or failing unit ends. In
// process on the virtual clock; built with QUELLIN_WIRE_SPEED, the real
// executable with a real Ctrl+C.
#include "CliRig.h"
#include "SettingsArchive.h"
#include "SettingsMap.h"
#include "TerminalScreen.h"
#include "WireFixtures.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QtTest>

namespace
{

// The block addresses stored ("A0004" then "UW") in a transcript, in order.
QList<int> stores(const QByteArray &wire)
{
    QList<int> addresses;
    // An address counts only when the store command follows it directly, so one sent for a read
    // alone is passed over. "A0008UWRA0009UWRL" gives 8 and 9; an address stored twice is listed
    // twice.
    const QRegularExpression store(QStringLiteral("A(\\d{4})UW"));
    auto it = store.globalMatch(QString::fromLatin1(wire));
    while (it.hasNext())
        addresses << it.next().captured(1).toInt();
    return addresses;
}

// A file that cannot be opened gives an empty list, so a test can poll the number of lines before
// the station has created its report. A line that is not blank counts even if it does not parse:
// it then comes back as an empty object.
QList<QJsonObject> reportLines(const QString &path)
{
    QList<QJsonObject> lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            lines << QJsonDocument::fromJson(line).object();
    return lines;
}

// The path is returned whether or not the write worked, so the call can stand where a path is
// wanted. A file already there is replaced as a whole, which is how recordOfAnEarlierSaveIsTold()
// damages a record.
QString writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text);
    return path;
}

// Ctrl+C, then what the station printed and its exit code.
CliRun stopStation(RunningCli &station)
{
    // The station goes on waiting for units until it is interrupted, so the interrupt has to come
    // before the wait for its end. The long limit leaves room for a setting still being written.
    station.interrupt();
    return station.finish(60000);
}

// A unit with another serial number and the demo's settings, plugged in anew.
void newUnit(SimulatedController &sim, char digit)
{
    sim.loadMemoryFile(QStringLiteral(QUELLIN_SIM_DEMO_MEMORY));
    // `digit` is a number from 0 to 9, not a character. With 1 the bytes 14 to 19 become "LQ7019";
    // the serial number has the two characters of each pair swapped, so it begins QL0791. The demo
    // is loaded before this, so that its contents cannot replace these bytes.
    sim.setIdMemory(14, QByteArray("LQ70") + char('0' + digit) + '9'); // QL079<digit>
}

// The settings of `image` into the simulator's memory, as a write would leave them.
void putSettings(SimulatedController &sim, const SettingsImage &image)
{
    // The bytes go straight into the simulator's memory without any command, so the transcript
    // shows no store for them and a test can still ask that the station made none.
    for (const SettingsMap::WriteField &field : SettingsMap::WriteTable) {
        QByteArray bytes;
        // Low byte first: 125 in a field two bytes wide becomes 7D 00, and 256 becomes 00 01.
        for (int b = 0; b < field.width; ++b)
            bytes += char((image.value(field.offset) >> (8 * b)) & 0xFF);
        sim.setSettingsMemory(field.offset, bytes);
    }
}

QString serialOfUnit(char digit)
{
    // Must agree with newUnit(), which sets the bytes behind the first six characters; the rest
    // belongs to identification bytes it leaves alone. For 1 this is QL0791012AFF.
    return QStringLiteral("QL079") + QChar('0' + digit) + QStringLiteral("012AFF");
}

} // namespace

// Each test builds its own CliRig, so no archive, report or simulator passes from one test to the
// next. The usual course is to start a station, wait for its output or for lines in the report,
// stop it with stopStation(), and then compare three things: the transcript, the simulator's
// memory and the report. A slot whose name ends in _data fills the table of rows for the slot of
// the same name.
class TestStation : public QObject
{
    Q_OBJECT

private slots:
    void unitsInTurnOnOnePort();
    void partialProfileSideBySide();
    void failingUnitThenTheNext();
    void badProfileSendsNothing_data();
    void badProfileSendsNothing();
    void interruptFinishesTheSettingUnderWay_data();
    void interruptFinishesTheSettingUnderWay();
    void writeTakesAProfile();
    void refusedUnitIsReported();
    void recordOfAnEarlierSaveIsTold_data();
    void recordOfAnEarlierSaveIsTold();
    void unitSwappedOnAPortThatStays();
    void unitsWithoutASerialNumberToldApartByTime();
#ifndef QUELLIN_WIRE_SPEED
    // The declaration and the definition at the end stand under the same condition and have to
    // stay so: a slot declared without its body would not link, and a body without its declaration
    // would not compile.
    void unitWhosePortWentIsForgotten();
#endif
};

// Three arrivals on one port: a unit that is written, the same unit again, and another unit that
// already matches. Only the first may cause stores, and only the first and the third get a line in
// the report.
void TestStation::unitsInTurnOnOnePort()
{
    CliRig rig;
    SimulatedController *sim = rig.addController();
    QVERIFY(sim);
    SettingsFileData file;
    const QString profile = rig.changedFile("fleet.json", &file);
    const QString report = rig.path("report.jsonl");
    // Taken before the station starts, since the write changes the memory; the list of expected
    // stores is worked out from this image and the file's.
    const SettingsImage before = CliRig::memoryImage(*sim);

    const auto station = rig.start({ "station", profile, "--report", report });
    QVERIFY(station->waitForOutput("ok, "));
    // Kept now because the transcript is cleared below, before the unit comes back.
    const QList<int> firstStores = stores(sim->received());
    // Unplugged and plugged in again: the same unit is left alone.
    sim->unplug();
    TestSupport::wait(1500);
    // Cleared while the unit is unplugged, so that whatever stands in the transcript afterwards
    // belongs to the second arrival.
    sim->clearTranscript();
    sim->replug();
    QVERIFY(station->waitForOutput("not written again"));
    QVERIFY(stores(sim->received()).isEmpty());
    // The next unit already holds the profile: nothing to write.
    sim->unplug();
    TestSupport::wait(1500);
    sim->clearTranscript();
    newUnit(*sim, 1);
    // Has to follow newUnit(), which loads the demo's settings and would overwrite these.
    putSettings(*sim, file.image);
    sim->replug();
    QVERIFY(station->waitForOutput(serialOfUnit(1).toUtf8() + "): ok"));
    const CliRun ended = stopStation(*station);
    QCOMPARE(ended.exitCode, 0);
    const QByteArray out = ended.out;

    // The first unit: only the settings that differ from its block were written.
    QList<int> expected;
    for (const SettingsMap::WriteField &field : SettingsMap::WriteTable) {
        // A field that came with a later layout than the unit's block has is not expected to be
        // written, whatever the file says about it.
        if (before.layout < field.layout)
            continue;
        // The comparison is by field, not by byte. Going from 10.5 V to 12.5 V changes only the
        // low byte, 69 to 7D hexadecimal, yet both addresses 8 and 9 are expected, because a field
        // is stored whole.
        if (before.value(field.offset) == file.image.value(field.offset))
            continue;
        for (int b = 0; b < field.width; ++b)
            expected << field.offset + b;
    }
    QVERIFY(!expected.isEmpty());
    // Compares the order as well as the addresses: the stores have to follow the order of
    // WriteTable, with the low byte of a field first.
    QCOMPARE(firstStores, expected);

    const QList<QJsonObject> lines = reportLines(report);
    QCOMPARE(lines.size(), 2); // the unit plugged in again has none
    const QJsonObject first = lines.at(0);
    QCOMPARE(first.value("serial").toString(), CliRig::serialOf(0));
    QCOMPARE(first.value("port").toString(), sim->portPath());
    QCOMPARE(first.value("model").toInt(), 1);
    QCOMPARE(first.value("layout").toInt(), 2);
    QCOMPARE(first.value("result").toString(), QStringLiteral("ok"));
    QVERIFY(first.value("error").isNull());
    QStringList changed;
    // The keys are collected as text so that each can be looked up in both images below: a key may
    // be listed only if its value in the file differs from the one the unit had.
    for (const QJsonValue &key : first.value("changed").toArray())
        changed << key.toString();
    QVERIFY2(changed.size() >= 3, qPrintable(changed.join(',')));
    for (const QString &key : qAsConst(changed))
        QVERIFY2(SettingsFile::valueText(before, key) != SettingsFile::valueText(file.image, key),
            qPrintable(key));
    const QDateTime started = QDateTime::fromString(first.value("started").toString(), Qt::ISODate);
    const QDateTime finished
        = QDateTime::fromString(first.value("finished").toString(), Qt::ISODate);
    QVERIFY(started.isValid() && finished.isValid());
    // The times must be written as UTC, not local time, so that reports of stations in different
    // places can be compared.
    QCOMPARE(started.timeSpec(), Qt::UTC);
    QVERIFY(started <= finished);
    QVERIFY(first.value("seconds").toDouble() > 1);

    // The second unit matched: ok, nothing changed, nothing stored.
    const QJsonObject second = lines.at(1);
    QCOMPARE(second.value("serial").toString(), serialOfUnit(1));
    QCOMPARE(second.value("result").toString(), QStringLiteral("ok"));
    QCOMPARE(second.value("changed").toArray(), QJsonArray());
    // The transcript was cleared before this unit was plugged in, so an empty list means that the
    // second unit itself got no store.
    QVERIFY(stores(sim->received()).isEmpty());
    QCOMPARE(CliRig::memoryMismatch(*sim, file), QString());

    QVERIFY2(out.contains((sim->portPath() + " (SN " + CliRig::serialOf(0)
                 + "): configured before in this run, not written again")
                              .toUtf8()),
        out);
    QVERIFY2(out.contains("ok, already as the profile: nothing written"), out);
    // Below the unit's line, what it got in the window's words.
    QVERIFY2(
        out.contains("\n  Frequency of the function 1: 43 flashes per minute -> 55 flashes per "
                     "minute\n"),
        out);
    const QJsonArray words = first.value("changes").toArray();
    // "changes" carries the words for people and "changed" the keys; they must have one entry each
    // for the same settings, here checked by number and by the first entry.
    QCOMPARE(words.size(), changed.size());
    QCOMPARE(words.at(0).toObject().value("caption").toString(), QStringLiteral("Threshold"));
    QCOMPARE(words.at(0).toObject().value("file_text").toString(), QStringLiteral("12G"));
    QVERIFY2(out.contains("station: 2 unit(s): 2 ok, 0 failed; 1 plugged in again"), out);
    // A backup of each unit written; no record left.
    SettingsArchive archive(rig.archiveRoot());
    // The backup is tied to the write: one for the first unit although it was plugged in twice.
    // The pending record exists only while a write is unfinished, so after a verified one there
    // must be none.
    QCOMPARE(archive.backups(CliRig::serialOf(0)).size(), 1);
    QVERIFY(!archive.hasPending(CliRig::serialOf(0)));
}

// Two controllers are served in one run with a profile that names three settings. The whole block
// of 64 bytes is compared, so a change to any setting that the profile does not name would show.
void TestStation::partialProfileSideBySide()
{
    CliRig rig;
    QVERIFY(rig.addController());
    QVERIFY(rig.addController());
    const QString profile = writeText(rig.path("house.json"),
        R"({"format": "quellin-profile", "version": 1, "model": 1,
            "settings": {"accelerometer_threshold": 64, "auto_off_voltage": 25.6,
                         "sos_disabled": true}})");
    const QString report = rig.path("report.jsonl");
    QList<QByteArray> before;
    // The blocks are copied before the station starts; the expected blocks are made from these
    // copies.
    for (const auto &sim : rig.sims)
        before << sim->settingsMemory(0, 64);

    const auto station = rig.start({ "station", profile, "--report", report });
    QVERIFY(station->waitForOutput("ok, "));
    // The output waited for above can come from either unit, so the test goes on only when both
    // have their line in the report. Stopping earlier could interrupt the second unit.
    QVERIFY(TestSupport::waitUntil([&] { return reportLines(report).size() == 2; }, 90000));
    QCOMPARE(stopStation(*station).exitCode, 0);
    QCOMPARE(reportLines(report).size(), 2);
    for (int i = 0; i < 2; ++i) {
        const SimulatedController &sim = *rig.sims.at(i);
        // Only the named settings' bytes changed: offset 4, both voltage
        // bytes, and bit 7 of offset 7 beside its activation code.
        QByteArray expected = before.at(i);
        expected[4] = char(64);
        // 25.6 V is 256 tenths of a volt, 0100 hexadecimal, stored low byte first as 00 01. The
        // value needs the high byte, so a write that left out the second byte would be found out.
        expected[8] = char(0x00);
        expected[9] = char(0x01);
        // The bit is set by OR so that the other seven bits, which belong to another setting, keep
        // their values.
        expected[7] = char(uchar(expected.at(7)) | 0x80);
        QCOMPARE(sim.settingsMemory(0, 64).toHex(), expected.toHex());
        QCOMPARE(stores(sim.received()), QList<int>({ 4, 7, 8, 9 }));
        QVERIFY(sim.received().contains("UWRL"));
        // The units finish in no fixed order, so the line is chosen by its port: if line i is not
        // this simulator's, the other one, 1 - i, must be. This relies on there being exactly two
        // lines, as checked above.
        const QJsonObject line
            = reportLines(report).at(i).value("port").toString() == sim.portPath()
            ? reportLines(report).at(i)
            : reportLines(report).at(1 - i);
        QCOMPARE(line.value("serial").toString(), CliRig::serialOf(i));
        // The keys come in the order of their addresses, 4, 7 and 8, not in the order of the
        // profile, which names the voltage before sos_disabled.
        QCOMPARE(line.value("changed").toArray(),
            QJsonArray({ "accelerometer_threshold", "sos_disabled", "auto_off_voltage" }));
    }
}

// One unit's failure must not end the station: the next unit on the same port is still written,
// while the exit code and the totals keep the failure.
void TestStation::failingUnitThenTheNext()
{
    CliRig rig;
    SimulatedController *sim = rig.addController();
    QVERIFY(sim);
    // Answers one store, then hangs: the threshold stored, the voltage not.
    sim->setSilentAfter("UW", 1);
    const QString profile = writeText(rig.path("house.json"),
        R"({"format": "quellin-profile", "version": 1, "model": 1,
            "settings": {"accelerometer_threshold": 64, "auto_off_voltage": 12.5}})");
    const QString report = rig.path("report.jsonl");

    const auto station = rig.start({ "station", profile, "--report", report });
    QVERIFY(station->waitForOutput("failed: "));
    // The failed unit leaves; the next one comes.
    sim->unplug();
    // Ends the silence set above; otherwise the next unit would stop answering as well. The
    // transcript is cleared too before replugging, so that the stores compared later are the
    // second unit's alone.
    sim->setSilentAfter("UW", -1);
    newUnit(*sim, 2);
    sim->clearTranscript();
    TestSupport::wait(1500);
    sim->replug();
    QVERIFY(station->waitForOutput(serialOfUnit(2).toUtf8() + "): ok"));
    const CliRun ended = stopStation(*station);
    // One failed unit is enough for exit code 1, even though the unit after it succeeded.
    QCOMPARE(ended.exitCode, 1);
    const QList<QJsonObject> lines = reportLines(report);
    QCOMPARE(lines.size(), 2);
    const QJsonObject failed = lines.at(0);
    QCOMPARE(failed.value("serial").toString(), CliRig::serialOf(0));
    QCOMPARE(failed.value("result").toString(), QStringLiteral("failed"));
    QCOMPARE(failed.value("changed").toArray(), QJsonArray({ "accelerometer_threshold" }));
    const QJsonObject error = failed.value("error").toObject();
    QCOMPARE(error.value("message").toString(), QStringLiteral("Write error"));
    QCOMPARE(error.value("stored").toArray(), QJsonArray({ "accelerometer_threshold" }));
    QCOMPARE(error.value("not_stored").toArray(), QJsonArray({ "auto_off_voltage" }));
    // The record of the failed unit stays, for the window or a new run to finish.
    SettingsArchive archive(rig.archiveRoot());
    QVERIFY(archive.hasPending(CliRig::serialOf(0)));
    // The record holds the value that was to be written, 12.5 V as 125 tenths, not the one still
    // in the unit, so a later write can finish from it.
    QCOMPARE(archive.pending(CliRig::serialOf(0)).data.image.value(SettingsMap::OffsetVoltage),
        quint32(125));

    const QJsonObject next = lines.at(1);
    QCOMPARE(next.value("serial").toString(), serialOfUnit(2));
    QCOMPARE(next.value("result").toString(), QStringLiteral("ok"));
    // The second unit gets the full set of stores, threshold at 4 and voltage at 8 and 9: nothing
    // of the first unit's progress may be carried over to it.
    QCOMPARE(stores(sim->received()), QList<int>({ 4, 8, 9 }));
    QCOMPARE(sim->settingsMemory(8, 2), QByteArray("\x7d\x00", 2));
    const QByteArray out = ended.out;
    QVERIFY2(out.contains("failed: Write error; stored: accelerometer_threshold; not stored: "
                          "auto_off_voltage"),
        out);
    QVERIFY2(out.contains("station: 2 unit(s): 1 ok, 1 failed"), out);
}

// Each row pairs a profile with a part of the message that must name its error. The part is kept
// short so that the rest of the wording can change without breaking the test.
void TestStation::badProfileSendsNothing_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error");
    // The text is left open on purpose: each row that uses it adds its own settings and the
    // closing brace.
    const QByteArray head = R"({"format": "quellin-profile", "version": 1, "model": 1, )";
    QTest::newRow("not JSON") << QByteArray("{\"format\": ") << "is not JSON text";
    QTest::newRow("neither format")
        << QByteArray(R"({"format": "other"})") << "neither a Quellin settings file nor a profile";
    QTest::newRow("unknown setting") << head + R"("settings": {"brightness": 3}})"
                                     << "\"brightness\" is not one of";
    // Voltages are kept in tenths, and 12.55 V would be 125.5 of them, so the value has to be
    // refused rather than rounded.
    QTest::newRow("between steps") << head + R"("settings": {"auto_off_voltage": 12.55}})"
                                   << "auto_off_voltage";
    QTest::newRow("both lamp bits") << head + R"("settings": {"options": 3}})"
                                    << "options";
    QTest::newRow("nothing named") << head + R"("settings": {}})"
                                   << "names no setting";
    QTest::newRow("other model") << QByteArray(
        R"({"format": "quellin-profile", "version": 1, "model": 2, "settings": {"options": 0}})")
                                 << "controller model 2";
    QTest::newRow("unknown top key") << head + R"("serial": "X", "settings": {"options": 0}})"
                                     << "\"serial\" is not one of a profile";
    // A QJsonObject holds one value for a key, so a repeated key cannot be seen in the parsed
    // object; it must still be refused.
    QTest::newRow("key twice") << head + R"("settings": {"options": 0, "options": 1}})"
                               << "given twice";
}

// A bad profile has to be found before any port is used: exit code 2 and an empty transcript,
// without even the bytes of a probe. The station ends by itself here, so no interrupt is needed.
void TestStation::badProfileSendsNothing()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    CliRig rig;
    SimulatedController *sim = rig.addController();
    QVERIFY(sim);
    const QString profile = writeText(rig.path("bad.json"), text);
    const CliRun run = rig.run({ "station", profile, "--report", rig.path("r.jsonl") });
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(error.toUtf8()), run.err);
    QCOMPARE(sim->received(), QByteArray());
    // write refuses it the same way.
    const CliRun write = rig.run({ "write", profile });
    QCOMPARE(write.exitCode, 2);
    QVERIFY2(write.err.contains(error.toUtf8()), write.err);
    QCOMPARE(sim->received(), QByteArray());
}

void TestStation::interruptFinishesTheSettingUnderWay_data()
{
    QTest::addColumn<bool>("lastSetting");
    QTest::newRow("settings left to write") << false;
    QTest::newRow("the last setting") << true;
}

// The interrupt arrives between the two bytes of the voltage. Stopping there could leave a value
// made of an old and a new byte, so the setting must be completed first. The two rows differ in
// whether other settings remain, which decides the message, the end of the transcript and the fate
// of the record.
void TestStation::interruptFinishesTheSettingUnderWay()
{
    QFETCH(bool, lastSetting);
    CliRig rig;
    SimulatedController *sim = rig.addController();
    QVERIFY(sim);
    SettingsFileData file;
    const QString profile = lastSetting ? writeText(rig.path("fleet.json"),
                                R"({"format": "quellin-profile", "version": 1, "model": 1,
                "settings": {"auto_off_voltage": 12.5}})")
                                        : rig.changedFile("fleet.json", &file);
    const QString report = rig.path("report.jsonl");

    const auto station = rig.start({ "station", profile, "--report", report });
    // SIGINT while the voltage's first byte is stored and read back.
    QVERIFY(TestSupport::waitUntil([&] { return sim->received().contains("A0008UW"); }, 60000));
    // At this point the store at 0008 has been sent but the one at 0009 has not been waited for;
    // what follows on the wire is the station's answer to the interrupt.
    const CliRun ended = stopStation(*station);
    QCOMPARE(ended.exitCode, 1);
    // Both bytes of the voltage were stored and read back, then nothing more.
    QCOMPARE(sim->settingsMemory(SettingsMap::OffsetVoltage, 2), QByteArray("\x7d\x00", 2));
    // With settings left the transcript has to stop at the read-back of address 9. With none left
    // the closing "L" and "X" follow it, and nothing after them.
    const QByteArray wire = sim->received();
    // After the last setting the write ends as ever ("L", "X"), and no read follows.
    QVERIFY2(wire.endsWith(lastSetting ? "A0009UWRLX" : "A0009UWR"), wire.constData());
    const QList<QJsonObject> lines = reportLines(report);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.at(0).value("result").toString(), QStringLiteral("failed"));
    const QJsonObject error = lines.at(0).value("error").toObject();
    QVERIFY(error.value("stored").toArray().contains(QStringLiteral("auto_off_voltage")));
    QVERIFY2(ended.out.contains("station: 1 unit(s): 0 ok, 1 failed"), ended.out);
    if (lastSetting) {
        // Every byte read back, so the record has gone; the read after it
        // was not made.
        QVERIFY(error.value("message").toString().startsWith(
            "interrupted before the settings were read again"));
        QVERIFY(error.value("not_stored").toArray().isEmpty());
        QVERIFY(!SettingsArchive(rig.archiveRoot()).hasPending(CliRig::serialOf(0)));
        return;
    }
    QVERIFY(error.value("message").toString().startsWith("interrupted: "));
    // Some setting after the voltage has to be listed as not stored; the current, at address 36,
    // is one that the changed file sets.
    QVERIFY(error.value("not_stored").toArray().contains(QStringLiteral("flash_current")));
    QVERIFY(SettingsArchive(rig.archiveRoot()).hasPending(CliRig::serialOf(0)));
}

// The same profile goes through a dry run, a plain write and a write with --full on one simulator,
// and each step builds on the memory the step before left.
void TestStation::writeTakesAProfile()
{
    CliRig rig;
    SimulatedController *sim = rig.addController();
    QVERIFY(sim);
    // The threshold already holds 127: a write stores only the current,
    // --full every setting named; the others keep the controller's bytes.
    const QString profile = writeText(rig.path("house.json"),
        R"({"format": "quellin-profile", "version": 1, "model": 1,
            "settings": {"accelerometer_threshold": 127, "flash_current": 5.5}})");
    QByteArray expected = sim->settingsMemory(0, 64);
    // 5.5 is stored in tenths, so the byte at 36 becomes 55; the other 63 bytes must stay as they
    // are.
    expected[36] = char(55);

    const CliRun dry = rig.run({ "write", profile, "--dry-run", "--json" });
    QCOMPARE(dry.exitCode, 0);
    // value(0) gives an empty object if the command printed none, so such a failure shows up as a
    // failed comparison and not as an access outside the list.
    const QJsonArray differences = dry.objects().value(0).value("differences").toArray();
    QCOMPARE(differences.size(), 1);
    QCOMPARE(
        differences.at(0).toObject().value("setting").toString(), QStringLiteral("flash_current"));
    QVERIFY(!sim->received().contains('D'));

    const CliRun run = rig.run({ "write", profile, "--json" });
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.objects().value(0).value("stored").toArray(), QJsonArray({ "flash_current" }));
    QCOMPARE(stores(sim->received()), QList<int>({ 36 }));
    QCOMPARE(sim->settingsMemory(0, 64).toHex(), expected.toHex());

    // Without this the store of the plain write would be counted again in the list for --full.
    sim->clearTranscript();
    const CliRun full = rig.run({ "write", profile, "--full", "--json" });
    QCOMPARE(full.exitCode, 0);
    QCOMPARE(full.objects().value(0).value("stored").toArray(),
        QJsonArray({ "accelerometer_threshold", "flash_current" }));
    QCOMPARE(stores(sim->received()), QList<int>({ 4, 36 }));
    // --full stores 127 and 55 over the same values, so the block must equal the one after the
    // plain write.
    QCOMPARE(sim->settingsMemory(0, 64).toHex(), expected.toHex());
}

void TestStation::refusedUnitIsReported()
{
    CliRig rig;
    SimulatedController *sim = rig.addController();
    QVERIFY(sim);
    // A block header of settings layout 3, which this program does not serve.
    sim->setSettingsMemory(0, TestSupport::blankSettingsMemory(0, 3));
    const QString profile = writeText(rig.path("house.json"),
        R"({"format": "quellin-profile", "version": 1, "model": 1,
            "settings": {"accelerometer_threshold": 64}})");
    const QString report = rig.path("report.jsonl");

    const auto station = rig.start({ "station", profile, "--report", report });
    QVERIFY(station->waitForOutput("failed"));
    QCOMPARE(stopStation(*station).exitCode, 1);
    // The refusal has to come before the first store, as addresses known for other layouts cannot
    // be relied on in this one.
    QVERIFY(stores(sim->received()).isEmpty());
    const QList<QJsonObject> lines = reportLines(report);
    QCOMPARE(lines.size(), 1);
    // What was known before the refusal: the serial number read first.
    QCOMPARE(lines.at(0).value("serial").toString(), CliRig::serialOf(0));
    QCOMPARE(lines.at(0).value("port").toString(), sim->portPath());
    // The layout is reported although it is the reason for the refusal, so that the report shows
    // why the unit was not served.
    QCOMPARE(lines.at(0).value("layout").toInt(), 3);
    QCOMPARE(lines.at(0).value("result").toString(), QStringLiteral("failed"));
    QVERIFY(lines.at(0).value("changed").toArray().isEmpty());
}

void TestStation::recordOfAnEarlierSaveIsTold_data()
{
    QTest::addColumn<bool>("damaged");
    QTest::addColumn<int>("voltage"); // the profile's, in tenths of a volt
    QTest::addColumn<QString>("note");
    QTest::addColumn<bool>("nothingWritten");
    QTest::newRow("cut save")
        << false << 125
        << QStringLiteral(
               "the save begun 2026-12-16T10:30:00Z did not finish and still has to store "
               "accelerometer_threshold, function1_frequency, flash_current: its pending record "
               "is kept for them (the window or a write of its settings finishes it)")
        << false;
    QTest::newRow("damaged record") << true << 125 << QStringLiteral("cannot be used (") << false;
    // The unit's own 10.5 V: nothing to write, the record untouched and told.
    QTest::newRow("nothing differs")
        << false << 105
        << QStringLiteral("the last save to this controller did not finish (write its file "
                          "again to finish it)")
        << true;
}

// A record left by an earlier save must not be lost when a profile covers only part of it. The
// rows lead to three ends: kept for what is left, set aside as unusable, or left byte for byte as
// it was.
void TestStation::recordOfAnEarlierSaveIsTold()
{
    QFETCH(bool, damaged);
    QFETCH(int, voltage);
    QFETCH(QString, note);
    QFETCH(bool, nothingWritten);
    CliRig rig;
    SimulatedController *sim = rig.addController();
    QVERIFY(sim);
    // A save to this unit that was cut off before any store; the profile
    // sets one of its settings only.
    SettingsFileData cut;
    const QString recordPath = rig.recordCutSave(&cut);
    QVERIFY(!recordPath.isEmpty());
    SettingsArchive archive(rig.archiveRoot());
    if (damaged)
        writeText(recordPath, "{\"format\": ");
    QFile recordFile(recordPath);
    QVERIFY(recordFile.open(QIODevice::ReadOnly));
    const QByteArray before = recordFile.readAll();
    // Closed so that the same object can be opened again at the end: QFile refuses to open a file
    // that is already open.
    recordFile.close();
    const QString profile = writeText(rig.path("fleet.json"),
        QStringLiteral(R"({"format": "quellin-profile", "version": 1, "model": 1,
            "settings": {"auto_off_voltage": %1}})")
            .arg(voltage / 10.0, 0, 'f', 1)
            .toUtf8());
    const QString report = rig.path("report.jsonl");

    const auto station = rig.start({ "station", profile, "--report", report });
    QVERIFY(station->waitForOutput("ok, "));
    const CliRun ended = stopStation(*station);
    QCOMPARE(ended.exitCode, 0);
    const QList<QJsonObject> lines = reportLines(report);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.at(0).value("result").toString(), QStringLiteral("ok"));
    const QJsonArray notes = lines.at(0).value("notes").toArray();
    QCOMPARE(notes.size(), 1);
    QVERIFY2(notes.at(0).toString().contains(note), qPrintable(notes.at(0).toString()));
    QVERIFY2(ended.out.contains(("; " + notes.at(0).toString()).toUtf8()), ended.out);
    // Both voltages fit in one byte, so the high byte is zero. The check also holds for the row
    // where nothing is written, because 105 is what the unit had already.
    QCOMPARE(sim->settingsMemory(SettingsMap::OffsetVoltage, 2),
        QByteArray(1, char(voltage)) + QByteArray(1, '\0'));
    if (damaged) {
        // Set aside, and this write's own record gone once verified.
        QVERIFY(!archive.hasPending(cut.serial));
        QCOMPARE(QDir(QFileInfo(recordPath).absolutePath())
                     .entryList({ QStringLiteral("*.set-aside-*") }, QDir::Files)
                     .size(),
            1);
        return;
    }
    if (nothingWritten) {
        QVERIFY2(ended.out.contains("ok, already as the profile: nothing written in "), ended.out);
        QVERIFY(recordFile.open(QIODevice::ReadOnly));
        // Compared as bytes, so even a rewrite with the same meaning but another time or layout of
        // the text would fail.
        QCOMPARE(recordFile.readAll(), before);
        return;
    }
    // The record is kept for what is left.
    QCOMPARE(SettingsArchive::notStoredOf(
                 archive.pending(cut.serial).data.image, CliRig::memoryImage(*sim)),
        QList<int>({ SettingsMap::OffsetThreshold, SettingsMap::OffsetFreq1,
            SettingsMap::OffsetCurrent1 }));
}

// The port never disappears here, so the station can learn of the new unit only by asking the one
// that is connected. The test checks both sides: a unit that stays is not taken for a new one, and
// a swap is noticed soon.
void TestStation::unitSwappedOnAPortThatStays()
{
    CliRig rig;
    SimulatedController *sim = rig.addController();
    QVERIFY(sim);
    // Copied before the station writes to the first unit, so that the second can start from the
    // demo's settings and needs the same changes.
    const QByteArray demo = sim->settingsMemory(0, 64);
    SettingsFileData file;
    const QString profile = rig.changedFile("fleet.json", &file);
    const QString report = rig.path("report.jsonl");

    const auto station = rig.start({ "station", profile, "--report", report });
    QVERIFY(station->waitForOutput(CliRig::serialOf(0).toUtf8() + "): ok"));
    // Held and present: checked every half second, never taken for a new unit.
    sim->clearTranscript();
    TestSupport::wait(5000);
    const QByteArray held = sim->received();
    // 5000 ms hold ten checks half a second apart. The test asks for at least nine, with two "X"
    // each, so 18, which leaves room for one check that falls on the edge.
    QVERIFY2(held.count('X') >= 2 * 9, held.constData());
    // The serial number starts at identification byte 14, so a request for that address would mean
    // that the station had begun to identify the unit anew.
    QVERIFY2(!held.contains("A0014"), held.constData());
    QCOMPARE(reportLines(report).size(), 1);

    // The unit pulled and another pushed in within a second; the adapter stays.
    sim->clearTranscript();
    sim->swapUnit(1000, "LQ7019", demo); // QL0791...
    // Seen within 3 s of the swap: the new unit's serial number is being read.
    QVERIFY(TestSupport::waitUntil([&] { return sim->received().contains("A0014"); }, 3000));
    QVERIFY(station->waitForOutput(serialOfUnit(1).toUtf8() + "): ok"));
    const CliRun ended = stopStation(*station);
    QCOMPARE(ended.exitCode, 0);

    // The new unit got exactly the settings where the demo's differ from the file.
    QCOMPARE(CliRig::memoryMismatch(*sim, file), QString());
    QCOMPARE(sim->idMemory(14, 6), QByteArray("LQ7019"));
    const QList<QJsonObject> lines = reportLines(report);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(1).value("serial").toString(), serialOfUnit(1));
    QCOMPARE(lines.at(1).value("port").toString(), sim->portPath());
    QCOMPARE(lines.at(1).value("result").toString(), QStringLiteral("ok"));
    QCOMPARE(lines.at(1).value("changed").toArray(), lines.at(0).value("changed").toArray());
    QCOMPARE(lines.at(1).value("attempts").toInt(), 1);
    QVERIFY2(
        ended.out.contains("station: 2 unit(s): 2 ok, 0 failed; 0 plugged in again"), ended.out);
}

// Without a serial number the station has only the port and the time to tell units by, so two
// units with the same blank bytes must still get two names and two lines in the report.
void TestStation::unitsWithoutASerialNumberToldApartByTime()
{
    CliRig rig;
    SimulatedController *sim = rig.addController();
    QVERIFY(sim);
    const QByteArray demo = sim->settingsMemory(0, 64);
    const QByteArray blank(10, '\0'); // identification bytes 14..23: no serial number
    sim->setIdMemory(14, blank);
    const QString profile = rig.changedFile("fleet.json");
    const QString report = rig.path("report.jsonl");

    const auto station = rig.start({ "station", profile, "--report", report });
    QVERIFY(station->waitForOutput("no complete serial number"));
    // Another unit as blank as the first: a unit of its own all the same.
    TestSupport::wait(2000);
    sim->swapUnit(1000, blank, demo);
    // The second unit prints the same words as the first, so the number of report lines is what
    // tells that it has been dealt with.
    QVERIFY(TestSupport::waitUntil([&] { return reportLines(report).size() == 2; }, 60000));
    const CliRun ended = stopStation(*station);
    QCOMPARE(ended.exitCode, 1);
    const QList<QJsonObject> lines = reportLines(report);
    QCOMPARE(lines.size(), 2);
    for (const QJsonObject &line : lines) {
        QCOMPARE(line.value("serial_complete").toBool(), false);
        QVERIFY(line.value("unit").toString().startsWith(sim->portPath() + QLatin1Char('@')));
        // Nothing is kept under a serial number that names no unit: nothing written.
        QVERIFY(line.value("error").toObject().value("message").toString().startsWith(
            "no backup can be kept"));
    }
    QVERIFY(lines.at(0).value("unit").toString() != lines.at(1).value("unit").toString());
    // The times are those of the clock the units ran on: they agree with the durations.
    const auto at = [](const QJsonObject &line, const char *key) {
        // The milliseconds have to be read as well, because the difference of the two times is
        // compared with duration_ms exactly.
        return QDateTime::fromString(line.value(key).toString(), Qt::ISODateWithMs);
    };
    for (const QJsonObject &line : lines)
        QCOMPARE(at(line, "started").msecsTo(at(line, "finished")),
            qint64(line.value("duration_ms").toInteger()));
    // The first unit's line was finished before the wait of 2000 ms, and the swap came after it,
    // so a smaller gap would mean times from different clocks.
    QVERIFY(at(lines.at(0), "finished").msecsTo(at(lines.at(1), "started")) >= 2000);
    QCOMPARE(stores(sim->received()), QList<int>());
    // One message for each unit: a repeated message for the unit that stays connected would raise
    // the count.
    QCOMPARE(ended.out.count("no complete serial number: the unit that appeared at "), 2);
}

#ifndef QUELLIN_WIRE_SPEED
void TestStation::unitWhosePortWentIsForgotten()
{
    CliRig rig;
    // Set before the station starts, and used again for the screen below, so that the output is
    // laid out and replayed at one width.
    rig.terminalColumns = 120;
    SimulatedController *sim = rig.addController();
    QVERIFY(sim);
    const QString profile = rig.changedFile("fleet.json");
    const QString report = rig.path("report.jsonl");

    const auto station = rig.start({ "station", profile, "--report", report });
    // Unplugged in the middle of its write.
    QVERIFY(TestSupport::waitUntil([&] { return sim->received().count("UW") >= 1; }, 60000));
    sim->unplug();
    QVERIFY(station->waitForOutput("failed: "));
    TestSupport::wait(2000);
    // The live line waits for the next unit, not for this one to leave.
    TerminalScreen screen(rig.terminalColumns);
    // Replays all that was written to the terminal, with its rewriting of the live line, so that
    // the rows compared are those a user would see at the end.
    screen.feed(station->terminal());
    const QStringList rows = screen.lines();
    QVERIFY(!rows.isEmpty());
    QCOMPARE(rows.last(), sim->portPath() + QStringLiteral("  waiting for a controller"));
    const CliRun ended = stopStation(*station);
    QCOMPARE(ended.exitCode, 1);
    // "Write error" says why.
    const QList<QJsonObject> lines = reportLines(report);
    QCOMPARE(lines.size(), 1);
    // The message must go beyond "Write error" and name the lost port, unlike the one for a unit
    // that only falls silent in failingUnitThenTheNext().
    QCOMPARE(lines.at(0).value("error").toObject().value("message").toString(),
        QStringLiteral("Write error: the link was lost, the port %1 is gone").arg(sim->portPath()));
}
#endif

// Runs the tests with a QCoreApplication, so no display is needed. The .moc file is included after
// it because a class with Q_OBJECT that is defined in a source file needs its generated code in
// the same file.
QTEST_GUILESS_MAIN(TestStation)
#include "tst_station.moc"
