#include "SettingsTransfer.h"

#include "GuiPause.h"
#include "MemoryProtocol.h"
#include "Messages.h"
#include "SerialLink.h"
#include "SettingsMap.h"
#include "SettingsValues.h"

#include <QCoreApplication>
#include <QTimer>

using namespace SettingsMap;

namespace
{

// Closes the wait window when the sequence ends, however it ends.
class WaitWindowCloser
{
public:
    explicit WaitWindowCloser(TransferHost &host)
        : host(host)
    {
    }
    ~WaitWindowCloser() { host.closeWaitWindow(); }
    WaitWindowCloser(const WaitWindowCloser &) = delete;
    WaitWindowCloser &operator=(const WaitWindowCloser &) = delete;

private:
    TransferHost &host;
};

// The index of the last field of a layout in the reading table (7 or 10),
// and so the number of steps of the bar; -1 for a layout not known here.
int LastField(int layoutVersion)
{
    return FieldCount(layoutVersion) - 1;
}

} // namespace

const std::array<SettingsTransfer::WriteField, 10> SettingsTransfer::WriteTable = { {
    { OffsetAccelMode, 1, 1 },
    { OffsetThreshold, 1, 1 },
    { OffsetFilter, 1, 1 },
    { OffsetFreq1, 1, 1 },
    { OffsetActivation, 1, 1 },
    { OffsetVoltage, 2, 1 },
    { OffsetOptions, 1, 1 },
    { OffsetCurrent1, 1, 2 },
    { OffsetCurrent2, 1, 2 },
    { OffsetCurrent3, 1, 2 },
} };

SettingsTransfer::SettingsTransfer(MemoryProtocol &protocol, SerialLink &link,
    ControllerIdentity &identity, TransferHost &host, SettingsValues &values, QObject *parent)
    : QObject(parent)
    , protocol(protocol)
    , link(link)
    , identity(identity)
    , host(host)
    , values(values)
{
}

void SettingsTransfer::Read()
{
    if (!link.isActive()) {
        host.ShowError(Messages::text(Msg::NotConnected));
        host.DropLink();
        return;
    }
    host.showWaitWindow();
    const WaitWindowCloser closer(host);

    if (identity.SettingsVersion == 0 && !identity.FindSettingsBlock())
        return; // reported, and the link dealt with
    // The block search may have moved the bar: the fields share the rest.
    const int start = host.waitProgress();
    const int version = identity.SettingsVersion;
    const int last = LastField(version);
    if (last < 0) {
        host.ShowError(Messages::format(Msg::NotSupported, version));
        host.DropLink();
        return;
    }
    host.setCurrentsEnabled(version >= 2);

    SettingsImage block;
    block.layout = version;
    for (int i = 0; i <= last; ++i) {
        host.setWaitProgress(start + (100 - start) * i / last);
        const SettingsField field = SettingsTable[size_t(i)];
        const int address = identity.SettingsBase + field.offset;
        quint32 value = 0;
        if (!protocol.ReadMemory(address, value, quint8(field.width))) {
            // The fields before stay in the window, the later ones as they were.
            host.Log(Messages::format(Msg::ErrorReadFrom, address));
            host.ShowErrorAndCancel(Messages::text(Msg::ErrorReadFromController));
            host.DropLink();
            return;
        }
        values.Decode(field.offset, value);
        block.set(field.offset, value);
    }
    // The idle keep-alive takes over again.
    link.write(QByteArrayLiteral("X"));
    link.sleepTimer()->start();
    host.BlockRead(block);
}

void SettingsTransfer::Write()
{
    values.PrepareForSave();
    const QString problem = values.SaveProblem();
    if (!problem.isEmpty()) {
        host.ShowError(problem);
        return; // nothing sent, the link as it was
    }
    if (!link.isActive()) {
        host.ShowError(Messages::text(Msg::NotConnected));
        host.DropLink();
        return;
    }
    host.setWaitProgress(0);
    host.showWaitWindow();
    const WaitWindowCloser closer(host);

    if (identity.SettingsVersion == 0 && !identity.FindSettingsBlock())
        return; // reported, and the link dealt with
    const int version = identity.SettingsVersion;
    const int last = LastField(version);
    if (last < 0) {
        const QString text = Messages::format(Msg::NotSupported, version);
        host.Log(text);
        host.ShowErrorAndCancel(text);
        host.DropLink();
        return;
    }
    // Layout 1 thus ends at 98, layout 2 at 100.
    const int step = 100 / last;

    // The whole image first: the controls are locked while it is written,
    // and the pending record must hold what the fields will hold.
    SettingsImage writing;
    writing.layout = version;
    for (const WriteField &field : WriteTable) {
        if (version < field.layout)
            continue;
        quint32 value = 0;
        if (!values.Encode(field.offset, &value)) {
            // The checks above keep this from happening; should it,
            // nothing is sent.
            host.ShowErrorAndCancel(values.SaveProblem());
            return;
        }
        writing.set(field.offset, value);
    }
    host.BeforeWrite(writing);

    bool first = true;
    QList<int> stored;
    QList<int> notStored;
    for (const WriteField &field : WriteTable)
        if (version >= field.layout)
            notStored << field.offset;
    for (const WriteField &field : WriteTable) {
        if (version < field.layout)
            continue;
        host.setWaitProgress(first ? step : host.waitProgress() + step);
        first = false;
        QCoreApplication::processEvents();
        if (!protocol.WriteMemory(identity.SettingsBase + field.offset, writing.value(field.offset),
                quint8(field.width))) {
            // The fields before stay written in the controller.
            const QString text = Messages::text(Msg::ErrorWriting);
            host.Log(text);
            const QString told = host.WriteFailureText(stored, notStored);
            host.ShowErrorAndCancel(told.isEmpty() ? text : told);
            host.DropLink();
            return;
        }
        stored << notStored.takeFirst();
    }
    link.write(QByteArrayLiteral("L"));
    PauseProcessingEvents(10);
    link.write(QByteArrayLiteral("X"));
    link.sleepTimer()->start();
    host.WriteVerified(writing);
    // The error window serves as the message window; the wait window stays
    // up until it is closed.
    host.ShowError(Messages::text(Msg::WriteOk));
}
