// quellin-cli's console pieces: the progress lines on a terminal and into a
// pipe, the search's verdict per port from its states, the port list
// without the system console, and Ctrl+C/SIGTERM delivered on the event loop.
#include "Platform.h"
#include "PortList.h"
#include "ProbeTally.h"
#include "ProgressView.h"

#include <QSignalSpy>
#include <QtTest>
#include <csignal>

using namespace Cli;

// Checks the console pieces one by one, without a controller. A slot ending in _data fills a
// table, and QtTest runs the slot of the same name once for each of its rows.
class TestCliConsole : public QObject
{
    Q_OBJECT

private slots:
    void terminalRewritesEachLineInPlace();
    void terminalLinesNeverWrap_data();
    void terminalLinesNeverWrap();
    void pipeGetsOneLinePerPhase();
    void probeTally_data();
    void probeTally();
    void portList();
    void signalsReachTheEventLoop();
};

// Compares the exact bytes. After each update the cursor rests below the last line, so with two
// lines the first is two up and the second one up. ESC[2K erases a line before it is rewritten, so
// no rest of a longer text stays behind.
void TestCliConsole::terminalRewritesEachLineInPlace()
{
    ProgressView view(true, 80);
    // The first line sets the column of the phases.
    QCOMPARE(
        view.update("/dev/pts/1", "searching"), QByteArray("\r\x1b[2K/dev/pts/1  searching\n"));
    // A longer port name widens it: every line is drawn again, aligned.
    QCOMPARE(view.update("/dev/pts/10", "reading", 0),
        QByteArray("\x1b[1A\r\x1b[2K/dev/pts/1   searching\n\r\x1b[2K/dev/pts/10  reading 0%\n"));
    // Updating the first of two lines: up two, rewrite, back down two.
    QCOMPARE(view.update("/dev/pts/1", "writing", 40),
        QByteArray("\x1b[2A\r\x1b[2K/dev/pts/1   writing 40%\r\x1b[2B"));
    // The last line: up one.
    QCOMPARE(view.update("/dev/pts/10", "reading", 50),
        QByteArray("\x1b[1A\r\x1b[2K/dev/pts/10  reading 50%\r\x1b[1B"));
    // Nothing new, nothing written.
    QCOMPARE(view.update("/dev/pts/10", "reading", 50), QByteArray());
    // Four updates that wrote something and one that did not, but only two ports: a known port
    // reuses its line.
    QCOMPARE(view.lineCount(), 2);
}

void TestCliConsole::terminalLinesNeverWrap_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("phase");
    QTest::addColumn<QString>("shown");
    // Shortened by whole words: a serial number or a word is never cut in two.
    QTest::newRow("a word") << 30 << "failed: the controller did not answer"
                            << QStringLiteral("/dev/pts/1  failed: the\u2026");
    // The port and two spaces take 12 columns, "SN QL0704012AFF configured" 26 more and the
    // ellipsis one: 39, the most that a width of 40 allows. The next word would go past it.
    QTest::newRow("a serial number")
        << 40 << "SN QL0704012AFF configured before: waiting for it to leave"
        << QStringLiteral("/dev/pts/1  SN QL0704012AFF configured\u2026");
    QTest::newRow("fits") << 40 << "writing SN QL0704012AFF"
                          << QStringLiteral("/dev/pts/1  writing SN QL0704012AFF");
}

void TestCliConsole::terminalLinesNeverWrap()
{
    QFETCH(int, width);
    QFETCH(QString, phase);
    ProgressView view(true, width);
    const QByteArray out = view.update("/dev/pts/1", phase);
    // Strips the controls and decodes the UTF-8, so that the size counts visible characters; the
    // ellipsis is three bytes but one column.
    const QString line = QString::fromUtf8(out).remove("\r\x1b[2K").remove('\n');
    QTEST(line, "shown");
    // Strictly less: the last column stays free, so the cursor never gets to where the terminal
    // would wrap. A wrapped line would take two rows and upset the cursor-up counts.
    QVERIFY(line.size() < width);
}

// A pipe gets a line only when a port's phase changes, and no percentages. Six updates give four
// lines here: 50 after 0 and 90 after 10 are the same phase. The phase is kept per port, so
// /dev/pts/2 in between does not make /dev/pts/1 repeat itself.
void TestCliConsole::pipeGetsOneLinePerPhase()
{
    ProgressView view(false);
    QByteArray out;
    out += view.update("/dev/pts/1", "reading", 0);
    out += view.update("/dev/pts/1", "reading", 50);
    out += view.update("/dev/pts/2", "reading", 10);
    out += view.update("/dev/pts/1", "writing", 10);
    out += view.update("/dev/pts/1", "writing", 90);
    out += view.update("/dev/pts/1", "written and verified");
    QCOMPARE(out,
        QByteArray("/dev/pts/1: reading\n/dev/pts/2: reading\n/dev/pts/1: writing\n"
                   "/dev/pts/1: written and verified\n"));
    QVERIFY(!out.contains('\x1b'));
}

