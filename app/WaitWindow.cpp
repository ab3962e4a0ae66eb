#include "WaitWindow.h"

#include "MessageWindow.h"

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
    if (theMessageWindow) {
        theMessageWindow->LError->setText(text);
        theMessageWindow->exec();
    }
    if (isModal() && isVisible())
        done(QDialog::Rejected); // ends exec()
    else
        setResult(QDialog::Rejected);
}
