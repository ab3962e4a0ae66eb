// The languages the program offers, in the order of the items of the
// language box, and the choice of the start-up language.
#pragma once

#include <QString>

#include <array>

inline constexpr int LanguageCount = 5;
inline constexpr std::array<const char *, LanguageCount> LanguageCodes { { "en", "fr", "pl", "es",
    "de" } };

// The code at `index` of LanguageCodes, or an empty text outside 0..4.
QString LanguageCode(int index);

// The current text of the language's name message ("de" -> "German" until a
// catalog translates it); empty for a code that is not offered.
QString LanguageName(const QString &code);

// The language to start in, from the system's locale name (QLocale::system()
// .name(), e.g. "de_AT"): the whole name first, then its language code alone,
// each compared exactly with LanguageCodes in table order. Returns the index,
// or -1 when neither matches (the window then stays English).
int StartupLanguageIndex(const QString &systemLocaleName);
