// Finding the controller: a reply collected in pieces, bytes during the
// break, ports that cannot be opened, a refused controller's port, and a
// port that appears while the search sleeps. The pure pieces directly, the
// search thread against simulated controllers on pseudo-terminals.
#include "ControllerLink.h"
#include "ControllerSimulator.h"
#include "FeatureTexts.h"
#include "NoFileAccessOverride.h"
#include "PortAccess.h"
#include "PortSearch.h"
#include "ProbeReply.h"
#include "SearchState.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace
{

using Pieces = QList<QPair<int, QByteArray>>; // delay before the piece (ms), piece

void setPorts(const QStringList &ports)
{
    qputenv("QUELLIN_PORTS", ports.join(QLatin1Char(',')).toLocal8Bit());
}

// The owner of the link as far as the search needs one: opens the found
// port, records what the thread tells, drops or refuses on request.
class Owner : public QObject
{
public:
    Owner()
    {
        thread = std::make_unique<PortSearch>(true, &link, 1);
        connect(
            thread.get(), &PortSearch::statusText, this, [this](const QString &t) { log << t; });
        connect(thread.get(), &PortSearch::found, this, [this](const QString &t) {
            found << t;
            foundAt << link.device();
            if (afterFound)
                afterFound(link.device());
        });
        connect(thread.get(), &PortSearch::stateChanged, this,
            [this](const SearchState &s) { states << s; });
    }
    ~Owner() override
    {
        link.close();
        thread->requestStop();
        thread.reset();
    }
    void start() { thread->start(); }
    void drop()
    {
        link.Release();
        thread->linkReleased();
    }
    // What the identification does with a controller it refuses.
    void refuse(const QString &layout)
    {
        const QString port = link.device();
        link.Release();
        thread->RefusePort(port, layout);
    }
    int count(const QString &entry) const { return int(log.count(entry)); }
    int countStates(SearchState::Kind kind, const QString &port = QString()) const
    {
        int n = 0;
        for (const SearchState &s : states)
            n += s.kind == kind && (port.isEmpty() || s.port == port);
        return n;
    }

    ControllerLink link;
    std::unique_ptr<PortSearch> thread;
    QStringList found;
    QStringList foundAt;
    QStringList log;
    QList<SearchState> states;
    std::function<void(const QString &port)> afterFound;
};

// A port name that leads to one device and, plugged in again, to another.
struct ReplugPort {
    ReplugPort()
    {
        for (const QString &target : { first, second })
            ok = QFile(target).open(QIODevice::WriteOnly) && ok;
        ok = ok && QFile::link(first, port);
    }
    bool replug() { return QFile::remove(port) && QFile::link(second, port); }

    QTemporaryDir dir;
    const QString port = dir.filePath(QStringLiteral("port"));
    const QString first = dir.filePath(QStringLiteral("pts1"));
    const QString second = dir.filePath(QStringLiteral("pts2"));
    bool ok = dir.isValid();
};

} // namespace

class TestProbe : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void replyCollection_data();
    void replyCollection();
    void openFailure_data();
    void openFailure();
    void problemsSaidOnce();
    void refusedPorts();
    void heldPorts();
    void stateTexts();

    void replyInPieces_data();
    void replyInPieces();
    void byteDuringBreak();
    void busyAndNoPermission();
    void refusedPortStaysClosed();
    void portAppearsWhileNoneExists();
    void lostLinkIsSaidAndLastPortFirst();

private:
    ControllerSimulator *addSim(const QString &linkPath = QString());

    std::vector<std::unique_ptr<ControllerSimulator>> sims;
    std::unique_ptr<Owner> owner;
    bool permissionsHold = false;
};

void TestProbe::initTestCase()
{
    // As root the file permissions would not stop the probe's open.
    permissionsHold = geteuid() != 0 || DropFileAccessOverride();
}

void TestProbe::cleanup()
{
    owner.reset(); // ends the thread before its ports go
    sims.clear();
    FeatureTexts::setLanguage(QStringLiteral("en"));
}

ControllerSimulator *TestProbe::addSim(const QString &linkPath)
{
    sims.push_back(std::make_unique<ControllerSimulator>(linkPath));
    ControllerSimulator *sim = sims.back().get();
    if (!sim->start())
        qFatal("simulator: %s", qPrintable(sim->lastError()));
    return sim;
}

