/*
 * Parses a strict subset of the PO format into a list of entries, with one index by lower-case
 * identifier and one by msgid. Lines fill a pending entry, which is closed by a blank line, by a
 * comment or keyword that opens the next entry, or by the end of the text. The header must come
 * first and is kept apart from the entries. Any fault ends the parse and leaves the catalog
 * invalid, with the reason in its error text. Lookups return pointers into the catalog's own list,
 * which the next parse or load replaces.
 */
#include "PoCatalog.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>
#include <QStringList>

namespace
{

// None is the state in which a quoted line has nothing to extend: before the first keyword of an
// entry.
enum class Field { None, Context, Id, Str };

// The entry being read, with what has been seen of it so far.
struct PendingEntry {
    PoEntry entry;
    // Presence is recorded apart from content, because an empty msgid or msgstr is allowed and
    // could not be told from a missing one.
    bool hasReference = false;
    bool hasContext = false;
    bool hasId = false;
    bool hasStr = false;
    Field last = Field::None; // the string that a continuation line extends
};

// Reads the catalog line by line. Stops at the first fault with a message.
class Parser
{
public:
    bool run(const QByteArray &bytes);

    QString error;
    QString header;
    QVector<PoEntry> entries;

private:
    bool handleLine(QStringView line);
    bool handleComment(QStringView line);
    bool handleKeyword(QStringView line);
    bool finishEntry();
    bool readQuoted(QStringView text, QString *out);
    bool checkCharset(const QString &headerText);
    bool fail(const QString &why);

    PendingEntry pending;
    bool hasHeader = false;
    int lineNumber = 0;
};

// Returns false so that a caller can write "return fail(...)" and each level passes the fault
// upwards.
bool Parser::fail(const QString &why)
{
    error = QStringLiteral("line %1: %2").arg(lineNumber).arg(why);
    return false;
}

bool Parser::run(const QByteArray &bytes)
{
    // The decoder remembers invalid bytes in hasError(), where QString::fromUtf8() would quietly
    // put replacement characters in their place.
    QStringDecoder decoder(QStringConverter::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return fail(QStringLiteral("the text is not valid UTF-8"));
    // A byte order mark left in the text would stick to the first line and hide its "#" or
    // keyword.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);

    // A newline at the end of the text yields one more empty line, which closes the last entry.
    // The finishEntry() after the loop serves texts without it, and with nothing pending it simply
    // succeeds.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        ++lineNumber;
        QStringView line(raw);
        // The "\r" of a CRLF line end must go before the test below, which would refuse it as a
        // control character.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        for (QChar c : line) {
            if (c.unicode() < 0x20 && c != QLatin1Char('\t'))
                return fail(QStringLiteral("control character %1").arg(int(c.unicode())));
        }
        if (!handleLine(line))
            return false;
    }
    if (!finishEntry())
        return false;
    // Every catalog starts with its header; without one the text is not a
    // catalog (an empty or cut-off file, or some other file).
    if (!hasHeader)
        return fail(QStringLiteral("no header entry"));
    return true;
}

bool Parser::handleLine(QStringView line)
{
    const QStringView t = line.trimmed();
    if (t.isEmpty())
        return finishEntry();
    if (t.startsWith(QLatin1Char('#')))
        return handleComment(t);
    if (t.startsWith(QLatin1Char('"'))) {
        // Continued strings are joined without a separator: msgid "" followed by "Hello " and
        // "world" gives "Hello world".
        switch (pending.last) {
        case Field::Context:
            return readQuoted(t, &pending.entry.context);
        case Field::Id:
            return readQuoted(t, &pending.entry.msgid);
        case Field::Str:
            return readQuoted(t, &pending.entry.msgstr);
        case Field::None:
            break;
        }
        return fail(QStringLiteral("a string that continues nothing"));
    }
    return handleKeyword(t);
}

