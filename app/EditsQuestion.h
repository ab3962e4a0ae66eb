// The question asked before something would replace edits that are saved
// nowhere (a controller's settings read, a file opened, the window closed):
// what would happen, the edits in the window's words, and two answers. The
// answer that keeps the edits is the default and Escape's. Opened without a
// nested loop; frees itself once answered.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QuestionWindow;
class QWidget;

namespace EditsQuestion
{

// `replace` gets true for `replaceText`'s button, false for `keepText`'s
// (and for Escape or the window's close button).
QuestionWindow *ask(QWidget *parent, const QString &question, const QStringList &edits,
    const QString &keepText, const QString &replaceText,
    std::function<void(bool replace)> answered);

} // namespace EditsQuestion
