// Texts of the features that came after the program catalogs (the status
// line, settings files, backups): each is written in English where it is
// used, under an identifier "<feature>.<name>", and translated from catalogs
// of their own, "<feature>.<code>.po" in i18n/catalogs/features/, so that the
// program catalogs stay exactly as they are. Read from any thread.
#pragma once

#include <QString>
#include <QStringList>

namespace FeatureTexts
{

// The text of `id` in the language in use: the loaded translation, or
// `english` when there is none (English, or an entry left untranslated).
QString text(const char *id, const char *english);

// Loads every built-in feature catalog of `code` ("de") in place of the
// current ones; English or a code without catalogs leaves only the English
// texts. False when a catalog of that code does not parse (it is skipped).
bool setLanguage(const QString &code);
// The code last set ("en" at start).
QString language();

// The resource paths of the built-in feature catalogs, every language.
QStringList catalogPaths();

} // namespace FeatureTexts
