/*
 * Turns finished controller reports into text lines, JSON and one exit code, keeping no state
 * between calls. For text, reportLines takes raw lines from lines and passes each through
 * printable; for scripts, jsonLine builds the object with toJson and passes the written text
 * through terminalSafeJson. Differences first go through describe, which adds captions and words,
 * and both outputs then use the resulting SettingChange entries. In those entries an empty string
 * means that the side lacks the setting: text shows a placeholder for it, JSON a null.
 */
#include "CliReport.h"

#include "FeatureTexts.h"
#include "SettingTexts.h"
#include "SettingsRules.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace Cli
{

// These words are also the "result" value in the JSON object, so changing one changes what scripts
// read.
QString resultName(Result result)
{
    switch (result) {
    case Result::Ok:
        return QStringLiteral("ok");
    case Result::Differs:
        return QStringLiteral("differs");
    case Result::Failed:
        return QStringLiteral("failed");
    case Result::Refused:
        return QStringLiteral("refused");
    case Result::Cancelled:
        return QStringLiteral("cancelled");
    case Result::NoController:
        return QStringLiteral("none");
    case Result::Skipped:
        return QStringLiteral("skipped");
    case Result::NoBackup:
        return QStringLiteral("no-backup");
    }
    // Reached only by a value outside the enumerators above. The switch has no default, so a
    // compiler can warn when a new Result lacks its word.
    return {};
}

// Keeps the order and number of `differences`: each one gives one change, even when its key is
// unknown to SettingsRules.
QList<SettingChange> describe(const QList<SettingsFile::Difference> &differences,
    const SettingsImage &left, const SettingsImage &right)
{
    QList<SettingChange> changes;
    for (const SettingsFile::Difference &d : differences) {
        // The key stands in as caption and the words start empty, so a key that find does not know
        // is still listed, by its raw name.
        SettingChange change { d.key, d.left, d.right, d.key, {}, {} };
        if (const SettingsRules::Setting *setting = SettingsRules::find(d.key)) {
            change.caption = SettingTexts::caption(*setting);
            // Each side is asked with has before its value is taken, as one image may lack a
            // setting the other has. The words are made with that side's own image.
            if (SettingsRules::has(left, *setting))
                change.leftWords = SettingTexts::valueWords(
                    *setting, SettingsRules::value(left, *setting), left);
            if (SettingsRules::has(right, *setting))
                change.rightWords = SettingTexts::valueWords(
                    *setting, SettingsRules::value(right, *setting), right);
        }
        changes << change;
    }
    return changes;
}

// With the default texts, caption "X", left "5" and an empty right side give "X: 5 -> (none)".
QString changeLine(const SettingChange &change)
{
    const auto words = [](const QString &text) {
        // A setting one side's layout does not have (the currents of layout 1).
        return text.isEmpty() ? FeatureTexts::text("cli.value.none", "(none)") : text;
    };
    // One arg call with three strings fills the places in a single pass, so a "%2" inside a
    // caption or value is printed as it is. Chained calls would replace it.
    return FeatureTexts::text("document.change", "%1: %2 -> %3")
        .arg(change.caption, words(change.leftWords), words(change.rightWords));
}

// A key reached through several offsets keeps the place of its first appearance; offsets without a
// key add nothing.
QStringList settingNames(const QList<int> &offsets)
{
    QStringList names;
    for (int offset : offsets)
        for (const QString &key : SettingsFile::keysAtOffset(offset))
            if (!names.contains(key))
                names << key;
    return names;
}

namespace
{

// For the fields of a list line. The placeholder is fixed English here, while changeLine asks
// FeatureTexts for its own.
QString shown(const QString &value)
{
    return value.isEmpty() ? QStringLiteral("(none)") : value;
}

// Serial "42" on COM3 with the message "done" gives "COM3 (SN 42): done". Only Skipped puts its
// result word before the message; for other results the message alone has to tell what happened.
QString head(const ControllerReport &report)
{
    QString text = report.port;
    if (!report.serial.isEmpty())
        text += QStringLiteral(" (SN ") + report.serial + QLatin1Char(')');
    if (report.result == Result::Skipped)
        text += QStringLiteral(": ") + resultName(report.result);
    return text + QStringLiteral(": ") + report.message;
}

} // namespace

// Meant for display, not for reading back: a backslash already in the text is left single, so it
// looks the same as one written here.
QString printable(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Works on UTF-16 units. Both halves of a surrogate pair lie above 0x9F, so characters
        // beyond the first plane pass through whole.
        if (u >= 0x20 && (u < 0x7F || u > 0x9F)) {
            out += c;
            continue;
        }
        switch (u) {
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            // Two hex digits are enough, as the units that get here are below 0x20 or from 0x7F to
            // 0x9F: 0x07 becomes "\x07", 0x9B becomes "\x9b".
            out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        }
    }
    return out;
}

