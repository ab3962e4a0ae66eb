#include "SettingsScrollArea.h"

#include <QEvent>
#include <QScrollBar>

SettingsScrollArea::SettingsScrollArea(QWidget *parent)
    : QScrollArea(parent)
{
}

QSize SettingsScrollArea::sizeHint() const
{
    // QScrollArea caps its hint at a few dozen lines of text; the window
    // wants all of it and fits it to the screen itself.
    const int frame = 2 * frameWidth();
    QSize size(frame, frame);
    if (QWidget *contents = widget())
        size += contents->sizeHint();
    return size;
}

bool SettingsScrollArea::eventFilter(QObject *watched, QEvent *event)
{
    const bool handled = QScrollArea::eventFilter(watched, event);
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return handled;
}
