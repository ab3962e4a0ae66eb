// What quellin-cli prints per controller (lines and JSON) and the exit code
// it decides over all controllers.
#include "CliReport.h"
#include "ProgressView.h"
#include "SettingsMap.h"
#include "StationReport.h"
#include "WindowTexts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace Cli;

// Builds reports by hand and checks what they turn into: text lines, one JSON object per line, and
// one exit code for a whole list of results. controller() and empty() give the two starting
// points, a unit that answered and a port without one, and each case changes the fields it needs.
// Text from the wire may hold control characters; lines show them as visible escapes, while JSON
// has to give back the original. The display language outlasts a test function, so the one that
// changes it sets English again. Station records, at the end, have a formatter of their own.
Q_DECLARE_METATYPE(Cli::Result)

namespace
{

ControllerReport controller(const QString &port, Result result, const QString &message = {})
{
    ControllerReport report;
    report.port = port;
    report.versionReply = QStringLiteral("V1.1");
    report.serial = QStringLiteral("BADCFE012AFF");
    report.layout = 2;
    report.result = result;
    report.message = message;
    return report;
}

// Version reply, serial number and layout stay at their defaults, since nothing answered on such a
// port.
ControllerReport empty(const QString &port)
{
    ControllerReport report;
    report.port = port;
    report.result = Result::NoController;
    report.message = QStringLiteral("no reply");
    return report;
}

} // namespace

class TestCliReport : public QObject
{
    Q_OBJECT

private slots:
    void settingNamesFollowTheOffsets();
    void listLines();
    void failedWriteNamesWhatWasStored();
    void diffLinesAndJson_data();
    void diffLinesAndJson();
    void readJsonCarriesTheSettings();
    void exitCode_data();
    void exitCode();
    void wireTextIsEscaped();
    void stationUnitLines();
};

void TestCliReport::settingNamesFollowTheOffsets()
{
    // Offset 7 holds two settings; an offset named twice counts once.
    const QStringList names = settingNames({ 3, 7, 8, 7 });
    // Offset 3 gives one name, 7 gives two, 8 gives one and the second 7 none: four in all.
    QCOMPARE(names.size(), 4);
    QCOMPARE(names.first(), QStringLiteral("accelerometer_mode"));
    // Looked up anywhere in the list, because the order of the two names from one offset is left
    // open; first and last above and below fix the order of the offsets.
    QVERIFY(names.contains(QStringLiteral("sos_disabled")));
    QVERIFY(names.contains(QStringLiteral("activation")));
    QCOMPARE(names.last(), QStringLiteral("auto_off_voltage"));
    QVERIFY(settingNames({ 22, 2 }).isEmpty()); // the working time is no setting
}

void TestCliReport::listLines()
{
    QCOMPARE(reportLines(Command::List, controller("/dev/ttyUSB0", Result::Ok)),
        QStringList { "/dev/ttyUSB0  V1.1  SN BADCFE012AFF  layout 2" });
    QCOMPARE(reportLines(Command::List, empty("/dev/ttyS1")),
        QStringList { "/dev/ttyS1  no controller (no reply)" });
    ControllerReport refused = controller("/dev/ttyUSB1", Result::Refused,
        "settings layout 3 is not supported: this program needs an update");
    // controller() sets layout 2; the refused unit needs the number its message speaks of. The
    // line still shows version, serial number and layout, so the user can tell which unit was
    // turned down.
    refused.layout = 3;
    QCOMPARE(reportLines(Command::List, refused),
        QStringList { "/dev/ttyUSB1  V1.1  SN BADCFE012AFF  layout 3  refused: settings layout 3 "
                      "is not supported: this program needs an update" });
}

void TestCliReport::failedWriteNamesWhatWasStored()
{
    ControllerReport report = controller("/dev/pts/7", Result::Failed, "Write error");
    // The diff report further down leaves this flag unset, and its JSON has no stored key.
    report.wrote = true;
    // Made from offsets as settingNames gives them, while the expected lines spell the names out;
    // the order of the offsets is the order on the line.
    report.stored = settingNames({ 3, 4 });
    report.notStored = settingNames({ 5, 6 });
    QCOMPARE(reportLines(Command::Write, report),
        (QStringList { "/dev/pts/7 (SN BADCFE012AFF): Write error",
            "  stored: accelerometer_mode, accelerometer_threshold",
            "  not stored: accelerometer_filter, function1_frequency" }));

    const QJsonObject json = toJson(Command::Write, report);
    QCOMPARE(json.value("result").toString(), QStringLiteral("failed"));
    QCOMPARE(json.value("stored").toArray().size(), 2);
    QCOMPARE(
        json.value("not_stored").toArray().at(1).toString(), QStringLiteral("function1_frequency"));

    // A write that was cancelled before anything went out stores nothing.
    report.result = Result::Cancelled;
    report.stored.clear();
    QCOMPARE(reportLines(Command::Write, report).at(1), QStringLiteral("  stored: nothing"));

    // Success says nothing about stored lists on the line, JSON still has them.
    report.result = Result::Ok;
    QCOMPARE(reportLines(Command::Write, report).size(), 1);
    // stored was cleared above, so this also shows that the key is written for an empty list.
    QVERIFY(toJson(Command::Write, report).contains("stored"));
}

