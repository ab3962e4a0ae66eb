// Reading the settings on the real main window against the simulated
// controller: the connection reads them by itself, "Read the settings" reads
// them again, each stored value shows in its control through the controls'
// own reactions, and a failed read changes nothing and drops the link.
// Numbers here run in a locale with a decimal comma.
#include "ControllerModels.h"
#include "Messages.h"
#include "ReplyParser.h"
#include "Session.h"
#include "SettingsControls.h"
#include "WhenReceived.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QMessageBox>
#include <QtTest>
#include <atomic>

namespace
{

// Layout 2 at address 0: accelerometer low sensitivity with a stored
// threshold and filter unlike its preset, S.O.S. as the automatic activation
// without the additional function, 12.5 V, 125 minutes, three currents.
const QByteArray layout2Image = TestSupport::settingsMemory(0, 2,
    { { 3, 3 }, { 4, 64 }, { 5, 20 }, { 6, 2 }, { 7, 6 }, { 8, 125 }, { 9, 0 }, { 22, 125 },
        { 23, 0 }, { 24, 0 }, { 25, 0 }, { 35, 0 }, { 36, 55 }, { 37, 100 }, { 38, 50 } });

QStringList activationItems(bool tailLight2, bool sos = true)
{
    QStringList items { Messages::text(Msg::AutoStartDisabled), Messages::text(Msg::OneFlash) };
    if (tailLight2)
        items << Messages::text(Msg::OneFlashWithTail);
    items << Messages::text(Msg::TwoFlashes) << Messages::text(Msg::ThreeFlashes)
          << Messages::text(Msg::Flashlight);
    if (sos)
        items << Messages::text(Msg::Sos);
    return items;
}

// The controls that an exchange keeps the user from, by name, with whether
// each is usable now.
QStringList usableControls(Session &s)
{
    QStringList states;
    const QList<QWidget *> controls = { s.ui->BRead, s.ui->BWrite, s.ui->CBLang, s.ui->GBAutoOff,
        s.ui->EValue, s.ui->GBAccel, s.ui->TrackBar1, s.ui->GBFreq1Prog, s.ui->GBCurrents,
        s.ui->TB1, s.ui->CBDisableSOS, s.ui->CBTailLight1, s.ui->CBTailLight2, s.ui->CBAutoStart };
    for (QWidget *control : controls)
        states << control->objectName() + QLatin1Char('=') + QString::number(control->isEnabled());
    states << QStringLiteral("MIDefaultCurrents=")
            + QString::number(s.ui->MIDefaultCurrents->isEnabled());
    return states;
}

} // namespace

class TestRead : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void connectsAndReadsByItself();
    void readsLayout1_data();
    void readsLayout1();
    void failedFirstReadChangesNothing();
    void connectionDuringReadWaits();
    void readDuringKeepAliveFollowsIt();
    void doubleClickDuringReadDelaysNoByte();
    void languageSwitchKeepsConnection();
    // Ends the application: the last test.
    void closingDuringRead();

private:
    std::unique_ptr<Session> s;
};

void TestRead::initTestCase()
{
    QCOMPARE(QLocale::system().decimalPoint(), QStringLiteral(","));
    s = std::make_unique<Session>();
    QVERIFY(s->start(layout2Image));
}

void TestRead::cleanupTestCase()
{
    s.reset();
}

