// Soak run: cycles of connecting, reading, saving, unplugging and plugging
// in again, on the real main window against the simulated controller, with
// faults switched on at random moments: silence after some commands, a wrong
// read-back, replies later than the program waits, a stray byte after the
// echoes, the port vanishing in the middle of an exchange. Every choice comes
// from one seeded generator, so a run is repeated with its seed.
//
// After each cycle it checks that
// - the window reacts: a 0 ms timer fires within 500 ms (also at a random
//   moment inside the exchange);
// - every "Write OK" stands for a controller memory that holds, byte for
//   byte, what the controls encode;
// - every read that reported no error left the controls showing exactly the
//   controller's memory;
// - no failure was reported as success: a fault that was on before the
//   exchange began and that the exchange cannot pass ends in an error
//   message, and a save that the controls do not allow sends nothing.
//
// usage: tst_soak [cycles] [seed]     (defaults: 30 cycles in virtual time, 8 at
//                                     wire speed; seed 20261215)
#include "ControllerLink.h"
#include "Messages.h"
#include "SettingsForm.h"
#include "SettingsMap.h"
#include "SoakRig.h"
#include "WaitUntil.h"
#include "ui_main.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QTextStream>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace
{

constexpr int ResponseLimitMs = 500;
constexpr int ReconnectLimitMs = 45000;
// The exchanges of one cycle take about 2.5 s; faults and the probe of
// responsiveness land anywhere in that.
constexpr int ExchangeSpanMs = 2500;
constexpr int KeepAliveMs = ControllerLink::KeepAliveMs;

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

enum class Action { Save, InvalidSave, Read, ChangedMemoryRead, UnplugIdle, KeepAlive };

QString actionName(Action a)
{
    switch (a) {
    case Action::Save:
        return QStringLiteral("save");
    case Action::InvalidSave:
        return QStringLiteral("save refused by the controls");
    case Action::Read:
        return QStringLiteral("read");
    case Action::ChangedMemoryRead:
        return QStringLiteral("read of a changed memory");
    case Action::UnplugIdle:
        return QStringLiteral("unplug while idle");
    case Action::KeepAlive:
        return QStringLiteral("idle until the keep-alive");
    }
    return QString();
}

struct Fault {
    enum Kind { None, SilentAfter, WrongReadBack, ReplyDelay, StrayByte, Unplug, Silent };
    Kind kind = None;
    bool before = false; // on before the exchange starts
    int atMs = 0; // otherwise switched on this long after it starts
    QByteArray command; // SilentAfter
    int count = 0; // SilentAfter
    int address = -1; // WrongReadBack
    int delayMs = 0; // ReplyDelay

    QString name() const
    {
        switch (kind) {
        case None:
            return QStringLiteral("none");
        case SilentAfter:
            return QStringLiteral("silence after commands");
        case WrongReadBack:
            return QStringLiteral("wrong read-back");
        case ReplyDelay:
            return QStringLiteral("reply delay");
        case StrayByte:
            return QStringLiteral("stray byte after echo");
        case Unplug:
            return QStringLiteral("port vanishes");
        case Silent:
            return QStringLiteral("silent");
        }
        return QString();
    }

    QString describe() const
    {
        QString text = name();
        if (kind == SilentAfter)
            text += QStringLiteral(" (%1 x \"%2\")").arg(count).arg(QString::fromLatin1(command));
        else if (kind == WrongReadBack)
            text += QStringLiteral(" (address %1)").arg(address);
        else if (kind == ReplyDelay)
            text += QStringLiteral(" (%1 ms)").arg(delayMs);
        if (kind != None)
            text += before ? QStringLiteral(", on before") : QStringLiteral(" at +%1 ms").arg(atMs);
        return text;
    }

    void switchOn(SimulatedController &sim) const
    {
        switch (kind) {
        case None:
            break;
        case SilentAfter:
            sim.setSilentAfter(command, count);
            break;
        case WrongReadBack:
            sim.setWrongReadBackAt(address);
            break;
        case ReplyDelay:
            sim.setReplyDelayMs(delayMs);
            break;
        case StrayByte:
            sim.setStrayByteAfterEcho(true);
            break;
        case Unplug:
            sim.unplug();
            break;
        case Silent:
            sim.setSilent(true);
            break;
        }
    }

    // Whether the exchange cannot succeed: the fault was on from its start
    // and it meets every such exchange. A save writes only the fields that
    // differ from the controller's, so `sent` (what the save sent) tells how
    // many of each of "D", "A", "UW" and "R" it needed (11 for all of a
    // layout-2 block); a read sends 15 "R" and 3 "A". A wrong read-back only
    // shows after a store at its address.
    bool defeats(Action action, const QByteArray &sent = {}) const
    {
        if (!before)
            return false;
        if (action == Action::KeepAlive)
            // "X" must be answered within 150 ms.
            return kind == Silent || kind == Unplug || (kind == ReplyDelay && delayMs >= 250);
        const bool saving = action == Action::Save;
        switch (kind) {
        case None:
            return false;
        case Silent:
        case StrayByte:
        case Unplug:
            return true;
        case ReplyDelay:
            // Beyond the reply pause and the link check's 200 ms wait for "V",
            // with room for a slow machine.
            return delayMs >= 250;
        case WrongReadBack:
            return saving
                && sent.contains("A" + QByteArray::number(address).rightJustified(4, '0'));
        case SilentAfter:
            if (saving)
                return count < sent.count("UW");
            return (command == "R" && count < 15) || (command == "A" && count < 3);
        }
        return false;
    }
};

struct Summary {
    int cycles = 0;
    QMap<QString, int> actions;
    QMap<QString, int> faults;
    QMap<QString, int> outcomes;
    int savesOk = 0;
    int readsOk = 0; // reads asked for by the user, without an error
    int connectionReads = 0; // connections checked against the memory
    qint64 longestResponse = 0;
    QStringList wrong;
};

class Soak
{
public:
    Soak(quint32 seed, int cycles)
        : seed(seed)
        , cycles(cycles)
        , random(seed)
        , rig(random)
    {
    }

    bool run();
    void printSummary(qint64 elapsedMs);
    Summary summary;
    std::atomic<qint64> lastBeat { 0 };
    std::atomic<int> currentCycle { 0 };

private:
    int pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(random); }
    void wrong(const QString &what);
    bool recover();
    void checkResponse(qint64 ms, const char *where);
    Fault chooseFault(Action action);
    void saveCycle(const Fault &fault);
    void invalidSaveCycle();
    void readCycle(const Fault &fault, bool changeMemory);
    void unplugCycle();
    void keepAliveCycle(const Fault &fault);
    // The messages shown since message number `after`.
    QStringList messagesSince(int after) const;
    int lastMessage() const { return rig.messages.isEmpty() ? 0 : rig.messages.last().serial; }
    void countOutcome(const QStringList &shown, const QString &none);

    const quint32 seed;
    const int cycles;
    std::mt19937 random;
    SoakRig rig;
    int cycle = 0;
    int connectionsChecked = 0;
    QString cycleText;
};

