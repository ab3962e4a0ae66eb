// The main window as the user meets it: every control with its name, kind,
// place, caption, tag and start state; the layout (nothing clipped or
// overlapping, the logo in the corner, room for longer translations); the
// double click on the background; reading while not connected.
#include "AppWindows.h"
#include "Catalogs.h"
#include "ControlTag.h"
#include "ControllerLink.h"
#include "Localizer.h"
#include "Messages.h"
#include "Mnemonics.h"
#include "PoCatalog.h"
#include "RepaintPacer.h"
#include "StatusLine.h"
#include "WindowMenus.h"
#include "ui_main.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSerialPort>
#include <QSlider>
#include <QTest>
#include <QWindow>

namespace
{

struct ControlRow {
    const char *name;
    const char *kind;
    const char *parent;
    const char *caption;
    int tag;
    bool shown; // the control's own visibility after start-up (model 1)
    const char *hint;
};

// The window's controls in the order of its layout. The settings scroll in
// SettingsArea; the logo stays in the window's corner.
const ControlRow controlTable[] = {
    { "GBAutoOff", "QGroupBox", "SettingsArea",
        "Automatic deactivation while the battery is discharged", 0, true, "" },
    { "RBAutoOffOff", "QRadioButton", "GBAutoOff", "off *", 0, true, "" },
    { "RB105", "QRadioButton", "GBAutoOff", "10,5V - Li-Ion Li-Po 3s 11,1V", 105, true, "" },
    { "RB110", "QRadioButton", "GBAutoOff", "11V - Gel Agm 12V, Lead-Acid 12V, LiFePO4 12V", 110,
        true, "" },
    { "RB135", "QRadioButton", "GBAutoOff",
        "13,5V - Li-Ion Li-Po 4s 14,8V Ni-Cd (Nirvana), Ni-MH 16,8V", 135, true, "" },
    { "RB220", "QRadioButton", "GBAutoOff", "22V - Gel Agm 24V, Lead-Acid 24V", 220, true, "" },
    { "RBAutoOffCustom", "QRadioButton", "GBAutoOff", "Non-standard", 0, true, "" },
    { "Panel2", "QWidget", "GBAutoOff", "", 0, true, "" },
    { "EValue", "QLineEdit", "Panel2", "", 0, true, "" },
    { "LUnit", "QLabel", "Panel2", " V", 0, true, "" },
    { "GBAccel", "QGroupBox", "SettingsArea", "Accelerometer", 0, true, "" },
    { "RBAccelOff", "QRadioButton", "GBAccel", "off", 0, true, "" },
    { "RBHighSens", "QRadioButton", "GBAccel", "high sensitivity", 1, true, "" },
    { "RBMidSens", "QRadioButton", "GBAccel", "medium sensitivity", 2, true, "" },
    { "RBLowSens", "QRadioButton", "GBAccel", "low sensitivity *", 3, true, "" },
    { "RBAccelCustom", "QRadioButton", "GBAccel", "Non-standard", 255, true, "" },
    { "PanelAccCustom", "QWidget", "GBAccel", "", 0, false, "" },
    { "GBSens", "QGroupBox", "PanelAccCustom", "Threshold", 0, true, "" },
    { "LValueG", "QLabel", "GBSens", "", 0, true, "" },
    { "TrackBar1", "QSlider", "GBSens", "", 0, true, "" },
    { "GBDataRate", "QGroupBox", "PanelAccCustom", "Low-pass filter cut-off frequency", 0, true,
        "" },
    { "DR50", "QRadioButton", "GBDataRate", "37", 0, true, "" },
    { "DR100", "QRadioButton", "GBDataRate", "74", 8, true, "" },
    { "DR400", "QRadioButton", "GBDataRate", "292", 16, true, "" },
    { "DR1000", "QRadioButton", "GBDataRate", "780", 24, true, "" },
    { "CBHPF", "QCheckBox", "PanelAccCustom", "High-pass filter", 0, true, "" },
    { "GBHPF", "QGroupBox", "PanelAccCustom", "Filter cut-off frequency", 0, true, "" },
    { "RBHPc0", "QRadioButton", "GBHPF", "", 0, true, "" },
    { "RBHPc1", "QRadioButton", "GBHPF", "", 1, true, "" },
    { "RBHPc2", "QRadioButton", "GBHPF", "", 2, true, "" },
    { "RBHPc3", "QRadioButton", "GBHPF", "", 3, true, "" },
    { "GBFreq1Prog", "QGroupBox", "SettingsArea", "Frequency of the function 1", 0, true, "" },
    { "RB43min", "QRadioButton", "GBFreq1Prog", "43 flashes per minute *", 1, true, "" },
    { "RB50min", "QRadioButton", "GBFreq1Prog", "50 flashes per minute", 2, true, "" },
    { "RB55min", "QRadioButton", "GBFreq1Prog", "55 flashes per minute", 3, true, "" },
    { "Panel1", "QWidget", "SettingsArea", "", 0, true, "" },
    { "BRead", "QPushButton", "Panel1", "Read the settings", 0, true,
        "Read and show settings from controller" },
    { "BWrite", "QPushButton", "Panel1", "Save", 0, true, "Write settings to controller" },
    { "CBDisableSOS", "QCheckBox", "SettingsArea", "Deactivate SOS as the function 5", 0, true,
        "" },
    { "CBOnlyNaviLights", "QCheckBox", "SettingsArea", "Only navigation lights", 0, false, "" },
    { "CBTailLight1", "QCheckBox", "SettingsArea", "Position lamp in function 1", 0, true, "" },
    { "CBTailLight2", "QCheckBox", "SettingsArea", "Position lamp as an additional function", 0,
        true, "" },
    { "LAutoStart", "QLabel", "SettingsArea",
        "Automatic activation after connecting to power supply", 0, true, "" },
    { "CBAutoStart", "QComboBox", "SettingsArea", "", 0, true, "" },
    { "LLang", "QLabel", "SettingsArea", "Language:", 0, true, "" },
    { "CBLang", "QComboBox", "SettingsArea", "", 0, true, "" },
    { "LDefaultSettings", "QLabel", "SettingsArea", "* - Default", 0, true, "" },
    { "LWorkTime", "QLabel", "SettingsArea", "Working time", 0, true, "" },
    { "CBGroundConnected", "QCheckBox", "SettingsArea", "Groud always connected", 0, false, "" },
    { "GBCurrents", "QGroupBox", "SettingsArea", "Current adjust", 0, true, "" },
    { "L1", "QLabel", "GBCurrents", "Flash", 0, true, "" },
    { "TB1", "QSlider", "GBCurrents", "", 0, true, "" },
    { "Lvalue1", "QLabel", "GBCurrents", "0,0A", 0, true, "" },
    { "L2", "QLabel", "GBCurrents", "Flashlight", 0, true, "" },
    { "TB2", "QSlider", "GBCurrents", "", 0, true, "" },
    { "Lvalue2", "QLabel", "GBCurrents", "0,00A", 0, true, "" },
    { "L3", "QLabel", "GBCurrents", "Position lamp", 0, true, "" },
    { "TB3", "QSlider", "GBCurrents", "", 0, true, "" },
    { "Lvalue3", "QLabel", "GBCurrents", "0,00A", 0, true, "" },
    { "Memo1", "QPlainTextEdit", "SettingsArea", "", 0, false, "" },
    { "Image1", "QLabel", "TFMain", "", 0, true, "" },
};

QString captionOf(const QObject *control)
{
    if (auto *button = qobject_cast<const QAbstractButton *>(control))
        return button->text();
    if (auto *group = qobject_cast<const QGroupBox *>(control))
        return group->title();
    if (auto *label = qobject_cast<const QLabel *>(control))
        return label->text();
    if (auto *edit = qobject_cast<const QLineEdit *>(control))
        return edit->text();
    if (auto *memo = qobject_cast<const QPlainTextEdit *>(control))
        return memo->toPlainText();
    return QString();
}

// The window's own controls (uic names them all), without Qt's internals.
QList<QWidget *> namedControls(QWidget *window)
{
    QList<QWidget *> found;
    for (QWidget *child : window->findChildren<QWidget *>()) {
        if (!child->isWindow() && !child->objectName().isEmpty()
            && !child->objectName().startsWith(QLatin1String("qt_")))
            found << child;
    }
    return found;
}

// A point of `widget` that no child covers.
QPoint bareSpot(QWidget *widget)
{
    for (int y = widget->height() - 3; y > 2; y -= 2)
        for (int x = widget->width() - 3; x > 2; x -= 2)
            if (!widget->childAt(x, y))
                return QPoint(x, y);
    return QPoint(-1, -1);
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void controls_data();
    void controls();
    void nonVisualParts();
    void everyCatalogTextReachesTheWindow_data();
    void everyCatalogTextReachesTheWindow();
    void startState();
    void layout_data();
    void layout();
    void doubleClick_data();
    void doubleClick();
    void readWhileNotConnected();
    void logShowsNothing();
    void repaintPacer();

private:
    // One untouched window serves the whole control table.
    std::unique_ptr<AppWindows> fresh;
};

void TestMainWindow::initTestCase()
{
    fresh = std::make_unique<AppWindows>();
}

void TestMainWindow::cleanupTestCase()
{
    fresh.reset();
}

void TestMainWindow::controls_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("tag");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("hint");
    for (const ControlRow &row : controlTable)
        QTest::newRow(row.name) << QString::fromLatin1(row.kind) << QString::fromLatin1(row.parent)
                                << QString::fromUtf8(row.caption) << row.tag << row.shown
                                << QString::fromUtf8(row.hint);
}

