/*
 * Builds the question about unsaved edits and turns the button pressed into a yes or no for the
 * caller. ask() returns at once; the answer comes later through the callback.
 */
#include "EditsQuestion.h"

#include "FeatureTexts.h"
#include "QuestionWindow.h"

#include <QPushButton>

namespace EditsQuestion
{

QuestionWindow *ask(QWidget *parent, const QString &question, const QStringList &edits,
    const QString &keepText, const QString &replaceText, std::function<void(bool replace)> answered)
{
    // Without edits the details stay empty, so that no heading stands above an empty list.
    const QString details = edits.isEmpty()
        ? QString()
        : FeatureTexts::text("document.edits.list", "Your edits (before -> now):")
            + QLatin1Char('\n') + edits.join(QLatin1Char('\n'));
    auto *box = new QuestionWindow(QuestionWindow::Kind::Question, question, details, parent);
    box->setObjectName(QStringLiteral("EditsQuestion"));
    QPushButton *keep
        = box->addAnswer(keepText, QDialogButtonBox::RejectRole, QStringLiteral("KeepEdits"));
    QPushButton *replace
        = box->addAnswer(replaceText, QDialogButtonBox::AcceptRole, QStringLiteral("ReplaceEdits"));
    box->setDefaultAnswer(keep);
    box->setEscapeAnswer(keep);
    // Only the replace button counts as true; anything else keeps the edits.
    QObject::connect(box, &QuestionWindow::answered, box,
        [replace, answered = std::move(answered)](
            QPushButton *answer) { answered(answer == replace); });
    box->ask();
    return box;
}

} // namespace EditsQuestion
