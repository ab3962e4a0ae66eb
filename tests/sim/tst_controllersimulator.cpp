// The simulated controller, driven the way the application drives a real one:
// through a QSerialPort (or a bare file descriptor) on its pseudo-terminal,
// with the exact bytes on the wire asserted.
#include "ControllerSimulator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <unistd.h>

namespace
{

// Sends one byte at a time with 1 ms after each, as the application sends commands.
void sendPaced(QSerialPort &port, const QByteArray &bytes)
{
    // Waiting after each byte puts it on the line at once; no event loop runs here to do so. A
    // command such as "A0003" can therefore reach the simulator in pieces, which its parser must
    // join.
    for (const char c : bytes) {
        port.write(&c, 1);
        port.waitForBytesWritten(100);
        QThread::msleep(1);
    }
}

// Reads until `count` bytes have come or `timeoutMs` has passed.
QByteArray readUpTo(QSerialPort &port, int count, int timeoutMs = 3000)
{
    // The wait goes in slices of 50 ms, and each turn takes all there is. The result can thus be
    // longer than "count", so surplus bytes show up in the caller's comparison. After a timeout it
    // is shorter, and the comparison fails instead of the test hanging.
    QByteArray got = port.readAll();
    QElapsedTimer clock;
    clock.start();
    while (got.size() < count && clock.elapsed() < timeoutMs) {
        port.waitForReadyRead(50);
        got += port.readAll();
    }
    return got;
}

QByteArray readFd(int fd, int count, int timeoutMs = 3000)
{
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    while (got.size() < count && clock.elapsed() < timeoutMs) {
        // Polling before the read keeps the time limit, since a read on this descriptor blocks
        // while nothing is there. A read that gives 0 or an error adds nothing, and the loop runs
        // on until the time is up.
        pollfd p { fd, POLLIN, 0 };
        if (poll(&p, 1, 50) > 0) {
            char buffer[256];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0)
                got.append(buffer, int(n));
        }
    }
    return got;
}

} // namespace

// Each test and each row gets its own simulator from init(), already running. The port is left to
// the test to open, because some tests set a fault first and others need no port at all.
class TestControllerSimulator : public QObject
{
    Q_OBJECT

    std::unique_ptr<ControllerSimulator> sim;
    // Declared after the simulator, so it is destroyed before it; cleanup() keeps the same order.
    std::unique_ptr<QSerialPort> port;

    // May be called again within a test: the new object replaces the old one, which closes its
    // port. The path is asked for each time, and the result must be checked by the caller.
    bool openPort()
    {
        port = std::make_unique<QSerialPort>();
        port->setPortName(sim->portPath());
        port->setBaudRate(38400);
        port->setDataBits(QSerialPort::Data8);
        port->setParity(QSerialPort::NoParity);
        port->setStopBits(QSerialPort::OneStop);
        port->setFlowControl(QSerialPort::NoFlowControl);
        return port->open(QIODevice::ReadWrite);
    }

    // Sends `commands` and then the keep-alive "X" as a marker: the
    // simulator answers in order, so the reply must be exactly `expected`
    // followed by "XOK\n", with nothing extra in between.
    void expectExchange(const QByteArray &commands, const QByteArray &expected, bool paced = true)
    {
        const QByteArray wire = commands + 'X';
        const QByteArray reply = expected + "XOK\n";
        // In one piece, the simulator may find several commands in a single read and has to split
        // them itself. Paced, it has to put single commands together.
        if (paced) {
            sendPaced(*port, wire);
        } else {
            port->write(wire);
            port->waitForBytesWritten(100);
        }
        // A missing or an extra byte moves the marker and breaks the comparison. A failed check
        // leaves only this helper; QtTest records the failure, but the calling test goes on.
        QCOMPARE(readUpTo(*port, reply.size()), reply);
        QVERIFY(sim->waitForReceived(wire, 3000));
    }

private slots:
    void init()
    {
        sim = std::make_unique<ControllerSimulator>();
        QVERIFY2(sim->start(), qPrintable(sim->lastError()));
        // Address 3 holds 1 and address 4 holds 2, while the identification memory holds 65 and 66
        // from address 14. The replies expected further down, such as "R3:1" and "G15;66", rest on
        // these bytes.
        sim->setSettingsMemory(3, QByteArray("\x01\x02", 2));
        sim->setIdMemory(14, "AB");
    }

