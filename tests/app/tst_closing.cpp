// Closing the main window: the session closes its port at once, the close is
// refused while the search thread still runs, the wait window shows a moving
// bar meanwhile (once), the thread is freed only after it has terminated, and
// then the application's event loop ends.
#include "AppWindows.h"
#include "ControllerLink.h"
#include "PortSearch.h"

#include <QElapsedTimer>
#include <QProgressBar>
#include <QTest>
#include <atomic>
#include <pty.h>
#include <unistd.h>

namespace
{

struct ThreadRecord {
    std::atomic<bool> release { false }; // the stand-in may end its run
    std::atomic<bool> deleted { false };
    std::atomic<bool> terminatedWhenDeleted { false };
    std::atomic<bool> deletedOnGuiThread { false };
    QString openPort; // the stand-in opens the session's port on it
};

// A search thread that, told to stop, takes its time: it ends only when the
// test releases it, as a real one finishing its probe would.
class LateSearchThread : public PortSearch
{
public:
    LateSearchThread(ControllerLink *link, int kind, ThreadRecord *record)
        : PortSearch(true, link, kind)
        , record(record)
    {
        // Created on the session's thread, where its link lives.
        if (!record->openPort.isEmpty()) {
            link->setDevice(record->openPort);
            link->open();
        }
        start();
    }
    ~LateSearchThread() override
    {
        record->terminatedWhenDeleted = isTerminated();
        record->deletedOnGuiThread = QThread::currentThread() == qApp->thread();
        record->deleted = true;
        // A failing test may free it early: never leave run() behind.
        requestStop();
        record->release = true;
        wait();
    }

protected:
    void run() override
    {
        while (searching())
            msleep(5);
        while (!record->release)
            msleep(5);
        markTerminated();
    }

private:
    ThreadRecord *record;
};

// A pseudo-terminal: a port the main window really opens.
struct PseudoTerminal {
    PseudoTerminal()
    {
        char name[128] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0)
            path = QString::fromLocal8Bit(name);
    }
    ~PseudoTerminal()
    {
        if (!path.isEmpty()) {
            ::close(master);
            ::close(slave);
        }
    }
    int master = -1;
    int slave = -1;
    QString path;
};

} // namespace

class TestClosing : public QObject
{
    Q_OBJECT
private slots:
    void closeWaitsForTheThread();
    void closeWithWaitWindowAlreadyShown();
};

