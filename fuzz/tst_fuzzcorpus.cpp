// Every file of the fuzz corpora (the seeds and every input that once broke
// a reader) through its fuzz target, in the ordinary suite: no fuzzer and no
// sanitizer needed to keep an old crash from coming back. The reply parser
// also gets random inputs drawn from the protocol's own alphabet.
#include "FuzzTargets.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QtTest>

class TestFuzzCorpus : public QObject
{
    Q_OBJECT
private slots:
    void everyTargetHasSeeds();
    void replay_data();
    void replay();
    void replyParserOnRandomInput();
};

void TestFuzzCorpus::everyTargetHasSeeds()
{
    for (const FuzzTargets::Target &target : FuzzTargets::targets) {
        const QDir dir(QStringLiteral(FUZZ_CORPUS_DIR "/") + QLatin1String(target.name));
        QVERIFY2(!dir.entryList(QDir::Files).isEmpty(), qPrintable(dir.path()));
    }
}

void TestFuzzCorpus::replay_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("path");
    int index = 0;
    for (const FuzzTargets::Target &target : FuzzTargets::targets) {
        const QDir dir(QStringLiteral(FUZZ_CORPUS_DIR "/") + QLatin1String(target.name));
        const QStringList files = dir.entryList(QDir::Files, QDir::Name);
        for (const QString &file : files) {
            const QString tag = QLatin1String(target.name) + QLatin1Char('/') + file;
            QTest::newRow(qPrintable(tag)) << index << dir.filePath(file);
        }
        ++index;
    }
}

void TestFuzzCorpus::replay()
{
    QFETCH(int, target);
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
    const QByteArray bytes = file.readAll();
    // A broken promise aborts with the failed check on stderr.
    QCOMPARE(FuzzTargets::targets[target].run(
                 reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())),
        0);
}

void TestFuzzCorpus::replyParserOnRandomInput()
{
    // The target aborts on a broken promise; a sanitizer build also catches
    // any read out of bounds. Mostly the protocol's own characters, so that
    // deep paths are reached.
    static const char alphabet[] = "RG:;0123456789-+\n A\xff";
    QRandomGenerator random(12345);
    for (int round = 0; round < 20000; ++round) {
        QByteArray input(3 + random.bounded(40), '\0');
        for (int i = 0; i < input.size(); ++i)
            input[i] = i < 3 || random.bounded(8) == 0
                ? char(random.bounded(256))
                : alphabet[random.bounded(int(sizeof alphabet) - 1)];
        QCOMPARE(FuzzTargets::replyParser(
                     reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size())),
            0);
    }
    QCOMPARE(FuzzTargets::replyParser(nullptr, 0), 0);
}

QTEST_GUILESS_MAIN(TestFuzzCorpus)
#include "tst_fuzzcorpus.moc"
