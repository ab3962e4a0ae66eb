// One controller session as quellin-cli's commands and its station use it:
// the session on one port wired once, the last error it told, a write of
// some settings and what came of it (in the settings' keys, with one wording
// of each outcome), and the one rule for what the read after a write must
// show. ControllerJob and StationPort keep only what their command does.
#pragma once

#include "ControllerSession.h"
#include "SettingsFile.h"
#include "SettingsImage.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>

namespace Cli
{

// What a write came to, in the keys of the settings meant to change.
struct WriteResult {
    enum class Kind {
        Stored, // every setting stored and read back, "L" sent
        NoBackup, // no backup or pending record could be kept: nothing sent
        Cancelled, // Ctrl+C: the setting under way finished, nothing more sent
        Failed,
    };
    Kind kind = Kind::Failed;
    QStringList stored; // in writing order
    QStringList notStored; // the failed setting first
    QString message; // one line, English; empty when stored
    // Settings of an earlier, unfinished save that this write did not store:
    // its pending record keeps them (empty: no such save, or all stored).
    QStringList unfinishedKept;
    QDateTime unfinishedSaved; // when that save began
};

class SessionClient : public QObject
{
    Q_OBJECT
public:
    // `readAfterConnect` false: the connection identifies the controller only.
    explicit SessionClient(
        const QString &port, bool readAfterConnect = true, QObject *parent = nullptr);
    ~SessionClient() override; // stops the session's threads; never deadlocks

    void start();
    QString port() const { return portName; }

    void read();
    // Stores the settings `keys` of the complete image `target`: the fields
    // they live in (in writing order, each read back, then "L" and "X"); the
    // others keep the controller's bytes. written() tells the result.
    void write(const SettingsImage &target, const QStringList &keys, WriteBackup backup);
    // The setting under way finishes, nothing more is sent (see written()).
    void cancel();
    // Ends the session after the exchange under way; stopped() follows.
    void stop();
    bool isStopped() const { return sessionStopped; }
    // How often the idle link is checked for the controller's presence
    // (the keep-alive); silence drops the link (linkLost()).
    void setPresenceCheck(int ms);
    bool isWriting() const { return writing; }

    // The last failure the session told, in words; the lost link when none.
    QString lastError() const;
    // Whether the port is still there to open (a local port, a simulated
    // one); a network port counts as there.
    bool portPresent() const;

    // The settings of `target` that `block`, read after writing, does not
    // hold: every setting, also those not written, which must have kept
    // their bytes. Empty: verified.
    static QList<SettingsFile::Difference> unverified(
        const SettingsImage &block, const SettingsImage &target);
    // The keys among `keys` stored at `offsets` (offset 7 holds two
    // settings: only those meant count), in the order of `keys`.
    static QStringList keysAt(const QList<int> &offsets, const QStringList &keys);
    // After every byte was stored and read back, Ctrl+C came before the read.
    static QString notReadAgainText();
    // The read after writing failed: why, after the words that say so.
    QString notReadAfterWritingText() const;
    static QString interruptedBeforeWriting();

signals:
    void found(const QString &versionReply);
    void connected(const ControllerInfo &info);
    void unfinishedSave();
    // A pending record of this controller that could not be used: set aside
    // or, of a newer file version, left alone.
    void pendingRecordTrouble(const PendingRecordTrouble &trouble);
    void settingsRead(const SettingsImage &image);
    void written(const Cli::WriteResult &result);
    void linkLost();
    void refused(int layoutVersion, const QString &serial);
    void searchState(const SearchState &state);
    void progress(int percent);
    void stopped();

private:
    void onWriteFinished(const WriteOutcome &outcome);

    const QString portName;
    const bool readAfterConnect;
    QPointer<ControllerSession> session;
    QStringList writeKeys;
    int lastMessageId = -1;
    QVariantList lastMessageArgs;
    // Why a bound of the link dropped its port in the last failure, taken
    // with it: the link forgets it once the port opens again.
    QString lastLinkDropped;
    bool sessionStopped = false;
    bool writing = false;
};

} // namespace Cli

Q_DECLARE_METATYPE(Cli::WriteResult)
