#include "GuiPause.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

void PauseProcessingEvents(int ms)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const qint64 left = ms - clock.elapsed();
        if (left <= 0)
            return;
        // Short sleeps keep the stall of the window small and the CPU idle.
        QThread::msleep(static_cast<unsigned long>(qMin<qint64>(left, 2)));
    }
}
