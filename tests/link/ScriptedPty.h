// A bare pseudo-terminal device for the cases the controller simulator
// cannot play: it answers a trigger byte with pieces of data at set delays.
// POSIX only, tests only.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <atomic>
#include <mutex>
#include <thread>

class ScriptedPty
{
public:
    using Script = QList<QPair<int, QByteArray>>; // delay before the piece (ms), piece

    ScriptedPty(char trigger, Script script);
    ~ScriptedPty();
    bool start();
    QString path() const { return device; }
    QByteArray received() const;

private:
    void run();

    const char trigger;
    const Script script;
    QString device;
    int masterFd = -1;
    int slaveFd = -1;
    std::atomic<bool> stopping { false };
    std::thread worker;
    mutable std::mutex lock;
    QByteArray receivedBytes;
};
