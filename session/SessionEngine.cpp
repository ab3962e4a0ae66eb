#include "SessionEngine.h"

#include "Clock.h"
#include "ControllerIdentity.h"
#include "ControllerLink.h"
#include "FeatureTexts.h"
#include "MemoryProtocol.h"
#include "Messages.h"
#include "PortAccess.h"
#include "PortSearch.h"
#include "SettingsMap.h"

#include <QDateTime>
#include <QDir>
#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>

using namespace SettingsMap;

// Marks an exchange with the controller: nothing else starts meanwhile, and
// its start and end are told.
class SessionEngine::Exchange
{
public:
    explicit Exchange(SessionEngine &engine)
        : engine(engine)
    {
        engine.busy = true;
        engine.shared->exchangeRunning = true;
        emit engine.exchangeStarted();
    }
    ~Exchange()
    {
        engine.busy = false;
        engine.stoppable = true;
        engine.shared->exchangeRunning = false;
        emit engine.exchangeFinished();
    }
    Exchange(const Exchange &) = delete;
    Exchange &operator=(const Exchange &) = delete;

private:
    SessionEngine &engine;
};

SessionEngine::SessionEngine(
    const ControllerSession::Options &options, std::shared_ptr<SessionShared> shared)
    : options(options)
    , shared(std::move(shared))
    , archive(options.dataFolder.isEmpty() ? SettingsArchive::defaultRoot() : options.dataFolder)
{
}

// A started engine has freed its parts in end(); one whose thread never ran
// has none.
SessionEngine::~SessionEngine() = default;

void SessionEngine::end()
{
    search.reset();
    {
        QMutexLocker lock(&shared->linkLock);
        shared->link = nullptr;
    }
    delete identity;
    identity = nullptr;
    delete protocol;
    protocol = nullptr;
    delete link;
    link = nullptr;
    // Everything this thread did happens before the owner frees the engine.
    shared->ended.store(true, std::memory_order_release);
}

void SessionEngine::begin()
{
    link = new ControllerLink(this);
    protocol = new MemoryProtocol(*link, this);
    identity = new ControllerIdentity(*protocol, this);
    identity->onProgress = [this](int percent) { setProgress(percent); };
    identity->stopAsked = [this] { return stoppable && stopAsked(); };
    connect(link, &ControllerLink::logText, this, &SessionEngine::logText);
    connect(protocol, &MemoryProtocol::logText, this, &SessionEngine::logText);
    connect(identity, &ControllerIdentity::logText, this, &SessionEngine::logText);
    connect(link, &ControllerLink::lost, this, &SessionEngine::portLost);
    // The keep-alive goes through here, where it is known whether an
    // exchange holds the line.
    disconnect(link->sleepTimer(), &ClockTimer::timeout, link, &ControllerLink::keepAliveTick);
    connect(link->sleepTimer(), &ClockTimer::timeout, this, &SessionEngine::keepAliveTick);
    {
        QMutexLocker lock(&shared->linkLock);
        shared->link = link;
    }

    // The port stays closed until the search has found the controller.
    link->setDevice(QString());
    if (options.makeSearchThread)
        search.reset(options.makeSearchThread(link, options.modelKind));
    else
        search.reset(new PortSearch(true, link, options.modelKind, options.ports));
    // The thread's steps run on this thread: none can come before this returns.
    if (search) {
        // Through this thread's queue, in order with the found controller.
        connect(search.get(), &PortSearch::stateChanged, this, &SessionEngine::searchState);
        connect(search.get(), &PortSearch::statusText, this, &SessionEngine::statusText);
        connect(search.get(), &PortSearch::found, this, &SessionEngine::controllerFound);
        // Told once the thread has left its run (queued: it is emitted there).
        connect(search.get(), &QThread::finished, this, &SessionEngine::searchEnded);
        // Started once bound, so that its first state is told.
        if (!search->isRunning() && !search->isFinished())
            Clock::instance().startThread(search.get());
    }
}

