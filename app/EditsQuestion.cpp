#include "EditsQuestion.h"

#include "ControllerModels.h"
#include "FeatureTexts.h"

#include <QMessageBox>
#include <QPushButton>

namespace EditsQuestion
{

QMessageBox *ask(QWidget *parent, const QString &question, const QStringList &edits,
    const QString &keepText, const QString &replaceText, std::function<void(bool replace)> answered)
{
    auto *box = new QMessageBox(
        QMessageBox::Question, ModelTitle(), question, QMessageBox::NoButton, parent);
    box->setObjectName(QStringLiteral("EditsQuestion"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *keep = box->addButton(keepText, QMessageBox::RejectRole);
    keep->setObjectName(QStringLiteral("KeepEdits"));
    QPushButton *replace = box->addButton(replaceText, QMessageBox::AcceptRole);
    replace->setObjectName(QStringLiteral("ReplaceEdits"));
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    if (!edits.isEmpty())
        box->setInformativeText(
            FeatureTexts::text("document.edits.list", "Your edits (before -> now):")
            + QLatin1Char('\n') + edits.join(QLatin1Char('\n')));
    QObject::connect(
        box, &QMessageBox::finished, box, [box, replace, answered = std::move(answered)] {
            answered(box->clickedButton() == replace);
        });
    box->open();
    return box;
}

} // namespace EditsQuestion
