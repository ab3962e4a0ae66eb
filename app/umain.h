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
// - Protocol: the memory commands run over `Link`; `SettingsBase` and
//   `SettingsVersion` are the identified settings block. `DropLink` is where
//   the protocol's cached address pointer goes back to -1.
// - Settings: `ReadData` holds only its not-connected check so far; the
//   field reads follow it. `PrepareSettingControls` (called from FormCreate,
//   after the language) and `FormShow` are where the automatic-activation
//   list, the threshold text and the current bars are set up.
// - Language: `SelectStartLanguage` (called from FormCreate, after `CBLang`
//   has been filled) picks the start-up language.
#pragma once

#include "SerialLink.h"
#include "uSzukacz.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class Localizer;
class QRadioButton;
class QTimer;
class SettingsControls;

namespace Ui
{
class TFMain;
}

class TFMain : public QWidget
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
    void DropLink();
    // The search thread's events, run on the GUI thread.
    void ControllerFound(const QString &text);
    void ShowSearchStatus(const QString &text);
    // Shows `text` in the error window, modally; returns when it is closed.
    void ShowError(const QString &text);
    // Diagnostic texts: accepted and discarded.
    void Log(const QString &text);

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
    quint16 SettingsBase = 0; // address of the settings block's marker
    quint8 SettingsVersion = 0; // 0: no settings block identified on this link

    // The setting controls' reactions, the threshold, current and working-time
    // texts and the automatic-activation list (CBDisableSOSChange,
    // SetupThresholdLabel, SetupCurrentBars, ShowWorkTime, WorkTimeMinutes).
    SettingsControls *Controls = nullptr;

    SerialLink *const Link; // owns SdpoSerial1 and Tim_Sleep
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

    // Start-up steps that the language and settings code fill in.
    void SelectStartLanguage();
    void PrepareSettingControls();

    // Applies the language chosen in CBLang and rebuilds the texts the
    // program makes itself. Choosing the same language again applies it again.
    void CBLangChange();
    Localizer *localizer = nullptr; // the catalog and Qt translator in use

    // The last close has been accepted: the wait window goes and the
    // application ends.
    void EndApplication();
    // Ends the search thread while the window is destroyed without closing.
    void StopSearchThread();

    ThreadFactory makeSearchThread;
    bool firstShow = true;
};

// The application's main window, set by the program entry.
extern TFMain *FMain;
