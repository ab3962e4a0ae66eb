// Prints how long reading and writing all settings take against the
// simulated controller (layout 2, then layout 1), with the reply pause the
// program uses. Each operation starts from an idle link, so each includes
// the wake-up check of the link. Run with QT_QPA_PLATFORM=offscreen.
#include "MemoryProtocol.h"
#include "Messages.h"
#include "Session.h"

#include <QApplication>
#include <QtAlgorithms>
#include <cstdio>

namespace
{

constexpr int Rounds = 3;

// Milliseconds of one click on `button`, which returns when the operation
// is over; -1 when it reported anything but success.
qint64 timeClick(Session &s, QAbstractButton *button, const QStringList &expected)
{
    s.messages.clear();
    QElapsedTimer clock;
    clock.start();
    button->click();
    const qint64 took = clock.elapsed();
    return s.messages == expected ? took : -1;
}

QString figures(QList<qint64> times)
{
    if (times.contains(-1))
        return QStringLiteral("failed");
    std::sort(times.begin(), times.end());
    QStringList all;
    for (qint64 t : times)
        all << QString::number(t);
    return QStringLiteral("median %1 ms (%2)").arg(times.at(times.size() / 2)).arg(all.join(", "));
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Session s;
    if (!s.start(TestSupport::settingsMemory(0, 2, { { 3, 3 }, { 6, 1 }, { 8, 105 } }))
        || !s.waitConnected()) {
        std::fprintf(stderr, "The simulated controller was not found\n");
        return 1;
    }
    s.window->session()->setReplyPauseMs(MemoryProtocol::DefaultReplyPauseMs);

    for (int layout : { 2, 1 }) {
        if (layout == 1) {
            s.sim.setSettingsMemory(
                0, TestSupport::settingsMemory(0, 1, { { 3, 3 }, { 6, 1 }, { 8, 105 } }));
            s.window->session()->setSettingsBlock(0, 0);
            s.ui->BRead->click(); // finds the block anew
        }
        QList<qint64> reads;
        QList<qint64> writes;
        for (int round = 0; round < Rounds; ++round) {
            reads << timeClick(s, s.ui->BRead, {});
            writes << timeClick(s, s.ui->BWrite, { Messages::text(Msg::WriteOk) });
        }
        std::printf("layout %d: full read  %s\n", layout, qPrintable(figures(reads)));
        std::printf("layout %d: full write %s\n", layout, qPrintable(figures(writes)));
    }
    return 0;
}
