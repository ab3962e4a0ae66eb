// Soak run, parallel mode: cycles of quellin-cli writing a random settings
// file to four simulated controllers at once (write --all), with faults
// switched on in some of them, before the run or at a random moment inside
// it: silence after some commands, silence, a wrong read-back, replies later
// than the tool waits, the port vanishing. Every choice comes from one seeded
// generator, so a run is repeated with its seed.
//
// The data folder fails now and then too: a file takes its place, or that of
// its backups folder, before the run or at a random moment inside it; and
// some cycles write with --no-backup, as a user may choose.
//
// After each cycle it checks that every controller reported as written holds
// the file byte for byte, that nothing was reported as success that was not
// (a wrong read-back of a written byte must fail), that every setting named
// as stored holds the file's value, that no controller received a byte to
// store without a new backup of it (unless --no-backup was given), that a
// write refused for want of a backup sent nothing, and that the exit code
// agrees with the reports.
//
// usage: tst_soak_parallel [cycles] [seed]     (defaults: 20 cycles, seed 20261216)
//
// In process on the virtual clock (a cycle takes milliseconds); built with
// QUELLIN_WIRE_SPEED (tst_soak_parallel_wire, 3 cycles by default), the real
// executable against simulators on pseudo-terminals.
#include "CliRig.h"
#include "SettingsArchive.h"
#include "SettingsFile.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QMap>
#include <cstdio>
#include <random>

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

void apply(SimulatedController &sim, const Fault &fault)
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

void heal(SimulatedController &sim, const Fault &fault)
{
    sim.setSilent(false);
    sim.setSilentAfter("UW", -1);
    sim.setWrongReadBackAt(-1);
    sim.setReplyDelayMs(0);
    if (fault.kind == Fault::Unplug)
        sim.replug();
}

// The data folder failing: a file where it (or its backups folder) should
// be. What was there is moved aside and comes back when healed, so that the
// backups taken before the fault can be checked.
struct FolderFault {
    enum Kind { None, DataFolder, BackupsFolder };
    Kind kind = None;
    bool before = false;
    int atMs = 0;
};

QString folderFaultName(FolderFault::Kind kind)
{
    switch (kind) {
    case FolderFault::None:
        return QStringLiteral("none");
    case FolderFault::DataFolder:
        return QStringLiteral("data folder is a file");
    case FolderFault::BackupsFolder:
        return QStringLiteral("backups folder is a file");
    }
    return {};
}

QString folderFaultPath(const CliRig &rig, FolderFault::Kind kind)
{
    return kind == FolderFault::DataFolder ? rig.archiveRoot()
                                           : rig.archiveRoot() + QStringLiteral("/backups");
}

void applyFolderFault(const CliRig &rig, FolderFault::Kind kind)
{
    const QString path = folderFaultPath(rig, kind);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QDir().rename(path, path + QStringLiteral(".away"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
}

void healFolderFault(const CliRig &rig, FolderFault::Kind kind)
{
    const QString path = folderFaultPath(rig, kind);
    if (QFileInfo(path).isFile())
        QFile::remove(path);
    if (QFileInfo::exists(path + QStringLiteral(".away")))
        QDir().rename(path + QStringLiteral(".away"), path);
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
#ifdef QUELLIN_WIRE_SPEED
    constexpr int DefaultCycles = 3;
#else
    constexpr int DefaultCycles = 20;
#endif
    const int cycles = args.size() > 1 ? qMax(1, args.at(1).toInt()) : DefaultCycles;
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

        // One cycle in three the data folder fails; one in six writes
        // without backups, as the user may choose.
        FolderFault folderFault;
        const int folderDice = std::uniform_int_distribution<int>(0, 5)(random);
        folderFault.kind = folderDice == 0 ? FolderFault::DataFolder
            : folderDice == 1              ? FolderFault::BackupsFolder
                                           : FolderFault::None;
        folderFault.before = std::uniform_int_distribution<int>(0, 1)(random) == 0;
        folderFault.atMs = std::uniform_int_distribution<int>(0, SpanMs / 2)(random);
        const bool noBackup = std::uniform_int_distribution<int>(0, 5)(random) == 0;
        faults[QStringLiteral("folder: ") + folderFaultName(folderFault.kind)
            + (folderFault.kind == FolderFault::None ? QString()
                    : folderFault.before             ? QStringLiteral(" (before)")
                                                     : QStringLiteral(" (during)"))]++;
        if (noBackup)
            faults[QStringLiteral("--no-backup")]++;
        // The newest backup of each controller before the run.
        SettingsArchive archive(rig.archiveRoot());
        QStringList newestBefore;
        for (int i = 0; i < Controllers; ++i) {
            const QList<SettingsArchive::Backup> kept = archive.backups(CliRig::serialOf(i));
            newestBefore << (kept.isEmpty() ? QString() : kept.first().path);
            rig.sims.at(size_t(i))->clearTranscript();
        }
        if (folderFault.kind != FolderFault::None && folderFault.before)
            applyFolderFault(rig, folderFault.kind);

        // --full: every byte of the block is written, so that a fault at any
        // address meets a store.
        QStringList arguments { "write", path, "--all", "--full", "--json", "--timeout", "5" };
        if (noBackup)
            arguments << "--no-backup";
        // The faults "during" strike at their moment after the start, on the
        // clock in force.
        QObject strikes;
        const CliRun run = rig.run(arguments, QString(), [&](RunningCli &) {
            if (folderFault.kind != FolderFault::None && !folderFault.before)
                TestSupport::after(folderFault.atMs, &strikes,
                    [&rig, kind = folderFault.kind] { applyFolderFault(rig, kind); });
            for (int i = 0; i < Controllers; ++i) {
                const Fault &fault = chosen.at(i);
                if (fault.kind != Fault::None && !fault.before)
                    TestSupport::after(fault.atMs, &strikes,
                        [&rig, i, fault] { apply(*rig.sims.at(size_t(i)), fault); });
            }
        });
        healFolderFault(rig, folderFault.kind);
        bool anyNoBackup = false;

        if (!run.finished || run.exitCode < 0) {
            complain(cycle,
                QStringLiteral("the tool did not end normally (exit %1): %2")
                    .arg(run.exitCode)
                    .arg(QString::fromUtf8(run.err.right(400))));
        }
        bool allOk = true;
        int controllersReported = 0;
        for (int i = 0; i < Controllers; ++i) {
            SimulatedController &sim = *rig.sims.at(size_t(i));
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
            // A byte sent to be stored: a new backup was kept first, unless
            // the user chose to write without.
            const bool storing = sim.received().contains("UW");
            const QList<SettingsArchive::Backup> kept = archive.backups(CliRig::serialOf(i));
            const bool newBackup = !kept.isEmpty() && kept.first().path != newestBefore.at(i);
            if (storing && !noBackup && !newBackup)
                complain(cycle, sim.portPath() + QStringLiteral(" written to without a backup"));
            if (result == QLatin1String("no-backup")) {
                anyNoBackup = true;
                if (storing)
                    complain(cycle,
                        sim.portPath() + QStringLiteral(" refused for want of a backup, but sent"));
            }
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
        const int expected = controllersReported == 0 ? 3 : anyNoBackup ? 2 : allOk ? 0 : 1;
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
