#include "Messages.h"

#include <array>

namespace
{

struct Entry {
    const char *id;
    const char *english;
};

// The order must be that of enum Msg, whose values index this table: Msg::ErrorWriting is 5 and
// takes the sixth entry. A list shorter than Count would still compile and leave null pointers at
// its end.
constexpr std::array<Entry, Messages::Count> kEntries { {
    { "umain.rschose1ofautooff",
        "Select one of the options in the group \"Automatic deactivation\"" },
    { "umain.rschose1offreq1program",
        "Select one of the options in the group \"Frequency of the function 1\"" },
    { "umain.rschose1ofaccel", "Select one of the options in the group \"Accelerometer\"" },
    { "umain.rschose1ofdatarate", "Select one of the options in the group \"Low-pass filter\"" },
    { "umain.rschose1ofhpf",
        "Select one of the options in the group \"cut-off frequency filter\"" },
    { "umain.rserrorwriting", "Write error" },
    { "umain.rsappname", "Quellin Configurator" },
    { "umain.rsconnected", "Connected to the controller" },
    { "umain.rserrorreadfrom", "Error read from: %d" },
    { "umain.rserrorreadfromcontroller", "Error reading from the controller" },
    { "umain.rsnotconnected", "Not connected" },
    { "umain.rslangenglish", "English" },
    { "umain.rslangfrench", "French" },
    { "umain.rslangpolish", "Polish" },
    { "umain.rslangspanish", "Spanish" },
    { "umain.rslanggerman", "German" },
    { "umain.rslangitalian", "Italian" },
    { "umain.rsautostartdisabled", "Do not activate" },
    { "umain.rs1flash", "Single flashes" },
    { "umain.rs1flashwithtail", "Single flashes + Position lamp" },
    { "umain.rs2flashes", "Double flashes" },
    { "umain.rs3flashes", "Triple flashes" },
    { "umain.rsflashlight", "Flashlight" },
    { "umain.rssos", "S.O.S." },
    { "umain.rsworktimeformat", "Working time: %d hours, %d minutes" },
    { "umain.rstresholdoff", "Off" },
    { "umain.rswriteok", "Write OK" },
    { "umain.rsnotsupported", "Not supported version: %d. Upgrade this program" },
    { "umain.rsonlynavigationlights", "Only navigation lights" },
} };

std::array<QString, Messages::Count> &currentTexts()
{
    // Filled on the first call, so it does not depend on the order in which static objects of
    // other source files are initialised.
    static std::array<QString, Messages::Count> texts = [] {
        std::array<QString, Messages::Count> t;
        for (int i = 0; i < Messages::Count; ++i)
            t[i] = QString::fromUtf8(kEntries[i].english);
        return t;
    }();
    return texts;
}

// Stops when the placeholders or the values run out: a spare "%d" stays in the text, a spare value
// is dropped. For "Working time: %d hours, %d minutes" with 12 and 5, the first "%d" is found at
// 14 and the next search starts at 16, behind the inserted "12".
template <typename Values> QString substitute(QString text, const Values &values)
{
    int from = 0;
    for (long long v : values) {
        const int at = text.indexOf(QStringLiteral("%d"), from);
        if (at < 0)
            break;
        const QString digits = QString::number(v);
        text.replace(at, 2, digits);
        from = at + digits.size();
    }
    return text;
}

} // namespace

namespace Messages
{

QString id(Msg m)
{
    // The index is not checked, here or in the next three functions, so a number from elsewhere
    // needs a range check before it is cast to Msg, as in compose().
    return QString::fromLatin1(kEntries[int(m)].id);
}
QString defaultText(Msg m)
{
    return QString::fromUtf8(kEntries[int(m)].english);
}
QString text(Msg m)
{
    return currentTexts()[int(m)];
}
void setText(Msg m, const QString &text)
{
    currentTexts()[int(m)] = text;
}

void resetAll()
{
    for (int i = 0; i < Count; ++i)
        currentTexts()[i] = QString::fromUtf8(kEntries[i].english);
}

bool fromId(const QString &identifier, Msg *m)
{
    for (int i = 0; i < Count; ++i) {
        // `m` is written only on a match; after false it holds what the caller put there.
        if (identifier.compare(QLatin1String(kEntries[i].id), Qt::CaseInsensitive) == 0) {
            *m = Msg(i);
            return true;
        }
    }
    return false;
}

QString format(Msg m, long long a)
{
    return substitute(text(m), std::initializer_list<long long> { a });
}
QString format(Msg m, long long a, long long b)
{
    return substitute(text(m), std::initializer_list<long long> { a, b });
}

QString compose(int messageId, const QVariantList &args)
{
    if (messageId < 0 || messageId >= Count)
        return QString();
    QList<long long> values;
    // A value that cannot be converted becomes 0 and still uses up its placeholder, so the numbers
    // after it keep their places.
    for (const QVariant &arg : args)
        values << arg.toLongLong();
    return substitute(text(Msg(messageId)), values);
}

QString composeEnglish(int messageId, const QVariantList &args)
{
    if (messageId < 0 || messageId >= Count)
        return QString();
    QList<long long> values;
    for (const QVariant &arg : args)
        values << arg.toLongLong();
    return substitute(defaultText(Msg(messageId)), values);
}

} // namespace Messages
