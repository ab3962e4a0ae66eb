#include "WaitWindow.h"

#include "MessageWindow.h"

#include <QPointer>

WaitWindow *theWaitWindow = nullptr;

WaitWindow::WaitWindow(QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setupUi(this);
    QFont bigger = font();
    bigger.setPixelSize(21);
    setFont(bigger);
    setFixedSize(216, 167);
    // The bar paints its own background: a step of the bar repaints the
    // bar alone, not the window behind it.
    ProgressBar1->setAutoFillBackground(true);
}

void WaitWindow::ShowErrorAndCancel(const QString &text)
{
    setResult(QDialog::Rejected);
    const QPointer<WaitWindow> self(this);
    const auto cancel = [self] {
        if (self && self->isModal() && self->isVisible())
            self->done(QDialog::Rejected); // ends the modal state
    };
    if (theMessageWindow)
        theMessageWindow->showMessage(text, cancel);
    else
        cancel();
}
