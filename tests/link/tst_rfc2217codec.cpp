// The telnet and COM port bytes of the network port: the codec on its own
// (escaping, decoding in pieces of any size, the answers it owes), and the
// port against a scripted server on 127.0.0.1 that records what it gets.
// And how the search takes a network name: a kind of its own, always there,
// no folder to watch.
#include "FolderPortWatcher.h"
#include "LinkPorts.h"
#include "PortAccess.h"
#include "Rfc2217Codec.h"
#include "Rfc2217Port.h"

#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <thread>

using C = Rfc2217Codec;

namespace
{

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int v : values)
        out.append(char(v));
    return out;
}

// A server that sends `greeting` on the first connection, then whatever the
// test queues, and records everything it receives. Blocking calls on a thread
// of its own, so the port's blocking waits on the test thread are served. A
// std::thread, whose join the thread checker sees (QThread::wait's happens
// inside Qt, unseen): the server's stack is reused by the test's next rows.
class ScriptedServer
{
public:
    explicit ScriptedServer(QByteArray greeting)
        : greeting(std::move(greeting))
    {
    }
    ~ScriptedServer()
    {
        stopping = true;
        if (thread.joinable())
            thread.join();
    }
    // Listens on 127.0.0.1 and serves one connection.
    bool listen()
    {
        running = true;
        thread = std::thread([this] {
            run();
            running = false;
        });
        QElapsedTimer clock;
        clock.start();
        while (port == 0 && running && clock.elapsed() < 5000)
            QThread::msleep(1);
        return port != 0;
    }
    QString name() const { return QStringLiteral("rfc2217://127.0.0.1:%1").arg(port.load()); }
    void send(const QByteArray &b)
    {
        QMutexLocker lock(&m);
        outbox += b;
    }
    QByteArray received() const
    {
        QMutexLocker lock(&m);
        return got;
    }
    // Waits until the server has received at least `n` bytes.
    bool waitForReceived(int n)
    {
        QElapsedTimer clock;
        clock.start();
        while (received().size() < n && clock.elapsed() < 5000)
            QThread::msleep(2);
        return received().size() >= n;
    }

private:
    void run()
    {
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost, 0))
            return;
        port = server.serverPort();
        if (!server.waitForNewConnection(5000))
            return;
        QTcpSocket *s = server.nextPendingConnection();
        s->write(greeting);
        s->waitForBytesWritten(1000);
        while (!stopping && s->state() == QAbstractSocket::ConnectedState) {
            QByteArray out;
            {
                QMutexLocker lock(&m);
                out.swap(outbox);
            }
            if (!out.isEmpty()) {
                s->write(out);
                s->waitForBytesWritten(1000);
            }
            if (s->waitForReadyRead(5)) {
                QMutexLocker lock(&m);
                got += s->readAll();
            }
        }
        delete s;
    }

    const QByteArray greeting;
    std::thread thread;
    std::atomic<bool> running { false };
    std::atomic<quint16> port { 0 };
    mutable QMutex m;
    QByteArray outbox;
    QByteArray got;
    std::atomic<bool> stopping { false };
};

// The server's side of an agreed connection: ser2net's greeting, then the
// answers to the line settings.
QByteArray serverGreeting()
{
    return bytes({ 255, 251, 3, 255, 253, 3, 255, 251, 1, 255, 254, 1, 255, 253, 0, 255, 251, 0,
               255, 253, 44 })
        + bytes({ 255, 250, 44, 101, 0, 0, 0x96, 0, 255, 240 })
        + bytes({ 255, 250, 44, 102, 8, 255, 240 }) + bytes({ 255, 250, 44, 103, 1, 255, 240 })
        + bytes({ 255, 250, 44, 104, 1, 255, 240 });
}

} // namespace

class TestRfc2217Codec : public QObject
{
    Q_OBJECT
private slots:
    void requests_data();
    void requests();
    void decode_data();
    void decode();
    void boundedByWhatTheServerSends();
    void port();
    void refusedComPortIsNotOpened_data();
    void refusedComPortIsNotOpened();
    void networkNames();
};

