// The status line of the real main window against simulated controllers:
// every state with its text, in English and in German (chosen in the
// window's language box); a refused controller's port left closed while a
// good one is found, and probed once more after it was plugged in again.
// The controllers run in process on the virtual clock. Built with
// QUELLIN_WIRE_SPEED, they run on pseudo-terminals at wire speed, which also
// shows a port that another program holds or that this user may not open:
// those need a real local port and its file permissions.
#include "AppWindows.h"
#include "ControllerSimulator.h"
#include "FeatureTexts.h"
#include "InProcessController.h"
#include "StatusLine.h"
#include "WireFixtures.h"
#include "ui_main.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <vector>

#include "VirtualTime.h"

#ifdef QUELLIN_WIRE_SPEED
#include "NoFileAccessOverride.h"

#include <QFile>
#include <QSerialPort>
#include <sys/stat.h>

using SimulatedController = ControllerSimulator;
#else
using SimulatedController = InProcessController;
#endif

namespace
{

// The texts as the catalogs have them; %1.. stand for the values.
QString expected(const QString &language, const char *name, const QStringList &values = {})
{
    static const QHash<QString, QPair<QString, QString>> texts {
        { QStringLiteral("noports"),
            { QStringLiteral("Searching for the controller: no serial port found"),
                QStringLiteral(
                    "Suche nach dem Controller: keine serielle Schnittstelle gefunden") } },
        { QStringLiteral("searching"),
            { QStringLiteral("Searching for the controller on %1"),
                QStringLiteral("Suche nach dem Controller an %1") } },
        { QStringLiteral("probing"),
            { QStringLiteral("Asking %1 for the controller"),
                QStringLiteral("Frage an %1, ob der Controller dort ist") } },
        { QStringLiteral("connected"),
            { QStringLiteral("Connected to the controller on %1: %2, serial number %3"),
                QStringLiteral("Mit dem Controller an %1 verbunden: %2, Seriennummer %3") } },
        { QStringLiteral("refused"),
            { QStringLiteral("Controller on %1 refused: settings layout %2 is not supported: "
                             "this program needs an update"),
                QStringLiteral("Controller an %1 abgelehnt: Einstellungs-Layout %2 wird nicht "
                               "unterstützt: dieses Programm braucht ein Update") } },
        { QStringLiteral("nopermission"),
            { QStringLiteral("No permission to open %1: add your user to the dialout group and "
                             "log in again"),
                QStringLiteral("Keine Berechtigung, %1 zu öffnen: fügen Sie Ihren Benutzer der "
                               "Gruppe dialout hinzu und melden Sie sich neu an") } },
        { QStringLiteral("busy"),
            { QStringLiteral("%1 is in use by another program"),
                QStringLiteral("%1 wird von einem anderen Programm benutzt") } },
        { QStringLiteral("linklost"),
            { QStringLiteral("Link to the controller on %1 lost: searching again"),
                QStringLiteral("Verbindung zum Controller an %1 verloren: erneute Suche") } },
    };
    const auto entry = texts.value(QString::fromLatin1(name));
    QString text = language == QLatin1String("de") ? entry.second : entry.first;
    for (const QString &value : values)
        text = text.arg(value);
    return text;
}

} // namespace

class TestStatusLine : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void searchingAndProbing_data() { languages(); }
    void searchingAndProbing();
    void connectedAndLost_data() { languages(); }
    void connectedAndLost();
    void refusedThenGoodOne_data() { languages(); }
    void refusedThenGoodOne();
    void readByAssistiveTechnology();

private:
    void languages();
    // A controller, not yet plugged in, whose port is named after `name`
    // (on a pseudo-terminal) or is one of its own (in process).
    SimulatedController *addSim(const QString &name, int layout = 2);
    // Starts the window searching `ports`, in `language`.
    void startWindow(const QStringList &ports, const QString &language);
    QString shown() const { return line ? line->text() : QString(); }
    // Connected, the settings read, nothing under way.
    bool idle() const
    {
        MainWindow *window = app->main.get();
        return !window->ExchangeRunning() && window->session()->isLinkActive()
            && !theWaitWindow->isVisible();
    }

    void closeMessage();

#ifdef QUELLIN_WIRE_SPEED
    bool permissionsHold = false;
#endif
    std::unique_ptr<QTemporaryDir> dir;
    std::vector<std::unique_ptr<SimulatedController>> sims;
    std::unique_ptr<AppWindows> app;
    StatusLine *line = nullptr;
    QStringList messages;
    int closeStep = 0;

#ifdef QUELLIN_WIRE_SPEED
private slots:
    // Only a real local port can be held elsewhere or closed to this user.
    void busyAndNoPermission_data();
    void busyAndNoPermission();
#endif
};