// Both rows describe the same three differences; only the words change. Numbers keep the decimal
// point in German too, as in 10.5 V.
void TestCliReport::diffLinesAndJson_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("en") << "en"
                        << QStringList { "  Frequency of the function 1: 50 flashes per minute -> "
                                         "55 flashes per minute",
                               "  Automatic deactivation while the battery is discharged: 10.5 V "
                               "-> 12.5 V",
                               "  Current adjust: Flash: 5.5 A -> (none)" };
    QTest::newRow("de") << "de"
                        << QStringList { "  Frequenz der Funktion 1: 50 Blitze pro Minute -> 55 "
                                         "Blitze pro Minute",
                               "  Automatische Abschaltung bei entladener Batterie: 10.5 V -> "
                               "12.5 V",
                               "  Stromeinstellung: Blitz: 5.5 A -> (kein Wert)" };
}

void TestCliReport::diffLinesAndJson()
{
    QFETCH(QString, language);
    QFETCH(QStringList, lines);
    // The language must be chosen before describe() runs, because the words are put into the
    // report there.
    QVERIFY(WindowTexts::useBuiltInLanguage(language));
    // The controller's block against a layout-1 file: the current only on one side.
    SettingsImage controllerBlock;
    controllerBlock.layout = 2;
    controllerBlock.set(SettingsMap::OffsetFreq1, 2);
    // Blocks hold raw codes: 105 is shown as 10.5 V, 55 as 5.5 A, and the frequency codes 2 and 3
    // as 50 and 55 flashes per minute.
    controllerBlock.set(SettingsMap::OffsetVoltage, 105);
    controllerBlock.set(SettingsMap::OffsetCurrent1, 55);
    SettingsImage file;
    file.layout = 1;
    file.set(SettingsMap::OffsetFreq1, 3);
    file.set(SettingsMap::OffsetVoltage, 125);
    ControllerReport report = controller("/dev/pts/3", Result::Differs, "3 settings differ");
    report.compared = true;
    // Each entry is setting, controller value, file value, in that order; swapping the last two
    // would turn the arrow round. The current has no value on the file's side, since the layout 1
    // block never sets it.
    report.differences
        = describe({ { "function1_frequency", "2", "3" }, { "auto_off_voltage", "10.5", "12.5" },
                       { "flash_current", "5.5", "" } },
            controllerBlock, file);
    QCOMPARE(reportLines(Command::Diff, report),
        QStringList { "/dev/pts/3 (SN BADCFE012AFF): 3 settings differ" } + lines);
    WindowTexts::useBuiltInLanguage(QStringLiteral("en"));

    // English is active again here, yet in the German row the JSON must still hold German words.
    // That shows the output uses the texts kept in the report and does not translate anew.
    const QByteArray line = jsonLine(Command::Diff, report);
    QVERIFY(line.endsWith('\n'));
    QCOMPARE(line.count('\n'), 1); // one object per line
    const QJsonObject json = QJsonDocument::fromJson(line).object();
    QCOMPARE(json.value("command").toString(), QStringLiteral("diff"));
    QCOMPARE(json.value("port").toString(), QStringLiteral("/dev/pts/3"));
    QCOMPARE(json.value("serial").toString(), QStringLiteral("BADCFE012AFF"));
    QCOMPARE(json.value("result").toString(), QStringLiteral("differs"));
    // The stored codes as a file writes them, and the words of the lines.
    const QJsonArray differences = json.value("differences").toArray();
    QCOMPARE(differences.size(), 3);
    const QJsonObject first = differences.at(0).toObject();
    QCOMPARE(first.value("setting").toString(), QStringLiteral("function1_frequency"));
    QCOMPARE(first.value("controller").toString(), QStringLiteral("2"));
    QCOMPARE(first.value("file").toString(), QStringLiteral("3"));
    // Puts the printed line together again from the JSON fields. The three texts go into one arg()
    // call, so a percent sign in one of them would not be taken for a placeholder.
    QCOMPARE(QStringLiteral("  %1: %2 -> %3")
                 .arg(first.value("caption").toString(), first.value("controller_text").toString(),
                     first.value("file_text").toString()),
        lines.first());
    // A key that is absent reads as undefined, for which isNull() is false; the key must be there
    // and hold null.
    QVERIFY(differences.at(2).toObject().value("file").isNull());
    QVERIFY(differences.at(2).toObject().value("file_text").isNull());
    QVERIFY(!json.contains("stored"));

    // Equal: an empty list, not a missing one.
    report.result = Result::Ok;
    report.differences.clear();
    QVERIFY(toJson(Command::Diff, report).value("differences").isArray());
}