void SessionEngine::askRead()
{
    readAsked = true;
    serve();
}

void SessionEngine::askWrite(const WriteRequest &request)
{
    writeAsked = request;
    serve();
}

void SessionEngine::dropUnfinished(const QString &serial)
{
    // Only for the controller it was offered for, while its block as read
    // completely on this link is known: never on a failed or partial read.
    if (serial != serialNumber || !serialKeysArchive() || lastBlock.isEmpty() || !link->isActive())
        return;
    if (!archive.removePending(serial))
        emit logText(QStringLiteral("The pending record cannot be removed: ")
            + QDir::toNativeSeparators(archive.pendingPath(serial)));
}

void SessionEngine::controllerFound(const QString &versionReply)
{
    // Taken up from the queue, once the exchange under way is over.
    pendingFound = versionReply;
    QMetaObject::invokeMethod(this, &SessionEngine::serve, Qt::QueuedConnection);
}

void SessionEngine::serve()
{
    if (busy)
        return;
    while (!stopping) {
        if (stopAsked()) {
            stop();
            return;
        }
        if (pendingFound) {
            const QString reply = *pendingFound;
            pendingFound.reset();
            // The connection reads the settings anyway.
            readAsked = false;
            writeAsked.reset();
            connectController(reply);
            continue;
        }
        bool read = false;
        std::optional<WriteRequest> write;
        if (readAsked) {
            read = true;
            readAsked = false;
        } else if (writeAsked) {
            write = std::move(writeAsked);
            writeAsked.reset();
        }
        if (read) {
            const Exchange exchange(*this);
            progressNow = 0;
            readSettings(nullptr);
        } else if (write) {
            writeSettings(*write);
        } else {
            return;
        }
    }
}

void SessionEngine::connectController(const QString &versionReply)
{
    // A link lost again meanwhile will be found again.
    if (!link->isActive())
        return;
    const Exchange exchange(*this);
    ControllerInfo info;
    info.port = link->device();
    info.versionReply = versionReply;
    emit found(info.port, versionReply);
    // A failure from here on belongs to the connection: backed off and told
    // once per run (releaseLink, fail).
    connecting = true;
    retry.begin(info.port, PortAccess::Identity(info.port));
    connectingAgain = retry.inRun();
    connectionFailed = false;
    info.serialNumber = identity->ReadSerialNumber();
    serialNumber = info.serialNumber;
    lastBlock = SettingsImage();
    const bool connected = !stopAsked() && readSettings(&info);
    connecting = false;
    if (connected)
        retry.end();
}

bool SessionEngine::readSettings(ControllerInfo *connection)
{
    if (!link->isActive()) {
        fail(int(Msg::NotConnected));
        releaseLink(true);
        return false;
    }
    // The wait window shows from here on.
    setProgress(progressNow);
    if (identity->SettingsVersion == 0 && !identifyBlock())
        return false;
    const int version = identity->SettingsVersion;
    if (connection) {
        connection->layout = version;
        emit connected(*connection);
        if (!options.readAfterConnect) {
            link->write(QByteArrayLiteral("X"));
            link->startKeepAlive();
            return true;
        }
    }
    // The block search may have moved the bar: the fields share the rest.
    const int start = progressNow;
    const int last = FieldCount(version) - 1;
    if (last < 0) {
        fail(int(Msg::NotSupported), { version });
        releaseLink(true);
        return false;
    }
    SettingsImage image;
    image.layout = version;
    for (int i = 0; i <= last; ++i) {
        // A stop ends the read between two fields: nothing more is sent.
        if (stopAsked())
            return false;
        setProgress(start + (100 - start) * i / last);
        const SettingsField field = SettingsTable[size_t(i)];
        const int address = identity->SettingsBase + field.offset;
        quint32 value = 0;
        // A byte above 255 is a bad reply like any other: kept, it would make
        // the backup before the next write refuse the block.
        const bool read = protocol->ReadMemory(address, value, quint8(field.width));
        if (!read || protocol->LastReadAboveByte) {
            // The fields before are kept, the later ones stay as they were.
            emit logText((read ? QStringLiteral("A reply above a byte from address ")
                               : QStringLiteral("Error reading from address "))
                + QString::number(address));
            emit settingsPartlyRead(image);
            fail(int(Msg::ErrorReadFromController));
            releaseLink(true);
            return false;
        }
        image.set(field.offset, value);
    }
    // The idle keep-alive takes over again.
    link->write(QByteArrayLiteral("X"));
    link->startKeepAlive();
    lastBlock = image;
    if (connection)
        checkUnfinished(image);
    emit settingsRead(image);
    return true;
}

