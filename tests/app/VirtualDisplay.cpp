/*
 * Runs a private Xvfb server and lets programs and xdotool reach it. start() has to succeed first:
 * it reads the display number from the server's output and keeps it in displayName, which addTo()
 * and xdotool() hand on as DISPLAY. windowTitle() chains two xdotool() calls, a search and a
 * query. stop() ends the server and does nothing when none runs, so the destructor can call it
 * again.
 */
#include "VirtualDisplay.h"

#include "WaitUntil.h"

VirtualDisplay::~VirtualDisplay()
{
    stop();
}

bool VirtualDisplay::start(QString *error)
{
    // With -displayfd 1 Xvfb picks a free display number and writes it to its standard output.
    // -noreset keeps the server from resetting when its last client, such as one xdotool run,
    // disconnects.
    xvfb.start(QStringLiteral("Xvfb"),
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
            QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
            QStringLiteral("tcp"), QStringLiteral("-noreset") });
    if (!xvfb.waitForStarted(10000)) {
        *error = QStringLiteral("Xvfb does not start: ") + xvfb.errorString();
        return false;
    }
    QByteArray number;
    const bool told = TestSupport::waitUntil(
        [&] {
            number += xvfb.readAllStandardOutput();
            return number.contains('\n') || xvfb.state() == QProcess::NotRunning;
        },
        10000);
    // The wait also ends when Xvfb exits, so only the newline proves that the whole number has
    // come: "7\n" becomes ":7".
    if (!told || !number.contains('\n')) {
        *error = QStringLiteral("Xvfb tells no display");
        stop();
        return false;
    }
    displayName = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    return true;
}

void VirtualDisplay::stop()
{
    if (xvfb.state() == QProcess::NotRunning)
        return;
    xvfb.terminate();
    if (!xvfb.waitForFinished(5000)) {
        xvfb.kill();
        xvfb.waitForFinished(5000);
    }
}

void VirtualDisplay::addTo(QProcessEnvironment &env) const
{
#ifdef QUELLIN_LSAN_XCB_SUPPRESSIONS
    // Built with the sanitizers: libdbus's own leak is not reported.
    env.insert(QStringLiteral("LSAN_OPTIONS"),
        env.value(QStringLiteral("LSAN_OPTIONS")) + QStringLiteral(":suppressions=")
            + QStringLiteral(QUELLIN_LSAN_XCB_SUPPRESSIONS));
#endif
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), displayName);
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
}

bool VirtualDisplay::xdotool(const QStringList &arguments, QByteArray *out) const
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), displayName);
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(10000)) {
        // Reached after a time-out and also when xdotool cannot be started; *out is then left
        // untouched.
        tool.kill();
        tool.waitForFinished(5000);
        return false;
    }
    if (out)
        *out = tool.readAllStandardOutput();
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

QString VirtualDisplay::windowTitle(const QString &pattern) const
{
    QByteArray windows;
    if (!xdotool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                     QStringLiteral("--name"), pattern },
            &windows))
        return {};
    // Empty output still splits into one empty part, so first() is valid and the check below
    // catches it.
    const QByteArray id = windows.split('\n').first().trimmed();
    QByteArray title;
    if (id.isEmpty()
        || !xdotool({ QStringLiteral("getwindowname"), QString::fromLatin1(id) }, &title))
        return {};
    return QString::fromUtf8(title).trimmed();
}
