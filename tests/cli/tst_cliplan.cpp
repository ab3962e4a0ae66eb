// The command line of quellin-cli: every accepted form becomes the right
// plan, and every wrong one a usage error (exit code 2) before any port is
// touched.
#include "CliPlan.h"
#include "Version.h"

#include <QtTest>

using namespace Cli;

// Hands argument lists to Cli::parse and compares the Plan it returns field by field; no process
// is started and no port opened. Accepted and wrong command lines are tables: a _data slot fills
// the rows, Qt Test runs the slot of the same name once per row, and the columns are fetched by
// name. A good line gives an empty usageError, a wrong one its message together with
// Command::None. The remaining tests cover help and version, the options of single commands and
// the repeated ports of station. Declaring Command and Target as metatypes lets them be column
// types.
Q_DECLARE_METATYPE(Cli::Command)
Q_DECLARE_METATYPE(Cli::Target)

class TestCliPlan : public QObject
{
    Q_OBJECT

private slots:
    void accepted_data();
    void accepted();
    void usageErrors_data();
    void usageErrors();
    void helpAndVersionWin();
    void helpNamesTheContract();
    void stationWatchesEveryPortNamed();
};

// Values in a row go to the columns in the order they are added here, so a new column needs a
// value at the same place in every row.
void TestCliPlan::accepted_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<Command>("command");
    QTest::addColumn<Target>("target");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("dryRun");
    QTest::addColumn<bool>("json");
    QTest::addColumn<int>("timeoutMs");

    // Stands for a field the command line did not set; a null QString compares equal to an empty
    // one.
    const QString none;
    // Without --port or --all the target depends on the command: list takes all ports, while read,
    // write and diff take the first controller found.
    QTest::newRow("list") << QStringList { "list" } << Command::List << Target::All << none << none
                          << none << false << false << 10000;
    // The command need not come first; options before it are read the same way.
    QTest::newRow("list json, option first")
        << QStringList { "--json", "list" } << Command::List << Target::All << none << none << none
        << false << true << 10000;
    QTest::newRow("read to stdout") << QStringList { "read" } << Command::Read << Target::First
                                    << none << none << none << false << false << 10000;
    QTest::newRow("read port -o") << QStringList { "read", "--port", "/dev/ttyUSB0", "-o",
        "a.json" } << Command::Read
                                  << Target::Port << "/dev/ttyUSB0" << none << "a.json" << false
                                  << false << 10000;
    QTest::newRow("read --port=") << QStringList { "read", "--port=COM3" } << Command::Read
                                  << Target::Port << "COM3" << none << none << false << false
                                  << 10000;
    QTest::newRow("read all into folder")
        << QStringList { "read", "--all", "-o", "out" } << Command::Read << Target::All << none
        << none << "out" << false << false << 10000;
    QTest::newRow("write all dry run json")
        << QStringList { "write", "s.json", "--all", "--dry-run", "--json" } << Command::Write
        << Target::All << none << "s.json" << none << true << true << 10000;
    // The parser has to take "p" as the value of --port; otherwise it would become the file and
    // "s.json" an extra argument.
    QTest::newRow("write file after options")
        << QStringList { "write", "--port", "p", "s.json" } << Command::Write << Target::Port << "p"
        << "s.json" << none << false << false << 10000;
    // After -- nothing is an option any more, so "--all" lands in file and the target stays First.
    QTest::newRow("file named like an option after --")
        << QStringList { "diff", "--", "--all" } << Command::Diff << Target::First << none
        << "--all" << none << false << false << 10000;
    QTest::newRow("timeout seconds")
        << QStringList { "list", "--timeout", "3" } << Command::List << Target::All << none << none
        << none << false << false << 3000;
    // 0.0015 s is 1.5 ms and the plan holds whole milliseconds: the result is 2, where cutting off
    // the fraction would give 1.
    QTest::newRow("timeout fraction rounds up")
        << QStringList { "--timeout=0.0015", "list" } << Command::List << Target::All << none
        << none << none << false << false << 2;
}

