#include "StationPort.h"

#include "CliReport.h"
#include "CliSettings.h"
#include "Clock.h"
#include "ControllerIdentity.h"
#include "Messages.h"

namespace Cli
{

namespace
{

const QString NotReadAgain = QStringLiteral(
    "interrupted before the settings were read again: every byte was stored and read back, "
    "the whole was not verified");

} // namespace

StationPort::StationPort(
    const QString &port, const SettingsProfile &profile, QSet<QString> &configured, QObject *parent)
    : QObject(parent)
    , portName(port)
    , profile(profile)
    , configured(configured)
{
}

StationPort::~StationPort()
{
    delete session; // stops its threads; never deadlocks
}

void StationPort::start()
{
    ControllerSession::Options options;
    options.ports = QStringList { portName };
    session = new ControllerSession(options);
    connect(session, &ControllerSession::found, this, &StationPort::onFound);
    connect(session, &ControllerSession::connected, this, &StationPort::onConnected);
    connect(session, &ControllerSession::pendingRecordTrouble, this,
        [this](const PendingRecordTrouble &t) {
            // Told by the unit's own read or write, not by a held unit's.
            if (state == State::Reading || state == State::Writing)
                unit.notes << recordTroubleNote(t.path, t.reason, t.newer, t.setAsidePath);
        });
    connect(session, &ControllerSession::settingsRead, this, &StationPort::onSettingsRead);
    connect(session, &ControllerSession::writeFinished, this, &StationPort::onWriteFinished);
    connect(session, &ControllerSession::linkLost, this, &StationPort::onLinkLost);
    connect(session, &ControllerSession::refused, this,
        [this](const QString &, int layout, const QString &serial) { onRefused(layout, serial); });
    connect(session, &ControllerSession::searchState, this, &StationPort::onSearchState);
    connect(session, &ControllerSession::errorOccurred, this,
        [this](int messageId, const QVariantList &args) {
            lastMessageId = messageId;
            lastMessageArgs = args;
        });
    connect(session, &ControllerSession::progress, this, [this](int percent) {
        if (state == State::Writing)
            show(QStringLiteral("writing SN ") + unit.serial, percent);
    });
    connect(session, &ControllerSession::stopped, this, [this] {
        sessionStopped = true;
        settleOvertaken();
        emit stopped();
    });
    show(QStringLiteral("waiting for a controller"));
    session->start();
}

bool StationPort::isBusy() const
{
    return state == State::Reading || state == State::Writing || state == State::Verifying;
}

void StationPort::show(const QString &phase, int percent)
{
    emit progressed(portName, phase, percent);
}

void StationPort::onFound()
{
    if (state == State::Waiting && !interrupted) {
        unitStartMs = Clock::instance().now();
        unit.started = QDateTime::currentDateTimeUtc();
        show(QStringLiteral("connecting"));
    }
}

void StationPort::onConnected(const ControllerInfo &info)
{
    linkUp = true;
    if (state == State::Holding) {
        // The unit held, found again after its link was dropped: it never left.
        if (info.serialNumber == heldSerial)
            return;
        unitLeft();
    }
    if (state != State::Waiting || interrupted)
        return;
    if (ControllerIdentity::IsCompleteSerialNumber(info.serialNumber)
        && configured.contains(info.serialNumber)) {
        heldSerial = info.serialNumber;
        state = State::Holding;
        emit unitReturned(portName, info.serialNumber);
        show(QStringLiteral("SN %1 configured before: waiting for it to leave")
                 .arg(info.serialNumber));
        return;
    }
    if (unitStartMs < 0) {
        unitStartMs = Clock::instance().now();
        unit.started = QDateTime::currentDateTimeUtc();
    }
    unit.port = portName;
    unit.serial = info.serialNumber;
    unit.layout = info.layout;
    state = State::Reading;
    show(QStringLiteral("reading SN ") + unit.serial);
}

void StationPort::onSettingsRead(const SettingsImage &image)
{
    if (state == State::Reading)
        giveProfile(image);
    else if (state == State::Verifying)
        checkWritten(image);
}

void StationPort::giveProfile(const SettingsImage &block)
{
    unit.layout = block.layout;
    if (interrupted) {
        finishUnit(false, QStringLiteral("interrupted before anything was written"));
        return;
    }
    QString why;
    target = profile.applyTo(block, &why);
    if (target.isEmpty()) {
        finishUnit(false, QStringLiteral("the profile cannot go onto this controller: ") + why);
        return;
    }
    writeKeys.clear();
    // The differences that write and its dry run name.
    for (const SettingsFile::Difference &change : writeChanges(block, target))
        writeKeys << change.key;
    if (writeKeys.isEmpty()) {
        finishUnit(true);
        return;
    }
    writeOffsets = SettingsProfile::offsetsOf(writeKeys);
    unit.notStored = writeKeys;
    state = State::Writing;
    show(QStringLiteral("writing SN ") + unit.serial, 0);
    // The session keeps the backup and the pending record first; when it
    // cannot, it sends nothing and says so.
    session->requestWriteFields(target, writeOffsets, WriteBackup::Required);
}

void StationPort::onWriteFinished(const WriteOutcome &outcome)
{
    if (state != State::Writing)
        return;
    if (!outcome.noBackupFolder.isEmpty()) {
        finishUnit(false,
            QStringLiteral("no backup can be kept in %1 (%2): nothing written")
                .arg(outcome.noBackupFolder, outcome.noBackupReason));
        return;
    }
    unit.changed = keysAt(outcome.stored);
    unit.notStored = keysAt(outcome.notStored);
    if (!outcome.unfinishedKept.isEmpty())
        unit.notes << unfinishedKeptNote(
            settingNames(outcome.unfinishedKept), outcome.unfinishedSaved);
    if (outcome.cancelled) {
        finishUnit(false,
            QStringLiteral("interrupted: %1 of %2 settings stored, nothing more sent")
                .arg(unit.changed.size())
                .arg(unit.changed.size() + unit.notStored.size()));
        return;
    }
    if (!outcome.ok) {
        if (outcome.messageId >= 0) {
            lastMessageId = outcome.messageId;
            lastMessageArgs = outcome.messageArgs;
        }
        finishUnit(false, lastError());
        return;
    }
    // Ctrl+C came during the last setting: the session stops now, and a
    // read asked for would never run.
    if (interrupted) {
        finishUnit(false, NotReadAgain);
        return;
    }
    state = State::Verifying;
    show(QStringLiteral("verifying SN ") + unit.serial);
    session->requestRead();
}

void StationPort::settleOvertaken()
{
    // The session tells every exchange it ran before it stops: a unit still
    // under way had its request overtaken by the stop, which never ran.
    switch (state) {
    case State::Reading:
    case State::Writing:
        finishUnit(false, QStringLiteral("interrupted before anything was written"));
        return;
    case State::Verifying:
        finishUnit(false, NotReadAgain);
        return;
    case State::Waiting:
    case State::Holding:
        return;
    }
}

void StationPort::checkWritten(const SettingsImage &block)
{
    // Every setting: those not written must have kept their bytes too.
    QStringList differing;
    for (const SettingsFile::Difference &difference : writeChanges(block, target))
        differing << difference.key;
    if (differing.isEmpty()) {
        finishUnit(true);
        return;
    }
    finishUnit(false,
        QStringLiteral("the controller differs from the profile after writing: ")
            + differing.join(QStringLiteral(", ")));
}

void StationPort::onLinkLost()
{
    linkUp = false;
    switch (state) {
    case State::Reading:
        finishUnit(false, lastError());
        return;
    case State::Verifying:
        finishUnit(false,
            QStringLiteral("the settings could not be read again after writing: ") + lastError());
        return;
    case State::Holding:
        unitLeft();
        return;
    case State::Writing: // writeFinished follows and tells
    case State::Waiting:
        return;
    }
}

void StationPort::onRefused(int layoutVersion, const QString &serial)
{
    if (state != State::Waiting && state != State::Reading)
        return;
    unit.port = portName;
    unit.serial = serial;
    unit.layout = layoutVersion;
    refusedUnit = true;
    if (!unit.started.isValid())
        unit.started = QDateTime::currentDateTimeUtc();
    finishUnit(false, Messages::format(Msg::NotSupported, layoutVersion));
}

void StationPort::onSearchState(const SearchState &state)
{
    // A unit held without a link has left once its port is gone or the
    // search's probe finds nothing there.
    if (this->state != State::Holding || linkUp)
        return;
    const bool gone = state.kind == SearchState::Searching && !state.ports.contains(portName);
    const bool silent
        = (state.kind == SearchState::NoReply || state.kind == SearchState::OtherReply)
        && state.port == portName;
    if (gone || silent)
        unitLeft();
}

void StationPort::finishUnit(bool ok, const QString &error)
{
    unit.ok = ok;
    unit.error = ok ? QString() : error;
    if (ok)
        unit.notStored.clear();
    unit.finished = QDateTime::currentDateTimeUtc();
    unit.elapsedMs = unitStartMs < 0 ? 0 : Clock::instance().now() - unitStartMs;
    const UnitRecord record = unit;
    if (ok && ControllerIdentity::IsCompleteSerialNumber(record.serial))
        configured.insert(record.serial);
    heldSerial = refusedUnit ? QString() : record.serial;
    unit = UnitRecord();
    unitStartMs = -1;
    writeOffsets.clear();
    writeKeys.clear();
    // A refused controller's port is left alone by the search until it is
    // unplugged: nothing to hold.
    state = heldSerial.isEmpty() ? State::Waiting : State::Holding;
    refusedUnit = false;
    emit unitDone(record);
    if (state == State::Holding)
        show(QStringLiteral("SN %1 %2: waiting for it to leave")
                 .arg(record.serial, record.ok ? QStringLiteral("ok") : QStringLiteral("failed")));
    else
        show(QStringLiteral("waiting for a controller"));
    emit idle();
}

void StationPort::unitLeft()
{
    state = State::Waiting;
    heldSerial.clear();
    show(QStringLiteral("waiting for a controller"));
}

QStringList StationPort::keysAt(const QList<int> &offsets) const
{
    // Offset 7 holds two settings: only the one that changed counts.
    QStringList keys;
    for (const QString &key : writeKeys)
        if (offsets.contains(SettingsFile::offsetOfKey(key)))
            keys << key;
    return keys;
}

QString StationPort::lastError() const
{
    const QString text = Messages::compose(lastMessageId, lastMessageArgs);
    return text.isEmpty() ? QStringLiteral("the link to the controller was lost") : text;
}

void StationPort::interrupt()
{
    if (interrupted)
        return;
    interrupted = true;
    switch (state) {
    case State::Writing:
        session->requestCancel();
        return;
    case State::Reading:
        finishUnit(false, QStringLiteral("interrupted before anything was written"));
        return;
    case State::Verifying: // a read: it ends soon and tells the truth
    case State::Waiting:
    case State::Holding:
        return;
    }
}

void StationPort::stop()
{
    if (session && !sessionStopped)
        session->requestStop();
    else if (!session && !sessionStopped) {
        sessionStopped = true;
        emit stopped();
    }
}

} // namespace Cli
