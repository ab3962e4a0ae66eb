// The port search thread: probes every serial port in turn until a
// controller of the expected model answers, has its owner (the controller
// session) open that port, and idles while the owner holds the link. Steps
// that touch the owner's link run on the owner's thread as blocking queued
// invocations; the owner's thread never waits for this thread except when it
// frees it.
#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <functional>

class QSerialPort;
class SerialLink;

class TSzukaczThread : public QThread
{
    Q_OBJECT
public:
    // `mainSerial` is the owner's link (it lives on the owner's thread and
    // must outlive this thread); `kind` the model whose replies are accepted.
    // Starts at once unless `createSuspended`.
    TSzukaczThread(
        bool createSuspended, SerialLink *mainSerial, int kind, QObject *parent = nullptr);
    // Asks the thread to end and waits until Execute has returned. Steps it
    // has queued for the owner's thread meanwhile are run (and find Searching
    // false), so freeing it from that thread never deadlocks.
    ~TSzukaczThread() override;

    // The serial ports to search: the environment variable QUELLIN_PORTS
    // (comma-separated device paths) when it is set, otherwise every port
    // the system reports.
    static QStringList SerialPortNames();
    // When not empty, the ports searched instead of SerialPortNames(); set
    // before the thread starts.
    QStringList FixedPorts;

    // Asks the thread to end at once: the probe's pauses end early too.
    void Terminate() { requestInterruption(); }
    // Set as the last step of Execute, however it ends.
    bool isTerminated() const { return terminatedFlag; }

    // The search goes on; false asks the thread to end after the probe or
    // the 400 ms idle sleep under way.
    std::atomic<bool> Searching { true };
    // The owner holds the controller's port: the thread idles.
    std::atomic<bool> MainLinkActive { false };

    // Raised on the owner's thread, only while Searching is true. Bind and
    // read them on that thread only.
    std::function<void(const QString &)> OnShowStatus;
    std::function<void(const QString &)> OnFound;

    // Pauses of the search (milliseconds); tests shorten nothing here, the
    // values are the wire timing.
    static constexpr int IdleSleepMs = 400;
    static constexpr int PollStepMs = 10;

protected:
    void run() override;
    void Execute();
    bool ProbePort();
    void WaitProbe(int ms);
    void ProbeRxData();
    void OpenInMain();
    void CheckMainPort();
    void ShowStatus();
    void NotifyFound();
    void markTerminated() { terminatedFlag = true; }

    // Last status message composed here; a copy travels with each message.
    QString StatusText;
    SerialLink *MainSerial;
    const int ExpectedKind;
    // Created and used inside Execute only: a serial port belongs to the
    // thread that uses it.
    QSerialPort *ProbeSerial = nullptr;
    QStringList PortNames;
    bool DataReceived = false; // guarded by probeLock
    QByteArray ProbeBuffer; // guarded by probeLock
    QString FoundPort; // search thread, and the owner's steps while it waits
    QString VersionReply; // the accepted reply, line feeds removed
    mutable QMutex probeLock;

private:
    void status(const QString &text);
    // Raises OnShowStatus; on the owner's thread only.
    void raiseStatus(const QString &text);
    // Runs `step` on the owner's thread and waits for it. An exception
    // thrown there is rethrown here.
    void runOnOwner(const std::function<void()> &step);
    void closeProbe();

    std::atomic<bool> terminatedFlag { false };
};