void Soak::wrong(const QString &what)
{
    const QString line = QStringLiteral("cycle %1: %2").arg(cycle).arg(what);
    summary.wrong << line;
    out() << "  WRONG " << line << '\n';
    out().flush();
}

QStringList Soak::messagesSince(int after) const
{
    QStringList texts;
    for (const SoakRig::Message &m : rig.messages)
        if (m.serial > after)
            texts << m.text;
    return texts;
}

void Soak::countOutcome(const QStringList &shown, const QString &none)
{
    QString key = shown.isEmpty() ? none : shown.first();
    // One entry for every refused save, whatever the group.
    if (key.startsWith(QLatin1String("Select one of the options")))
        key = QStringLiteral("Select one of the options ... (refused save)");
    ++summary.outcomes[key];
    cycleText
        += QStringLiteral(" -> ") + (shown.isEmpty() ? none : shown.join(QStringLiteral(" / ")));
}

void Soak::checkResponse(qint64 ms, const char *where)
{
    summary.longestResponse = qMax(summary.longestResponse, ms < 0 ? ResponseLimitMs : ms);
    if (ms < 0 || ms > ResponseLimitMs)
        wrong(QStringLiteral("a 0 ms timer took %1 ms %2")
                  .arg(ms < 0 ? QStringLiteral("more than 500") : QString::number(ms))
                  .arg(QLatin1String(where)));
}

