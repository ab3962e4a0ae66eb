// The main window's setting controls as the settings block's values: decodes
// each field read from the controller into the controls (through their change
// handlers, which SettingsControls binds) and encodes each field to be
// written from the controls, with the checks that come before saving.
#pragma once

#include "SettingsValues.h"

#include <QList>
#include <QLocale>
#include <QString>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QRadioButton;
class QSlider;
class QWidget;
class SettingsControls;

// The Tag of the first checked radio button among the direct children of
// `group`, in the order of its children; -1 when none is checked. Buttons
// inside nested containers do not count.
int CheckedTag(const QWidget *group);

class SettingsForm : public SettingsValues
{
public:
    // Binds to the controls of `window` by their names. `controls` keeps the
    // working time; `modelKind` chooses the current ranges.
    SettingsForm(QWidget *window, SettingsControls &controls, int modelKind);

    // The refusal of a deactivation voltage that the two-byte field cannot
    // hold (below 0 or above 6553.5 V), with the locale's separator.
    static QString VoltageRangeMessage(const QLocale &locale);

    void Decode(int offset, quint32 value) override;
    void PrepareForSave() override;
    QString SaveProblem() const override;
    bool Encode(int offset, quint32 *value) override;

private:
    template <class Control> Control *Bind(const char *name) const;
    void DecodeVoltage(quint32 tenths);

    QWidget *const window;
    SettingsControls &controls;
    const int modelKind;

    QGroupBox *GBAutoOff;
    QGroupBox *GBFreq1Prog;
    QGroupBox *GBAccel;
    QGroupBox *GBDataRate;
    QGroupBox *GBHPF;
    QLineEdit *EValue;
    QList<QRadioButton *> accelButtons; // RBAccelOff .. RBAccelCustom
    QRadioButton *RBAccelCustom;
    QSlider *TrackBar1;
    QList<QRadioButton *> dataRateButtons; // DR50 .. DR1000
    QCheckBox *CBHPF;
    QList<QRadioButton *> hpfButtons; // RBHPc0 .. RBHPc3
    QList<QRadioButton *> freq1Buttons; // RB43min, RB50min, RB55min
    QCheckBox *CBDisableSOS;
    QCheckBox *CBTailLight1;
    QCheckBox *CBTailLight2;
    QCheckBox *CBGroundConnected;
    QCheckBox *CBOnlyNaviLights;
    QComboBox *CBAutoStart;
    QList<QSlider *> currentBars; // TB1, TB2, TB3
};