bool SessionEngine::identifyBlock()
{
    const QString port = link->device();
    const ControllerIdentity::BlockSearchResult result = identity->FindSettingsBlock(progressNow);
    publishBlock();
    switch (result.outcome) {
    case ControllerIdentity::BlockSearch::Found:
        return true;
    case ControllerIdentity::BlockSearch::ReadFailed:
        fail(int(Msg::ErrorReadFromController));
        releaseLink(true);
        return false;
    case ControllerIdentity::BlockSearch::Refused:
        // A refusal is told, whatever failed before it.
        retry.end();
        connectingAgain = false;
        fail(int(Msg::NotSupported), { result.lastVersion });
        // Unlike a lost link, the refused controller's port stays closed and
        // is not probed again while it stays; the search goes on over the
        // other ports (and takes this one up again once it was unplugged).
        releaseLink(false);
        if (search)
            search->RefusePort(port, QString::number(result.lastVersion));
        emit refused(port, result.lastVersion, serialNumber);
        return false;
    case ControllerIdentity::BlockSearch::Stopped:
        break;
    }
    return false;
}

void SessionEngine::writeSettings(const WriteRequest &request)
{
    const SettingsImage &image = request.image;
    const Exchange exchange(*this);
    // A write asked for runs to its end; only a cancel ends it early.
    stoppable = false;
    WriteOutcome outcome;
    earlierSave.reset();
    // The fields this write stores, in writing order.
    QList<int> writing;
    auto finish = [&] {
        if (earlierSave) {
            // Of a save that did not finish, what this write leaves to do:
            // with its record, all it did not try; without, all it did not store.
            const QList<int> &done
                = request.backup == WriteBackup::Required ? writing : outcome.stored;
            for (int offset : qAsConst(earlierSave->notStored))
                if (!done.contains(offset))
                    outcome.unfinishedKept << offset;
            if (!outcome.unfinishedKept.isEmpty())
                outcome.unfinishedSaved = earlierSave->record.saved;
        }
        earlierSave.reset();
        if (!outcome.ok && link)
            outcome.linkDropped = link->dropReason();
        emit writeFinished(outcome);
    };
    auto failWith = [&](int messageId, const QVariantList &args, bool dropLink) {
        outcome.messageId = messageId;
        outcome.messageArgs = args;
        fail(messageId, args);
        if (dropLink)
            releaseLink(true);
        finish();
    };
    // The fields the image's layout has (or those asked for), in writing order.
    QList<const WriteField *> fields;
    for (const WriteField &field : WriteTable)
        if (field.layout <= image.layout
            && (!request.offsets || request.offsets->contains(field.offset)))
            fields << &field;
    for (const WriteField *field : qAsConst(fields))
        outcome.notStored << field->offset;
    // The record keeps the whole image, so even a write of some fields needs all.
    for (const WriteField &field : WriteTable)
        if (field.layout <= image.layout && !image.has(field.offset)) {
            // An incomplete image is refused before anything is sent.
            failWith(int(Msg::ErrorWriting), {}, false);
            return;
        }
    if (!link->isActive()) {
        failWith(int(Msg::NotConnected), {}, true);
        return;
    }
    const bool identified = identity->SettingsVersion != 0;
    if (!identified) {
        setProgress(0);
        if (!identifyBlock()) {
            outcome.messageId = lastMessageId;
            outcome.messageArgs = lastMessageArgs;
            finish();
            return;
        }
    }
    const int version = identity->SettingsVersion;
    const int last = FieldCount(version) - 1;
    if (last < 0) {
        failWith(int(Msg::NotSupported), { version }, true);
        return;
    }
    // Layout 1 thus ends at 98, layout 2 at 100.
    const int step = request.offsets ? 100 / qMax(1, int(fields.size())) : 100 / last;

    for (const WriteField *field : qAsConst(fields))
        if (field->layout <= version)
            writing << field->offset;
    if (request.backup == WriteBackup::Skip)
        lookAtUnfinished();
    if (request.backup == WriteBackup::Required
        && !keepBackupAndRecord(image, version, writing, &outcome)) {
        // Nothing sent: whoever asked decides whether to write without them.
        emit logText(QStringLiteral("No backup can be kept in ") + outcome.noBackupFolder
            + QStringLiteral(": ") + outcome.noBackupReason);
        finish();
        return;
    }
    if (identified)
        setProgress(0);

    bool first = true;
    outcome.notStored.clear();
    QList<int> pending = writing;
    for (const WriteField *field : qAsConst(fields)) {
        if (version < field->layout)
            continue;
        // A cancel takes effect between settings only: stopped between the
        // voltage's two bytes, the controller would keep a value that is
        // neither the old one nor the new one.
        if (shared->cancelAsked) {
            outcome.cancelled = true;
            outcome.notStored = pending;
            finish();
            return;
        }
        setProgress(first ? step : progressNow + step);
        first = false;
        int bytesStored = 0;
        if (!protocol->WriteMemory(identity->SettingsBase + field->offset,
                image.value(field->offset), quint8(field->width), &bytesStored)) {
            outcome.notStored = pending;
            // The fields before stay written in the controller.
            emit logText(Messages::defaultText(Msg::ErrorWriting));
            failWith(int(Msg::ErrorWriting), {}, true);
            return;
        }
        outcome.stored << field->offset;
        pending.removeFirst();
    }
    link->write(QByteArrayLiteral("L"));
    link->WaitForData(10);
    link->write(QByteArrayLiteral("X"));
    link->startKeepAlive();
    outcome.ok = true;
    SettingsImage written;
    written.layout = version;
    for (int offset : qAsConst(outcome.stored))
        written.set(offset, image.value(offset));
    QList<int> kept;
    if (earlierSave)
        for (int offset : qAsConst(earlierSave->notStored))
            if (!writing.contains(offset))
                kept << offset;
    writeVerified(written, request.backup == WriteBackup::Required, kept);
    finish();
}

