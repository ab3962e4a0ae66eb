#include "uczekaj.h"

#include "ublad.h"

TFWait *FWait = nullptr;

TFWait::TFWait(QWidget *parent)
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

void TFWait::ShowErrorAndCancel(const QString &text)
{
    if (FError) {
        FError->LError->setText(text);
        FError->exec();
    }
    if (isModal() && isVisible())
        done(QDialog::Rejected); // ends exec()
    else
        setResult(QDialog::Rejected);
}
