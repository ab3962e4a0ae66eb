// bench_backups: writes to controllers that share one serial number queue on
// that serial number's backup folder; they should take no longer than
// writes to controllers with serial numbers of their own. Each round writes
// a full layout-2 block through controller sessions (no window) to
// simulated controllers on pseudo-terminals, at wire speed: to one alone,
// then to N at once with distinct serial numbers, then to N at once with
// the same one, every backup folder already full (MaxBackups kept, as on a
// station in use). Prints the wall times and their ratios to one write
// (goal: N same-serial writes at most 1.05 times one). Asserts nothing.
//   bench_backups [--rounds N] [--controllers N]
#include "CliBenchSetup.h"
#include "ControllerSession.h"
#include "ControllerSimulator.h"
#include "SettingsArchive.h"
#include "SettingsMap.h"
#include "WaitUntil.h"
#include "WireFixtures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{

// The block the controllers hold, and the image written over it.
SettingsImage imageToWrite()
{
    SettingsImage image;
    image.layout = 2;
    image.fields = { { 3, 1 }, { 4, 64 }, { 5, 20 }, { 6, 2 }, { 7, 0 }, { 8, 125 }, { 35, 0 },
        { 36, 55 }, { 37, 100 }, { 38, 50 } };
    return image;
}

QByteArray heldMemory()
{
    return TestSupport::blankSettingsMemory(0, 2,
        { { 3, 3 }, { 4, 101 }, { 5, 14 }, { 6, 3 }, { 7, 1 }, { 8, 0x7B }, { 35, 2 }, { 36, 62 },
            { 37, 75 }, { 38, 55 } });
}

// "BADCFE012AFF" for 0; another serial number for every other `n`.
QByteArray serialBytes(int n)
{
    return QByteArray("ABCD") + char('A' + n / 10) + char('0' + n % 10);
}

// Keeps MaxBackups backups for each serial number the round uses.
bool fillBackups(const QString &data, const QStringList &serials)
{
    SettingsArchive archive(data);
    SettingsFileData block;
    block.image = imageToWrite();
    block.image.set(22, 0);
    for (const QString &serial : serials) {
        block.serial = serial;
        for (int i = 0; i < SettingsArchive::MaxBackups; ++i) {
            QString error;
            if (!archive.keepBackup(
                    block, QDateTime::currentDateTimeUtc().addSecs(-3600 + i), &error)) {
                std::fprintf(stderr, "backup: %s\n", qPrintable(error));
                return false;
            }
        }
    }
    return true;
}

// Connects `count` sessions to controllers of their own, then asks them all
// to write at once; the wall time from the requests to the last verified
// write, or a negative value when one failed.
double writeAtOnce(int count, bool sameSerial, const QTemporaryDir &scratch, int round)
{
    const QString data = scratch.filePath(
        QStringLiteral("data-%1-%2-%3").arg(round).arg(count).arg(sameSerial ? "same" : "own"));
    std::vector<std::unique_ptr<ControllerSimulator>> sims;
    std::vector<std::unique_ptr<ControllerSession>> sessions;
    QStringList serials;
    int connected = 0;
    int written = 0;
    bool failed = false;
    for (int i = 0; i < count; ++i) {
        auto sim = std::make_unique<ControllerSimulator>(
            scratch.filePath(QStringLiteral("r%1-%2-%3-%4")
                                 .arg(round)
                                 .arg(count)
                                 .arg(i)
                                 .arg(sameSerial ? "s" : "o")));
        if (!sim->start()) {
            std::fprintf(stderr, "simulator: %s\n", qPrintable(sim->lastError()));
            return -1;
        }
        sim->setSettingsMemory(0, heldMemory());
        sim->setIdMemory(14, serialBytes(sameSerial ? 0 : i));
        sim->setIdMemory(21, QByteArray("\x01\x2a\xff", 3));
        ControllerSessionOptions options;
        options.ports = QStringList { sim->portPath() };
        options.dataFolder = data;
        auto session = std::make_unique<ControllerSession>(options);
        QObject::connect(
            session.get(), &ControllerSession::connected, [&](const ControllerInfo &info) {
                if (!serials.contains(info.serialNumber))
                    serials << info.serialNumber;
            });
        QObject::connect(session.get(), &ControllerSession::settingsRead, [&] { ++connected; });
        QObject::connect(
            session.get(), &ControllerSession::writeFinished, [&](const WriteOutcome &outcome) {
                ++written;
                failed = failed || !outcome.ok;
            });
        session->start();
        sims.push_back(std::move(sim));
        sessions.push_back(std::move(session));
    }
    const auto allIdle = [&] {
        return std::all_of(sessions.cbegin(), sessions.cend(),
            [](const auto &s) { return s->isLinkActive() && !s->isExchangeRunning(); });
    };
    if (!TestSupport::waitUntil([&] { return connected >= count && allIdle(); }, 120000)) {
        std::fprintf(stderr, "not all %d controllers connected\n", count);
        return -1;
    }
    if (!fillBackups(data, serials))
        return -1;
    QElapsedTimer wall;
    wall.start();
    for (const auto &session : sessions)
        session->requestWrite(imageToWrite());
    if (!TestSupport::waitUntil([&] { return written >= count; }, 300000) || failed) {
        std::fprintf(stderr, "a write failed\n");
        return -1;
    }
    return wall.nsecsElapsed() / 1e9;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int rounds = CliBench::number(args, QStringLiteral("--rounds"), 3, 1);
    const int count = CliBench::number(args, QStringLiteral("--controllers"), 8, 2);
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 1;
    QList<double> one, own, same;
    for (int round = 0; round < rounds; ++round) {
        const double a = writeAtOnce(1, true, scratch, round);
        const double b = writeAtOnce(count, false, scratch, round);
        const double c = writeAtOnce(count, true, scratch, round);
        if (a < 0 || b < 0 || c < 0)
            return 1;
        one << a;
        own << b;
        same << c;
        std::printf("round %d: one %.3f s, %d with their own serial numbers %.3f s, %d with the "
                    "same %.3f s\n",
            round + 1, a, count, b, count, c);
        std::fflush(stdout);
    }
    const double base = median(one);
    std::printf("\nA full layout-2 write with %d backups kept, median of %d rounds:\n",
        SettingsArchive::MaxBackups, rounds);
    std::printf("  one controller                     %.3f s\n", base);
    std::printf("  %d at once, own serial numbers      %.3f s  (%.3f x one)\n", count, median(own),
        median(own) / base);
    std::printf("  %d at once, the same serial number  %.3f s  (%.3f x one; goal <= 1.05)\n", count,
        median(same), median(same) / base);
    return 0;
}
