// quellin-bench: the real main window (offscreen unless QT_QPA_PLATFORM says
// otherwise) and its controller session against the simulated controller on
// a pseudo-terminal. Measures, and prints as ratios taken in this same run:
//  1. port appearing -> settings shown, over the fixed pauses of that exchange;
//  2. a full layout-2 write, over its fixed pauses;
//  3. the longest stall of the GUI thread (heartbeat timer) during
//     connection, read and write, and during reads and writes while the user
//     types into the voltage edit, each beside idle watched as long: the
//     longest gap between two ticks of a timer, and the most time spent
//     handling events between two ticks;
//  4. CPU while idle and connected, and the peak resident memory;
//  5. CPU while searching with no serial port at all.
// It asserts nothing: the figures are for reading.
//
// usage: quellin-bench [--connections N] [--writes N] [--reads N] [--idle-seconds S]
//                      [--heartbeat-ms MS] [--slow-events MS] [--without-window 1]
// --slow-events prints every stall of MS or longer as the GUI-thread events
// that ran inside it, nested events indented: where a stall went.
// --without-window 1 measures the stall of the session alone, with no window,
// for comparison (and nothing else).
#include "ControllerLink.h"
#include "ControllerModels.h"
#include "ControllerSession.h"
#include "ControllerSimulator.h"
#include "MainWindow.h"
#include "MessageWindow.h"
#include "SettingsDocument.h"
#include "WaitUntil.h"
#include "WaitWindow.h"
#include "WireFixtures.h"
#include "WireTally.h"
#include "ui_main.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace
{

QElapsedTimer benchClock;

// The GUI thread waits in a real event loop, so the heartbeat sees only what
// the application makes it wait for.
using TestSupport::waitUntil;

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// The simulator's transcript on the benchmark's clock. The observer runs on
// the simulator's thread.
class WireRecorder
{
public:
    explicit WireRecorder(ControllerSimulator &sim)
    {
        sim.setEventObserver([this](const ControllerSimulator::Event &e) {
            simThread = long(syscall(SYS_gettid));
            std::lock_guard<std::mutex> lock(m);
            events.append({ benchClock.elapsed(), e.fromHost, e.bytes });
        });
    }
    QList<WireEvent> since(qint64 ms) const
    {
        std::lock_guard<std::mutex> lock(m);
        QList<WireEvent> chosen;
        for (const WireEvent &e : events)
            if (e.ms >= ms)
                chosen.append(e);
        return chosen;
    }
    // Time of the first byte `c` from the application at or after `ms`; -1 if none.
    qint64 firstHostByte(char c, qint64 ms) const
    {
        for (const WireEvent &e : since(ms))
            if (e.fromHost && e.bytes.contains(c))
                return e.ms;
        return -1;
    }
    std::atomic<long> simThread { 0 };

private:
    mutable std::mutex m;
    QList<WireEvent> events;
};

qint64 threadCpuUs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// The GUI thread's events of the last moments, and (--slow-events) the
// threshold above which a stall is printed as the events inside it.
struct EventLog {
    struct Event {
        qint64 beganUs;
        qint64 tookUs;
        qint64 cpuUs;
        int depth;
        int type;
        QString receiver;
    };
    int thresholdMs = 0;
    QList<Event> events;

    void add(Event e)
    {
        events.append(std::move(e));
        if (events.size() > 4000)
            events.remove(0, 2000);
    }
    // The time spent in the outermost events that began between two ticks.
    qint64 handlingUs(qint64 fromMs, qint64 toMs) const
    {
        qint64 total = 0;
        for (auto e = events.crbegin(); e != events.crend() && e->beganUs >= fromMs * 1000; ++e)
            if (e->depth == 0 && e->beganUs < toMs * 1000)
                total += e->tookUs;
        return total;
    }
    // Prints the events that ran between two heartbeat ticks, when the gap
    // was longer than the threshold; events under 0.2 ms are left out.
    void reportGap(qint64 fromMs, qint64 toMs, int periodMs, qint64 cpuUs)
    {
        if (thresholdMs <= 0 || toMs - fromMs - periodMs < thresholdMs)
            return;
        out() << "   stall of " << (toMs - fromMs - periodMs) << " ms at +" << fromMs
              << " ms (GUI thread's CPU " << double(cpuUs) / 1000.0 << " ms):\n";
        out() << "     " << double(handlingUs(fromMs, toMs)) / 1000.0 << " ms in events\n";
        QList<Event> inside;
        for (const Event &e : events)
            if (e.beganUs >= fromMs * 1000 && e.beganUs < toMs * 1000 && e.tookUs >= 200)
                inside.append(e);
        std::sort(inside.begin(), inside.end(),
            [](const Event &a, const Event &b) { return a.beganUs < b.beganUs; });
        for (const Event &e : inside)
            out() << "     " << QString(e.depth * 2, QLatin1Char(' ')) << "+"
                  << (e.beganUs / 1000 - fromMs) << " ms " << double(e.tookUs) / 1000.0
                  << " ms (CPU " << double(e.cpuUs) / 1000.0 << " ms): type " << e.type << " to "
                  << e.receiver << "\n";
    }
};
EventLog eventLog;

// The longest stall of a measurement, in milliseconds: the longest gap
// between two ticks of any cause, and the most time the GUI thread spent
// handling events between two ticks. The rest of a gap is the event loop
// waiting to be woken and scheduled, which on a virtual machine can take
// several milliseconds of its own.
struct Stall {
    qint64 any = 0;
    qint64 handling = 0;
    qint64 observedMs = 0; // how long the heartbeat watched, in all
    void include(const Stall &other)
    {
        any = qMax(any, other.any);
        handling = qMax(handling, other.handling);
        observedMs += other.observedMs;
    }
};

// A timer on the GUI thread (5 ms unless --heartbeat-ms says otherwise):
// the largest gap between two ticks, less the period, is the longest time
// the window could not react.
class Heartbeat
{
public:
    static inline int PeriodMs = 5;
    Heartbeat()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(PeriodMs);
        QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        ticks.clear();
        started = last = benchClock.elapsed();
        lastCpuUs = threadCpuUs();
        timer.start();
    }
    Stall stop()
    {
        timer.stop();
        tick();
        return firstPart(last - started);
    }
    // The stall of the first `ms` of the last measurement. The longest gap
    // grows with the time watched, so a measurement is compared with idle
    // watched as long.
    Stall firstPart(qint64 ms) const
    {
        Stall part;
        for (const Tick &t : ticks) {
            if (t.at - started > ms)
                break;
            part.any = qMax(part.any, t.gapMs - PeriodMs);
            part.handling = qMax(part.handling, t.handlingMs);
            part.observedMs = t.at - started;
        }
        return part;
    }
    // When the longest stall of the last measurement began, on the
    // benchmark's clock.
    qint64 longestFrom() const
    {
        const auto longest = std::max_element(ticks.begin(), ticks.end(),
            [](const Tick &a, const Tick &b) { return a.gapMs < b.gapMs; });
        return longest == ticks.end() ? -1 : longest->at - longest->gapMs;
    }

private:
    struct Tick {
        qint64 at;
        qint64 gapMs;
        qint64 handlingMs;
    };

    void tick()
    {
        const qint64 now = benchClock.elapsed();
        const qint64 cpuUs = threadCpuUs() - lastCpuUs;
        eventLog.reportGap(last, now, PeriodMs, cpuUs);
        ticks.append({ now, now - last, eventLog.handlingUs(last, now) / 1000 });
        last = now;
        lastCpuUs = threadCpuUs();
    }

    QTimer timer;
    QList<Tick> ticks;
    qint64 started = 0;
    qint64 last = 0;
    qint64 lastCpuUs = 0;
};