void TestMainWindow::controls()
{
    QFETCH(QString, kind);
    QFETCH(QString, parent);
    QFETCH(QString, caption);
    QFETCH(int, tag);
    QFETCH(bool, shown);
    QFETCH(QString, hint);

    QWidget *control
        = fresh->main->findChild<QWidget *>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(control);
    QCOMPARE(QString::fromLatin1(control->metaObject()->className()), kind);
    QVERIFY(control->parentWidget());
    QCOMPARE(control->parentWidget()->objectName(), parent);
    // The threshold and current texts are filled at start-up from their bars
    // (the setting-control tests check them); the others keep their design text.
    const QStringList filledAtStart = { QStringLiteral("LValueG"), QStringLiteral("Lvalue1"),
        QStringLiteral("Lvalue2"), QStringLiteral("Lvalue3") };
    if (!filledAtStart.contains(control->objectName()))
        QCOMPARE(Mnemonics::strip(captionOf(control)), caption);
    QCOMPARE(Tag(control), tag);
    QCOMPARE(!control->isHidden(), shown);
    // The catalog's hint first; what follows says why it is not offered.
    if (!hint.isEmpty())
        QCOMPARE(control->toolTip().section(QLatin1Char('\n'), 0, 0), hint);

    // What the user sees before touching anything.
    if (auto *radio = qobject_cast<QRadioButton *>(control))
        QVERIFY(!radio->isChecked());
    if (auto *box = qobject_cast<QCheckBox *>(control))
        QCOMPARE(box->isChecked(), control->objectName() == QLatin1String("CBHPF"));
    if (auto *bar = qobject_cast<QSlider *>(control)) {
        QCOMPARE(bar->value(), 0);
        QCOMPARE(bar->orientation(), Qt::Horizontal);
        QVERIFY(bar->tickPosition() != QSlider::NoTicks);
    }
    if (auto *list = qobject_cast<QComboBox *>(control))
        QVERIFY(!list->isEditable()); // a drop-down list, no free text
}

