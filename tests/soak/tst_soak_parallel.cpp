// Soak run, parallel mode: cycles of quellin-cli writing a random settings
// file to four simulated controllers at once (write --all), with faults
// switched on in some of them, before the run or at a random moment inside
// it: silence after some commands, silence, a wrong read-back, replies later
// than the tool waits, the port vanishing. Every choice comes from one seeded
// generator, so a run is repeated with its seed.
//
// After each cycle it checks that every controller reported as written holds
// the file byte for byte, that nothing was reported as success that was not
// (a wrong read-back of a written byte must fail), that every setting named
// as stored holds the file's value, and that the exit code agrees with the
// reports.
//
// usage: tst_soak_parallel [cycles] [seed]     (defaults: 3 cycles, seed 20261216)
#include "CliRig.h"
#include "SettingsFile.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QMap>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

namespace
{

constexpr int Controllers = 4;
// One write of all four takes about 8 s; faults at a random moment land in it.
constexpr int SpanMs = 8000;

struct Fault {
    enum Kind { None, SilentAfter, Silent, WrongReadBack, ReplyDelay, Unplug };
    Kind kind = None;
    bool before = false;
    int atMs = 0;
    QByteArray command;
    int count = 0;
    int address = -1;
};

QString faultName(Fault::Kind kind)
{
    switch (kind) {
    case Fault::None:
        return QStringLiteral("none");
    case Fault::SilentAfter:
        return QStringLiteral("silence after commands");
    case Fault::Silent:
        return QStringLiteral("silent");
    case Fault::WrongReadBack:
        return QStringLiteral("wrong read-back");
    case Fault::ReplyDelay:
        return QStringLiteral("reply delay");
    case Fault::Unplug:
        return QStringLiteral("port vanishes");
    }
    return {};
}

void apply(ControllerSimulator &sim, const Fault &fault)
{
    switch (fault.kind) {
    case Fault::None:
        break;
    case Fault::SilentAfter:
        sim.setSilentAfter(fault.command, fault.count);
        break;
    case Fault::Silent:
        sim.setSilent(true);
        break;
    case Fault::WrongReadBack:
        sim.setWrongReadBackAt(fault.address);
        break;
    case Fault::ReplyDelay:
        sim.setReplyDelayMs(1500); // beyond the 1000 ms the tool waits for an echo
        break;
    case Fault::Unplug:
        sim.unplug();
        break;
    }
}

void heal(ControllerSimulator &sim, const Fault &fault)
{
    sim.setSilent(false);
    sim.setSilentAfter("UW", -1);
    sim.setWrongReadBackAt(-1);
    sim.setReplyDelayMs(0);
    if (fault.kind == Fault::Unplug)
        sim.replug();
}

// A random file that the window could have written: random bytes made into
// what its controls store.
SettingsFileData randomFile(std::mt19937 &random, const SettingsImage &base)
{
    SettingsFileData file;
    file.image = base;
    std::uniform_int_distribution<int> byte(0, 255);
    for (int offset : { 3, 4, 5, 6, 7, 35, 36, 37, 38 })
        file.image.set(offset, quint32(byte(random)));
    file.image.set(8, quint32(std::uniform_int_distribution<int>(0, 300)(random)));
    file.image = SettingsFile::normalized(file.image);
    file.serial = QStringLiteral("QL0704012AFF");
    file.saved = QDateTime(QDate(2026, 12, 16), QTime(12, 0), Qt::UTC);
    if (!SettingsFile::problem(file).isEmpty()) {
        file.image = SettingsFile::normalized(base);
    }
    return file;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int cycles = args.size() > 1 ? qMax(1, args.at(1).toInt()) : 3;
    const quint32 seed = args.size() > 2 ? args.at(2).toUInt() : 20261216u;
    std::printf("Parallel soak: %d cycles, seed %u\n", cycles, seed);
    std::fflush(stdout);
    std::mt19937 random(seed);

    CliRig rig;
    for (int i = 0; i < Controllers; ++i)
        if (!rig.addController()) {
            std::printf("FAIL: a simulator did not start\n");
            return 1;
        }
    const SettingsImage base = CliRig::memoryImage(*rig.sims.front());

    QMap<QString, int> faults, outcomes;
    int wrong = 0;
    int successesChecked = 0;
    QElapsedTimer total;
    total.start();
    auto complain = [&](int cycle, const QString &text) {
        ++wrong;
        std::printf("WRONG (cycle %d): %s\n", cycle, qPrintable(text));
        std::fflush(stdout);
    };

    for (int cycle = 1; cycle <= cycles; ++cycle) {
        const SettingsFileData file = randomFile(random, base);
        const QString path = rig.path(QStringLiteral("cycle.json"));
        QString error;
        if (!SettingsFile::write(path, file, &error)) {
            complain(cycle, QStringLiteral("the file could not be written: ") + error);
            continue;
        }
        QList<Fault> chosen;
        for (int i = 0; i < Controllers; ++i) {
            Fault fault;
            const int dice = std::uniform_int_distribution<int>(0, 9)(random);
            fault.kind = dice < 5 ? Fault::None : Fault::Kind(dice - 4);
            fault.before = std::uniform_int_distribution<int>(0, 3)(random) == 0;
            fault.atMs = std::uniform_int_distribution<int>(0, SpanMs)(random);
            static const QByteArray commands[] = { "UW", "A", "R", "D" };
            fault.command = commands[std::uniform_int_distribution<int>(0, 3)(random)];
            fault.count = std::uniform_int_distribution<int>(0, 40)(random);
            static const int written[] = { 3, 4, 5, 6, 7, 8, 9, 35, 36, 37, 38 };
            fault.address = written[std::uniform_int_distribution<int>(0, 10)(random)];
            chosen << fault;
            faults[faultName(fault.kind)
                + (fault.kind == Fault::None ? QString()
                        : fault.before       ? QStringLiteral(" (before)")
                                             : QStringLiteral(" (during)"))]++;
            if (fault.kind != Fault::None && fault.before)
                apply(*rig.sims.at(size_t(i)), fault);
        }

        std::atomic<bool> running { true };
        std::thread injector([&] {
            QElapsedTimer clock;
            clock.start();
            QList<bool> done;
            for (const Fault &f : chosen)
                done << (f.kind == Fault::None || f.before);
            while (running && done.contains(false)) {
                for (int i = 0; i < Controllers; ++i)
                    if (!done.at(i) && clock.elapsed() >= chosen.at(i).atMs) {
                        apply(*rig.sims.at(size_t(i)), chosen.at(i));
                        done[i] = true;
                    }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        const CliRun run = rig.run({ "write", path, "--all", "--json", "--timeout", "5" });
        running = false;
        injector.join();

        if (!run.finished || run.exitCode < 0) {
            complain(cycle,
                QStringLiteral("the tool did not end normally (exit %1): %2")
                    .arg(run.exitCode)
                    .arg(QString::fromUtf8(run.err.right(400))));
        }
        bool allOk = true;
        int controllersReported = 0;
        for (int i = 0; i < Controllers; ++i) {
            ControllerSimulator &sim = *rig.sims.at(size_t(i));
            const QJsonObject report = run.objectFor(sim.portPath());
            const QString result = report.value("result").toString();
            outcomes[result.isEmpty() ? QStringLiteral("(no report)") : result]++;
            if (result.isEmpty()) {
                complain(cycle, sim.portPath() + QStringLiteral(": no report"));
                continue;
            }
            if (result != QLatin1String("none"))
                ++controllersReported;
            if (result != QLatin1String("ok") && result != QLatin1String("none"))
                allOk = false;
            const Fault &fault = chosen.at(i);
            if (result == QLatin1String("ok")) {
                ++successesChecked;
                const QString mismatch = CliRig::memoryMismatch(sim, file);
                if (!mismatch.isEmpty())
                    complain(cycle,
                        sim.portPath() + QStringLiteral(" reported written, memory differs at ")
                            + mismatch);
                // A wrong read-back of a byte that is written cannot pass.
                if (fault.kind == Fault::WrongReadBack && fault.before)
                    complain(cycle, sim.portPath() + QStringLiteral(" passed a wrong read-back"));
            }
            for (const QJsonValue &key : report.value("stored").toArray()) {
                const int offset = SettingsFile::offsetOfKey(key.toString());
                if (offset < 0 || CliRig::memoryMismatch(sim, file).isEmpty())
                    continue;
                const int width = offset == SettingsMap::OffsetVoltage ? 2 : 1;
                QByteArray wanted;
                for (int b = 0; b < width; ++b)
                    wanted += char((file.image.value(offset) >> (8 * b)) & 0xFF);
                if (sim.settingsMemory(offset, width) != wanted)
                    complain(cycle,
                        sim.portPath()
                            + QStringLiteral(" names %1 stored, the memory differs")
                                  .arg(key.toString()));
            }
        }
        const int expected = controllersReported == 0 ? 3 : allOk ? 0 : 1;
        if (run.finished && run.exitCode >= 0 && run.exitCode != expected)
            complain(cycle,
                QStringLiteral("exit code %1, the reports say %2").arg(run.exitCode).arg(expected));
        for (int i = 0; i < Controllers; ++i)
            heal(*rig.sims.at(size_t(i)), chosen.at(i));
        std::printf("cycle %d: exit %d\n", cycle, run.exitCode);
        std::fflush(stdout);
    }

    std::printf("Parallel soak summary: seed %u, %d cycles over %d controllers in %lld s\n", seed,
        cycles, Controllers, total.elapsed() / 1000);
    QStringList parts;
    for (auto it = faults.cbegin(); it != faults.cend(); ++it)
        parts << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
    std::printf("  faults: %s\n", qPrintable(parts.join(QStringLiteral(", "))));
    parts.clear();
    for (auto it = outcomes.cbegin(); it != outcomes.cend(); ++it)
        parts << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
    std::printf("  results: %s\n", qPrintable(parts.join(QStringLiteral(", "))));
    std::printf("  successes checked against the memory: %d\n", successesChecked);
    std::printf(
        "  anything wrong: %s\n", wrong == 0 ? "nothing" : qPrintable(QString::number(wrong)));
    return wrong == 0 ? 0 : 1;
}
