// The catalogs of the later features (i18n/catalogs/features/): each one
// parses, passes gettext's checker, names only identifiers of its own feature,
// and translates the same identifiers as its siblings of the other languages;
// and the texts follow the language set, English where nothing translates.
#include "FeatureTexts.h"
#include "PoCatalog.h"

#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

class tst_FeatureTexts : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { FeatureTexts::setLanguage(QStringLiteral("en")); }

    void englishWithoutTranslation()
    {
        QVERIFY(FeatureTexts::setLanguage(QStringLiteral("en")));
        QCOMPARE(FeatureTexts::language(), QStringLiteral("en"));
        QCOMPARE(FeatureTexts::text("nofeature.nothing", "Nothing at all"),
            QStringLiteral("Nothing at all"));
        // A language without a catalog of this feature keeps the English text.
        QVERIFY(FeatureTexts::setLanguage(QStringLiteral("de")));
        QCOMPARE(FeatureTexts::text("nofeature.nothing", "Nothing at all"),
            QStringLiteral("Nothing at all"));
    }

    void catalog_data()
    {
        QTest::addColumn<QString>("path");
        const QStringList paths = FeatureTexts::catalogPaths();
        for (const QString &path : paths)
            QTest::newRow(qPrintable(QFileInfo(path).fileName())) << path;
    }

    void catalog()
    {
        if (FeatureTexts::catalogPaths().isEmpty())
            QSKIP("no feature catalog is built in");
        QFETCH(QString, path);
        // "<feature>.<code>.po"
        const QStringList parts = QFileInfo(path).fileName().split(QLatin1Char('.'));
        QCOMPARE(parts.size(), 3);
        const QString feature = parts.at(0);
        const QString code = parts.at(1);

        PoCatalog catalog;
        QVERIFY2(catalog.load(path), qPrintable(catalog.errorString()));
        QVERIFY(catalog.header().contains(QStringLiteral("Language: ") + code));
        QSet<QString> ids;
        for (const PoEntry &entry : catalog.entries()) {
            QVERIFY2(entry.reference.startsWith(feature + QLatin1Char('.')),
                qPrintable(entry.reference));
            QVERIFY2(!ids.contains(entry.reference), qPrintable(entry.reference));
            ids.insert(entry.reference);
            QVERIFY2(entry.isTranslation(), qPrintable(entry.reference));
        }
        QVERIFY(!ids.isEmpty());

        // Every language of the feature translates the same identifiers.
        for (const QString &other : FeatureTexts::catalogPaths()) {
            if (!QFileInfo(other).fileName().startsWith(feature + QLatin1Char('.')))
                continue;
            PoCatalog sibling;
            QVERIFY(sibling.load(other));
            QSet<QString> siblingIds;
            for (const PoEntry &entry : sibling.entries())
                siblingIds.insert(entry.reference);
            QCOMPARE(siblingIds, ids);
        }

        // gettext's checker sees the same file.
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QString copy = scratch.filePath(QStringLiteral("catalog.po"));
        QVERIFY(QFile::copy(path, copy));
        QProcess msgfmt;
        msgfmt.start(QStringLiteral(MSGFMT_EXECUTABLE),
            { QStringLiteral("--check"), QStringLiteral("-o"), QStringLiteral("/dev/null"), copy });
        QVERIFY(msgfmt.waitForFinished(30000));
        QVERIFY2(msgfmt.exitCode() == 0, msgfmt.readAllStandardError().constData());

        // Loaded, its texts replace the English ones.
        QVERIFY(FeatureTexts::setLanguage(code));
        const PoEntry &first = catalog.entries().constFirst();
        QCOMPARE(FeatureTexts::text(first.reference.toLatin1().constData(), "untranslated"),
            first.msgstr);
    }
};

QTEST_GUILESS_MAIN(tst_FeatureTexts)
#include "tst_featuretexts.moc"
