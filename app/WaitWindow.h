// The wait window: a fixed text and a progress bar, shown while the main
// window talks to the controller and while the application closes.
#pragma once

#include "ui_wait.h"

#include <QDialog>

class WaitWindow : public QDialog, public Ui::WaitWindow
{
    Q_OBJECT
public:
    explicit WaitWindow(QWidget *parent = nullptr);

    // Shows `text` in the error window and marks this window cancelled; once
    // the message is closed, a modal wait window ends its modal state. A
    // wait window shown non-modally stays up for its caller to close.
    void ShowErrorAndCancel(const QString &text);

protected:
    void showEvent(QShowEvent *event) override;
};

// The application's wait window, set by the program entry.
extern WaitWindow *theWaitWindow;
