/*
 * Keeps the undo history of the settings as pairs of whole images, one before and one after each
 * edit. The binding reports an edit, which is pushed onto a QUndoStack as a command; undoing or
 * redoing it gives the matching image back to the binding. When the binding reports that settings
 * were loaded, the history is emptied. The two actions are enabled only while the stack has a step
 * to offer and the history is not locked.
 */
#include "EditHistory.h"

#include "FeatureTexts.h"
#include "SettingsBinding.h"
#include "SettingsMap.h"
#include "SettingsRules.h"

#include <QAction>
#include <QUndoCommand>
#include <QUndoStack>
#include <QWidget>

namespace
{

// One edit: the settings as the controls showed them before and after.
class EditCommand : public QUndoCommand
{
public:
    EditCommand(SettingsBinding &binding, const SettingsImage &before, const SettingsImage &after,
        int typing)
        : binding(binding)
        , before(before)
        , after(after)
        , typing(typing)
    {
    }

    // QUndoStack offers a command for merging only when the ids are equal and not -1, so an edit
    // with typing 0 always stays a step of its own.
    int id() const override { return typing ? TypingId : -1; }
    bool mergeWith(const QUndoCommand *other) override
    {
        // Typing goes on in the voltage field: one step for the whole value.
        const auto *next = static_cast<const EditCommand *>(other);
        // All typing has the same id, so the run's number must match too. Typing "1", "12", "12.5"
        // in one run gives one step: this command keeps its first image and takes over the last
        // one.
        if (next->typing != typing || !onlyVoltage(before, after)
            || !onlyVoltage(next->before, next->after))
            return false;
        after = next->after;
        return true;
    }
    void undo() override { binding.restore(before); }
    void redo() override
    {
        // QUndoStack calls redo() as soon as a command is pushed, when there is nothing to restore
        // yet.
        if (first) {
            first = false; // the controls show it already
            return;
        }
        binding.restore(after);
    }

private:
    static constexpr int TypingId = 1;
    static bool onlyVoltage(const SettingsImage &a, const SettingsImage &b)
    {
        for (const SettingsRules::Difference &d : SettingsRules::differences(a, b))
            if (d.key != QLatin1String("auto_off_voltage"))
                return false;
        return true;
    }

    SettingsBinding &binding;
    const SettingsImage before;
    SettingsImage after;
    const int typing;
    bool first = true;
};

} // namespace

EditHistory::EditHistory(SettingsBinding &binding, QWidget *window)
    : QObject(window)
    , binding(binding)
    , history(new QUndoStack(this))
    , undo(new QAction(window))
    , redo(new QAction(window))
{
    undo->setObjectName(QStringLiteral("ActionUndo"));
    redo->setObjectName(QStringLiteral("ActionRedo"));
    undo->setShortcuts(QKeySequence::Undo);
    // The platform's own keys come first; the two common ones are added only where missing, so no
    // key is listed twice.
    QList<QKeySequence> redoKeys = QKeySequence::keyBindings(QKeySequence::Redo);
    for (const QKeySequence &key :
        { QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z) })
        if (!redoKeys.contains(key))
            redoKeys << key;
    redo->setShortcuts(redoKeys);
    undo->setEnabled(false);
    redo->setEnabled(false);
    window->addAction(undo);
    window->addAction(redo);
    connect(undo, &QAction::triggered, history, &QUndoStack::undo);
    connect(redo, &QAction::triggered, history, &QUndoStack::redo);
    connect(history, &QUndoStack::canUndoChanged, this, &EditHistory::updateActions);
    connect(history, &QUndoStack::canRedoChanged, this, &EditHistory::updateActions);
    connect(&binding, &SettingsBinding::loaded, this, &EditHistory::clear);
    connect(&binding, &SettingsBinding::edited, this,
        [this](const SettingsImage &before, const SettingsImage &after, int typing) {
            // The parameter of the same name hides the member here and is not captured, hence the
            // explicit "this". The stack owns the command.
            history->push(new EditCommand(this->binding, before, after, typing));
        });
    retranslate();
}

void EditHistory::clear()
{
    history->clear();
}

void EditHistory::setLocked(bool value)
{
    locked = value;
    updateActions();
}

void EditHistory::updateActions()
{
    // The stack's signals arrive here as well, so a change of the history during a lock cannot
    // enable the actions.
    undo->setEnabled(!locked && history->canUndo());
    redo->setEnabled(!locked && history->canRedo());
}

void EditHistory::retranslate()
{
    undo->setText(FeatureTexts::text("document.undo", "Undo"));
    redo->setText(FeatureTexts::text("document.redo", "Redo"));
}
