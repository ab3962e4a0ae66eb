/*
 * Translates feature texts through one process-wide table, keyed by lower-case identifier and
 * guarded by a read-write lock. A language switch picks the matching catalogs from the resource
 * folder, parses them into a new table and only then swaps it in under the write lock, so readers
 * see the old language or the new one, not a mixture. A lookup that finds nothing returns the
 * English text its caller passed.
 */
#include "FeatureTexts.h"

#include "PoCatalog.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QReadWriteLock>

namespace
{

const QString ResourceFolder = QStringLiteral(":/i18n/features");

struct Current {
    QReadWriteLock lock;
    QString code = QStringLiteral("en");
    QHash<QString, QString> byId; // lower-case identifier -> translation
};

Current &current()
{
    static Current state;
    return state;
}

} // namespace

namespace FeatureTexts
{

QString text(const char *id, const char *english)
{
    Current &state = current();
    QReadLocker lock(&state.lock);
    const auto it = state.byId.constFind(QString::fromLatin1(id).toLower());
    return it != state.byId.cend() ? *it : QString::fromUtf8(english);
}

QStringList catalogPaths()
{
    QStringList paths;
    const QStringList names
        = QDir(ResourceFolder).entryList({ QStringLiteral("*.po") }, QDir::Files, QDir::Name);
    for (const QString &name : names)
        paths << ResourceFolder + QLatin1Char('/') + name;
    return paths;
}

bool setLanguage(const QString &code)
{
    bool allParsed = true;
    QHash<QString, QString> byId;
    // The leading dot makes the code match a whole part of the name: "de" gives ".de.po", the end
    // of "backup.de.po".
    const QString suffix = QLatin1Char('.') + code + QStringLiteral(".po");
    const QStringList paths = catalogPaths();
    for (const QString &path : paths) {
        if (!path.endsWith(suffix))
            continue;
        PoCatalog catalog;
        if (!catalog.load(path)) {
            allParsed = false;
            continue;
        }
        for (const PoEntry &entry : catalog.entries()) {
            // Entries left out here fall back to English in text(). If two catalogs share an
            // identifier, the later file name wins.
            if (entry.isTranslation() && !entry.reference.isEmpty())
                byId.insert(entry.reference.toLower(), entry.msgstr);
        }
    }
    Current &state = current();
    QWriteLocker lock(&state.lock);
    state.code = code;
    state.byId = std::move(byId);
    return allParsed;
}

QString language()
{
    Current &state = current();
    QReadLocker lock(&state.lock);
    return state.code;
}

} // namespace FeatureTexts
