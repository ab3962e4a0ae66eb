// Finding the settings block and reading the serial number against the
// simulated controller, with a stand-in for the main window.
#include "ControllerIdentity.h"
#include "ProtocolFixture.h"

#include <QTimer>
#include <QtTest>

namespace
{

// The main window's part, recorded. DropLink does what matters of the
// window's: the port closes and the search thread is released.
class FakeHost : public IdentityHost
{
public:
    explicit FakeHost(ProtocolFixture &f)
        : f(f)
    {
    }

    void ShowError(const QString &text) override { errors << text; }
    void DropLink() override
    {
        ++drops;
        f.link.close();
        f.protocol.CurrentAddress = -1;
        MainLinkActive = false;
    }
    void setWindowTitle(const QString &text) override { title = text; }
    int waitProgress() const override { return progress; }
    void setWaitProgress(int position) override { progress = position; }
    void showWaitWindow() override
    {
        ++waitShown;
        visible = true;
    }
    bool waitWindowVisible() const override { return visible; }
    bool applicationTerminating() const override { return terminating; }

    ProtocolFixture &f;
    QStringList errors;
    int drops = 0;
    QString title = QStringLiteral("Quellin Configurator LX-710 v1.1 - Connected");
    int progress = 0;
    int waitShown = 0;
    bool visible = true;
    bool terminating = false;
    bool MainLinkActive = true; // the search thread's flag
};

enum Fault { NoFault, MarkerReadFails, VersionReadFails, WaitClosed, Terminating };

} // namespace

class TestControllerIdentity : public QObject
{
    Q_OBJECT
private slots:
    void findSettingsBlock_data();
    void findSettingsBlock();
    void readSerialNumber_data();
    void readSerialNumber();
};

void TestControllerIdentity::findSettingsBlock_data()
{
    QTest::addColumn<QByteArray>("memory"); // from address 0 on
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("found");
    QTest::addColumn<int>("base");
    QTest::addColumn<int>("version");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("refused"); // port closed, search left idle
    QTest::addColumn<bool>("dropped"); // DropLink: search resumes

    const QByteArray noMarker("\x00\x00\x00\x00\x00\xaa\x02", 7);
    const QString readError = QStringLiteral("Error reading from the controller");
    QTest::newRow("marker at 0, version 2")
        << QByteArray("\xaa\x02", 2) << int(NoFault) << true << 0 << 2 << QByteArray("A0000RR")
        << QString() << false << false;
    QTest::newRow("marker at 1, version 1")
        << QByteArray("\x00\xaa\x01", 3) << int(NoFault) << true << 1 << 1 << QByteArray("A0000RRR")
        << QString() << false << false;
    QTest::newRow("marker at 0, version 3")
        << QByteArray("\xaa\x03\x00", 3) << int(NoFault) << false << 0 << 0
        << QByteArray("A0000RRA0001R")
        << QStringLiteral("Not supported version: 3. Upgrade this program") << true << false;
    QTest::newRow("no marker at 0 or 1")
        << noMarker << int(NoFault) << false << 0 << 0 << QByteArray("A0000RR")
        << QStringLiteral("Not supported version: 0. Upgrade this program") << true << false;
    QTest::newRow("wait window closed")
        << noMarker << int(WaitClosed) << false << 0 << 0 << QByteArray("A0000R")
        << QStringLiteral("Not supported version: 0. Upgrade this program") << true << false;
    QTest::newRow("application terminating")
        << noMarker << int(Terminating) << false << 0 << 0 << QByteArray("A0000R")
        << QStringLiteral("Not supported version: 0. Upgrade this program") << true << false;
    QTest::newRow("marker read fails")
        << QByteArray("\xaa\x02", 2) << int(MarkerReadFails) << false << 0 << 0
        << QByteArray("A0000R") << readError << false << true;
    QTest::newRow("version read fails")
        << QByteArray("\xaa\x02", 2) << int(VersionReadFails) << false << 0 << 0
        << QByteArray("A0000RR") << readError << false << true;
}

