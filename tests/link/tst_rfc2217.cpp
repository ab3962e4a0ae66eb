// The link and the memory protocol over a real ser2net on 127.0.0.1 in
// front of the simulated controller: the bytes on the wire are those of the
// local port, a server that stops is a lost link, a server that accepts and
// stays silent is a port that cannot be opened, and 50 ms more each way
// changes nothing.
#include "ControllerLink.h"
#include "ControllerSimulator.h"
#include "DelayProxy.h"
#include "LinkPort.h"
#include "MemoryProtocol.h"
#include "Rfc2217Port.h"
#include "Ser2netServer.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>
#include <csignal>
#include <memory>
#include <thread>

namespace
{

// A link and the protocol on it; the link checked once, the transcript then
// empty.
struct Wire {
    ControllerLink link;
    MemoryProtocol protocol { link };

    bool start(ControllerSimulator &sim, const QString &port)
    {
        // A busy machine may deliver later than the controller's 110 ms.
        protocol.setReplyPauseMs(500);
        link.setDevice(port);
        if (!link.open())
            return false;
        bool checked = false;
        for (int attempt = 0; attempt < 3 && !checked; ++attempt)
            checked = protocol.PrepareAccess();
        sim.clearTranscript();
        return checked;
    }
};

// Reads two bytes of settings memory and one of identification memory,
// writes one byte with its read-back: what the host sent.
QByteArray exchange(ControllerSimulator &sim, Wire &wire, bool *ok)
{
    quint32 value = 0;
    quint32 id = 0;
    *ok = wire.protocol.ReadMemory(0, value, 2) && value == 0x02aa
        && wire.protocol.ReadIdMemory(14, id, 1) && id == 'A'
        && wire.protocol.WriteMemory(5, 0xff, 1) && sim.settingsMemory(5, 1) == "\xff";
    return sim.received();
}

} // namespace

class TestRfc2217 : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sameBytesAsTheLocalPort_data();
    void sameBytesAsTheLocalPort();
    void serverStoppedMidWrite();
    void heldLinkIsNotConnectedAnew();
    void secondClientIsTurnedAway();
    void silentServerIsNotOpened();
    void noServerIsNotOpened();

private:
    std::unique_ptr<ControllerSimulator> sim;
    std::unique_ptr<Ser2netServer> server;
};

void TestRfc2217::initTestCase()
{
    if (Ser2netServer::program().isEmpty())
        QSKIP("ser2net is not installed (tools/setup-debian.sh installs it)");
}

void TestRfc2217::init()
{
    sim = std::make_unique<ControllerSimulator>();
    sim->setSettingsMemory(0, QByteArray("\xaa\x02", 2));
    sim->setIdMemory(14, QByteArrayLiteral("ABCDEF"));
    QVERIFY2(sim->start(), qPrintable(sim->lastError()));
    server = std::make_unique<Ser2netServer>();
    QVERIFY2(server->start(sim->devicePath()), qPrintable(server->lastError()));
}

void TestRfc2217::cleanup()
{
    server.reset();
    sim.reset();
}

void TestRfc2217::sameBytesAsTheLocalPort_data()
{
    QTest::addColumn<int>("delayMs"); // added each way by a proxy; 0: none
    QTest::newRow("ser2net") << 0;
    QTest::newRow("ser2net, 50 ms each way") << 50;
}

void TestRfc2217::sameBytesAsTheLocalPort()
{
    QFETCH(int, delayMs);
    // The wire as the protocol writes it.
    const QByteArray expected("A0000RRA0014GD0255A0005UWR");
    bool ok = false;
    QByteArray local;
    {
        Wire wire;
        QVERIFY(wire.start(*sim, sim->portPath()));
        local = exchange(*sim, wire, &ok);
        QVERIFY(ok);
    }
    sim->setSettingsMemory(5, QByteArray(1, '\0'));
    std::unique_ptr<DelayProxy> proxy;
    QString name = server->portName();
    if (delayMs > 0) {
        proxy = std::make_unique<DelayProxy>(server->port(), delayMs);
        QVERIFY(proxy->port() != 0);
        name = proxy->portName();
    }
    Wire wire;
    QVERIFY(wire.start(*sim, name));
    QVERIFY(qobject_cast<Rfc2217Port *>(wire.link.port()));
    const QByteArray remote = exchange(*sim, wire, &ok);
    QVERIFY(ok);
    QCOMPARE(remote, local);
    QCOMPARE(local, expected);
}

