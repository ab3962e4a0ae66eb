// An X display of a test's own, for the window program as a real process:
// Xvfb on a display number it picks and tells, the environment a program
// needs to open its windows there, and xdotool to look at them and type.
// Xvfb ends with the object, also when a test fails on the way.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class VirtualDisplay
{
public:
    VirtualDisplay() = default;
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;

    // False and *error when Xvfb does not start or tells no display.
    bool start(QString *error);
    void stop();
    QString name() const { return displayName; }

    // `env` for a program whose windows open on this display.
    void addTo(QProcessEnvironment &env) const;
    // Runs xdotool on this display; true when it exits 0.
    bool xdotool(const QStringList &arguments, QByteArray *out = nullptr) const;
    // The title of the first visible window whose title matches the regular
    // expression `pattern`; empty when there is none.
    QString windowTitle(const QString &pattern) const;

private:
    QProcess xvfb;
    QString displayName;
};