void TestMainWindow::nonVisualParts()
{
    AppWindows app;
    MainWindow *window = app.main.get();
    Ui::MainWindow *ui = window->ui.get();

    // The threshold bar and the current bars.
    QCOMPARE(ui->TrackBar1->minimum(), 0);
    QCOMPARE(ui->TrackBar1->maximum(), 24);
    QVERIFY(ui->LValueG->minimumWidth() >= 40);
    for (QSlider *bar : { ui->TB1, ui->TB2, ui->TB3 }) {
        QCOMPARE(bar->tickPosition(), QSlider::TicksAbove);
        QVERIFY(bar->minimumWidth() >= 150);
    }

    // The context menu of the current group, with its one item.
    QMenu *menu = window->findChild<QMenu *>(QStringLiteral("PopupMenu1"));
    QVERIFY(menu);
    QCOMPARE(menu->parentWidget(), window);
    QCOMPARE(menu->actions().size(), 1);
    QCOMPARE(menu->actions().first()->objectName(), QStringLiteral("MIDefaultCurrents"));
    QCOMPARE(menu->actions().first()->text(), QStringLiteral("Restore default currents"));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QContextMenuEvent request(
        QContextMenuEvent::Mouse, QPoint(5, 5), ui->GBCurrents->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(ui->GBCurrents, &request);
    QTRY_VERIFY(menu->isVisible());
    menu->hide();

    // The session's port, closed and without a device; its keep-alive and
    // the closing timer, stopped.
    QVERIFY(!window->session()->isLinkActive());
    QCOMPARE(window->session()->device(), QString());
    QVERIFY(!window->session()->keepAliveActive());
    QCOMPARE(ControllerLink::KeepAliveMs, 15000);
    auto *closing = window->findChild<QTimer *>(QStringLiteral("TClose"));
    QVERIFY(closing);
    QCOMPARE(closing->interval(), 100);
    QVERIFY(!closing->isActive());
}

void TestMainWindow::everyCatalogTextReachesTheWindow_data()
{
    QTest::addColumn<QString>("code");
    for (const char *code : { "en", "fr", "pl", "es", "de" })
        QTest::newRow(code) << QString::fromLatin1(code);
}

// Every window text of a catalog names a part of the real window and lands
// in it: a renamed control or class can never drop a translation silently.
void TestMainWindow::everyCatalogTextReachesTheWindow()
{
    QFETCH(QString, code);
    PoCatalog catalog;
    QVERIFY(LoadCatalogResource(QStringLiteral("Ardenta.") + code, &catalog));
    AppWindows app;
    QWidget *window = app.main.get();
    QVERIFY(Localizer::ApplyWindowTexts(window, catalog));

    const QString prefix = QLatin1String(Localizer::WindowKeyPrefix);
    int checked = 0;
    for (const PoEntry &entry : catalog.entries()) {
        if (!entry.reference.startsWith(prefix))
            continue;
        const QStringList parts = entry.reference.mid(prefix.size()).split(QLatin1Char('.'));
        QObject *target = window;
        if (parts.size() == 2) {
            const QList<QObject *> owned = window->findChildren<QObject *>();
            const auto it = std::find_if(owned.begin(), owned.end(), [&](QObject *o) {
                return o->objectName().compare(parts.first(), Qt::CaseInsensitive) == 0;
            });
            QVERIFY2(it != owned.end(), qPrintable(entry.reference));
            target = *it;
        }
        const char *property = "toolTip";
        if (parts.last() == QLatin1String("caption")) {
            property = target == window             ? "windowTitle"
                : qobject_cast<QGroupBox *>(target) ? "title"
                                                    : "text";
        }
        QVERIFY2(target->property(property).isValid(), qPrintable(entry.reference));
        if (!entry.msgstr.isEmpty())
            QCOMPARE(target->property(property).toString(), entry.msgstr);
        ++checked;
    }
    QCOMPARE(checked, 48); // every window text of the catalog
}

void TestMainWindow::startState()
{
    AppWindows app;
    MainWindow *window = app.main.get();
    Ui::MainWindow *ui = window->ui.get();

    QCOMPARE(window->ControllerModel, 1);
    QCOMPARE(window->windowTitle(), QStringLiteral("Quellin Configurator LX-710 v1.1"));
    QCOMPARE(window->font().pixelSize(), 16);

    // Model 1: the current group, no navigation-lights box.
    QVERIFY(ui->GBCurrents->isVisibleTo(window));
    QVERIFY(!ui->CBOnlyNaviLights->isVisibleTo(window));
    QVERIFY(!ui->CBGroundConnected->isVisibleTo(window));
    QVERIFY(!ui->Memo1->isVisibleTo(window));
    QVERIFY(!ui->GBSens->isVisibleTo(window)); // inside the hidden custom panel
    const double currentMin[3] = { 4.0, 0.6, 0.35 };
    const double currentMax[3] = { 6.5, 1.3, 0.7 };
    for (int bar = 0; bar < 3; ++bar) {
        QCOMPARE(window->CurrentMin[bar], currentMin[bar]);
        QCOMPARE(window->CurrentMax[bar], currentMax[bar]);
    }

    // The five languages in the order of their codes en, fr, pl, es, de.
    QStringList languages;
    for (int i = 0; i < ui->CBLang->count(); ++i)
        languages << ui->CBLang->itemText(i);
    QCOMPARE(languages,
        QStringList({ QStringLiteral("English"), QStringLiteral("French"), QStringLiteral("Polish"),
            QStringLiteral("Spanish"), QStringLiteral("German") }));
    // The automatic-activation choices, none selected yet.
    QCOMPARE(ui->CBAutoStart->count(), 6);
    QCOMPARE(ui->CBAutoStart->currentIndex(), -1);

    // The radio-button lists the settings code walks, in their order.
    auto names = [](const QList<QRadioButton *> &buttons) {
        QStringList result;
        for (QRadioButton *button : buttons)
            result << button->objectName();
        return result.join(QLatin1Char(' '));
    };
    QCOMPARE(names(window->AutoOffButtons), QStringLiteral("RBAutoOffOff RB105 RB110 RB135 RB220"));
    QCOMPARE(names(window->AccelButtons),
        QStringLiteral("RBAccelOff RBHighSens RBMidSens RBLowSens RBAccelCustom"));
    QCOMPARE(names(window->DataRateButtons), QStringLiteral("DR50 DR100 DR400 DR1000"));
    QCOMPARE(names(window->HPFButtons), QStringLiteral("RBHPc0 RBHPc1 RBHPc2 RBHPc3"));
    QCOMPARE(names(window->Freq1Buttons), QStringLiteral("RB43min RB50min RB55min"));

    QVERIFY(!window->session()->isStopped());
}

void TestMainWindow::layout_data()
{
    QTest::addColumn<bool>("customPanel");
    QTest::addColumn<bool>("longTexts");
    QTest::newRow("as designed") << false << false;
    QTest::newRow("custom accelerometer panel") << true << false;
    QTest::newRow("longer translations") << false << true;
    QTest::newRow("longer translations, custom panel") << true << true;
}

void TestMainWindow::layout()
{
    QFETCH(bool, customPanel);
    QFETCH(bool, longTexts);

    AppWindows app;
    MainWindow *window = app.main.get();
    Ui::MainWindow *ui = window->ui.get();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QSize designed = ui->SettingsArea->size();

    // Opens centred on its screen (give or take the frame, which the window
    // system may add after the window has been placed).
    const QPoint offCentre
        = window->frameGeometry().center() - window->screen()->availableGeometry().center();
    QVERIFY2(offCentre.manhattanLength() <= 8,
        qPrintable(QStringLiteral("%1, %2").arg(offCentre.x()).arg(offCentre.y())));

    if (customPanel)
        ui->PanelAccCustom->show();
    if (longTexts) {
        // Translations run longer than English: every caption grows.
        const QString longer = QStringLiteral(" Übersetzungsverlängerung");
        for (QWidget *control : namedControls(window)) {
            if (auto *button = qobject_cast<QAbstractButton *>(control))
                button->setText(button->text() + longer);
            else if (auto *group = qobject_cast<QGroupBox *>(control))
                group->setTitle(group->title() + longer);
            else if (auto *label = qobject_cast<QLabel *>(control); label && label != ui->Image1)
                label->setText(label->text() + longer);
        }
    }
    // The settings follow their contents (the window scrolls them where
    // the screen has no room).
    if (customPanel)
        QTRY_VERIFY(ui->SettingsArea->height() > designed.height());
    if (longTexts)
        QTRY_VERIFY(ui->SettingsArea->width() > designed.width());
    for (int round = 0; round < 10; ++round) // nested layouts settle one level per round
        QCoreApplication::sendPostedEvents();
    QVERIFY(ui->SettingsArea->width() >= ui->SettingsArea->sizeHint().width());
    QVERIFY(ui->SettingsArea->height() >= ui->SettingsArea->sizeHint().height());

    // The logo, whole and proportional, in the bottom-right corner.
    QCOMPARE(ui->Image1->size(), QSize(138, 60));
    QCOMPARE(ui->Image1->pixmap().size(), QSize(138, 60));
    QCOMPARE(ui->Image1->pos(), QPoint(window->width() - 138 - 8, window->height() - 60 - 4));

    for (QWidget *control : namedControls(window)) {
        if (!control->isVisibleTo(window))
            continue;
        const QByteArray name = control->objectName().toLatin1();
        if (control == ui->SettingsArea)
            continue; // scrolls inside its viewport
        // Inside its parent...
        QVERIFY2(control->parentWidget()->rect().contains(control->geometry()), name);
        // ...large enough for its whole text...
        auto *label = qobject_cast<QLabel *>(control);
        if (label && label->wordWrap()) {
            QVERIFY2(label->height() >= label->heightForWidth(label->width()), name);
        } else if (label || qobject_cast<QAbstractButton *>(control)) {
            QVERIFY2(control->width() >= control->sizeHint().width(), name);
            QVERIFY2(control->height() >= control->sizeHint().height(), name);
        } else {
            QVERIFY2(control->width() >= control->minimumSizeHint().width(), name);
            QVERIFY2(control->height() >= control->minimumSizeHint().height(), name);
        }
        // A list that fits itself to its items resizes itself to its size hint
        // a moment after they change; any other width from the layout would
        // make it jump after the window is shown.
        if (auto *list = qobject_cast<QComboBox *>(control))
            QCOMPARE(list->size(), list->sizeHint());
        // ...and clear of its visible siblings.
        for (QWidget *other : namedControls(window)) {
            if (other != control && other->parentWidget() == control->parentWidget()
                && other->isVisibleTo(window))
                QVERIFY2(!control->geometry().intersects(other->geometry()),
                    name + " overlaps " + other->objectName().toLatin1());
        }
    }
}

void TestMainWindow::doubleClick_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("showsSizes");
    QTest::addColumn<bool>("frameless");
    QTest::newRow("window background") << QStringLiteral("TFMain") << true << false;
    QTest::newRow("background, no frame") << QStringLiteral("TFMain") << true << true;
    QTest::newRow("label") << QStringLiteral("LLang") << false << false;
    QTest::newRow("group box") << QStringLiteral("GBAutoOff") << false << false;
    QTest::newRow("panel") << QStringLiteral("Panel1") << false << false;
    QTest::newRow("logo") << QStringLiteral("Image1") << false << false;
    QTest::newRow("button") << QStringLiteral("BWrite") << false << false;
}

