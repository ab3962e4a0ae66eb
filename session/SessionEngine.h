// The controller session's working half, on the session's thread: the link,
// the search thread, the memory commands and the identification, and the
// sequences of the connection, the read, the write, the keep-alive and the
// stop. Its pauses block that thread, so one exchange runs at a time by
// construction: requests, a controller found and keep-alive ticks wait in
// the thread's queue and are taken up when the exchange is over.
#pragma once

#include "ConnectionRetry.h"
#include "ControllerSession.h"
#include "SettingsArchive.h"

#include <QMutex>
#include <QObject>
#include <atomic>
#include <memory>
#include <optional>

class ControllerIdentity;
class MemoryProtocol;

// What the session's two halves share across the threads.
struct SessionShared {
    std::atomic<bool> stopAsked { false };
    std::atomic<bool> cancelAsked { false };
    std::atomic<bool> exchangeRunning { false };
    std::atomic<bool> keepAliveRunning { false };
    std::atomic<bool> stopped { false };
    // The session's thread has freed the engine's parts and is ending.
    std::atomic<bool> ended { false };
    // The session's link while it exists: its open state, device name and
    // keep-alive state are thread-safe. The link is freed on the session's
    // thread, so readers hold linkLock while they use it.
    QMutex linkLock;
    ControllerLink *link = nullptr;
    // The settings block identified on the link (layout 0: none).
    std::atomic<int> layout { 0 };
    std::atomic<int> base { 0 };
};

// A write asked for: the image, and the offsets of the fields to store
// (none given: every field of its layout).
struct WriteRequest {
    SettingsImage image;
    WriteBackup backup = WriteBackup::Required;
    std::optional<QList<int>> offsets;
};

class SessionEngine : public QObject
{
    Q_OBJECT
public:
    SessionEngine(const ControllerSession::Options &options, std::shared_ptr<SessionShared> shared);
    ~SessionEngine() override;

    // Creates the link and its helpers and starts the search (on the thread).
    void begin();
    // Frees the link, the port, the timers and the search, on the thread as
    // it finishes: they belong to it and cannot be freed once it has ended.
    void end();
    // Takes up whatever waits, the most urgent first, until nothing does.
    void serve();
    // Stops after the exchange under way (see ControllerSession::requestStop).
    void stop();
    // A read or a write asked for, taken up in the order asked.
    void askRead();
    void askWrite(const WriteRequest &request);
    // See ControllerSession::requestDropUnfinished.
    void dropUnfinished(const QString &serial);

    // The search thread's hand-over: a controller answered and its port is open.
    void controllerFound(const QString &versionReply);
    void setSettingsBlock(int base, int layout);
    void setReplyPauseMs(int ms);
    void setKeepAliveInterval(int ms);

signals:
    void statusText(const QString &text);
    void logText(const QString &text);
    void found(const QString &port, const QString &versionReply);
    void connected(const ControllerInfo &info);
    void exchangeStarted();
    void exchangeFinished();
    void progress(int percent);
    void unfinishedSave(const UnfinishedSave &save);
    void pendingRecordTrouble(const PendingRecordTrouble &trouble);
    void settingsRead(const SettingsImage &image);
    void settingsPartlyRead(const SettingsImage &image);
    void writeFinished(const WriteOutcome &outcome);
    void linkLost();
    void refused(const QString &port, int layoutVersion, const QString &serialNumber);
    void searchState(const SearchState &state);
    // `linkDropped`: why a bound of the link dropped its port during the
    // failed exchange (ControllerLink::dropReason), empty when none did.
    void errorOccurred(int messageId, const QVariantList &args, const QString &linkDropped);
    void stopped();

private:
    class Exchange;

    void connectController(const QString &versionReply);
    // Reads the whole block; false when it failed or was stopped.
    // `connection`: the connection's read, which tells connected() once the
    // block is identified.
    bool readSettings(ControllerInfo *connection);
    void writeSettings(const WriteRequest &request);
    // Identifies the block when it is not known on this link; false when
    // that failed (told and dealt with) or was stopped.
    bool identifyBlock();
    void keepAliveTick();
    void portLost();

    // Gives the link up. `searchAgain`: the search looks for a controller
    // again (a lost link); otherwise it stays idle (a refused controller).
    void releaseLink(bool searchAgain);
    // Around a write: the backup of the block as last read and the record of
    // what is written, before the first byte; the record goes once every
    // field has been verified. False, with where and why in *outcome, when
    // they cannot be kept: nothing is sent then.
    bool keepBackupAndRecord(
        const SettingsImage &image, int version, const QList<int> &writing, WriteOutcome *outcome);
    // A write without backup and record still tells of a save that did not
    // finish; it reads the record and leaves it as it is.
    void lookAtUnfinished();
    // Tells of a record that cannot be used (set aside or left alone).
    void tellTrouble(const SettingsArchive::PendingCheck &check);
    // After the connection's complete read: tells a save to this
    // controller that did not finish, and drops a record that is done with.
    void checkUnfinished(const SettingsImage &block);
    // Backups and records are kept under the serial number only when it
    // names this controller alone.
    bool serialKeysArchive() const;
    // `recorded`: this write kept its record (not a write without one).
    void writeVerified(const SettingsImage &written, bool recorded, const QList<int> &kept);
    // The fields of `image` that a write to a block of `version` stores.
    static SettingsImage writtenPart(const SettingsImage &image, int version);
    void fail(int messageId, const QVariantList &args = {});
    void setProgress(int percent);
    bool stopAsked() const { return shared->stopAsked; }
    // The search thread has ended (QThread::finished).
    void searchEnded();
    void finishStop();
    // Tells the other side which block is identified.
    void publishBlock();

    const ControllerSession::Options options;
    const std::shared_ptr<SessionShared> shared;
    // Backups and pending records of the writes.
    SettingsArchive archive;
    QString serialNumber; // of the controller on this link
    // The block as last read on this link, and as verified writes left it:
    // what the backup before the next write keeps. Layout 0: none yet.
    SettingsImage lastBlock;
    // A save to this controller that had not finished when the write under
    // way began: its record and the settings of it the controller did not
    // hold then.
    struct EarlierSave {
        SettingsFileData record;
        QList<int> notStored;
    };
    std::optional<EarlierSave> earlierSave;
    ControllerLink *link = nullptr;
    MemoryProtocol *protocol = nullptr;
    ControllerIdentity *identity = nullptr;
    std::unique_ptr<PortSearch> search;
    bool searchDone = false; // the search thread has ended
    std::optional<QString> pendingFound;
    bool readAsked = false;
    std::optional<WriteRequest> writeAsked;
    bool busy = false; // an exchange or the keep-alive holds the line
    bool stopping = false;
    bool stoppable = true; // a stop may end the exchange under way early
    bool connecting = false; // a connection's identification and read run
    bool connectingAgain = false; // ... after failed ones: its failure is not told
    bool connectionFailed = false; // ... and failed: its port is held back
    ConnectionRetry retry;
    int progressNow = 0;
    int lastMessageId = -1; // the last failure told
    QVariantList lastMessageArgs;
};