// Closes every message of the error window as soon as it shows, and notes
// when it showed and what it said.
class MessageCloser : public QObject
{
public:
    struct Message {
        qint64 ms;
        QString text;
    };
    QList<Message> messages;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == theMessageWindow && event->type() == QEvent::Show) {
            messages.append({ benchClock.elapsed(), theMessageWindow->LError->text() });
            QTimer::singleShot(0, theMessageWindow, [] { theMessageWindow->BOk->click(); });
        }
        return false;
    }
};

// What the application had last sent when a stall began.
QString stallPlace(const WireRecorder &wire, qint64 from, qint64 began)
{
    QByteArray lastSent;
    for (const WireEvent &e : wire.since(from))
        if (e.fromHost && e.ms <= began)
            lastSent = e.bytes;
    return QStringLiteral("+%1 ms, after \"%2\"")
        .arg(began - from)
        .arg(lastSent.isEmpty() ? QStringLiteral("-") : QString::fromLatin1(lastSent));
}

void pause(int ms)
{
    waitUntil([] { return false; }, ms);
}

// Layout 2 at address 0 with values in every field.
QByteArray settingsImage()
{
    return TestSupport::blankSettingsMemory(0, 2,
        { { 3, 255 }, { 4, 64 }, { 5, 20 }, { 6, 2 }, { 7, 6 }, { 8, 125 }, { 9, 0 }, { 22, 125 },
            { 35, 2 }, { 36, 55 }, { 37, 100 }, { 38, 50 } });
}