// Faults off, the controller plugged in, and the application connected and
// idle again; a connection made meanwhile must show the memory.
bool Soak::recover()
{
    rig.clearFaults();
    if (!rig.plugged())
        rig.sim.replug();
    if (!TestSupport::waitUntil([this] { return rig.connectedAndIdle(); }, ReconnectLimitMs)) {
        wrong(QStringLiteral("no connection within %1 s with the faults off (title \"%2\")")
                  .arg(ReconnectLimitMs / 1000)
                  .arg(rig.window->windowTitle()));
        // A refused controller stays refused until the program starts anew.
        rig.restartApplication();
        if (!TestSupport::waitUntil([this] { return rig.connectedAndIdle(); }, ReconnectLimitMs)) {
            wrong(QStringLiteral("no connection after restarting the application"));
            return false;
        }
    }
    if (rig.connections > connectionsChecked) {
        connectionsChecked = rig.connections;
        ++summary.connectionReads;
        const QStringList differences = rig.controlsVersusMemory();
        if (!differences.isEmpty())
            wrong(QStringLiteral("the connection read reported no error, but the controls differ "
                                 "from the memory: ")
                + differences.join(QStringLiteral("; ")));
    }
    return true;
}

Fault Soak::chooseFault(Action action)
{
    Fault f;
    if (action == Action::InvalidSave || action == Action::UnplugIdle || pick(20) < 9)
        return f;
    if (action == Action::KeepAlive) {
        // The faults that "X" can meet.
        const Fault::Kind kinds[] = { Fault::ReplyDelay, Fault::Unplug, Fault::Silent };
        f.kind = kinds[pick(3)];
        f.before = pick(2) == 0;
        f.atMs = pick(KeepAliveMs);
        f.delayMs = 120 + pick(1380);
        return f;
    }
    f.kind = Fault::Kind(1 + pick(6));
    f.before = pick(3) == 0;
    f.atMs = pick(ExchangeSpanMs);
    static const QByteArray commands[] = { "R", "A", "UW", "D" };
    f.command = commands[pick(4)];
    f.count = pick(15);
    static const int written[]
        = { 3, 4, 5, 6, 7, 8, 9, 35, 36, 37, 38 }; // every byte a layout-2 save stores
    f.address = rig.base + written[pick(11)];
    f.delayMs = 120 + pick(1380);
    return f;
}

// What "Save" says when the controller holds every setting already.
const QString AlreadyHeld = QStringLiteral("The controller already holds these settings.");

