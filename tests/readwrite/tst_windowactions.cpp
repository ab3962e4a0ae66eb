// The controller's actions follow the connection: without a controller,
// "Read the settings" and "Save" (buttons, menu items, F5 and Ctrl+S) are
// not offered and say why, in their tool tips and on the status line while
// the pointer is on them; once a controller is connected they work, by
// button and by shortcut; when it goes, they are withdrawn again.
#include "Session.h"
#include "StatusLine.h"
#include "WindowMenus.h"

#include <QSignalSpy>
#include <QtTest>

namespace
{

const QByteArray image = TestSupport::settingsMemory(0, 2,
    { { 3, 1 }, { 4, 20 }, { 5, 16 }, { 6, 2 }, { 7, 0 }, { 8, 125 }, { 9, 0 }, { 22, 110 },
        { 23, 0 }, { 24, 0 }, { 25, 0 }, { 35, 2 }, { 36, 10 }, { 37, 0 }, { 38, 0 } });

void hover(QWidget *widget, bool enter)
{
    if (enter) {
        QEnterEvent event(QPointF(1, 1), QPointF(1, 1), widget->mapToGlobal(QPointF(1, 1)));
        QCoreApplication::sendEvent(widget, &event);
    } else {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(widget, &event);
    }
}

} // namespace

class TestWindowActions : public QObject
{
    Q_OBJECT
private slots:
    void followTheConnection();
};

void TestWindowActions::followTheConnection()
{
    Session s;
    QVERIFY(s.start(image));
    const WindowMenus::Actions &actions = s.window->Menus->actions;
    auto *line = s.window->findChild<StatusLine *>(QStringLiteral("LStatus"));
    QVERIFY(line);
    const QString reason = QStringLiteral("No controller connected");
    const QString readHint = QStringLiteral("Read and show settings from controller");

    // Before the controller is found: on the virtual clock the search has
    // not reached it yet, whatever the machine's load.
    QVERIFY(!s.window->session()->isLinkActive());
    QVERIFY(!s.ui->BRead->isEnabled());
    QVERIFY(!s.ui->BWrite->isEnabled());
    QVERIFY(!actions.read->isEnabled());
    QVERIFY(!actions.write->isEnabled());
    QCOMPARE(s.ui->BRead->toolTip(), readHint + QLatin1Char('\n') + reason);
    QCOMPARE(actions.write->statusTip(), reason);
    // Files work without a controller.
    QVERIFY(actions.openFile->isEnabled() && actions.saveFile->isEnabled()
        && actions.saveProfile->isEnabled() && actions.backups->isEnabled());
    hover(s.ui->BWrite, true);
    QCOMPARE(line->text(), reason);
    hover(s.ui->BWrite, false);
    QVERIFY(line->text() != reason);

    QVERIFY(s.waitConnected());
    QVERIFY(s.waitExchangeOver());
    QTRY_VERIFY(s.ui->BRead->isEnabled());
    QVERIFY(s.ui->BWrite->isEnabled());
    QVERIFY(actions.read->isEnabled() && actions.write->isEnabled());
    QCOMPARE(s.ui->BRead->toolTip(), readHint);
    QVERIFY(s.ui->BRead->statusTip().isEmpty());

    // F5 reads, Ctrl+S saves, as the buttons do.
    QSignalSpy started(s.window->session(), &ControllerSession::exchangeStarted);
    QSignalSpy written(s.window->session(), &ControllerSession::writeFinished);
    QTest::keyClick(s.window, Qt::Key_F5);
    QVERIFY(s.window->ExchangeRunning());
    QVERIFY(s.waitExchangeOver());
    QCOMPARE(started.count(), 1);
    QTest::keyClick(s.window, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(s.window->ExchangeRunning());
    QVERIFY(s.waitExchangeOver());
    QCOMPARE(written.count(), 1);
    QVERIFY(s.messages.contains(QStringLiteral("OK"))
        || s.messages.contains(QStringLiteral("Write OK")));

    // The controller goes: withdrawn again.
    s.sim.unplug();
    QTRY_VERIFY_WITH_TIMEOUT(!s.ui->BRead->isEnabled(), 30000);
    QVERIFY(!actions.write->isEnabled());
    QVERIFY(s.ui->BWrite->toolTip().endsWith(reason));
}

QTEST_MAIN(TestWindowActions)
#include "tst_windowactions.moc"
