/*
 * Passes what a test sets or reads on to the controller's logic, holding logicMutex() whenever
 * logic() is touched. Both come from the derived class through virtual calls, so the same code
 * serves either transport. The mutex is not recursive: a method here must not call another one
 * while it holds the lock.
 */
#include "SimulatedControllerBase.h"

#include "MemoryFile.h"

#include <algorithm>

// The flag given to store() and load() picks the memory: false for settings, true for
// identification.
void SimulatedControllerBase::setSettingsMemory(int address, const QByteArray &bytes)
{
    std::lock_guard<std::mutex> lock(logicMutex());
    logic().store(false, address, bytes);
}

QByteArray SimulatedControllerBase::settingsMemory(int address, int count) const
{
    std::lock_guard<std::mutex> lock(logicMutex());
    return logic().load(false, address, count);
}

void SimulatedControllerBase::setIdMemory(int address, const QByteArray &bytes)
{
    std::lock_guard<std::mutex> lock(logicMutex());
    logic().store(true, address, bytes);
}

QByteArray SimulatedControllerBase::idMemory(int address, int count) const
{
    std::lock_guard<std::mutex> lock(logicMutex());
    return logic().load(true, address, count);
}

// The file is read and checked before the lock is taken, so a refused file returns false with both
// memories untouched.
bool SimulatedControllerBase::loadMemoryFile(const QString &path, QString *error)
{
    ControllerMemoryFile file;
    if (!file.load(path, error))
        return false;
    // One lock spans all blocks, so no other holder of it sees a half-filled memory.
    std::lock_guard<std::mutex> lock(logicMutex());
    for (const ControllerMemoryFile::Block &block : file.blocks)
        logic().store(block.memory == ControllerMemoryFile::Id, block.address, block.bytes);
    return true;
}

void SimulatedControllerBase::setProbeReply(const QByteArray &reply)
{
    std::lock_guard<std::mutex> lock(logicMutex());
    logic().probeReply = reply;
}

void SimulatedControllerBase::setProbeReplyPieces(const QList<QPair<int, QByteArray>> &pieces)
{
    std::lock_guard<std::mutex> lock(logicMutex());
    logic().probePieces = pieces;
}

void SimulatedControllerBase::setBytesAfterOpen(int ms, const QByteArray &bytes)
{
    std::lock_guard<std::mutex> lock(logicMutex());
    // A negative delay counts as 0; delay and bytes change under one lock, so they stay a pair.
    logic().afterOpenMs = std::max(0, ms);
    logic().afterOpenBytes = bytes;
}

void SimulatedControllerBase::setSilent(bool silent)
{
    std::lock_guard<std::mutex> lock(logicMutex());
    logic().silent = silent;
}

void SimulatedControllerBase::setReplyDelayMs(int ms)
{
    std::lock_guard<std::mutex> lock(logicMutex());
    logic().replyDelayMs = std::max(0, ms);
}

void SimulatedControllerBase::setStrayByteAfterEcho(bool on)
{
    std::lock_guard<std::mutex> lock(logicMutex());
    logic().strayByte = on;
}

void SimulatedControllerBase::setWrongReadBackAt(int address)
{
    std::lock_guard<std::mutex> lock(logicMutex());
    logic().setWrongReadBackAt(address);
}

void SimulatedControllerBase::setSilentAfter(const QByteArray &command, int occurrences)
{
    std::lock_guard<std::mutex> lock(logicMutex());
    logic().setSilentAfter(command, occurrences);
}

void SimulatedControllerBase::setReplyFilter(ControllerLogic::Filter filter)
{
    std::lock_guard<std::mutex> lock(logicMutex());
    logic().filter = std::move(filter);
}

void SimulatedControllerBase::swapUnit(
    int silentMs, const QByteArray &idBytes, const QByteArray &settingsBytes)
{
    // The silence ends at an absolute time on the logic's clock: at 5000 with silentMs 300 it is
    // 5300, and with -20 it is 5000. The clock is read before locking, so logicNowMs() runs
    // without this method holding the logic's lock.
    const qint64 until = logicNowMs() + std::max(0, silentMs);
    std::lock_guard<std::mutex> lock(logicMutex());
    logic().swapUnit(until, idBytes, settingsBytes);
}