void TestProbe::replyCollection_data()
{
    QTest::addColumn<Pieces>("deliveries"); // time after "V" (ms), bytes (zeros removed)
    QTest::addColumn<QByteArray>("judged");
    QTest::addColumn<int>("judgedAt"); // ms after "V"

    QTest::newRow("whole reply") << Pieces { { 4, "V1.1\n" } } << QByteArray("V1.1\n") << 4;
    QTest::newRow("V, 1 ms later the rest")
        << Pieces { { 4, "V" }, { 5, "1.1\n" } } << QByteArray("V1.1\n") << 5;
    QTest::newRow("V1, 5 ms later the rest")
        << Pieces { { 4, "V1" }, { 9, ".1\n" } } << QByteArray("V1.1\n") << 9;
    QTest::newRow("50 ms apart: the first piece alone")
        << Pieces { { 4, "V1" }, { 54, ".1\n" } } << QByteArray("V1") << 14;
    QTest::newRow("no line feed: 10 ms quiet ends it")
        << Pieces { { 20, "V1.1" } } << QByteArray("V1.1") << 30;
    QTest::newRow("pieces every 8 ms until the line feed")
        << Pieces { { 0, "V" }, { 8, "1" }, { 16, "." }, { 24, "1\n" }, { 30, "x" } }
        << QByteArray("V1.1\n") << 24;
    QTest::newRow("a trickle stops at 200 ms") << Pieces { { 150, "V" }, { 159, "1" }, { 168, "." },
        { 177, "1" }, { 186, "." }, { 195, "2" }, { 204, "3" } }
                                               << QByteArray("V1.1.2") << 200;
    QTest::newRow("zero bytes alone start nothing")
        << Pieces { { 3, "" }, { 60, "V1.1\n" } } << QByteArray("V1.1\n") << 60;
    QTest::newRow("silence") << Pieces {} << QByteArray() << 200;
    // A device that sends without end: its head is kept, and a line feed
    // past what is kept still ends the reply.
    const QByteArray flood(ProbeReply::MaxBytes, 'x');
    QTest::newRow("a flood keeps its head")
        << Pieces { { 1, flood }, { 2, flood }, { 3, "y\n" } } << flood << 3;
    QTest::newRow("too late") << Pieces { { 201, "V1.1\n" } } << QByteArray() << 200;
}

void TestProbe::replyCollection()
{
    QFETCH(Pieces, deliveries);
    QFETCH(QByteArray, judged);
    QFETCH(int, judgedAt);

    // The thread's loop: wait as long as the collector says, take what came.
    ProbeReply reply;
    qint64 now = 0;
    for (const auto &d : qAsConst(deliveries)) {
        if (now + reply.waitMs(now) < d.first)
            break; // judged before this piece
        now = d.first;
        reply.deliver(now, d.second);
    }
    now += reply.waitMs(now);
    QVERIFY(reply.complete(now));
    QCOMPARE(reply.bytes(), judged);
    QCOMPARE(now, qint64(judgedAt));
}

void TestProbe::openFailure_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("isFile");
    QTest::addColumn<bool>("readWrite");
    QTest::addColumn<int>("problem");

    const int permission = QSerialPort::PermissionError;
    QTest::newRow("denied by the file's permissions")
        << permission << true << false << int(PortAccess::NoPermission);
    QTest::newRow("allowed, so held elsewhere")
        << permission << true << true << int(PortAccess::Busy);
    QTest::newRow("COM port held elsewhere")
        << permission << false << false << int(PortAccess::Busy);
    QTest::newRow("gone") << int(QSerialPort::DeviceNotFoundError) << false << false
                          << int(PortAccess::Unavailable);
    QTest::newRow("not a port") << int(QSerialPort::OpenError) << true << true
                                << int(PortAccess::Unavailable);
}

void TestProbe::openFailure()
{
    QFETCH(int, error);
    QFETCH(bool, isFile);
    QFETCH(bool, readWrite);
    QFETCH(int, problem);
    QCOMPARE(
        int(PortAccess::Classify(QSerialPort::SerialPortError(error), isFile, readWrite)), problem);
}

