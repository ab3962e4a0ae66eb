// The window program's command line: the options it knows, Qt's that it
// lets through, and what it refuses; then the real program, which answers
// --help, --version and a wrong option without opening a window, and a
// window started with --lang in that language.
#include "AppWindows.h"
#include "CommandLine.h"
#include "ControllerSimulator.h"
#include "Localizer.h"
#include "Mnemonics.h"
#include "VirtualDisplay.h"
#include "WaitUntil.h"
#include "ui_main.h"

#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

// Tests the command line at three levels: the parser alone, a window built inside the test, and
// the built program as a process of its own. Only the last test needs a simulated controller and
// an X display.
class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void program_data();
    void program();
    void langStartsTheWindowInThatLanguage();
    void programConnectsInTheLanguageAsked_data();
    void programConnectsInTheLanguageAsked();
};

void TestCommandLine::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("language");
    using P = CommandLine::Parsed;
    // Takes the action as an int because the column is declared as int, and a row's values must
    // match their columns' types exactly.
    const auto row = [](const char *name, const QStringList &arguments, int action,
                         const QString &language = QString()) {
        QTest::newRow(name) << arguments << action << language;
    };
    row("nothing", {}, P::Run);
    row("--help", { "--help" }, P::Help);
    row("-h", { "-h" }, P::Help);
    row("--version", { "--version" }, P::Version);
    // The version option comes first here, so the row shows that help wins by rank and not by
    // position.
    row("help wins over version", { "--version", "-h" }, P::Help);
    row("--lang de", { "--lang", "de" }, P::Run, "de");
    row("-l fr", { "-l", "fr" }, P::Run, "fr");
    row("--lang=pl", { "--lang=pl" }, P::Run, "pl");
    // A locale name passes through unchanged: the parser accepts "de_AT" but does not shorten it
    // to "de".
    row("a locale name", { "--lang", "de_AT" }, P::Run, "de_AT");
    // "offscreen" must be taken as the value of -platform; left over, it would be refused like the
    // stray argument in the last row.
    row("Qt's options", { "-platform", "offscreen", "-style=fusion", "-reverse" }, P::Run);
    row("Qt's option with two dashes", { "--platform", "offscreen" }, P::Run);
    row("--lang with no code", { "--lang" }, P::Error);
    // The row gives no language, so a refused code must not come back in the result: "it" yields
    // an error and an empty language.
    row("a language not offered", { "--lang", "it" }, P::Error);
    row("unknown option", { "--bogus" }, P::Error);
    row("Qt's option with no value", { "-platform" }, P::Error);
    row("a stray argument", { "settings.json" }, P::Error);
}

void TestCommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, action);
    QFETCH(QString, language);
    // The program's name leads the list, as in argv. The parser has to skip it, or even the row
    // "nothing" would hold a stray argument.
    const CommandLine::Parsed parsed
        = CommandLine::parse(QStringList { QStringLiteral("quellin-configurator") } + arguments);
    QCOMPARE(int(parsed.action), action);
    QCOMPARE(parsed.language, language);
    // Ties the two fields together: an error text is there exactly when the action is Error.
    QCOMPARE(parsed.error.isEmpty(), action != CommandLine::Parsed::Error);
}

// The expected texts are only beginnings of the output, so the option list below the usage line
// can change without touching these rows.
void TestCommandLine::program_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::newRow("--help") << QStringList { "--help" } << 0
                            << "Usage: quellin-configurator [options]\n"
                            << QString();
    QTest::newRow("-h") << QStringList { "-h" } << 0 << "Usage: quellin-configurator [options]\n"
                        << QString();
    QTest::newRow("--version") << QStringList { "--version" } << 0
                               << "Quellin Configurator " QUELLIN_PROJECT_VERSION "\n"
                               << QString();
    QTest::newRow("unknown option") << QStringList { "--bogus" } << 2 << QString()
                                    << "quellin-configurator: Unknown option: --bogus\n\nUsage: "
                                       "quellin-configurator [options]\n";
    // The language has to be in force before the help is printed, although no window is ever made.
    QTest::newRow("--lang de --help") << QStringList { "--lang", "de", "--help" } << 0
                                      << "Aufruf: quellin-configurator [Optionen]\n"
                                      << QString();
}

