// The main window: every control of the configurator, the serial link, the
// port search thread and the closing sequence. Its handlers stay short; the
// link, the memory protocol and the settings code do the work.
//
// Where the other parts plug in:
// - Controls: `ui` is the generated form (resources/main.ui); every control
//   is `ui-><objectName>`, its integer tag is the dynamic property "Tag"
//   (settings/ControlTag.h). Change handlers of the setting controls are
//   bound by the settings code; `CBLang` by the language code.
// - Link: `Link` owns the port "SdpoSerial1" and the timer "Tim_Sleep".
//   `ControllerFound` and `ShowSearchStatus` receive the search thread's
//   events; `DropLink` returns to the state "no link".
// - Protocol: `Protocol` runs the memory commands over `Link`; `Identity`
//   finds the settings block (`SettingsBase`, `SettingsVersion` are its
//   fields) and reads the serial number, with this window as its host.
// - Settings: `Transfer` reads the block into the controls (`ReadData`) and
//   writes it from them (`BWriteClick`); `Form` converts between the fields
//   and the controls. `PrepareSettingControls` (called from FormCreate,
//   after the language) and `FormShow` set up the automatic-activation list,
//   the threshold text and the current bars.
// - Language: `SelectStartLanguage` (called from FormCreate, after `CBLang`
//   has been filled) picks the start-up language.
//
// Exchanges never mix: while a connection, a read or a write talks to the
// controller, the buttons, the language box and the setting controls are
// disabled, a second read or write and the keep-alive do not start, and a
// controller found meanwhile is taken up once the exchange is over.
#pragma once

#include "SerialLink.h"
#include "SettingsTransfer.h"
#include "uSzukacz.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class ControllerIdentity;
class Localizer;
class MemoryProtocol;
class QRadioButton;
class QTimer;
class SettingsControls;
class SettingsForm;
class StatusLine;

namespace Ui
{
class TFMain;
}

class TFMain : public QWidget, public TransferHost
{
    Q_OBJECT
public:
    // Creates the search thread for FormCreate; tests put in a stand-in.
    using ThreadFactory = std::function<TSzukaczThread *(SerialLink *, int)>;

    // Runs FormCreate, which starts the search thread.
    explicit TFMain(ThreadFactory makeSearchThread = {}, QWidget *parent = nullptr);
    ~TFMain() override;

    // The generated form: every control of the window by its objectName.
    const std::unique_ptr<Ui::TFMain> ui;

    // Reads the settings from the controller into the window.
    void ReadData();
    // The link is lost: back to "no link", and the search thread searches again.
    void DropLink() override;
    // The search thread's events, run on the GUI thread. A controller found
    // while an exchange runs is taken up when it is over.
    void ControllerFound(const QString &text);
    void ShowSearchStatus(const QString &text);
    // Shows `text` in the error window, modally; returns when it is closed.
    void ShowError(const QString &text) override;
    // Diagnostic texts: accepted and discarded.
    void Log(const QString &text) override;
    // Sets the title (the identification's refusal puts back the bare one).
    void setWindowTitle(const QString &title) override;
    // True while a connection, a read or a write talks to the controller.
    bool ExchangeRunning() const { return exchangeDepth > 0; }
    // True while the keep-alive waits for its answer; a read or write asked
    // for meanwhile follows it.
    bool KeepAliveRunning() const { return keepAliveRunning; }

    // Window state shared with the link, protocol and settings code.
    int ModelKind = 0;
    double CurrentMin[3] = { 0, 0, 0 }; // amperes, TB1..TB3 at position 0
    double CurrentMax[3] = { 0, 0, 0 }; // amperes, TB1..TB3 at their maximum
    QList<QRadioButton *> AutoOffButtons;
    QList<QRadioButton *> AccelButtons;
    QList<QRadioButton *> DataRateButtons;
    QList<QRadioButton *> HPFButtons;
    QList<QRadioButton *> Freq1Buttons;
    QString VersionReply; // the controller's reply to the probe

    // The setting controls' reactions, the threshold, current and working-time
    // texts and the automatic-activation list (CBDisableSOSChange,
    // SetupThresholdLabel, SetupCurrentBars, ShowWorkTime, WorkTimeMinutes).
    SettingsControls *Controls = nullptr;
    // The controls as the settings block's fields, and the reading and
    // writing of the block.
    std::unique_ptr<SettingsForm> Form;
    SettingsTransfer *Transfer = nullptr;

    SerialLink *const Link; // owns SdpoSerial1 and Tim_Sleep
    MemoryProtocol *const Protocol; // the memory commands; CurrentAddress
    ControllerIdentity *const Identity; // serial number and settings block
    // The identified settings block; the fields are the identification's.
    quint16 &SettingsBase; // address of the marker
    quint8 &SettingsVersion; // 0: no settings block identified on this link
    std::unique_ptr<TSzukaczThread> SearchThread; // gone once freed while closing
    QTimer *const TClose; // drives the closing sequence

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void FormResize();
    void FormDblClick();
    bool FormCloseQuery();
    void TCloseTimer();
    void BReadClick();
    void BWriteClick();
    // Tim_Sleep's tick: the link's keep-alive, unless an exchange runs.
    void Tim_SleepTimer();
    // The port vanished or the keep-alive went unanswered.
    void LinkLost();

    // The wait window and the rest of what reading and writing need.
    int waitProgress() const override;
    void setWaitProgress(int position) override;
    void showWaitWindow() override;
    bool waitWindowVisible() const override;
    bool applicationTerminating() const override;
    void ShowErrorAndCancel(const QString &text) override;
    void closeWaitWindow() override;
    void setCurrentsEnabled(bool enabled) override;

    // Held while an exchange runs; the outermost one locks the controls and,
    // when it ends, restores them and takes up what waited for it.
    class ExchangeScope;
    void LockControls();
    void UnlockControls();
    // Runs, once nothing talks to the controller any more, the controller
    // found or the click that had to wait.
    void RunDeferred();

    // Start-up steps that the language and settings code fill in.
    void SelectStartLanguage();
    void PrepareSettingControls();

    // Applies the language chosen in CBLang and rebuilds the texts the
    // program makes itself. Choosing the same language again applies it again.
    void CBLangChange();
    Localizer *localizer = nullptr; // the catalog and Qt translator in use
    StatusLine *statusLine = nullptr; // the bottom line: the search's and the link's state

    // The last close has been accepted: the wait window goes and the
    // application ends.
    void EndApplication();
    // Ends the search thread while the window is destroyed without closing.
    void StopSearchThread();

    ThreadFactory makeSearchThread;
    bool firstShow = true;
    bool terminating = false; // the application is ending

    int exchangeDepth = 0;
    bool keepAliveRunning = false;
    // Each locked control with the enabled state it gets back.
    QList<QPair<QWidget *, bool>> lockedControls;
    bool defaultCurrentsEnabled = true; // the menu item, while locked
    QPointer<QWidget> focusBeforeLock; // gets the focus back afterwards
    // The reply of a controller found while an exchange ran.
    std::optional<QString> pendingFound;
    bool readAfterKeepAlive = false;
    bool writeAfterKeepAlive = false;
};

// The application's main window, set by the program entry.
extern TFMain *FMain;
