/*
 * Turns the command line into a Plan that runCommand() carries out, and supplies the texts for
 * usage errors, help and version. parse() works in two passes: a loop over the arguments checks
 * each option by itself and collects the other words, then the command is taken from those words
 * and the options are checked against it. One table, Rules, feeds both passes: the loop asks it
 * whether an option takes a value, the second pass whether the command accepts it. Nothing here
 * prints or opens a file; a refusal travels back as a Plan whose usageError is not empty.
 */
#include "CliPlan.h"

#include "Languages.h"
#include "Version.h"

#include <cmath>

namespace Cli
{

namespace
{

// One row of Rules, filled by position, so the order of the fields matters. A new command needs a
// column here, a case in accepts() and commandName(), and a word in commandOf(); a row that leaves
// out its last column gets false there, which means the option is refused.
struct OptionRule {
    const char *name;
    bool takesValue;
    // One flag per command: true where that command accepts the option.
    bool list, read, write, diff, station;
};

// Every option: whether it takes a value, and which command accepts it.
// --help, -h and --version are accepted everywhere. A new option is a row
// here and its assignment in parse().
const OptionRule Rules[] = {
    { "--port", true, false, true, true, true, true },
    { "--all", false, false, true, true, false, false },
    { "-o", true, false, true, false, false, false },
    { "--dry-run", false, false, false, true, false, false },
    { "--no-backup", false, false, false, true, false, false },
    { "--full", false, false, false, true, false, false },
    { "--json", false, true, true, true, true, false },
    { "--timeout", true, true, true, true, true, false },
    { "--report", true, false, false, false, false, true },
    { "--wire-log", true, true, true, true, true, true },
    { "--lang", true, true, true, true, true, true },
};

// Matches the whole name, case included, so neither "--time" nor "--JSON" finds a row. The result
// points into the static table and stays valid. It is null for unknown names and also for --help,
// -h and --version, which have no row; parse() tests for those three itself.
const OptionRule *ruleOf(const QString &name)
{
    for (const OptionRule &rule : Rules)
        if (name == QLatin1String(rule.name))
            return &rule;
    return nullptr;
}

// Picks the table column that belongs to the command. The default branch is not reached from
// parse(), which has returned by then for Help, Version and None.
bool accepts(const OptionRule &rule, Command command)
{
    switch (command) {
    case Command::List:
        return rule.list;
    case Command::Read:
        return rule.read;
    case Command::Write:
        return rule.write;
    case Command::Diff:
        return rule.diff;
    case Command::Station:
        return rule.station;
    default:
        return true;
    }
}

// Only the five working commands are words: "help" and "version" give None here and end as an
// unknown command, since those two exist only as options.
Command commandOf(const QString &word)
{
    if (word == QLatin1String("list"))
        return Command::List;
    if (word == QLatin1String("read"))
        return Command::Read;
    if (word == QLatin1String("write"))
        return Command::Write;
    if (word == QLatin1String("diff"))
        return Command::Diff;
    if (word == QLatin1String("station"))
        return Command::Station;
    return Command::None;
}

// Compares exactly, so "EN" or "en_US" is refused. The accepted codes come from LanguageCodes, but
// the error message in parse() and the help text spell them out and have to be changed along with
// that list.
bool languageOffered(const QString &code)
{
    for (const char *offered : LanguageCodes)
        if (code == QLatin1String(offered))
            return true;
    return false;
}

// Starts from a fresh Plan, so nothing parsed before the error reaches the caller. The message
// must not be empty: runCommand() recognises a failure by usageError alone.
Plan failed(const QString &message)
{
    Plan plan;
    plan.usageError = message;
    return plan;
}

} // namespace

// The reverse of commandOf() for the five command words; parse() puts the result in its error
// messages. None gives an empty string.
QString commandName(Command command)
{
    switch (command) {
    case Command::List:
        return QStringLiteral("list");
    case Command::Read:
        return QStringLiteral("read");
    case Command::Write:
        return QStringLiteral("write");
    case Command::Diff:
        return QStringLiteral("diff");
    case Command::Station:
        return QStringLiteral("station");
    case Command::Help:
        return QStringLiteral("help");
    case Command::Version:
        return QStringLiteral("version");
    case Command::None:
        break;
    }
    return {};
}

// Errors are reported one at a time, the first one found. Options may stand before or after the
// command word, because the words are only interpreted once the loop has seen every argument.
Plan parse(const QStringList &arguments)
{
    Plan plan;
    QStringList positional;
    QStringList seen; // options given, in order, each once
    bool help = false;
    bool version = false;
    bool optionsEnded = false;

    for (int i = 0; i < arguments.size(); ++i) {
        QString arg = arguments.at(i);
        // A lone "-" counts as a word, not as an option. After "--" everything is a word, so
        // "write -- -x.json" names the file "-x.json".
        if (optionsEnded || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            positional << arg;
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        QString value;
        // Kept apart from the value itself, because "--port=" has an inline value that is empty:
        // it must be refused below and not swallow the next argument.
        bool inlineValue = false;
        // Only long options can carry "=value"; "-o=x" stays whole and is refused as unknown. The
        // split is at the first "=", so "--report=a=b" gives the name "--report" and the value
        // "a=b".
        if (arg.startsWith(QLatin1String("--"))) {
            const int eq = arg.indexOf(QLatin1Char('='));
            if (eq > 0) {
                value = arg.mid(eq + 1);
                arg = arg.left(eq);
                inlineValue = true;
            }
        }
        const OptionRule *rule = ruleOf(arg);
        const bool takesValue = rule && rule->takesValue;
        const bool known = rule || arg == QLatin1String("--help") || arg == QLatin1String("-h")
            || arg == QLatin1String("--version");
        if (!known)
            return failed(QStringLiteral("unknown option %1").arg(arg));
        if (inlineValue && !takesValue)
            return failed(QStringLiteral("option %1 takes no value").arg(arg));
        if (takesValue && !inlineValue) {
            if (i + 1 >= arguments.size())
                return failed(QStringLiteral("option %1 needs a value").arg(arg));
            // The next argument is taken as it is, even when it begins with a dash: "--port
            // --json" makes "--json" the port. The increment keeps the loop from reading it a
            // second time.
            value = arguments.at(++i);
        }
        if (takesValue && value.isEmpty())
            return failed(QStringLiteral("option %1 needs a value").arg(arg));
        // Only --port may repeat (the station watches every port named);
        // whether the command takes several is decided below.
        if (seen.contains(arg) && arg != QLatin1String("--port"))
            return failed(QStringLiteral("option %1 given twice").arg(arg));
        // Only --port can still be in the seen list at this point. The values are compared as
        // text, so two spellings of one device pass as two ports.
        if (seen.contains(arg) && plan.ports.contains(value))
            return failed(QStringLiteral("port %1 given twice").arg(value));
        seen << arg;

        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            help = true;
        } else if (arg == QLatin1String("--version")) {
            version = true;
        } else if (arg == QLatin1String("--json")) {
            plan.json = true;
        } else if (arg == QLatin1String("--all")) {
            plan.target = Target::All;
        } else if (arg == QLatin1String("--dry-run")) {
            plan.dryRun = true;
        } else if (arg == QLatin1String("--no-backup")) {
            plan.noBackup = true;
        } else if (arg == QLatin1String("--full")) {
            plan.full = true;
        } else if (arg == QLatin1String("--lang")) {
            if (!languageOffered(value))
                return failed(QStringLiteral("--lang takes one of en, fr, pl, es, de, not \"%1\"")
                                  .arg(value));
            plan.language = value;
        } else if (arg == QLatin1String("--port")) {
            // With several ports, port holds the last one named and ports holds all of them in
            // order. Whether --all was given as well is checked after the loop, so the order of
            // the two options does not matter.
            plan.target = Target::Port;
            plan.port = value;
            plan.ports << value;
        } else if (arg == QLatin1String("--report")) {
            plan.report = value;
        } else if (arg == QLatin1String("--wire-log")) {
            plan.wireLog = value;
        } else if (arg == QLatin1String("-o")) {
            plan.output = value;
        } else if (arg == QLatin1String("--timeout")) {
            bool ok = false;
            const double seconds = value.toDouble(&ok);
            if (!ok || !std::isfinite(seconds) || seconds <= 0 || seconds > MaxTimeoutSeconds)
                return failed(QStringLiteral("--timeout needs a number of seconds above 0 and "
                                             "at most %1, not \"%2\"")
                                  .arg(MaxTimeoutSeconds)
                                  .arg(value));
            // Rounded up so that a tiny positive value does not become zero: 0.0004 s is 0.4 ms
            // and gives 1.
            plan.timeoutMs = int(std::ceil(seconds * 1000));
        }
    }

    // --help and --version win over everything else, as in other tools.
    if (help) {
        plan.command = Command::Help;
        return plan;
    }
    if (version) {
        plan.command = Command::Version;
        return plan;
    }

    if (positional.isEmpty())
        return failed(QStringLiteral("no command given (list, read, write, diff or station)"));
    const QString word = positional.takeFirst();
    plan.command = commandOf(word);
    if (plan.command == Command::None)
        return failed(QStringLiteral("unknown command \"%1\" (list, read, write, diff or station)")
                          .arg(word));

    const QString name = commandName(plan.command);
    // Walks the table, not the command line, so with several unsuitable options the first in table
    // order is named: "read --full --dry-run" complains about --dry-run.
    for (const OptionRule &rule : Rules) {
        if (seen.contains(QLatin1String(rule.name)) && !accepts(rule, plan.command))
            return failed(
                QStringLiteral("%1 does not take %2").arg(name, QLatin1String(rule.name)));
    }
    if (seen.contains(QLatin1String("--port")) && seen.contains(QLatin1String("--all")))
        return failed(QStringLiteral("--port and --all exclude each other"));
    // Placed after the table check, so "list" with two ports is told that it does not take --port
    // at all.
    if (plan.ports.size() > 1 && plan.command != Command::Station)
        return failed(QStringLiteral("option --port given twice"));

    if (plan.command == Command::Station) {
        if (positional.isEmpty())
            return failed(QStringLiteral("station needs a profile (a settings file or profile)"));
        plan.file = positional.takeFirst();
    }
    const bool needsFile = plan.command == Command::Write || plan.command == Command::Diff;
    if (needsFile) {
        if (positional.isEmpty())
            return failed(QStringLiteral("%1 needs a settings file").arg(name));
        plan.file = positional.takeFirst();
    }
    // Each command has taken its words by now, so whatever is left is one too many: "read x" and
    // "write a b" both end here.
    if (!positional.isEmpty())
        return failed(QStringLiteral("unexpected argument \"%1\"").arg(positional.first()));
    // The table refuses both --port and --all for list, so its target has to be set here.
    if (plan.command == Command::List)
        plan.target = Target::All; // every port is listed
    return plan;
}

// Without a line end, like usageHint(): runCommand() adds it. helpText() brings its own.
QString versionText()
{
    return QStringLiteral("quellin-cli ") + ProgramVersion();
}

QString usageHint()
{
    return QStringLiteral("Try 'quellin-cli --help'.");
}

// Written by hand and not derived from Rules, so a new option or command has to be added here too.
// The doubled backslashes in the --wire-log entry print as single ones.
QString helpText()
{
    return QStringLiteral(
        "Usage:\n"
        "  quellin-cli list [--json]\n"
        "  quellin-cli read [--port PORT | --all] [-o FILE_OR_DIR] [--json]\n"
        "  quellin-cli write FILE [--port PORT | --all] [--dry-run] [--json]\n"
        "                   [--no-backup] [--full]\n"
        "  quellin-cli diff FILE [--port PORT] [--json]\n"
        "  quellin-cli station PROFILE [--port PORT]... [--report FILE]\n"
        "  quellin-cli --version | --help\n"
        "\n"
        "Reads, writes and compares the settings of Quellin lighting controllers, with\n"
        "the settings files of Quellin Configurator.\n"
        "\n"
        "Commands:\n"
        "  list    probe every port; one line per port: the port and, for a controller,\n"
        "          its version reply, serial number and settings layout.\n"
        "  read    read the settings; print the settings file, or write it to FILE\n"
        "          (into FILE_OR_DIR when that is a folder). With --all, one file per\n"
        "          serial number (<serial>.json) into the folder FILE_OR_DIR (created\n"
        "          when missing); without -o the files follow each other on stdout.\n"
        "  write   check FILE, read the controller and keep a backup of its settings,\n"
        "          write the settings of the file that differ from what the controller\n"
        "          holds (--full: every setting of the file), each byte read back as the\n"
        "          window's \"Save\" does, then read the settings again: success only\n"
        "          when the controller equals the file. Nothing differs: nothing written.\n"
        "          An interrupted write leaves a pending record that the window or a new\n"
        "          write finishes. When no backup or record can be kept (the data\n"
        "          folder full or not writable, or a serial number not read completely)\n"
        "          nothing is written and the exit code is 2, naming the folder and why.\n"
        "  diff    the settings that differ between the controller and FILE.\n"
        "  station configure every controller plugged in, until Ctrl+C: each port is\n"
        "          watched on its own; a controller not yet configured in this run is\n"
        "          read, backed up, given the PROFILE (only the settings that differ are\n"
        "          written, each byte read back), read again and compared; then the\n"
        "          port waits until it has left. One line per unit on stdout and, with\n"
        "          --report, one JSON object per unit appended to FILE.\n"
        "\n"
        "FILE and PROFILE: a settings file, or a profile that sets only the settings it\n"
        "names: {\"format\": \"quellin-profile\", \"version\": 1, \"model\": 1,\n"
        "\"settings\": {...}}. The other settings of each controller stay as they are.\n"
        "\n"
        "Options:\n"
        "  --port PORT        the controller on this port only (a device, or\n"
        "                     rfc2217://HOST:PORT for a port that ser2net serves;\n"
        "                     station: the ports to watch, --port once per port)\n"
        "  --all              every controller attached, in parallel\n"
        "                     (neither: the first controller found; with several\n"
        "                     attached, name one with --port)\n"
        "  -o FILE_OR_DIR     read: where to write the settings file(s)\n"
        "  --dry-run          write: print the differences, store nothing\n"
        "  --no-backup        write: write without a backup and pending record\n"
        "  --full             write: every setting of the file, also those the\n"
        "                     controller already holds\n"
        "  --json             one JSON object per controller on stdout\n"
        "  --timeout SECONDS  how long to search for controllers (default 10)\n"
        "  --report FILE      station: append one JSON line per unit to FILE\n"
        "  --wire-log FILE    every byte sent to and received from the ports into\n"
        "                     FILE, one line each: UTC time to the millisecond, the\n"
        "                     port, > sent, < received or ! a note, the bytes with\n"
        "                     control characters escaped (\\n, \\r, \\t, \\\\, \\xHH)\n"
        "  --lang CODE        the language of the settings' values in the lines for\n"
        "                     people (en, fr, pl, es, de; default: the system's)\n"
        "  --version, --help\n"
        "\n"
        "Ports: those named in QUELLIN_PORTS (comma-separated device paths or\n"
        "rfc2217://HOST:PORT), else every serial port of the system except the system\n"
        "console. --all ends once every port has answered or two probes found no\n"
        "controller, at the latest at the timeout.\n"
        "A port that may hold a controller (in use, not allowed, or it answered but not\n"
        "as this model) is reported as skipped.\n"
        "\n"
        "Exit codes: 0 every controller succeeded (diff: equal); 1 a controller failed\n"
        "or differs, or a port was skipped; 2 a usage or file error, or\n"
        "no backup can be kept; 3 no controller found within the timeout.\n"
        "station: 0 every unit of the run succeeded, 1 one failed, 2 a bad profile.\n"
        "Progress goes to stderr; Ctrl+C finishes the setting under way (both bytes of\n"
        "the voltage), sends nothing more and reports which settings were stored.\n");
}

} // namespace Cli