void Soak::saveCycle(const Fault &fault)
{
    const QStringList edits = rig.editControls(pick(5));
    cycleText += QStringLiteral(" [%1]").arg(edits.join(QLatin1Char(' ')));
    const int before = lastMessage();
    // At "Write OK" every byte is stored: the memory must be what the
    // controls encode (the working time is not saved).
    // So must it be when the save found nothing to write.
    rig.onMessage = [this](const QString &text) {
        if (text != Messages::text(Msg::WriteOk) && text != AlreadyHeld)
            return;
        QStringList differences = rig.controlsVersusMemory();
        differences.removeIf(
            [](const QString &d) { return d.startsWith(QLatin1String("offset 22:")); });
        if (!differences.isEmpty())
            wrong(QStringLiteral("\"%1\", but the memory differs from the controls: ").arg(text)
                + differences.join(QStringLiteral("; ")));
    };
    const int sentBefore = int(rig.sim.received().size());
    rig.click(rig.window->ui->BWrite);
    rig.waitExchangeOver();
    rig.onMessage = nullptr;
    const QStringList shown = messagesSince(before);
    const bool ok = shown.contains(Messages::text(Msg::WriteOk));
    if (ok)
        ++summary.savesOk;
    const QByteArray sent = rig.sim.received().mid(sentBefore);
    if (shown.contains(AlreadyHeld) && (sent.contains('D') || sent.contains("UW")))
        wrong(QStringLiteral("a save with nothing to write sent ") + QString::fromLatin1(sent));
    if (ok && fault.defeats(Action::Save, sent))
        wrong(QStringLiteral("\"Write OK\" although the save could not pass: ") + fault.describe());
    if (shown.isEmpty())
        wrong(QStringLiteral("the save ended without any message"));
    countOutcome(shown, QStringLiteral("(no message)"));
}

void Soak::invalidSaveCycle()
{
    Ui::MainWindow *ui = rig.window->ui.get();
    QString expected;
    switch (pick(3)) {
    case 0:
        rig.typeVoltage(QStringLiteral("7000"));
        expected = SettingsForm::VoltageRangeMessage(QLocale::system());
        break;
    case 1:
        SoakRig::uncheckAll(ui->GBFreq1Prog);
        expected = Messages::text(Msg::Chose1OfFreq1Program);
        break;
    default:
        SoakRig::uncheckAll(ui->GBAccel);
        expected = Messages::text(Msg::Chose1OfAccel);
        break;
    }
    const int before = lastMessage();
    const QByteArray sentBefore = rig.sim.received();
    rig.click(ui->BWrite);
    rig.waitExchangeOver();
    const QStringList shown = messagesSince(before);
    const QByteArray sent = rig.sim.received().mid(sentBefore.size());
    if (shown != QStringList { expected })
        wrong(QStringLiteral("a save that the controls do not allow showed \"%1\", not \"%2\"")
                  .arg(shown.join(QStringLiteral(" / ")), expected));
    if (sent.contains('D') || sent.contains('U') || sent.contains('V'))
        wrong(QStringLiteral("a save that the controls do not allow sent ")
            + QString::fromLatin1(sent));
    countOutcome(shown, QStringLiteral("(no message)"));
    // The user puts it right again.
    rig.typeVoltage(QStringLiteral("12") + QLocale::system().decimalPoint() + QStringLiteral("5"));
    if (CheckedTag(ui->GBFreq1Prog) < 0)
        rig.click(ui->RB50min);
    if (CheckedTag(ui->GBAccel) < 0)
        rig.click(ui->RBMidSens);
    ui->BRead->setFocus(Qt::OtherFocusReason);
}

void Soak::readCycle(const Fault &fault, bool changeMemory)
{
    if (changeMemory)
        rig.storeRandomSettings();
    const int before = lastMessage();
    rig.click(rig.window->ui->BRead);
    rig.waitExchangeOver();
    const QStringList shown = messagesSince(before);
    if (shown.isEmpty()) {
        ++summary.readsOk;
        const QStringList differences = rig.controlsVersusMemory();
        if (!differences.isEmpty())
            wrong(QStringLiteral("the read reported no error, but the controls differ from the "
                                 "memory: ")
                + differences.join(QStringLiteral("; ")));
        if (fault.defeats(Action::Read))
            wrong(QStringLiteral("the read reported no error although it could not pass: ")
                + fault.describe());
    }
    countOutcome(shown, QStringLiteral("(read without error)"));
}

