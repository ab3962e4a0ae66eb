// The window program of the zip under Wine, against the simulated controller
// behind a real ser2net on 127.0.0.1: quellin-configurator.exe connects and
// reads (its title, on a virtual display, names the connection), and the real
// windows, driven from inside by quellin-wine-window.exe on the zip's DLLs,
// save: the controller's memory holds what the window chose, the backup lies
// under %APPDATA%, and a catalog in the "lang" folder beside the .exe is the
// one the window speaks.
#include "CliRig.h"
#include "Ser2netServer.h"
#include "SettingsArchive.h"
#include "SettingsMap.h"
#include "SettingsRules.h"
#include "WineRig.h"

#include <QFile>
#include <QStandardPaths>
#include <QtTest>

class TestWineWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void saveFromTheWindow();
    void langFolderBesideTheProgram();
    void programConnectsOnADisplay();

private:
    QString network() const { return server.portName(); }
    QProcessEnvironment offscreen() const
    {
        QProcessEnvironment env;
        // Wine hides QT_* from Windows programs; WINEQT_* reaches them as QT_*.
        env.insert(QStringLiteral("WINEQT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }
    static QByteArray lineOf(const QByteArray &out, const QByteArray &key)
    {
        for (const QByteArray &line : out.split('\n'))
            if (line.startsWith(key + ": "))
                return line.mid(key.size() + 2).trimmed();
        return {};
    }

    WineRig wine;
    CliRig rig;
    Ser2netServer server;
    SimulatedController *sim = nullptr;
    QString windowCheck;
};

void TestWineWindow::initTestCase()
{
    QVERIFY2(wine.prepare(), qPrintable(wine.error()));
    const QString check = qEnvironmentVariable("QUELLIN_WINE_WINDOW");
    QVERIFY2(QFileInfo(check).isFile(),
        qPrintable(QStringLiteral("no window check '%1' (tools/windows.sh builds it)").arg(check)));
    // Beside the zip's programs, so that it runs on the zip's DLLs and plugins.
    windowCheck = wine.programFolder() + QStringLiteral("/quellin-wine-window.exe");
    QVERIFY(QFile::copy(check, windowCheck));
    QVERIFY2(!Ser2netServer::program().isEmpty(), "ser2net is not installed");
    sim = rig.addController();
    QVERIFY(sim);
    QVERIFY2(server.start(sim->devicePath()), qPrintable(server.lastError()));
}

void TestWineWindow::saveFromTheWindow()
{
    const QList<quint32> thresholds = SettingsRules::thresholdValues();
    const int position = 12;
    QVERIFY(sim->settingsMemory(SettingsMap::OffsetThreshold, 1)
        != QByteArray(1, char(thresholds.at(position))));

    const WineRun run = wine.run(QStringLiteral("quellin-wine-window.exe"),
        { QString::number(position), QStringLiteral("150") }, network(), 240000, false,
        offscreen());
    QVERIFY2(run.finished && run.exitCode == 0, run.describe().constData());
    QVERIFY2(lineOf(run.out, "title")
                 .contains("Connected to the controller V1.1 SN: " + CliRig::serialOf(0).toUtf8()),
        run.out.constData());
    QCOMPARE(lineOf(run.out, "status"),
        "Connected to the controller on " + network().toUtf8() + ": V1.1, serial number "
            + CliRig::serialOf(0).toUtf8());
    // The catalog's words for "Write OK".
    QCOMPARE(lineOf(run.out, "message"), QByteArray("OK"));
    QCOMPARE(sim->settingsMemory(SettingsMap::OffsetThreshold, 1),
        QByteArray(1, char(thresholds.at(position))));
    SettingsArchive archive(wine.appData() + QStringLiteral("/quellin-configurator"));
    QCOMPARE(archive.backups(CliRig::serialOf(0)).size(), 1);
    QVERIFY(!archive.hasPending(CliRig::serialOf(0)));
}

void TestWineWindow::langFolderBesideTheProgram()
{
    // A German Windows: the window starts in German, from the catalog in
    // lang/ beside the .exe rather than the one built in.
    const QString folder = wine.programFolder() + QStringLiteral("/lang/de");
    QVERIFY(QDir().mkpath(folder));
    QFile catalog(folder + QStringLiteral("/quellin-wine-window.po"));
    QVERIFY(catalog.open(QIODevice::WriteOnly));
    catalog.write("msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                  "#: umain.rswriteok\nmsgid \"Write OK\"\n"
                  "msgstr \"Aus dem lang-Ordner geschrieben\"\n");
    catalog.close();
    QProcessEnvironment env = offscreen();
    env.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));

    const WineRun run = wine.run(QStringLiteral("quellin-wine-window.exe"),
        { QStringLiteral("3"), QStringLiteral("150") }, network(), 240000, false, env);
    QDir(wine.programFolder() + QStringLiteral("/lang")).removeRecursively();
    QVERIFY2(run.finished && run.exitCode == 0, run.describe().constData());
    QCOMPARE(lineOf(run.out, "message"), QByteArray("Aus dem lang-Ordner geschrieben"));
}

