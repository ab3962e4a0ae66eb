#include "ProgressView.h"

#include "CliReport.h"

namespace Cli
{

ProgressView::ProgressView(bool terminal, int width)
    : terminal(terminal)
    , width(qMax(width, 20))
{
}

QString ProgressView::render(const Line &line) const
{
    QString phase = printable(line.phase);
    if (line.percent >= 0)
        phase += QStringLiteral(" %1%").arg(line.percent);
    const int room = width - 1; // the last column would wrap the line
    QString text = printable(line.port).leftJustified(portWidth) + QStringLiteral("  ") + phase;
    if (text.size() <= room)
        return text;
    // Too long: the alignment goes first, then the phase is shortened by
    // whole words (a serial number or a percentage is never cut in two).
    text = printable(line.port) + QStringLiteral("  ") + phase;
    if (text.size() <= room)
        return text;
    const int cut = int(text.lastIndexOf(QLatin1Char(' '), room - 1));
    return (cut > 0 ? text.left(cut) : text.left(room - 1)) + QChar(0x2026);
}

QByteArray ProgressView::update(const QString &port, const QString &phase, int percent)
{
    int index = -1;
    for (int i = 0; i < lines.size(); ++i)
        if (lines.at(i).port == port)
            index = i;

    if (!terminal) {
        // A plain line per new phase; percentages alone are not worth a line.
        if (index >= 0 && lines.at(index).phase == phase)
            return {};
        if (index < 0)
            lines.append({ port, phase, percent });
        else
            lines[index] = { port, phase, percent };
        return (printable(port) + QStringLiteral(": ") + printable(phase) + QLatin1Char('\n'))
            .toUtf8();
    }

    if (index >= 0 && lines.at(index).phase == phase && lines.at(index).percent == percent)
        return {};
    if (index < 0) {
        lines.append({ port, phase, percent });
        // A name of half the width or more does not widen the column, so that the phases keep some
        // room.
        if (port.size() > portWidth && port.size() < width / 2) {
            // Align the phases: every line is drawn again with the new width.
            portWidth = int(port.size());
            QByteArray out;
            // The new entry has no line on screen yet, hence one less; a count of 0 would still
            // move up by one.
            if (lines.size() > 1)
                out += "\x1b[" + QByteArray::number(lines.size() - 1) + "A";
            for (const Line &line : qAsConst(lines))
                out += "\r\x1b[2K" + render(line).toUtf8() + "\n";
            return out;
        }
        return "\r\x1b[2K" + render(lines.last()).toUtf8() + "\n";
    }
    lines[index] = { port, phase, percent };
    // With three entries, index 1 is two lines above the resting cursor, which goes up two and
    // back down two.
    const QByteArray up = QByteArray::number(lines.size() - index);
    return "\x1b[" + up + "A\r\x1b[2K" + render(lines.at(index)).toUtf8() + "\r\x1b[" + up + "B";
}

QByteArray ProgressView::erase() const
{
    if (!terminal || lines.isEmpty())
        return {};
    return "\x1b[" + QByteArray::number(lines.size()) + "A\r\x1b[J";
}

QByteArray ProgressView::redraw() const
{
    if (!terminal)
        return {};
    QByteArray out;
    for (const Line &line : qAsConst(lines))
        out += "\r\x1b[2K" + render(line).toUtf8() + "\n";
    return out;
}

} // namespace Cli
