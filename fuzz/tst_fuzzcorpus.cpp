// Every file of the fuzz corpora (the seeds and every input that once broke
// a reader) through its fuzz target, in the ordinary suite: no fuzzer and no
// sanitizer needed to keep an old crash from coming back.
#include "FuzzTargets.h"

#include <QDir>
#include <QFile>
#include <QtTest>

class TestFuzzCorpus : public QObject
{
    Q_OBJECT
private slots:
    void everyTargetHasSeeds();
    void replay_data();
    void replay();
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

QTEST_GUILESS_MAIN(TestFuzzCorpus)
#include "tst_fuzzcorpus.moc"
