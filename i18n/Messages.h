// The program's 29 messages: identifier, built-in English text and the
// current text that a language switch replaces. Every message shown to the
// user is taken from here at the moment it is shown.
#pragma once

#include <QString>
#include <QVariantList>

enum class Msg {
    Chose1OfAutoOff,
    Chose1OfFreq1Program,
    Chose1OfAccel,
    Chose1OfDataRate,
    Chose1OfHpf,
    ErrorWriting,
    AppName,
    Connected,
    ErrorReadFrom,
    ErrorReadFromController,
    NotConnected,
    LangEnglish,
    LangFrench,
    LangPolish,
    LangSpanish,
    LangGerman,
    LangItalian,
    AutoStartDisabled,
    OneFlash,
    OneFlashWithTail,
    TwoFlashes,
    ThreeFlashes,
    Flashlight,
    Sos,
    WorkTimeFormat,
    TresholdOff,
    WriteOk,
    NotSupported,
    OnlyNavigationLights,
};

namespace Messages
{

constexpr int Count = 29;

// Identifier as the catalogs name it, e.g. "umain.rsnotconnected".
QString id(Msg m);
QString defaultText(Msg m);
QString text(Msg m);
void setText(Msg m, const QString &text);
// Every current text back to its English default.
void resetAll();
// The message with this identifier (compared without regard to case).
bool fromId(const QString &identifier, Msg *m);
// Replaces each "%d" of the current text, in order, with a decimal integer.
QString format(Msg m, long long a);
QString format(Msg m, long long a, long long b);
// The text of a message as a session reports it (an identifier and the
// numbers for its "%d"s), the same for the window and the command line.
// Empty for an identifier that names no message.
QString compose(int messageId, const QVariantList &args);
// The same from the English default text, whatever the language in use
// (quellin-cli's messages, which scripts read).
QString composeEnglish(int messageId, const QVariantList &args);

} // namespace Messages
