// Reads the whole settings block from the controller into the controls, and
// writes it back field by field with every byte verified. Holds the
// sequences, the progress steps, the closing commands and the failure
// reports; the controls are reached through SettingsValues, the windows and
// the link state through TransferHost.
#pragma once

#include "ControllerIdentity.h"
#include "SettingsImage.h"

#include <QObject>
#include <QString>
#include <array>

class MemoryProtocol;
class SerialLink;
class SettingsValues;

// The main window's side of reading and writing, beyond what the
// identification needs.
class TransferHost : public IdentityHost
{
public:
    // Shows `text` in the error window over the wait window.
    virtual void ShowErrorAndCancel(const QString &text) = 0;
    // Diagnostic texts (not shown).
    virtual void Log(const QString &text) = 0;
    virtual void closeWaitWindow() = 0;
    // The current track bars' group is usable (layout 2) or not (layout 1).
    virtual void setCurrentsEnabled(bool enabled) = 0;

    // Every field of the block has been read: `block`, as the controller holds it.
    virtual void BlockRead(const SettingsImage &block) { Q_UNUSED(block) }
    // Before the first byte of a write of `writing` (backup, pending record).
    virtual void BeforeWrite(const SettingsImage &writing) { Q_UNUSED(writing) }
    // Every field stored and verified.
    virtual void WriteVerified(const SettingsImage &written) { Q_UNUSED(written) }
    // The message for a write that stopped: which fields (block offsets)
    // were stored and which not, the failed one first.
    virtual QString WriteFailureText(const QList<int> &stored, const QList<int> &notStored)
    {
        Q_UNUSED(stored)
        Q_UNUSED(notStored)
        return QString();
    }
};

class SettingsTransfer : public QObject
{
    Q_OBJECT
public:
    SettingsTransfer(MemoryProtocol &protocol, SerialLink &link, ControllerIdentity &identity,
        TransferHost &host, SettingsValues &values, QObject *parent = nullptr);

    // Reads every field of the block's layout into the controls, the wait
    // window's bar going from where it stands to 100. Ends with the
    // keep-alive "X" and the keep-alive timer on; a failure is reported and
    // drops the link.
    void Read();

    // Saves the controls: checks them first (a problem is reported and
    // nothing is sent), then writes each field, its value taken from the
    // controls just before. Ends with "L", "X", the keep-alive timer on and
    // "Write OK"; a failed field is reported and drops the link.
    void Write();

    // One field that writing stores, in the order it is written.
    struct WriteField {
        int offset;
        int width; // bytes
        int layout; // the lowest layout version that has the field
    };
    static const std::array<WriteField, 10> WriteTable;

private:
    MemoryProtocol &protocol;
    SerialLink &link;
    ControllerIdentity &identity;
    TransferHost &host;
    SettingsValues &values;
};