void TestCliReport::readJsonCarriesTheSettings()
{
    ControllerReport report = controller("/dev/pts/4", Result::Ok, "read");
    // The report carries the settings file as text, and toJson has to embed it as an object. As a
    // JSON string it would read as an empty object below and the format check would fail.
    report.settings = R"({"format":"quellin-settings","version":1,"settings":{"options":0}})";
    report.file = "/tmp/x/BADCFE012AFF.json";
    const QJsonObject json = toJson(Command::Read, report);
    QCOMPARE(json.value("settings").toObject().value("format").toString(),
        QStringLiteral("quellin-settings"));
    QCOMPARE(json.value("file").toString(), report.file);
    // A read compares nothing, so the key is left out; an equal diff has it with an empty list.
    QVERIFY(!json.contains("differences"));
}

// The rows fix an order of precedence. An interruption gives 1 before anything else, then a
// missing backup gives 2, then any failed, differing, refused, skipped or cancelled controller
// gives 1. After that one Ok is enough for 0, and if no controller was found at all the code is 3.
void TestCliReport::exitCode_data()
{
    QTest::addColumn<QList<Result>>("results");
    QTest::addColumn<bool>("interrupted");
    QTest::addColumn<int>("code");

    using R = Result;
    QTest::newRow("one ok") << QList<R> { R::Ok } << false << 0;
    // Empty ports do not count against a controller that went well, so a search over many ports
    // can still end with 0.
    QTest::newRow("ok and empty ports")
        << QList<R> { R::NoController, R::Ok, R::NoController } << false << 0;
    QTest::newRow("nothing") << QList<R> {} << false << 3;
    QTest::newRow("only empty ports")
        << QList<R> { R::NoController, R::NoController } << false << 3;
    QTest::newRow("one of three failed") << QList<R> { R::Ok, R::Failed, R::Ok } << false << 1;
    QTest::newRow("differs") << QList<R> { R::Differs } << false << 1;
    QTest::newRow("refused") << QList<R> { R::Refused, R::NoController } << false << 1;
    // Skipped is not the same as empty: something did answer there, and even a good controller
    // beside it does not bring the code back to 0.
    QTest::newRow("ok and a skipped port") << QList<R> { R::Ok, R::Skipped } << false << 1;
    QTest::newRow("only a skipped port") << QList<R> { R::Skipped } << false << 1;
    QTest::newRow("cancelled") << QList<R> { R::Cancelled, R::Ok } << true << 1;
    QTest::newRow("interrupted while searching") << QList<R> {} << true << 1;
    // A write refused for want of a backup asks the user to choose: 2,
    // whatever the other controllers did.
    QTest::newRow("no backup") << QList<R> { R::NoBackup } << false << 2;
    QTest::newRow("no backup beside ok and failed")
        << QList<R> { R::Ok, R::NoBackup, R::Failed } << false << 2;
    // Without the interruption the same list gives 2, as two rows above.
    QTest::newRow("no backup, interrupted") << QList<R> { R::NoBackup } << true << 1;
}

void TestCliReport::exitCode()
{
    QFETCH(QList<Result>, results);
    QFETCH(bool, interrupted);
    QList<ControllerReport> reports;
    for (Result r : results)
        reports << (r == Result::NoController ? empty("p") : controller("p", r));
    // The Cli:: is needed: inside this class the plain name finds the test slot exitCode and hides
    // the function.
    QTEST(Cli::exitCode(reports, interrupted), "code");
}

