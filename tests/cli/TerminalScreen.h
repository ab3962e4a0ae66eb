// What a terminal of `columns` shows after the bytes that quellin-cli wrote
// to it (standard output and error in the order written): text that wraps
// at the last column, and the few controls its live lines use (carriage
// return, line feed, cursor up and down, erase the line, erase below).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class TerminalScreen
{
public:
    explicit TerminalScreen(int columns)
        : columns(columns)
    {
    }

    void feed(const QByteArray &bytes)
    {
        const QString text = QString::fromUtf8(bytes);
        for (int i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c == QLatin1Char('\x1b') && i + 1 < text.size() && text.at(i + 1) == '[') {
                int j = i + 2;
                QString number;
                while (j < text.size() && text.at(j).isDigit())
                    number += text.at(j++);
                if (j >= text.size())
                    break;
                const int n = number.isEmpty() ? 1 : number.toInt();
                const QChar command = text.at(j);
                if (command == 'A')
                    row = qMax(0, row - n);
                else if (command == 'B')
                    row += n;
                else if (command == 'K' && number == QLatin1String("2"))
                    line().clear();
                else if (command == 'J') {
                    line() = line().left(column);
                    while (rows.size() > row + 1)
                        rows.removeLast();
                }
                i = j;
            } else if (c == QLatin1Char('\r')) {
                column = 0;
            } else if (c == QLatin1Char('\n')) {
                ++row;
                column = 0;
            } else {
                if (column >= columns) { // the terminal wraps
                    ++row;
                    column = 0;
                }
                QString &at = line();
                at = at.leftJustified(column, QLatin1Char(' '));
                at.replace(column, 1, c);
                ++column;
            }
        }
    }

    // The rows with text, top to bottom.
    QStringList lines() const
    {
        QStringList shown;
        for (const QString &r : rows)
            shown << r;
        while (!shown.isEmpty() && shown.last().isEmpty())
            shown.removeLast();
        return shown;
    }

private:
    QString &line()
    {
        while (rows.size() <= row)
            rows << QString();
        return rows[row];
    }

    const int columns;
    QStringList rows;
    int row = 0;
    int column = 0;
};
