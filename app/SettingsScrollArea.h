// The scroll area around the main window's settings: it asks for the whole
// size of its contents, so that the window opens as large as they need
// where the screen has room, and scrolls them where it has not. A change of
// the contents' size (the accelerometer's filters shown) reaches the
// window's layout at once.
#pragma once

#include <QScrollArea>

class SettingsScrollArea : public QScrollArea
{
    Q_OBJECT
public:
    explicit SettingsScrollArea(QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
