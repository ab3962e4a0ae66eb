// The main window: every control of the configurator, shown as a view of
// the controller session, and the closing sequence. Its handlers stay short;
// the session, the settings code and the language code do the work.
//
// Where the other parts plug in:
// - Controls: `ui` is the generated form (resources/main.ui); every control
//   is `ui-><objectName>`, its integer tag is the dynamic property "Tag"
//   (settings/ControlTag.h). Change handlers of the setting controls are
//   bound by the settings code; `CBLang` by the language code.
// - Session: `session()` is the ControllerSession (session/), which owns the
//   port, the search thread, the memory commands and the keep-alive on a
//   thread of its own. The window asks it to read (`ReadData`) and to write
//   a settings image (`BWriteClick`), and follows its signals: the connection
//   text in the title, the wait window's bar, the settings read, the
//   messages. It never waits for the link.
// - Settings: `Form` converts between the controls and a SettingsImage, and
//   holds the checks before saving, which run here before the request, so a
//   refused save sends nothing. `PrepareSettingControls` (called from
//   FormCreate, after the language) and `FormShow` set up the
//   automatic-activation list, the threshold text and the current bars.
// - Language: `SelectStartLanguage` (called from FormCreate, after `CBLang`
//   has been filled) picks the start-up language; `CBLangChange` rebuilds
//   the texts the program makes itself, the title with its connection text.
//
// While the session runs an exchange, the buttons, the language box and the
// setting controls are disabled; the session takes up a second request or a
// controller found once the exchange is over. Its signals are handled in the
// order they come; messages and questions open without a nested event loop,
// so nothing waits behind them.
// Changes that touch the whole window (locking, unlocking, a block applied)
// take effect at once and are painted a part per turn of the event loop
// (RepaintPacer), so that no turn repaints all of it; only a window that
// grows is painted whole, into its larger buffer. A block resizes the window
// once, a turn after it is applied, and the wait window, when it comes up
// with an exchange, paints before the controls locked for it.
#pragma once

#include "ControllerSession.h"
#include "SupportReport.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class Localizer;
class QRadioButton;
class RepaintPacer;
class QTimer;
class DifferenceMarkers;
class SettingsControls;
class EditHistory;
class QAction;
class SettingsBinding;
class SettingsDocument;
class SettingsFileActions;
class SettingsForm;
class StatusLine;
class WireRing;
class QAction;
class WindowMenus;

namespace Ui
{
class MainWindow;
}

class MainWindow : public QWidget
{
    Q_OBJECT
public:
    // Creates the session's search thread; tests put in a stand-in.
    using ThreadFactory = std::function<PortSearch *(ControllerLink *, int)>;

