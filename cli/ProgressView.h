// Progress of every controller on standard error. On a terminal each
// controller keeps one line that is rewritten in place (ANSI cursor moves);
// into a file or a pipe a plain line goes out whenever a controller enters a
// new phase, so that logs stay short and readable.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace Cli
{

class ProgressView
{
public:
    // `width`: the terminal's columns; a line never reaches the last one, so
    // that it cannot wrap and spoil the cursor moves.
    explicit ProgressView(bool terminal, int width = 80);

    // The bytes to write for `port` now being in `phase` ("reading",
    // "writing", "written and verified"), with a percentage when >= 0.
    QByteArray update(const QString &port, const QString &phase, int percent = -1);

    // On a terminal: the bytes that take the lines away (the cursor then
    // where the first one was), so that other text can go out there, and
    // those that draw them all again below it.
    QByteArray erase() const;
    QByteArray redraw() const;

    bool isTerminal() const { return terminal; }
    int lineCount() const { return int(lines.size()); }

private:
    struct Line {
        QString port;
        QString phase;
        int percent = -1;
    };
    QString render(const Line &line) const;

    bool terminal;
    int width;
    int portWidth = 0;
    QList<Line> lines;
};

} // namespace Cli