void TestMainWindow::doubleClick()
{
    QFETCH(QString, target);
    QFETCH(bool, showsSizes);
    QFETCH(bool, frameless);

    AppWindows app;
    MainWindow *window = app.main.get();
    window->setWindowFlag(Qt::FramelessWindowHint, frameless);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QWidget *widget
        = target == QLatin1String("TFMain") ? window : window->findChild<QWidget *>(target);
    QVERIFY(widget);
    const QPoint spot = target == QLatin1String("Image1") || target == QLatin1String("BWrite")
        ? widget->rect().center()
        : bareSpot(widget);
    QVERIFY(widget->rect().contains(spot));

    QString shown;
    ModalWatcher watcher([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        shown = box ? box->text() : QStringLiteral("<not a message box>");
        modal->close();
    });
    QTest::mouseDClick(widget, Qt::LeftButton, Qt::NoModifier, spot);

    if (!showsSizes) {
        // The box opens at once when it opens at all.
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QCOMPARE(watcher.seen, 0);
        return;
    }
    QTRY_COMPARE(watcher.seen, 1);
    // The offscreen platform puts a frame of 2 pixels on every side of a
    // window that has one: the outer size is the client size plus that frame.
    const int frame = frameless ? 0 : 2;
    QCOMPARE(window->windowHandle()->frameMargins(), QMargins(frame, frame, frame, frame));
    const QSize client = window->size();
    QCOMPARE(shown,
        QStringLiteral("%1 x %2 %3 x %4")
            .arg(client.width() + 2 * frame)
            .arg(client.height() + 2 * frame)
            .arg(client.width())
            .arg(client.height()));
}

