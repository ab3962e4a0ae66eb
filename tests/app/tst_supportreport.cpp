// "Save a support report…": the report's text from the facts the window
// hands it, and the real window writing it: its action opens a window-modal
// file dialog, the file then holds the versions, the ports, the settings as
// read and as edited and the wire log's lines of the session; a folder that
// that takes no file is said in the error window. A link dropped for what
// its peer sent is named so on the status line. The controller runs in
// process on the virtual clock.
#include "AppWindows.h"
#include "InProcessController.h"
#include "Mnemonics.h"
#include "SettingsFile.h"
#include "SettingsMap.h"
#include "StatusLine.h"
#include "SupportReport.h"
#include "ui_main.h"

#include <QAction>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "VirtualTime.h"

namespace
{

// The real window connected to the demo controller, in process, with a data
// folder of its own; the connection's read is over.
struct ConnectedWindow {
    InProcessController sim { *TestSupport::virtualClock() };
    QTemporaryDir scratch;
    std::unique_ptr<AppWindows> app;

    bool start()
    {
        if (!sim.start() || !scratch.isValid())
            return false;
        sim.loadMemoryFile(QStringLiteral(QUELLIN_SIM_DEMO_MEMORY));
        qputenv("QUELLIN_PORTS", sim.portPath().toLocal8Bit());
        qputenv("XDG_DATA_HOME", scratch.filePath(QStringLiteral("data")).toLocal8Bit());
        app = std::make_unique<AppWindows>();
        MainWindow *window = app->main.get();
        window->show();
        return QTest::qWaitForWindowExposed(window)
            && TestSupport::waitUntil(
                [window] {
                    return window->session()->isLinkActive() && !window->ExchangeRunning()
                        && window->ui->BRead->isEnabled() && window->ui->BWrite->isEnabled();
                },
                30000);
    }
};

} // namespace

class TestSupportReport : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { TestSupport::useVirtualClock(); }
    void textFromTheFacts();
    void windowWritesTheReport();
    void droppedLinkIsNamed_data();
    void droppedLinkIsNamed();
};

void TestSupportReport::textFromTheFacts()
{
    SupportReport report;
    report.see(
        SearchState { SearchState::Searching, {}, { "/dev/ttyUSB0", "/dev/ttyUSB1" }, {}, {} });
    report.see(SearchState { SearchState::Busy, "/dev/ttyUSB1", {}, "minicom (PID 77)", {} });
    report.see(SearchState { SearchState::Connected, "/dev/ttyUSB0", {}, "V1.1", "QL0724012AFF" });
    report.see(SearchState { SearchState::Probing, "rfc2217://bench:4001", {}, {}, {} });
    report.see(SearchState { SearchState::Searching, {}, { "/dev/ttyUSB0" }, {}, {} });

    SupportReport::Settings settings;
    settings.read.layout = 2;
    settings.read.set(SettingsMap::OffsetThreshold, 64);
    settings.edited = settings.read;
    settings.edited.set(SettingsMap::OffsetThreshold, 127);
    const SupportReport::System system { "quellin-configurator 9.9", "6.4.2", "6.4.0",
        "Debian GNU/Linux 12", "linux 6.1", "x86_64" };
    const QDateTime at(QDate(2027, 1, 3), QTime(18, 41, 16, 7), Qt::UTC);
    const QByteArray text = report.text(system, settings,
        { "2027-01-03T18:41:15.000Z /dev/ttyUSB0 > V",
            "2027-01-03T18:41:15.001Z /dev/ttyUSB0 < V1.1\\n" },
        12, at);
    const QList<QByteArray> lines = text.split('\n');

    QCOMPARE(lines.at(0), QByteArray("Quellin Configurator support report"));
    QCOMPARE(lines.at(1), QByteArray("Written: 2027-01-03T18:41:16.007Z"));
    for (const QByteArray &line : { QByteArray("Program: quellin-configurator 9.9"),
             QByteArray("Qt: 6.4.2 (built with 6.4.0)"),
             QByteArray("Operating system: Debian GNU/Linux 12"), QByteArray("Kernel: linux 6.1"),
             QByteArray("Architecture: x86_64"),
             // Each port with its last state, in the order first seen.
             QByteArray("/dev/ttyUSB0: connected - Connected to the controller on /dev/ttyUSB0: "
                        "V1.1, serial number QL0724012AFF"),
             QByteArray("/dev/ttyUSB1: in use (not in the last pass) - /dev/ttyUSB1 is in use by "
                        "minicom (PID 77)"),
             QByteArray("rfc2217://bench:4001: probing (not in the last pass) - Asking "
                        "rfc2217://bench:4001 for the controller"),
             QByteArray("Serial number: QL0724012AFF"),
             QByteArray("accelerometer_threshold: read 64, edited 127  (differs)"),
             QByteArray("(12 earlier lines not kept)") })
        QVERIFY2(lines.contains(line), line.constData());
    // The wire log last, oldest first.
    QCOMPARE(lines.mid(lines.size() - 3),
        (QList<QByteArray> { "2027-01-03T18:41:15.000Z /dev/ttyUSB0 > V",
            "2027-01-03T18:41:15.001Z /dev/ttyUSB0 < V1.1\\n", "" }));
    // Settings the image leaves out are told as missing, not as values.
    QVERIFY(lines.contains("activation: read -, edited -"));
}