void TestWineWindow::programConnectsOnADisplay()
{
    // The shipped program itself, on a virtual display of its own through
    // Wine's X11 driver: its title names the connection once the read is done.
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    QVERIFY2(!xvfb.isEmpty() && !xdotool.isEmpty(), "Xvfb and xdotool are needed");
    QProcess display;
    display.start(xvfb,
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
            QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
            QStringLiteral("tcp") });
    QVERIFY(display.waitForReadyRead(20000));
    const QString number = QString::fromLatin1(display.readAllStandardOutput()).trimmed();
    QVERIFY2(!number.isEmpty(), "Xvfb named no display");
    QProcessEnvironment env;
    env.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + number);
    // Wine's desktop keeps the display it started with: the tests before ran
    // without one.
    QVERIFY2(wine.restartServer(QString(), env), qPrintable(wine.error()));

    const auto program
        = wine.start(QStringLiteral("quellin-configurator.exe"), {}, network(), false, env);
    QByteArray title;
    QByteArray searchError;
    const bool connected = TestSupport::waitUntil(
        [&] {
            QProcess search;
            search.setProcessEnvironment([&] {
                QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
                e.insert(env);
                return e;
            }());
            search.start(xdotool,
                { QStringLiteral("search"), QStringLiteral("--name"),
                    QStringLiteral("Connected to the controller V1.1 SN: ") + CliRig::serialOf(0),
                    QStringLiteral("getwindowname") });
            search.waitForFinished(10000);
            title = search.readAllStandardOutput().trimmed();
            searchError = search.readAllStandardError();
            return !title.isEmpty();
        },
        180000);
    const bool ended = program->state() == QProcess::NotRunning;
    QByteArray names;
    if (!connected) {
        QProcess all;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(env);
        all.setProcessEnvironment(e);
        all.start(QStringLiteral("sh"),
            { QStringLiteral("-c"),
                QStringLiteral(
                    "for w in $(xdotool search --name .); do xdotool getwindowname $w; done") });
        all.waitForFinished(20000);
        names = all.readAllStandardOutput();
    }
    program->kill();
    program->waitForFinished(10000);
    display.kill();
    display.waitForFinished(10000);
    QVERIFY2(connected,
        ("display :" + number.toUtf8() + (ended ? " (the program had ended)" : "") + ": "
            + searchError + "\nwindows: " + names + "\n"
            + program->readAllStandardError().right(3000))
            .constData());
    QVERIFY2(title.contains("Connected to the controller V1.1 SN: " + CliRig::serialOf(0).toUtf8()),
        title.constData());
    // The whole connection read reached the controller.
    QVERIFY2(sim->received().contains("VVA0014G"), sim->received().left(60).constData());
}

QTEST_GUILESS_MAIN(TestWineWindow)
#include "tst_wine_window.moc"
