#include "Catalogs.h"

#include "Messages.h"
#include "PoCatalog.h"

#include <QFile>

// Resources of a static library are registered by hand, once, before the
// first lookup (the initialiser must live outside any namespace).
static void registerCatalogResources()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(catalogs);
        return true;
    }();
    Q_UNUSED(registered);
}

QString CatalogResourcePath(const QString &resourceName)
{
    return QStringLiteral(":/i18n/%1.po").arg(resourceName.toLower());
}

bool LoadCatalogResource(const QString &resourceName, PoCatalog *catalog)
{
    registerCatalogResources();
    // The name becomes part of a path: allow only "name.code" forms.
    for (QChar c : resourceName) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('.')
            && c != QLatin1Char('_'))
            return false;
    }
    QFile file(CatalogResourcePath(resourceName));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return catalog->parse(file.readAll());
}

bool TranslateMessages(const PoCatalog &catalog)
{
    if (!catalog.isValid())
        return false;
    for (int i = 0; i < Messages::Count; ++i) {
        const Msg m = Msg(i);
        const PoEntry *entry = catalog.findById(Messages::id(m));
        if (!entry)
            entry = catalog.findByMsgid(Messages::defaultText(m));
        Messages::setText(m, entry ? entry->msgstr : Messages::defaultText(m));
    }
    return true;
}