void SessionEngine::keepAliveTick()
{
    // A tick left over from before the timer was restarted is not due.
    if (!link->keepAliveDue())
        return;
    if (busy || stopping)
        return;
    // What waits is taken up first; it keeps the controller awake.
    if (readAsked || writeAsked || pendingFound)
        return;
    busy = true;
    shared->keepAliveRunning = true;
    link->keepAliveTick();
    shared->keepAliveRunning = false;
    busy = false;
    serve();
}

void SessionEngine::portLost()
{
    // Whatever was found meanwhile is gone with it.
    pendingFound.reset();
    releaseLink(true);
}

bool SessionEngine::serialKeysArchive() const
{
    return ControllerIdentity::IsCompleteSerialNumber(serialNumber);
}

bool SessionEngine::keepBackupAndRecord(
    const SettingsImage &image, int version, const QList<int> &writing, WriteOutcome *outcome)
{
    QString reason;
    // A serial number cut short or blank may be another controller's too:
    // nothing is kept under it, or one controller's record would be offered
    // to another.
    if (!serialKeysArchive())
        reason = FeatureTexts::text("files.noBackup.serial",
            "the controller's serial number was not read completely or is blank");
    else if (lastBlock.isEmpty())
        reason = FeatureTexts::text(
            "files.noBackup.notRead", "the controller's settings have not been read");
    if (!reason.isEmpty()) {
        outcome->noBackupFolder = QDir::toNativeSeparators(archive.root());
        outcome->noBackupReason = reason;
        return false;
    }
    // The record of a save that did not finish goes into this write's own:
    // what this write does not store of it is still to be stored.
    const SettingsArchive::PendingCheck check = archive.checkPending(serialNumber, lastBlock);
    SettingsImage recording = writtenPart(image, version);
    switch (check.state) {
    case SettingsArchive::PendingState::Newer:
        // Replacing it would lose what a newer program meant by it.
        reason = FeatureTexts::text("records.newerInTheWay",
            "a pending record written by a newer version of this program is in the way (%1); "
            "it is left as it is")
                     .arg(QDir::toNativeSeparators(check.path));
        break;
    case SettingsArchive::PendingState::SetAside:
        tellTrouble(check);
        break;
    case SettingsArchive::PendingState::Unfinished:
        earlierSave = EarlierSave { check.record,
            SettingsArchive::notStoredOf(check.record.image, lastBlock) };
        for (int offset : qAsConst(earlierSave->notStored))
            if (!writing.contains(offset))
                recording.set(offset, check.record.image.value(offset));
        break;
    case SettingsArchive::PendingState::None:
    case SettingsArchive::PendingState::Finished:
        break;
    }
    if (reason.isEmpty()
        && !archive.beforeWrite(
            serialNumber, lastBlock, recording, QDateTime::currentDateTimeUtc(), &reason)
        && reason.isEmpty())
        reason = FeatureTexts::text("files.noBackup.unknown", "the files cannot be written");
    if (reason.isEmpty())
        return true;
    // Nothing is sent: no earlier save is any nearer its end.
    earlierSave.reset();
    outcome->noBackupFolder = QDir::toNativeSeparators(archive.root());
    outcome->noBackupReason = reason;
    return false;
}