    void cleanup()
    {
        // The port closes while its pseudo-terminal still exists; the other way round it would see
        // a hang-up first.
        port.reset();
        sim.reset();
    }

    void exchanges_data()
    {
        QTest::addColumn<QByteArray>("commands");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("paced");

        QTest::newRow("probe") << QByteArray("V") << QByteArray("V1.1\n") << true;
        QTest::newRow("keep-alive") << QByteArray("X") << QByteArray("XOK\n") << true;
        QTest::newRow("address") << QByteArray("A0003") << QByteArray("A:0003OK\n") << true;
        // "R" answers with the address and the byte and then moves the pointer on, so the second
        // read is of address 4. These replies have no line end, so a reader cannot wait for one.
        QTest::newRow("two reads")
            << QByteArray("A0003RR") << QByteArray("A:0003OK\nR3:1R4:2") << true;
        QTest::newRow("two reads in one chunk")
            << QByteArray("A0003RR") << QByteArray("A:0003OK\nR3:1R4:2") << false;
        // "D" loads a value, "A" sets the pointer and "UW" stores. The store leaves the pointer
        // where it is, since the read after it still gives address 35.
        QTest::newRow("write and read back")
            << QByteArray("D0007A0035UWR") << QByteArray("D:0007OK\nA:0035OK\nUWOK\nR35:7") << true;
        // After the last address the pointer goes on to 1024 and reads 0 there. It does not wrap
        // round to address 0, nor does the read fail.
        QTest::newRow("byte 255 at the last address")
            << QByteArray("D0255A1023UWRR")
            << QByteArray("D:0255OK\nA:1023OK\nUWOK\nR1023:255R1024:0") << true;
        QTest::newRow("identification reads")
            << QByteArray("A0014GG") << QByteArray("A:0014OK\nG14;65G15;66") << true;
        // "G" advances the same pointer that "R" uses: after address 14 of the identification
        // memory, the next read is of settings address 15.
        QTest::newRow("one pointer for both memories")
            << QByteArray("A0014GR") << QByteArray("A:0014OK\nG14;65R15:0") << true;
        QTest::newRow("pointer starts at 0") << QByteArray("RG") << QByteArray("R0:0G1;0") << true;
        QTest::newRow("L answers nothing") << QByteArray("L") << QByteArray() << true;
        // The length is given because the text contains a zero byte, at which the constructor
        // would otherwise stop.
        QTest::newRow("unknown bytes ignored") << QByteArray("?\r\n\0x", 5) << QByteArray() << true;
        // The "V" breaks off the address and is then carried out itself. An incomplete address is
        // not acknowledged.
        QTest::newRow("broken address, then probe")
            << QByteArray("A00V") << QByteArray("V1.1\n") << true;
        QTest::newRow("digits after a broken address ignored")
            << QByteArray("A00Z03") << QByteArray() << true;
        QTest::newRow("U without W") << QByteArray("UR") << QByteArray("R0:0") << true;
        QTest::newRow("D without digits, then read")
            << QByteArray("DR") << QByteArray("R0:0") << true;
    }

    void exchanges()
    {
        QFETCH(QByteArray, commands);
        QFETCH(QByteArray, expected);
        QFETCH(bool, paced);
        QVERIFY(openPort());

        expectExchange(commands, expected, paced);

        QCOMPARE(sim->received(), commands + 'X');
        QTRY_COMPARE(sim->sent(), expected + "XOK\n");
        const QList<ControllerSimulator::Event> events = sim->transcript();
        QVERIFY(!events.isEmpty());
        QVERIFY(events.first().fromHost);
        // The events are in order of time, equal times allowed; replyDelay() relies on this when
        // it takes the first event of each direction.
        for (int i = 1; i < events.size(); ++i)
            QVERIFY(events.at(i).ms >= events.at(i - 1).ms);
    }

