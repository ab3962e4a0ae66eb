// Program entry: the command line first (a usage or the version needs no
// window), then the main window (its creation starts the port search), the
// wait and error windows, and the event loop.
#include "CommandLine.h"
#include "FeatureTexts.h"
#include "Languages.h"
#include "Localizer.h"
#include "MainWindow.h"
#include "MessageWindow.h"
#include "SettingsArchive.h"
#include "SystemCloseRequests.h"
#include "Version.h"
#include "WaitWindow.h"

#include <QApplication>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <cstdio>
#include <memory>
#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace
{

// A window program on Windows has no console to print to: where its output
// goes nowhere the text shows in a message box; redirected (a script, a pipe,
// a file) it is written there, as on the other systems.
int tell(int argc, char *argv[], const QString &text, bool error)
{
    const int code = error ? 2 : 0;
#ifdef Q_OS_WIN
    const HANDLE out = GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (out != nullptr && out != INVALID_HANDLE_VALUE && GetFileType(out) != FILE_TYPE_UNKNOWN) {
        const QByteArray bytes = text.toLocal8Bit();
        DWORD written = 0;
        WriteFile(out, bytes.constData(), DWORD(bytes.size()), &written, nullptr);
    } else {
        QApplication app(argc, argv);
        if (error)
            QMessageBox::critical(nullptr, QStringLiteral("Quellin Configurator"), text);
        else
            QMessageBox::information(nullptr, QStringLiteral("Quellin Configurator"), text);
    }
    // Ends as the window does, without the DLLs' detach (see main).
    TerminateProcess(GetCurrentProcess(), UINT(code));
#else
    Q_UNUSED(argc)
    Q_UNUSED(argv)
    std::fputs(text.toLocal8Bit().constData(), error ? stderr : stdout);
#endif
    return code;
}

// The texts of the command line in `code`'s language ("de", "de_AT"), else English.
void useLanguage(const QString &code)
{
    const QString language = LanguageCode(StartupLanguageIndex(code));
    FeatureTexts::setLanguage(language.isEmpty() ? QStringLiteral("en") : language);
}

} // namespace

int main(int argc, char *argv[])
{
    // Answered before QApplication exists, so that they need no display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    useLanguage(QLocale::system().name());
    CommandLine::Parsed command = CommandLine::parse(arguments);
    if (!command.language.isEmpty()) {
        useLanguage(command.language);
        command = CommandLine::parse(arguments);
    }
    const QString program = QFileInfo(arguments.value(0)).completeBaseName();
    switch (command.action) {
    case CommandLine::Parsed::Help:
        return tell(argc, argv, CommandLine::usage(program), false);
    case CommandLine::Parsed::Version:
        return tell(
            argc, argv, QStringLiteral("Quellin Configurator %1\n").arg(ProgramVersion()), false);
    case CommandLine::Parsed::Error:
        return tell(argc, argv,
            program + QStringLiteral(": ") + command.error + QStringLiteral("\n\n")
                + CommandLine::usage(program),
            true);
    case CommandLine::Parsed::Run:
        break;
    }
    Localizer::SetRequestedLanguage(command.language);

    QApplication app(argc, argv);
    QApplication::setApplicationVersion(ProgramVersion());
    // Lets the desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.quellin.Configurator"));
    // The data folder of the backups, shared with the command-line tool.
    QCoreApplication::setApplicationName(QLatin1String(SettingsArchive::ApplicationName));
    auto mainWindow = std::make_unique<MainWindow>();
    theMainWindow = mainWindow.get();
    // Both live as long as the main window, and open centred over it.
    theWaitWindow = new WaitWindow(theMainWindow);
    theMessageWindow = new MessageWindow(theMainWindow);
    theMainWindow->show();
    // A logout, a shutdown or Ctrl+C closes the window as the user would.
    new SystemCloseRequests(theMainWindow);
    const int result = app.exec();
    theWaitWindow = nullptr;
    theMessageWindow = nullptr;
    mainWindow.reset();
#ifdef Q_OS_WIN
    // Without the DLLs' detach: under Wine, now and then, a program hung in
    // that last step and never ended.
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), UINT(result));
#endif
    return result;
}
