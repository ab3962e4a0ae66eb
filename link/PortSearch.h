// The port search thread: probes every serial port in turn until a
// controller of the expected model answers, has its owner (the controller
// session) open that port, and idles while the owner holds the link. The
// steps that touch the owner's link run on the owner's thread: the search
// asks for them by a queued signal and waits for the answer, or for a stop.
// The owner asks the search through thread-safe calls that only hand a
// request over; it is told by signals, and by QThread::finished that the
// search has ended. A port watcher wakes it when a port appears; what it is
// doing is told as a SearchState.
#pragma once

#include "Clock.h"
#include "LinkPort.h"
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
#include <memory>
#include <mutex>
#include <optional>

class ControllerLink;

class PortSearch : public QThread
{
    Q_OBJECT
public:
    // `mainSerial` is the owner's link (it lives on the owner's thread, where
    // this object is created, and must outlive this thread); `kind` the model
    // whose replies are accepted; `ports`, when not empty, the ports searched
    // instead of SerialPortNames(). Starts at once unless `createSuspended`.
    PortSearch(bool createSuspended, ControllerLink *mainSerial, int kind,
        const QStringList &ports = {}, QObject *parent = nullptr);
    // Asks the thread to end at once and waits until it has: a step it
    // asked of the owner's thread is given up, never waited for.
    ~PortSearch() override;

    // The serial ports to search: the environment variable QUELLIN_PORTS
    // (comma-separated device paths) when it is set, otherwise every port
    // the system reports.
    static QStringList SerialPortNames();

    // Requests, thread-safe; each returns at once.
    // Ends the search after the probe or the idle sleep under way; finished()
    // follows once the thread has left its run.
    void requestStop();
    // Ends the thread's sleep at once: a port appeared. Without it the sleep
    // ends within 400 ms.
    void WakeUp();
    // The owner has given the controller's link up: the search looks again
    // at once.
    void linkReleased();
    // The controller on `port` was refused (its settings `layout` is not
    // supported) and its port closed. The port is not opened again while it
    // stays; once it has gone and come back it is probed again. The search
    // goes on over the other ports.
    void RefusePort(const QString &port, const QString &layout);
    // The connection to the controller on `port` failed and its link was
    // given up: the port is left alone for `ms`, or until it has gone or was
    // plugged in again; the search goes on over the other ports.
    void holdPort(const QString &port, int ms);

    // Set as the last step of Execute, however it ends.
    bool isTerminated() const { return terminatedFlag; }

    // Pauses of the search (milliseconds); tests shorten nothing here, the
    // values are the wire timing.
    static constexpr int IdleSleepMs = 400;
    static constexpr int PollStepMs = 10;

signals:
    // What the search is doing now; emitted on the search thread, only on a
    // change. A problem with a port (no permission, busy, refused) stays the
    // state while it lasts: probing other ports does not replace it.
    void stateChanged(const SearchState &state);
    // Diagnostic texts of the search (not an interface: SearchState is).
    void statusText(const QString &text);
    // A controller answered `versionReply` and the owner's link has opened its
    // port; emitted on the owner's thread.
    void found(const QString &versionReply);

    // Internal: the search thread asks the owner's thread for a step.
    void ownerStepAsked(QPrivateSignal);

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
    // Whether the search goes on: false once requestStop() was called.
    bool searching() const { return !stopAsked; }
    void markTerminated() { terminatedFlag = true; }

    ControllerLink *MainSerial;
    const int ExpectedKind;
    // Created and used inside Execute only, one for each port probed: a
    // port belongs to the thread that uses it.
    std::unique_ptr<LinkPort> ProbeSerial;
    QString probeName; // the port ProbeSerial was opened on, for the wire log
    bool probeOpened = false; // ProbeSerial was opened (and not yet closed)
    QStringList PortNames;
    bool DataReceived = false; // guarded by probeLock
    QByteArray ProbeBuffer; // guarded by probeLock
    mutable QMutex probeLock;

private:
    // What the search thread asks of the owner's thread.
    enum class OwnerStep {
        None,
        Open, // open the found port on the owner's link, then tell found()
        CheckHeld, // the owner's link names a port: is it still there?
    };

    void status(const QString &text);
    // Asks the owner's thread for `step` and waits for its answer; false when
    // a stop ended the wait first.
    bool askOwner(OwnerStep step);
    // On the owner's thread: runs the step asked for and answers.
    void runOwnerStep();
    bool openInMain(const QString &port); // on the owner's thread
    bool checkMainPort(); // on the owner's thread
    void closeProbe();
    // Sleeps up to `ms`; true when woken by WakeUp.
    bool sleepWakeable(int ms);
    // The ports of a pass: the port that last held a controller first.
    QStringList searchOrder(const QStringList &names) const;
    // The names of `names` that exist now.
    static QStringList existingPorts(const QStringList &names, bool systemList);
    void takeRequests();
    void raiseState(const SearchState &state);
    // Searching or probing: raised unless a port's problem is still the news.
    void showSearch(const SearchState &state);
    bool noticeHolds(const SearchState &next) const;

    const QStringList fixedPorts;
    std::atomic<bool> terminatedFlag { false };
    std::atomic<bool> stopAsked { false };

    // The requests and the owner's answers, guarded by wakeLock. std
    // primitives: ThreadSanitizer follows them (a QWaitCondition unlocks its
    // mutex inside Qt, out of the detector's sight), so the hand-over of a
    // step to the owner's thread and back is checked, not assumed. The
    // waits are the clock's.
    std::mutex wakeLock;
    ClockCondition wakeCondition;
    bool wakePending = false;
    bool mainLinkActive = false; // the owner holds the controller's port: the thread idles
    struct Refusal {
        QString port;
        QString layout;
    };
    QList<Refusal> pendingRefusals;
    struct Hold {
        QString port;
        int ms;
    };
    QList<Hold> pendingHolds;
    OwnerStep ownerStep = OwnerStep::None;
    bool ownerAnswered = false;
    bool ownerSucceeded = false;
    QString stepPort; // the port of the step asked for
    QString stepReply; // Open: the accepted reply, line feeds removed

    // The search thread's own from here on.
    std::unique_ptr<PortWatcher> watcher;
    RefusedPorts refused;
    PortProblems problems;
    HeldPorts held;
    Clock &clock = Clock::instance();
    qint64 started = 0; // the time base of `held`, on `clock`
    QStringList existing; // the ports of the current pass that exist
    QString foundPort; // accepted by the last probe, not yet opened by the owner
    QString foundReply;
    QString heldPort; // the port the owner holds, or held until it was released
    QString lastControllerPort;
    SearchState shownState;
};