void TestProbe::problemsSaidOnce()
{
    PortProblems problems;
    const QString a = QStringLiteral("/dev/ttyUSB0");
    QVERIFY(problems.note(a, PortAccess::NoPermission));
    QVERIFY(!problems.note(a, PortAccess::NoPermission));
    QVERIFY(problems.note(QStringLiteral("/dev/ttyUSB1"), PortAccess::NoPermission));
    // Another program takes it after the user got the permission: news.
    QVERIFY(problems.note(a, PortAccess::Busy));
    QVERIFY(!problems.note(a, PortAccess::Busy));
    // Opened once, the next problem is news again.
    problems.clear(a);
    QCOMPARE(int(problems.of(a)), int(PortAccess::None));
    QVERIFY(problems.note(a, PortAccess::Busy));
    // Gone: no problem, nothing to say.
    QVERIFY(!problems.note(a, PortAccess::Unavailable));
    QCOMPARE(int(problems.of(a)), int(PortAccess::None));
}

void TestProbe::refusedPorts()
{
    ReplugPort replugged;
    QVERIFY(replugged.ok);
    const QString &port = replugged.port;
    const QString before = PortAccess::Identity(port);
    QVERIFY(!before.isEmpty());
    QCOMPARE(PortAccess::Identity(port), before);

    RefusedPorts refused;
    refused.refuse(port, before, QStringLiteral("3"));
    QVERIFY(refused.skips(port, PortAccess::Identity(port)));
    QVERIFY(refused.skips(port, PortAccess::Identity(port)));
    QCOMPARE(refused.layout(port), QStringLiteral("3"));
    QVERIFY(!refused.skips(QStringLiteral("/dev/other"), QStringLiteral("x")));

    // Plugged in again (the name leads to another device): probed again.
    QVERIFY(QFile::remove(port));
    QCOMPARE(PortAccess::Identity(port), QString());
    QVERIFY(QFile::link(replugged.second, port));
    QVERIFY(PortAccess::Identity(port) != before);
    QVERIFY(!refused.skips(port, PortAccess::Identity(port)));
    QVERIFY(!refused.contains(port));

    // A bare name from the system's list is its device: "null" is /dev/null.
    QCOMPARE(PortAccess::DevicePath(QStringLiteral("null")), QStringLiteral("/dev/null"));
    QCOMPARE(PortAccess::Identity(QStringLiteral("null")),
        PortAccess::Identity(QStringLiteral("/dev/null")));

    // A COM port stands for itself: forgotten once a pass misses it.
    const QString com = QStringLiteral("COM3");
    refused.refuse(com, PortAccess::Identity(com), QStringLiteral("0"));
    QVERIFY(refused.skips(com, PortAccess::Identity(com)));
    refused.forgetMissing({ com });
    QVERIFY(refused.contains(com));
    refused.forgetMissing({ QStringLiteral("COM4") });
    QVERIFY(!refused.skips(com, PortAccess::Identity(com)));
}

void TestProbe::heldPorts()
{
    ReplugPort replugged;
    QVERIFY(replugged.ok);
    const QString &port = replugged.port;
    const QString identity = PortAccess::Identity(port);

    // Left alone until the time is up, then forgotten.
    HeldPorts held;
    held.hold(port, identity, 2000);
    QVERIFY(held.skips(port, identity, 0));
    QVERIFY(held.skips(port, identity, 1999));
    QVERIFY(!held.skips(QStringLiteral("/dev/other"), QStringLiteral("x"), 0));
    QVERIFY(!held.skips(port, identity, 2000));
    QVERIFY(!held.contains(port));

    // Plugged in again: probed at once.
    held.hold(port, identity, 60000);
    QVERIFY(replugged.replug());
    QVERIFY(!held.skips(port, PortAccess::Identity(port), 0));
    // Gone from a pass: forgotten.
    held.hold(port, PortAccess::Identity(port), 60000);
    held.forgetMissing({ QStringLiteral("/dev/other") });
    QVERIFY(!held.contains(port));
}