void TestCliPlan::accepted()
{
    QFETCH(QStringList, args);
    const Plan plan = parse(args);
    // Compared first, so that a line refused by mistake fails with its message and not with some
    // field that was never filled.
    QCOMPARE(plan.usageError, QString());
    QTEST(plan.command, "command");
    QTEST(plan.target, "target");
    QTEST(plan.port, "port");
    QTEST(plan.file, "file");
    QTEST(plan.output, "output");
    QTEST(plan.dryRun, "dryRun");
    QTEST(plan.json, "json");
    QTEST(plan.timeoutMs, "timeoutMs");
}

// Messages are compared whole, so a change of wording in the parser has to be repeated here.
void TestCliPlan::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");

    QTest::newRow("nothing") << QStringList {}
                             << "no command given (list, read, write, diff or station)";
    QTest::newRow("unknown command")
        << QStringList { "erase" }
        << "unknown command \"erase\" (list, read, write, diff or station)";
    QTest::newRow("unknown option")
        << QStringList { "list", "--force" } << "unknown option --force";
    QTest::newRow("value missing")
        << QStringList { "read", "--port" } << "option --port needs a value";
    // An equals sign with nothing after it counts as a missing value, not as a port without a
    // name.
    QTest::newRow("empty value") << QStringList { "read", "--port=" }
                                 << "option --port needs a value";
    QTest::newRow("value on a flag")
        << QStringList { "read", "--all=yes" } << "option --all takes no value";
    // For read a second --port is an error even with another name; station takes several and
    // refuses only the same name twice, with a message that names the port.
    QTest::newRow("twice") << QStringList { "read", "--port", "a", "--port", "b" }
                           << "option --port given twice";
    QTest::newRow("station without profile") << QStringList { "station", "--port",
        "a" } << "station needs a profile (a settings file or profile)";
    QTest::newRow("station same port twice") << QStringList { "station", "p.json", "--port", "a",
        "--port", "a" } << "port a given twice";
    QTest::newRow("station with json")
        << QStringList { "station", "p.json", "--json" } << "station does not take --json";
    QTest::newRow("station with all")
        << QStringList { "station", "p.json", "--all" } << "station does not take --all";
    QTest::newRow("write with report")
        << QStringList { "write", "f", "--report", "r" } << "write does not take --report";
    // read takes either option alone; only the pair is refused.
    QTest::newRow("port and all") << QStringList { "read", "--port", "a", "--all" }
                                  << "--port and --all exclude each other";
    QTest::newRow("list with port")
        << QStringList { "list", "--port", "a" } << "list does not take --port";
    QTest::newRow("diff with all")
        << QStringList { "diff", "f", "--all" } << "diff does not take --all";
    QTest::newRow("read dry run") << QStringList { "read", "--dry-run" }
                                  << "read does not take --dry-run";
    QTest::newRow("diff without backup")
        << QStringList { "diff", "f", "--no-backup" } << "diff does not take --no-backup";
    QTest::newRow("diff full") << QStringList { "diff", "f", "--full" }
                               << "diff does not take --full";
    QTest::newRow("language not offered") << QStringList { "diff", "f", "--lang", "it" }
                                          << "--lang takes one of en, fr, pl, es, de, not \"it\"";
    QTest::newRow("write -o") << QStringList { "write", "f", "-o", "x" }
                              << "write does not take -o";
    // --all chooses the controllers and does not stand in for the file.
    QTest::newRow("write without file")
        << QStringList { "write", "--all" } << "write needs a settings file";
    QTest::newRow("diff without file") << QStringList { "diff" } << "diff needs a settings file";
    QTest::newRow("two files") << QStringList { "write", "a", "b" } << "unexpected argument \"b\"";
    // read has no file argument: where its result goes is said with -o.
    QTest::newRow("read with a file")
        << QStringList { "read", "a.json" } << "unexpected argument \"a.json\"";
    QTest::newRow("timeout word") << QStringList { "list", "--timeout", "ten" }
                                  << "--timeout needs a number of seconds above 0 and at most "
                                     "86400, not \"ten\"";
    QTest::newRow("timeout zero") << QStringList { "list", "--timeout", "0" }
                                  << "--timeout needs a number of seconds above 0 and at most "
                                     "86400, not \"0\"";
    // "nan" can be read as a number, and every ordering comparison with it is false. A check that
    // only looks for values too low or too high would let it through.
    QTest::newRow("timeout nan") << QStringList { "list", "--timeout=nan" }
                                 << "--timeout needs a number of seconds above 0 and at most "
                                    "86400, not \"nan\"";
    // Also a valid number, but 1e9 s would be 1e12 ms, far beyond an int. The upper limit of 86400
    // s gives 86400000 ms, which fits.
    QTest::newRow("timeout huge") << QStringList { "list", "--timeout=1e9" }
                                  << "--timeout needs a number of seconds above 0 and at most "
                                     "86400, not \"1e9\"";
}

