#include "RepaintPacer.h"

#include <algorithm>

RepaintPacer::RepaintPacer(QList<QList<QWidget *>> parts, QObject *parent)
    : QObject(parent)
{
    for (const QList<QWidget *> &widgets : parts) {
        QList<QPointer<QWidget>> guarded;
        for (QWidget *widget : widgets)
            guarded.append(widget);
        turns.append(guarded);
    }
    // A zero timer runs when the loop has nothing else to do: the paint of
    // the turn before, timers and input come first.
    turn.setInterval(0);
    connect(&turn, &QTimer::timeout, this, &RepaintPacer::nextTurn);
}

void RepaintPacer::hold()
{
    turn.stop();
    for (int index = 0; index < turns.size(); ++index) {
        if (held.contains(index))
            continue;
        for (QWidget *widget : qAsConst(turns[index]))
            if (widget)
                widget->setUpdatesEnabled(false);
        held.append(index);
    }
    std::sort(held.begin(), held.end());
}

void RepaintPacer::release()
{
    if (!held.isEmpty())
        turn.start();
}

void RepaintPacer::nextTurn()
{
    if (held.isEmpty()) {
        turn.stop();
        return;
    }
    // Enabling updates again repaints the part: on the next turn.
    for (QWidget *widget : qAsConst(turns[held.takeFirst()]))
        if (widget)
            widget->setUpdatesEnabled(true);
    if (held.isEmpty())
        turn.stop();
}