    void writeStoresAtThePointer()
    {
        QVERIFY(openPort());
        expectExchange("D0007A0035UWR", "D:0007OK\nA:0035OK\nUWOK\nR35:7");
        // The bytes on both sides are read as well, so a store at the wrong address or of more
        // than one byte would be noticed.
        QCOMPARE(sim->settingsMemory(34, 3), QByteArray("\x00\x07\x00", 3));
        QCOMPARE(sim->idMemory(35, 1), QByteArray(1, '\0'));
        // The data register keeps its value: a second store needs no "D".
        expectExchange("A0040UW", "A:0040OK\nUWOK\n");
        QCOMPARE(sim->settingsMemory(40, 1), QByteArray("\x07"));

        sim->clearTranscript();
        QVERIFY(sim->transcript().isEmpty() && sim->received().isEmpty() && sim->sent().isEmpty());
    }

    // Line-end bytes pass unchanged both ways and nothing is echoed, even
    // for a program that opens the port without setting the terminal up.
    void rawModeWithoutPortSettings()
    {
        // O_NOCTTY keeps this terminal from becoming the controlling terminal of the test process.
        // No terminal settings are made here; by default a terminal would turn a carriage return
        // into a line feed and echo the input.
        const int fd = ::open(QFile::encodeName(sim->portPath()).constData(), O_RDWR | O_NOCTTY);
        QVERIFY(fd >= 0);
        sim->setReplyFilter([](const QByteArray &command, const QByteArray &reply) {
            return command == "V" ? QByteArray("\r\n\n\r") : reply;
        });
        // The line-end bytes around "X" and "V" are unknown commands and bring no reply. The
        // answer is therefore 4 bytes for "X" and 4 from the filter, the 8 that are read below.
        const QByteArray wire("\r\n\rX\nV", 6);
        QCOMPARE(::write(fd, wire.constData(), size_t(wire.size())), ssize_t(wire.size()));
        const QByteArray got = readFd(fd, 8);
        ::close(fd);
        QCOMPARE(got, QByteArray("XOK\n\r\n\n\r"));
        QVERIFY(sim->waitForReceived(wire, 3000));
        QCOMPARE(sim->received(), wire);
    }

    void faults_data()
    {
        // The text chooses the setter in faults(), where it is compared word for word. A misspelt
        // name would set no fault at all.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QByteArray>("commands");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("hangs"); // no reply at all after `expected`

        QTest::newRow("silent") << "silent" << QByteArray("VXA0003RD0001UW") << QByteArray()
                                << true;
        QTest::newRow("another model")
            << "probe V2.0" << QByteArray("V") << QByteArray("V2.0\n") << false;
        QTest::newRow("three-byte probe reply")
            << "probe V1." << QByteArray("V") << QByteArray("V1.") << false;
        // The "#" follows the echoes of "A", "D" and "UW" but not the answer to "R".
        QTest::newRow("stray byte after echoes")
            << "stray" << QByteArray("A0003D0001UWR")
            << QByteArray("A:0003OK\n#D:0001OK\n#UWOK\n#R3:1") << false;
        // The read-back after the store is one too high, 8 for 7, and only once: the next read of
        // the same address is right. The memory itself stays correct throughout.
        QTest::newRow("wrong read-back after the store only")
            << "wrong read-back at 35" << QByteArray("D0007A0035UWRA0035R")
            << QByteArray("D:0007OK\nA:0035OK\nUWOK\nR35:8A:0035OK\nR35:7") << false;
        QTest::newRow("wrong read-back at another address")
            << "wrong read-back at 36" << QByteArray("D0007A0035UWR")
            << QByteArray("D:0007OK\nA:0035OK\nUWOK\nR35:7") << false;
        // Two stores are answered. The third falls silent, and so does everything after it, even
        // the "X"; the "D" and "A" before it are still acknowledged.
        QTest::newRow("silent at the third store")
            << "silent after UW 2" << QByteArray("D0001A0010UWRD0002A0011UWRD0003A0012UWRX")
            << QByteArray("D:0001OK\nA:0010OK\nUWOK\nR10:1D:0002OK\nA:0011OK\nUWOK\nR11:2"
                          "D:0003OK\nA:0012OK\n")
            << true;
        QTest::newRow("reply filter")
            << "filter" << QByteArray("A0003LV") << QByteArray("A:0003OK|A0003|L|V1.1\n") << false;
    }

