#include "WaitWindow.h"

#include "FeatureTexts.h"
#include "MessageWindow.h"
#include "Messages.h"

#include <QShowEvent>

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

void WaitWindow::showEvent(QShowEvent *event)
{
    // In the language in use when it comes up.
    setWindowTitle(Messages::text(Msg::AppName));
    LMessage->setText(FeatureTexts::text("window.wait.text", "Please wait..."));
    QDialog::showEvent(event);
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