void TestMainWindow::readWhileNotConnected()
{
    AppWindows app;
    MainWindow *window = app.main.get();
    Ui::MainWindow *ui = window->ui.get();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));

    // No controller found: a read asked for finds no port. The bar stands
    // where an earlier exchange left it.
    theWaitWindow->ProgressBar1->setValue(50);

    // Not offered: the button, its menu item and F5 do nothing, and say why.
    const QString reason = QStringLiteral("No controller connected");
    QVERIFY(!ui->BRead->isEnabled());
    QVERIFY(!ui->BWrite->isEnabled());
    QVERIFY(ui->BRead->toolTip().endsWith(reason));
    QVERIFY(!window->Menus->actions.read->isEnabled());
    QTest::mouseClick(ui->BRead, Qt::LeftButton);
    QTest::keyClick(window, Qt::Key_F5);
    QCoreApplication::processEvents();
    QVERIFY(!window->ExchangeRunning());
    QVERIFY(!theMessageWindow->isVisible());

    // A read asked for all the same (the controller went just before).
    QString message;
    int barDuringMessage = -1;
    bool waitShown = true;
    ModalWatcher watcher([&](QWidget *modal) {
        QCOMPARE(modal, theMessageWindow);
        message = theMessageWindow->LError->text();
        barDuringMessage = theWaitWindow->ProgressBar1->value();
        waitShown = theWaitWindow->isVisible();
        QTest::mouseClick(theMessageWindow->BOk, Qt::LeftButton);
    });
    window->ReadData();

    QTRY_COMPARE(watcher.seen, 1);
    QCOMPARE(message, QStringLiteral("Not connected"));
    QCOMPARE(barDuringMessage, 0);
    QVERIFY(!waitShown);
    QVERIFY(!theMessageWindow->isVisible());
    // Still no link: the bare title, and the search goes on.
    QTRY_COMPARE(window->windowTitle(), QStringLiteral("Quellin Configurator LX-710 v1.1"));
    QVERIFY(!window->session()->keepAliveActive());
    QCOMPARE(window->session()->device(), QString());
    QCOMPARE(window->session()->settingsLayout(), 0);
    // The exchange's end comes after the message, on one of the next turns.
    QTRY_VERIFY(!window->ExchangeRunning());
}