void TestRfc2217Codec::requests_data()
{
    QTest::addColumn<QByteArray>("made");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("data without 255") << C::escape("V1.1\n") << QByteArray("V1.1\n");
    QTest::newRow("data with 255")
        << C::escape(bytes({ 1, 255, 255, 2 })) << bytes({ 1, 255, 255, 255, 255, 2 });
    QTest::newRow("38400 baud") << C::setBaudRate(38400)
                                << bytes({ 255, 250, 44, 1, 0, 0, 0x96, 0, 255, 240 });
    QTest::newRow("a rate with 255 in it")
        << C::setBaudRate(0x0001ff00) << bytes({ 255, 250, 44, 1, 0, 1, 255, 255, 0, 255, 240 });
    QTest::newRow("8 data bits") << C::setDataSize(8) << bytes({ 255, 250, 44, 2, 8, 255, 240 });
    QTest::newRow("no parity") << C::setParity(C::NoParity)
                               << bytes({ 255, 250, 44, 3, 1, 255, 240 });
    QTest::newRow("1 stop bit") << C::setStopSize(C::OneStopBit)
                                << bytes({ 255, 250, 44, 4, 1, 255, 240 });
    QTest::newRow("no flow control")
        << C::setControl(C::NoFlowControl) << bytes({ 255, 250, 44, 5, 1, 255, 240 });
    QTest::newRow("break on") << C::setControl(C::BreakOn)
                              << bytes({ 255, 250, 44, 5, 5, 255, 240 });
    QTest::newRow("break off") << C::setControl(C::BreakOff)
                               << bytes({ 255, 250, 44, 5, 6, 255, 240 });
    QTest::newRow("RTS on") << C::setControl(C::RtsOn) << bytes({ 255, 250, 44, 5, 11, 255, 240 });
    QTest::newRow("RTS off") << C::setControl(C::RtsOff)
                             << bytes({ 255, 250, 44, 5, 12, 255, 240 });
    QTest::newRow("purge the received data")
        << C::purgeData(C::PurgeReceived) << bytes({ 255, 250, 44, 12, 1, 255, 240 });
    C codec;
    QTest::newRow("opening") << codec.opening()
                             << bytes({ 255, 251, 0, 255, 251, 3, 255, 251, 44, 255, 253, 0, 255,
                                    253, 3 });
}

void TestRfc2217Codec::requests()
{
    QFETCH(QByteArray, made);
    QFETCH(QByteArray, wire);
    QCOMPARE(made.toHex(' '), wire.toHex(' '));
}

void TestRfc2217Codec::decode_data()
{
    QTest::addColumn<QByteArray>("fromServer");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("replies"); // what the client owes, after its opening
    QTest::addColumn<QByteArray>("answers"); // COM port answers: command, value, ...
    QTest::addColumn<bool>("agreed");

    QTest::newRow("plain data") << QByteArray("V1.1\n") << QByteArray("V1.1\n") << QByteArray()
                                << QByteArray() << false;
    QTest::newRow("255 doubled is one data byte")
        << bytes({ 'a', 255, 255, 'b' }) << bytes({ 'a', 255, 'b' }) << QByteArray() << QByteArray()
        << false;
    // Answers to our own requests are not answered again; what we do not
    // speak is refused once.
    QTest::newRow("ser2net's greeting")
        << bytes({ 255, 251, 3, 255, 253, 3, 255, 251, 1, 255, 254, 1, 255, 253, 0, 255, 251, 0,
               255, 253, 44 })
        << QByteArray() << bytes({ 255, 254, 1 }) << QByteArray() << true;
    QTest::newRow("an option we do not speak")
        << bytes({ 255, 253, 24, 255, 251, 31 }) << QByteArray()
        << bytes({ 255, 252, 24, 255, 254, 31 }) << QByteArray() << false;
    QTest::newRow("the COM port option refused")
        << bytes({ 255, 254, 44 }) << QByteArray() << QByteArray() << QByteArray() << false;
    QTest::newRow("agreed twice, answered never")
        << bytes({ 255, 253, 44, 255, 253, 44 }) << QByteArray() << QByteArray() << QByteArray()
        << true;
    // A break-off answered with the break-on code, as ser2net does.
    QTest::newRow("answers between data")
        << (QByteArray("a") + bytes({ 255, 250, 44, 105, 5, 255, 240 }) + "b"
               + bytes({ 255, 250, 44, 101, 0, 0, 0x96, 0, 255, 240 }))
        << QByteArray("ab") << QByteArray() << bytes({ 105, 5, 101, 0, 0, 0x96, 0 }) << false;
    QTest::newRow("255 inside an answer")
        << bytes({ 255, 250, 44, 107, 255, 255, 255, 240 }) << QByteArray() << QByteArray()
        << bytes({ 107, 255 }) << false;
    QTest::newRow("no operation and go ahead carry nothing")
        << bytes({ 'a', 255, 241, 255, 249, 'b' }) << QByteArray("ab") << QByteArray()
        << QByteArray() << false;
}

