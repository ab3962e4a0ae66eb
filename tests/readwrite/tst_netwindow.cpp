// The real window with a controller on another computer: the search finds
// it at rfc2217://127.0.0.1:PORT (a real ser2net behind a proxy that adds
// 50 ms each way), reads and saves it, keeps the one connection while it
// holds the link, and takes a stopped server as a lost link: the save
// reported, its record kept, and the address found again once the server
// is back.
#include "DelayProxy.h"
#include "Messages.h"
#include "SearchState.h"
#include "Ser2netServer.h"
#include "Session.h"
#include "WhenReceived.h"

#include <QtTest>

namespace
{

const QByteArray layout2Image = TestSupport::settingsMemory(0, 2,
    { { 3, 3 }, { 4, 64 }, { 5, 20 }, { 6, 2 }, { 7, 6 }, { 8, 125 }, { 9, 0 }, { 22, 125 },
        { 23, 0 }, { 24, 0 }, { 25, 0 }, { 35, 0 }, { 36, 55 }, { 37, 100 }, { 38, 50 } });

QString statusText(MainWindow *window)
{
    QWidget *line = window->findChild<QWidget *>(QStringLiteral("LStatus"));
    return line ? line->accessibleName() : QString();
}

QStringList pendingRecords()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/pending"))
        .entryList(QDir::Files);
}

} // namespace

class TestNetWindow : public QObject
{
    Q_OBJECT
private slots:
    void controllerThroughSer2net();
};

void TestNetWindow::controllerThroughSer2net()
{
    if (Ser2netServer::program().isEmpty())
        QSKIP("ser2net is not installed (tools/setup-debian.sh installs it)");
    Ser2netServer server;
    std::unique_ptr<DelayProxy> proxy;
    Session s;
    s.portName = [&] {
        if (!server.start(s.sim.devicePath()))
            return QString();
        proxy = std::make_unique<DelayProxy>(server.port(), 50);
        return proxy->portName();
    };
    QVERIFY(s.start(layout2Image));
    QVERIFY2(proxy && proxy->port() != 0, qPrintable(server.lastError()));
    const QString name = proxy->portName();
    QVERIFY(s.waitConnected());
    QVERIFY(s.window->windowTitle().endsWith(QLatin1String(" SN: BADCFE012AFF")));
    QCOMPARE(s.ui->EValue->text(), QStringLiteral("12.5"));
    QVERIFY2(statusText(s.window).contains(name), qPrintable(statusText(s.window)));

    // The probe's connection and the link's (one more when the server closed
    // one before its line was set up); the search looks at the held link
    // every 400 ms without connecting again.
    const int connections = proxy->connections();
    QVERIFY(connections >= 2);
    QTest::qWait(2000);
    QCOMPARE(proxy->connections(), connections);

    // A save with its read-back, byte for byte: only the voltage differs
    // from the block read, and "Save" writes only what differs (both of its
    // bytes), then "L" and "X".
    s.sim.clearTranscript();
    s.typeVoltage(QStringLiteral("11"));
    s.click(s.ui->BWrite);
    QVERIFY(s.waitExchangeOver());
    QCOMPARE(s.messages, QStringList { Messages::text(Msg::WriteOk) });
    QCOMPARE(s.sim.settingsMemory(8, 2), QByteArray("\x6e\x00", 2));
    QTRY_COMPARE(s.sim.received(), QByteArray("VD0110A0008UWRD0000A0009UWRLX"));
    QVERIFY(pendingRecords().isEmpty());

    // The server stops in the middle of a save.
    QVERIFY(s.ready());
    s.messages.clear();
    s.typeVoltage(QStringLiteral("10"));
    s.click(s.ui->RB50min);
    WhenReceived midway(
        s.sim, "UW", [&] { server.stop(); }, 2);
    s.sim.clearTranscript();
    midway.start();
    s.click(s.ui->BWrite);
    QVERIFY(s.waitExchangeOver());
    QVERIFY(midway.done());
    QCOMPARE(s.messages.size(), 1);
    QVERIFY2(s.messages.first().startsWith(Messages::text(Msg::ErrorWriting) + QLatin1Char('\n')),
        qPrintable(s.messages.first()));
    QCOMPARE(pendingRecords().size(), 1);
    QTRY_VERIFY(!s.window->windowTitle().contains(QLatin1String(" SN: ")));
    QTRY_VERIFY2(statusText(s.window).contains(name), qPrintable(statusText(s.window)));

    // Back on the same address: found again on a later pass.
    QVERIFY(server.start(s.sim.devicePath(), server.port()));
    QVERIFY(s.waitConnected(2));
    QVERIFY(s.window->windowTitle().endsWith(QLatin1String(" SN: BADCFE012AFF")));
}

QTEST_MAIN(TestNetWindow)
#include "tst_netwindow.moc"