void TestProbe::stateTexts()
{
    const QString port = QStringLiteral("/dev/ttyUSB0");
    const SearchState searching { SearchState::Searching, {},
        { port, QStringLiteral("/dev/ttyS0") }, {}, {} };
    const SearchState none { SearchState::Searching, {}, {}, {}, {} };
    const SearchState probing { SearchState::Probing, port, {}, {}, {} };
    const SearchState connected { SearchState::Connected, port, {}, QStringLiteral("V1.1"),
        QStringLiteral("BADCFE012AFF") };
    const SearchState refused { SearchState::Refused, port, {}, QStringLiteral("3"), {} };
    const SearchState noPermission { SearchState::NoPermission, port, {}, {}, {} };
    const SearchState busy { SearchState::Busy, port, {}, {}, {} };
    const SearchState lost { SearchState::LinkLost, port, {}, {}, {} };

    QCOMPARE(SearchStateText(searching),
        QStringLiteral("Searching for the controller on /dev/ttyUSB0, /dev/ttyS0"));
    QCOMPARE(SearchStateText(none),
        QStringLiteral("Searching for the controller: no serial port found"));
    QCOMPARE(SearchStateText(probing), QStringLiteral("Asking /dev/ttyUSB0 for the controller"));
    QCOMPARE(SearchStateText(connected),
        QStringLiteral(
            "Connected to the controller on /dev/ttyUSB0: V1.1, serial number BADCFE012AFF"));
    QCOMPARE(SearchStateText(refused),
        QStringLiteral("Controller on /dev/ttyUSB0 refused: settings layout 3 is not "
                       "supported: this program needs an update"));
    QCOMPARE(SearchStateText(noPermission),
        QStringLiteral("No permission to open /dev/ttyUSB0: add your user to the dialout group "
                       "and log in again"));
    QCOMPARE(SearchStateText(busy), QStringLiteral("/dev/ttyUSB0 is in use by another program"));
    QCOMPARE(SearchStateText(lost),
        QStringLiteral("Link to the controller on /dev/ttyUSB0 lost: searching again"));
    QCOMPARE(SearchStateText(SearchState {}), QString());

    // Every state has its translation, with the same places for the values.
    QVERIFY(FeatureTexts::setLanguage(QStringLiteral("de")));
    for (const SearchState &s :
        { searching, none, probing, connected, refused, noPermission, busy, lost }) {
        FeatureTexts::setLanguage(QStringLiteral("en"));
        const QString english = SearchStateText(s);
        FeatureTexts::setLanguage(QStringLiteral("de"));
        const QString german = SearchStateText(s);
        QVERIFY2(german != english, qPrintable(german));
        for (const QString &value : { s.port, s.detail, s.serialNumber })
            QVERIFY2(german.contains(value), qPrintable(german));
    }
    QCOMPARE(SearchStateText(busy),
        QStringLiteral("/dev/ttyUSB0 wird von einem anderen Programm benutzt"));
}

void TestProbe::replyInPieces_data()
{
    QTest::addColumn<Pieces>("pieces");
    QTest::addColumn<QString>("found"); // empty: rejected, judged on the first piece

    QTest::newRow("V, 1 ms, 1.1") << Pieces { { 0, "V" }, { 1, "1.1\n" } }
                                  << QStringLiteral("V1.1");
    QTest::newRow("V1, 5 ms, .1") << Pieces { { 0, "V1" }, { 5, ".1\n" } }
                                  << QStringLiteral("V1.1");
    QTest::newRow("V1, 50 ms, .1") << Pieces { { 0, "V1" }, { 50, ".1\n" } } << QString();
}

void TestProbe::replyInPieces()
{
    QFETCH(Pieces, pieces);
    QFETCH(QString, found);
    ControllerSimulator *sim = addSim();
    sim->setProbeReplyPieces(pieces);
    setPorts({ sim->portPath() });
    owner = std::make_unique<Owner>();
    owner->start();
    const QString openable = sim->portPath() + QStringLiteral(" is openable");
    if (found.isEmpty()) {
        // The next pass opens the port again: the first probe was judged.
        QTRY_VERIFY_WITH_TIMEOUT(owner->count(openable) >= 2, 5000);
        QVERIFY(owner->found.isEmpty());
        QVERIFY(owner->log.contains(QStringLiteral("re: V1")));
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(owner->found, QStringList { found }, 5000);
        QCOMPARE(owner->count(openable), 1);
        QVERIFY(owner->log.contains(QStringLiteral("re: V1.1\n")));
    }
    QCOMPARE(sim->received().left(1), QByteArray("V"));
}