void TestRead::connectsAndReadsByItself()
{
    // Plugged in, found, identified and read, without any action.
    QVERIFY(s->waitConnected());
    Ui::MainWindow *ui = s->ui;
    QCOMPARE(s->window->windowTitle(),
        ModelTitle() + QStringLiteral(" - ") + Messages::text(Msg::Connected)
            + QStringLiteral(" V1.1 SN: BADCFE012AFF"));
    QVERIFY(s->messages.isEmpty());

    // Low sensitivity is checked, but its preset gave way to the stored
    // threshold (64 -> 12) and filter byte (20: 292, high-pass on, choice 0).
    QCOMPARE(checkedIn(ui->GBAccel), QStringLiteral("RBLowSens"));
    QVERIFY(ui->PanelAccCustom->isHidden());
    QCOMPARE(ui->TrackBar1->value(), 12);
    QCOMPARE(ui->LValueG->text(), QStringLiteral("12G"));
    QCOMPARE(checkedIn(ui->GBDataRate), QStringLiteral("DR400"));
    QVERIFY(ui->CBHPF->isChecked());
    QCOMPARE(checkedIn(ui->GBHPF), QStringLiteral("RBHPc0"));
    QCOMPARE(ui->RBHPc0->text(), QStringLiteral("8"));
    QCOMPARE(checkedIn(ui->GBFreq1Prog), QStringLiteral("RB50min"));

    // Code 6 without the additional function: "S.O.S." is index 5 of six.
    QVERIFY(!ui->CBDisableSOS->isChecked());
    QCOMPARE(itemsOf(ui->CBAutoStart), activationItems(false));
    QCOMPARE(ui->CBAutoStart->currentIndex(), 5);

    QCOMPARE(checkedIn(ui->GBAutoOff), QStringLiteral("RBAutoOffCustom"));
    QCOMPARE(ui->EValue->text(), localNumber("12#5"));
    QCOMPARE(ui->LWorkTime->text(), Messages::format(Msg::WorkTimeFormat, 2, 5));
    QCOMPARE(s->window->Controls->WorkTimeMinutes, 125u);

    QVERIFY(ui->GBCurrents->isEnabled());
    QCOMPARE(ui->TB1->value(), 15);
    QCOMPARE(ui->Lvalue1->text(), localNumber("5#5A"));
    QCOMPARE(ui->TB2->value(), 8);
    QCOMPARE(ui->Lvalue2->text(), QStringLiteral("1A"));
    QCOMPARE(ui->TB3->value(), 3);
    QCOMPARE(ui->Lvalue3->text(), localNumber("0#5A"));

    // The serial number moved the bar by six; the fields share the rest.
    QCOMPARE(
        s->progress, QList<int>({ 1, 2, 3, 4, 5, 6, 15, 24, 34, 43, 53, 62, 71, 81, 90, 100 }));
    QCOMPARE(s->window->session()->settingsBase(), 0);
    QCOMPARE(s->window->session()->settingsLayout(), 2);
}

void TestRead::readsLayout1_data()
{
    QTest::addColumn<int>("activation"); // offset 7
    QTest::addColumn<int>("options"); // offset 35
    QTest::addColumn<bool>("tailLight2");
    QTest::addColumn<int>("index");

    QTest::newRow("S.O.S. with the additional function") << 6 << 2 << true << 6;
    QTest::newRow("code 2 without the additional function") << 2 << 0 << false << 1;
    // Index 5 is not in the five entries without "S.O.S.": the list keeps the
    // entry it had (the one above) when it was rebuilt.
    QTest::newRow("S.O.S. code, S.O.S. deactivated") << 0x86 << 0 << false << 1;
}

void TestRead::readsLayout1()
{
    QFETCH(int, activation);
    QFETCH(int, options);
    QFETCH(bool, tailLight2);
    QFETCH(int, index);
    QVERIFY(s->ready());
    Ui::MainWindow *ui = s->ui;

    // A controller with layout 1, its block at address 1: the block is
    // searched for again, and the bytes behind offset 35 are not its own.
    s->sim.setSettingsMemory(0,
        TestSupport::settingsMemory(1, 1,
            { { 3, 1 }, { 4, 106 }, { 5, 20 }, { 6, 3 }, { 7, activation }, { 8, 0 }, { 9, 0 },
                { 22, 61 }, { 23, 0 }, { 24, 0 }, { 25, 0 }, { 35, options } }));
    s->window->session()->setSettingsBlock(0, 0);
    const int tb1 = ui->TB1->value();
    const int tb2 = ui->TB2->value();
    const int tb3 = ui->TB3->value();

    // Halfway through, everything that could start a second exchange or
    // change a setting is disabled, and clicks on the buttons do nothing.
    QStringList usableDuring;
    WhenReceived midway(s->sim, "A0023", [&] {
        usableDuring = usableControls(*s);
        s->click(ui->BRead);
        s->click(ui->BWrite);
    });
    midway.start();
    s->sim.clearTranscript();
    s->progress.clear();
    s->click(ui->BRead);
    QVERIFY(s->waitExchangeOver());
    QVERIFY(s->messages.isEmpty());

    // Eight fields, one read each, and nothing else: no second read, no write,
    // nothing at the block's offsets 36 to 38 (addresses 37 to 39).
    QTRY_COMPARE(s->sim.received(), QByteArray("VA0000RRRA0004RRRRRRRA0023RRRRA0036RX"));
    QVERIFY(!s->sim.sent().contains("R37:"));
    QCOMPARE(s->progress, QList<int>({ 0, 14, 28, 42, 57, 71, 85, 100 }));
    QCOMPARE(s->window->session()->settingsBase(), 1);
    QCOMPARE(s->window->session()->settingsLayout(), 1);

    for (const QString &state : usableDuring)
        QVERIFY2(state.endsWith(QLatin1String("=0")), qPrintable(state));
    QCOMPARE(usableDuring.size(), 15);
    // Usable again, except the currents, which layout 1 does not have.
    const QStringList usableAfter = usableControls(*s);
    for (const QString &state : usableAfter) {
        const bool currents = state.startsWith(QLatin1String("GBCurrents"))
            || state.startsWith(QLatin1String("TB1"));
        QVERIFY2(state.endsWith(currents ? QLatin1String("=0") : QLatin1String("=1")),
            qPrintable(state));
    }
    QCOMPARE(ui->TB1->value(), tb1);
    QCOMPARE(ui->TB2->value(), tb2);
    QCOMPARE(ui->TB3->value(), tb3);

    QCOMPARE(checkedIn(ui->GBAccel), QStringLiteral("RBHighSens"));
    QCOMPARE(ui->TrackBar1->value(), 20);
    QCOMPARE(checkedIn(ui->GBFreq1Prog), QStringLiteral("RB55min"));
    QCOMPARE(checkedIn(ui->GBAutoOff), QStringLiteral("RBAutoOffOff"));
    QCOMPARE(ui->EValue->text(), QStringLiteral("0"));
    QCOMPARE(ui->LWorkTime->text(), Messages::format(Msg::WorkTimeFormat, 1, 1));
    QCOMPARE(ui->CBTailLight2->isChecked(), tailLight2);
    const bool sos = (activation & 0x80) == 0;
    QCOMPARE(ui->CBDisableSOS->isChecked(), !sos);
    QCOMPARE(itemsOf(ui->CBAutoStart), activationItems(tailLight2, sos));
    QCOMPARE(ui->CBAutoStart->currentIndex(), index);
}