    void faults()
    {
        QFETCH(QString, fault);
        QFETCH(QByteArray, commands);
        QFETCH(QByteArray, expected);
        QFETCH(bool, hangs);

        if (fault == QLatin1String("silent")) {
            sim->setSilent(true);
        } else if (fault == QLatin1String("probe V2.0")) {
            sim->setProbeReply("V2.0\n");
        } else if (fault == QLatin1String("probe V1.")) {
            sim->setProbeReply("V1.");
        } else if (fault == QLatin1String("stray")) {
            sim->setStrayByteAfterEcho(true);
        } else if (fault.startsWith(QLatin1String("wrong read-back at "))) {
            // 19 is the length of "wrong read-back at ", so what remains is the address.
            sim->setWrongReadBackAt(fault.mid(19).toInt());
        } else if (fault == QLatin1String("silent after UW 2")) {
            sim->setSilentAfter("UW", 2);
        } else if (fault == QLatin1String("filter")) {
            // Drops the line end of "A" echoes (the filter sees the whole
            // command) and makes "L" answer.
            sim->setReplyFilter(
                [s = sim.get()](const QByteArray &command, const QByteArray &reply) {
                    // The filter runs in the middle of answering. If the simulator held a plain
                    // lock meanwhile, this call would wait for ever.
                    s->settingsMemory(0, 1); // may use the simulator
                    if (command.startsWith('A'))
                        return reply.left(reply.size() - 1) + '|' + command + '|';
                    return command == "L" ? QByteArray("L|") : reply;
                });
        }
        QVERIFY(openPort());

        if (!hangs) {
            expectExchange(commands, expected);
        } else {
            // The marker is of no use here, as a silent simulator does not answer it. The test
            // waits until all commands have arrived instead, so that a missing reply is not merely
            // a late one.
            sendPaced(*port, commands);
            QVERIFY(sim->waitForReceived(commands, 3000));
            QCOMPARE(readUpTo(*port, expected.size()), expected);
            // Nothing more comes: wait a while for any stray answer.
            QVERIFY(!port->waitForReadyRead(300));
            QCOMPARE(sim->sent(), expected);
        }
        // The memory holds what was stored, whatever the replies said.
        if (fault.startsWith(QLatin1String("wrong read-back")))
            QCOMPARE(sim->settingsMemory(35, 1), QByteArray("\x07"));
        // The third store got no answer and did not happen either: address 12 still holds 0.
        if (fault == QLatin1String("silent after UW 2"))
            QCOMPARE(sim->settingsMemory(10, 3), QByteArray("\x01\x02\x00", 3));
        if (fault == QLatin1String("silent"))
            QCOMPARE(sim->settingsMemory(3, 1), QByteArray("\x01"));
    }

    void silenceEnds()
    {
        QVERIFY(openPort());
        sim->setSilent(true);
        sendPaced(*port, "V");
        // The silence may end only after the "V" has arrived; ended earlier, it could let the "V"
        // be answered. What comes in during the silence is not answered later, so the exchange
        // below sees a single reply.
        QVERIFY(sim->waitForReceived("V", 3000));
        sim->setSilent(false);
        expectExchange("V", "V1.1\n");

        // With a count of 0 the first "X" is already unanswered, and the "V" after it too. -1
        // switches the fault off again, and the empty exchange then needs only the marker's reply.
        sim->setSilentAfter("X", 0);
        sendPaced(*port, "XV");
        QVERIFY(sim->waitForReceived("XV", 3000));
        sim->setSilentAfter("X", -1);
        expectExchange("", "");
    }

    void replyDelay()
    {
        QVERIFY(openPort());
        sim->setReplyDelayMs(300);
        sendPaced(*port, "XV");
        QCOMPARE(readUpTo(*port, 9), QByteArray("XOK\nV1.1\n"));
        const QList<ControllerSimulator::Event> events = sim->transcript();
        // -1 stands for "not seen yet", and only the first event of each direction counts. If no
        // answer came, the difference would be negative and the check below would fail.
        qint64 arrived = -1;
        qint64 answered = -1;
        for (const ControllerSimulator::Event &e : events) {
            if (e.fromHost && arrived < 0)
                arrived = e.ms;
            if (!e.fromHost && answered < 0)
                answered = e.ms;
        }
        QVERIFY(arrived >= 0);
        QVERIFY2(answered - arrived >= 300, qPrintable(QString::number(answered - arrived)));
    }