void TestCliReport::wireTextIsEscaped()
{
    // A reply with a carriage return, a screen clear, DEL and an 8-bit CSI.
    const QString reply = QString::fromLatin1("V1.1\r\x1b[2J\x7f\x9b\t1");
    // Carriage return and tab get their short forms, other control characters \x and two hex
    // digits: ESC is \x1b, DEL \x7f and the 8-bit CSI \x9b.
    const QString shown = QStringLiteral("V1.1\\r\\x1b[2J\\x7f\\x9b\\t1");
    QCOMPARE(printable(reply), shown);
    // A backslash already in the text is not doubled, and letters above the control range, such as
    // ü at 0xFC, stay as they are.
    QCOMPARE(printable(QStringLiteral("C:\\ports ü")), QStringLiteral("C:\\ports ü"));

    // The raw reply goes into the message as well as into versionReply, so the escaping has to
    // happen when the line is made.
    ControllerReport report = controller("/dev/pts/2", Result::Skipped,
        QStringLiteral("reply \"%1\" is not this model's").arg(reply));
    report.versionReply = reply;
    report.serial = QString::fromLatin1("AB\nCD");
    for (Command command : { Command::List, Command::Write }) {
        for (const QString &line : reportLines(command, report)) {
            QVERIFY2(line.contains(shown), qPrintable(line));
            // Forbidden are 0x00 to 0x1F and 0x7F to 0x9F, which takes in DEL and the 8-bit
            // controls.
            for (const QChar c : line)
                QVERIFY2(c.unicode() >= 0x20 && (c.unicode() < 0x7F || c.unicode() > 0x9F),
                    qPrintable(line));
        }
    }
    // For a skipped port the list line leaves out version and serial number and shows only the
    // message.
    QCOMPARE(reportLines(Command::List, report),
        QStringList { "/dev/pts/2  skipped: reply \"" + shown + "\" is not this model's" });

    // JSON: escapes that a reader turns back into the same text.
    const QByteArray line = jsonLine(Command::List, report);
    // chopped(1) drops the closing newline, the one control byte allowed. UTF-8 writes 0x80 to
    // 0xBF with the lead byte 0xC2, so 0x9B would go out as C2 9B; refusing C2 catches it.
    for (const char c : line.chopped(1))
        QVERIFY2(uchar(c) >= 0x20 && uchar(c) != 0x7F && uchar(c) != 0xC2, line.constData());
    const QJsonObject json = QJsonDocument::fromJson(line).object();
    QCOMPARE(json.value("version_reply").toString(), reply);
    QCOMPARE(json.value("serial").toString(), report.serial);
    QCOMPARE(json.value("result").toString(), QStringLiteral("skipped"));
    // A settings file that "read" prints: the serial number comes from the wire.
    const QString wireSerial = QString::fromLatin1("AB\x9b\x7f");
    // QJsonDocument escapes what lies below 0x20 but writes 0x7F and 0x9B as they are, so its
    // output needs this second step. The result must still parse to the same serial number.
    const QByteArray file
        = terminalSafeJson(QJsonDocument(QJsonObject { { "serial", wireSerial } }).toJson());
    QVERIFY(!QString::fromUtf8(file).contains(QChar(0x9b)));
    QVERIFY(!QString::fromUtf8(file).contains(QChar(0x7f)));
    QCOMPARE(QJsonDocument::fromJson(file).object().value("serial").toString(), wireSerial);

    // The progress lines, on a terminal and into a pipe.
    for (bool terminal : { true, false }) {
        ProgressView view(terminal, 200);
        // Decoded before the search for 0x9B, because as a plain byte that value can also be part
        // of an ordinary UTF-8 character.
        const QString out = QString::fromUtf8(view.update("/dev/pts/2", "failed: " + reply));
        QVERIFY2(out.contains(shown), qPrintable(out));
        QVERIFY(!out.contains(QChar(0x9b)) && !out.contains(QChar(0x7f)));
        QCOMPARE(out.count(QChar(0x1b)), terminal ? 1 : 0); // the view's own line clear
    }
}