void TestRfc2217::serverStoppedMidWrite()
{
    Wire wire;
    QVERIFY(wire.start(*sim, server->portName()));
    QSignalSpy lost(&wire.link, &ControllerLink::lost);
    // Gone after the first store of a two-byte write; the link's waits
    // block this thread, so another one stops it.
    const qint64 pid = server->processId();
    std::thread stopper([this, pid] {
        if (sim->waitForReceived(QByteArrayLiteral("UW"), 10000))
            ::kill(pid_t(pid), SIGTERM);
    });
    const bool written = wire.protocol.WriteMemory(8, 0x1234, 2);
    stopper.join();
    server->stop();
    QVERIFY(!written);
    QCOMPARE(sim->received().count("UW"), 1);
    QVERIFY(!wire.link.isActive());
    QCOMPARE(lost.count(), 1);
    // Once open again, the link works as before.
    QVERIFY(server->start(sim->devicePath()));
    Wire again;
    QVERIFY(again.start(*sim, server->portName()));
    QVERIFY(again.protocol.WriteMemory(8, 0x1234, 2));
    QCOMPARE(sim->settingsMemory(8, 2), QByteArray("\x34\x12"));
}

void TestRfc2217::heldLinkIsNotConnectedAnew()
{
    DelayProxy counter(server->port(), 0);
    Wire wire;
    QVERIFY(wire.start(*sim, counter.portName()));
    // The search's look at the held port, pass after pass.
    for (int pass = 0; pass < 3; ++pass)
        QVERIFY(wire.link.reopen());
    QCOMPARE(counter.connections(), 1);
    quint32 value = 0;
    QVERIFY(wire.protocol.ReadMemory(0, value, 2));
    QCOMPARE(value, quint32(0x02aa));
    // Gone: told once, and not connected anew behind the owner's back.
    QSignalSpy lost(&wire.link, &ControllerLink::lost);
    server->stop();
    QTRY_COMPARE(lost.count(), 1);
    QVERIFY(!wire.link.isActive());
    QCOMPARE(counter.connections(), 1);
    QCOMPARE(lost.count(), 1);
}

void TestRfc2217::secondClientIsTurnedAway()
{
    Wire first;
    QVERIFY(first.start(*sim, server->portName()));
    QSignalSpy lost(&first.link, &ControllerLink::lost);
    // Another computer's search: refused, and the first keeps its port.
    Rfc2217Port second;
    QVERIFY(!second.open(server->portName()));
    bool ok = false;
    exchange(*sim, first, &ok);
    QVERIFY(ok);
    QCOMPARE(lost.count(), 0);
    // Once the first lets go, the port is the second's.
    first.link.close();
    QVERIFY(second.open(server->portName()));
}

void TestRfc2217::silentServerIsNotOpened()
{
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    Rfc2217Port port;
    QVERIFY(!port.open(QStringLiteral("rfc2217://127.0.0.1:%1").arg(silent.serverPort())));
    QCOMPARE(port.openProblem(), PortAccess::Unavailable);
    QVERIFY(!port.isOpen());
    QVERIFY(!port.setBreak(true));
    QCOMPARE(port.write("V"), qint64(-1));
}

void TestRfc2217::noServerIsNotOpened()
{
    server->stop();
    ControllerLink link;
    link.setDevice(server->portName());
    QVERIFY(!link.open());
    QVERIFY(!link.isActive());
    QCOMPARE(link.port()->openProblem(), PortAccess::Unavailable);
}

QTEST_GUILESS_MAIN(TestRfc2217)
#include "tst_rfc2217.moc"
