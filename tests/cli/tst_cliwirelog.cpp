// quellin-cli's trail for support, in process against a simulated
// controller on the virtual clock. --wire-log FILE: every byte that the
// commands send to a controller and receive from it, in the log's line
// format; the bytes of the '>' lines are exactly what the controller
// received, those of the '<' lines exactly what it answered. A port dropped
// for a reply longer than any is named with what it did, in the report and
// in the wire log, and a write cut by it reports only what was verified.
#include "CliRig.h"
#include "SettingsArchive.h"
#include "WireLog.h"

#include <QJsonArray>

#include <QFile>
#include <QRegularExpression>
#include <QtTest>
#include <mutex>

namespace
{

struct WireFile {
    QList<QByteArray> lines;
    QByteArray sent; // the '>' lines' bytes, unescaped, in order
    QByteArray received; // the '<' lines'
    QString malformed; // the first line not in the format, if any
    QStringList ports;
};

QByteArray unescaped(const QByteArray &text)
{
    QByteArray out;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) != '\\' || i + 1 >= text.size()) {
            out += text.at(i);
            continue;
        }
        const char c = text.at(++i);
        if (c == 'n')
            out += '\n';
        else if (c == 'r')
            out += '\r';
        else if (c == 't')
            out += '\t';
        else if (c == 'x' && i + 2 < text.size()) {
            out += char(text.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else
            out += c;
    }
    return out;
}

WireFile readWireFile(const QString &path)
{
    WireFile wire;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        wire.malformed = file.errorString();
        return wire;
    }
    static const QRegularExpression format(QStringLiteral(
        "^(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z) (\\S+) ([<>!]) ([\\x20-\\x7e]*)$"));
    const QByteArray all = file.readAll();
    if (!all.endsWith('\n'))
        wire.malformed = QStringLiteral("no line end at the end");
    for (const QByteArray &line : all.split('\n')) {
        if (line.isEmpty())
            continue;
        wire.lines << line;
        const QRegularExpressionMatch m = format.match(QString::fromLatin1(line));
        if (!m.hasMatch()) {
            if (wire.malformed.isEmpty())
                wire.malformed = QString::fromLatin1(line);
            continue;
        }
        if (!wire.ports.contains(m.captured(2)))
            wire.ports << m.captured(2);
        const QByteArray bytes = unescaped(m.captured(4).toLatin1());
        if (m.captured(3) == QLatin1String(">"))
            wire.sent += bytes;
        else if (m.captured(3) == QLatin1String("<"))
            wire.received += bytes;
    }
    return wire;
}

} // namespace

class TestCliWireLog : public QObject
{
    Q_OBJECT
private slots:
    void escapes_data();
    void escapes();
    void everyByteOfEachCommand_data();
    void everyByteOfEachCommand();
    void unwritableLogSendsNothing();
    void overlongReplyIsNamed();
    void floodMidWriteReportsOnlyWhatWasVerified();
};

void TestCliWireLog::escapes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("a command") << QByteArray("A0014") << QByteArray("A0014");
    QTest::newRow("echo with its line feed")
        << QByteArray("A:0014OK\n") << QByteArray("A:0014OK\\n");
    QTest::newRow("line ends and tab") << QByteArray("\r\n\t") << QByteArray("\\r\\n\\t");
    QTest::newRow("backslash doubled") << QByteArray("a\\b") << QByteArray("a\\\\b");
    QTest::newRow("zero, escape, DEL, high bytes")
        << QByteArray("\x00\x1b\x7f\x80\xff", 5) << QByteArray("\\x00\\x1b\\x7f\\x80\\xff");
    QTest::newRow("spaces stay") << QByteArray("V1.1 x") << QByteArray("V1.1 x");
}

void TestCliWireLog::escapes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, text);
    QCOMPARE(WireLog::escaped(bytes), text);
    QCOMPARE(unescaped(text), bytes);
    // 2027-01-03 18:41:16.007 UTC.
    const WireLog::Entry entry { 1799001676007, WireLog::Direction::Received,
        QStringLiteral("rfc2217://bench1:4001"), bytes };
    QCOMPARE(WireLog::line(entry), "2027-01-03T18:41:16.007Z rfc2217://bench1:4001 < " + text);
}

void TestCliWireLog::everyByteOfEachCommand_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("list") << QStringList { "list" };
    QTest::newRow("read") << QStringList { "read" };
    QTest::newRow("diff") << QStringList { "diff", "%file" };
    QTest::newRow("write") << QStringList { "write", "%file" };
    QTest::newRow("write --dry-run") << QStringList { "write", "%file", "--dry-run" };
}