void TestClosing::closeWaitsForTheThread()
{
    ThreadRecord record;
    PseudoTerminal pty;
    QVERIFY(!pty.path.isEmpty());
    record.openPort = pty.path;
    AppWindows app(
        [&](ControllerLink *link, int kind) { return new LateSearchThread(link, kind, &record); });
    MainWindow *window = app.main.get();
    QTRY_VERIFY(window->session()->isLinkActive());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    EventCounter waitShows(theWaitWindow, QEvent::Show);

    // Every position the bar takes, in order.
    QList<int> bar;
    connect(theWaitWindow->ProgressBar1, &QProgressBar::valueChanged, this,
        [&](int position) { bar << position; });
    auto barFolded = [&] {
        for (int i = 1; i < bar.size(); ++i)
            if (bar[i] < bar[i - 1])
                return true;
        return false;
    };

    QElapsedTimer clock;
    bool firstCloseRefused = false;
    bool portClosedBeforeThreadEnded = false;
    bool laterCloseTried = false;
    bool laterCloseRefused = false;
    bool hiddenWhileThreadRan = false;
    bool waitModal = false;
    QTimer::singleShot(0, window, [&] {
        clock.start();
        firstCloseRefused = !window->close();
    });
    QTimer probe;
    probe.setInterval(20);
    connect(&probe, &QTimer::timeout, [&] {
        if (!clock.isValid() || record.deleted)
            return;
        if (!window->isVisible())
            hiddenWhileThreadRan = true;
        if (QApplication::activeModalWidget() == theWaitWindow)
            waitModal = true;
        if (!laterCloseTried && clock.elapsed() > 300) {
            laterCloseTried = true;
            laterCloseRefused = !window->close() && window->isVisible();
        }
        // The thread ends late, once the bar has gone round at least once.
        if (clock.elapsed() >= 700 && barFolded() && !record.release) {
            portClosedBeforeThreadEnded = !window->session()->isLinkActive();
            record.release = true;
        }
    });
    probe.start();
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(3); });
    watchdog.start(30000);

    const int result = QApplication::exec();
    const qint64 closingTook = clock.elapsed();

    QCOMPARE(result, 0);
    QVERIFY(firstCloseRefused);
    QVERIFY(portClosedBeforeThreadEnded);
    QVERIFY(laterCloseTried);
    QVERIFY(laterCloseRefused);
    QVERIFY(!hiddenWhileThreadRan);
    QVERIFY(waitModal);
    QCOMPARE(waitShows.count, 1);
    QVERIFY(closingTook >= 700);

    // 10, 20, ... 100, 0, 10, ...: one step per tick, folding above 100.
    QVERIFY(bar.size() >= 12);
    QCOMPARE(bar.first(), 10);
    for (int i = 1; i < bar.size(); ++i) {
        const bool step = bar[i] == bar[i - 1] + 10;
        const bool fold = bar[i - 1] == 100 && bar[i] == 0;
        QVERIFY2(step || fold, qPrintable(QStringLiteral("%1 -> %2").arg(bar[i - 1]).arg(bar[i])));
    }

    // Freed on the session's thread, and only after it had terminated.
    QVERIFY(record.deleted);
    QVERIFY(record.terminatedWhenDeleted);
    QVERIFY(!record.deletedOnGuiThread);
    QVERIFY(window->session()->isStopped());
    QVERIFY(!window->isVisible());
    QVERIFY(!theWaitWindow->isVisible());
}

void TestClosing::closeWithWaitWindowAlreadyShown()
{
    ThreadRecord record;
    AppWindows app(
        [&](ControllerLink *link, int kind) { return new LateSearchThread(link, kind, &record); });
    MainWindow *window = app.main.get();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // As during a read: the wait window is up, not modal.
    theWaitWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(theWaitWindow));
    EventCounter waitShows(theWaitWindow, QEvent::Show);
    const int barBefore = theWaitWindow->ProgressBar1->value();
    theWaitWindow->ProgressBar1->setValue(40);

    QElapsedTimer clock;
    bool closeRefused = false;
    bool waitStillUp = false;
    bool waitModal = false;
    QTimer::singleShot(0, window, [&] {
        clock.start();
        closeRefused = !window->close();
        waitStillUp = theWaitWindow->isVisible();
        waitModal = QApplication::activeModalWidget() != nullptr;
    });
    QList<int> bar;
    connect(theWaitWindow->ProgressBar1, &QProgressBar::valueChanged, this,
        [&](int position) { bar << position; });
    QTimer probe;
    probe.setInterval(20);
    connect(&probe, &QTimer::timeout, [&] {
        if (!clock.isValid())
            return;
        if (clock.elapsed() >= 700)
            record.release = true;
    });
    probe.start();
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(3); });
    watchdog.start(30000);

    const int result = QApplication::exec();

    QCOMPARE(result, 0);
    QCOMPARE(barBefore, 0);
    QVERIFY(closeRefused);
    QVERIFY(waitStillUp);
    QVERIFY(!waitModal);
    // The bar moves on from where the read left it.
    QVERIFY(!bar.isEmpty());
    QCOMPARE(bar.first(), 50);
    QCOMPARE(waitShows.count, 0);
    QVERIFY(record.deleted);
    QVERIFY(record.terminatedWhenDeleted);
    QVERIFY(!window->isVisible());
    QVERIFY(!theWaitWindow->isVisible());
}

QTEST_MAIN(TestClosing)
#include "tst_closing.moc"
