#include "MessageWindow.h"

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
}