double cpuSecondsOfProcess()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of one thread of this process, from /proc.
double cpuSecondsOfThread(long tid)
{
    if (tid <= 0)
        return 0;
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // Fields after the command name, which is in parentheses: state is
    // field 3, utime 14, stime 15.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    const double ticks = double(fields.at(11).toLongLong() + fields.at(12).toLongLong());
    return ticks / double(sysconf(_SC_CLK_TCK));
}

QString statusField(const char *name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(name))
            return QString::fromLatin1(line.mid(int(qstrlen(name))).trimmed());
    return QString();
}

struct Options {
    int connections = 5;
    int writes = 3;
    int reads = 3;
    int idleSeconds = 60;
    int heartbeatMs = 5;
    int slowEventMs = 0;
    bool withoutWindow = false;
};

// A user typing into the voltage edit: a digit, then backspace, every 40 ms,
// through the event queue as key presses come.
class Typist
{
public:
    explicit Typist(QWidget *edit)
    {
        timer.setInterval(40);
        QObject::connect(&timer, &QTimer::timeout, [this, edit] {
            const int key = (++keys % 2) ? Qt::Key_1 : Qt::Key_Backspace;
            const QString text = key == Qt::Key_1 ? QStringLiteral("1") : QString();
            QCoreApplication::postEvent(
                edit, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
            QCoreApplication::postEvent(
                edit, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
        });
    }
    void start() { timer.start(); }
    void stop() { timer.stop(); }
    int keys = 0;

private:
    QTimer timer;
};

Options parseOptions(const QStringList &args)
{
    Options o;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const int value = args.at(i + 1).toInt();
        if (args.at(i) == QLatin1String("--connections"))
            o.connections = qMax(1, value);
        else if (args.at(i) == QLatin1String("--writes"))
            o.writes = qMax(1, value);
        else if (args.at(i) == QLatin1String("--reads"))
            o.reads = qMax(1, value);
        else if (args.at(i) == QLatin1String("--idle-seconds"))
            o.idleSeconds = qMax(1, value);
        else if (args.at(i) == QLatin1String("--heartbeat-ms"))
            o.heartbeatMs = qMax(1, value);
        else if (args.at(i) == QLatin1String("--slow-events"))
            o.slowEventMs = qMax(1, value);
        else if (args.at(i) == QLatin1String("--without-window"))
            o.withoutWindow = value != 0;
    }
    return o;
}

struct Ratios {
    QList<double> values;
    void add(double v) { values.append(v); }
    double mean() const
    {
        double sum = 0;
        for (double v : values)
            sum += v;
        return values.isEmpty() ? 0 : sum / values.size();
    }
    double worst() const
    {
        double w = 0;
        for (double v : values)
            w = qMax(w, v);
        return w;
    }
};

// A stall measurement beside idle watched as long.
struct Measurement {
    QString name;
    Stall stall;
    Stall idle;
    // Within one frame at 60 Hz, and at most 10 ms above idle watched as long.
    bool met() const { return stall.any <= 16.7 && stall.any <= idle.any + 10; }
};

QString stallTableHeader()
{
    return QStringLiteral(
        "   \"handling\": the most time spent handling events between two ticks; the rest "
        "of a gap is\n   the event loop waiting to be woken and scheduled\n"
        "                                        watched   any stall (idle)   handling (idle)\n");
}

QString row(const Measurement &m)
{
    return QStringLiteral("   %1%2 s %3 ms (%4 ms)  %5 ms (%6 ms)\n")
        .arg(m.name, -36)
        .arg(fixed(double(m.stall.observedMs) / 1000.0, 1), 6)
        .arg(m.stall.any, 8)
        .arg(m.idle.any, 3)
        .arg(m.stall.handling, 8)
        .arg(m.idle.handling, 3);
}

QString verdict(bool met)
{
    return met ? QStringLiteral("met") : QStringLiteral("MISSED");
}

// Times every event the GUI thread delivers, so that a stall can be shown
// as the events that filled it.
class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        const int type = event->type();
        const QString name = receiver->objectName().isEmpty()
            ? QString::fromLatin1(receiver->metaObject()->className())
            : receiver->objectName();
        const qint64 began = benchClock.nsecsElapsed() / 1000;
        const qint64 cpuBefore = threadCpuUs();
        ++depth;
        const bool result = QApplication::notify(receiver, event);
        --depth;
        eventLog.add({ began, benchClock.nsecsElapsed() / 1000 - began, threadCpuUs() - cpuBefore,
            depth, type, name });
        return result;
    }