void Soak::unplugCycle()
{
    rig.sim.unplug();
    TestSupport::waitUntil([] { return false; }, pick(1500));
    if (pick(2) == 0) {
        // The user asks for the settings of a controller that has gone. Once
        // the window knows it has gone, reading is not offered, and says why.
        if (!rig.window->ui->BRead->isEnabled()) {
            const QString reason = rig.window->UnavailableReason();
            if (reason.isEmpty() || !rig.window->ui->BRead->toolTip().endsWith(reason))
                wrong(QStringLiteral("reading not offered without saying why"));
            countOutcome({}, QStringLiteral("(read not offered: no controller)"));
            return;
        }
        const int before = lastMessage();
        rig.click(rig.window->ui->BRead);
        rig.waitExchangeOver();
        const QStringList shown = messagesSince(before);
        if (shown.isEmpty())
            wrong(QStringLiteral("reading an unplugged controller reported no error"));
        countOutcome(shown, QStringLiteral("(read without error)"));
    } else {
        countOutcome({}, QStringLiteral("(unplugged, then plugged in)"));
    }
}

void Soak::keepAliveCycle(const Fault &fault)
{
    // The keep-alive ticks every 15 s while the link is idle.
    const int sentBefore = int(rig.sim.received().size());
    const int before = lastMessage();
    QElapsedTimer clock;
    clock.start();
    TestSupport::waitUntil(
        [&] {
            return rig.sim.received().mid(sentBefore).contains('X')
                || !rig.window->session()->isLinkActive();
        },
        17000);
    // Time for the answer window and the second "X".
    TestSupport::waitUntil([] { return false; }, 400);
    const QStringList shown = messagesSince(before);
    const bool up = rig.window->session()->isLinkActive();
    if (!shown.isEmpty())
        wrong(QStringLiteral("the keep-alive showed a message: ")
            + shown.join(QStringLiteral(" / ")));
    if (fault.defeats(Action::KeepAlive) && up)
        wrong(QStringLiteral("the keep-alive went unanswered, but the link stayed up: ")
            + fault.describe());
    if (fault.kind == Fault::None && !up)
        wrong(QStringLiteral("the link dropped at an answered keep-alive"));
    countOutcome({},
        up ? QStringLiteral("(keep-alive answered)")
           : QStringLiteral("(keep-alive: link dropped)"));
}

bool Soak::run()
{
    const int base = pick(2);
    out() << "Soak run: " << cycles << " cycles, seed " << seed << " (settings block at " << base
          << ")\n";
    out().flush();
    if (!rig.start(base)) {
        wrong(QStringLiteral("the simulator did not start: ") + rig.sim.lastError());
        return false;
    }
    // A beat for the watchdog, also from inside the exchanges' own waits.
    QTimer beat;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&beat, &QTimer::timeout, [&] { lastBeat = clock.elapsed(); });
    beat.start(100);

    for (cycle = 1; cycle <= cycles; ++cycle) {
        currentCycle = cycle;
        if (!recover())
            return false;
        checkResponse(SoakRig::zeroTimerLatency(ResponseLimitMs * 4), "when the cycle began");

        static const Action actions[] = { Action::Save, Action::Save, Action::Save,
            Action::InvalidSave, Action::Read, Action::Read, Action::ChangedMemoryRead,
            Action::ChangedMemoryRead, Action::UnplugIdle, Action::KeepAlive };
        const Action action = actions[pick(10)];
        const Fault fault = chooseFault(action);
        ++summary.cycles;
        ++summary.actions[actionName(action)];
        ++summary.faults[fault.kind == Fault::None ? fault.name()
                                                   : fault.name()
                    + (fault.before ? QStringLiteral(", on before") : QStringLiteral(", during"))];
        cycleText = QStringLiteral("cycle %1: %2, fault %3")
                        .arg(cycle)
                        .arg(actionName(action), fault.describe());

        // Timers of this cycle only: whatever has not fired when it ends is
        // dropped with it.
        auto scope = std::make_unique<QObject>();
        if (fault.before)
            fault.switchOn(rig.sim);
        else if (fault.kind != Fault::None)
            TestSupport::after(fault.atMs, scope.get(), [this, fault] { fault.switchOn(rig.sim); });
        // Responsiveness at a random moment, most likely inside the exchange.
        auto probeClock = std::make_shared<QElapsedTimer>();
        TestSupport::after(pick(ExchangeSpanMs), scope.get(), [this, probeClock, s = scope.get()] {
            probeClock->start();
            QTimer::singleShot(0, s, [this, probeClock] {
                checkResponse(probeClock->elapsed(), "inside the exchange");
            });
        });

        switch (action) {
        case Action::Save:
            saveCycle(fault);
            break;
        case Action::InvalidSave:
            invalidSaveCycle();
            break;
        case Action::Read:
            readCycle(fault, false);
            break;
        case Action::ChangedMemoryRead:
            readCycle(fault, true);
            break;
        case Action::UnplugIdle:
            unplugCycle();
            break;
        case Action::KeepAlive:
            keepAliveCycle(fault);
            break;
        }
        checkResponse(SoakRig::zeroTimerLatency(ResponseLimitMs * 4), "after the exchange");
        scope.reset();
        out() << cycleText << '\n';
        out().flush();
    }
    ++cycle;
    return recover();
}

