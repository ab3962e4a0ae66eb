// The port search thread: probes every serial port in turn until a
// controller of the expected model answers, has the main window open that
// port, and idles while the main window holds the link. Steps that touch the
// main window run on the GUI thread as blocking queued invocations.
#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <functional>

class SerialLink;

class TSzukaczThread : public QThread {
    Q_OBJECT
public:
    // `mainSerial` is the main window's link; `kind` the accepted model.
    // Starts at once unless `createSuspended`.
    TSzukaczThread(bool createSuspended, SerialLink *mainSerial, int kind, QObject *parent = nullptr);
    ~TSzukaczThread() override;

    // The search goes on; false asks the thread to end.
    std::atomic<bool> Searching{true};
    // The main window holds the controller's port: the thread idles.
    std::atomic<bool> MainLinkActive{false};
    // Set as the last step of the run, however it ends.
    bool isTerminated() const { return terminatedFlag; }

    // Raised on the GUI thread, only while Searching is true.
    std::function<void(const QString &)> OnShowStatus;
    std::function<void(const QString &)> OnFound;

protected:
    void run() override;
    void markTerminated() { terminatedFlag = true; }

    SerialLink *MainSerial;
    int ExpectedKind;

private:
    std::atomic<bool> terminatedFlag{false};
};