    // A reply that comes while the application has the port closed is lost,
    // and so are bytes it left unread: as on a real serial port, the next
    // opening starts with nothing to read.
    void closedPortKeepsNothing()
    {
        QVERIFY(!sim->portOpenByHost());
        QVERIFY(openPort());
        QTRY_VERIFY(sim->portOpenByHost());
        // The delay leaves time to close the port between the arrival of the commands and the
        // first reply.
        sim->setReplyDelayMs(500);
        sendPaced(*port, "A0003R");
        QVERIFY(sim->waitForReceived("A0003R", 3000));
        port->close(); // before the replies
        QTRY_VERIFY(!sim->portOpenByHost());
        // The replies are recorded as sent although nobody is there to read them. Waiting for that
        // matters: otherwise they could still be on their way when the port opens again.
        QTRY_COMPARE(sim->sent(), QByteArray("A:0003OK\nR3:1"));
        sim->setReplyDelayMs(0);
        QVERIFY(openPort());
        expectExchange("V", "V1.1\n");

        sendPaced(*port, "R");
        // The pointer stands at 4 after the earlier read. The reply is awaited in the simulator's
        // record and deliberately not read from the port, so that unread bytes are present when it
        // closes.
        QTRY_COMPARE(sim->sent().right(4), QByteArray("R4:2"));
        port->close(); // without reading
        QTRY_VERIFY(!sim->portOpenByHost());
        QVERIFY(openPort());
        expectExchange("", "");
    }

    void unplugAndReplug()
    {
        const QString path = sim->portPath();
        QVERIFY(openPort());
        expectExchange("D0009A0040UW", "D:0009OK\nA:0040OK\nUWOK\n");

        sim->unplug();
        QVERIFY(!QFileInfo(path).isSymLink());
        QVERIFY(sim->devicePath().isEmpty());
        // The open port notices: reading fails or reports the hang-up.
        QTRY_VERIFY_WITH_TIMEOUT(port->error() != QSerialPort::NoError || !port->isOpen(), 5000);
        // The object of the lost connection is dropped before the link comes back. openPort() then
        // starts with a new one that carries no old error.
        port.reset();
        QSerialPort absent(path);
        QVERIFY(!absent.open(QIODevice::ReadWrite));

        sim->replug();
        QVERIFY(QFileInfo(path).isSymLink());
        // The device behind the link may be another one after replugging. The path stays the same,
        // so a port name chosen earlier remains valid.
        QCOMPARE(QFileInfo(path).symLinkTarget(), sim->devicePath());
        QCOMPARE(sim->portPath(), path);
        QVERIFY(openPort());
        // Memories survive; the pointer starts afresh.
        expectExchange("RA0040R", "R0:0A:0040OK\nR40:9");
    }

