// The setting controls of the main window, kept consistent while the user
// edits: the voltage buttons and the custom voltage, the accelerometer presets
// and the custom panel, the high-pass captions, the position-lamp exclusion
// and the automatic-activation list, and the threshold, current and
// working-time texts.
//
// It binds to the window's controls by their object names, the one place the
// settings code looks them up (SettingsForm reads them from here), and reacts to Qt's
// own change signals, which fire for a change made from code exactly as for
// the user's edit, and only when the value really changes. Reading the
// settings relies on that: setting a control from code runs the reactions
// below. Every handler is public so that the start-up, the reading and the
// language switch can run it directly.
#pragma once

#include <QList>
#include <QLocale>
#include <QObject>
#include <QtGlobal>
#include <array>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSlider;
class QWidget;

class SettingsControls : public QObject
{
    Q_OBJECT
public:
    // Binds to the controls of `window` (the main window, its form already set
    // up) and becomes its child. The current bars show the ranges of
    // `modelKind`, from the model table that the encoding reads too.
    SettingsControls(QWidget *window, int modelKind);

    // ---- The bound controls --------------------------------------------------
    // Looked up once, here; SettingsForm and the window work on these.
    QLineEdit *const EValue;
    QRadioButton *const RBAutoOffOff;
    QRadioButton *const RBAutoOffCustom;
    QGroupBox *const GBAutoOff;
    const QList<QRadioButton *> autoOffButtons; // RBAutoOffOff, RB105 .. RB220

    QGroupBox *const GBAccel;
    QRadioButton *const RBAccelCustom;
    const QList<QRadioButton *> accelButtons; // RBAccelOff .. RBAccelCustom
    QWidget *const PanelAccCustom;
    QSlider *const TrackBar1;
    QLabel *const LValueG;
    QGroupBox *const GBDataRate;
    const QList<QRadioButton *> dataRateButtons; // DR50 .. DR1000
    QCheckBox *const CBHPF;
    QGroupBox *const GBHPF;
    const QList<QRadioButton *> hpfButtons; // RBHPc0 .. RBHPc3

    QGroupBox *const GBFreq1Prog;
    const QList<QRadioButton *> freq1Buttons; // RB43min, RB50min, RB55min

    QCheckBox *const CBDisableSOS;
    QCheckBox *const CBOnlyNaviLights;
    QCheckBox *const CBTailLight1;
    QCheckBox *const CBTailLight2;
    QCheckBox *const CBGroundConnected;
    QComboBox *const CBAutoStart;

    const std::array<QSlider *, 3> currentBars; // TB1, TB2, TB3
    const std::array<QLabel *, 3> currentLabels; // Lvalue1, Lvalue2, Lvalue3
    QAction *const MIDefaultCurrents;

    QLabel *const LWorkTime;

    // Numbers on screen use the decimal separator of the user's regional
    // settings.
    static QLocale NumberLocale() { return QLocale::system(); }

    // ---- Cut-off voltage -----------------------------------------------------
    // A voltage button was selected or deselected: the selected one copies its
    // voltage into EValue, unless the user is typing there.
    void RBXXXChange(QRadioButton *sender);
    // EValue's text changed: the matching voltage button, else "Non-standard",
    // is selected.
    void EValueChange();
    // The voltage button of `tenths` is selected, else "Non-standard".
    void SelectVoltageButton(qint64 tenths);
    // EValue was left: its text goes to its normal form (one decimal, "0" off).
    void EValueExit();

    // ---- Accelerometer -------------------------------------------------------
    // A mode was selected: standard modes preset the threshold and the filters
    // and hide the custom panel; "Non-standard" shows it.
    void RBAccelChange(QRadioButton *sender);
    // The threshold text: "Off" at 0, else the position and "G".
    void TrackBar1Change();
    // LValueG at least as wide as the current "Off" word, then its text.
    void SetupThresholdLabel();
    // A low-pass choice was selected: the high-pass buttons show their cut-offs.
    void DataRateChange(QRadioButton *sender);
    // The high-pass choices are shown while the high-pass filter is on.
    void CBHPFChange();

    // ---- Function options ----------------------------------------------------
    // One of the option boxes changed (sender), or the list is to be rebuilt
    // with the current texts (nullptr): the two position-lamp boxes exclude each
    // other, and CBAutoStart is rebuilt keeping the selected position.
    void CBDisableSOSChange(QObject *sender);

    // ---- Currents ------------------------------------------------------------
    void TB1Change();
    void TB2Change();
    void TB3Change();
    // Bar ranges from the current ranges, the width of GBCurrents, the texts.
    void SetupCurrentBars();
    // "Restore default currents": 5 A, and the lowest flashlight and position
    // lamp currents for model 1.
    void MIDefaultCurrentsClick();

    // ---- Working time --------------------------------------------------------
    // Minutes as last read from the controller; 0 until then.
    quint32 WorkTimeMinutes = 0;
    // LWorkTime from WorkTimeMinutes, in the current language.
    void ShowWorkTime();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    template <class Control> Control *Bind(const char *name);
    void SetCurrentText(int bar);

    const int modelKind;
    // False once the window has begun to take its controls down: a focus
    // change during that must not reach controls that are already gone.
    bool bound = true;
};
