/*
 * Opens a pseudo-terminal pair and plays a scripted device on its master side. start() prepares
 * both ends before launching the worker, which records what the host writes and replays the script
 * when the trigger byte arrives. The destructor joins the worker before closing the descriptors.
 */
#include "ScriptedPty.h"

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

ScriptedPty::ScriptedPty(char trigger, Script script)
    : trigger(trigger)
    , script(std::move(script))
{
}

ScriptedPty::~ScriptedPty()
{
    // A script being played is not cut short, so the join can last for its remaining delays.
    stopping = true;
    if (worker.joinable())
        worker.join();
    if (slaveFd >= 0)
        ::close(slaveFd);
    if (masterFd >= 0)
        ::close(masterFd);
}

bool ScriptedPty::start()
{
    masterFd = posix_openpt(O_RDWR | O_NOCTTY);
    char name[128] = {};
    if (masterFd < 0 || grantpt(masterFd) != 0 || unlockpt(masterFd) != 0
        || ptsname_r(masterFd, name, sizeof name) != 0)
        return false;
    // Raw, and held open, so that the line discipline leaves the bytes alone.
    slaveFd = ::open(name, O_RDWR | O_NOCTTY);
    termios tio {};
    if (slaveFd < 0 || tcgetattr(slaveFd, &tio) != 0)
        return false;
    cfmakeraw(&tio);
    if (tcsetattr(slaveFd, TCSANOW, &tio) != 0)
        return false;
    device = QString::fromLocal8Bit(name);
    worker = std::thread([this] { run(); });
    return true;
}

QByteArray ScriptedPty::received() const
{
    std::lock_guard<std::mutex> guard(lock);
    return receivedBytes;
}

void ScriptedPty::run()
{
    while (!stopping) {
        pollfd fd { masterFd, POLLIN, 0 };
        // The 10 ms timeout lets the loop notice stopping while no input arrives.
        if (poll(&fd, 1, 10) <= 0 || !(fd.revents & POLLIN))
            continue;
        char buffer[256];
        const ssize_t n = ::read(masterFd, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        bool triggered = false;
        {
            std::lock_guard<std::mutex> guard(lock);
            receivedBytes.append(buffer, int(n));
        }
        // Several triggers in one read play the script once.
        for (ssize_t i = 0; i < n; ++i)
            triggered = triggered || buffer[i] == trigger;
        if (!triggered)
            continue;
        for (const auto &piece : script) {
            // Each delay counts from the previous piece: delays of 4 and 5 send at about 4 and 9
            // ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(piece.first));
            if (::write(masterFd, piece.second.constData(), size_t(piece.second.size())) < 0)
                break;
        }
    }
}
