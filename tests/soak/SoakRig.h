// The soak run's fixture: the simulated controller (in process on the
// virtual clock; built with QUELLIN_WIRE_SPEED, on a pseudo-terminal behind a
// stable path), the application's three windows with the real search thread, a watcher that
// notes and closes every message of the error window, the user's edits of
// the setting controls, and the comparison of the controls with the
// controller's memory.
#pragma once

#include "AppWindows.h"
#include "ControllerSimulator.h"
#include "InProcessController.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <random>

#ifdef QUELLIN_WIRE_SPEED
using SimulatedController = ControllerSimulator;
#else
using SimulatedController = InProcessController;
#endif

class SoakRig : public QObject
{
public:
    struct Message {
        int serial; // counts every message of the run
        QString text;
    };

    explicit SoakRig(std::mt19937 &random);
    ~SoakRig() override;

    // Starts the controller with a settings block of layout 2 at `base`
    // (0 or 1), then the application searching for it.
    bool start(int base);
    // A new application in place of the old one (a refused controller stays
    // refused until the program starts again).
    void restartApplication();

    // Switches every fault of the simulator off.
    void clearFaults();
    // The port is gone (unplugged) or there.
    bool plugged() const { return !sim.devicePath().isEmpty(); }

    // The link is up and idle: connected, nothing talks to the controller,
    // the keep-alive runs and no window is up.
    bool connectedAndIdle() const;
    // Waits until the exchange a click asked for is over and its messages
    // are closed: the session runs it on its own thread.
    bool waitExchangeOver(int timeoutMs = 60000);
    // How long a 0 ms timer takes to fire (at most `limitMs`, then -1).
    static qint64 zeroTimerLatency(int limitMs);

    // What the controls encode differs from the controller's memory: one line
    // per field ("offset 5: controls 20, memory 28"); empty when they agree.
    QStringList controlsVersusMemory() const;
    // A settings block that the controls can show exactly (every value is
    // one that saving the controls produces), written to the controller.
    void storeRandomSettings();

    // The user's edits: `count` random changes of visible, enabled controls.
    // Returns what was done, for the log.
    QStringList editControls(int count);
    // Clicks a button or box on its indicator, as the user does.
    void click(QWidget *widget);
    // Clicks into the voltage edit and types over its text.
    void typeVoltage(const QString &text);
    // Leaves no radio button of `group` checked.
    static void uncheckAll(QWidget *group);

    QTemporaryDir dir;
    SimulatedController sim;
    std::unique_ptr<AppWindows> app;
    MainWindow *window = nullptr;
    int base = 0;
    int connections = 0; // titles with a serial number so far
    QList<Message> messages;
    // Runs when a message shows, before it is closed.
    std::function<void(const QString &)> onMessage;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createApplication();
    int pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(random); }

    std::mt19937 &random;
    int messageSerial = 0;
};
