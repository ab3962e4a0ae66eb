/*
 * Sorts the program's arguments into an action, a language and an error text, and builds the help
 * text. parse() walks the list once: its own options are recorded, Qt's options are checked
 * against a table and stepped over, and the first thing it does not know ends the walk with an
 * error. Nothing is printed or applied here; the caller acts on the returned structure and calls
 * usage() when it wants the help.
 */
#include "CommandLine.h"

#include "FeatureTexts.h"
#include "Languages.h"

#include <QSet>

namespace
{

QString text(const char *id, const char *english)
{
    return FeatureTexts::text(id, english);
}

// QGuiApplication's and QApplication's own options, with one dash or two;
// true: the option takes the next argument (or "=value").
const QHash<QString, bool> &qtOptions()
{
    // Built on the first call and then shared. Returning a reference matters: parse() compares an
    // iterator from one call with cend() from another, which works only on the same hash.
    static const QHash<QString, bool> options {
        { QStringLiteral("platform"), true },
        { QStringLiteral("platformpluginpath"), true },
        { QStringLiteral("platformtheme"), true },
        { QStringLiteral("plugin"), true },
        { QStringLiteral("qwindowgeometry"), true },
        { QStringLiteral("qwindowicon"), true },
        { QStringLiteral("qwindowtitle"), true },
        { QStringLiteral("reverse"), false },
        { QStringLiteral("session"), true },
        { QStringLiteral("style"), true },
        { QStringLiteral("stylesheet"), true },
        { QStringLiteral("widgetcount"), false },
        { QStringLiteral("display"), true },
        { QStringLiteral("geometry"), true },
        { QStringLiteral("name"), true },
        { QStringLiteral("title"), true },
        { QStringLiteral("visual"), true },
        { QStringLiteral("ncols"), true },
        { QStringLiteral("cmap"), false },
        { QStringLiteral("nograb"), false },
        { QStringLiteral("dograb"), false },
        { QStringLiteral("sync"), false },
        { QStringLiteral("fontengine"), true },
        { QStringLiteral("dialogs"), true },
        { QStringLiteral("testability"), false },
        { QStringLiteral("qmljsdebugger"), true },
    };
    return options;
}

bool isLanguage(const QString &code)
{
    // A negative index means that no language of the program matches the code.
    return StartupLanguageIndex(code) >= 0;
}

} // namespace

namespace CommandLine
{

Parsed parse(const QStringList &arguments)
{
    Parsed parsed;
    // Records the error and hands back a copy of the result, so that a caller can leave parse()
    // with a single return statement.
    const auto fail = [&parsed](const QString &error) {
        parsed.action = Parsed::Error;
        parsed.error = error;
        return parsed;
    };
    bool help = false;
    bool version = false;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            help = true;
            continue;
        }
        if (argument == QLatin1String("--version")) {
            version = true;
            continue;
        }
        QString language;
        if (argument == QLatin1String("--lang") || argument == QLatin1String("-l")) {
            if (i + 1 >= arguments.size())
                return fail(
                    text("window.usage.langMissing", "%1 needs a language code").arg(argument));
            // The next argument is taken whatever it looks like, so in "--lang --help" the word
            // "--help" is checked as a language code and does not ask for the help.
            language = arguments.at(++i);
        } else if (argument.startsWith(QLatin1String("--lang="))) {
            language = argument.mid(7);
        }
        // Null means that this argument was no language option. The test is not isEmpty(), so that
        // "--lang=" with nothing behind it still goes through the language check.
        if (!language.isNull()) {
            if (!isLanguage(language))
                return fail(text(
                    "window.usage.langUnknown", "Unknown language: %1 (one of en, fr, pl, es, de)")
                                .arg(language));
            // Kept as typed, not as an index; when the option is repeated, the last valid one
            // counts.
            parsed.language = language;
            continue;
        }
        // A dash on its own is no option and ends as an unexpected argument below.
        if (argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            // The name is what stands between the dashes and the first "=": "--platform=xcb" gives
            // "platform" with an inline value, while "-platform xcb" gives the same name and has
            // its value in the next argument.
            QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
            const bool inlineValue = name.contains(QLatin1Char('='));
            name = name.section(QLatin1Char('='), 0, 0);
            const auto qt = qtOptions().constFind(name);
            if (qt == qtOptions().cend())
                return fail(text("window.usage.unknown", "Unknown option: %1").arg(argument));
            if (*qt && !inlineValue) {
                if (i + 1 >= arguments.size())
                    return fail(
                        text("window.usage.valueMissing", "%1 needs a value").arg(argument));
                // Steps over the value, which would otherwise be refused as an unexpected
                // argument. It is not stored, since QApplication reads it itself.
                ++i;
            }
            continue;
        }
        return fail(text("window.usage.argument", "Unexpected argument: %1").arg(argument));
    }
    // Decided only after the whole list was read: an error anywhere wins over both, and help wins
    // over version whatever their order.
    if (help)
        parsed.action = Parsed::Help;
    else if (version)
        parsed.action = Parsed::Version;
    return parsed;
}

QString usage(const QString &program)
{
    QStringList lines;
    // The option literals are padded to 21 characters each so that their descriptions start in one
    // column; a new option needs the same width.
    lines << text("window.usage.synopsis", "Usage: %1 [options]").arg(program) << QString()
          << text("window.usage.about",
                 "Configures a Quellin lighting controller over a serial port: the window finds "
                 "the controller by itself and shows its settings.")
          << QString() << text("window.usage.options", "Options:")
          << QStringLiteral("  -h, --help         ")
            + text("window.usage.help", "Shows this help and exits.")
          << QStringLiteral("  --version          ")
            + text("window.usage.version", "Shows the version and exits.")
          << QStringLiteral("  -l, --lang CODE    ")
            + text("window.usage.lang",
                "Starts in the language CODE: en, fr, pl, es or de (else the system's).")
          << QString()
          << text("window.usage.qt",
                 "Qt's own options are accepted too, such as -platform NAME, -style NAME, "
                 "-reverse and -qwindowgeometry WxH+X+Y.")
          << text("window.usage.ports",
                 "QUELLIN_PORTS in the environment names the ports to search (comma-separated).");
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace CommandLine