void TestSupportReport::windowWritesTheReport()
{
    ConnectedWindow connected;
    QVERIFY(connected.start());
    InProcessController &sim = connected.sim;
    QTemporaryDir &scratch = connected.scratch;
    MainWindow *window = connected.app->main.get();
    QVERIFY(!window->ui->CBDisableSOS->isChecked());
    // An edit not saved: the report tells it apart from what was read.
    window->ui->CBDisableSOS->setChecked(true);

    QAction *action = window->supportReportAction();
    QVERIFY(action);
    QCOMPARE(Mnemonics::strip(action->text()), QStringLiteral("Save a support report…"));
    const auto reportTo = [&](const QString &path) -> QFileDialog * {
        action->trigger();
        QFileDialog *dialog = nullptr;
        for (QFileDialog *d :
            window->findChildren<QFileDialog *>(QStringLiteral("SupportReportDialog")))
            if (d->isVisible())
                dialog = d;
        if (!dialog || dialog->windowModality() != Qt::WindowModal)
            return nullptr;
        // Typed in and confirmed, as the user does.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!name)
            return nullptr;
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
        return dialog;
    };
    const QString path = scratch.filePath(QStringLiteral("support.txt"));
    QVERIFY(reportTo(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    const QByteArray port = sim.portPath().toUtf8();
    QVERIFY(lines.contains("Qt: " + QByteArray(qVersion()) + " (built with " QT_VERSION_STR ")"));
    QVERIFY(lines.contains("Serial number: QL0724012AFF"));
    QVERIFY(lines.contains("sos_disabled: read false, edited true  (differs)"));
    QVERIFY(lines.contains("accelerometer_threshold: read 127, edited 127"));
    // The session's bytes, from the search's probe on.
    const auto has = [&](const QByteArray &end) {
        return std::any_of(lines.begin(), lines.end(),
            [&](const QByteArray &l) { return l.endsWith(' ' + port + end); });
    };
    QVERIFY(has(" ! opened for the probe"));
    QVERIFY(has(" > V"));
    QVERIFY(has(" < V1.1\\n"));
    QVERIFY(has(" < A:0014OK\\n"));
    QVERIFY(has(" > X"));

    // A folder that takes no file (not even for root): said, nothing written.
    const QString nowhere = QStringLiteral("/proc/quellin-support.txt");
    QVERIFY(reportTo(nowhere));
    QTRY_VERIFY(theMessageWindow->isVisible());
    QVERIFY2(theMessageWindow->LError->text().startsWith(
                 QStringLiteral("The support report could not be saved to ") + nowhere + ": "),
        qPrintable(theMessageWindow->LError->text()));
    QTest::mouseClick(theMessageWindow->BOk, Qt::LeftButton);
    QVERIFY(!QFile::exists(nowhere));
}

void TestSupportReport::droppedLinkIsNamed_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("read") << false;
    QTest::newRow("save") << true;
}

void TestSupportReport::droppedLinkIsNamed()
{
    QFETCH(bool, save);
    ConnectedWindow connected;
    QVERIFY(connected.start());
    InProcessController &sim = connected.sim;
    MainWindow *window = connected.app->main.get();
    auto *line = window->findChild<StatusLine *>(QStringLiteral("LStatus"));
    QVERIFY(line);

    // The next read (or a save's read-back) is answered with more than any
    // reply holds.
    if (save) {
        QRadioButton *other
            = window->ui->RB55min->isChecked() ? window->ui->RB50min : window->ui->RB55min;
        // On its mark: the button is wider than its text.
        QTest::mouseClick(other, Qt::LeftButton, Qt::NoModifier, QPoint(8, other->height() / 2));
        QTRY_VERIFY(other->isChecked());
    }
    sim.setReplyFilter([](const QByteArray &command, const QByteArray &reply) {
        return command == "R" ? QByteArray(5000, 'x') : reply;
    });
    QTest::mouseClick(save ? window->ui->BWrite : window->ui->BRead, Qt::LeftButton);
    const QString why = sim.portPath()
        + QStringLiteral(" sent more than 4096 bytes without a pause: no reply of the controller "
                         "is that long");
    const QString dropped
        = QStringLiteral("Link to the controller on %1 dropped (%2): searching again")
              .arg(sim.portPath(), why);
    QTRY_COMPARE_WITH_TIMEOUT(line->fullText(), dropped, 30000);
    // The failure in the error window says why, also once the status line
    // has moved on.
    QTRY_VERIFY(theMessageWindow->isVisible());
    const QString message = theMessageWindow->LError->text();
    if (save)
        QVERIFY2(message.startsWith(QStringLiteral("Write error")), qPrintable(message));
    QVERIFY2(message.endsWith(
                 QStringLiteral("\n\nThe link to the controller was dropped: %1.").arg(why)),
        qPrintable(message));
    QTest::mouseClick(theMessageWindow->BOk, Qt::LeftButton);
}

QTEST_MAIN(TestSupportReport)
#include "tst_supportreport.moc"
