#include "WindowTexts.h"

#include "Catalogs.h"
#include "FeatureTexts.h"
#include "PoCatalog.h"

#include <QHash>
#include <QReadWriteLock>

namespace
{

using Texts = QHash<QString, QString>; // lower-case identifier -> text

Texts windowTextsOf(const PoCatalog &catalog, bool msgidWhenEmpty)
{
    Texts texts;
    for (const PoEntry &entry : catalog.entries()) {
        if (entry.reference.isEmpty())
            continue;
        if (entry.isTranslation())
            texts.insert(entry.reference.toLower(), entry.msgstr);
        else if (msgidWhenEmpty)
            texts.insert(entry.reference.toLower(), entry.msgid);
    }
    return texts;
}

// The English catalog names a few controls only by their msgid (the numbers
// of the low-pass buttons): those are the window's English texts too.
const Texts &english()
{
    static const Texts texts = [] {
        PoCatalog catalog;
        LoadCatalogResource(QStringLiteral("Ardenta.en"), &catalog);
        return windowTextsOf(catalog, true);
    }();
    return texts;
}

struct Current {
    QReadWriteLock lock;
    Texts texts;
};

Current &current()
{
    static Current state;
    return state;
}

} // namespace

namespace WindowTexts
{

QString text(const char *id)
{
    const QString key = QString::fromLatin1(id).toLower();
    {
        Current &state = current();
        QReadLocker lock(&state.lock);
        const auto it = state.texts.constFind(key);
        if (it != state.texts.cend())
            return *it;
    }
    return english().value(key);
}

void setCatalog(const PoCatalog &catalog)
{
    Texts texts = catalog.isValid() ? windowTextsOf(catalog, false) : Texts();
    Current &state = current();
    QWriteLocker lock(&state.lock);
    state.texts = std::move(texts);
}

bool useBuiltInLanguage(const QString &code)
{
    PoCatalog catalog;
    const bool loaded = LoadCatalogResource(QStringLiteral("Ardenta.") + code, &catalog);
    if (loaded)
        TranslateMessages(catalog);
    setCatalog(catalog);
    return FeatureTexts::setLanguage(code) && loaded;
}

} // namespace WindowTexts