// Each row is the sequence of states a search reports for one port and the verdict expected from
// it. A probe counts as unanswered once it has ended without an accepted controller, so another
// model's reply counts too.
void TestCliConsole::probeTally_data()
{
    QTest::addColumn<QList<SearchState>>("states");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<int>("unanswered");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<int>("problem");

    const QString port = "/dev/pts/5";
    const SearchState probing { SearchState::Probing, port, { port }, {}, {} };
    const SearchState silence { SearchState::NoReply, port, { port }, {}, {} };
    const SearchState other { SearchState::OtherReply, port, { port }, "V2.1\n", {} };
    const SearchState accepted { SearchState::Accepted, port, { port }, "V1.1\n", {} };
    const SearchState searching { SearchState::Searching, {}, { port }, {}, {} };
    const SearchState busy { SearchState::Busy, port, { port }, {}, {} };
    const SearchState denied { SearchState::NoPermission, port, { port }, {}, {} };
    // Idle stands for "no problem" in the last column.
    const int none = SearchState::Idle;
    using States = QList<SearchState>;

    QTest::newRow("never opened") << States { searching } << false << 0 << false << QString()
                                  << false << none;
    // A probe that has begun marks the port as opened, but does not count as unanswered until its
    // outcome is seen.
    QTest::newRow("first probe under way")
        << States { searching, probing } << true << 0 << false << QString() << false << none;
    QTest::newRow("one silent probe ended") << States { probing, silence, searching } << true << 1
                                            << false << QString() << false << none;
    QTest::newRow("two probes, another model's reply")
        << States { probing, other, searching, probing, other } << true << 2 << false << "V2.1\n"
        << true << none;
    QTest::newRow("found") << States { probing, accepted } << true << 0 << true << "V1.1\n"
                           << true << none;
    // Two starts without an outcome: opened, yet nothing that could be called silence.
    QTest::newRow("opened but failed before V")
        << States { probing, probing } << true << 0 << false << QString() << false << none;
    // Later silence raises the count to 2 but does not wipe the earlier reply.
    QTest::newRow("answered, then silent")
        << States { probing, other, probing, silence } << true << 2 << false << "V2.1\n"
        << true << none;
    QTest::newRow("in use") << States { searching, busy } << false << 0 << false << QString()
                            << false << int(SearchState::Busy);
    // A refusal is forgotten once the port can be probed; in the last row it comes after the probe
    // and therefore stands, with the probe's count kept.
    QTest::newRow("not allowed, then allowed and silent")
        << States { denied, probing, silence } << true << 1 << false << QString() << false << none;
    QTest::newRow("not allowed after a probe")
        << States { probing, silence, denied } << true << 1 << false << QString() << false
        << int(SearchState::NoPermission);
}

void TestCliConsole::probeTally()
{
    QFETCH(QList<SearchState>, states);
    ProbeTally tally;
    for (const SearchState &state : states)
        tally.see(state);
    QTEST(tally.opened(), "opened");
    QTEST(tally.unanswered(), "unanswered");
    QTEST(tally.found(), "found");
    QTEST(tally.lastReply(), "reply");
    QTEST(tally.answered(), "answered");
    QTEST(int(tally.problem()), "problem");
    QFETCH(int, unanswered);
    // Derived from the count instead of a column of its own: true for the rows with 2, false for
    // those with 0 or 1.
    QCOMPARE(tally.silentFor(2), unanswered >= 2);
}

void TestCliConsole::portList()
{
    // Spaces are trimmed, empty entries dropped, and a repeated port keeps its first place.
    QCOMPARE(PortList::fromList(" /dev/pts/1, ,/dev/pts/2,/dev/pts/1,"),
        (QStringList { "/dev/pts/1", "/dev/pts/2" }));
    // Names match with or without /dev/, so console ttyS0 removes both of its spellings. The other
    // ports keep their order and the spelling they came in.
    QCOMPARE(PortList::withoutConsole(
                 { "ttyS0", "/dev/ttyS1", "ttyUSB0", "/dev/ttyS0" }, { "tty0", "ttyS0" }),
        (QStringList { "/dev/ttyS1", "ttyUSB0" }));

    // QUELLIN_PORTS is taken as it is, console or not: the user named it.
    qputenv("QUELLIN_PORTS", "/dev/pts/8,/dev/pts/9");
    QCOMPARE(PortList::ports(), (QStringList { "/dev/pts/8", "/dev/pts/9" }));
    // Has to go before the next call, which would otherwise return the two named ports again
    // instead of the machine's own.
    qunsetenv("QUELLIN_PORTS");
    const QStringList consoles = PortList::consoleNames();
    // Depends on the machine: each port found is passed alone through the filter and must survive
    // it. Where there are no ports, the loop checks nothing.
    for (const QString &port : PortList::ports())
        QVERIFY2(PortList::withoutConsole({ port }, consoles).size() == 1, qPrintable(port));
}

void TestCliConsole::signalsReachTheEventLoop()
{
    {
        InterruptWatcher watcher;
        // Checked before any signal is raised: without a watcher in place, SIGINT's default action
        // would end the test program.
        QVERIFY(watcher.isActive());
        InterruptWatcher second; // one at a time
        QVERIFY(!second.isActive());
        QSignalSpy spy(&watcher, &InterruptWatcher::interrupted);
        std::raise(SIGINT);
        // Runs the event loop, on which the watcher emits its signal.
        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.at(0).at(0).toInt(), 1);
        std::raise(SIGTERM);
        QTRY_COMPARE(spy.size(), 2);
        // SIGTERM continues the same count as SIGINT, so the second signal carries 2 whichever of
        // them it is.
        QCOMPARE(spy.at(1).at(0).toInt(), 2);
    }
    // Gone: a new one can watch again.
    InterruptWatcher again;
    // Both earlier watchers were destroyed at the end of the block, which frees the single place.
    QVERIFY(again.isActive());
}

// Guiless: gives the event loop that the signal test needs, without a display.
QTEST_GUILESS_MAIN(TestCliConsole)
#include "tst_cliconsole.moc"
