// A catalog from the "lang" folder can hold anything. The reader either
// refuses it whole (empty catalog, a reason) or accepts it, and then what it
// accepted must be exactly what the file says: written out again as a
// catalog, it reads back the same, and every lookup finds its own entry.
#include "FuzzTargets.h"

#include "PoCatalog.h"

#include <QByteArray>
#include <QString>

namespace
{

QByteArray quoted(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            out += c;
        }
    }
    out += QLatin1Char('"');
    return out.toUtf8();
}

// The accepted catalog in the plainest form the reader knows.
QByteArray written(const PoCatalog &catalog)
{
    QByteArray text = "msgid \"\"\nmsgstr " + quoted(catalog.header()) + '\n';
    for (const PoEntry &e : catalog.entries()) {
        text += '\n';
        if (!e.reference.isEmpty())
            text += "#: " + e.reference.toUtf8() + '\n';
        if (e.fuzzy)
            text += "#, fuzzy\n";
        if (e.badFormat)
            text += "#, badformat\n";
        // Without a context an empty msgid would be a second header.
        if (!e.context.isEmpty() || e.msgid.isEmpty())
            text += "msgctxt " + quoted(e.context) + '\n';
        text += "msgid " + quoted(e.msgid) + '\n';
        text += "msgstr " + quoted(e.msgstr) + '\n';
    }
    return text;
}

bool sameEntry(const PoEntry &a, const PoEntry &b)
{
    return a.reference == b.reference && a.context == b.context && a.msgid == b.msgid
        && a.msgstr == b.msgstr && a.fuzzy == b.fuzzy && a.badFormat == b.badFormat;
}

void checkRefused(const PoCatalog &c)
{
    FUZZ_CHECK(!c.isValid());
    FUZZ_CHECK(!c.errorString().isEmpty());
    FUZZ_CHECK(c.entries().isEmpty());
    FUZZ_CHECK(c.count() == 0);
    FUZZ_CHECK(c.header().isEmpty());
}

void checkLookups(const PoCatalog &c)
{
    int translations = 0;
    for (const PoEntry &e : c.entries()) {
        if (e.isTranslation())
            ++translations;
        if (!e.reference.isEmpty()) {
            // Identifiers are unique, and only translations can be found.
            const PoEntry *found = c.findById(e.reference);
            FUZZ_CHECK(found == (e.isTranslation() ? &e : nullptr));
            // Lookups ignore case.
            const QString upper = e.reference.toUpper();
            if (upper.toLower() == e.reference.toLower())
                FUZZ_CHECK(c.findById(upper) == found);
        }
        if (e.isTranslation()) {
            const PoEntry *found = c.findByMsgid(e.msgid);
            FUZZ_CHECK(found && found->msgid == e.msgid && found->isTranslation());
            FUZZ_CHECK(found <= &e); // the first one with that msgid
        }
    }
    FUZZ_CHECK(c.count() == translations);
}

} // namespace

int FuzzTargets::poReader(const uint8_t *data, size_t size)
{
    if (size > size_t(PoCatalog::MaxFileSize))
        return 0; // larger files are refused before they are read
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    PoCatalog catalog;
    if (!catalog.parse(bytes)) {
        checkRefused(catalog);
        return 0;
    }
    FUZZ_CHECK(catalog.isValid());
    FUZZ_CHECK(catalog.errorString().isEmpty());
    checkLookups(catalog);

    PoCatalog again;
    const QByteArray text = written(catalog);
    FUZZ_CHECK(again.parse(text));
    FUZZ_CHECK(again.header() == catalog.header());
    FUZZ_CHECK(again.entries().size() == catalog.entries().size());
    for (qsizetype i = 0; i < catalog.entries().size(); ++i)
        FUZZ_CHECK(sameEntry(again.entries()[i], catalog.entries()[i]));

    // A second parse into a used catalog leaves nothing of the first behind.
    FUZZ_CHECK(!again.parse(QByteArrayLiteral("msgid \"x\"\n")));
    checkRefused(again);
    return 0;
}