void TestRfc2217Codec::decode()
{
    QFETCH(QByteArray, fromServer);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, replies);
    QFETCH(QByteArray, answers);
    QFETCH(bool, agreed);
    // Whole, and cut at every place: TCP keeps no boundaries.
    for (int cut = 0; cut <= fromServer.size(); ++cut) {
        C codec;
        codec.opening();
        QByteArray decoded = codec.decode(fromServer.left(cut));
        decoded += codec.decode(fromServer.mid(cut));
        QCOMPARE(decoded.toHex(' '), data.toHex(' '));
        QCOMPARE(codec.takeReplies().toHex(' '), replies.toHex(' '));
        QByteArray got;
        for (const C::Answer &a : codec.takeAnswers())
            got += char(a.command) + a.value;
        QCOMPARE(got.toHex(' '), answers.toHex(' '));
        QCOMPARE(codec.comPortAgreed(), agreed);
    }
}

void TestRfc2217Codec::boundedByWhatTheServerSends()
{
    // A subnegotiation of the longest size taken, then one byte more.
    const QByteArray longest = bytes({ 44, 100 }) + QByteArray(C::MaxSubnegotiation - 2, 'a');
    C codec;
    codec.decode(bytes({ 255, 250 }) + longest + bytes({ 255, 240 }) + "x");
    QVERIFY(!codec.overrun());
    QCOMPARE(codec.takeAnswers().size(), 1);
    QCOMPARE(codec.decode(bytes({ 255, 250 }) + longest + "b" + bytes({ 255, 240 }) + "data"),
        QByteArray());
    QVERIFY(codec.overrun());
    QCOMPARE(codec.decode("more"), QByteArray());
    QVERIFY(codec.takeAnswers().isEmpty());

    // Answers repeated: the last of each kind, in the order of the last.
    C repeated;
    QByteArray answers;
    for (int i = 0; i < 1000; ++i)
        answers += bytes({ 255, 250, 44, 101, i & 0xff, 255, 240, 255, 250, 44, 105, 5, 255, 240 });
    answers += bytes({ 255, 250, 44, 101, 7, 255, 240 });
    repeated.decode(answers);
    const QList<C::Answer> kept = repeated.takeAnswers();
    QCOMPARE(kept.size(), 2);
    QCOMPARE(kept.at(0), (C::Answer { 105, bytes({ 5 }) }));
    QCOMPARE(kept.at(1), (C::Answer { 101, bytes({ 7 }) }));
}