namespace
{

// Declared ahead because reportLines uses it before its definition. The unnamed namespace blocks
// of one source file are the same namespace, so this and the later definition match.
QStringList lines(Command command, const ControllerReport &report);

} // namespace

// Escaping comes after a line is put together, so it covers port, serial, message and setting
// words alike. A line feed inside a message becomes "\n", which keeps one entry on one terminal
// line; the caller must join the lines afterwards, not before.
QStringList reportLines(Command command, const ControllerReport &report)
{
    QStringList printed = lines(command, report);
    for (QString &line : printed)
        line = printable(line);
    return printed;
}

namespace
{

// List gives exactly one line per port and returns early. Other commands give the head line,
// followed by indented details where the report has them.
QStringList lines(Command command, const ControllerReport &report)
{
    QStringList lines;
    if (command == Command::List) {
        QString line = report.port;
        if (report.result == Result::NoController) {
            line += QStringLiteral("  no controller");
            if (!report.message.isEmpty())
                line += QStringLiteral(" (") + report.message + QLatin1Char(')');
            return { line };
        }
        if (report.result == Result::Skipped)
            return { line + QStringLiteral("  skipped: ") + report.message };
        line += QStringLiteral("  ") + shown(report.versionReply) + QStringLiteral("  SN ")
            + shown(report.serial);
        // Layout 0 is the report's initial value and is left out of the line.
        if (report.layout > 0)
            line += QStringLiteral("  layout ") + QString::number(report.layout);
        if (report.result != Result::Ok)
            line += QStringLiteral("  ") + resultName(report.result) + QStringLiteral(": ")
                + report.message;
        return { line };
    }

    // The blocks below depend on what the report holds, not on the command, so the code that fills
    // it decides what is shown.
    lines << head(report);
    // The controller's value first, then the file's: what a write makes of it.
    if (report.compared)
        for (const SettingChange &change : report.differences)
            lines << QStringLiteral("  ") + changeLine(change);
    for (const SettingChange &change : report.changes)
        lines << QStringLiteral("  ") + changeLine(change);
    // Only a write that began and did not end Ok shows this split. Both lines are then printed,
    // with "nothing" for an empty list, so that a partial write is plain to see.
    if (report.wrote && report.result != Result::Ok) {
        lines << QStringLiteral("  stored: ")
                + (report.stored.isEmpty() ? QStringLiteral("nothing")
                                           : report.stored.join(QStringLiteral(", ")));
        lines << QStringLiteral("  not stored: ")
                + (report.notStored.isEmpty() ? QStringLiteral("nothing")
                                              : report.notStored.join(QStringLiteral(", ")));
    }
    return lines;
}

} // namespace

QJsonArray changesJson(const QList<SettingChange> &changes)
{
    // Null lets a script tell a missing setting from a text. Key and caption are inserted directly
    // and stay strings.
    const auto value = [](const QString &text) {
        return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
    };
    QJsonArray entries;
    for (const SettingChange &change : changes) {
        QJsonObject entry;
        entry.insert(QStringLiteral("setting"), change.key);
        entry.insert(QStringLiteral("controller"), value(change.left));
        entry.insert(QStringLiteral("file"), value(change.right));
        entry.insert(QStringLiteral("caption"), change.caption);
        entry.insert(QStringLiteral("controller_text"), value(change.leftWords));
        entry.insert(QStringLiteral("file_text"), value(change.rightWords));
        entries.append(entry);
    }
    return entries;
}