void TestStatusLine::initTestCase()
{
#ifdef QUELLIN_WIRE_SPEED
    // As root the file permissions would not stop the search's open; the
    // session's threads, started later, inherit this.
    permissionsHold = geteuid() != 0 || DropFileAccessOverride();
#else
    TestSupport::useVirtualClock();
#endif
}

void TestStatusLine::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    messages.clear();
    // Every wait of the test runs it: on the virtual clock a message is
    // answered before time moves on.
    closeStep = TestSupport::addWaitStep([this] { closeMessage(); });
}

void TestStatusLine::closeMessage()
{
    // The refusal's message is closed as the user would.
    if (theMessageWindow && QApplication::activeModalWidget() == theMessageWindow) {
        messages << theMessageWindow->LError->text();
        QTest::mouseClick(theMessageWindow->BOk, Qt::LeftButton);
    }
}

void TestStatusLine::cleanup()
{
    TestSupport::removeWaitStep(closeStep);
    app.reset(); // the window's port closes before the controllers go
    line = nullptr;
    sims.clear();
    dir.reset();
    // The language of the texts is the program's, not the window's: the
    // next window starts in English.
    FeatureTexts::setLanguage(QStringLiteral("en"));
}

void TestStatusLine::languages()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("English") << QStringLiteral("en");
    QTest::newRow("German") << QStringLiteral("de");
}

SimulatedController *TestStatusLine::addSim(const QString &name, int layout)
{
#ifdef QUELLIN_WIRE_SPEED
    sims.push_back(std::make_unique<ControllerSimulator>(dir->filePath(name)));
#else
    Q_UNUSED(name)
    sims.push_back(std::make_unique<InProcessController>(*TestSupport::virtualClock()));
#endif
    SimulatedController *sim = sims.back().get();
    sim->setSettingsMemory(0, TestSupport::blankSettingsMemory(0, layout));
    // The serial number "BADCFE012AFF".
    sim->setIdMemory(14, QByteArrayLiteral("ABCDEF"));
    sim->setIdMemory(21, QByteArray("\x01\x2a\xff", 3));
    return sim;
}

void TestStatusLine::startWindow(const QStringList &ports, const QString &language)
{
    qputenv("QUELLIN_PORTS", ports.join(QLatin1Char(',')).toLocal8Bit());
    app = std::make_unique<AppWindows>();
    MainWindow *window = app->main.get();
    line = window->findChild<StatusLine *>(QStringLiteral("LStatus"));
    QVERIFY(line);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    if (language == QLatin1String("en"))
        return;
    // Chosen as the user does, in the language box.
    QComboBox *box = window->ui->CBLang;
    const int index = language == QLatin1String("de") ? 4 : -1;
    box->showPopup();
    QAbstractItemView *list = box->view();
    QTRY_VERIFY(list->isVisible());
    list->setCurrentIndex(box->model()->index(index, 0));
    QTest::keyClick(list, Qt::Key_Return);
    QTRY_COMPARE(box->currentIndex(), index);
}

