#include "RepaintPacer.h"

#include <QEvent>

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
    waitLimit.setSingleShot(true);
    waitLimit.setInterval(100);
    connect(&waitLimit, &QTimer::timeout, this, &RepaintPacer::release);
}

void RepaintPacer::hold()
{
    // Every part, those already given back by a release in progress too.
    stopWaiting();
    turn.stop();
    for (const QList<QPointer<QWidget>> &widgets : qAsConst(turns))
        for (QWidget *widget : widgets)
            if (widget)
                widget->setUpdatesEnabled(false);
    nextTurn = 0;
}

void RepaintPacer::release()
{
    stopWaiting();
    if (pending())
        turn.start();
}

void RepaintPacer::waitForPaintOf(QWidget *first)
{
    if (!pending() || !first)
        return;
    stopWaiting();
    turn.stop();
    awaited = first;
    first->installEventFilter(this);
    waitLimit.start();
}

bool RepaintPacer::eventFilter(QObject *watched, QEvent *event)
{
    // Its paint runs now; the first part follows on the next turn.
    if (watched == awaited && event->type() == QEvent::Paint)
        release();
    return false;
}

void RepaintPacer::stopWaiting()
{
    waitLimit.stop();
    if (awaited)
        awaited->removeEventFilter(this);
    awaited = nullptr;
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