void TestProbe::byteDuringBreak()
{
    // The byte lands 170 ms after the opening: after the 100 ms pause, inside
    // the 150 ms break. It must not end the 300 ms that follow the break.
    ControllerSimulator *sim = addSim();
    sim->setBytesAfterOpen(170, QByteArray("#"));
    setPorts({ sim->portPath() });
    owner = std::make_unique<Owner>();
    owner->start();
    QTRY_COMPARE_WITH_TIMEOUT(owner->found, QStringList { QStringLiteral("V1.1") }, 5000);
    qint64 byteAt = -1;
    qint64 vAt = -1;
    for (const ControllerSimulator::Event &e : sim->transcript()) {
        if (!e.fromHost && e.bytes.contains('#') && byteAt < 0)
            byteAt = e.ms;
        if (e.fromHost && e.bytes.contains('V') && vAt < 0)
            vAt = e.ms;
    }
    QVERIFY(byteAt >= 0 && vAt >= 0);
    qInfo("\"V\" %lld ms after the byte in the break", vAt - byteAt);
    // The byte was read and dropped: the reply alone was judged.
    QVERIFY(owner->log.contains(QStringLiteral("re: V1.1\n")));
    QVERIFY2(vAt - byteAt >= 300, qPrintable(QString::number(vAt - byteAt)));
}

