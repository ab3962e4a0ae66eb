// The settings that differ from the controller's, on the real main window,
// in English and German: a marker beside each one's control with the
// controller's value in its tool tip, their number on the status line, and
// no control moved by them.
#include "AppWindows.h"
#include "DifferenceMarkers.h"
#include "FeatureTexts.h"
#include "SettingsDocument.h"
#include "SettingsForm.h"
#include "StatusLine.h"
#include "ui_main.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QTest>

namespace
{

// A block the window shows exactly as it is.
SettingsImage controllerBlock()
{
    SettingsImage block;
    block.layout = 2;
    block.fields = { { 3, 3 }, { 4, 64 }, { 5, 20 }, { 6, 1 }, { 7, 0 }, { 8, 105 }, { 22, 61 },
        { 35, 0 }, { 36, 50 }, { 37, 60 }, { 38, 35 } };
    return block;
}

QHash<QString, QRect> geometries(QWidget *window)
{
    QHash<QString, QRect> found;
    for (QWidget *w : window->findChildren<QWidget *>())
        if (!w->objectName().isEmpty() && w->isVisible())
            found.insert(w->objectName(), QRect(w->mapTo(window, QPoint(0, 0)), w->size()));
    return found;
}

} // namespace

class TestDifferenceMarkers : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { FeatureTexts::setLanguage(QStringLiteral("en")); }
    void markedAndCounted_data();
    void markedAndCounted();
};

void TestDifferenceMarkers::markedAndCounted_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<QString>("two");
    QTest::addColumn<QString>("one");
    QTest::newRow("English") << QStringLiteral("en")
                             << QStringLiteral(
                                    "Frequency of the function 1: the controller holds 43 "
                                    "flashes per minute")
                             << QStringLiteral("Settings that differ from the controller: 2")
                             << QStringLiteral("Settings that differ from the controller: 1");
    QTest::newRow("German") << QStringLiteral("de")
                            << QStringLiteral(
                                   "Frequenz der Funktion 1: im Steuergerät steht 43 Blitze pro "
                                   "Minute")
                            << QStringLiteral("Vom Steuergerät abweichende Einstellungen: 2")
                            << QStringLiteral("Vom Steuergerät abweichende Einstellungen: 1");
}

void TestDifferenceMarkers::markedAndCounted()
{
    QFETCH(QString, language);
    QFETCH(QString, tip);
    QFETCH(QString, two);
    QFETCH(QString, one);

    AppWindows app([](ControllerLink *, int) -> PortSearch * { return nullptr; });
    MainWindow *window = app.main.get();
    Ui::MainWindow *ui = window->ui.get();
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window));
    if (language == QLatin1String("de")) {
        // Chosen as the user does, in the language box.
        QComboBox *box = ui->CBLang;
        box->showPopup();
        QTRY_VERIFY(box->view()->isVisible());
        box->view()->setCurrentIndex(box->model()->index(4, 0));
        QTest::keyClick(box->view(), Qt::Key_Return);
        QTRY_COMPARE(box->currentIndex(), 4);
    }
    auto *line = window->findChild<StatusLine *>(QStringLiteral("LStatus"));
    QVERIFY(line);
    DifferenceMarkers &markers = *window->Differences;

    // The controller's block in the window: nothing differs.
    window->Form->Apply(controllerBlock());
    window->Document->setController(controllerBlock());
    QTest::qWait(50);
    QCOMPARE(markers.differing(), QStringList());
    QCOMPARE(line->differencesText(), QString());
    const QHash<QString, QRect> before = geometries(window);

    // Two choices of the user's: each marked beside its control.
    ClickControl(ui->RB55min);
    ui->EValue->setText(QStringLiteral("12"));
    QTRY_COMPARE(markers.differing(), QStringList({ "function1_frequency", "auto_off_voltage" }));
    QCOMPARE(line->differencesText(), two);
    QLabel *marker = markers.markerOf(QStringLiteral("function1_frequency"));
    QVERIFY(marker);
    QVERIFY(marker->isVisible());
    QCOMPARE(marker->toolTip(), tip);
    const QRect group(ui->GBFreq1Prog->mapTo(window, QPoint(0, 0)), ui->GBFreq1Prog->size());
    QVERIFY(group.contains(marker->geometry()));
    QLabel *voltage = markers.markerOf(QStringLiteral("auto_off_voltage"));
    QVERIFY(voltage && voltage != marker && voltage->isVisible());
    QVERIFY(voltage->toolTip().contains(QStringLiteral(" V")));
    // The markers float: no control has moved.
    QCOMPARE(geometries(window), before);

    // Back to the controller's value: one left.
    ClickControl(ui->RB43min);
    QTRY_COMPARE(markers.differing(), QStringList { "auto_off_voltage" });
    QVERIFY(!marker->isVisible());
    QCOMPARE(line->differencesText(), one);

    // No controller known (the link lost): nothing marked.
    window->Document->setController(SettingsImage());
    QTRY_COMPARE(markers.differing(), QStringList());
    QVERIFY(!voltage->isVisible());
    QCOMPARE(line->differencesText(), QString());
}

QTEST_MAIN(TestDifferenceMarkers)
#include "tst_differencemarkers.moc"
