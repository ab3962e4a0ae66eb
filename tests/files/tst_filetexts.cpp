// The texts of settings files, backups and interrupted saves ("files."), of
// the records of saves that did not finish ("records.") and of the settings
// model and its markers ("settings."): every text the code
// shows under such an identifier is in each language's catalog of its
// feature, with the code's English as its msgid (so no catalog translates an
// old text) and with the same placeholders.
#include "FeatureTexts.h"
#include "PoCatalog.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

namespace
{

// Identifier -> English, as the sources give them:
// FeatureTexts::text("files.x", "English"), also through the short helpers.
QMap<QString, QString> textsInSources(const QString &feature)
{
    static const char *const callPattern
        = R"re((?:\btr|\bfileText|\bsettingsText|FeatureTexts::text)\(\s*"((?:files|settings|records)\.[\w.]+)",\s*((?:"(?:[^"\\]|\\.)*"\s*)+)\))re";
    static const char *const literalPattern = R"re("((?:[^"\\]|\\.)*)")re";
    static const QRegularExpression call(QString::fromLatin1(callPattern));
    static const QRegularExpression literal(QString::fromLatin1(literalPattern));
    QMap<QString, QString> texts;
    const QStringList roots = QStringLiteral(SOURCE_DIRS).split(QLatin1Char('|'));
    for (const QString &root : roots) {
        QDirIterator it(root, { QStringLiteral("*.cpp"), QStringLiteral("*.h") }, QDir::Files,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString source = QString::fromUtf8(file.readAll());
            auto calls = call.globalMatch(source);
            while (calls.hasNext()) {
                const QRegularExpressionMatch match = calls.next();
                QString english;
                auto parts = literal.globalMatch(match.captured(2));
                while (parts.hasNext())
                    english += parts.next().captured(1);
                english.replace(QStringLiteral("\\\""), QStringLiteral("\""));
                english.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
                english.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
                const QString id = match.captured(1);
                if (!id.startsWith(feature + QLatin1Char('.')))
                    continue;
                if (texts.contains(id) && texts.value(id) != english)
                    qWarning("%s has two English texts", qPrintable(id));
                texts.insert(id, english);
            }
        }
    }
    return texts;
}

// Sorted, because a translation may change the order: "%2 of %1" matches "%1 of %2". Repeats are
// kept, so a marker used twice has to appear twice in the translation.
QStringList placeholders(const QString &text)
{
    static const QRegularExpression marker(QStringLiteral("%\\d"));
    QStringList found;
    auto it = marker.globalMatch(text);
    while (it.hasNext())
        found << it.next().captured();
    found.sort();
    return found;
}

} // namespace

// The sources are scanned anew for each language, then compared with its catalog in both
// directions.
class TestFileTexts : public QObject
{
    Q_OBJECT

private slots:
    void catalogCoversTheSources_data();
    void catalogCoversTheSources();
};

void TestFileTexts::catalogCoversTheSources_data()
{
    QTest::addColumn<QString>("feature");
    QTest::addColumn<QString>("code");
    for (const char *feature : { "files", "settings", "records" })
        for (const char *code : { "de", "fr", "pl", "es" })
            QTest::addRow("%s %s", feature, code)
                << QString::fromLatin1(feature) << QString::fromLatin1(code);
}

void TestFileTexts::catalogCoversTheSources()
{
    QFETCH(QString, feature);
    QFETCH(QString, code);
    const QMap<QString, QString> texts = textsInSources(feature);
    QVERIFY(texts.size() > (feature == QLatin1String("files") ? 20 : 3));

    PoCatalog catalog;
    QVERIFY2(catalog.load(QStringLiteral(":/i18n/features/%1.%2.po").arg(feature, code)),
        qPrintable(catalog.errorString()));
    QSet<QString> inCatalog;
    for (const PoEntry &entry : catalog.entries())
        inCatalog.insert(entry.reference);

    for (auto it = texts.begin(); it != texts.end(); ++it) {
        const PoEntry *entry = catalog.findById(it.key());
        QVERIFY2(entry, qPrintable(it.key() + QStringLiteral(" is not in the catalog")));
        QCOMPARE(entry->msgid, it.value());
        QCOMPARE(placeholders(entry->msgstr), placeholders(entry->msgid));
    }
    // Nothing translated that the code no longer shows.
    for (const QString &id : std::as_const(inCatalog))
        QVERIFY2(texts.contains(id), qPrintable(id + QStringLiteral(" is not in the sources")));
}

// Files and resources need no GUI, so this test also runs without a display.
QTEST_GUILESS_MAIN(TestFileTexts)
#include "tst_filetexts.moc"
