/*
 * Drives one session through searching, connecting and reading, and for a write also through
 * writing and verifying. The session's signals move the phase on, and the phase decides what the
 * next signal means. Every ending goes through settle(), which fixes the report once and then
 * stops the session; finished() is emitted when both have happened. Step handlers and calls from
 * outside return early once the job is settled, so whatever ends it first gives the result.
 */
#include "ControllerJob.h"

#include "CliSettings.h"
#include "Messages.h"

#include <QDateTime>

namespace Cli
{

namespace
{

QDateTime nowUtc()
{
    QDateTime now = QDateTime::currentDateTimeUtc();
    // Built anew from hour, minute and second, the time loses its milliseconds: 10:20:30.456
    // becomes 10:20:30.000.
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    return now;
}

QString counted(int n, const char *one, const char *many)
{
    // Only 1 takes the singular: 1 gives "1 setting differs", while 0 and 3 take "settings
    // differ".
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
}

} // namespace

ControllerJob::ControllerJob(
    const Plan &plan, const QString &port, const SettingsProfile &profile, QObject *parent)
    : QObject(parent)
    , plan(plan)
    , profile(profile)
    // list identifies the controller only; the others need its block.
    , client(port, plan.command != Command::List)
{
    report.port = port;
}

ControllerJob::~ControllerJob() = default;

void ControllerJob::start()
{
    // Signals are connected before client.start(), so that no early report of the search is
    // missed.
    connect(&client, &SessionClient::searchState, this,
        [this](const SearchState &state) { probes.see(state); });
    connect(&client, &SessionClient::found, this, &ControllerJob::onFound);
    connect(&client, &SessionClient::connected, this, &ControllerJob::onConnected);
    // As the window on connecting: a save to this controller that was cut off.
    connect(&client, &SessionClient::unfinishedSave, this, [this] { unfinishedSave = true; });
    connect(
        &client, &SessionClient::pendingRecordTrouble, this, [this](const PendingRecordTrouble &t) {
            recordNotes += QStringLiteral("; ")
                + recordTroubleNote(t.path, t.reason, t.newer, t.setAsidePath);
        });
    connect(&client, &SessionClient::settingsRead, this, &ControllerJob::onSettingsRead);
    connect(&client, &SessionClient::written, this, &ControllerJob::onWritten);
    connect(&client, &SessionClient::linkLost, this, &ControllerJob::onLinkLost);
    connect(&client, &SessionClient::refused, this,
        [this](int layoutVersion, const QString &) { onRefused(layoutVersion); });
    connect(&client, &SessionClient::stopped, this, &ControllerJob::onStopped);
    // A bare percentage changes neither phase nor text; both are passed again so that the live
    // line keeps its words.
    connect(&client, &SessionClient::progress, this,
        [this](int percent) { setPhase(phase, phaseText, percent); });
    setPhase(Phase::Searching, QStringLiteral("searching"));
    client.start();
}

void ControllerJob::setPhase(Phase next, const QString &text, int percent)
{
    phase = next;
    phaseText = text;
    emit progressed(report.port, text, percent);
}

void ControllerJob::onFound(const QString &versionReply)
{
    // A settled job may still be waiting for its session to stop; a signal that arrives meanwhile
    // must not change the report.
    if (settled)
        return;
    report.versionReply = versionReply;
    // From here giveUp() no longer ends this job: a port that answered goes on to a result of its
    // own.
    foundFlag = true;
    setPhase(Phase::Connecting, QStringLiteral("connecting"));
    emit controllerFound();
}

void ControllerJob::onConnected(const ControllerInfo &info)
{
    if (settled)
        return;
    report.versionReply = info.versionReply;
    report.serial = info.serialNumber;
    report.layout = info.layout;
    // For list the session was created without the need for the block, so no settingsRead is
    // awaited and the identity is the whole result.
    if (plan.command == Command::List) {
        settle(Result::Ok, QStringLiteral("controller"));
        return;
    }
    setPhase(Phase::Reading, QStringLiteral("reading"));
}

void ControllerJob::onSettingsRead(const SettingsImage &image)
{
    if (settled)
        return;
    // The first read and the check after a write arrive by the same signal; only the phase tells
    // them apart. A block that comes in any other phase is ignored.
    if (phase == Phase::Verifying)
        afterVerifyRead(image);
    else if (phase == Phase::Reading || phase == Phase::Connecting)
        afterConnectionRead(image);
}

void ControllerJob::afterConnectionRead(const SettingsImage &image)
{
    // The block's own layout replaces the one told on connecting.
    report.layout = image.layout;
    if (interrupted) {
        settle(Result::Cancelled, SessionClient::interruptedBeforeWriting());
        return;
    }
    switch (plan.command) {
    case Command::Read:
        readDone(image);
        return;
    case Command::Diff: {
        // A profile that cannot be applied must fail here: differencesFrom() returns an empty list
        // for it, which would pass as equal to the file.
        if (!profile.wholeFile) {
            QString why;
            if (profile.applyTo(image, &why).isEmpty()) {
                settle(Result::Failed, why);
                return;
            }
        }
        report.compared = true;
        // The settings the file has: those it leaves out are the controller's.
        report.differences = differencesFrom(image);
        if (report.differences.isEmpty())
            settle(Result::Ok, QStringLiteral("equal to the file"));
        else
            settle(Result::Differs,
                counted(int(report.differences.size()), "setting differs", "settings differ"));
        return;
    }
    case Command::Write:
        writeToController(image);
        return;
    default:
        settle(Result::Ok, QStringLiteral("controller"));
        return;
    }
}

void ControllerJob::readDone(const SettingsImage &image)
{
    // What the window keeps when it saves a file after reading: the block as
    // its controls show it.
    const SettingsFileData data = fileOfRead(image, report.serial, nowUtc());
    // Checked before the JSON is made, so a read that cannot be kept leaves report.settings unset.
    const QString problem = SettingsFile::problem(data);
    if (!problem.isEmpty()) {
        settle(Result::Failed,
            QStringLiteral("the settings read cannot be kept as a file: ") + problem);
        return;
    }
    report.settings = SettingsFile::toJson(data);
    QString message = QStringLiteral("read");
    // Left is the block as read, right is what the file holds, so each note gives the key, the
    // controller's value and the value kept.
    const QList<SettingsFile::Difference> changed = SettingsFile::differences(image, data.image);
    if (!changed.isEmpty()) {
        QStringList keys;
        for (const SettingsFile::Difference &d : changed)
            keys << QStringLiteral("%1 %2 as %3").arg(d.key, d.left, d.right);
        message += QStringLiteral(" (kept as the window shows them: ")
            + keys.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    settle(Result::Ok, message);
}

QList<SettingChange> ControllerJob::differencesFrom(const SettingsImage &controller) const
{
    if (profile.wholeFile)
        return describe(fileDifferences(controller, profile.values), controller, profile.values);
    // A profile's differences are those a write of it makes.
    QString why;
    const SettingsImage target = profile.applyTo(controller, &why);
    // The reason is dropped here; afterConnectionRead() has already applied the same profile and
    // failed with its reason.
    if (target.isEmpty())
        return {};
    return describe(writeChanges(controller, target), controller, target);
}

SettingsImage ControllerJob::targetFor(const SettingsImage &controller, QString *why) const
{
    if (profile.wholeFile)
        return writeTarget(controller, profile.values, why);
    const SettingsImage target = profile.applyTo(controller, why);
    // writeTarget() ends its own reason with these words; a profile's reason gets them here, so
    // both refusals read alike.
    if (target.isEmpty())
        *why += QStringLiteral(": nothing written");
    return target;
}

void ControllerJob::writeToController(const SettingsImage &controller)
{
    QString why;
    const SettingsImage target = targetFor(controller, &why);
    if (target.isEmpty()) {
        settle(Result::Failed, why);
        return;
    }
    // The settings whose bytes differ from the block just read: what the
    // write stores and its dry run names. --full stores every setting of
    // the file as well (the others keep the controller's bytes).
    const QList<SettingChange> changes
        = describe(writeChanges(controller, target), controller, target);
    QStringList keys;
    // The keys decide what is sent, the changes only what is told. With --full, a file equal to
    // the controller has keys but no changes and is still written; without it, both lists are
    // empty and nothing is sent.
    if (plan.full) {
        keys = profile.wholeFile ? SettingsFile::settingKeys(target.layout) : profile.keys;
    } else {
        for (const SettingChange &change : changes)
            keys << change.key;
    }
    // Ends before any state of a write is set. The report names the changes, with --full too, not
    // every key that would be sent.
    if (plan.dryRun) {
        report.compared = true;
        report.differences = changes;
        settle(Result::Ok,
            changes.isEmpty() ? QStringLiteral("dry run: equal to the file, nothing would change")
                              : QStringLiteral("dry run: ")
                    + counted(
                        int(changes.size()), "setting would change", "settings would change"));
        return;
    }
    if (keys.isEmpty()) {
        settle(Result::Ok,
            QStringLiteral("the controller already holds these settings: nothing written"));
        return;
    }

    // The session keeps the backup of the block as read and the pending
    // record of what is about to be written, as for the window's "Save";
    // when it cannot, it sends nothing and says so.
    written = target;
    // Kept before the request goes out: interrupt() reports these keys as stored, and
    // afterVerifyRead() needs the image and the planned changes.
    writtenKeys = keys;
    plannedChanges = changes;
    report.wrote = true;
    // Until the session answers, every requested setting counts as not stored, so a job that ends
    // in between claims none.
    report.notStored = keys;
    setPhase(Phase::Writing, QStringLiteral("writing"), 0);
    client.write(target, keys, plan.noBackup ? WriteBackup::Skip : WriteBackup::Required);
}

void ControllerJob::onWritten(const WriteResult &result)
{
    if (settled || phase != Phase::Writing)
        return;
    // The session sent nothing, so the marks set for the write are taken back. Returning before
    // writeTold is set lets settle() still mention an earlier save that was cut off.
    if (result.kind == WriteResult::Kind::NoBackup) {
        report.wrote = false;
        report.notStored.clear();
        settle(Result::NoBackup,
            result.message
                + QStringLiteral("; --no-backup writes without backup and pending record"));
        return;
    }
    // What became of the cut save's record is this write's to tell.
    writeTold = true;
    if (!result.unfinishedKept.isEmpty())
        recordNotes += QStringLiteral("; ")
            + unfinishedKeptNote(result.unfinishedKept, result.unfinishedSaved);
    // Copied before the kind is looked at: a write that ended after 3 of 5 settings still reports
    // which were stored and which were not.
    report.stored = result.stored;
    report.notStored = result.notStored;
    if (result.kind != WriteResult::Kind::Stored) {
        settle(result.kind == WriteResult::Kind::Cancelled ? Result::Cancelled : Result::Failed,
            result.message);
        return;
    }
    // The interrupt came too late to cut the write short: everything is stored, but the reading
    // back is left out and the result says so.
    if (interrupted) {
        settle(Result::Cancelled, SessionClient::notReadAgainText());
        return;
    }
    // The phase must change before the read: with it still at Writing, onSettingsRead() would drop
    // the block and the job would wait on.
    setPhase(Phase::Verifying, QStringLiteral("verifying"), 0);
    client.read();
}

void ControllerJob::afterVerifyRead(const SettingsImage &image)
{
    const QList<SettingsFile::Difference> differing = SessionClient::unverified(image, written);
    if (!differing.isEmpty()) {
        report.compared = true;
        report.differences = describe(differing, image, written);
        settle(
            Result::Failed, QStringLiteral("the controller differs from the file after writing"));
        return;
    }
    // The session removed the pending record once every byte was read back.
    report.changes = plannedChanges;
    // Only this ending gives the report its changes; a write that was cut short or read back
    // differently names none as made.
    settle(Result::Ok, QStringLiteral("written and verified"));
}

void ControllerJob::onLinkLost()
{
    if (settled)
        return;
    // During a write the result is left to onWritten(), which brings the lists of stored settings;
    // settling here would shut them out. While searching, a lost link decides nothing and the job
    // stays open.
    switch (phase) {
    case Phase::Connecting:
    case Phase::Reading:
        settle(Result::Failed, client.lastError());
        return;
    case Phase::Verifying:
        settle(Result::Failed, client.notReadAfterWritingText());
        return;
    case Phase::Searching:
    case Phase::Writing: // writeFinished follows and tells
    case Phase::Done:
        return;
    }
}

void ControllerJob::onRefused(int layoutVersion)
{
    if (settled)
        return;
    report.layout = layoutVersion;
    settle(Result::Refused, Messages::composeEnglish(int(Msg::NotSupported), { layoutVersion }));
}

void ControllerJob::interrupt()
{
    if (settled || interrupted)
        return;
    // A second Ctrl+C changes nothing here. During a write the job stays unsettled, and
    // onWritten() looks at this flag to leave out the check.
    interrupted = true;
    switch (phase) {
    case Phase::Writing:
        // The setting being written finishes; writeFinished names what was stored.
        client.cancel();
        return;
    case Phase::Verifying:
        // This phase follows only a write that stored everything, so all requested keys count as
        // stored.
        report.stored = writtenKeys;
        report.notStored.clear();
        settle(Result::Cancelled,
            QStringLiteral("interrupted while reading the settings again: every byte was stored "
                           "and read back, the whole was not verified"));
        return;
    case Phase::Searching:
        settle(Result::NoController, QStringLiteral("interrupted while searching"));
        return;
    case Phase::Connecting:
    case Phase::Reading:
        settle(Result::Cancelled,
            plan.command == Command::Write ? SessionClient::interruptedBeforeWriting()
                                           : QStringLiteral("interrupted"));
        return;
    case Phase::Done:
        return;
    }
}

void ControllerJob::giveUp()
{
    if (settled || foundFlag)
        return;
    // Only a port that never answered holds no controller. One that may hold
    // a controller (in use, not allowed, or it answered before) was skipped.
    switch (probes.problem()) {
    case SearchState::Busy:
        settle(Result::Skipped,
            QStringLiteral("in use by ")
                + (probes.holder().isEmpty() ? QStringLiteral("another program")
                                             : probes.holder()));
        return;
    case SearchState::NoPermission:
        settle(Result::Skipped,
            QStringLiteral("no permission to open it (the user must be in the group dialout)"));
        return;
    default:
        break;
    }
    // Reached only when the port is neither in use nor forbidden: a port that answered earlier and
    // is busy now is told as in use.
    if (probes.found()) {
        settle(Result::Skipped,
            QStringLiteral("a controller answered, but its port could not be opened"));
        return;
    }
    if (probes.answered()) {
        // The reply can be any text, so it is trimmed and cut: of 50 characters the message shows
        // the first 20.
        settle(Result::Skipped,
            QStringLiteral("reply \"%1\" is not this model's")
                .arg(probes.lastReply().trimmed().left(20)));
        return;
    }
    settle(Result::NoController,
        probes.opened() ? QStringLiteral("no reply")
                        : QStringLiteral("the port could not be opened"));
}

void ControllerJob::dismiss()
{
    if (settled)
        return;
    // Set before settle(), which reads it to keep the live line silent. The empty outcome also
    // keeps every note out of the message.
    dismissed = true;
    settle(Result::NoController, QString());
}

void ControllerJob::settle(Result result, const QString &outcome)
{
    if (settled)
        return;
    // Set before the session is stopped, so that onStopped() finds a settled job and only emits
    // finished().
    settled = true;
    // Nothing written, or nothing told of the record by a write: the cut
    // save's record stays, and a result that did not mention it would hide it.
    const QString message = outcome.isEmpty() || !unfinishedSave || writeTold
        ? outcome
        : outcome + QStringLiteral("; ") + unfinishedSaveNote();
    report.result = result;
    // The notes begin with "; ", so they can follow a message but not stand alone. The live line
    // below is made from the message without them.
    report.message = message.isEmpty() ? message : message + recordNotes;
    if (!dismissed) {
        QString text;
        switch (result) {
        case Result::Ok:
            text = message;
            break;
        case Result::NoController:
            text = QStringLiteral("no controller");
            break;
        default:
            text = resultName(result) + QStringLiteral(": ") + message;
        }
        setPhase(Phase::Done, text);
    } else {
        phase = Phase::Done;
    }
    stopSession();
}

void ControllerJob::stopSession()
{
    // When settle() was called from onStopped(), the session has already stopped and finished()
    // must come from here, or whoever waits for it would wait on.
    if (!sessionStopped)
        client.stop(); // stopped() follows, then finished()
    else
        emit finished();
}

void ControllerJob::onStopped()
{
    // Set first, so that a settle() below emits finished() through stopSession(); the return after
    // it keeps the signal from going out twice.
    sessionStopped = true;
    if (!settled) {
        // Stopped by itself (it never is unless asked): say so rather than wait.
        settle(foundFlag ? Result::Failed : Result::NoController, client.lastError());
        return;
    }
    emit finished();
}

} // namespace Cli
