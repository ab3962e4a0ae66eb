// Identifies the connected controller: its serial number from the
// identification memory, and the settings block (marker 170 and layout
// version) in the settings memory. A controller without a block of a
// supported version is refused: the port is closed and the search is not
// resumed. What this needs of the main window comes through IdentityHost.
#pragma once

#include <QObject>
#include <QString>

class MemoryProtocol;
class SerialLink;

// The main window's side of the identification.
class IdentityHost
{
public:
    virtual ~IdentityHost() = default;
    // Shows the error window modally with `text`.
    virtual void ShowError(const QString &text) = 0;
    // The link is lost: back to "no link", and the search starts again.
    virtual void DropLink() = 0;
    // The main window's title (the refusal puts back the bare ModelTitle).
    virtual void setWindowTitle(const QString &title) = 0;
    // The wait window's progress bar (ProgressBar1).
    virtual int waitProgress() const = 0;
    virtual void setWaitProgress(int position) = 0;
    // Shows the wait window and brings it to the front, processing events
    // before and after raising it.
    virtual void showWaitWindow() = 0;
    virtual bool waitWindowVisible() const = 0;
    // The application is closing.
    virtual bool applicationTerminating() const = 0;
};

class ControllerIdentity : public QObject
{
    Q_OBJECT
public:
    ControllerIdentity(
        MemoryProtocol &protocol, SerialLink &link, IdentityHost &host, QObject *parent = nullptr);

    // Finds the marker at address 0 or 1 and reads the layout version behind
    // it. True: SettingsBase and SettingsVersion are set. False: the user has
    // been told, and the link is dropped (a failed read) or closed without a
    // new search (no block of a supported version).
    bool FindSettingsBlock();
    // Six characters from identification bytes 14..19 and three bytes in
    // hexadecimal from 21..23; a failed read ends the text early.
    QString ReadSerialNumber();

    // Settings-memory address of the marker; meaningful while
    // SettingsVersion is not 0.
    quint16 SettingsBase = 0;
    // 0: no block identified on this link; otherwise 1 or 2.
    quint8 SettingsVersion = 0;

    static constexpr quint32 Marker = 170;

signals:
    void logText(const QString &text);

private:
    void refuse(int lastVersion);

    MemoryProtocol &protocol;
    SerialLink &link;
    IdentityHost &host;
};
