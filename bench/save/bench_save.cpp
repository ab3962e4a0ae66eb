// Prints what "Save" costs when one, three or all settings differ from the
// controller's block, against a full save (every field, as for a controller
// whose block is not known), on the simulated controller at wire speed with
// the program's own reply pause:
//  - the write phase, from the first "D" to the "L", as a ratio to the full
//    write's;
//  - the whole save, from the click to "Write OK" (the link check of an idle
//    link included), as a ratio to the full save's;
//  - the longest stall of the GUI thread during the save: the longest gap
//    between two ticks of a 5 ms timer, less the period.
// Each save starts from an idle link. Run with QT_QPA_PLATFORM=offscreen.
// usage: bench_save [rounds]
#include "MemoryProtocol.h"
#include "Messages.h"
#include "Session.h"
#include "SettingsBinding.h"
#include "SettingsDocument.h"
#include "SettingsForm.h"

#include <QApplication>
#include <algorithm>
#include <cstdio>

namespace
{

// Two blocks as the window stores them that differ in every field.
const QList<std::pair<int, int>> FieldsA { { 3, 2 }, { 4, 127 }, { 5, 20 }, { 6, 2 }, { 7, 6 },
    { 8, 105 }, { 9, 0 }, { 35, 0 }, { 36, 50 }, { 37, 60 }, { 38, 35 } };
const QList<std::pair<int, int>> FieldsB { { 3, 1 }, { 4, 106 }, { 5, 21 }, { 6, 3 }, { 7, 3 },
    { 8, 110 }, { 9, 0 }, { 35, 1 }, { 36, 60 }, { 37, 70 }, { 38, 40 } };

SettingsImage imageOf(const QList<std::pair<int, int>> &fields)
{
    SettingsImage image;
    image.layout = 2;
    for (const auto &[offset, byte] : fields)
        if (offset != 9) // the voltage's high byte: 0 in both
            image.set(offset, quint32(byte));
    return image;
}

struct Figures {
    QList<qint64> writeMs; // first "D" to "L"
    QList<qint64> saveMs; // click to "Write OK"
    qint64 stallMs = 0;
    static qint64 median(QList<qint64> values)
    {
        std::sort(values.begin(), values.end());
        return values.isEmpty() ? -1 : values.at(values.size() / 2);
    }
};

// The time of the first event from the application that contains `byte`,
// at or after `from` on the controller's clock; -1 when there is none.
qint64 firstHostByte(const QList<TranscriptEvent> &events, char byte, qint64 from)
{
    for (const TranscriptEvent &e : events)
        if (e.fromHost && e.ms >= from && e.bytes.contains(byte))
            return e.ms;
    return -1;
}

class Heartbeat
{
public:
    Heartbeat()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(PeriodMs);
        QObject::connect(&timer, &QTimer::timeout,
            [this] { longest = qMax(longest, clock.restart() - PeriodMs); });
    }
    void start()
    {
        longest = 0;
        clock.start();
        timer.start();
    }
    qint64 stop()
    {
        timer.stop();
        return longest;
    }

private:
    static constexpr int PeriodMs = 5;
    QTimer timer;
    QElapsedTimer clock;
    qint64 longest = 0;
};

// One save of the window as it is: false when it did not end with "Write OK".
bool timeSave(Session &s, Heartbeat &beat, Figures *figures)
{
    if (!s.ready())
        return false;
    TestSupport::wait(300); // an idle link: the save begins with its check
    s.messages.clear();
    const QList<TranscriptEvent> before = s.sim.transcript();
    const qint64 simNow = before.isEmpty() ? 0 : before.last().ms;
    beat.start();
    QElapsedTimer clock;
    clock.start();
    s.ui->BWrite->click();
    while (clock.elapsed() < 60000 && s.messages.isEmpty())
        QTest::qWait(1);
    const qint64 took = clock.elapsed();
    figures->stallMs = qMax(figures->stallMs, beat.stop());
    if (!s.waitExchangeOver() || s.messages != QStringList { Messages::text(Msg::WriteOk) })
        return false;
    const QList<TranscriptEvent> events = s.sim.transcript();
    const qint64 firstD = firstHostByte(events, 'D', simNow + 1);
    const qint64 closing = firstHostByte(events, 'L', firstD);
    if (firstD < 0 || closing < 0)
        return false;
    figures->writeMs << closing - firstD;
    figures->saveMs << took;
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt()) : 3;
    Session s;
    if (!s.start(TestSupport::settingsMemory(0, 2, FieldsA)) || !s.waitConnected()) {
        std::fprintf(stderr, "The simulated controller was not found\n");
        return 1;
    }
    s.window->session()->setReplyPauseMs(MemoryProtocol::DefaultReplyPauseMs);
    Heartbeat beat;
    const SettingsImage a = imageOf(FieldsA);
    const SettingsImage b = imageOf(FieldsB);

    // The settings of the case: A with the first `changed` fields of B (all:
    // every field).
    const QList<int> order { 6, 8, 38, 3, 4, 5, 7, 35, 36, 37 };
    const auto mixed = [&](int changed) {
        SettingsImage image = a;
        for (int i = 0; i < qMin(changed, int(order.size())); ++i)
            image.set(order.at(i), b.value(order.at(i)));
        return image;
    };
    struct Case {
        const char *name;
        int changed; // 0: a full save
    };
    const QList<Case> cases { { "full save (block not known)", 0 }, { "1 setting changed", 1 },
        { "3 settings changed", 3 }, { "all settings changed", 99 } };
    QList<Figures> results;
    for (const Case &c : cases) {
        Figures figures;
        for (int round = 0; round < rounds; ++round) {
            // The controller holds A and the window knows it; the window
            // shows the case's settings.
            s.window->Form->Apply(a);
            s.window->Binding->takeEdits();
            Figures restoring;
            if (!s.window->Document->differing().isEmpty() && !timeSave(s, beat, &restoring))
                return 1;
            // A full save: the window forgets the block, as for a controller
            // it has not read, and writes every field.
            if (c.changed == 0)
                s.window->Document->setController(SettingsImage());
            s.window->Form->Apply(c.changed == 0 ? b : mixed(c.changed));
            s.window->Binding->takeEdits();
            if (!timeSave(s, beat, &figures)) {
                std::fprintf(stderr, "%s: the save did not end with \"Write OK\"\n", c.name);
                return 1;
            }
        }
        results << figures;
    }
    std::printf("Save at wire speed, reply pause %d ms, median of %d rounds:\n",
        MemoryProtocol::DefaultReplyPauseMs, rounds);
    const double fullWrite = double(Figures::median(results.first().writeMs));
    const double fullSave = double(Figures::median(results.first().saveMs));
    for (int i = 0; i < cases.size(); ++i) {
        const Figures &f = results.at(i);
        const qint64 write = Figures::median(f.writeMs);
        const qint64 save = Figures::median(f.saveMs);
        std::printf("  %-28s write phase %5lld ms (%.3f of full)   whole save %5lld ms (%.3f of "
                    "full)   GUI stall %lld ms\n",
            cases.at(i).name, static_cast<long long>(write), double(write) / fullWrite,
            static_cast<long long>(save), double(save) / fullSave,
            static_cast<long long>(f.stallMs));
    }
    return 0;
}