void TestRead::failedFirstReadChangesNothing()
{
    QVERIFY(s->ready());
    // Other settings wait in the controller, but the reply to the first
    // field's read never comes.
    s->sim.setSettingsMemory(0, layout2Image);
    // As the last read left it (the layout-1 block at 1 after readsLayout1,
    // the block at 0 when run alone): no block search.
    const int base = s->window->session()->settingsBase();
    s->window->session()->setSettingsBlock(base, 1);
    std::atomic<bool> armed { true };
    s->sim.setReplyFilter([&armed](const QByteArray &command, const QByteArray &reply) {
        if (command == "R" && armed.exchange(false))
            return QByteArray();
        return reply;
    });
    const QStringList before = shownSettings(s->window);
    bool waitShownWithMessage = false;
    s->onMessage = [&] { waitShownWithMessage = theWaitWindow->isVisible(); };
    s->sim.clearTranscript();
    s->click(s->ui->BRead);
    QVERIFY(s->waitExchangeOver());
    s->onMessage = nullptr;

    QCOMPARE(s->messages, QStringList { Messages::text(Msg::ErrorReadFromController) });
    QVERIFY(waitShownWithMessage);
    QCOMPARE(shownSettings(s->window), before);
    // Dropped: the bare title, the port closed, no keep-alive sent.
    QCOMPARE(s->window->windowTitle(), ModelTitle());
    QVERIFY(!s->window->session()->isLinkActive());
    QVERIFY(!s->window->session()->keepAliveActive());
    QCOMPARE(s->sim.received(), "V" + ReplyParser::addressCommand(base + 3) + "R");

    // The search finds the controller again and reads it.
    s->sim.setReplyFilter(nullptr);
    s->messages.clear();
    QVERIFY(s->waitConnected(2));
    QCOMPARE(s->ui->EValue->text(), localNumber("12#5"));
    QVERIFY(s->messages.isEmpty());
}

void TestRead::connectionDuringReadWaits()
{
    QVERIFY(s->ready());
    QCOMPARE(s->window->session()->settingsLayout(), 2);
    const int connectionsBefore = s->connections;
    // A controller is reported while a read runs: the read goes on alone,
    // and the connection follows when it is over.
    bool foundReturnedDuringRead = false;
    WhenReceived midway(s->sim, "A0022", [&] {
        s->window->session()->takeUpFound(QStringLiteral("V1.1"));
        foundReturnedDuringRead = s->window->ExchangeRunning();
    });
    midway.start();
    s->sim.clearTranscript();
    s->click(s->ui->BRead);
    QVERIFY(s->waitConnected(connectionsBefore + 1));
    QVERIFY(foundReturnedDuringRead);
    QVERIFY(s->messages.isEmpty());

    // The read whole, then the connection: the serial number, and the
    // settings again (the block is known, the link just checked).
    const QByteArray read = "A0003RRRRRRRA0022RRRRA0035RRRRX";
    QTRY_COMPARE(s->sim.received(), "V" + read + "VA0014GGGGGGA0021GGG" + read);
}