void SessionEngine::lookAtUnfinished()
{
    if (!serialKeysArchive() || lastBlock.isEmpty() || !archive.hasPending(serialNumber))
        return;
    const SettingsFile::ReadResult record = archive.pending(serialNumber);
    if (!record.ok || record.data.image.layout != lastBlock.layout)
        return;
    const QList<int> notStored = SettingsArchive::notStoredOf(record.data.image, lastBlock);
    if (!notStored.isEmpty())
        earlierSave = EarlierSave { record.data, notStored };
}

void SessionEngine::tellTrouble(const SettingsArchive::PendingCheck &check)
{
    emit logText(QStringLiteral("The pending record %1 cannot be used: %2")
                     .arg(QDir::toNativeSeparators(check.path), check.error));
    emit pendingRecordTrouble({ serialNumber, QDir::toNativeSeparators(check.path), check.error,
        check.state == SettingsArchive::PendingState::Newer,
        QDir::toNativeSeparators(check.setAsidePath) });
}

void SessionEngine::checkUnfinished(const SettingsImage &block)
{
    if (!serialKeysArchive())
        return;
    const SettingsArchive::PendingCheck check = archive.checkPending(serialNumber, block);
    switch (check.state) {
    case SettingsArchive::PendingState::SetAside:
    case SettingsArchive::PendingState::Newer:
        tellTrouble(check);
        return;
    case SettingsArchive::PendingState::Unfinished:
        emit unfinishedSave({ serialNumber, check.record.saved, check.record.image, block });
        return;
    case SettingsArchive::PendingState::None:
    case SettingsArchive::PendingState::Finished:
        return;
    }
}

