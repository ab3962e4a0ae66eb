// Spreads a large repaint of a window over turns of the event loop. Between
// hold() and release() the parts given stop painting; after release() they
// paint again one per turn, so that no single turn repaints the whole window
// and the window keeps reacting (to a timer, a key, the next signal) in
// between. What the parts do meanwhile (enabled, checked, text) changes at
// once; only its painting waits a few milliseconds.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class RepaintPacer : public QObject
{
    Q_OBJECT
public:
    // Each entry is painted in a turn of its own, the first entry first.
    RepaintPacer(QList<QList<QWidget *>> parts, QObject *parent);

    // The parts stop painting; a release in progress waits for the next one.
    void hold();
    // The parts paint again, one turn each, from the next turn on.
    void release();
    // The parts still held wait until `first` (a window coming up at the
    // same moment) has painted, or 100 ms at the most: the two repaints then
    // do not reach the window system together.
    void waitForPaintOf(QWidget *first);
    // True while a part still waits for its turn.
    bool pending() const { return nextTurn < turns.size(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void giveBackNext();
    void stopWaiting();

    QList<QList<QPointer<QWidget>>> turns;
    int nextTurn; // the first turn still held; turns.size(): none
    QTimer turn;
    QPointer<QWidget> awaited; // painted first, while set
    QTimer waitLimit;
};