bool Parser::handleComment(QStringView t)
{
    // A comment after a complete entry opens the next one.
    if (pending.hasStr) {
        if (!finishEntry())
            return false;
    } else if (pending.hasContext || pending.hasId) {
        return fail(QStringLiteral("comment inside an entry"));
    }
    pending.last = Field::None;

    if (t.startsWith(QLatin1String("#:"))) {
        const QStringView ref = t.mid(2).trimmed();
        if (ref.isEmpty())
            return fail(QStringLiteral("empty reference"));
        // The reference is the key for lookups, so it has to be a single token.
        if (ref.contains(QLatin1Char(' ')) || ref.contains(QLatin1Char('\t')))
            return fail(QStringLiteral("more than one reference"));
        if (pending.hasReference)
            return fail(QStringLiteral("second reference in one entry"));
        pending.entry.reference = ref.toString();
        pending.hasReference = true;
    } else if (t.startsWith(QLatin1String("#,"))) {
        for (QStringView flag : t.mid(2).split(QLatin1Char(','))) {
            // Flags other than these two, such as "c-format", are passed over.
            flag = flag.trimmed();
            if (flag == QLatin1String("fuzzy"))
                pending.entry.fuzzy = true;
            else if (flag == QLatin1String("badformat"))
                pending.entry.badFormat = true;
        }
    }
    // "#|" (earlier msgid), "#." (notes), "# " (translator comments) and
    // "#~" (obsolete entries) carry nothing the program uses.
    return true;
}

bool Parser::handleKeyword(QStringView t)
{
    // The keyword ends at the first white space: msgid "Off" gives gap 5. Without a space before
    // the quote, the rest is empty and the line is refused.
    qsizetype gap = 0;
    while (gap < t.size() && !t[gap].isSpace())
        ++gap;
    const QStringView keyword = t.left(gap);
    const QStringView rest = t.mid(gap).trimmed();
    if (!rest.startsWith(QLatin1Char('"')))
        return fail(QStringLiteral("expected a quoted string after \"%1\"").arg(keyword));

    if (keyword == QLatin1String("msgctxt")) {
        // msgctxt can only open an entry, so after a complete entry it closes that one, with no
        // blank line needed.
        if (pending.hasStr) {
            if (!finishEntry())
                return false;
        } else if (pending.hasContext || pending.hasId) {
            return fail(QStringLiteral("msgctxt out of place"));
        }
        pending.hasContext = true;
        pending.last = Field::Context;
        return readQuoted(rest, &pending.entry.context);
    }
    if (keyword == QLatin1String("msgid")) {
        // A context seen earlier belongs to this same entry and is no fault; only a second msgid
        // is.
        if (pending.hasStr) {
            if (!finishEntry())
                return false;
        } else if (pending.hasId) {
            return fail(QStringLiteral("msgid without msgstr"));
        }
        pending.hasId = true;
        pending.last = Field::Id;
        return readQuoted(rest, &pending.entry.msgid);
    }
    if (keyword == QLatin1String("msgstr")) {
        if (!pending.hasId)
            return fail(QStringLiteral("msgstr without msgid"));
        if (pending.hasStr)
            return fail(QStringLiteral("second msgstr"));
        pending.hasStr = true;
        pending.last = Field::Str;
        return readQuoted(rest, &pending.entry.msgstr);
    }
    // Plural forms end here as well: "msgid_plural" and "msgstr[0]" equal none of the three
    // keywords.
    return fail(QStringLiteral("unsupported keyword \"%1\"").arg(keyword));
}

// `text` must begin with the quote, which both callers have checked. Characters are appended to
// `out`, so a continuation line extends what earlier lines put there.
bool Parser::readQuoted(QStringView text, QString *out)
{
    qsizetype i = 1; // past the opening quote
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('"'))
            break;
        if (c != QLatin1Char('\\')) {
            out->append(c);
            continue;
        }
        // Moves on to the escaped character; a backslash at the end of the line has none.
        if (++i >= text.size())
            return fail(QStringLiteral("unterminated string"));
        switch (text[i].unicode()) {
        case '"':
            out->append(QLatin1Char('"'));
            break;
        case '\\':
            out->append(QLatin1Char('\\'));
            break;
        case 'n':
            out->append(QLatin1Char('\n'));
            break;
        case 't':
            out->append(QLatin1Char('\t'));
            break;
        default:
            return fail(QStringLiteral("unknown escape \\%1").arg(text[i]));
        }
    }
    // The loop ends on the closing quote or past the end of the line, and `i` tells which.
    if (i >= text.size())
        return fail(QStringLiteral("unterminated string"));
    if (!text.mid(i + 1).trimmed().isEmpty())
        return fail(QStringLiteral("text after the closing quote"));
    return true;
}

bool Parser::checkCharset(const QString &headerText)
{
    const QStringList lines = headerText.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (!line.startsWith(QLatin1String("Content-Type:"), Qt::CaseInsensitive))
            continue;
        const qsizetype at = line.indexOf(QLatin1String("charset="), 0, Qt::CaseInsensitive);
        // A header that names no charset is accepted; only a named one other than UTF-8 is
        // refused.
        if (at < 0)
            continue;
        // Skips the 8 characters of "charset=" and cuts at a semicolon: "charset=utf-8; x" gives
        // "utf-8".
        const QString charset = line.mid(at + 8).section(QLatin1Char(';'), 0, 0).trimmed();
        if (charset.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) != 0
            && charset.compare(QLatin1String("UTF8"), Qt::CaseInsensitive) != 0)
            return fail(QStringLiteral("the catalog is in %1, not UTF-8").arg(charset));
    }
    return true;
}

