#include "uSzukacz.h"

#include "SerialLink.h"

TSzukaczThread::TSzukaczThread(bool createSuspended, SerialLink *mainSerial, int kind,
                               QObject *parent)
    : QThread(parent), MainSerial(mainSerial), ExpectedKind(kind)
{
    if (!createSuspended)
        start();
}

TSzukaczThread::~TSzukaczThread()
{
    Searching = false;
    wait();
}

void TSzukaczThread::run()
{
    // Probing arrives with the link; until then the thread only idles.
    while (Searching)
        msleep(400);
    markTerminated();
}
