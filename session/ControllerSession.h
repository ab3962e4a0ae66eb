// The controller session: everything that talks to one controller, without a
// window. It owns, on a thread of its own, the port and its link, the port
// search thread, the memory commands, the identification and the keep-alive,
// and runs the connection, reading and writing there one exchange at a time.
// Requests come in from any thread and return at once; what happens is told
// by signals, delivered on the thread that created the session.
#pragma once

#include "ControllerModels.h"
#include "SearchState.h"
#include "SettingsImage.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>

class QThread;
class ControllerLink;
class PortSearch;

struct ControllerInfo {
    QString port;
    QString versionReply; // the reply to the probe, line feeds removed
    QString serialNumber;
    int layout = 0; // the settings block's layout version
};

struct WriteOutcome {
    bool ok = false; // every field stored and read back, "L" sent
    bool cancelled = false; // ended by requestCancel() after the setting under way
    QList<int> stored; // block offsets of the fields stored and verified, in write order
    QList<int> notStored; // offsets not (or not completely) stored, the failed field first
    int messageId = -1; // Msg of the failure (i18n/Messages.h), -1 when ok
    QVariantList messageArgs;
    // Not empty: nothing was sent, because no backup or pending record can
    // be kept; where (the data folder) and why. A write asked for with
    // WriteBackup::Skip goes on without them.
    QString noBackupFolder;
    QString noBackupReason;
    // A save to this controller that did not finish before this write (its
    // pending record): the settings of it that are still not stored, in
    // writing order, and when it began. Its record stays, reduced to them;
    // empty when no such save is left.
    QList<int> unfinishedKept;
    QDateTime unfinishedSaved;
    // Why a bound of the link dropped its port during the write, naming the
    // peer (as errorOccurred's); empty when none did.
    QString linkDropped;
};

// How a write treats the backup and the pending record around it.
enum class WriteBackup {
    Required, // kept before the first byte; when they cannot be, nothing is sent
    Skip, // the user chose to write without them
};

// A save to the controller just connected that did not finish: its pending
// record differs from the block the connection read completely.
struct UnfinishedSave {
    QString serialNumber;
    QDateTime saved; // when that save began (UTC)
    SettingsImage record; // what it was writing
    SettingsImage block; // what the controller holds now
};

// A controller's pending record that cannot be used as it is: never deleted,
// but set aside under a new name or, when a newer version of this program
// wrote it, left as it is.
struct PendingRecordTrouble {
    QString serialNumber;
    QString path; // the record's file
    QString reason; // why it cannot be used
    bool newer = false; // written by a newer version: left as it is
    // Set aside under this name; empty (and not newer): it could not be
    // renamed either, and stays where it is.
    QString setAsidePath;
};

class SessionEngine;
struct SessionShared;

// What a session searches for and does on connecting (ControllerSession::Options).
struct ControllerSessionOptions {
    int modelKind = ControllerModel;
    QStringList ports; // empty: the search's own list (QUELLIN_PORTS or the system's)
    bool readAfterConnect = true; // false: identify only (serial number, layout), no block read
    // Where the backups and pending records of the writes are kept (see
    // SettingsArchive); empty: the user's data folder.
    QString dataFolder;
    // Creates the search thread, on the session's thread, for the link
    // it is given; empty: the real search. Tests put in a stand-in (or
    // nothing: a session that never connects by itself).
    std::function<PortSearch *(ControllerLink *, int)> makeSearchThread;
};

class ControllerSession : public QObject
{
    Q_OBJECT
public:
    using Options = ControllerSessionOptions;

    explicit ControllerSession(const Options &options = {}, QObject *parent = nullptr);
    ~ControllerSession() override; // stops the session and its threads, never deadlocks

    void start(); // thread and search start

