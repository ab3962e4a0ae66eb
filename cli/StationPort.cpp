#include "StationPort.h"

#include "CliSettings.h"
#include "Clock.h"
#include "ControllerIdentity.h"
#include "ControllerLink.h"
#include "Messages.h"

namespace Cli
{

StationPort::StationPort(
    const QString &port, const SettingsProfile &profile, QSet<QString> &configured, QObject *parent)
    : QObject(parent)
    , portName(port)
    , profile(profile)
    , configured(configured)
    , client(port)
    , wallAtStart(QDateTime::currentDateTimeUtc())
    , clockAtStart(Clock::instance().now())
{
}

QDateTime StationPort::utcNow() const
{
    return wallAtStart.addMSecs(Clock::instance().now() - clockAtStart);
}

StationPort::~StationPort() = default;

void StationPort::start()
{
    connect(&client, &SessionClient::found, this, &StationPort::onFound);
    connect(&client, &SessionClient::connected, this, &StationPort::onConnected);
    connect(
        &client, &SessionClient::pendingRecordTrouble, this, [this](const PendingRecordTrouble &t) {
            // Told by the unit's own read or write, not by a held unit's.
            if (state == State::Reading || state == State::Writing)
                unit.notes << recordTroubleNote(t.path, t.reason, t.newer, t.setAsidePath);
        });
    connect(&client, &SessionClient::unfinishedSave, this, [this] {
        // A save to the unit under way was cut off (not one to a held unit).
        if (state == State::Reading)
            unitCutSave = true;
    });
    connect(&client, &SessionClient::settingsRead, this, &StationPort::onSettingsRead);
    connect(&client, &SessionClient::written, this, &StationPort::onWritten);
    connect(&client, &SessionClient::linkLost, this, &StationPort::onLinkLost);
    connect(&client, &SessionClient::refused, this, &StationPort::onRefused);
    connect(&client, &SessionClient::searchState, this, &StationPort::onSearchState);
    connect(&client, &SessionClient::progress, this, [this](int percent) {
        if (state == State::Writing)
            show(QStringLiteral("writing SN ") + unit.serial, percent);
    });
    connect(&client, &SessionClient::stopped, this, [this] {
        settleOvertaken();
        emit stopped();
    });
    show(QStringLiteral("waiting for a controller"));
    client.start();
}

bool StationPort::isBusy() const
{
    return state == State::Reading || state == State::Writing || state == State::Verifying;
}

void StationPort::show(const QString &phase, int percent)
{
    emit progressed(portName, phase, percent);
}

void StationPort::beginUnit()
{
    if (unitStartMs >= 0)
        return;
    unitStartMs = Clock::instance().now();
    unit.started = utcNow();
    unit.attempts = 0;
}

void StationPort::onFound()
{
    if (state == State::Waiting && !interrupted) {
        beginUnit();
        // Each connection the unit needs (a failed one is tried again).
        ++unit.attempts;
        show(QStringLiteral("connecting"));
    }
}

void StationPort::onConnected(const ControllerInfo &info)
{
    linkUp = true;
    if (state == State::Holding) {
        // The unit held, found again after its link was dropped: it never left.
        if (info.serialNumber == heldSerial
            && ControllerIdentity::IsCompleteSerialNumber(info.serialNumber))
            return;
        unitLeft();
    }
    if (state != State::Waiting || interrupted)
        return;
    if (ControllerIdentity::IsCompleteSerialNumber(info.serialNumber)
        && configured.contains(info.serialNumber)) {
        unit = UnitRecord();
        unitStartMs = -1;
        hold(info.serialNumber);
        emit unitReturned(portName, info.serialNumber);
        show(QStringLiteral("SN %1 configured before: waiting for it to leave")
                 .arg(info.serialNumber));
        return;
    }
    beginUnit();
    unit.attempts = qMax(unit.attempts, 1);
    unit.port = portName;
    unit.serial = info.serialNumber;
    unit.layout = info.layout;
    state = State::Reading;
    show(QStringLiteral("reading SN ") + unit.serial);
}

void StationPort::hold(const QString &serial)
{
    heldSerial = serial;
    state = State::Holding;
    // Its departure is seen within a second, also on a port that stays
    // present; the first new unit's connection sets the pace back.
    client.setPresenceCheck(PresenceCheckMs);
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
        finishUnit(false, SessionClient::interruptedBeforeWriting());
        return;
    }
    QString why;
    target = profile.applyTo(block, &why);
    if (target.isEmpty()) {
        finishUnit(false, QStringLiteral("the profile cannot go onto this controller: ") + why);
        return;
    }
    // Only what differs from the block just read, as write does.
    unit.changes = describe(writeChanges(block, target), block, target);
    writeKeys.clear();
    for (const SettingChange &change : qAsConst(unit.changes))
        writeKeys << change.key;
    if (writeKeys.isEmpty()) {
        finishUnit(true);
        return;
    }
    unit.notStored = writeKeys;
    state = State::Writing;
    show(QStringLiteral("writing SN ") + unit.serial, 0);
    // The session keeps the backup and the pending record first; when it
    // cannot, it sends nothing and says so.
    client.write(target, writeKeys, WriteBackup::Required);
}

