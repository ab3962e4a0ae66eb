// The main window's setting controls as the settings block's values: decodes
// each field read from the controller into the controls (through their change
// handlers, which SettingsControls binds) and encodes each field to be
// written from the controls, with the checks that come before saving.
#pragma once

#include "SettingsImage.h"
#include "SettingsValues.h"

#include <QLocale>
#include <QString>

class QWidget;
class SettingsControls;

// The Tag of the first checked radio button among the direct children of
// `group`, in the order of its children; -1 when none is checked. Buttons
// inside nested containers do not count.
int CheckedTag(const QWidget *group);

class SettingsForm : public SettingsValues
{
public:
    // Works on the controls that `controls` has bound in `window`, and keeps
    // the working time there; `modelKind` chooses the current ranges.
    SettingsForm(QWidget *window, SettingsControls &controls, int modelKind);

    // The refusal of a deactivation voltage that the two-byte field cannot
    // hold (below 0 or above 6553.5 V), with the locale's separator.
    static QString VoltageRangeMessage(const QLocale &locale);

    // Puts the image's fields into the controls, in reading order.
    void Apply(const SettingsImage &image);
    // The fields that writing stores for `layout`, taken from the controls
    // now; false (and the image incomplete) when a field has no value that
    // fits (SaveProblem says why).
    bool ToImage(int layout, SettingsImage *image);

    void Decode(int offset, quint32 value) override;
    void PrepareForSave() override;
    QString SaveProblem() const override;
    bool Encode(int offset, quint32 *value) override;

private:
    void DecodeVoltage(quint32 tenths);

    QWidget *const window;
    SettingsControls &controls;
    const int modelKind;
};
