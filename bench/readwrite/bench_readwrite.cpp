// Prints how long reading and writing all settings take against the
// simulated controller (layout 2, then layout 1), with the reply pause the
// program uses. Each operation starts from an idle link, so each includes
// the wake-up check of the link. Then the same with the controller behind
// ser2net on 127.0.0.1 (rfc2217://), run as a second process of this
// program (--ser2net: one window per process), and the ratios of the two.
// Run with QT_QPA_PLATFORM=offscreen.
#include "MemoryProtocol.h"
#include "Messages.h"
#include "Ser2netServer.h"
#include "Session.h"
#include "SettingsDocument.h"

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QtAlgorithms>
#include <cstdio>

namespace
{

constexpr int Rounds = 3;

// Milliseconds of one click on `button` until the operation is over (it
// runs on the session's thread); -1 when it reported anything but success.
qint64 timeClick(Session &s, QAbstractButton *button, const QStringList &expected)
{
    if (!s.ready())
        return -1;
    s.messages.clear();
    QElapsedTimer clock;
    clock.start();
    button->click();
    while (clock.elapsed() < 60000
        && (s.window->ExchangeRunning() || theWaitWindow->isVisible()
            || s.messages.size() < expected.size()))
        QTest::qWait(1);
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

// The medians of the figure lines, by their label ("layout 2: full read").
QMap<QString, double> medians(const QString &output)
{
    QMap<QString, double> found;
    static const QRegularExpression line(
        QStringLiteral("^(layout \\d: full \\w+) +median (\\d+) ms"),
        QRegularExpression::MultilineOption);
    auto it = line.globalMatch(output);
    while (it.hasNext()) {
        const auto m = it.next();
        found.insert(m.captured(1), m.captured(2).toDouble());
    }
    return found;
}

// Runs this program again over ser2net and prints its figures and the
// ratios to `local`.
int compareWithSer2net(const QString &local)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--ser2net") });
    if (!child.waitForFinished(600000) || child.exitCode() != 0) {
        std::fprintf(stderr, "The run over ser2net failed\n");
        return 1;
    }
    const QString remote = QString::fromLocal8Bit(child.readAllStandardOutput());
    std::printf("over ser2net on 127.0.0.1:\n%s", qPrintable(remote));
    const QMap<QString, double> a = medians(local);
    const QMap<QString, double> b = medians(remote);
    for (auto it = a.cbegin(); it != a.cend(); ++it)
        if (b.contains(it.key()) && it.value() > 0)
            std::printf(
                "%s: ser2net / local %.3f\n", qPrintable(it.key()), b.value(it.key()) / it.value());
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const bool overSer2net = app.arguments().contains(QStringLiteral("--ser2net"));
    Ser2netServer server;
    Session s;
    if (overSer2net)
        s.portName
            = [&] { return server.start(s.sim.devicePath()) ? server.portName() : QString(); };
    if (!s.start(TestSupport::settingsMemory(0, 2, { { 3, 3 }, { 6, 1 }, { 8, 105 } }))
        || !s.waitConnected()) {
        std::fprintf(stderr, "The simulated controller was not found\n");
        return 1;
    }
    s.window->session()->setReplyPauseMs(MemoryProtocol::DefaultReplyPauseMs);

    QString output;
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
            // "Save" writes only what differs from the block read: forgotten,
            // as for a controller not read, every field is written.
            s.window->Document->setController(SettingsImage());
            writes << timeClick(s, s.ui->BWrite, { Messages::text(Msg::WriteOk) });
        }
        const QString lines = QStringLiteral("layout %1: full read  %2\nlayout %1: full write %3\n")
                                  .arg(layout)
                                  .arg(figures(reads), figures(writes));
        std::printf("%s", qPrintable(lines));
        std::fflush(stdout);
        output += lines;
    }
    if (overSer2net)
        return 0;
    return compareWithSer2net(output);
}
