// Keyboard mnemonics (the underlined letter that Alt plus the letter
// reaches) for texts whose words change with the language: each text of a
// set gets a letter of its own, so that no two controls of one window, or
// items of one menu, answer to the same key in any language.
#pragma once

#include <QString>
#include <QStringList>

namespace Mnemonics
{

// `text` without its mnemonic marks ("&&" stays a literal '&').
QString strip(const QString &text);

// The letter marked in `text` (upper case), or a null QChar.
QChar marked(const QString &text);

struct Item {
    QString text; // may hold a preferred mark ("&File")
    bool keepMark = false; // the mark in `text` is preferred where free
};

// The texts with one mark each, in the order given, which is also the order
// of priority: a preferred mark where its letter is free, else the first
// letter of a word, else any letter or digit, all among A-Z and 0-9 and
// none used twice. A text left without a free letter gets no mark.
QStringList assign(const QList<Item> &items);

} // namespace Mnemonics