private:
    int depth = 0;
};

QtMessageHandler standardHandler = nullptr;

// The offscreen platform's notes on what it cannot do are no figures.
void quietOffscreenNotes(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (text.startsWith(QLatin1String("This plugin does not support"))
        || text.startsWith(QLatin1String("QStandardPaths:")))
        return;
    if (standardHandler)
        standardHandler(type, context, text);
}

// The control: the same session and simulator with no window at all, only
// the heartbeat on the GUI thread while the session connects and reads.
// What the heartbeat sees there beyond idle is the machine (the threads
// and the simulator sharing its cores), not the window.
int measureWithoutWindow(const Options &options, ControllerSimulator &sim, const QString &data)
{
    ControllerSessionOptions sessionOptions;
    sessionOptions.dataFolder = data;
    ControllerSession session(sessionOptions);
    int exchanges = 0;
    QObject::connect(&session, &ControllerSession::exchangeFinished, [&] { ++exchanges; });
    session.start();
    auto idleAfter = [&](int count) {
        return [&, count] {
            return exchanges >= count && session.isLinkActive() && !session.isExchangeRunning();
        };
    };
    Heartbeat heartbeat;
    pause(1000);
    heartbeat.start();
    sim.start();
    if (!waitUntil(idleAfter(1), 60000)) {
        out() << "no connection within 60 s\n";
        return 1;
    }
    const Stall connection = heartbeat.stop();
    Stall reads;
    for (int trial = 0; trial < options.reads; ++trial) {
        pause(300);
        const int before = exchanges;
        heartbeat.start();
        session.requestRead();
        waitUntil(idleAfter(before + 1), 20000);
        reads.include(heartbeat.stop());
    }
    pause(300);
    heartbeat.start();
    pause(int(qMax(connection.observedMs, reads.observedMs)));
    heartbeat.stop();
    const Measurement measured[] = {
        { QStringLiteral("connection and read"), connection,
            heartbeat.firstPart(connection.observedMs) },
        { QStringLiteral("read"), reads, heartbeat.firstPart(reads.observedMs) },
    };
    out() << "Without a window: the controller session alone, heartbeat " << Heartbeat::PeriodMs
          << " ms, beside idle and connected watched as long\n"
          << stallTableHeader();
    for (const Measurement &m : measured)
        out() << row(m);
    out().flush();
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    standardHandler = qInstallMessageHandler(quietOffscreenNotes);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    benchClock.start();
    TimedApplication app(argc, argv);
    const Options options = parseOptions(app.arguments());
    Heartbeat::PeriodMs = options.heartbeatMs;
    eventLog.thresholdMs = options.slowEventMs;

    QTemporaryDir dir;
    const QString portPath = dir.filePath(QStringLiteral("controller"));
    ControllerSimulator sim(portPath);
    sim.setSettingsMemory(0, settingsImage());
    sim.setIdMemory(14, QByteArrayLiteral("ABCDEF"));
    sim.setIdMemory(21, QByteArray("\x01\x2a\xff", 3));
    WireRecorder wire(sim);
    // The port does not exist yet: the application searches in vain until
    // the simulator starts.
    qputenv("QUELLIN_PORTS", portPath.toLocal8Bit());
    if (options.withoutWindow)
        return measureWithoutWindow(options, sim, dir.filePath(QStringLiteral("data")));

    auto window = std::make_unique<MainWindow>();
    theMainWindow = window.get();
    theWaitWindow = new WaitWindow(theMainWindow);
    theMessageWindow = new MessageWindow(theMainWindow);
    MessageCloser closer;
    theMessageWindow->installEventFilter(&closer);
    window->show();

    Heartbeat heartbeat;
    const QString bareTitle = ModelTitle();
    auto connectedAndIdle = [&] {
        return window->windowTitle().contains(QLatin1String(" SN: "))
            && window->session()->isLinkActive() && !window->ExchangeRunning()
            && window->session()->keepAliveActive() && !theWaitWindow->isVisible();
    };
    // An exchange begun at `since` is over: the window is idle again and the
    // simulator has read the closing "X" (the window may show the end before
    // the simulator's thread has read the byte).
    auto exchangeOver = [&](qint64 since) {
        return [&, since] { return connectedAndIdle() && wire.firstHostByte('X', since) >= 0; };
    };

    out() << "Quellin Configurator benchmark: real main window (platform "
          << QGuiApplication::platformName() << ", accessibility "
          << (qEnvironmentVariableIntValue("QT_ACCESSIBILITY") ? "on" : "off")
          << "), controller session on its own thread, simulated controller on a "
             "pseudo-terminal, layout 2, heartbeat "
          << Heartbeat::PeriodMs << " ms\n\n";

    // ---- 1. Connection -------------------------------------------------------
    out() << "1. Port appears -> settings shown, over the fixed pauses of the same exchange\n"
          << "   fixed pauses = 750 ms for the search's probe (100 + 150 break + 300 + 200 after "
             "\"V\")\n"
          << "     + 760 ms per link check (100 + 10 RTS + 150 break + 300 + 200)\n"
          << "     + 110 ms reply pause per read + 10 ms per \"R\"/\"G\" sent\n"
          << "     + 1 ms per paced byte (5 per \"A\" command)\n"
          << "   counted from the simulator's transcript; \"search wait\" is the time from the "
             "port appearing\n"
          << "   to the start of the probe (outside the fixed pauses: a port watcher wakes the "
             "search when the port appears)\n";
    Ratios connectRatios;
    Ratios connectRatiosFromProbe;
    qint64 worstSearchWait = 0;
    Stall connectStall;
    // The first connection makes the window grow to fit the block; the
    // later ones show the same block in a window of the right size.
    Stall firstConnectStall;
    Stall replugStall;
    bool connectFailed = false;
    for (int trial = 0; trial < options.connections; ++trial) {
        if (trial > 0) {
            sim.unplug();
            if (!waitUntil([&] { return !window->session()->isLinkActive(); }, 20000)) {
                out() << "   the unplug was not noticed; stopping\n";
                connectFailed = true;
                break;
            }
            // Different moments after the search went idle.
            pause(700 + 130 * trial);
        } else {
            pause(1000);
        }
        heartbeat.start();
        const qint64 appeared = benchClock.elapsed();
        if (trial == 0)
            sim.start();
        else
            sim.replug();
        if (sim.devicePath().isEmpty()) {
            out() << "   the simulator did not start: " << sim.lastError() << '\n';
            connectFailed = true;
            break;
        }
        if (!waitUntil(exchangeOver(appeared), 60000)) {
            out() << "   no connection within 60 s; stopping\n";
            connectFailed = true;
            break;
        }
        const Stall stall = heartbeat.stop();
        connectStall.include(stall);
        (trial == 0 ? firstConnectStall : replugStall).include(stall);
        const qint64 shown = wire.firstHostByte('X', appeared);
        const qint64 probeV = wire.firstHostByte('V', appeared);
        const QList<WireEvent> events = wire.since(appeared);
        QList<WireEvent> exchange;
        for (const WireEvent &e : events)
            if (e.ms <= shown)
                exchange.append(e);
        const PauseTally tally = tallyPauses(exchange, true);
        const qint64 measured = shown - appeared;
        // The probe's "V" goes out 100 + 150 + 300 ms after the probe began.
        const qint64 searchWait = probeV - 550 - appeared;
        const double ratio = double(measured) / double(tally.prescribedMs());
        const double fromProbe = double(measured - searchWait) / double(tally.prescribedMs());
        connectRatios.add(ratio);
        connectRatiosFromProbe.add(fromProbe);
        worstSearchWait = qMax(worstSearchWait, searchWait);
        out() << "   " << (trial == 0 ? "created " : "replug  ") << trial + 1 << ": " << measured
              << " ms / " << tally.prescribedMs() << " ms = " << fixed(ratio, 3)
              << "  (search wait " << searchWait << " ms; from the probe on " << fixed(fromProbe, 3)
              << "; stall " << stall.any << " ms at "
              << stallPlace(wire, appeared, heartbeat.longestFrom()) << ")\n";
        if (trial == 0)
            out() << "      " << tally.counts() << "\n      " << tally.formula() << '\n';
    }
    if (!connectRatios.values.isEmpty())
        out() << "   ratio mean " << fixed(connectRatios.mean(), 3) << ", worst "
              << fixed(connectRatios.worst(), 3) << "; from the probe on: mean "
              << fixed(connectRatiosFromProbe.mean(), 3) << ", worst "
              << fixed(connectRatiosFromProbe.worst(), 3)
              << "   target <= 1.00: " << verdict(connectRatios.worst() <= 1.00) << '\n'
              << "   search wait worst " << worstSearchWait
              << " ms   target < 20 ms: " << verdict(worstSearchWait < 20) << "\n\n";
    out().flush();
    if (connectFailed)
        return 1;

    // ---- 2. Writing ----------------------------------------------------------
    out() << "2. Full layout-2 write (\"Save\" -> \"Write OK\"), over its fixed pauses\n"
          << "   fixed pauses = per byte 12 paced bytes at 1 ms (\"D\"+4 digits, \"A\"+4 digits, "
             "\"UW\"; the read-back \"R\" is not paced)\n"
          << "     + 110 ms read-back pause per byte, + 760 ms per link check (it runs: the "
             "link was idle)\n"
          << "     + 10 ms between \"L\" and \"X\"\n";
    Ratios writeRatios;
    Stall writeStall;
    for (int trial = 0; trial < options.writes; ++trial) {
        pause(300);
        // Something to store: the flash current one step up or down.
        QSlider *bar = window->ui->TB1;
        bar->setValue(bar->value() < bar->maximum() ? bar->value() + 1 : bar->value() - 1);
        // "Save" writes only what differs from the block read: forgotten, as
        // for a controller not read, every field is written.
        window->Document->setController(SettingsImage());
        const int messagesBefore = int(closer.messages.size());
        heartbeat.start();
        const qint64 clicked = benchClock.elapsed();
        window->ui->BWrite->click(); // returns at once: the session writes
        // The closing "X" left just before the message showed.
        waitUntil(exchangeOver(clicked), 10000);
        const Stall stall = heartbeat.stop();
        writeStall.include(stall);
        if (closer.messages.size() <= messagesBefore
            || closer.messages.last().text != QLatin1String("Write OK")) {
            out() << "   write " << trial + 1 << " did not end with \"Write OK\"\n";
            continue;
        }
        const qint64 shown = closer.messages.last().ms;
        QList<WireEvent> exchange;
        // Up to the closing "X", which the controller may read just after the
        // message showed.
        const qint64 closed = qMax(shown, wire.firstHostByte('X', clicked));
        for (const WireEvent &e : wire.since(clicked))
            if (e.ms <= closed)
                exchange.append(e);
        const PauseTally tally = tallyPauses(exchange, false);
        const qint64 measured = shown - clicked;
        const double ratio = double(measured) / double(tally.prescribedMs());
        writeRatios.add(ratio);
        out() << "   write " << trial + 1 << ": " << measured << " ms / " << tally.prescribedMs()
              << " ms = " << fixed(ratio, 3) << "  (stall " << stall.any << " ms at "
              << stallPlace(wire, clicked, heartbeat.longestFrom()) << ")\n";
        if (trial == 0)
            out() << "      " << tally.counts() << "\n      " << tally.formula() << '\n';
    }
    if (!writeRatios.values.isEmpty())
        out() << "   ratio mean " << fixed(writeRatios.mean(), 3) << ", worst "
              << fixed(writeRatios.worst(), 3)
              << "   target <= 1.10: " << verdict(writeRatios.worst() <= 1.10) << "\n\n";
    out().flush();

    // ---- 3. Stalls -----------------------------------------------------------
    // Reads asked for with "Read the settings".
    Stall readStall;
    auto readOnce = [&](Heartbeat &beat) {
        pause(300);
        beat.start();
        const qint64 clicked = benchClock.elapsed();
        window->ui->BRead->click();
        waitUntil(exchangeOver(clicked), 20000);
        return beat.stop();
    };
    for (int trial = 0; trial < options.reads; ++trial)
        readStall.include(readOnce(heartbeat));
    // The same while the user types into the voltage edit (the exchange
    // keeps it disabled: the keys still go through the event loop).
    Typist typist(window->ui->EValue);
    Stall typingStall;
    for (int trial = 0; trial < options.reads; ++trial) {
        typist.start();
        typingStall.include(readOnce(heartbeat));
        typist.stop();
    }
    for (int trial = 0; trial < options.writes; ++trial) {
        pause(300);
        QSlider *bar = window->ui->TB1;
        bar->setValue(bar->value() < bar->maximum() ? bar->value() + 1 : bar->value() - 1);
        window->Document->setController(SettingsImage()); // a full write, as above
        typist.start();
        heartbeat.start();
        const qint64 clicked = benchClock.elapsed();
        window->ui->BWrite->click();
        waitUntil(exchangeOver(clicked), 20000);
        typingStall.include(heartbeat.stop());
        typist.stop();
    }
    // For comparison, the window growing with no exchange at all: the user
    // leaves the non-standard accelerometer mode (the panel hides, the window
    // shrinks) and comes back to it (the window grows to the size the first
    // block gave it). A window that grows paints itself whole into a new,
    // larger buffer.
    waitUntil(connectedAndIdle, 10000);
    Stall growthStall;
    for (int trial = 0; trial < options.reads; ++trial) {
        window->ui->RBHighSens->click();
        pause(300);
        const QSize before = window->size();
        heartbeat.start();
        window->ui->RBAccelCustom->click();
        waitUntil([&] { return window->size() != before; }, 2000);
        pause(300);
        growthStall.include(heartbeat.stop());
    }
    // Idle and connected, watched as long as the longest measurement above:
    // each measurement is compared with the first part of it that is as long.
    waitUntil(connectedAndIdle, 10000);
    const qint64 idleMs = std::max({ connectStall.observedMs, readStall.observedMs,
        writeStall.observedMs, typingStall.observedMs });
    heartbeat.start();
    pause(int(idleMs));
    heartbeat.stop();
    auto measured = [&](const QString &name, const Stall &stall) {
        return Measurement { name, stall, heartbeat.firstPart(stall.observedMs) };
    };
    const Measurement firstConnection
        = measured(QStringLiteral("  the first, where the window grows"), firstConnectStall);
    const QList<Measurement> beyondGrowth = {
        measured(QStringLiteral("  the others"), replugStall),
        measured(QStringLiteral("read"), readStall),
        measured(QStringLiteral("write"), writeStall),
        measured(
            QStringLiteral("reads and writes, typing (%1 keys)").arg(typist.keys), typingStall),
    };
    const bool metBeyondGrowth = std::all_of(
        beyondGrowth.begin(), beyondGrowth.end(), [](const Measurement &m) { return m.met(); });
    out() << "3. Longest GUI-thread stall (largest gap of a " << Heartbeat::PeriodMs
          << " ms timer, less " << Heartbeat::PeriodMs
          << " ms), beside idle and connected watched as long\n"
          << "   (the longest gap grows with the time watched; idle was watched "
          << fixed(double(idleMs) / 1000.0, 1) << " s in all)\n"
          << stallTableHeader()
          << row(measured(QStringLiteral("connection and read"), connectStall))
          << row(firstConnection);
    for (const Measurement &m : beyondGrowth)
        out() << row(m);
    out() << "   target: at most 16.7 ms (a frame at 60 Hz) and at most 10 ms more than idle: "
          << verdict(metBeyondGrowth && firstConnection.met()) << "\n"
          << "   the same apart from the first connection's growth of the window: "
          << verdict(metBeyondGrowth) << "\n"
          << "   for comparison, the window growing with no exchange (the user choosing the "
             "non-standard accelerometer mode, "
          << options.reads << " times): any stall " << growthStall.any << " ms, handling "
          << growthStall.handling << " ms\n\n";
    out().flush();

    // ---- 4. Idle -------------------------------------------------------------
    waitUntil(connectedAndIdle, 10000);
    const qint64 idleFrom = benchClock.elapsed();
    const double processBefore = cpuSecondsOfProcess();
    const double simBefore = cpuSecondsOfThread(wire.simThread);
    // The plain event loop, as the application idles.
    QTimer::singleShot(options.idleSeconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    const double wall = double(benchClock.elapsed() - idleFrom) / 1000.0;
    const double process = cpuSecondsOfProcess() - processBefore;
    const double simulator = cpuSecondsOfThread(wire.simThread) - simBefore;
    int keepAlives = 0;
    for (const WireEvent &e : wire.since(idleFrom))
        if (e.fromHost)
            keepAlives += int(e.bytes.count('X'));
    const double appPercent = 100.0 * (process - simulator) / wall;
    out() << "4. Idle and connected for " << fixed(wall, 1) << " s (" << keepAlives
          << " \"X\" sent: every 15 s the keep-alive sends \"X\", and once more when answered)\n"
          << "   CPU: " << fixed(appPercent, 3) << " % of one core for the application ("
          << fixed(100.0 * process / wall, 3) << " % with the simulator's thread)"
          << "   target < 0.1 %: " << verdict(appPercent < 0.1) << '\n';
    const QString hwm = statusField("VmHWM:");
    const double hwmMb = hwm.split(QLatin1Char(' ')).value(0).toDouble() / 1024.0;
    out() << "   peak resident memory (VmHWM): " << fixed(hwmMb, 1)
          << " MB (simulator included)   target < 80 MB: " << verdict(hwmMb < 80.0) << '\n';
    out().flush();

    // ---- 5. Searching with no port ------------------------------------------
    // The controller goes and with it the only port: the search waits for a
    // port to appear.
    sim.unplug();
    waitUntil([&] { return !window->session()->isLinkActive(); }, 20000);
    pause(1000);
    const qint64 searchFrom = benchClock.elapsed();
    const double searchBefore = cpuSecondsOfProcess();
    QTimer::singleShot(options.idleSeconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    const double searchWall = double(benchClock.elapsed() - searchFrom) / 1000.0;
    const double searchPercent = 100.0 * (cpuSecondsOfProcess() - searchBefore) / searchWall;
    out() << "5. Searching for " << fixed(searchWall, 1)
          << " s while no serial port exists (the simulator unplugged)\n"
          << "   CPU: " << fixed(searchPercent, 3)
          << " % of one core   target < 0.1 %: " << verdict(searchPercent < 0.1) << '\n';
    out().flush();

    theWaitWindow = nullptr;
    theMessageWindow = nullptr;
    window.reset();
    theMainWindow = nullptr;
    sim.stop();
    return 0;
}
