// Binds the main window's setting controls to an image of the settings
// block: puts an image's settings into the controls (their change handlers
// run as for the user's edit) and takes the image the controls show. What a
// value means, which activation item a code selects and what a field may
// hold come from the settings model; this class only knows the controls.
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
    // Works on the controls that `controls` has bound, and keeps the working
    // time there; `modelKind` chooses the current ranges.
    SettingsForm(SettingsControls &controls, int modelKind);

    // The refusal of a deactivation voltage that the two-byte field cannot
    // hold (below 0 or above 6553.5 V), in the language in use, with the
    // locale's separator.
    static QString VoltageRangeMessage(const QLocale &locale);

    // Puts the image's settings into the controls: the options and the SOS
    // choice before the activation, whose list follows them. Settings the
    // image leaves out keep what the controls show. With `keepBytes` (a
    // controller's bytes as read: a backup, a pending record) every setting
    // whose control still shows what it showed right after is taken back
    // as the image's own value, also one the controls cannot show, so that
    // saving restores those bytes; any other image ends that.
    void Apply(const SettingsImage &image, bool keepBytes = false);
    // The fields that writing stores for `layout`, taken from the controls
    // now; false (and the image incomplete) when a field has no value that
    // fits (SaveProblem says why).
    bool ToImage(int layout, SettingsImage *image);
    // What the controls show now for `layout`, changing nothing: the fields
    // that have a value that fits (an out-of-range voltage has none).
    SettingsImage Shown(int layout) const;

    void Decode(int offset, quint32 value) override;
    void PrepareForSave() override;
    QString SaveProblem() const override;
    bool Encode(int offset, quint32 *value) override;

private:
    void DecodeVoltage(quint32 tenths);
    // Selects the activation item of the code last applied, for the option
    // boxes and the SOS box as they are now.
    void SelectActivation();
    bool EncodeShown(int offset, quint32 *value) const;
    SettingsImage ControlsShow(int layout) const;
    // The kept bytes of the settings whose controls are as they were.
    void KeepBytes(SettingsImage *image) const;

    SettingsControls &controls;
    const int modelKind;
    // The fields last put into the controls: the activation code is
    // resolved again from here when the option boxes change its list.
    SettingsImage applied;
    // An image applied with keepBytes, and what the controls showed of it.
    SettingsImage kept;
    SettingsImage keptShown;
};