void TestCliWireLog::everyByteOfEachCommand()
{
    QFETCH(QStringList, arguments);
    CliRig rig;
    SimulatedController *sim = rig.addController();
    QVERIFY(sim);
    std::mutex answersLock;
    QByteArray answers;
    sim->setReplyFilter([&](const QByteArray &, const QByteArray &reply) {
        std::lock_guard<std::mutex> lock(answersLock);
        answers += reply;
        return reply;
    });
    arguments.replaceInStrings(QStringLiteral("%file"), rig.changedFile(QStringLiteral("f.json")));
    const QString log = rig.path(QStringLiteral("wire.log"));
    arguments << QStringLiteral("--wire-log") << log;

    const CliRun run = rig.run(arguments);
    QVERIFY(run.finished);
    QVERIFY2(run.exitCode == 0 || (arguments.first() == "diff" && run.exitCode == 1),
        run.err.constData());
    const WireFile wire = readWireFile(log);
    QVERIFY2(wire.malformed.isEmpty(), qPrintable(wire.malformed));
    QCOMPARE(wire.ports, QStringList { sim->portPath() });
    QCOMPARE(wire.sent, sim->received());
    {
        // The answer to the closing "X" may come after the port was closed:
        // never received, so not logged.
        std::lock_guard<std::mutex> lock(answersLock);
        if (wire.received != answers)
            QCOMPARE(wire.received + "XOK\n", answers);
    }
    // The probe opens it, the link's wake-up begins with its RTS pulse.
    QVERIFY(wire.lines.first().endsWith(" ! opened for the probe"));
    QVERIFY(wire.sent.startsWith("V"));
    QVERIFY(std::any_of(wire.lines.begin(), wire.lines.end(),
        [](const QByteArray &l) { return l.endsWith(" ! RTS on"); }));
}

void TestCliWireLog::unwritableLogSendsNothing()
{
    CliRig rig;
    SimulatedController *sim = rig.addController();
    QVERIFY(sim);
    const QString log = rig.path(QStringLiteral("missing/wire.log"));
    const CliRun run = rig.run({ "read", "--wire-log", log });
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.startsWith("quellin-cli: cannot write the wire log " + log.toUtf8() + ": "),
        run.err.constData());
    QVERIFY(sim->received().isEmpty());
}

void TestCliWireLog::overlongReplyIsNamed()
{
    CliRig rig;
    SimulatedController *sim = rig.addController();
    QVERIFY(sim);
    // The settings' reads answered with more than any reply holds.
    sim->setReplyFilter([](const QByteArray &command, const QByteArray &reply) {
        return command == "R" ? QByteArray(5000, 'x') : reply;
    });
    const QString log = rig.path(QStringLiteral("wire.log"));
    const CliRun run = rig.run({ "read", "--json", "--wire-log", log });
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 1);
    const QString why = sim->portPath()
        + QStringLiteral(" sent more than 4096 bytes without a pause: no reply of the controller "
                         "is that long");
    const QString message = run.objectFor(sim->portPath()).value("message").toString();
    QVERIFY2(message.endsWith(QStringLiteral(" (") + why + QLatin1Char(')')), qPrintable(message));
    const WireFile wire = readWireFile(log);
    QVERIFY2(wire.malformed.isEmpty(), qPrintable(wire.malformed));
    QVERIFY(std::any_of(wire.lines.begin(), wire.lines.end(),
        [&](const QByteArray &line) { return line.endsWith(" ! dropped: " + why.toUtf8()); }));
    // The flood is in the log as it came, escaped on lines of their own.
    QVERIFY(wire.received.contains(QByteArray(4096, 'x')));
}

void TestCliWireLog::floodMidWriteReportsOnlyWhatWasVerified()
{
    CliRig rig;
    SimulatedController *sim = rig.addController();
    QVERIFY(sim);
    const QString path = rig.changedFile(QStringLiteral("changed.json"));
    // The read-back of the second store is answered with a flood: that
    // byte is in the memory, but was never verified.
    std::mutex lock;
    int stores = 0;
    sim->setReplyFilter([&](const QByteArray &command, const QByteArray &reply) {
        std::lock_guard<std::mutex> locked(lock);
        if (command == "UW")
            ++stores;
        return command == "R" && stores == 2 ? QByteArray(5000, 'x') : reply;
    });
    const CliRun run = rig.run({ "write", path, "--json" });
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 1);
    const QJsonObject report = run.objectFor(sim->portPath());
    QCOMPARE(report.value("result").toString(), QStringLiteral("failed"));
    QVERIFY2(report.value("message").toString().contains(
                 QStringLiteral(" sent more than 4096 bytes without a pause")),
        qPrintable(report.value("message").toString()));
    const QJsonArray stored = report.value("stored").toArray();
    const QJsonArray notStored = report.value("not_stored").toArray();
    QCOMPARE(stored.size(), 1);
    QVERIFY(!notStored.isEmpty());
    QVERIFY(!notStored.contains(stored.at(0)));
    // The record of the write stays, for the window or a new write.
    SettingsArchive archive(rig.archiveRoot());
    QVERIFY(archive.hasPending(CliRig::serialOf(0)));
}

QTEST_GUILESS_MAIN(TestCliWireLog)
#include "tst_cliwirelog.moc"
