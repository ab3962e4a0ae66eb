#include "Mnemonics.h"

#include <QSet>

namespace
{

// The key a character is typed with, when it is one of A-Z or 0-9.
QChar keyOf(QChar c)
{
    const QChar upper = c.toUpper();
    if ((upper >= QLatin1Char('A') && upper <= QLatin1Char('Z'))
        || (upper >= QLatin1Char('0') && upper <= QLatin1Char('9')))
        return upper;
    return QChar();
}

// Marks the character at `index` of a text without marks.
QString markAt(const QString &plain, int index)
{
    QString escaped;
    for (int i = 0; i < plain.size(); ++i) {
        if (i == index)
            escaped += QLatin1Char('&');
        escaped += plain.at(i);
        if (plain.at(i) == QLatin1Char('&'))
            escaped += QLatin1Char('&');
    }
    return escaped;
}

// The position of the mark in the plain text, -1 when there is none.
int markIndex(const QString &text)
{
    int plainIndex = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size()) {
            if (text.at(i + 1) == QLatin1Char('&')) {
                ++i;
                ++plainIndex;
                continue;
            }
            return plainIndex;
        }
        ++plainIndex;
    }
    return -1;
}

} // namespace

namespace Mnemonics
{

QString strip(const QString &text)
{
    QString plain;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size()) {
            ++i; // the marked character, or the second '&' of "&&"
        } else if (text.at(i) == QLatin1Char('&')) {
            continue;
        }
        plain += text.at(i);
    }
    return plain;
}

QChar marked(const QString &text)
{
    const int index = markIndex(text);
    return index < 0 ? QChar() : keyOf(strip(text).at(index));
}

QStringList assign(const QList<Item> &items)
{
    QSet<QChar> used;
    QStringList result;
    for (const Item &item : items) {
        const QString plain = strip(item.text);
        int chosen = -1;
        const auto freeAt = [&](int i) {
            const QChar key = keyOf(plain.at(i));
            return !key.isNull() && !used.contains(key);
        };
        if (item.keepMark) {
            const int preferred = markIndex(item.text);
            if (preferred >= 0 && freeAt(preferred))
                chosen = preferred;
        }
        for (int i = 0; chosen < 0 && i < plain.size(); ++i) {
            const bool wordStart = i == 0 || !plain.at(i - 1).isLetterOrNumber();
            if (wordStart && plain.at(i).isLetter() && freeAt(i))
                chosen = i;
        }
        for (int i = 0; chosen < 0 && i < plain.size(); ++i) {
            if (freeAt(i))
                chosen = i;
        }
        if (chosen < 0) {
            result << markAt(plain, -1);
            continue;
        }
        used.insert(keyOf(plain.at(chosen)));
        result << markAt(plain, chosen);
    }
    return result;
}

} // namespace Mnemonics