    // Runs FormCreate, which starts the session and its search.
    explicit MainWindow(ThreadFactory makeSearchThread = {}, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The generated form: every control of the window by its objectName.
    const std::unique_ptr<Ui::MainWindow> ui;

    // The session this window shows.
    ControllerSession *session() const { return Session; }

    // Asks the session to read the settings into the window.
    void ReadData();
    // Shows `text` in the error window (window-modal, without a nested
    // loop); a message that comes while one is shown waits for it.
    void ShowError(const QString &text);
    // Diagnostic texts: accepted and discarded.
    void Log(const QString &text);
    void ShowSearchStatus(const QString &text);
    // True while the controls are locked for an exchange: from the click
    // that asks for it, or from its start, until it is over.
    bool ExchangeRunning() const { return exchangeShown; }
    // True from the Save asked for until its outcome has come.
    bool SaveRunning() const { return writeAsked; }
    // Closes without asking about edits saved nowhere (the system ends the
    // session); a save under way still finishes first.
    void CloseDiscardingEdits();

    // Undo and redo of the edits in the window (Ctrl+Z; Ctrl+Shift+Z or
    // Ctrl+Y), and "Undo the last save": actions of the window, for its menus.
    QAction *undoAction() const;
    QAction *redoAction() const;
    QAction *undoLastSaveAction() const { return UndoLastSaveAction; }
    // Writes back to the controller the block it held before the last save
    // of this connection (with a backup first), after a question that lists
    // what that changes.
    void UndoLastSave();

    // "Save a support report…": its action (for the Help menu) and the slot
    // behind it, which asks for a file (a window-modal dialog, without a
    // nested loop) and writes the report there (SupportReport).
    QAction *supportReportAction() const { return supportAction; }
public slots:
    void saveSupportReport();

public:
    // Window state shared with the settings code.
    int ControllerModel = 0;
    // The model's current ranges in amperes (TB1..TB3 at position 0 and at
    // their maximum): the model table's own, which the encoding reads too.
    const double *CurrentMin = nullptr;
    const double *CurrentMax = nullptr;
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
    // The controls as the settings block's fields.
    std::unique_ptr<SettingsForm> Form;
    // "Open file…", "Save to file…", "Backups…" and the question that
    // finishes a save that was cut off.
    SettingsFileActions *FileActions = nullptr;
    // The settings that differ from the controller's, marked beside their
    // controls and counted on the status line.
    DifferenceMarkers *Differences = nullptr;
    // The settings being edited, and the controls bound to it.
    SettingsDocument *Document = nullptr;
    SettingsBinding *Binding = nullptr;
    EditHistory *History = nullptr;
    QTimer *const TClose; // moves the closing bar
    // The menu bar and its actions (File, Controller, Help).
    WindowMenus *Menus = nullptr;
    // Why the controller's actions are not offered, in the language in use;
    // empty while a controller is connected.
    QString UnavailableReason() const;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // Tab and Backtab: entering a radio group focuses its checked button,
    // and the settings scroll to the control focused.
    bool focusNextPrevChild(bool next) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    // The key of an action not offered says why on the status line.
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void FormResize();
    void FormDblClick();
    bool FormCloseQuery();
    // A step of the closing bar.
    void TCloseTimer();
    // The session has stopped: the last close, and the application ends.
    void FinishClose();
    void BReadClick();
    void BWriteClick();

    // The session's signals.
    void SessionFound(const QString &versionReply);
    void SessionConnected(const ControllerInfo &info);
    void SessionProgress(int percent);
    void SessionExchangeStarted();
    void SessionExchangeFinished();
    void SessionUnfinishedSave(const UnfinishedSave &save);
    void SessionSettingsRead(const SettingsImage &image);
    void SessionWriteFinished(const WriteOutcome &outcome);
    void SessionError(int messageId, const QVariantList &args, const QString &linkDropped);
    // The link is gone or the controller refused: no connection text.
    void SessionDisconnected();
    // Once the connection's exchange is over: asks whether the save that
    // did not finish is to be written again.
    void OfferUnfinishedSave();
    // Shows a block read, unless that would replace edits saved nowhere:
    // then asks first ("Keep my edits" / "Take the controller's settings").
    void ShowReadBlock(const SettingsImage &image);
    QPointer<QWidget> readQuestion; // open while that question is
    SettingsImage readBlockAsked; // the block it is about (the last read)
    // Closing with edits saved nowhere asks first, once.
    bool AskBeforeClosing();
    bool closeConfirmed = false;
    QAction *UndoLastSaveAction = nullptr;
    // The controller's block before the last save of this connection that
    // stored anything, and the connection it belongs to.
    SettingsImage blockBeforeLastSave;
    int lastSaveGeneration = -1;
    void UpdateUndoLastSave();
    // Writes `image`; WriteBackup::Skip once the user chose to save
    // without a backup.
    // Only the fields at `offsets` when they are not all of the layout's.
    void Write(const SettingsImage &image, const QList<int> &offsets, WriteBackup backup);
    QList<int> offsetsAsked; // the fields "Save" asked the session to write

    // The window's size: what its contents need, as far as the screen's
    // available area has room (the settings scroll beyond it).
    QSize FittedSize() const;
    // Moves the window, frame and all, inside the screen's available area.
    void KeepOnScreen();
    // After the contents' size changed: a window that has the size it was
    // fitted to is fitted again, and stays on the screen.
    void FitToContents();
    QSize fittedSize;
    // Between the settings and the status line.
    static constexpr int BottomStripGap = 4;

    // The menu's actions bound to the window's handlers.
    void BindActions();
    // Offers what can work now: the controller's actions only with a
    // controller connected (their tool tips and status tips say why not),
    // none while an exchange runs.
    void UpdateActions();
    // Sets a control's enabled state, or the state it gets back once the
    // controls are unlocked.
    void setControlEnabled(QWidget *control, bool enabled);
    // The hints of the language in use, without the reason added to them.
    QHash<QWidget *, QString> baseHints;
    QHash<QWidget *, QString> hintsShown;
    // The window's texts in the language in use with a mnemonic each, no
    // key twice in the window.
    void ApplyMnemonics();
    // What each setting does, with its unit, as the tool tips of its
    // controls, and a name for each control that has no text of its own.
    void RetranslateShell();
    // Tab goes through the controls in reading order: the left column top
    // to bottom, then the right one, then the buttons.
    void SetTabOrder();
    // A file saved or opened, on the status line.
    void ConfirmSaved(const QString &path, bool profile);
    void ConfirmOpened(const QString &path);

    // The title: the model, and the connection while there is one.
    QString TitleText() const;
    void setCurrentsEnabled(bool enabled);
    void setWaitProgressBar(int position);

    // Locks the controls while an exchange runs and gives them back after.
    void LockControls();
    void UnlockControls();
    // Changes that touch the whole window (locking, a block applied) are
    // painted a part per turn of the event loop.
    RepaintPacer *repaints = nullptr;
    // Shows a block in the controls: one resize, on the next turn, painted
    // part by part.
    // keepBytes: the image is bytes to write back as they are (a record).
    void ShowBlock(const SettingsImage &image, bool keepBytes = false);
    // The layout the controls are taken for: the connected controller's,
    // else that of the last file, else the model's.
    int DocumentLayout() const;
    bool layoutPending = false;
    // Brings every layout of the window up to date in one pass.
    void SettleLayouts();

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

    // The last lines of the wire log, from before the session's start, and
    // what the support report tells of the ports.
    std::unique_ptr<WireRing> wireRing;
    SupportReport support;
    QAction *supportAction = nullptr;
    // The settings as read and as edited, for the support report.
    SupportReport::Settings supportSettings() const;
    void writeSupportReport(const QString &path);

    ControllerSession *Session = nullptr;
    ThreadFactory makeSearchThread;
    bool firstShow = true;
    bool closing = false; // a close has been asked for
    bool terminating = false; // the application is ending

    bool exchangeShown = false;
    // The end of an exchange waits for its messages to be closed.
    bool finishAfterMessages = false;
    // Each locked control with the enabled state it gets back.
    QList<QPair<QWidget *, bool>> lockedControls;
    bool defaultCurrentsEnabled = true; // the menu item, while locked
    QPointer<QWidget> focusBeforeLock; // gets the focus back afterwards
    // The connection as the title shows it.
    bool connectionShown = false;
    bool serialShown = false;
    bool connectionRead = false; // the next block read is the connection's
    // Counts connections made and lost: a question answered later acts only
    // on the connection it was asked about.
    int connectionGeneration = 0;
    bool writeAsked = false; // from "Save" until the session's outcome
    SettingsImage imageAsked; // what "Save" asked the session to write
    // The session found that the last save to the controller connected did
    // not finish; kept until the question has been answered.
    std::optional<UnfinishedSave> unfinishedSave;
    QString SerialNumber;
    int layoutShown = 0; // the layout of the block read, 0: none
};

// The application's main window, set by the program entry.
extern MainWindow *theMainWindow;
