// The window program, as a real process, ends on SIGTERM, SIGINT and SIGHUP
// as on closing its window: idle at once, during a Save only once the Save
// has finished ("L" sent, every byte stored), each time with exit code 0, its
// port closed and the port's lock file gone. The simulated controller runs
// on a pseudo-terminal in this process; the Save is started as a user does,
// by answering the question about an unfinished save with Enter, on a
// virtual X display of the test's own.
#include "ControllerModels.h"
#include "ControllerSimulator.h"
#include "SettingsArchive.h"
#include "SettingsMap.h"
#include "VirtualDisplay.h"
#include "WaitUntil.h"
#include "WireFixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>
#include <sys/types.h>

namespace
{

// Settings a file can hold, on a controller with serial number BADCFE012AFF.
const QList<std::pair<int, int>> Held = { { 3, 3 }, { 4, 64 }, { 5, 20 }, { 6, 2 }, { 7, 6 },
    { 8, 125 }, { 22, 61 }, { 35, 0 }, { 36, 55 }, { 37, 100 }, { 38, 50 } };
const QString Serial = QStringLiteral("BADCFE012AFF");

// What the cut save was writing: other settings in every field.
SettingsImage recordImage()
{
    SettingsImage image;
    image.layout = 2;
    image.fields = { { 3, 1 }, { 4, 21 }, { 5, 17 }, { 6, 3 }, { 7, 0 }, { 8, 300 }, { 35, 1 },
        { 36, 45 }, { 37, 90 }, { 38, 40 } };
    return image;
}

// The files a port's lock may have (QSerialPort's lock directories).
QStringList lockFiles(const QString &port)
{
    const QString name = QStringLiteral("LCK..") + QString(port).replace(QLatin1Char('/'), '_');
    QStringList found;
    for (const char *dir : { "/var/lock", "/run/lock", "/tmp" }) {
        const QFileInfo file(QString::fromLatin1(dir) + QLatin1Char('/') + name);
        if (file.exists() && !found.contains(file.canonicalFilePath()))
            found << file.canonicalFilePath();
    }
    return found;
}

} // namespace

class TestSignals : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void idleEndsAtOnce_data();
    void idleEndsAtOnce();
    void saveUnderWayFinishes_data();
    void saveUnderWayFinishes();

private:
    void startProgram(bool onDisplay);
    // Connected: the connection's read has ended with "X".
    bool waitConnected();

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<ControllerSimulator> sim;
    std::unique_ptr<QProcess> program;
    VirtualDisplay display;
};

void TestSignals::initTestCase()
{
    QString error;
    QVERIFY2(display.start(&error), qPrintable(error));
}

void TestSignals::cleanupTestCase()
{
    display.stop();
}

void TestSignals::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    sim = std::make_unique<ControllerSimulator>(dir->filePath(QStringLiteral("port")));
    sim->setSettingsMemory(0, TestSupport::blankSettingsMemory(0, 2, Held));
    sim->setIdMemory(14, QByteArrayLiteral("ABCDEF"));
    sim->setIdMemory(21, QByteArray("\x01\x2a\xff", 3));
    QVERIFY2(sim->start(), qPrintable(sim->lastError()));
}

void TestSignals::cleanup()
{
    if (program && program->state() != QProcess::NotRunning) {
        program->kill();
        program->waitForFinished(5000);
    }
    program.reset();
    sim.reset();
    dir.reset();
}

void TestSignals::startProgram(bool onDisplay)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUELLIN_PORTS"), sim->portPath());
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir->filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    if (onDisplay)
        display.addTo(env);
    else
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program = std::make_unique<QProcess>();
    program->setProcessEnvironment(env);
    program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program->start(QStringLiteral(QUELLIN_APP_PATH), QStringList());
    QVERIFY2(program->waitForStarted(10000), qPrintable(program->errorString()));
}

bool TestSignals::waitConnected()
{
    return TestSupport::waitUntil(
        [&] { return sim->received().contains("A0035RRRRX") && sim->portOpenByHost(); }, 60000);
}

void TestSignals::idleEndsAtOnce_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestSignals::idleEndsAtOnce()
{
    QFETCH(int, signal);
    startProgram(false);
    QVERIFY2(waitConnected(), sim->received().constData());
    // The lock is where this test looks for it, while the port is held.
    QCOMPARE(lockFiles(sim->portPath()).size(), 1);

    QVERIFY(::kill(pid_t(program->processId()), signal) == 0);
    QVERIFY(program->waitForFinished(10000));
    QCOMPARE(program->exitStatus(), QProcess::NormalExit);
    QCOMPARE(program->exitCode(), 0);
    QVERIFY(!sim->portOpenByHost());
    QCOMPARE(lockFiles(sim->portPath()), QStringList());
}

void TestSignals::saveUnderWayFinishes_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestSignals::saveUnderWayFinishes()
{
    QFETCH(int, signal);
    // A save to this controller that did not finish: on connecting, the
    // window asks whether to write it again (Enter: yes).
    SettingsArchive archive(
        dir->filePath(QStringLiteral("data/") + QLatin1String(SettingsArchive::ApplicationName)));
    SettingsFileData record;
    record.serial = Serial;
    record.image = recordImage();
    record.saved = QDateTime::currentDateTimeUtc().addSecs(-60);
    QString error;
    QVERIFY2(archive.recordPending(record, &error), qPrintable(error));

    startProgram(true);
    QVERIFY2(waitConnected(), sim->received().constData());
    // The question's title is the model's title alone; the main window's
    // carries the connection after it.
    const QString title = QStringLiteral("^")
        + QRegularExpression::escape(ModelTitle(ControllerModel)) + QStringLiteral("$");
    QVERIFY(TestSupport::waitUntil(
        [&] {
            if (sim->received().contains("UW"))
                return true;
            QByteArray windows;
            if (display.xdotool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                    QStringLiteral("--name"), title },
                    &windows)) {
                const QByteArray id = windows.split('\n').first().trimmed();
                display.xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                    QString::fromLatin1(id) });
                display.xdotool({ QStringLiteral("key"), QStringLiteral("Return") });
            }
            return TestSupport::waitUntil([&] { return sim->received().contains("UW"); }, 500);
        },
        30000));
    // The signal comes while the second setting is being stored.
    QVERIFY(sim->waitForReceived("A0004UW", 30000));
    QVERIFY(::kill(pid_t(program->processId()), signal) == 0);
    QVERIFY(program->waitForFinished(30000));
    QCOMPARE(program->exitStatus(), QProcess::NormalExit);
    QCOMPARE(program->exitCode(), 0);

    // Every setting stored and read back, then "L" and "X": the record holds
    // what the controller holds, and is gone.
    const QByteArray wire = sim->received();
    QVERIFY2(wire.endsWith("UWRLX"), wire.right(40).constData());
    for (const SettingsMap::WriteField &field : SettingsMap::WriteTable) {
        QByteArray wanted;
        for (int b = 0; b < field.width; ++b)
            wanted += char((record.image.value(field.offset) >> (8 * b)) & 0xFF);
        QCOMPARE(sim->settingsMemory(field.offset, field.width), wanted);
    }
    QVERIFY(!archive.hasPending(Serial));
    QVERIFY(!sim->portOpenByHost());
    QCOMPARE(lockFiles(sim->portPath()), QStringList());
}

QTEST_GUILESS_MAIN(TestSignals)
#include "tst_signals.moc"
