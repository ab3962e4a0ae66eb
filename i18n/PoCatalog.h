// A gettext PO catalog read from UTF-8 text. Entries are keyed by the
// identifier on their "#:" line (e.g. "umain.rssos") and by their msgid.
// The reader is strict: any malformed input (including text without the
// header entry that every catalog starts with) makes the whole parse fail and
// leaves an empty catalog, so a damaged file is never half applied.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

struct PoEntry {
    QString reference; // identifier from the "#:" line; may be empty
    QString context; // msgctxt; keeps equal msgids apart, not used for lookup
    QString msgid;
    QString msgstr;
    bool fuzzy = false;
    bool badFormat = false;

    // An entry counts as a translation only with a non-empty, trusted msgstr.
    bool isTranslation() const { return !msgstr.isEmpty() && !fuzzy && !badFormat; }
};

class PoCatalog
{
public:
    // Largest catalog accepted from a file; ours are a few kilobytes.
    static constexpr qint64 MaxFileSize = 1024 * 1024;

    // Replaces the content with the catalog in `text`. On failure the catalog
    // is empty, isValid() is false and errorString() says why and where.
    bool parse(const QByteArray &text);
    // Reads and parses a file; a missing, unreadable or oversized file fails.
    bool load(const QString &path);

    bool isValid() const { return valid; }
    QString errorString() const { return error; }

    // Every entry but the header, in file order, translated or not.
    const QVector<PoEntry> &entries() const { return all; }
    // The header entry's msgstr (header lines joined by line ends).
    QString header() const { return headerText; }
    // Number of entries that are translations.
    int count() const { return int(translations.size()); }

    // The translation entry with this identifier (case-insensitive), or null.
    const PoEntry *findById(const QString &identifier) const;
    // The first translation entry with exactly this msgid, or null.
    const PoEntry *findByMsgid(const QString &msgid) const;

private:
    void clear();

    bool valid = false;
    QString error;
    QString headerText;
    QVector<PoEntry> all;
    QVector<int> translations; // indices into `all`
    QHash<QString, int> byId; // lower-case identifier -> index into `all`
    QHash<QString, int> byMsgid;
};
