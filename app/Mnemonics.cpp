#include "Mnemonics.h"

#include <QHash>
#include <QSet>
#include <functional>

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
    // Each text's candidate positions, best first: its preferred mark, the
    // first letters of its words, then every other letter or digit.
    QList<QString> plains;
    QList<QList<int>> candidates;
    for (const Item &item : items) {
        const QString plain = strip(item.text);
        QList<int> order;
        const auto add = [&](int i) {
            if (i >= 0 && !keyOf(plain.at(i)).isNull() && !order.contains(i))
                order << i;
        };
        if (item.keepMark)
            add(markIndex(item.text));
        for (int i = 0; i < plain.size(); ++i)
            if ((i == 0 || !plain.at(i - 1).isLetterOrNumber()) && plain.at(i).isLetter())
                add(i);
        for (int i = 0; i < plain.size(); ++i)
            add(i);
        plains << plain;
        candidates << order;
    }
    // As many texts as possible get a key (augmenting paths), the earlier a
    // text the more its choice counts: a later one may only move an earlier
    // one to another of its candidates.
    QHash<QChar, int> owner; // key -> text
    QList<int> chosen(items.size(), -1);
    QList<bool> fixed(items.size(), false); // a preferred mark kept is never moved
    const std::function<bool(int, QSet<QChar> &)> place = [&](int text, QSet<QChar> &seen) {
        for (int position : candidates[text]) {
            const QChar key = keyOf(plains[text].at(position));
            if (seen.contains(key))
                continue;
            seen.insert(key);
            const auto taken = owner.constFind(key);
            if (taken != owner.cend() && fixed[*taken])
                continue;
            if (taken == owner.cend() || place(*taken, seen)) {
                owner.insert(key, text);
                chosen[text] = position;
                return true;
            }
        }
        return false;
    };
    for (int text = 0; text < items.size(); ++text) {
        // First without moving anyone, so that earlier texts keep their best.
        bool placed = false;
        for (int position : candidates[text]) {
            const QChar key = keyOf(plains[text].at(position));
            if (!owner.contains(key)) {
                owner.insert(key, text);
                chosen[text] = position;
                fixed[text] = items[text].keepMark && position == markIndex(items[text].text);
                placed = true;
                break;
            }
        }
        if (!placed) {
            QSet<QChar> seen;
            place(text, seen);
        }
    }
    QStringList result;
    for (int text = 0; text < items.size(); ++text)
        result << markAt(plains[text], chosen[text]);
    return result;
}

} // namespace Mnemonics