void TestMainWindow::logShowsNothing()
{
    AppWindows app;
    MainWindow *window = app.main.get();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // The search has told its state on the status line, and layout requests
    // still pending settle first.
    auto *statusLine = window->findChild<StatusLine *>(QStringLiteral("LStatus"));
    QVERIFY(statusLine);
    QTRY_VERIFY(!statusLine->text().isEmpty());
    QImage before = window->grab().toImage();
    for (int settled = 0; settled < 3;) {
        QCoreApplication::processEvents();
        const QImage now = window->grab().toImage();
        settled = now == before ? settled + 1 : 0;
        before = now;
    }
    const QString title = window->windowTitle();

    window->Log(QStringLiteral("COM: V1.1") + QChar(0) + QStringLiteral("\n"));
    window->ShowSearchStatus(QStringLiteral("Probing /dev/ttyUSB0"));
    QCoreApplication::processEvents();

    QCOMPARE(window->windowTitle(), title);
    QVERIFY(window->ui->Memo1->toPlainText().isEmpty());
    QVERIFY(!window->ui->Memo1->isVisibleTo(window));
    QVERIFY(!theMessageWindow->isVisible());
    QCOMPARE(window->grab().toImage(), before);
}

void TestMainWindow::repaintPacer()
{
    QWidget window;
    auto *first = new QWidget(&window);
    auto *second = new QWidget(&window);
    auto *third = new QWidget(&window);
    auto *other = new QWidget(&window);
    RepaintPacer pacer({ { first }, { second, third } }, &window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto paints = [&] {
        return QList<bool>({ first->updatesEnabled(), second->updatesEnabled(),
            third->updatesEnabled(), other->updatesEnabled() });
    };

    // Held parts stay held until released; a widget not given is untouched.
    pacer.hold();
    QCOMPARE(paints(), QList<bool>({ false, false, false, true }));
    QTest::qWait(20);
    QCOMPARE(paints(), QList<bool>({ false, false, false, true }));

    // A hold in the middle of a release holds the released parts again, and
    // the next release gives back every part, a widget gone meanwhile too.
    pacer.release();
    QTRY_VERIFY(first->updatesEnabled());
    pacer.hold();
    QCOMPARE(paints(), QList<bool>({ false, false, false, true }));
    delete third;
    pacer.release();
    QTRY_VERIFY(!pacer.pending());
    QVERIFY(first->updatesEnabled());
    QVERIFY(second->updatesEnabled());

    // Parts still held wait for the first paint of a window that comes up
    // at the same moment...
    QWidget coming;
    pacer.hold();
    pacer.release();
    pacer.waitForPaintOf(&coming);
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
    QVERIFY(!first->updatesEnabled());
    coming.show();
    QVERIFY(QTest::qWaitForWindowExposed(&coming));
    QTRY_VERIFY(!pacer.pending());
    QVERIFY(first->updatesEnabled());
    // ...and not for ever: a window that never paints holds them a moment.
    QWidget hidden;
    pacer.hold();
    pacer.release();
    pacer.waitForPaintOf(&hidden);
    QTRY_VERIFY_WITH_TIMEOUT(!pacer.pending(), 2000);
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
