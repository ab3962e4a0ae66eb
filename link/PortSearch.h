// The port search thread: probes every serial port in turn until a
// controller of the expected model answers, has its owner (the controller
// session) open that port, and idles while the owner holds the link. Steps
// that touch the owner's link run on the owner's thread as blocking queued
// invocations; the owner's thread never waits for this thread except when it
// frees it. A port watcher wakes it when a port appears; what it is doing is
// told as a SearchState.
#pragma once

#include "PortAccess.h"
#include "PortWatcher.h"
#include "SearchState.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

class QSerialPort;
class SerialLink;

class PortSearch : public QThread
{
    Q_OBJECT
public:
    // `mainSerial` is the owner's link (it lives on the owner's thread and
    // must outlive this thread); `kind` the model whose replies are accepted.
    // Starts at once unless `createSuspended`.
    PortSearch(bool createSuspended, SerialLink *mainSerial, int kind, QObject *parent = nullptr);
    // Asks the thread to end and waits until Execute has returned. Steps it
    // has queued for the owner's thread meanwhile are run (and find Searching
    // false), so freeing it from that thread never deadlocks.
    ~PortSearch() override;

    // The serial ports to search: the environment variable QUELLIN_PORTS
    // (comma-separated device paths) when it is set, otherwise every port
    // the system reports.
    static QStringList SerialPortNames();
    // When not empty, the ports searched instead of SerialPortNames(); set
    // before the thread starts.
    QStringList FixedPorts;

    // Asks the thread to end at once: the probe's pauses end early too.
    void Terminate();
    // Ends the thread's sleep at once (thread-safe): after the link was
    // dropped, or a port appeared. Without it the sleep ends within 400 ms.
    void WakeUp();
    // The controller on `port` was refused (its settings `layout` is not
    // supported) and its port closed (thread-safe). The port is not opened
    // again while it stays; once it has gone and come back it is probed
    // again. The search goes on over the other ports.
    void RefusePort(const QString &port, const QString &layout);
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

signals:
    // What the search is doing now; emitted on the search thread, only on a
    // change. A problem with a port (no permission, busy, refused) stays the
    // state while it lasts: probing other ports does not replace it.
    void stateChanged(const SearchState &state);

protected:
    void run() override;
    void Execute();
    bool ProbePort();
    void WaitProbe(int ms);
    // The pause after "V": collects a reply in pieces (ProbeReply).
    void WaitReply();
    // Waits up to `ms` for data and takes it (ProbeRxData's kept bytes);
    // nothing when none came. Keeps the 10 ms rhythm on a port in error.
    std::optional<QByteArray> ReadStep(int ms);
    // Reads and drops what arrived during the break.
    void DrainProbe();
    // Reads the waiting bytes into ProbeBuffer; returns them, zero bytes removed.
    QByteArray ProbeRxData();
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
    // Sleeps up to `ms`; true when woken by WakeUp.
    bool sleepWakeable(int ms);
    // The ports of a pass: the port that last held a controller first.
    QStringList searchOrder(const QStringList &names) const;
    // The names of `names` that exist now.
    static QStringList existingPorts(const QStringList &names, bool systemList);
    void takeRefusals();
    void noteRelease();
    void raiseState(const SearchState &state);
    // Searching or probing: raised unless a port's problem is still the news.
    void showSearch(const SearchState &state);
    bool noticeHolds(const SearchState &next) const;

    std::atomic<bool> terminatedFlag { false };
    // std primitives: ThreadSanitizer follows them (a QWaitCondition
    // unlocks its mutex inside Qt, out of the detector's sight).
    std::mutex wakeLock;
    std::condition_variable wakeCondition;
    bool wakePending = false; // guarded by wakeLock
    struct Refusal {
        QString port;
        QString layout;
    };
    QList<Refusal> pendingRefusals; // guarded by wakeLock
    // The search thread's own from here on.
    std::unique_ptr<PortWatcher> watcher;
    RefusedPorts refused;
    PortProblems problems;
    QStringList existing; // the ports of the current pass that exist
    QString heldPort; // the port last opened in the main window
    QString lastControllerPort;
    SearchState shownState;
};