void TestProbe::busyAndNoPermission()
{
    if (!permissionsHold)
        QSKIP("the file permissions cannot be made to count here");
    ControllerSimulator *sim = addSim();
    ControllerSimulator *other = addSim();
    other->setSilent(true); // probed on every pass: counts the passes
    setPorts({ sim->portPath(), other->portPath() });
    const QString port = sim->portPath();
    const QString otherOpenable = other->portPath() + QStringLiteral(" is openable");

    // Held by another program (here: another port object and its lock).
    QSerialPort holder(port);
    QVERIFY(holder.open(QIODevice::ReadWrite));
    owner = std::make_unique<Owner>();
    owner->start();
    QTRY_COMPARE_WITH_TIMEOUT(owner->countStates(SearchState::Busy, port), 1, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(owner->count(otherOpenable) >= 3, 8000);
    // Said once, and it stays the state while it lasts.
    QCOMPARE(owner->countStates(SearchState::Busy, port), 1);
    QCOMPARE(owner->states.last().kind, SearchState::Busy);
    QVERIFY(sim->received().isEmpty());

    // This user may not open it (and then it is let go): that is said
    // instead, once.
    const QByteArray device = QFile::encodeName(sim->devicePath());
    struct stat st {
    };
    QVERIFY(stat(device.constData(), &st) == 0);
    QVERIFY(chmod(device.constData(), 0) == 0);
    holder.close();
    QTRY_COMPARE_WITH_TIMEOUT(owner->countStates(SearchState::NoPermission, port), 1, 5000);
    const int passes = owner->count(otherOpenable);
    QTRY_VERIFY_WITH_TIMEOUT(owner->count(otherOpenable) >= passes + 2, 8000);
    QCOMPARE(owner->countStates(SearchState::NoPermission, port), 1);
    QCOMPARE(owner->states.last().kind, SearchState::NoPermission);
    QCOMPARE(SearchStateText(owner->states.last()),
        QStringLiteral("No permission to open ") + port
            + QStringLiteral(": add your user to the dialout group and log in again"));
    QVERIFY(sim->received().isEmpty());

    // Allowed again: probed and found.
    QVERIFY(chmod(device.constData(), st.st_mode & 07777) == 0);
    QTRY_COMPARE_WITH_TIMEOUT(owner->found, QStringList { QStringLiteral("V1.1") }, 5000);
    QCOMPARE(owner->foundAt, QStringList { port });
}

void TestProbe::refusedPortStaysClosed()
{
    ControllerSimulator *refusedSim = addSim();
    ControllerSimulator *counter = addSim();
    counter->setSilent(true); // probed on every pass: counts the passes
    const QString counterOpenable = counter->portPath() + QStringLiteral(" is openable");
    QTemporaryDir dir;
    const QString goodPath = dir.filePath(QStringLiteral("good"));
    setPorts({ refusedSim->portPath(), goodPath, counter->portPath() });
    const QString refusedPort = refusedSim->portPath();
    owner = std::make_unique<Owner>();
    owner->afterFound = [this, &refusedPort](const QString &port) {
        if (port == refusedPort)
            owner->refuse(QStringLiteral("3"));
    };
    owner->start();
    QTRY_COMPARE_WITH_TIMEOUT(owner->countStates(SearchState::Refused, refusedPort), 1, 5000);
    QTRY_VERIFY(!refusedSim->portOpenByHost());
    const SearchState refusal = owner->states.last();
    QCOMPARE(refusal.detail, QStringLiteral("3"));

    // A supported controller appears: found, while the refused port stays closed.
    ControllerSimulator *good = addSim(goodPath);
    QTRY_COMPARE_WITH_TIMEOUT(owner->foundAt, (QStringList { refusedPort, goodPath }), 8000);
    QCOMPARE(refusedSim->received(), QByteArray("V"));
    QVERIFY(!refusedSim->portOpenByHost());

    // The good one is unplugged: the search goes on, without the refused port.
    good->unplug();
    owner->drop();
    QTRY_COMPARE_WITH_TIMEOUT(owner->countStates(SearchState::LinkLost, goodPath), 1, 5000);
    // The refused one goes and comes back: probed again, exactly once.
    refusedSim->unplug();
    refusedSim->replug();
    QTRY_COMPARE_WITH_TIMEOUT(owner->countStates(SearchState::Refused, refusedPort), 2, 5000);
    const int passes = owner->count(counterOpenable);
    QTRY_VERIFY_WITH_TIMEOUT(owner->count(counterOpenable) >= passes + 2, 8000);
    QCOMPARE(refusedSim->received(), QByteArray("VV"));
    good->replug();
    QTRY_COMPARE_WITH_TIMEOUT(owner->foundAt.size(), 4, 8000);
    QCOMPARE(owner->foundAt.last(), goodPath);
    QCOMPARE(refusedSim->received(), QByteArray("VV"));
    QVERIFY(!refusedSim->portOpenByHost());
}

void TestProbe::portAppearsWhileNoneExists()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("port"));
    setPorts({ path });
    owner = std::make_unique<Owner>();
    owner->start();
    QTRY_VERIFY_WITH_TIMEOUT(!owner->states.isEmpty(), 3000);
    QCOMPARE(owner->states.first(), (SearchState { SearchState::Searching, {}, {}, {}, {} }));

    // Plugged in while the search sleeps: the watcher wakes it.
    QElapsedTimer appeared;
    appeared.start();
    ControllerSimulator *sim = addSim(path);
    QTRY_VERIFY_WITH_TIMEOUT(owner->count(path + QStringLiteral(" is openable")) >= 1, 3000);
    qInfo("port opened for probing %lld ms after it appeared", appeared.elapsed());
    QTRY_COMPARE_WITH_TIMEOUT(owner->found, QStringList { QStringLiteral("V1.1") }, 5000);
    QVERIFY(owner->countStates(SearchState::Probing, path) >= 1);
    QCOMPARE(sim->received(), QByteArray("V"));
}

void TestProbe::lostLinkIsSaidAndLastPortFirst()
{
    ControllerSimulator *first = addSim();
    ControllerSimulator *last = addSim();
    first->setSilent(true);
    setPorts({ first->portPath(), last->portPath() });
    owner = std::make_unique<Owner>();
    owner->start();
    QTRY_COMPARE_WITH_TIMEOUT(owner->foundAt, QStringList { last->portPath() }, 5000);
    const int firstProbes = int(first->received().count('V'));

    // Lost: said, then the port that held the controller is probed first.
    owner->drop();
    QTRY_COMPARE_WITH_TIMEOUT(owner->countStates(SearchState::LinkLost, last->portPath()), 1, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(owner->foundAt.size(), 2, 5000);
    QCOMPARE(int(first->received().count('V')), firstProbes);
    QCOMPARE(owner->foundAt.last(), last->portPath());
}

QTEST_GUILESS_MAIN(TestProbe)
#include "tst_probe.moc"