void TestRead::readDuringKeepAliveFollowsIt()
{
    QVERIFY(s->ready());
    // "Read the settings" while the keep-alive waits for its answer.
    bool clickedDuringKeepAlive = false;
    WhenReceived poll(
        s->sim, "X",
        [&] {
            clickedDuringKeepAlive = s->window->session()->isKeepAliveRunning();
            s->click(s->ui->BRead);
            s->window->session()->setKeepAliveInterval(ControllerLink::KeepAliveMs);
        },
        1, 2);
    s->sim.clearTranscript();
    s->window->session()->setKeepAliveInterval(200);
    poll.start();
    // The read runs from the event loop, once the keep-alive is over.
    QTRY_VERIFY_WITH_TIMEOUT(s->sim.received().endsWith("RX"), 30000);
    QVERIFY(s->waitExchangeOver());
    QVERIFY(clickedDuringKeepAlive);
    QVERIFY(s->messages.isEmpty());
    // The keep-alive whole (its second "X" follows the answer), then the read.
    QCOMPARE(s->sim.received(), QByteArray("XXVA0003RRRRRRRA0022RRRRA0035RRRRX"));
}

void TestRead::doubleClickDuringReadDelaysNoByte()
{
    QVERIFY(s->ready());
    MainWindow *window = s->window;
    // A spot of the window's background.
    QPoint spot(-1, -1);
    for (int y = 2; y < window->height() && spot.x() < 0; y += 3)
        for (int x = 2; x < window->width() && spot.x() < 0; x += 3)
            if (!window->childAt(x, y))
                spot = QPoint(x, y);
    QVERIFY(spot.x() >= 0);

    // The size box opens while the read runs, and stays open until the
    // read is over on the wire.
    QByteArray receivedWithBox;
    ModalWatcher watcher([](QWidget *modal) { return qobject_cast<QMessageBox *>(modal); },
        [&](QWidget *box) {
            TestSupport::waitUntil([&] { return s->sim.received().endsWith('X'); }, 30000);
            receivedWithBox = s->sim.received();
            box->close();
        });
    s->sim.clearTranscript();
    s->click(s->ui->BRead);
    QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, spot);
    // The watcher holds the box open until the read is over, inside this
    // wait: on a loaded machine that takes longer than QTRY's default.
    QTRY_COMPARE_WITH_TIMEOUT(watcher.seen, 1, 30000);
    QVERIFY(s->waitExchangeOver());
    // The whole read went out while the box was open.
    QCOMPARE(receivedWithBox, QByteArray("VA0003RRRRRRRA0022RRRRA0035RRRRX"));
    QVERIFY(s->messages.isEmpty());
}

void TestRead::languageSwitchKeepsConnection()
{
    QVERIFY(s->ready());
    const QString connection = QStringLiteral(" V1.1 SN: BADCFE012AFF");
    QCOMPARE(s->window->windowTitle(),
        ModelTitle() + QStringLiteral(" - Connected to the controller") + connection);
    auto choose = [this](int index) {
        QComboBox *box = s->ui->CBLang;
        box->setCurrentIndex(index);
        emit box->activated(index);
    };
    choose(1); // French
    QVERIFY(Messages::text(Msg::Connected) != QLatin1String("Connected to the controller"));
    QCOMPARE(s->window->windowTitle(),
        ModelTitle() + QStringLiteral(" - ") + Messages::text(Msg::Connected) + connection);
    choose(0); // English again
    QCOMPARE(s->window->windowTitle(),
        ModelTitle() + QStringLiteral(" - Connected to the controller") + connection);
}

void TestRead::closingDuringRead()
{
    QVERIFY(s->ready());
    MainWindow *window = s->window;
    theMessageWindow->LError->clear();
    WhenReceived midway(s->sim, "A0003", [&] { window->close(); });
    QTimer::singleShot(0, window, [&] {
        s->sim.clearTranscript();
        midway.start();
        s->click(s->ui->BRead);
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(3); });
    watchdog.start(30000);

    // The application ends once the session has stopped: the read ends
    // between two fields, with no message, and nothing follows it.
    QCOMPARE(TestSupport::exec(), 0);
    const QByteArray received = s->sim.received();
    QVERIFY2(received.startsWith("VA0003R"), received.constData());
    QCOMPARE(received.mid(7), QByteArray(received.size() - 7, 'R'));
    QVERIFY2(received.size() < int(qstrlen("VA0003RRRRRRR")), received.constData());
    QVERIFY(theMessageWindow->LError->text().isEmpty());
    QVERIFY(window->session()->isStopped());
    QVERIFY(!window->isVisible());
    QVERIFY(!s->sim.portOpenByHost());
}

QTEST_MAIN(TestRead)
#include "tst_read.moc"