void TestCliPlan::usageErrors()
{
    QFETCH(QStringList, args);
    const Plan plan = parse(args);
    QTEST(plan.usageError, "message");
    // With no command in the plan, a caller that overlooks the message has nothing to run.
    QCOMPARE(plan.command, Command::None);
}

// write without a file and the word "bogus" are usage errors by themselves; beside --help or
// --version they are not reported.
void TestCliPlan::helpAndVersionWin()
{
    // Even on a line that is otherwise wrong, as other tools do.
    QCOMPARE(parse({ "write", "--help" }).command, Command::Help);
    QCOMPARE(parse({ "-h" }).command, Command::Help);
    QCOMPARE(parse({ "--version", "bogus" }).command, Command::Version);
    QCOMPARE(parse({ "--version" }).usageError, QString());
    QCOMPARE(versionText(), QStringLiteral("quellin-cli ") + ProgramVersion());
    // Two empty version strings would have passed the comparison above.
    QVERIFY(!ProgramVersion().isEmpty());
}

void TestCliPlan::helpNamesTheContract()
{
    const QString help = helpText();
    // The match is exact, spaces included, so a form must stand on one line of the help text. The
    // form is also the failure message and tells which one is gone.
    for (const char *form : { "quellin-cli list [--json]",
             "quellin-cli read [--port PORT | --all] [-o FILE_OR_DIR] [--json]",
             "quellin-cli write FILE [--port PORT | --all] [--dry-run] [--json]",
             "quellin-cli diff FILE [--port PORT] [--json]", "--timeout SECONDS", "QUELLIN_PORTS",
             "the first controller found", "--no-backup", "no backup can be kept" })
        QVERIFY2(help.contains(QLatin1String(form)), form);
    // Only write takes it.
    QVERIFY(parse({ "write", "s.json", "--no-backup" }).noBackup);
    // Both states are checked, so a flag that is set without its option fails too.
    QVERIFY(!parse({ "write", "s.json" }).noBackup);
    QVERIFY(parse({ "write", "s.json", "--full" }).full);
    QVERIFY(!parse({ "write", "s.json" }).full);
    QCOMPARE(parse({ "station", "p.json", "--lang=de" }).language, QStringLiteral("de"));
}

void TestCliPlan::stationWatchesEveryPortNamed()
{
    // station fills the list ports, in the order given, where the other commands use the single
    // port.
    const Plan plan = parse({ "station", "house.json", "--port", "/dev/ttyUSB0", "--port",
        "rfc2217://10.0.0.5:4000", "--report=units.jsonl" });
    QCOMPARE(plan.usageError, QString());
    QCOMPARE(plan.command, Command::Station);
    QCOMPARE(plan.file, QStringLiteral("house.json"));
    // Names are kept as given: a network port is no path.
    QCOMPARE(plan.ports, QStringList({ "/dev/ttyUSB0", "rfc2217://10.0.0.5:4000" }));
    QCOMPARE(plan.report, QStringLiteral("units.jsonl"));
    // Without --port: the ports of QUELLIN_PORTS or the system's.
    QCOMPARE(parse({ "station", "house.json" }).ports, QStringList());
    // The dots after [--port PORT] tell the user that this option may be repeated.
    QVERIFY(helpText().contains(
        QLatin1String("quellin-cli station PROFILE [--port PORT]... [--report FILE]")));
}

// No application object is created, so parse and the help and version texts have to work without
// one.
QTEST_APPLESS_MAIN(TestCliPlan)
#include "tst_cliplan.moc"
