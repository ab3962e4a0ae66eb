// What reading and writing the settings need of the window's controls: a
// field's stored value put into the controls, a field's value taken from
// them, and the checks before saving. The controls are the only in-memory
// form of the settings, so this is all the transfer knows of them.
#pragma once

#include <QString>
#include <QtGlobal>

class SettingsValues
{
public:
    virtual ~SettingsValues() = default;

    // Puts the value read at `offset` of the settings block into the controls;
    // their change handlers run as for the user's own edit.
    virtual void Decode(int offset, quint32 value) = 0;

    // Before saving: an activation list without a choice takes its first
    // entry, and the voltage text goes to its normal form.
    virtual void PrepareForSave() = 0;
    // The message for the first control that keeps the settings from being
    // saved; empty when everything can be saved.
    virtual QString SaveProblem() const = 0;
    // The value to store at `offset`, taken from the controls now. False when
    // the controls hold no value that fits (SaveProblem then says why).
    virtual bool Encode(int offset, quint32 *value) = 0;
};