    // Requests: thread-safe, return at once; taken up after an exchange under way.
    void requestRead();
    // Fields of image.layout (WriteTable order).
    void requestWrite(const SettingsImage &image, WriteBackup backup = WriteBackup::Required);
    // Writes only the fields at `offsets` (in WriteTable order, "L" and "X"
    // after them) of the complete `image`, the block as it is to be after
    // the write: the pending record keeps all of it. The others keep the
    // controller's bytes.
    void requestWriteFields(const SettingsImage &image, const QList<int> &offsets,
        WriteBackup backup = WriteBackup::Required);
    // The user declined to finish an unfinished save: its record goes, as
    // long as that controller is still connected and its block was read
    // completely since (a failed or partial read never drops it).
    void requestDropUnfinished(const QString &serialNumber);
    // A write under way finishes, a read or connection ends at the next
    // command boundary; then the port closes, the search ends, stopped().
    void requestStop();
    // The setting being written finishes (both bytes of the voltage, each
    // read back), nothing more is sent; writeFinished (cancelled) names what
    // was stored; then as requestStop.
    void requestCancel();

    bool isExchangeRunning() const; // thread-safe: a connection, read or write
    bool isKeepAliveRunning() const; // thread-safe: the keep-alive waits for its answer
    bool isStopped() const; // thread-safe: stopped() has been emitted
    bool isLinkActive() const; // thread-safe: the port is open
    QString device() const; // thread-safe: the port held, empty for none
    // Thread-safe: why the link's port was last dropped by one of its bounds
    // (ControllerLink::dropReason), empty when it was not.
    QString linkDropReason() const;
    bool keepAliveActive() const; // thread-safe: the idle keep-alive timer runs
    // Thread-safe: the settings block identified on the link (layout 0: none).
    int settingsLayout() const;
    int settingsBase() const;

    // For tests and tools, queued like the requests.
    // The settings block as a read would leave it (layout 0: not identified,
    // the next exchange searches for it again).
    void setSettingsBlock(int base, int layout);
    // The memory commands' reply pause (a loaded machine needs a longer one).
    void setReplyPauseMs(int ms);
    void setKeepAliveInterval(int ms);
    // Takes up a controller found as the search thread reports it.
    void takeUpFound(const QString &versionReply);

signals:
    void statusText(const QString &text); // the search's status texts (diagnostic)
    void logText(const QString &text); // the link's and the commands' texts (diagnostic)
    void found(const QString &port, const QString &versionReply); // probe answered: connection text
    void connected(const ControllerInfo &info); // serial number read and block identified
    void exchangeStarted();
    void exchangeFinished();
    void progress(int percent);
    // Before the connection's settingsRead: the controller's pending record
    // says a save to it did not finish. The session keeps the record until
    // a write verifies or requestDropUnfinished().
    void unfinishedSave(const UnfinishedSave &save);
    // The pending record found on connecting, or before a write, cannot be
    // used: it is kept (see PendingRecordTrouble), and no save is offered.
    void pendingRecordTrouble(const PendingRecordTrouble &trouble);
    void settingsRead(const SettingsImage &image); // full block of info.layout, work time included
    // A read that failed: the fields read before the failure, in reading order.
    void settingsPartlyRead(const SettingsImage &image);
    void writeFinished(const WriteOutcome &outcome);
    void linkLost(); // the link is given up; the search looks for the controller again
    // A controller whose settings layout this program does not serve; its
    // serial number as read before the layout was known.
    void refused(const QString &port, int layoutVersion, const QString &serialNumber);
    // What the search is doing (searching, probing, a port it may not or
    // cannot open, a refused controller's port, a lost link).
    void searchState(const SearchState &state);
    // `linkDropped`: why a bound of the link dropped its port during the
    // failed exchange, naming the peer; empty when none did. Taken when the
    // exchange failed, before the search opens the port again.
    void errorOccurred(int messageId, const QVariantList &args, const QString &linkDropped);
    void stopped();

private:
    void post(std::function<void(SessionEngine &)> step);

    std::shared_ptr<SessionShared> shared;
    QThread *thread;
    SessionEngine *engine; // lives on `thread`, deleted when it finishes
    bool started = false;
};

Q_DECLARE_METATYPE(ControllerInfo)
Q_DECLARE_METATYPE(WriteOutcome)
Q_DECLARE_METATYPE(UnfinishedSave)
Q_DECLARE_METATYPE(PendingRecordTrouble)
