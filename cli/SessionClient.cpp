#include "SessionClient.h"

#include "CliReport.h"
#include "CliSettings.h"
#include "Messages.h"
#include "PortList.h"
#include "SettingsProfile.h"

namespace Cli
{

SessionClient::SessionClient(const QString &port, bool readAfterConnect, QObject *parent)
    : QObject(parent)
    , portName(port)
    , readAfterConnect(readAfterConnect)
{
    qRegisterMetaType<Cli::WriteResult>();
}

SessionClient::~SessionClient()
{
    delete session; // stops its threads; never deadlocks
}

void SessionClient::start()
{
    ControllerSession::Options options;
    options.ports = QStringList { portName };
    options.readAfterConnect = readAfterConnect;
    session = new ControllerSession(options);
    connect(session, &ControllerSession::found, this,
        [this](const QString &, const QString &versionReply) { emit found(versionReply); });
    connect(session, &ControllerSession::connected, this, &SessionClient::connected);
    connect(session, &ControllerSession::unfinishedSave, this, &SessionClient::unfinishedSave);
    connect(session, &ControllerSession::pendingRecordTrouble, this,
        &SessionClient::pendingRecordTrouble);
    connect(session, &ControllerSession::settingsRead, this, &SessionClient::settingsRead);
    connect(session, &ControllerSession::writeFinished, this, &SessionClient::onWriteFinished);
    connect(session, &ControllerSession::linkLost, this, &SessionClient::linkLost);
    connect(session, &ControllerSession::refused, this,
        [this](
            const QString &, int layout, const QString &serial) { emit refused(layout, serial); });
    connect(session, &ControllerSession::searchState, this, &SessionClient::searchState);
    connect(session, &ControllerSession::errorOccurred, this,
        [this](int messageId, const QVariantList &args, const QString &linkDropped) {
            lastMessageId = messageId;
            lastMessageArgs = args;
            lastLinkDropped = linkDropped;
        });
    connect(session, &ControllerSession::progress, this, &SessionClient::progress);
    connect(session, &ControllerSession::stopped, this, [this] {
        sessionStopped = true;
        emit stopped();
    });
    session->start();
}

void SessionClient::read()
{
    if (session)
        session->requestRead();
}

void SessionClient::write(const SettingsImage &target, const QStringList &keys, WriteBackup backup)
{
    writeKeys = keys;
    if (!session) {
        // Not started or already gone: nothing sent, and the caller told so
        // rather than left waiting.
        WriteResult result;
        result.notStored = keys;
        result.message = lastMessageId >= 0 ? lastError()
                                            : Messages::composeEnglish(int(Msg::NotConnected), {});
        emit written(result);
        return;
    }
    writing = true;
    session->requestWriteFields(target, SettingsProfile::offsetsOf(keys), backup);
}

void SessionClient::cancel()
{
    if (session)
        session->requestCancel();
}

void SessionClient::stop()
{
    if (session && !sessionStopped) {
        session->requestStop();
    } else if (!sessionStopped) {
        sessionStopped = true;
        emit stopped();
    }
}

void SessionClient::setPresenceCheck(int ms)
{
    if (session)
        session->setKeepAliveInterval(ms);
}

void SessionClient::onWriteFinished(const WriteOutcome &outcome)
{
    if (!writing)
        return;
    writing = false;
    WriteResult result;
    if (!outcome.noBackupFolder.isEmpty()) {
        result.kind = WriteResult::Kind::NoBackup;
        result.message = QStringLiteral("no backup can be kept in %1 (%2): nothing written")
                             .arg(outcome.noBackupFolder, outcome.noBackupReason);
        emit written(result);
        return;
    }
    result.stored = keysAt(outcome.stored, writeKeys);
    result.notStored = keysAt(outcome.notStored, writeKeys);
    result.unfinishedKept = settingNames(outcome.unfinishedKept);
    result.unfinishedSaved = outcome.unfinishedSaved;
    if (outcome.cancelled) {
        result.kind = WriteResult::Kind::Cancelled;
        result.message = QStringLiteral("interrupted: %1 of %2 settings stored, nothing more sent")
                             .arg(result.stored.size())
                             .arg(result.stored.size() + result.notStored.size());
    } else if (!outcome.ok) {
        if (outcome.messageId >= 0) {
            lastMessageId = outcome.messageId;
            lastMessageArgs = outcome.messageArgs;
            lastLinkDropped = outcome.linkDropped;
        }
        result.kind = WriteResult::Kind::Failed;
        result.message = lastError();
        // "Write error" alone leaves the user guessing when the port went.
        if (!portPresent())
            result.message
                += QStringLiteral(": the link was lost, the port %1 is gone").arg(portName);
    } else {
        result.kind = WriteResult::Kind::Stored;
    }
    emit written(result);
}

QString SessionClient::lastError() const
{
    QString text = Messages::composeEnglish(lastMessageId, lastMessageArgs);
    if (text.isEmpty())
        text = QStringLiteral("the link to the controller was lost");
    // A port dropped for what its peer did: said with the failure.
    const QString dropped = !lastLinkDropped.isEmpty() ? lastLinkDropped
        : session                                      ? session->linkDropReason()
                                                       : QString();
    return dropped.isEmpty() ? text : text + QStringLiteral(" (") + dropped + QLatin1Char(')');
}

bool SessionClient::portPresent() const
{
    return PortList::isPresent(portName);
}

QList<SettingsFile::Difference> SessionClient::unverified(
    const SettingsImage &block, const SettingsImage &target)
{
    QList<SettingsFile::Difference> differing = writeChanges(block, target);
    if (differing.isEmpty() && block.layout != target.layout)
        differing << SettingsFile::Difference { QStringLiteral("layout"),
            QString::number(block.layout), QString::number(target.layout) };
    return differing;
}

QStringList SessionClient::keysAt(const QList<int> &offsets, const QStringList &keys)
{
    QStringList at;
    for (const QString &key : keys)
        if (offsets.contains(SettingsFile::offsetOfKey(key)))
            at << key;
    return at;
}

QString SessionClient::notReadAfterWritingText() const
{
    return QStringLiteral("the settings could not be read again after writing: ") + lastError();
}

QString SessionClient::notReadAgainText()
{
    return QStringLiteral("interrupted before the settings were read again: every byte was "
                          "stored and read back, the whole was not verified");
}

QString SessionClient::interruptedBeforeWriting()
{
    return QStringLiteral("interrupted before anything was written");
}

} // namespace Cli