    void linkPaths()
    {
        // A temporary link and its folder go away with stop().
        const QString temporary = sim->portPath();
        QVERIFY(QFileInfo(temporary).isSymLink());
        sim->stop();
        // Here isSymLink() is needed in place of exists(), which follows the link and would also
        // be false for one left behind with its target gone.
        QVERIFY(!QFileInfo(temporary).isSymLink());
        QVERIFY(!QFileInfo::exists(QFileInfo(temporary).path()));

        // A given path replaces a stale link and is removed at stop.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString given = dir.filePath(QStringLiteral("controller"));
        // The target does not exist, which makes this a stale link such as an ended program could
        // leave. start() must replace it rather than fail.
        QVERIFY(QFile::link(QStringLiteral("/nonexistent/quellin"), given));
        {
            // The inner scope ends the simulator without a call to stop(), so its destructor has
            // to remove the link.
            ControllerSimulator onGivenPath(given);
            QVERIFY2(onGivenPath.start(), qPrintable(onGivenPath.lastError()));
            QCOMPARE(onGivenPath.portPath(), given);
            QCOMPARE(QFileInfo(given).symLinkTarget(), onGivenPath.devicePath());
        }
        QVERIFY(!QFileInfo(given).isSymLink());

        // A regular file at the path is never overwritten.
        const QString file = dir.filePath(QStringLiteral("file"));
        {
            // Leaving this scope closes the file and writes "keep" to the disk before the
            // simulator comes across it.
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("keep");
        }
        ControllerSimulator onFile(file);
        QVERIFY(!onFile.start());
        QVERIFY(!onFile.lastError().isEmpty());
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("keep"));
    }

    void demoMemoryFile()
    {
        QString error;
        QVERIFY2(sim->loadMemoryFile(QStringLiteral(QUELLIN_SIM_DEMO_MEMORY), &error),
            qPrintable(error));
        QCOMPARE(
            sim->settingsMemory(0, 10), QByteArray("\xAA\x02\x00\x03\x7F\x07\x01\x00\x69\x00", 10));
        // The lowest byte comes first: 0x6A is 106 and 0x1D * 256 is 7424, together 7530.
        QCOMPARE(sim->settingsMemory(22, 4), QByteArray("\x6A\x1D\x00\x00", 4)); // 7530 minutes
        QCOMPARE(sim->settingsMemory(35, 4), QByteArray("\x00\x32\x3C\x23", 4));
        QCOMPARE(sim->idMemory(14, 10), QByteArray("LQ7042\x00\x01\x2A\xFF", 10));
    }

    void memoryFile_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("badLine"); // 0: the file is good

        // One good file covers what the format allows: comments, empty lines, leading blanks,
        // decimal and hexadecimal numbers, quoted text, blanks before the colon or none after it,
        // and both kinds of line end.
        QTest::newRow("good") << QByteArray("# comment\n\n settings 0x10: 0x0a, 10 \"A B\"# c\r\n"
                                            "id 1 : 7\nsettings 1023:255\n")
                              << 0;
        QTest::newRow("unknown memory") << QByteArray("eeprom 0: 1") << 1;
        QTest::newRow("colon missing") << QByteArray("settings 0 1 2") << 1;
        QTest::newRow("address missing") << QByteArray("id") << 1;
        QTest::newRow("bad address") << QByteArray("settings x: 1") << 1;
        QTest::newRow("address too high") << QByteArray("settings 1024: 1") << 1;
        QTest::newRow("byte too big") << QByteArray("settings 0: 256") << 1;
        QTest::newRow("negative byte") << QByteArray("settings 0: -1") << 1;
        QTest::newRow("bad hex") << QByteArray("settings 0: 0xZZ") << 1;
        QTest::newRow("bare 0x") << QByteArray("settings 0: 0x") << 1;
        // The start address is valid and only the second byte falls outside, so the range must be
        // checked for each byte and not just once per line.
        QTest::newRow("past the end") << QByteArray("settings 1023: 1 2") << 1;
        QTest::newRow("unterminated text") << QByteArray("id 14: \"AB") << 1;
        QTest::newRow("no bytes") << QByteArray("settings 5:") << 1;
        QTest::newRow("bad second line") << QByteArray("settings 0: 9\nsettings 1: x") << 2;
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe\n", 4) << 1;
    }

    void memoryFile()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, badLine);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("memory.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
        // Closing writes out the buffered text; otherwise the simulator, which opens the file by
        // its path, could find it empty.
        file.close();

        QString error;
        const bool loaded = sim->loadMemoryFile(path, &error);
        if (badLine == 0) {
            QVERIFY2(loaded, qPrintable(error));
            // 0x10 is address 16. The expected text is split in two because a hexadecimal escape
            // takes in every hex digit that follows, and "\x0AA" would be read as one number.
            QCOMPARE(sim->settingsMemory(16, 5),
                QByteArray("\x0A\x0A"
                           "A B",
                    5));
            QCOMPARE(sim->idMemory(0, 2), QByteArray("\x00\x07", 2));
            QCOMPARE(sim->settingsMemory(1023, 1), QByteArray("\xFF"));
        } else {
            QVERIFY(!loaded);
            // The message starts with the path and the line, counted from 1, so the user can find
            // the place.
            QVERIFY2(error.startsWith(
                         path + QLatin1Char(':') + QString::number(badLine) + QLatin1Char(':')),
                qPrintable(error));
            // A refused file changes nothing, not even its good lines.
            QCOMPARE(sim->settingsMemory(0, 5), QByteArray("\x00\x00\x00\x01\x02", 5));
        }
    }

    void missingMemoryFile()
    {
        QString error;
        QVERIFY(!sim->loadMemoryFile(QStringLiteral("/nonexistent/memory.txt"), &error));
        QVERIFY(error.contains(QLatin1String("/nonexistent/memory.txt")));
    }
};

QTEST_GUILESS_MAIN(TestControllerSimulator)
#include "tst_controllersimulator.moc"
