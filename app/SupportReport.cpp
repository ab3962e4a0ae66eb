/*
 * Collects what the search and the link tell, one state at a time, and turns it on request into a
 * plain text report. see() keeps the last state of each port and the current connection; text()
 * only reads them, and takes the system facts, the settings and the wire lines from its caller.
 * Headings and kind names are fixed English, so a report reads alike whatever language the window
 * is in.
 */
#include "SupportReport.h"

#include "SettingsFile.h"
#include "Version.h"

#include <QSysInfo>

namespace
{

// The state's kind as support reads it, whatever the window's language.
QString kindName(SearchState::Kind kind)
{
    switch (kind) {
    case SearchState::Idle:
        return QStringLiteral("idle");
    // A port carries this kind only while a pass has named it and nothing more was told of it,
    // hence a word about the port and not about the search.
    case SearchState::Searching:
        return QStringLiteral("listed");
    case SearchState::Probing:
        return QStringLiteral("probing");
    case SearchState::NoReply:
        return QStringLiteral("no reply");
    case SearchState::OtherReply:
        return QStringLiteral("other reply");
    case SearchState::Accepted:
        return QStringLiteral("controller answered");
    case SearchState::Connected:
        return QStringLiteral("connected");
    case SearchState::Refused:
        return QStringLiteral("refused");
    case SearchState::NoPermission:
        return QStringLiteral("no permission");
    case SearchState::Busy:
        return QStringLiteral("in use");
    case SearchState::LinkLost:
        return QStringLiteral("link lost");
    }
    // The switch has no default label, so a compiler can warn of a kind without a case; such a
    // value prints as nothing.
    return QString();
}

QByteArray section(const char *title)
{
    return QByteArray("\n== ") + title + " ==\n";
}

QString valueOf(const SettingsImage &image, const QString &key)
{
    // A dash stands both for an image that is empty and for a key without a value.
    if (image.isEmpty())
        return QStringLiteral("-");
    const QString value = SettingsFile::valueText(image, key);
    return value.isEmpty() ? QStringLiteral("-") : value;
}

} // namespace

SupportReport::System SupportReport::thisSystem()
{
    System system;
    system.program = QStringLiteral("quellin-configurator ") + ProgramVersion();
    system.qtRuntime = QString::fromLatin1(qVersion());
    system.qtBuild = QStringLiteral(QT_VERSION_STR);
    system.os = QSysInfo::prettyProductName();
    system.kernel = QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::kernelVersion();
    system.architecture = QSysInfo::currentCpuArchitecture();
    return system;
}

void SupportReport::see(const SearchState &state)
{
    if (state.kind == SearchState::Searching) {
        listed = state.ports;
        for (const QString &port : state.ports) {
            // A known port keeps its more telling state: if COM3 gave no reply and the next pass
            // names COM3 and COM5, COM3 stays "no reply" and only COM5 is added, as "listed".
            if (!order.contains(port)) {
                order << port;
                states.insert(port, state);
            }
        }
        return;
    }
    if (state.port.isEmpty())
        return;
    if (!order.contains(state.port))
        order << state.port;
    states.insert(state.port, state);
    // Apart from a new connection, only a lost link on the same port changes this; another kind of
    // state, or another port's lost link, leaves it as it was.
    if (state.kind == SearchState::Connected)
        connection = state;
    else if (state.port == connection.port && state.kind == SearchState::LinkLost)
        connection = SearchState();
}

QByteArray SupportReport::text(const System &system, const Settings &settings,
    const QList<QByteArray> &wireLines, qint64 wireDropped, const QDateTime &now) const
{
    QByteArray out = "Quellin Configurator support report\n";
    out += "Written: " + now.toUTC().toString(Qt::ISODateWithMs).toUtf8() + '\n';
    out += section("Program");
    out += "Program: " + system.program.toUtf8() + '\n';
    out += "Qt: " + system.qtRuntime.toUtf8() + " (built with " + system.qtBuild.toUtf8() + ")\n";
    out += "Operating system: " + system.os.toUtf8() + '\n';
    out += "Kernel: " + system.kernel.toUtf8() + '\n';
    out += "Architecture: " + system.architecture.toUtf8() + '\n';

    out += section("Ports");
    if (order.isEmpty())
        out += "(none seen)\n";
    for (const QString &port : order) {
        const SearchState state = states.value(port);
        QString line = port + QStringLiteral(": ") + kindName(state.kind);
        if (!listed.contains(port) && state.kind != SearchState::Connected)
            line += QStringLiteral(" (not in the last pass)");
        // A port that was only listed holds the state of the whole pass, so that text is left out
        // of its line.
        const QString shown
            = state.kind == SearchState::Searching ? QString() : SearchStateText(state);
        if (!shown.isEmpty())
            line += QStringLiteral(" - ") + shown;
        out += line.toUtf8() + '\n';
    }

    out += section("Controller");
    if (connection.port.isEmpty())
        out += "(none connected)\n";
    else
        out += "Port: " + connection.port.toUtf8()
            + "\nReply to the probe: " + connection.detail.toUtf8()
            + "\nSerial number: " + connection.serialNumber.toUtf8() + '\n';

    out += section("Settings (as read, as edited)");
    // The block read decides which keys are listed; the edited one does so only when nothing was
    // read. With no block read and an edited layout of 2, the report says "Layout read: none" and
    // lists the keys of layout 2, each with "read -".
    const int layout = !settings.read.isEmpty() ? settings.read.layout : settings.edited.layout;
    out += "Layout read: "
        + (settings.read.isEmpty() ? QByteArray("none") : QByteArray::number(settings.read.layout))
        + '\n';
    if (!settings.editedProblem.isEmpty())
        out += "The window's settings make no block: " + settings.editedProblem.toUtf8() + '\n';
    if (layout == 0) {
        out += "(no settings)\n";
    } else {
        for (const QString &key : SettingsFile::settingKeys(layout)) {
            const QString read = valueOf(settings.read, key);
            const QString edited = valueOf(settings.edited, key);
            QString line
                = key + QStringLiteral(": read ") + read + QStringLiteral(", edited ") + edited;
            // Both images must be there to be compared: with nothing read, "-" against each edited
            // value would mark nearly the whole list as differing.
            if (!settings.read.isEmpty() && !settings.edited.isEmpty() && read != edited)
                line += QStringLiteral("  (differs)");
            out += line.toUtf8() + '\n';
        }
    }

    out += section("Wire log (UTC time, port, > sent < received ! note, bytes)");
    if (wireDropped > 0)
        out += "(" + QByteArray::number(wireDropped) + " earlier lines not kept)\n";
    if (wireLines.isEmpty())
        out += "(empty)\n";
    for (const QByteArray &line : wireLines)
        out += line + '\n';
    return out;
}