bool Parser::finishEntry()
{
    // The pending entry is reset before any check, so the next line starts clean whichever way
    // this returns.
    PendingEntry done = std::move(pending);
    pending = PendingEntry();
    // Flags in such a block are dropped with it: "#, fuzzy" followed by a blank line marks no
    // entry.
    if (!done.hasContext && !done.hasId && !done.hasStr) {
        // A block of comments alone, such as the lines at the top of a catalog.
        if (done.hasReference)
            return fail(QStringLiteral("reference without an entry"));
        return true;
    }
    if (!done.hasStr)
        return fail(QStringLiteral("entry without msgstr"));
    // An empty msgid means the header only without a context; with one it is an ordinary entry.
    if (!done.hasContext && done.entry.msgid.isEmpty()) {
        if (hasHeader)
            return fail(QStringLiteral("second header entry"));
        if (!entries.isEmpty())
            return fail(QStringLiteral("the header entry must come first"));
        hasHeader = true;
        header = done.entry.msgstr;
        return checkCharset(header);
    }
    entries.append(std::move(done.entry));
    return true;
}

} // namespace

void PoCatalog::clear()
{
    valid = false;
    error.clear();
    headerText.clear();
    all.clear();
    translations.clear();
    byId.clear();
    byMsgid.clear();
}

bool PoCatalog::parse(const QByteArray &text)
{
    // Earlier contents go even if the new text turns out to be faulty, and pointers from earlier
    // lookups end here.
    clear();
    Parser parser;
    if (!parser.run(text)) {
        error = parser.error;
        return false;
    }

    // An identifier names one entry; two entries with it make lookups ambiguous.
    QSet<QString> seen;
    // Checked before anything is moved into the catalog, so a duplicate leaves it empty. The
    // comparison ignores case, as lookups do: "A.b" and "a.B" clash, translated or not.
    for (const PoEntry &e : parser.entries) {
        if (e.reference.isEmpty())
            continue;
        const QString key = e.reference.toLower();
        if (seen.contains(key)) {
            error = QStringLiteral("identifier %1 appears twice").arg(e.reference);
            return false;
        }
        seen.insert(key);
    }

    all = std::move(parser.entries);
    headerText = parser.header;
    for (int i = 0; i < all.size(); ++i) {
        const PoEntry &e = all[i];
        // Such entries stay in `all` but enter no index, so lookups miss them and callers use
        // their fallback.
        if (!e.isTranslation())
            continue;
        // The indexes hold positions in `all`, so its order must not change once they are built.
        translations.append(i);
        if (!e.reference.isEmpty())
            byId.insert(e.reference.toLower(), i);
        // The first entry with a msgid wins; a later one with the same msgid is reached through
        // its identifier.
        if (!byMsgid.contains(e.msgid))
            byMsgid.insert(e.msgid, i);
    }
    valid = true;
    return true;
}

bool PoCatalog::load(const QString &path)
{
    clear();
    const QFileInfo info(path);
    if (!info.isFile()) {
        error = QStringLiteral("%1: no such file").arg(path);
        return false;
    }
    // Refuses a large file without reading it. The limit is tested again after the read, because
    // the size can change in between.
    if (info.size() > MaxFileSize) {
        error = QStringLiteral("%1: too large for a catalog").arg(path);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    // One byte more than allowed is requested, so that a file over the limit shows itself without
    // being read whole.
    const QByteArray data = file.read(MaxFileSize + 1);
    if (data.size() > MaxFileSize) {
        error = QStringLiteral("%1: too large for a catalog").arg(path);
        return false;
    }
    return parse(data);
}

// The entry belongs to the catalog: the pointer lasts until the next parse(), load() or clear(),
// or the catalog's end. Null when nothing matches.
const PoEntry *PoCatalog::findById(const QString &identifier) const
{
    const auto it = byId.constFind(identifier.toLower());
    return it == byId.constEnd() ? nullptr : &all[*it];
}

const PoEntry *PoCatalog::findByMsgid(const QString &msgid) const
{
    // Unlike identifiers, msgids are compared exactly, including case.
    const auto it = byMsgid.constFind(msgid);
    return it == byMsgid.constEnd() ? nullptr : &all[*it];
}
