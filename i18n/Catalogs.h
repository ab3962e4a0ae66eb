// The program catalogs built into the executable, and applying a catalog to
// the program's messages.
#pragma once

#include <QString>

class PoCatalog;

// Resource path of a built-in catalog named "Ardenta." + code, the name
// compared without regard to case: "Ardenta.DE" -> ":/i18n/ardenta.de.po".
QString CatalogResourcePath(const QString &resourceName);

// Reads and parses the built-in catalog `resourceName` ("Ardenta.pl").
// False when there is no such catalog or it does not parse.
bool LoadCatalogResource(const QString &resourceName, PoCatalog *catalog);

// Sets the current text of every message from `catalog`: the entry with the
// message's identifier, else the first entry whose msgid is the English
// default; a message with neither returns to its English default.
// False (and nothing changed) when the catalog is not a valid one.
bool TranslateMessages(const PoCatalog &catalog);
