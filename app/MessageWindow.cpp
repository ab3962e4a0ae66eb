/*
 * Shows messages one after another in a single dialog. showMessage queues a text with its
 * callback, showNext opens the oldest, and messageClosed, run by the dialog's finished signal,
 * calls the callback and schedules the next.
 */
#include "MessageWindow.h"

#include <utility>

MessageWindow *theMessageWindow = nullptr;

MessageWindow::MessageWindow(QWidget *parent)
    : QDialog(parent,
        Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
            | Qt::WindowCloseButtonHint)
{
    setupUi(this);
    QFont bigger = font();
    bigger.setPixelSize(21);
    setFont(bigger);
    setFixedSize(289, 185);
    connect(this, &QDialog::finished, this, &MessageWindow::messageClosed);
}

void MessageWindow::showMessage(const QString &text, std::function<void()> afterClosed)
{
    waiting.append({ text, std::move(afterClosed) });
    if (!showing)
        showNext();
}

int MessageWindow::messagesOpen() const
{
    return waiting.size() + (showing ? 1 : 0);
}

void MessageWindow::showNext()
{
    // A callback may have opened a message before the queued call arrives; that call then ends
    // here.
    if (showing || waiting.isEmpty())
        return;
    Message next = waiting.takeFirst();
    current = std::move(next.afterClosed);
    showing = true;
    LError->setText(next.text);
    open();
}

void MessageWindow::messageClosed()
{
    if (!showing)
        return; // shown by someone else than showMessage
    showing = false;
    // `showing` and `current` are cleared first, so the callback may call showMessage itself.
    if (const std::function<void()> after = std::exchange(current, {}))
        after();
    // The next one a turn later: the window system sees this one close first.
    if (!waiting.isEmpty())
        QMetaObject::invokeMethod(this, &MessageWindow::showNext, Qt::QueuedConnection);
    else if (!showing)
        emit allClosed();
}