void Soak::printSummary(qint64 elapsedMs)
{
    auto table = [](const QMap<QString, int> &counts) {
        QStringList lines;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            lines << QStringLiteral("    %1  %2").arg(it.value(), 4).arg(it.key());
        return lines.join(QLatin1Char('\n'));
    };
    out() << "\nSoak summary: seed " << seed << ", " << summary.cycles << " cycles in "
          << elapsedMs / 1000 << " s\n"
          << "  actions:\n"
          << table(summary.actions) << '\n'
          << "  faults injected:\n"
          << table(summary.faults) << '\n'
          << "  outcomes (the message shown):\n"
          << table(summary.outcomes) << '\n'
          << "  successes: " << summary.savesOk << " saves with \"Write OK\", " << summary.readsOk
          << " reads without error, " << summary.connectionReads
          << " connections whose read was checked against the memory\n"
          << "  longest wait for a 0 ms timer: " << summary.longestResponse << " ms\n"
          << "  anything wrong: "
          << (summary.wrong.isEmpty() ? QStringLiteral("nothing")
                                      : QString::number(summary.wrong.size()))
          << '\n';
    for (const QString &line : qAsConst(summary.wrong))
        out() << "    " << line << '\n';
    out().flush();
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
#ifdef QUELLIN_WIRE_SPEED
    constexpr int DefaultCycles = 8;
#else
    constexpr int DefaultCycles = 30; // a cycle takes milliseconds
#endif
    const int cycles = args.size() > 1 ? args.at(1).toInt() : DefaultCycles;
    const quint32 seed = args.size() > 2 ? args.at(2).toUInt() : 20261215u;
    if (cycles <= 0) {
        std::fputs("usage: tst_soak [cycles] [seed]\n", stderr);
        return 2;
    }

    QElapsedTimer clock;
    clock.start();
    Soak soak(seed, cycles);

    // A window that stops reacting altogether would also stop this run: the
    // watchdog says so and ends it.
    std::atomic<bool> finished { false };
    std::thread watchdog([&] {
        qint64 lastSeen = -1;
        auto seenAt = std::chrono::steady_clock::now();
        while (!finished) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const qint64 beat = soak.lastBeat;
            const auto now = std::chrono::steady_clock::now();
            if (beat != lastSeen) {
                lastSeen = beat;
                seenAt = now;
            } else if (now - seenAt > std::chrono::seconds(60)) {
                std::fprintf(stderr, "GUI thread stuck for 60 s in cycle %d (seed %u)\n",
                    soak.currentCycle.load(), seed);
                std::fflush(stderr);
                std::_Exit(3);
            }
        }
    });

    const bool completed = soak.run();
    finished = true;
    watchdog.join();
    soak.printSummary(clock.elapsed());
    return completed && soak.summary.wrong.isEmpty() ? 0 : 1;
}
