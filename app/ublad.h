// The error window: one message at a time, shown modally with an "Ok"
// button; it serves for errors, hints and confirmations alike.
#pragma once

#include "ui_error.h"

#include <QDialog>

class TFError : public QDialog, public Ui::TFError
{
    Q_OBJECT
public:
    explicit TFError(QWidget *parent = nullptr);
};

// The application's error window, set by the program entry.
extern TFError *FError;
