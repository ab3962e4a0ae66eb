// The main window's own texts (its captions, keyed "tfmain.<object>.caption")
// in the language in use, for code without widgets that names a control as
// the window does: the catalog the language switch last applied, else the
// built-in English catalog. Read from any thread.
#pragma once

#include <QString>

class PoCatalog;

namespace WindowTexts
{

// The text of `id` ("tfmain.gbaccel.caption", any case) as the window shows
// it: the applied catalog's translation, else the English one; empty for an
// identifier no catalog has.
QString text(const char *id);

// The catalog whose window texts are now in use (the language switch calls
// this); an invalid catalog leaves only the English texts.
void setCatalog(const PoCatalog &catalog);

// For programs and tests without the window: the built-in catalog of `code`
// ("de") for the messages, the window texts and the feature texts at once.
// False (English kept for what could not be loaded) when it does not load.
bool useBuiltInLanguage(const QString &code);

} // namespace WindowTexts
