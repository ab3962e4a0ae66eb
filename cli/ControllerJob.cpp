#include "ControllerJob.h"

#include "CliSettings.h"
#include "Messages.h"
#include "SettingsModel.h"

#include <QDateTime>

namespace Cli
{

namespace
{

QDateTime nowUtc()
{
    QDateTime now = QDateTime::currentDateTimeUtc();
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    return now;
}

QList<int> settingOffsets(int layout)
{
    return SettingsModel::offsetsOf(layout);
}

QString counted(int n, const char *one, const char *many)
{
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
}

} // namespace

ControllerJob::ControllerJob(
    const Plan &plan, const QString &port, const SettingsProfile &profile, QObject *parent)
    : QObject(parent)
    , plan(plan)
    , profile(profile)
{
    report.port = port;
}

ControllerJob::~ControllerJob()
{
    delete session; // stops its threads; never deadlocks
}

void ControllerJob::start()
{
    ControllerSession::Options options;
    options.ports = QStringList { report.port };
    // list identifies the controller only; the others need its block.
    options.readAfterConnect = plan.command != Command::List;
    session = new ControllerSession(options);
    connect(session, &ControllerSession::searchState, this,
        [this](const SearchState &state) { probes.see(state); });
    connect(session, &ControllerSession::found, this, &ControllerJob::onFound);
    connect(session, &ControllerSession::connected, this, &ControllerJob::onConnected);
    connect(session, &ControllerSession::unfinishedSave, this, [this] {
        // As the window on connecting: a save to this controller that was cut off.
        if (plan.command == Command::Read || plan.command == Command::Diff)
            unfinishedNote = QStringLiteral("; the last save to this controller did not finish "
                                            "(write its file again to finish it)");
    });
    connect(session, &ControllerSession::pendingRecordTrouble, this,
        [this](const PendingRecordTrouble &t) {
            recordNotes += QStringLiteral("; ")
                + recordTroubleNote(t.path, t.reason, t.newer, t.setAsidePath);
        });
    connect(session, &ControllerSession::settingsRead, this, &ControllerJob::onSettingsRead);
    connect(session, &ControllerSession::writeFinished, this, &ControllerJob::onWriteFinished);
    connect(session, &ControllerSession::linkLost, this, &ControllerJob::onLinkLost);
    connect(session, &ControllerSession::refused, this, &ControllerJob::onRefused);
    connect(session, &ControllerSession::errorOccurred, this, &ControllerJob::onError);
    connect(session, &ControllerSession::stopped, this, &ControllerJob::onStopped);
    connect(session, &ControllerSession::progress, this,
        [this](int percent) { setPhase(phase, phaseText, percent); });
    setPhase(Phase::Searching, QStringLiteral("searching"));
    session->start();
}

void ControllerJob::setPhase(Phase next, const QString &text, int percent)
{
    phase = next;
    phaseText = text;
    emit progressed(report.port, text, percent);
}

void ControllerJob::onFound(const QString &, const QString &versionReply)
{
    if (settled)
        return;
    report.versionReply = versionReply;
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
    if (phase == Phase::Verifying)
        afterVerifyRead(image);
    else if (phase == Phase::Reading || phase == Phase::Connecting)
        afterConnectionRead(image);
}

void ControllerJob::afterConnectionRead(const SettingsImage &image)
{
    report.layout = image.layout;
    if (interrupted) {
        settle(Result::Cancelled, QStringLiteral("interrupted before anything was written"));
        return;
    }
    switch (plan.command) {
    case Command::Read:
        readDone(image);
        return;
    case Command::Diff: {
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
            settle(Result::Ok, QStringLiteral("equal to the file") + unfinishedNote);
        else
            settle(Result::Differs,
                counted(int(report.differences.size()), "setting differs", "settings differ")
                    + unfinishedNote);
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
    const QString problem = SettingsFile::problem(data);
    if (!problem.isEmpty()) {
        settle(Result::Failed,
            QStringLiteral("the settings read cannot be kept as a file: ") + problem);
        return;
    }
    report.settings = SettingsFile::toJson(data);
    QString message = QStringLiteral("read");
    const QList<SettingsFile::Difference> changed = SettingsFile::differences(image, data.image);
    if (!changed.isEmpty()) {
        QStringList keys;
        for (const SettingsFile::Difference &d : changed)
            keys << QStringLiteral("%1 %2 as %3").arg(d.key, d.left, d.right);
        message += QStringLiteral(" (kept as the window shows them: ")
            + keys.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    settle(Result::Ok, message + unfinishedNote);
}

QList<SettingsFile::Difference> ControllerJob::differencesFrom(
    const SettingsImage &controller) const
{
    if (profile.wholeFile)
        return fileDifferences(controller, profile.values);
    // A profile's differences are those a write of it makes.
    QString why;
    const SettingsImage target = profile.applyTo(controller, &why);
    return target.isEmpty() ? QList<SettingsFile::Difference>() : writeChanges(controller, target);
}

SettingsImage ControllerJob::targetFor(const SettingsImage &controller, QString *why) const
{
    if (profile.wholeFile)
        return writeTarget(controller, profile.values, why);
    const SettingsImage target = profile.applyTo(controller, why);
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
    if (plan.dryRun) {
        report.compared = true;
        // Exactly what the write below would store.
        report.differences = writeChanges(controller, target);
        settle(Result::Ok,
            report.differences.isEmpty()
                ? QStringLiteral("dry run: equal to the file, nothing would change")
                : QStringLiteral("dry run: ")
                    + counted(int(report.differences.size()), "setting would change",
                        "settings would change"));
        return;
    }

    // The session keeps the backup of the block as read and the pending
    // record of what is about to be written, as for the window's "Save";
    // when it cannot, it sends nothing and says so.
    written = target;
    writtenOffsets = profile.wholeFile ? settingOffsets(target.layout)
                                       : SettingsProfile::offsetsOf(profile.keys);
    report.wrote = true;
    report.notStored = settingNames(writtenOffsets);
    setPhase(Phase::Writing, QStringLiteral("writing"), 0);
    const WriteBackup backup = plan.noBackup ? WriteBackup::Skip : WriteBackup::Required;
    // A profile writes the settings it names; the others keep the controller's bytes.
    if (profile.wholeFile)
        session->requestWrite(target, backup);
    else
        session->requestWriteFields(target, writtenOffsets, backup);
}

void ControllerJob::onWriteFinished(const WriteOutcome &outcome)
{
    if (settled || phase != Phase::Writing)
        return;
    if (!outcome.noBackupFolder.isEmpty()) {
        report.wrote = false;
        report.notStored.clear();
        settle(Result::NoBackup,
            QStringLiteral("no backup can be kept in %1 (%2): nothing written; --no-backup "
                           "writes without backup and pending record")
                .arg(outcome.noBackupFolder, outcome.noBackupReason));
        return;
    }
    report.stored = settingNames(outcome.stored);
    report.notStored = settingNames(outcome.notStored);
    if (!outcome.unfinishedKept.isEmpty())
        recordNotes += QStringLiteral("; ")
            + unfinishedKeptNote(settingNames(outcome.unfinishedKept), outcome.unfinishedSaved);
    if (outcome.cancelled) {
        settle(Result::Cancelled,
            QStringLiteral("interrupted: %1 of %2 stored, nothing more sent")
                .arg(report.stored.size())
                .arg(report.stored.size() + report.notStored.size()));
        return;
    }
    if (!outcome.ok) {
        if (outcome.messageId >= 0) {
            lastMessageId = outcome.messageId;
            lastMessageArgs = outcome.messageArgs;
        }
        settle(Result::Failed, lastError());
        return;
    }
    if (interrupted) {
        settle(Result::Cancelled,
            QStringLiteral("interrupted before the settings were read again: every byte was "
                           "stored and read back, the whole was not verified"));
        return;
    }
    setPhase(Phase::Verifying, QStringLiteral("verifying"), 0);
    session->requestRead();
}

void ControllerJob::afterVerifyRead(const SettingsImage &image)
{
    bool equal = image.layout == written.layout;
    // Every setting: those the profile leaves out must have kept their bytes.
    for (int offset : settingOffsets(written.layout))
        equal = equal && image.has(offset) && image.value(offset) == written.value(offset);
    if (!equal) {
        report.compared = true;
        report.differences = writeChanges(image, written);
        settle(
            Result::Failed, QStringLiteral("the controller differs from the file after writing"));
        return;
    }
    // The session removed the pending record once every byte was read back.
    settle(Result::Ok, QStringLiteral("written and verified"));
}

void ControllerJob::onLinkLost()
{
    if (settled)
        return;
    switch (phase) {
    case Phase::Connecting:
    case Phase::Reading:
        settle(Result::Failed, lastError());
        return;
    case Phase::Verifying:
        settle(Result::Failed,
            QStringLiteral("the settings could not be read again after writing: ") + lastError());
        return;
    case Phase::Searching:
    case Phase::Writing: // writeFinished follows and tells
    case Phase::Done:
        return;
    }
}

void ControllerJob::onRefused(const QString &, int layoutVersion)
{
    if (settled)
        return;
    report.layout = layoutVersion;
    settle(Result::Refused, Messages::format(Msg::NotSupported, layoutVersion));
}

void ControllerJob::onError(int messageId, const QVariantList &args)
{
    lastMessageId = messageId;
    lastMessageArgs = args;
}

QString ControllerJob::lastError() const
{
    QString text = Messages::compose(lastMessageId, lastMessageArgs);
    if (text.isEmpty())
        text = QStringLiteral("the link to the controller was lost");
    // A port dropped for what its peer did: said with the failure.
    const QString dropped = session ? session->linkDropReason() : QString();
    return dropped.isEmpty() ? text : text + QStringLiteral(" (") + dropped + QLatin1Char(')');
}

void ControllerJob::interrupt()
{
    if (settled || interrupted)
        return;
    interrupted = true;
    switch (phase) {
    case Phase::Writing:
        // The setting being written finishes; writeFinished names what was stored.
        session->requestCancel();
        return;
    case Phase::Verifying:
        report.stored = settingNames(writtenOffsets);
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
            plan.command == Command::Write
                ? QStringLiteral("interrupted before anything was written")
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
    if (probes.found()) {
        settle(Result::Skipped,
            QStringLiteral("a controller answered, but its port could not be opened"));
        return;
    }
    if (probes.answered()) {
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
    dismissed = true;
    settle(Result::NoController, QString());
}

void ControllerJob::settle(Result result, const QString &message)
{
    if (settled)
        return;
    settled = true;
    report.result = result;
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
    if (session && !sessionStopped)
        session->requestStop();
    else if (!session)
        sessionStopped = true;
    if (isFinished())
        emit finished();
}

void ControllerJob::onStopped()
{
    sessionStopped = true;
    if (!settled) {
        // Stopped by itself (it never is unless asked): say so rather than wait.
        settle(foundFlag ? Result::Failed : Result::NoController, lastError());
        return;
    }
    emit finished();
}

} // namespace Cli
