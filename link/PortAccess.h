// Why a serial port could not be opened, and which ports the search leaves
// alone: a port this user may not open or that another program holds is
// reported once (not on every pass), a port whose controller was refused is
// never opened again while it stays, and probed once more after it went and
// came back; a port whose controller failed its connection is left alone for
// a while, or until it went or came back.
#pragma once

#include <QHash>
#include <QSerialPort>
#include <QString>
#include <QStringList>

namespace PortAccess
{

enum Problem {
    None,
    NoPermission, // the device exists, but this user may not read and write it
    Busy, // another program holds it (its lock, or exclusive use)
    Unavailable, // gone, or not a serial port: skipped without a word
};

// The problem behind a failed open, from QSerialPort's error and what the
// file system says of the device (`isFile`: the name is a path that exists).
// Qt reports a denied access and a port held elsewhere alike (PermissionError).
Problem Classify(QSerialPort::SerialPortError error, bool isFile, bool readWrite);
// The same, looking the device `name` up.
Problem ClassifyOpenFailure(QSerialPort::SerialPortError error, const QString &name);

// The device file behind a port's name: the name itself when it is a path,
// the system's location of a bare name ("ttyUSB0" -> "/dev/ttyUSB0"), else
// the name (a Windows COM port).
QString DevicePath(const QString &name);

// What tells one plugging-in of a port from the next: the device behind the
// name and when it was made. Empty while the port does not exist. A name
// that is no device file (a Windows COM port, a network port) stands for
// itself; a registered kind of port tells its own (LinkPorts::addKind).
QString Identity(const QString &name);

} // namespace PortAccess

// The open problems of the ports, each reported once until it changes.
class PortProblems
{
public:
    // True when `problem` is news for `port` and should be reported.
    bool note(const QString &port, PortAccess::Problem problem);
    // The port opened, or went: its problem is forgotten.
    void clear(const QString &port) { problems.remove(port); }
    PortAccess::Problem of(const QString &port) const
    {
        return problems.value(port, PortAccess::None);
    }

private:
    QHash<QString, PortAccess::Problem> problems;
};

// Ports whose controller was refused, with the identity they had then.
class RefusedPorts
{
public:
    void refuse(const QString &port, const QString &identity, const QString &layout);
    // Whether to leave `port` alone, given its `identity` now. A refused
    // port that went away or was plugged in again is forgotten here, so it
    // is probed again.
    bool skips(const QString &port, const QString &identity);
    // Forgets the refused ports missing from `existing` (a pass's ports).
    void forgetMissing(const QStringList &existing);
    bool contains(const QString &port) const { return refused.contains(port); }
    QString layout(const QString &port) const { return refused.value(port).layout; }
    bool isEmpty() const { return refused.isEmpty(); }

private:
    struct Entry {
        QString identity;
        QString layout;
    };
    QHash<QString, Entry> refused;
};

// Ports held back after a failed connection, each until a time (milliseconds
// on the caller's clock) and with the identity it had then.
class HeldPorts
{
public:
    void hold(const QString &port, const QString &identity, qint64 untilMs);
    // Whether to leave `port` alone at `nowMs`, given its `identity` now. A
    // hold that has run out, or a port plugged in again, is forgotten here.
    bool skips(const QString &port, const QString &identity, qint64 nowMs);
    // Forgets the held ports missing from `existing` (a pass's ports).
    void forgetMissing(const QStringList &existing);
    bool contains(const QString &port) const { return held.contains(port); }

private:
    struct Entry {
        QString identity;
        qint64 untilMs = 0;
    };
    QHash<QString, Entry> held;
};
