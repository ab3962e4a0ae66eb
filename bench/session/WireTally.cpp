/*
 * Rebuilds the application's commands from recorded bytes, sorts them into counters and turns the
 * counters into milliseconds. tallyPauses() first has hostCommands() join the bytes into whole
 * commands, then walks through these once. The events must be in the order they were sent, because
 * what an "R" or "V" counts as depends on what came before it. The PauseTally methods only read
 * the finished counters.
 */
#include "WireTally.h"

namespace
{

// Two "R"/"G" of one read follow each other after 10 ms; two reads are at
// least a reply pause apart.
constexpr qint64 SameReadGapMs = 60;

// `ms` is the time of the event that brought the command's last byte.
struct Command {
    qint64 ms;
    QByteArray text;
};

// The controller's side of the grammar: "A"/"D" take four digits, "U" a "W".
QList<Command> hostCommands(const QList<WireEvent> &events)
{
    QList<Command> commands;
    // Kept across events, so a command split between two of them is still joined: "A0" and then
    // "014" give "A0014".
    QByteArray partial;
    for (const WireEvent &e : events) {
        if (!e.fromHost)
            continue;
        for (char c : e.bytes) {
            if (!partial.isEmpty()) {
                const char head = partial.at(0);
                if ((head == 'A' || head == 'D') && c >= '0' && c <= '9') {
                    partial.append(c);
                    if (partial.size() == 5) {
                        commands.append({ e.ms, partial });
                        partial.clear();
                    }
                    continue;
                }
                if (head == 'U' && c == 'W') {
                    commands.append({ e.ms, QByteArrayLiteral("UW") });
                    partial.clear();
                    continue;
                }
                // A byte that does not fit drops the unfinished command and is then judged as a
                // possible start itself: "A01R" yields only "R".
                partial.clear();
            }
            if (c == 'A' || c == 'D' || c == 'U')
                partial = QByteArray(1, c);
            else if (c == 'V' || c == 'X' || c == 'R' || c == 'G' || c == 'L')
                commands.append({ e.ms, QByteArray(1, c) });
        }
    }
    return commands;
}

} // namespace

PauseTally tallyPauses(const QList<WireEvent> &events, bool firstVIsProbe)
{
    PauseTally t;
    const QList<Command> commands = hostCommands(events);
    QByteArray previous;
    qint64 previousReadMs = -1;
    for (const Command &c : commands) {
        const char head = c.text.at(0);
        if (head == 'V') {
            if (firstVIsProbe && t.probes == 0 && t.linkChecks == 0)
                ++t.probes;
            else
                ++t.linkChecks;
        } else if (head == 'A') {
            ++t.addressCommands;
        } else if (head == 'D') {
            ++t.dataCommands;
        } else if (c.text == "UW") {
            ++t.stores;
        } else if (head == 'L') {
            ++t.closings;
        } else if (head == 'X') {
            // Must be tested before the general "R" below. Only the first "R" after "UW" is a
            // read-back; a second one starts a read.
            ++t.keepAlives;
        } else if (head == 'R' && previous == "UW") {
            ++t.readBacks;
        } else if (head == 'R' || head == 'G') {
            ++t.readCommands;
            // The gap runs from the latest command, not from the start of the read: "R" at 0, 50
            // and 100 ms is one read of three commands. "R" followed by "G" is two reads whatever
            // the gap.
            const bool sameRead = previous == c.text && previousReadMs >= 0
                && c.ms - previousReadMs < SameReadGapMs;
            if (!sameRead)
                ++t.reads;
            previousReadMs = c.ms;
        }
        if (head != 'R' && head != 'G')
            previousReadMs = -1;
        previous = c.text;
    }
    return t;
}

// One link check, "A", "D", "UW", read-back and "L" give 760 + 12 + 110 + 10 = 892 ms. Keep-alives
// add nothing.
qint64 PauseTally::prescribedMs() const
{
    return qint64(ProbeMs) * probes + qint64(LinkCheckMs) * linkChecks
        + qint64(ReplyPauseMs) * (reads + readBacks) + qint64(ReadCommandMs) * readCommands
        + qint64(PacedByteMs) * pacedBytes() + qint64(AfterCloseMs) * closings;
}

QString PauseTally::formula() const
{
    QStringList terms;
    // Leaves out terms with a count of zero. The terms must match the summands of prescribedMs(),
    // which supplies the total.
    auto term = [&terms](int count, int ms, const char *what) {
        if (count > 0)
            terms << QString::number(count) + QStringLiteral(" x ") + QString::number(ms)
                    + QStringLiteral(" ms ") + QLatin1String(what);
    };
    term(probes, ProbeMs, "probe");
    term(linkChecks, LinkCheckMs, "link check");
    term(reads + readBacks, ReplyPauseMs, "reply pause");
    term(readCommands, ReadCommandMs, "after R/G");
    term(pacedBytes(), PacedByteMs, "paced byte");
    term(closings, AfterCloseMs, "after L");
    return terms.join(QStringLiteral(" + ")) + QStringLiteral(" = ")
        + QString::number(prescribedMs()) + QStringLiteral(" ms");
}

QString PauseTally::counts() const
{
    // Each arg() fills the lowest-numbered marker left, so the calls must follow the numbering.
    return QStringLiteral(
        "V %1+%2, A %3, D %4, UW %5, R/G %6 in %7 reads, read-backs %8, L %9, X %10")
        .arg(probes)
        .arg(linkChecks)
        .arg(addressCommands)
        .arg(dataCommands)
        .arg(stores)
        .arg(readCommands)
        .arg(reads)
        .arg(readBacks)
        .arg(closings)
        .arg(keepAlives);
}
