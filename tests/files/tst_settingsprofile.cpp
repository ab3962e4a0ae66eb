// Profiles on controllers: what a profile puts into a block (only the bits
// of the settings it names, every other byte as the controller holds it),
// what it refuses per controller, and which settings a write then changes.
#include "SettingsFile.h"
#include "SettingsMap.h"
#include "SettingsProfile.h"

#include <QtTest>

using Fields = QMap<int, quint32>;

namespace
{

// The demo controller's block (layout 2).
SettingsImage demoBlock()
{
    SettingsImage block;
    block.layout = 2;
    block.fields = { { 3, 3 }, { 4, 127 }, { 5, 7 }, { 6, 1 }, { 7, 0 }, { 8, 105 }, { 22, 7530 },
        { 35, 0 }, { 36, 50 }, { 37, 60 }, { 38, 35 } };
    return block;
}

// The settings a write of `target` changes on a controller holding `block`.
QStringList changedKeys(SettingsImage block, const SettingsImage &target)
{
    block.fields.remove(SettingsMap::OffsetWorkTime);
    QStringList keys;
    for (const SettingsFile::Difference &d : SettingsFile::differences(block, target))
        keys << d.key;
    return keys;
}

QByteArray profileWith(const QByteArray &settings)
{
    return R"({"format": "quellin-profile", "version": 1, "model": 1, "settings": )" + settings
        + "}";
}

} // namespace

class TestSettingsProfile : public QObject
{
    Q_OBJECT

private slots:
    void onAController_data();
    void onAController();
    void settingsFileIsAWholeProfile();
    void chosenSettingsReadBack();
};

void TestSettingsProfile::onAController_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<Fields>("blockChanges"); // the controller before
    QTest::addColumn<QStringList>("changes"); // empty with `refusal`
    QTest::addColumn<Fields>("target"); // fields that differ from the block
    QTest::addColumn<QString>("refusal");

    QTest::newRow("threshold and voltage")
        << QByteArray(R"({"accelerometer_threshold": 64, "auto_off_voltage": 12.5})") << Fields()
        << QStringList { "accelerometer_threshold", "auto_off_voltage" }
        << Fields { { 4, 64 }, { 8, 125 } } << QString();
    QTest::newRow("already so") << QByteArray(R"({"accelerometer_threshold": 127})") << Fields()
                                << QStringList() << Fields() << QString();
    // Offset 7 holds two settings: the one not named keeps its bits.
    QTest::newRow("SOS bit beside the activation")
        << QByteArray(R"({"sos_disabled": true})") << Fields { { 7, 3 } }
        << QStringList { "sos_disabled" } << Fields { { 7, 131 } } << QString();
    QTest::newRow("activation beside the SOS bit")
        << QByteArray(R"({"activation": 4})") << Fields { { 7, 128 } }
        << QStringList { "activation" } << Fields { { 7, 132 } } << QString();
    // What depends on the settings left out is decided per controller.
    QTest::newRow("activation 2 where the lamp option is set")
        << QByteArray(R"({"activation": 2})") << Fields { { 35, 2 } }
        << QStringList { "activation" } << Fields { { 7, 2 } } << QString();
    QTest::newRow("activation 2 without the lamp option")
        << QByteArray(R"({"activation": 2})") << Fields() << QStringList() << Fields()
        << QStringLiteral("\"activation\": 2");
    QTest::newRow("SOS activation on a unit with SOS off")
        << QByteArray(R"({"activation": 6})") << Fields { { 7, 128 } } << QStringList() << Fields()
        << QStringLiteral("\"activation\": 6");
    QTest::newRow("a current on layout 1")
        << QByteArray(R"({"options": 1, "flash_current": 5.5})") << Fields { { -1, 1 } }
        << QStringList() << Fields()
        << QStringLiteral("the profile sets flash_current; this controller has settings layout 1");
    // A value the window would show otherwise keeps its bytes unless named.
    QTest::newRow("threshold between steps left alone")
        << QByteArray(R"({"function1_frequency": 3})") << Fields { { 4, 63 } }
        << QStringList { "function1_frequency" } << Fields { { 6, 3 } } << QString();
    QTest::newRow("activation without its item left alone")
        << QByteArray(R"({"auto_off_voltage": 12.5})") << Fields { { 7, 2 }, { 35, 0x40 } }
        << QStringList { "auto_off_voltage" } << Fields { { 8, 125 } } << QString();
    // What the profile makes of the rest is checked: options that take the
    // controller's activation out of the list.
    QTest::newRow("options that drop the controller's activation")
        << QByteArray(R"({"options": 0})") << Fields { { 7, 2 }, { 35, 2 } } << QStringList()
        << Fields() << QStringLiteral("\"activation\": 2");
}