void TestCommandLine::program()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QProcess process;
    // No display at all: a window would fail to open.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Fixed to xcb so that an offscreen setting inherited from the test's own environment cannot
    // let a window open unnoticed.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(QUELLIN_CONFIGURATOR), arguments);
    QVERIFY(process.waitForFinished(20000));
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    const QString stdOut = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QString stdErr = QString::fromLocal8Bit(process.readAllStandardError());
    // Every text starts with an empty string, so the prefix alone would accept any output where
    // none is expected. Comparing the emptiness closes that gap: for --help, a single warning on
    // the error stream fails the row.
    QVERIFY2(stdOut.startsWith(out) && (out.isEmpty() == stdOut.isEmpty()), qPrintable(stdOut));
    QVERIFY2(stdErr.startsWith(err) && (err.isEmpty() == stdErr.isEmpty()), qPrintable(stdErr));
    // Holds for the German help too, where the option's own spelling stays untranslated; the -h
    // row is not covered.
    if (arguments.contains(QStringLiteral("--help")))
        QVERIFY(stdOut.contains(QStringLiteral("--lang CODE")));
}

void TestCommandLine::langStartsTheWindowInThatLanguage()
{
    // The test runs in the C locale: English but for --lang.
    Localizer::SetRequestedLanguage(QStringLiteral("de"));
    AppWindows app;
    // The request is shared by the whole process, so it is cleared as soon as the window is built;
    // windows made later would otherwise see it.
    Localizer::SetRequestedLanguage(QString());
    // The language box lists English, French, Polish, Spanish, German, so German is index 4.
    QCOMPARE(app.main->ui->CBLang->currentIndex(), 4);
    QCOMPARE(Mnemonics::strip(app.main->ui->BWrite->text()), QStringLiteral("Schreib auf"));
}

void TestCommandLine::programConnectsInTheLanguageAsked_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("connected");
    // The program catalog's German of "Connected to the controller".
    QTest::newRow("--lang de") << QStringList { "--lang", "de" }
                               << QStringLiteral("Mit dem Controller verbunden");
    QTest::newRow("no --lang") << QStringList() << QStringLiteral("Connected to the controller");
}

void TestCommandLine::programConnectsInTheLanguageAsked()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, connected);
    // Declared before the simulator, and so removed after it, because the simulator's port lies in
    // this directory.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ControllerSimulator sim(dir.filePath(QStringLiteral("port")));
    sim.loadMemoryFile(QStringLiteral(QUELLIN_SIM_DEMO_MEMORY));
    QVERIFY2(sim.start(), qPrintable(sim.lastError()));
    VirtualDisplay display;
    QString error;
    QVERIFY2(display.start(&error), qPrintable(error));

    // The system's language is C: English unless --lang says otherwise.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // These variables take precedence over LANG, so the C locale set below would not count while
    // one of them remained.
    for (const char *name : { "LC_ALL", "LC_MESSAGES", "LC_CTYPE", "LANGUAGE" })
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
    env.insert(QStringLiteral("QUELLIN_PORTS"), sim.portPath());
    // Data and configuration go to the temporary directory, so settings saved by the user, a
    // language among them, neither affect the run nor get changed by it.
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    display.addTo(env);
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Ended however the test ends, before the display it is on.
    const auto end = qScopeGuard([&] {
        // A failing QVERIFY or QCOMPARE returns from the function at once, so the cleanup hangs on
        // leaving the scope and not on reaching the last line.
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    });
    program.start(QStringLiteral(QUELLIN_CONFIGURATOR), arguments);
    QVERIFY2(program.waitForStarted(10000), qPrintable(program.errorString()));

    // Once connected, the main window's title carries the connection, after
    // the model's title (in the window's language too).
    const QString english = QStringLiteral("Connected to the controller");
    const QString german = QStringLiteral("Mit dem Controller verbunden");
    // Matches either language on purpose. A window in the wrong one then ends the wait at once and
    // fails below with its real title, instead of running into the time-out.
    const QString pattern
        = QStringLiteral(" - (%1|%2) ")
              .arg(QRegularExpression::escape(english), QRegularExpression::escape(german));
    QString title;
    QVERIFY2(TestSupport::waitUntil(
                 [&] {
                     title = display.windowTitle(pattern);
                     // Also stops when the program has ended, which saves waiting the full minute
                     // for a title that can no longer come.
                     return !title.isEmpty() || program.state() == QProcess::NotRunning;
                 },
                 60000),
        sim.received().constData());
    // Tells the two ends of the wait apart: a title found, or a program that quit early.
    QCOMPARE(program.state(), QProcess::Running);
    // Only the end is compared, since the model's title in front is translated as well. With
    // --lang de it must read " - Mit dem Controller verbunden V1.1".
    QVERIFY2(title.endsWith(QStringLiteral(" - ") + connected + QStringLiteral(" V1.1")),
        qPrintable(title));
}

QTEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
