// The command line of quellin-cli turned into a plan: which command, on which
// controllers, with which file and options. Parsing decides every usage error
// (exit code 2) before a port is touched; the texts are English because
// scripts read them.
#pragma once

#include <QString>
#include <QStringList>

namespace Cli
{

enum class Command { None, List, Read, Write, Diff, Station, Help, Version };

// Which controllers a command works on.
enum class Target {
    First, // neither --port nor --all: the first controller found
    Port, // --port PORT
    All, // --all: every controller found, in parallel
};

struct Plan {
    Command command = Command::None;
    Target target = Target::First;
    QString port; // Target::Port
    QStringList ports; // station: every --port, in order
    QString file; // write, diff: the settings file; station: the profile
    QString report; // station --report: the file the unit lines are appended to
    QString output; // read -o: a file, or a folder with --all
    QString wireLog; // --wire-log: every byte to and from the controllers into this file
    bool dryRun = false;
    bool noBackup = false; // write: without backup and pending record
    bool full = false; // write: every setting, not only those that differ
    QString language; // --lang: a code of LanguageCodes; empty: the system's
    bool json = false;
    int timeoutMs = 10000;

    // Not empty: the command line is wrong; print it with the usage hint and
    // exit with code 2.
    QString usageError;
};

constexpr int DefaultTimeoutSeconds = 10;
// A day: longer is a typing error rather than a wish.
constexpr int MaxTimeoutSeconds = 86400;

// `arguments` without the program name.
Plan parse(const QStringList &arguments);

QString helpText();
QString versionText(); // "quellin-cli 1.1"
// One line that points from a usage error to --help.
QString usageHint();

QString commandName(Command command);

} // namespace Cli