void TestStatusLine::searchingAndProbing()
{
    QFETCH(QString, language);
    SimulatedController *sim = addSim(QStringLiteral("port"));
    const QString path = sim->portPath();
    startWindow({ path }, language);
    QTRY_COMPARE(shown(), expected(language, "noports"));

    // The port appears; nothing answers on it.
    sim->setSilent(true);
    QVERIFY2(sim->start(), qPrintable(sim->lastError()));
    QTRY_COMPARE_WITH_TIMEOUT(shown(), expected(language, "probing", { path }), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(shown(), expected(language, "searching", { path }), 5000);
    QCOMPARE(line->fullText(), shown());
}

void TestStatusLine::connectedAndLost()
{
    QFETCH(QString, language);
    SimulatedController *sim = addSim(QStringLiteral("controller"));
    QVERIFY2(sim->start(), qPrintable(sim->lastError()));
    startWindow({ sim->portPath() }, language);
    const QString connected = expected(language, "connected",
        { sim->portPath(), QStringLiteral("V1.1"), QStringLiteral("BADCFE012AFF") });
    QTRY_COMPARE_WITH_TIMEOUT(line->fullText(), connected, 30000);
    // The whole text, or cut short with the whole of it in the tool tip.
    QVERIFY(shown() == connected || line->toolTip() == connected);

    // Unplugged once the settings are read.
    QTRY_VERIFY_WITH_TIMEOUT(idle(), 30000);
    sim->unplug();
    QTRY_COMPARE_WITH_TIMEOUT(
        line->fullText(), expected(language, "linklost", { sim->portPath() }), 30000);
    QVERIFY(messages.isEmpty());
}

void TestStatusLine::refusedThenGoodOne()
{
    QFETCH(QString, language);
    SimulatedController *refused = addSim(QStringLiteral("refused"), 3);
    SimulatedController *counter = addSim(QStringLiteral("silent"));
    counter->setSilent(true); // probed on every pass: counts the passes
    QVERIFY2(refused->start(), qPrintable(refused->lastError()));
    QVERIFY2(counter->start(), qPrintable(counter->lastError()));
    SimulatedController *good = addSim(QStringLiteral("good"));
    const QString goodPath = good->portPath();
    startWindow({ refused->portPath(), goodPath, counter->portPath() }, language);

    const QString refusal
        = expected(language, "refused", { refused->portPath(), QStringLiteral("3") });
    QTRY_COMPARE_WITH_TIMEOUT(line->fullText(), refusal, 30000);
    QTRY_COMPARE(messages.size(), 1); // the refusal's own message, as before
    QTRY_VERIFY(!refused->portOpenByHost());
    // One visit: the probe, then the identification that refused it.
    const QByteArray visit = refused->received();
    // The search goes on: the silent port is probed again and again, the
    // refused one is left alone, and the refusal stays the news.
    const int passes = int(counter->received().count('V'));
    QTRY_VERIFY_WITH_TIMEOUT(counter->received().count('V') >= passes + 2, 10000);
    QCOMPARE(refused->received(), visit);
    QCOMPARE(line->fullText(), refusal);

    // A supported controller is plugged in: found and connected, while the
    // refused port stays closed.
    QVERIFY2(good->start(), qPrintable(good->lastError()));
    QTRY_COMPARE_WITH_TIMEOUT(line->fullText(),
        expected(language, "connected",
            { goodPath, QStringLiteral("V1.1"), QStringLiteral("BADCFE012AFF") }),
        30000);
    QCOMPARE(refused->received(), visit);
    QVERIFY(!refused->portOpenByHost());

    // The good one goes; the refused one is unplugged and plugged in again:
    // probed once more, refused again, and then left alone.
    QTRY_VERIFY_WITH_TIMEOUT(idle(), 30000);
    good->unplug();
    QTRY_COMPARE_WITH_TIMEOUT(
        line->fullText(), expected(language, "linklost", { goodPath }), 30000);
    refused->unplug();
    refused->replug();
    QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 2, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(line->fullText(), refusal, 30000);
    const int after = int(counter->received().count('V'));
    QTRY_VERIFY_WITH_TIMEOUT(counter->received().count('V') >= after + 2, 10000);
    QCOMPARE(refused->received(), visit + visit);
    QVERIFY(!refused->portOpenByHost());
}

#ifdef QUELLIN_WIRE_SPEED
void TestStatusLine::busyAndNoPermission_data()
{
    languages();
}

void TestStatusLine::busyAndNoPermission()
{
    QFETCH(QString, language);
    if (!permissionsHold)
        QSKIP("the file permissions cannot be made to count here");
    SimulatedController *sim = addSim(QStringLiteral("controller"));
    QVERIFY2(sim->start(), qPrintable(sim->lastError()));
    const QString port = sim->portPath();
    // Held by another program (here: another port object and its lock).
    QSerialPort holder(port);
    QVERIFY(holder.open(QIODevice::ReadWrite));
    startWindow({ port }, language);
    QTRY_COMPARE_WITH_TIMEOUT(line->fullText(), expected(language, "busy", { port }), 10000);

    // Let go, but this user may not open it.
    const QByteArray device = QFile::encodeName(sim->devicePath());
    struct stat st {
    };
    QVERIFY(stat(device.constData(), &st) == 0);
    QVERIFY(chmod(device.constData(), 0) == 0);
    holder.close();
    QTRY_COMPARE_WITH_TIMEOUT(
        line->fullText(), expected(language, "nopermission", { port }), 10000);
    QVERIFY(sim->received().isEmpty());

    // Allowed again: found.
    QVERIFY(chmod(device.constData(), st.st_mode & 07777) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(line->fullText().contains(QStringLiteral("BADCFE012AFF")), 30000);
}
#endif

QTEST_MAIN(TestStatusLine)
#include "tst_statusline.moc"

// What a screen reader reads: the whole text, also when the line cuts it
// short, under the role of a status bar. (The change is announced as
// NameChanged, which the offscreen platform, having no assistive technology,
// does not pass on.)
void TestStatusLine::readByAssistiveTechnology()
{
    startWindow({ dir->filePath(QStringLiteral("none")) }, QStringLiteral("en"));
    QTRY_COMPARE(shown(), expected(QStringLiteral("en"), "noports"));
    QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(line);
    QVERIFY(reader);
    QCOMPARE(reader->role(), QAccessible::StatusBar);
    QCOMPARE(reader->text(QAccessible::Name), line->fullText());

    const QString port
        = QStringLiteral("/dev/serial/by-id/").append(QString(200, QLatin1Char('x')));
    line->setState(SearchState { SearchState::Searching, {}, { port }, {}, {} });
    QVERIFY(line->text() != line->fullText());
    QCOMPARE(
        reader->text(QAccessible::Name), expected(QStringLiteral("en"), "searching", { port }));
}
