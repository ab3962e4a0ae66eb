// The error window: one message at a time, shown modally with an "Ok"
// button; it serves for errors, hints and confirmations alike.
#pragma once

#include "ui_error.h"

#include <QDialog>

class MessageWindow : public QDialog, public Ui::MessageWindow
{
    Q_OBJECT
public:
    explicit MessageWindow(QWidget *parent = nullptr);
};

// The application's error window, set by the program entry.
extern MessageWindow *theMessageWindow;