void SessionEngine::writeVerified(
    const SettingsImage &written, bool recorded, const QList<int> &kept)
{
    if (!serialKeysArchive())
        return;
    if (!lastBlock.isEmpty())
        for (auto it = written.fields.cbegin(); it != written.fields.cend(); ++it)
            lastBlock.set(it.key(), it.value());
    // A write without a record of its own leaves any record as it is: it is
    // another write's.
    if (!recorded)
        return;
    if (kept.isEmpty() || !earlierSave || lastBlock.isEmpty()) {
        if (!archive.removePending(serialNumber))
            emit logText(QStringLiteral("The pending record cannot be removed: ")
                + QDir::toNativeSeparators(archive.pendingPath(serialNumber)));
        return;
    }
    // What is left of the earlier save: the controller as it is now, with
    // that save's settings it does not hold yet.
    SettingsFileData reduced;
    reduced.serial = serialNumber;
    reduced.saved = earlierSave->record.saved;
    reduced.image = writtenPart(lastBlock, lastBlock.layout);
    for (int offset : kept)
        reduced.image.set(offset, earlierSave->record.image.value(offset));
    QString error;
    if (!archive.recordPending(reduced, &error))
        emit logText(QStringLiteral("The pending record cannot be reduced: ") + error);
}

SettingsImage SessionEngine::writtenPart(const SettingsImage &image, int version)
{
    SettingsImage written;
    written.layout = version;
    for (const WriteField &field : WriteTable)
        if (field.layout <= version && image.has(field.offset))
            written.set(field.offset, image.value(field.offset));
    return written;
}

void SessionEngine::releaseLink(bool searchAgain)
{
    const QString port = link->device();
    link->Release();
    lastBlock = SettingsImage();
    identity->SettingsVersion = 0;
    publishBlock();
    protocol->CurrentAddress = -1;
    // A connection that failed: its port waits out the back-off (asked
    // before the search wakes, so that no pass probes it meanwhile). Any
    // other loss is searched for at once, not after the sleep.
    if (searchAgain && connecting && !connectionFailed) {
        connectionFailed = true;
        const int delay = retry.failed();
        emit logText(QStringLiteral("Connection failed: %1 tried again in %2 s")
                         .arg(port)
                         .arg(delay / 1000));
        if (search)
            search->holdPort(port, delay);
    }
    if (searchAgain && search)
        search->linkReleased();
    if (searchAgain)
        emit linkLost();
}

void SessionEngine::fail(int messageId, const QVariantList &args)
{
    lastMessageId = messageId;
    lastMessageArgs = args;
    // The user has the message of the run's first failed connection.
    if (connecting && connectingAgain) {
        emit logText(Messages::defaultText(Msg(messageId)));
        return;
    }
    emit errorOccurred(messageId, args, link ? link->dropReason() : QString());
}

void SessionEngine::setProgress(int percent)
{
    progressNow = percent;
    emit progress(percent);
}

void SessionEngine::stop()
{
    shared->stopAsked = true;
    if (busy || stopping)
        return; // the exchange under way takes it up when it is over
    stopping = true;
    readAsked = false;
    writeAsked.reset();
    pendingFound.reset();
    // The port first, then the search: its probe under way runs to its end.
    link->Release();
    identity->SettingsVersion = 0;
    publishBlock();
    protocol->CurrentAddress = -1;
    // Its probe under way runs to its end; searchEnded() then finishes.
    if (search && !searchDone && !search->isFinished())
        search->requestStop();
    else
        finishStop();
}

void SessionEngine::searchEnded()
{
    searchDone = true;
    if (stopping)
        finishStop();
}

void SessionEngine::finishStop()
{
    if (shared->stopped)
        return;
    // The thread has left its run: freeing it only waits for its last return.
    search.reset();
    link->Release();
    shared->stopped = true;
    emit stopped();
    thread()->quit();
}

void SessionEngine::setSettingsBlock(int base, int layout)
{
    identity->SettingsBase = quint16(base);
    identity->SettingsVersion = quint8(layout);
    publishBlock();
}

void SessionEngine::publishBlock()
{
    shared->base = identity->SettingsBase;
    shared->layout = identity->SettingsVersion;
}

void SessionEngine::setReplyPauseMs(int ms)
{
    protocol->setReplyPauseMs(ms);
}

void SessionEngine::setKeepAliveInterval(int ms)
{
    link->sleepTimer()->setInterval(ms);
    if (link->keepAliveActive())
        link->startKeepAlive();
}