void TestSettingsProfile::onAController()
{
    QFETCH(QByteArray, settings);
    QFETCH(Fields, blockChanges);
    QFETCH(QStringList, changes);
    QFETCH(Fields, target);
    QFETCH(QString, refusal);

    const SettingsProfile::ReadResult read = SettingsProfile::parse(profileWith(settings));
    QVERIFY2(read.ok, qPrintable(read.error));
    QVERIFY(!read.profile.wholeFile);
    SettingsImage block = demoBlock();
    for (auto it = blockChanges.cbegin(); it != blockChanges.cend(); ++it) {
        if (it.key() < 0) { // -1: layout 1
            block.layout = 1;
            for (int offset : { 36, 37, 38 })
                block.fields.remove(offset);
            continue;
        }
        block.set(it.key(), it.value());
    }

    QString why;
    const SettingsImage applied = read.profile.applyTo(block, &why);
    if (!refusal.isEmpty()) {
        QVERIFY(applied.isEmpty());
        QVERIFY2(why.contains(refusal), qPrintable(why));
        return;
    }
    QVERIFY2(!applied.isEmpty(), qPrintable(why));
    QCOMPARE(applied.layout, block.layout);
    // The controller's bytes, the named settings put in; the working time is
    // never written.
    SettingsImage expected = block;
    expected.fields.remove(SettingsMap::OffsetWorkTime);
    for (auto it = target.cbegin(); it != target.cend(); ++it)
        expected.set(it.key(), it.value());
    QCOMPARE(applied, expected);
    QCOMPARE(changedKeys(block, applied), changes);
}

void TestSettingsProfile::settingsFileIsAWholeProfile()
{
    SettingsFileData file;
    file.image = SettingsFile::normalized(demoBlock());
    file.image.set(SettingsMap::OffsetThreshold, 64);
    file.serial = QStringLiteral("QL0724012AFF");
    file.saved = QDateTime(QDate(2026, 12, 16), QTime(10, 30), Qt::UTC);
    const SettingsProfile::ReadResult read = SettingsProfile::parse(SettingsFile::toJson(file));
    QVERIFY2(read.ok, qPrintable(read.error));
    QVERIFY(read.profile.wholeFile);
    QCOMPARE(read.profile.keys, SettingsFile::settingKeys(2));
    QCOMPARE(read.profile.layout, 2);
    QString why;
    const SettingsImage applied = read.profile.applyTo(demoBlock(), &why);
    QCOMPARE(applied.value(SettingsMap::OffsetThreshold), quint32(64));
    QCOMPARE(changedKeys(demoBlock(), applied), QStringList { "accelerometer_threshold" });
    // A settings file's own checks still hold: a bad one is refused as a file.
    QByteArray bad = SettingsFile::toJson(file);
    bad.replace("\"accelerometer_threshold\": 64", "\"accelerometer_threshold\": 63");
    const SettingsProfile::ReadResult refused = SettingsProfile::parse(bad);
    QVERIFY(!refused.ok);
    QCOMPARE(refused.key, QStringLiteral("accelerometer_threshold"));
}

void TestSettingsProfile::chosenSettingsReadBack()
{
    QTemporaryDir scratch;
    SettingsImage image = SettingsFile::normalized(demoBlock());
    image.set(SettingsMap::OffsetActivation, 128 + 3);
    image.set(SettingsMap::OffsetVoltage, 125);
    image.set(SettingsMap::OffsetCurrent1, 55);
    const SettingsProfile profile = SettingsProfile::chosen(
        image, { "flash_current", "sos_disabled", "auto_off_voltage", "brightness" });
    // In block order, the unknown key left out.
    QCOMPARE(profile.keys, QStringList({ "sos_disabled", "auto_off_voltage", "flash_current" }));
    QCOMPARE(profile.layout, 2);

    const QString path = scratch.filePath(QStringLiteral("chosen.json"));
    QString error;
    QVERIFY2(profile.write(path, &error), qPrintable(error));
    const SettingsProfile::ReadResult read = SettingsProfile::read(path);
    QVERIFY2(read.ok, qPrintable(read.error));
    QCOMPARE(read.profile.keys, profile.keys);
    QVERIFY(!read.profile.wholeFile);
    // Only the SOS bit travels, not the activation beside it.
    SettingsImage block = demoBlock();
    block.set(SettingsMap::OffsetActivation, 4);
    const SettingsImage applied = read.profile.applyTo(block, &error);
    QCOMPARE(applied.value(SettingsMap::OffsetActivation), quint32(128 + 4));
    QCOMPARE(applied.value(SettingsMap::OffsetVoltage), quint32(125));
    QCOMPARE(applied.value(SettingsMap::OffsetCurrent1), quint32(55));
    QCOMPARE(applied.value(SettingsMap::OffsetThreshold), quint32(127)); // not chosen
    // Nothing chosen: no file.
    QVERIFY(!SettingsProfile::chosen(image, {}).write(path + "2", &error));
    QVERIFY(!QFile::exists(path + "2"));
}

QTEST_APPLESS_MAIN(TestSettingsProfile)
#include "tst_settingsprofile.moc"
