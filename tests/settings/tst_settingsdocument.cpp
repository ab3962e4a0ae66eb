// The settings document without a window: which fields a save writes given
// the controller's block, when edits count as saved nowhere, and the edits
// in the window's words.
#include "SettingsDocument.h"
#include "SettingsMap.h"
#include "WindowTexts.h"

#include <QSignalSpy>
#include <QtTest>

using namespace SettingsMap;

namespace
{

// A layout-2 block as the window stores it.
SettingsImage block2()
{
    SettingsImage image;
    image.layout = 2;
    const QList<std::pair<int, quint32>> fields { { 3, 2 }, { 4, 127 }, { 5, 20 }, { 6, 2 },
        { 7, 6 }, { 8, 105 }, { 35, 0 }, { 36, 50 }, { 37, 60 }, { 38, 35 } };
    for (const auto &[offset, value] : fields)
        image.set(offset, value);
    return image;
}

SettingsImage with(SettingsImage image, int offset, quint32 value)
{
    image.set(offset, value);
    return image;
}

SettingsImage layout1(SettingsImage image)
{
    image.layout = 1;
    for (int offset : { 36, 37, 38 })
        image.fields.remove(offset);
    return image;
}

} // namespace

class TestSettingsDocument : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { WindowTexts::useBuiltInLanguage(QStringLiteral("en")); }

    void fieldsToWrite_data();
    void fieldsToWrite();
    void unsavedEdits();
    void profileIsAnEdit();
    void controllersBlockFollowsWrites();
};

void TestSettingsDocument::fieldsToWrite_data()
{
    QTest::addColumn<SettingsImage>("image");
    QTest::addColumn<SettingsImage>("controller");
    QTest::addColumn<QList<int>>("offsets");
    const QList<int> all2 { 3, 4, 5, 6, 7, 8, 35, 36, 37, 38 };
    QTest::newRow("nothing differs") << block2() << block2() << QList<int>();
    QTest::newRow("one setting") << with(block2(), 6, 3) << block2() << QList<int> { 6 };
    // Two settings share the activation byte; the voltage is one field.
    QTest::newRow("SOS bit and voltage, in writing order")
        << with(with(block2(), 8, 110), 7, 0x86) << block2() << QList<int> { 7, 8 };
    QTest::newRow("no block known") << block2() << SettingsImage() << all2;
    QTest::newRow("layout 1, no block known")
        << layout1(block2()) << SettingsImage() << QList<int> { 3, 4, 5, 6, 7, 8, 35 };
    QTest::newRow("the block of another layout") << block2() << layout1(block2()) << all2;
    SettingsImage forgotten = block2();
    forgotten.fields.remove(37);
    QTest::newRow("a field the block does not hold") << block2() << forgotten << QList<int> { 37 };
}

void TestSettingsDocument::fieldsToWrite()
{
    QFETCH(SettingsImage, image);
    QFETCH(SettingsImage, controller);
    QFETCH(QList<int>, offsets);
    QCOMPARE(SettingsDocument::fieldsToWrite(image, controller), offsets);
}

void TestSettingsDocument::unsavedEdits()
{
    SettingsDocument document;
    QSignalSpy unsaved(&document, &SettingsDocument::unsavedChanged);
    document.load(with(block2(), OffsetWorkTime, 61), SettingsDocument::Origin::File,
        QStringLiteral("BADCFE012AFF"), 61);
    QVERIFY(!document.hasUnsavedEdits());
    QCOMPARE(document.serialNumber(), QStringLiteral("BADCFE012AFF"));
    QCOMPARE(document.workTimeMinutes(), 61u);
    QVERIFY(!document.image().has(OffsetWorkTime));

    document.edit(with(block2(), 6, 3));
    QVERIFY(document.hasUnsavedEdits());
    QCOMPARE(document.unsavedLines(),
        QStringList {
            "Frequency of the function 1: 50 flashes per minute -> 55 flashes per minute" });
    // Edited back: nothing is unsaved any more.
    document.edit(block2());
    QVERIFY(!document.hasUnsavedEdits());
    QCOMPARE(unsaved.size(), 2);

    document.edit(with(block2(), 8, 125));
    QCOMPARE(document.unsavedLines(),
        QStringList { "Automatic deactivation while the battery is discharged: 10.5 V -> 12.5 V" });
    document.markSaved();
    QVERIFY(!document.hasUnsavedEdits());
    QVERIFY(document.unsavedLines().isEmpty());
    // The controls taken for a layout-1 controller are no edit; a voltage
    // the field cannot hold (left out) is one.
    document.edit(layout1(with(block2(), 8, 125)));
    QVERIFY(!document.hasUnsavedEdits());
    SettingsImage badVoltage = layout1(block2());
    badVoltage.fields.remove(OffsetVoltage);
    document.edit(badVoltage);
    QVERIFY(document.hasUnsavedEdits());
    // A new read replaces the settings: nothing of them is unsaved.
    document.edit(with(block2(), 8, 110));
    document.load(block2(), SettingsDocument::Origin::Controller);
    QVERIFY(!document.hasUnsavedEdits());
}

void TestSettingsDocument::profileIsAnEdit()
{
    SettingsDocument document;
    document.load(block2(), SettingsDocument::Origin::Controller);
    document.load(block2(), SettingsDocument::Origin::Profile);
    QVERIFY(!document.hasUnsavedEdits()); // the profile changed nothing
    document.load(with(block2(), 7, 0x86), SettingsDocument::Origin::Profile);
    QVERIFY(document.hasUnsavedEdits());
    QCOMPARE(document.origin(), SettingsDocument::Origin::Profile);
    QCOMPARE(
        document.unsavedLines(), QStringList { "Deactivate SOS as the function 5: no -> yes" });
}

void TestSettingsDocument::controllersBlockFollowsWrites()
{
    SettingsDocument document;
    document.load(with(with(block2(), 6, 3), 8, 110), SettingsDocument::Origin::File);
    QVERIFY(document.differing().isEmpty()); // no controller known
    document.setController(with(block2(), OffsetWorkTime, 61));
    QCOMPARE(document.differing(), (QStringList { "function1_frequency", "auto_off_voltage" }));
    QVERIFY(!document.controller().has(OffsetWorkTime));

    // Without a block known, a write of every field makes it known; one of
    // some fields does not.
    SettingsDocument fresh;
    fresh.stored(block2(), { 3, 4, 5, 6, 7, 8, 35, 36, 37 });
    QVERIFY(fresh.controller().isEmpty());
    fresh.stored(block2(), { 3, 4, 5, 6, 7, 8, 35, 36, 37, 38 });
    QCOMPARE(fresh.controller(), block2());

    // The frequency stored and read back, the voltage's write failed half-way.
    document.stored(document.image(), { 6 });
    document.forget(8);
    QCOMPARE(document.differing(), QStringList());
    QCOMPARE(
        SettingsDocument::fieldsToWrite(document.image(), document.controller()), QList<int> { 8 });
}

QTEST_GUILESS_MAIN(TestSettingsDocument)
#include "tst_settingsdocument.moc"
