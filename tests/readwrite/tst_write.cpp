#include <QtTest>
class TestWrite : public QObject
{
    Q_OBJECT
};
QTEST_MAIN(TestWrite)
#include "tst_write.moc"
