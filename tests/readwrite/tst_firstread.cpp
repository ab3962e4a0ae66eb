// The first block read into a fresh window, in a system language the program
// has no catalog for (the language box stays empty, as the window opens for
// such a user): the block shows the accelerometer's own panel and fills the
// working time and the activation list, and the window takes its new size
// in one step. Afterwards every part of it paints again, and the wait window
// is hidden for the next exchange, not destroyed.
#include "Session.h"

#include <QtTest>

namespace
{

// Layout 2: the non-standard accelerometer mode, its threshold and filters,
// the additional function among the options.
const QByteArray customImage = TestSupport::settingsMemory(0, 2,
    { { 3, 255 }, { 4, 64 }, { 5, 20 }, { 6, 2 }, { 7, 6 }, { 8, 125 }, { 9, 0 }, { 22, 127 },
        { 23, 0 }, { 24, 0 }, { 25, 0 }, { 35, 2 }, { 36, 55 }, { 37, 100 }, { 38, 50 } });

} // namespace

class TestFirstRead : public QObject
{
    Q_OBJECT

private slots:
    void firstBlockChangesTheWindowOnce();
};

void TestFirstRead::firstBlockChangesTheWindowOnce()
{
    Session s;
    QVERIFY(s.start(customImage));
    Ui::MainWindow *ui = s.ui;
    QCOMPARE(ui->CBLang->currentIndex(), -1);
    QVERIFY(ui->PanelAccCustom->isHidden());
    const QSize before = ui->SettingsArea->size();
    EventCounter resizes(s.window, QEvent::Resize);

    QVERIFY(s.waitConnected());
    QVERIFY(s.messages.isEmpty());
    QVERIFY(!ui->PanelAccCustom->isHidden());
    // The settings grow; the window follows them once, as far as the screen
    // has room (they scroll beyond it).
    QVERIFY(ui->SettingsArea->height() > before.height());
    QVERIFY(ui->SettingsArea->width() > before.width());
    QVERIFY(resizes.count <= 1);

    const QList<QWidget *> parts = { ui->Panel1, ui->GBAutoOff, ui->GBFreq1Prog, ui->GBAccel,
        ui->GBCurrents, ui->CBAutoStart, ui->CBTailLight1, ui->LWorkTime };
    for (QWidget *part : parts)
        QTRY_VERIFY2(part->updatesEnabled(), qPrintable(part->objectName()));
    QVERIFY(!theWaitWindow->isVisible());
    QVERIFY(theWaitWindow->testAttribute(Qt::WA_WState_Created));
}

QTEST_MAIN(TestFirstRead)
#include "tst_firstread.moc"