void TestControllerIdentity::findSettingsBlock()
{
    QFETCH(QByteArray, memory);
    QFETCH(int, fault);
    QFETCH(bool, found);
    QFETCH(int, base);
    QFETCH(int, version);
    QFETCH(QByteArray, received);
    QFETCH(QString, error);
    QFETCH(bool, refused);
    QFETCH(bool, dropped);

    ProtocolFixture f;
    QVERIFY(f.start());
    f.sim.setSettingsMemory(0, memory);
    if (fault == MarkerReadFails)
        f.sim.setSilentAfter("R", 0);
    if (fault == VersionReadFails)
        f.sim.setSilentAfter("R", 1);
    FakeHost host(f);
    host.progress = 40;
    host.visible = fault != WaitClosed;
    host.terminating = fault == Terminating;
    ControllerIdentity identity(f.protocol, f.link, host);

    QCOMPARE(identity.FindSettingsBlock(), found);
    QCOMPARE(int(identity.SettingsVersion), version);
    if (found)
        QCOMPARE(int(identity.SettingsBase), base);
    QCOMPARE(host.errors, error.isEmpty() ? QStringList() : QStringList { error });
    QVERIFY(f.sim.waitForReceived(received, 2000));
    QCOMPARE(f.sim.received(), received);
    // The bar stays where it stood for addresses 0 and 1.
    QCOMPARE(host.progress, 40);

    QCOMPARE(host.drops, dropped ? 1 : 0);
    QCOMPARE(host.MainLinkActive, !dropped);
    QCOMPARE(host.title.endsWith(QLatin1String(" - Connected")), !refused);
    if (refused)
        QCOMPARE(host.title, QStringLiteral("Quellin Configurator LX-710 v1.1"));
    QCOMPARE(f.link.isActive(), found);
    if (refused) {
        QVERIFY(f.link.device().isEmpty());
        QVERIFY(!f.link.LinkChecked);
        QVERIFY(!f.link.sleepTimer()->isActive());
        QCOMPARE(f.protocol.CurrentAddress, -1);
    }
}

void TestControllerIdentity::readSerialNumber_data()
{
    QTest::addColumn<bool>("failAt16");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<int>("progress");

    QTest::newRow("all bytes") << false << QStringLiteral("BADCFE012AFF")
                               << QByteArray("A0014GGGGGGA0021GGG") << 6;
    QTest::newRow("read at 16 fails")
        << true << QStringLiteral("BA") << QByteArray("A0014GGGG") << 1;
}

void TestControllerIdentity::readSerialNumber()
{
    QFETCH(bool, failAt16);
    QFETCH(QString, serial);
    QFETCH(QByteArray, received);
    QFETCH(int, progress);

    ProtocolFixture f;
    QVERIFY(f.start());
    f.sim.setIdMemory(14, QByteArray("ABCDEF"));
    f.sim.setIdMemory(20, QByteArray("\x63\x01\x2a\xff", 4));
    if (failAt16)
        f.sim.setReplyFilter([](const QByteArray &, const QByteArray &reply) {
            return reply.startsWith("G16;") ? QByteArray() : reply;
        });
    FakeHost host(f);
    host.progress = 57;
    host.visible = false;
    ControllerIdentity identity(f.protocol, f.link, host);

    QCOMPARE(identity.ReadSerialNumber(), serial);
    QCOMPARE(host.waitShown, 1);
    QCOMPARE(host.progress, progress);
    QVERIFY(f.sim.waitForReceived(received, 2000));
    QCOMPARE(f.sim.received(), received);
    // A short serial number is no reason to give up the link.
    QCOMPARE(host.drops, 0);
    QVERIFY(host.errors.isEmpty());
    QVERIFY(f.link.isActive());
}

QTEST_GUILESS_MAIN(TestControllerIdentity)
#include "tst_controlleridentity.moc"