// The first seven keys are present in every object, even when empty or 0. The later ones appear
// only under their conditions, so a reader has to test for them.
QJsonObject toJson(Command command, const ControllerReport &report)
{
    QJsonObject object;
    object.insert(QStringLiteral("command"), commandName(command));
    object.insert(QStringLiteral("port"), report.port);
    object.insert(QStringLiteral("serial"), report.serial);
    object.insert(QStringLiteral("version_reply"), report.versionReply);
    object.insert(QStringLiteral("layout"), report.layout);
    object.insert(QStringLiteral("result"), resultName(report.result));
    object.insert(QStringLiteral("message"), report.message);
    // Inserted even when the list is empty: [] means compared and equal, a missing key means not
    // compared.
    if (report.compared)
        object.insert(QStringLiteral("differences"), changesJson(report.differences));
    // The settings file's text is parsed again so that it nests as an object rather than as a
    // quoted string. Text that does not parse to an object would give {}.
    if (!report.settings.isEmpty()) {
        const QJsonDocument document = QJsonDocument::fromJson(report.settings);
        object.insert(QStringLiteral("settings"), document.object());
    }
    if (!report.file.isEmpty())
        object.insert(QStringLiteral("file"), report.file);
    if (!report.changes.isEmpty())
        object.insert(QStringLiteral("changes"), changesJson(report.changes));
    // Unlike the text lines, JSON has both lists after a successful write too.
    if (report.wrote) {
        object.insert(QStringLiteral("stored"), QJsonArray::fromStringList(report.stored));
        object.insert(QStringLiteral("not_stored"), QJsonArray::fromStringList(report.notStored));
    }
    return object;
}

// Line feeds are left alone, so an indented settings file keeps its layout. The escapes are plain
// ASCII, so a second pass changes nothing.
QByteArray terminalSafeJson(const QByteArray &json)
{
    // The writer escapes C0 itself; DEL and C1 only occur inside strings,
    // where an escape means the same character.
    const QString text = QString::fromUtf8(json);
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() >= 0x7F && c.unicode() <= 0x9F)
            out += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out.toUtf8();
}

// Compact writing puts no line breaks into the object, so a script can read one report per line.
QByteArray jsonLine(Command command, const ControllerReport &report)
{
    return terminalSafeJson(QJsonDocument(toJson(command, report)).toJson(QJsonDocument::Compact))
        + '\n';
}

// The checks at the end go by rank: interruption, missing backup, other trouble, then success. Ok
// with NoController gives 0, Ok with NoBackup 2, Skipped alone 1, and an empty list 3, or 1 when
// interrupted.
int exitCode(const QList<ControllerReport> &reports, bool interrupted)
{
    bool found = false;
    bool bad = false;
    bool noBackup = false;
    for (const ControllerReport &report : reports) {
        if (report.result == Result::NoController)
            continue;
        // Skipped counts as found, and as bad just below: a port given up must not end as "no
        // controller".
        found = true;
        if (report.result != Result::Ok)
            bad = true;
        if (report.result == Result::NoBackup)
            noBackup = true;
    }
    if (interrupted)
        return ExitFailed;
    // The user has to choose: mend the data folder or write with --no-backup.
    if (noBackup)
        return ExitUsage;
    if (bad)
        return ExitFailed;
    return found ? ExitOk : ExitNoController;
}

// The time is given in UTC, ending in "Z", so the note reads the same in every time zone.
QString unfinishedKeptNote(const QStringList &keys, const QDateTime &saved)
{
    return QStringLiteral("the save begun %1 did not finish and still has to store %2: its "
                          "pending record is kept for them (the window or a write of its "
                          "settings finishes it)")
        .arg(saved.toUTC().toString(Qt::ISODate), keys.join(QStringLiteral(", ")));
}

QString unfinishedSaveNote()
{
    return QStringLiteral(
        "the last save to this controller did not finish (write its file again to finish it)");
}

// `newer` is tested first and wins over `setAsidePath`. An empty `setAsidePath` stands for a move
// that failed.
QString recordTroubleNote(
    const QString &path, const QString &reason, bool newer, const QString &setAsidePath)
{
    if (newer)
        return QStringLiteral("the pending record %1 was written by a newer version of this "
                              "program: left as it is (%2)")
            .arg(printable(path), printable(reason));
    if (setAsidePath.isEmpty())
        return QStringLiteral("the pending record %1 cannot be used (%2) nor moved aside: it "
                              "stays where it is")
            .arg(printable(path), printable(reason));
    // The paths and the reason are escaped here already. When reportLines passes the message
    // through printable again, the escapes stay as they are, being printable ASCII.
    return QStringLiteral("the pending record %1 cannot be used (%2): moved aside to %3, not "
                          "deleted")
        .arg(printable(path), printable(reason), printable(setAsidePath));
}

} // namespace Cli