void TestRfc2217Codec::port()
{
    ScriptedServer server(serverGreeting());
    QVERIFY(server.listen());
    Rfc2217Port port;
    QVERIFY(port.open(server.name()));
    QVERIFY(port.isOpen());
    // The offers, the refusal of ECHO, then the line settings and the purge.
    C codec;
    const QByteArray sent = codec.opening() + bytes({ 255, 254, 1 }) + C::setBaudRate(38400)
        + C::setDataSize(8) + C::setParity(C::NoParity) + C::setStopSize(C::OneStopBit)
        + C::setControl(C::NoFlowControl) + C::purgeData(C::PurgeReceived);
    QVERIFY(server.waitForReceived(int(sent.size())));
    QCOMPARE(server.received().toHex(' '), sent.toHex(' '));

    // Lines and data, 255 doubled on the way out.
    QVERIFY(port.setRts(true));
    QVERIFY(port.setRts(false));
    QVERIFY(port.setBreak(true));
    QVERIFY(port.setBreak(false));
    QCOMPARE(port.write(bytes({ 'D', 255, '5' })), qint64(3));
    const QByteArray lines = C::setControl(C::RtsOn) + C::setControl(C::RtsOff)
        + C::setControl(C::BreakOn) + C::setControl(C::BreakOff) + bytes({ 'D', 255, 255, '5' });
    QVERIFY(server.waitForReceived(int(sent.size() + lines.size())));
    QCOMPARE(server.received().mid(sent.size()).toHex(' '), lines.toHex(' '));

    // 255 halved on the way in; answers and unknown options out of the data.
    server.send(bytes({ 'V', 255, 255 }) + bytes({ 255, 250, 44, 105, 5, 255, 240 })
        + bytes({ 255, 253, 24 }) + "1");
    QByteArray data;
    QElapsedTimer clock;
    clock.start();
    while (data.size() < 3 && clock.elapsed() < 5000)
        if (port.bytesAvailable() > 0 || port.waitForReadyRead(50))
            data += port.readAll();
    QCOMPARE(data.toHex(' '), bytes({ 'V', 255, '1' }).toHex(' '));
    QVERIFY(port.answers().contains(C::Answer { 105, bytes({ 5 }) }));
    QVERIFY(server.waitForReceived(int(sent.size() + lines.size() + 3)));
    QCOMPARE(server.received().right(3).toHex(' '), bytes({ 255, 252, 24 }).toHex(' '));
}

void TestRfc2217Codec::refusedComPortIsNotOpened_data()
{
    QTest::addColumn<QByteArray>("greeting");
    QTest::newRow("COM port option refused") << bytes({ 255, 253, 0, 255, 254, 44 });
    // The option agreed, but none of the line settings confirmed.
    QTest::newRow("line settings unconfirmed")
        << serverGreeting().left(serverGreeting().indexOf(bytes({ 255, 250 })));
}

void TestRfc2217Codec::refusedComPortIsNotOpened()
{
    QFETCH(QByteArray, greeting);
    ScriptedServer server(greeting);
    QVERIFY(server.listen());
    Rfc2217Port port;
    QVERIFY(!port.open(server.name()));
    QCOMPARE(port.openProblem(), PortAccess::Unavailable);
}

void TestRfc2217Codec::networkNames()
{
    const QString net = QStringLiteral("rfc2217://127.0.0.1:4001");
    QVERIFY(!LinkPorts::isLocal(net));
    QVERIFY(LinkPorts::isLocal(QStringLiteral("/dev/ttyUSB0")));
    QVERIFY(qobject_cast<Rfc2217Port *>(LinkPorts::create(net).get()));
    QVERIFY(qobject_cast<Rfc2217Port *>(LinkPorts::create(QStringLiteral("RFC2217://h:1")).get()));
    // It exists (a pass tries it) and stands for itself.
    QCOMPARE(PortAccess::Identity(net), net);
    QCOMPARE(PortAccess::DevicePath(net), net);
    // Nothing to watch for it; beside a local port only that one's folder,
    // never the system's /dev of an empty list.
    QCOMPARE(FolderPortWatcher::FoldersFor({ net }), QStringList());
    const QTemporaryDir dir;
    QCOMPARE(FolderPortWatcher::FoldersFor({ net, dir.filePath(QStringLiteral("port")) }),
        QStringList { dir.path() });
}

QTEST_GUILESS_MAIN(TestRfc2217Codec)
#include "tst_rfc2217codec.moc"