void StationPort::onWritten(const WriteResult &result)
{
    if (state != State::Writing)
        return;
    if (result.kind == WriteResult::Kind::NoBackup) {
        finishUnit(false, result.message);
        return;
    }
    unit.changed = result.stored;
    unit.notStored = result.notStored;
    // What became of a cut save's record is this write's to tell.
    unitWriteTold = true;
    if (!result.unfinishedKept.isEmpty())
        unit.notes << unfinishedKeptNote(result.unfinishedKept, result.unfinishedSaved);
    if (result.kind != WriteResult::Kind::Stored) {
        finishUnit(false, result.message);
        return;
    }
    // Ctrl+C came during the last setting: the session stops now, and a
    // read asked for would never run.
    if (interrupted) {
        finishUnit(false, SessionClient::notReadAgainText());
        return;
    }
    state = State::Verifying;
    show(QStringLiteral("verifying SN ") + unit.serial);
    client.read();
}

void StationPort::settleOvertaken()
{
    // The session tells every exchange it ran before it stops: a unit still
    // under way had its request overtaken by the stop, which never ran.
    switch (state) {
    case State::Reading:
    case State::Writing:
        finishUnit(false, SessionClient::interruptedBeforeWriting());
        return;
    case State::Verifying:
        finishUnit(false, SessionClient::notReadAgainText());
        return;
    case State::Waiting:
    case State::Holding:
        return;
    }
}

void StationPort::checkWritten(const SettingsImage &block)
{
    QStringList differing;
    for (const SettingsFile::Difference &difference : SessionClient::unverified(block, target))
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
        finishUnit(false, client.lastError());
        return;
    case State::Verifying:
        finishUnit(false, client.notReadAfterWritingText());
        return;
    case State::Holding:
        // Silent to the presence check, or its port gone: it has left.
        unitLeft();
        return;
    case State::Writing: // written() follows and tells
    case State::Waiting:
        return;
    }
}

void StationPort::onRefused(int layoutVersion, const QString &serial)
{
    if (state != State::Waiting && state != State::Reading)
        return;
    beginUnit();
    unit.attempts = qMax(unit.attempts, 1);
    unit.port = portName;
    unit.serial = serial;
    unit.layout = layoutVersion;
    refusedUnit = true;
    finishUnit(false, Messages::composeEnglish(int(Msg::NotSupported), { layoutVersion }));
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
    unit.port = portName;
    unit.finished = utcNow();
    unit.elapsedMs = unitStartMs < 0 ? 0 : Clock::instance().now() - unitStartMs;
    // Nothing written, or no write told of it: the cut save's record stays.
    if (unitCutSave && !unitWriteTold)
        unit.notes << unfinishedSaveNote();
    unitCutSave = false;
    unitWriteTold = false;
    const UnitRecord record = unit;
    if (ok && ControllerIdentity::IsCompleteSerialNumber(record.serial))
        configured.insert(record.serial);
    unit = UnitRecord();
    unitStartMs = -1;
    writeKeys.clear();
    // A refused controller's port is left alone by the search until it is
    // unplugged, and a unit whose port is gone has left with it: nothing
    // to hold.
    const bool held = !refusedUnit && client.portPresent();
    refusedUnit = false;
    if (held)
        hold(record.serial);
    else
        unitLeft();
    emit unitDone(record);
    if (state == State::Holding)
        show(QStringLiteral("SN %1 %2: waiting for it to leave")
                 .arg(record.serial, record.ok ? QStringLiteral("ok") : QStringLiteral("failed")));
    emit idle();
}

void StationPort::unitLeft()
{
    if (state == State::Holding)
        client.setPresenceCheck(ControllerLink::KeepAliveMs);
    state = State::Waiting;
    heldSerial.clear();
    show(QStringLiteral("waiting for a controller"));
}

void StationPort::interrupt()
{
    if (interrupted)
        return;
    interrupted = true;
    switch (state) {
    case State::Writing:
        client.cancel();
        return;
    case State::Reading:
        finishUnit(false, SessionClient::interruptedBeforeWriting());
        return;
    case State::Verifying: // a read: it ends soon and tells the truth
    case State::Waiting:
    case State::Holding:
        return;
    }
}

void StationPort::stop()
{
    client.stop();
}

} // namespace Cli
