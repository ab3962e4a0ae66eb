#include "RepaintPacer.h"

RepaintPacer::RepaintPacer(QList<QList<QWidget *>> parts, QObject *parent)
    : QObject(parent)
{
    for (const QList<QWidget *> &widgets : parts) {
        QList<QPointer<QWidget>> guarded;
        for (QWidget *widget : widgets)
            guarded.append(widget);
        turns.append(guarded);
    }
    nextTurn = int(turns.size());
    // A zero timer runs when the loop has nothing else to do: the paint of
    // the turn before, timers and input come first.
    turn.setInterval(0);
    connect(&turn, &QTimer::timeout, this, &RepaintPacer::giveBackNext);
}

void RepaintPacer::hold()
{
    // Every part, those already given back by a release in progress too.
    turn.stop();
    for (const QList<QPointer<QWidget>> &widgets : qAsConst(turns))
        for (QWidget *widget : widgets)
            if (widget)
                widget->setUpdatesEnabled(false);
    nextTurn = 0;
}

void RepaintPacer::release()
{
    if (pending())
        turn.start();
}

void RepaintPacer::giveBackNext()
{
    // Enabling updates again repaints the part: on the next turn.
    if (pending())
        for (QWidget *widget : qAsConst(turns[nextTurn++]))
            if (widget)
                widget->setUpdatesEnabled(true);
    if (!pending())
        turn.stop();
}