void TestCliReport::stationUnitLines()
{
    UnitRecord unit;
    // Twelve characters with the escape sequence, as many as in BADCFE012AFF, so it counts as
    // complete in spite of what it holds.
    unit.serial = QStringLiteral("QL07\x1b[2J012A");
    unit.port = QStringLiteral("/dev/ttyUSB0");
    unit.layout = 2;
    unit.ok = true;
    unit.changed = QStringList { "accelerometer_threshold", "auto_off_voltage" };
    unit.started = QDateTime(QDate(2026, 12, 31), QTime(9, 15, 2, 400), Qt::UTC);
    unit.finished = QDateTime(QDate(2026, 12, 31), QTime(9, 15, 10, 140), Qt::UTC);
    // Agrees with the two times: from 02.400 to 10.140 are 7.740 s. The outputs show it as 7.7
    // seconds, and duration_ms keeps the full 7740.
    unit.elapsedMs = 7740;

    QByteArray line = StationReport::jsonLine(unit);
    QVERIFY(line.endsWith('\n'));
    QCOMPARE(line.count('\n'), 1);
    QJsonObject ok = QJsonDocument::fromJson(line).object();
    QCOMPARE(ok.value("serial").toString(), unit.serial);
    QCOMPARE(ok.value("port").toString(), unit.port);
    // Neither model nor attempts is set above; the 1 expected for both comes without the test's
    // doing.
    QCOMPARE(ok.value("model").toInt(), 1);
    QCOMPARE(ok.value("layout").toInt(), 2);
    QCOMPARE(ok.value("result").toString(), QStringLiteral("ok"));
    QCOMPARE(ok.value("changed").toArray(),
        QJsonArray({ "accelerometer_threshold", "auto_off_voltage" }));
    // Success writes error as null instead of leaving it out, so a reader finds the key either
    // way.
    QVERIFY(ok.contains("error") && ok.value("error").isNull());
    QCOMPARE(ok.value("started").toString(), QStringLiteral("2026-12-31T09:15:02.400Z"));
    QCOMPARE(ok.value("finished").toString(), QStringLiteral("2026-12-31T09:15:10.140Z"));
    QCOMPARE(ok.value("seconds").toDouble(), 7.7);
    QCOMPARE(ok.value("duration_ms").toInt(), 7740);
    QCOMPARE(ok.value("attempts").toInt(), 1);
    QCOMPARE(ok.value("serial_complete").toBool(), true);
    QCOMPARE(ok.value("unit").toString(), unit.serial);
    QCOMPARE(StationReport::textLine(unit),
        QStringLiteral("/dev/ttyUSB0 (SN QL07\\x1b[2J012A): ok, 2 settings written and verified "
                       "(accelerometer_threshold, auto_off_voltage) in 7.7 s"));

    unit.ok = false;
    // For a failed unit the same field lists what was stored before the error; it moves into the
    // error object as stored, beside not_stored.
    unit.changed = QStringList { "accelerometer_threshold" };
    unit.notStored = QStringList { "auto_off_voltage" };
    unit.error = QStringLiteral("Write error");
    const QJsonObject failed = QJsonDocument::fromJson(StationReport::jsonLine(unit)).object();
    QCOMPARE(failed.value("result").toString(), QStringLiteral("failed"));
    const QJsonObject error = failed.value("error").toObject();
    QCOMPARE(error.value("message").toString(), QStringLiteral("Write error"));
    QCOMPARE(error.value("stored").toArray(), QJsonArray({ "accelerometer_threshold" }));
    QCOMPARE(error.value("not_stored").toArray(), QJsonArray({ "auto_off_voltage" }));
    QCOMPARE(StationReport::textLine(unit),
        QStringLiteral("/dev/ttyUSB0 (SN QL07\\x1b[2J012A): failed: Write error; stored: "
                       "accelerometer_threshold; not stored: auto_off_voltage"));

    // A serial number cut short names no unit: the port and the time it
    // appeared do, in both lines.
    unit.serial = QStringLiteral("QL07");
    // Four characters are too few for a whole serial number. Several units could be cut to the
    // same QL07, and the port with the start time keeps their records apart.
    const QJsonObject cut = QJsonDocument::fromJson(StationReport::jsonLine(unit)).object();
    QCOMPARE(cut.value("serial_complete").toBool(), false);
    QCOMPARE(cut.value("unit").toString(), QStringLiteral("/dev/ttyUSB0@2026-12-31T09:15:02.400Z"));
    // The text line gives only the time of day, while the JSON unit name has the full date. The
    // rest of the line is the failure text already checked above.
    QVERIFY(StationReport::textLine(unit).startsWith(
        QStringLiteral("/dev/ttyUSB0 (SN QL07) (no complete serial number: the unit that "
                       "appeared at 09:15:02.400 UTC): failed: ")));
}

// Runs without an application object, so the formatting and the change of language must not depend
// on one.
QTEST_APPLESS_MAIN(TestCliReport)
#include "tst_clireport.moc"
