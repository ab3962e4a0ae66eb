// The window program's command line: its own options (--help/-h,
// --version, --lang/-l CODE) among Qt's, which QApplication takes itself.
// Anything else is refused with a usage error, before any window opens.
#pragma once

#include <QString>
#include <QStringList>

namespace CommandLine
{

struct Parsed {
    enum Action { Run, Help, Version, Error };
    Action action = Run;
    QString language; // "--lang de": a code of the five, or a locale name ("de_AT")
    QString error; // with Error: what was wrong
};

// `arguments` as main() has them, the program's name first.
Parsed parse(const QStringList &arguments);

// The usage, in the language in use (FeatureTexts).
QString usage(const QString &program);

} // namespace CommandLine
