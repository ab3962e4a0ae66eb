// The main window on screens of every size: it opens inside the screen's
// available area, its settings scroll where they do not fit, the status line
// stays in sight, it resizes with its group boxes widening, and showing the
// accelerometer's filters never pushes it off the screen. The test runs on
// Qt's offscreen screen (800 x 600), once as it is and once at a scale
// factor of 2 (QT_SCALE_FACTOR, a screen of 400 x 300).
#include "AppWindows.h"
#include "SettingsScrollArea.h"
#include "StatusLine.h"
#include "ui_main.h"

#include <QGroupBox>
#include <QScreen>
#include <QScrollBar>

namespace
{

QRect available(const QWidget *window)
{
    return window->screen()->availableGeometry();
}

// Whether `widget` can be seen in the settings' viewport.
bool inViewport(const Ui::MainWindow *ui, const QWidget *widget)
{
    const QRect inViewport(
        widget->mapTo(ui->SettingsScroll->viewport(), QPoint(0, 0)), widget->size());
    return ui->SettingsScroll->viewport()->rect().contains(inViewport);
}

void settle()
{
    for (int round = 0; round < 6; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Shows the window and lets its fitting run to the end.
bool showSettled(QWidget *window)
{
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    settle();
    return true;
}

} // namespace

class TestWindowFit : public QObject
{
    Q_OBJECT
private slots:
    void opensInsideTheScreen();
    void growsSensibly();
    void filtersNeverPushItOffTheScreen();
};

void TestWindowFit::opensInsideTheScreen()
{
    AppWindows app;
    MainWindow *window = app.main.get();
    Ui::MainWindow *ui = window->ui.get();
    QVERIFY(showSettled(window));

    QVERIFY2(available(window).contains(window->frameGeometry()),
        qPrintable(QStringLiteral("%1x%2 on %3x%4")
                       .arg(window->width())
                       .arg(window->height())
                       .arg(available(window).width())
                       .arg(available(window).height())));
    const QSize needed = ui->SettingsArea->sizeHint();
    const QSize viewport = ui->SettingsScroll->viewport()->size();
    // Whatever does not fit scrolls; what fits shows no scroll bar.
    QCOMPARE(
        ui->SettingsScroll->verticalScrollBar()->isVisible(), needed.height() > viewport.height());
    QCOMPARE(
        ui->SettingsScroll->horizontalScrollBar()->isVisible(), needed.width() > viewport.width());
    // No control is squeezed below its own size to fit.
    QVERIFY(ui->SettingsArea->width() >= needed.width());
    QVERIFY(ui->SettingsArea->height() >= needed.height());

    // The status line: in the window, below the settings, beside the logo.
    auto *line = window->findChild<StatusLine *>(QStringLiteral("LStatus"));
    QVERIFY(line && line->isVisible());
    QVERIFY(window->rect().contains(line->geometry()));
    QVERIFY(line->width() > 0);
    QVERIFY(line->y() >= ui->SettingsScroll->geometry().bottom());
    QVERIFY(!line->geometry().intersects(ui->Image1->geometry()));
    QCOMPARE(ui->Image1->pos(), QPoint(window->width() - 138 - 8, window->height() - 60 - 4));

    // The last control can be scrolled to.
    ui->SettingsScroll->ensureWidgetVisible(ui->GBCurrents);
    settle();
    QVERIFY(inViewport(ui, ui->GBCurrents));
}

void TestWindowFit::growsSensibly()
{
    AppWindows app;
    MainWindow *window = app.main.get();
    Ui::MainWindow *ui = window->ui.get();
    QVERIFY(showSettled(window));
    QVERIFY(window->minimumWidth() < window->maximumWidth());
    QVERIFY(window->minimumHeight() < window->maximumHeight());

    const QRect autoOff = ui->GBAutoOff->geometry();
    const QRect accel = ui->GBAccel->geometry();
    const int gap = ui->GBFreq1Prog->y() - autoOff.bottom();
    const QSize larger = ui->SettingsArea->sizeHint() + QSize(300, 300);
    window->resize(larger + (window->size() - ui->SettingsScroll->viewport()->size()));
    settle();

    // The group boxes widen, the controls keep their places one below the
    // other, and the room left goes below them.
    QVERIFY(ui->GBAutoOff->width() > autoOff.width());
    QVERIFY(ui->GBAccel->width() > accel.width());
    QCOMPARE(ui->GBAutoOff->y(), autoOff.y());
    QCOMPARE(ui->GBAutoOff->height(), autoOff.height());
    QCOMPARE(ui->GBFreq1Prog->y() - ui->GBAutoOff->geometry().bottom(), gap);
    QCOMPARE(ui->GBAccel->height(), accel.height());
    QVERIFY(!ui->SettingsScroll->verticalScrollBar()->isVisible());
    QVERIFY(!ui->SettingsScroll->horizontalScrollBar()->isVisible());

    // Smaller than its contents: they scroll, the status line stays.
    window->resize(320, 240);
    settle();
    QVERIFY(ui->SettingsScroll->verticalScrollBar()->isVisible());
    auto *line = window->findChild<StatusLine *>(QStringLiteral("LStatus"));
    QVERIFY(window->rect().contains(line->geometry()));
    QVERIFY(line->y() >= ui->SettingsScroll->geometry().bottom());
}

void TestWindowFit::filtersNeverPushItOffTheScreen()
{
    AppWindows app;
    MainWindow *window = app.main.get();
    Ui::MainWindow *ui = window->ui.get();
    QVERIFY(showSettled(window));
    const QSize before = window->size();

    ClickControl(ui->RBAccelCustom);
    QVERIFY(ui->PanelAccCustom->isVisible());
    settle();
    QVERIFY(available(window).contains(window->frameGeometry()));
    // It grows as far as the screen has room, then the settings scroll.
    const QSize room = available(window).size() - (window->frameGeometry().size() - window->size());
    QVERIFY(window->height() >= before.height());
    QVERIFY(
        window->height() == room.height() || !ui->SettingsScroll->verticalScrollBar()->isVisible());
    ui->SettingsScroll->ensureWidgetVisible(ui->GBHPF);
    settle();
    QVERIFY(inViewport(ui, ui->GBHPF));

    // And back: the window is as it was.
    ClickControl(ui->RBHighSens);
    QVERIFY(!ui->PanelAccCustom->isVisible());
    settle();
    QCOMPARE(window->size(), before);
    QVERIFY(available(window).contains(window->frameGeometry()));
}

QTEST_MAIN(TestWindowFit)
#include "tst_windowfit.moc"
