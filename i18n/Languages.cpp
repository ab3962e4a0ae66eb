/*
 * Converts between index, code and display name of a language, and finds the index that fits a
 * locale name.
 */
#include "Languages.h"

#include "Messages.h"

QString LanguageCode(int index)
{
    if (index < 0 || index >= LanguageCount)
        return QString();
    return QString::fromLatin1(LanguageCodes[index]);
}

QString LanguageName(const QString &code)
{
    // Parallel to LanguageCodes: a position must mean the same language in both tables.
    static constexpr std::array<Msg, LanguageCount> names { { Msg::LangEnglish, Msg::LangFrench,
        Msg::LangPolish, Msg::LangSpanish, Msg::LangGerman } };
    for (int i = 0; i < LanguageCount; ++i) {
        if (code == QLatin1String(LanguageCodes[i]))
            return Messages::text(names[i]);
    }
    return QString();
}

static int exactLanguageIndex(const QString &code)
{
    for (int i = 0; i < LanguageCount; ++i) {
        if (code == QLatin1String(LanguageCodes[i]))
            return i;
    }
    return -1;
}

// For "pl_PL" the first search gives -1, then the part before the underscore, "pl", gives 2.
int StartupLanguageIndex(const QString &systemLocaleName)
{
    const int whole = exactLanguageIndex(systemLocaleName);
    if (whole >= 0)
        return whole;
    // "de_AT" never equals a code; its language part "de" may.
    return exactLanguageIndex(systemLocaleName.section(QLatin1Char('_'), 0, 0));
}
