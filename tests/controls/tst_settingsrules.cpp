// The settings model as one table: every setting on every model and layout
// takes each value it allows and gives it back, through the block and through
// a settings file; normalizing is idempotent and leaves nothing to refuse;
// and the window, a settings file and quellin-cli make the same image of any
// block. Random blocks come from a fixed seed.
#include "AppWindows.h"
#include "CliSettings.h"
#include "SettingsBinding.h"
#include "SettingsControls.h"
#include "SettingsDocument.h"
#include "SettingsFile.h"
#include "SettingsForm.h"
#include "SettingsRules.h"
#include "ui_main.h"

#include <QTest>
#include <random>

using SettingsRules::Setting;

namespace
{

constexpr int Models[] = { 1, 2, 3, 4 }; // 3: a model of the "any other" row

// A block of `layout` with every field random, the working time included.
SettingsImage randomBlock(std::mt19937 &random, int layout)
{
    std::uniform_int_distribution<quint32> byte(0, 255);
    std::uniform_int_distribution<quint32> word(0, 65535);
    SettingsImage block;
    block.layout = layout;
    for (int offset : SettingsRules::offsetsOf(layout))
        block.set(offset, offset == SettingsMap::OffsetVoltage ? word(random) : byte(random));
    block.set(SettingsMap::OffsetWorkTime, word(random));
    return block;
}

// Blocks that the window shows unchanged, one for each state of the options
// and the SOS choice that the activation list depends on.
QList<SettingsImage> contexts(int layout, int model)
{
    QList<SettingsImage> blocks;
    for (quint32 options = 0; options <= 15; ++options) {
        for (quint32 sos : { 0u, 128u }) {
            SettingsImage block;
            block.layout = layout;
            for (int offset : SettingsRules::offsetsOf(layout))
                block.set(offset, 0);
            block.set(SettingsMap::OffsetOptions, options);
            block.set(SettingsMap::OffsetActivation, sos);
            block = SettingsRules::normalize(block, model);
            if (!blocks.contains(block))
                blocks << block;
        }
    }
    return blocks;
}

QList<quint32> valuesOf(const SettingsRules::Allowed &allowed)
{
    if (!allowed.isRange)
        return allowed.values;
    QList<quint32> values;
    for (quint32 v = allowed.low; v <= allowed.high; ++v)
        values << v;
    return values;
}

SettingsImage withoutWorkTime(SettingsImage image)
{
    image.fields.remove(SettingsMap::OffsetWorkTime);
    return image;
}

} // namespace

class TestSettingsRules : public QObject
{
    Q_OBJECT

private slots:
    void everyAllowedValue_data();
    void everyAllowedValue();
    void normalizeIsIdempotent();
    void windowFileAndCliAgree();
    void leftOutSettingsKeepTheControllersBytes();
};

void TestSettingsRules::everyAllowedValue_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("layout");
    for (const Setting &setting : SettingsRules::settings())
        for (int model : Models)
            for (int layout : { 1, 2 })
                QTest::addRow("%s model %d layout %d", setting.key, model, layout)
                    << QString::fromLatin1(setting.key) << model << layout;
}

void TestSettingsRules::everyAllowedValue()
{
    QFETCH(QString, key);
    QFETCH(int, model);
    QFETCH(int, layout);
    const Setting &setting = *SettingsRules::find(key);
    if (!SettingsRules::existsIn(setting, layout)) {
        // A layout without the setting neither has it nor gains it.
        for (const SettingsImage &block : contexts(layout, model)) {
            QVERIFY(!SettingsRules::has(block, setting));
            QVERIFY(!SettingsRules::has(SettingsRules::normalize(block, model), setting));
        }
        return;
    }
    // The activation list depends on the options and the SOS choice; the
    // other settings allow the same values whatever the rest holds.
    QList<SettingsImage> around = contexts(layout, model);
    if (setting.offset != SettingsMap::OffsetActivation
        && setting.offset != SettingsMap::OffsetOptions)
        around = { around.constFirst() };
    int tried = 0;
    for (const SettingsImage &context : qAsConst(around)) {
        for (quint32 x : valuesOf(SettingsRules::allowed(setting, context, model))) {
            SettingsImage block = context;
            SettingsRules::setValue(&block, setting, x);
            // decode(encode(x)) = x, and the rest of the field as it was.
            QCOMPARE(SettingsRules::value(block, setting), x);
            for (const Setting &other : SettingsRules::settings())
                if (&other != &setting && other.offset == setting.offset)
                    QCOMPARE(
                        SettingsRules::value(block, other), SettingsRules::value(context, other));
            // What the window stores, and nothing to refuse.
            QCOMPARE(SettingsRules::normalize(block, model), block);
            QVERIFY(SettingsRules::validate(block, model).isEmpty());
            // A settings file gives it back.
            SettingsFileData data;
            data.model = model;
            data.image = block;
            data.saved = QDateTime(QDate(2026, 12, 31), QTime(12, 0), Qt::UTC);
            const SettingsFile::ReadResult file
                = SettingsFile::parse(SettingsFile::toJson(data), model);
            QVERIFY2(file.ok, qPrintable(file.error));
            QCOMPARE(SettingsRules::value(file.data.image, setting), x);
            ++tried;
        }
    }
    QVERIFY(tried > 0);
}

void TestSettingsRules::normalizeIsIdempotent()
{
    std::mt19937 random(2026);
    for (int model : Models) {
        for (int layout : { 1, 2 }) {
            for (int i = 0; i < 2000; ++i) {
                const SettingsImage block = randomBlock(random, layout);
                const SettingsImage normal = SettingsRules::normalize(block, model);
                QCOMPARE(SettingsRules::normalize(normal, model), normal);
                QVERIFY(SettingsRules::validate(normal, model).isEmpty());
                // A block as read is an exact file as it is.
                QVERIFY(SettingsRules::validateExact(block).isEmpty());
                // Only the values change, never which settings there are.
                QCOMPARE(normal.fields.keys(), block.fields.keys());
                for (const SettingsRules::Difference &d : SettingsRules::differences(block, normal))
                    QVERIFY(d.inOld && d.inNew);
            }
        }
    }
}

void TestSettingsRules::windowFileAndCliAgree()
{
    AppWindows app([](ControllerLink *, int) -> PortSearch * { return nullptr; });
    MainWindow *window = app.main.get();
    QComboBox *list = window->ui->CBAutoStart;
    std::mt19937 random(1797);
    for (int i = 0; i < 400; ++i) {
        const int layout = i % 2 + 1;
        const SettingsImage block = randomBlock(random, layout);
        const SettingsImage normal = SettingsRules::normalize(block);

        // The window, with nothing chosen in its activation list (as after
        // start): a code without an item then saves as "Do not activate".
        list->setCurrentIndex(-1);
        window->Form->Apply(block);
        SettingsImage shown;
        QVERIFY(window->Form->ToImage(layout, &shown));
        QCOMPARE(shown, withoutWorkTime(normal));
        // The settings document, bound to the controls, holds the same.
        window->Binding->takeEdits();
        for (const Setting *setting : SettingsRules::settingsOf(layout))
            QCOMPARE(SettingsRules::value(window->Document->image(), *setting),
                SettingsRules::value(normal, *setting));

        // quellin-cli's read, and the file it writes read back.
        const SettingsFileData read = Cli::fileOfRead(block, QStringLiteral("BADCFE012AFF"),
            QDateTime(QDate(2026, 12, 31), QTime(12, 0), Qt::UTC));
        QCOMPARE(read.image, normal);
        const SettingsFile::ReadResult file = SettingsFile::parse(SettingsFile::toJson(read));
        QVERIFY2(file.ok, qPrintable(file.error));
        QCOMPARE(file.data.image, normal);
    }
}

void TestSettingsRules::leftOutSettingsKeepTheControllersBytes()
{
    // A layout-2 controller with currents the window cannot show (0) and
    // bytes of its own in unused bits; a layout-1 file changes the voltage.
    SettingsImage controller;
    controller.layout = 2;
    controller.fields = { { 3, 7 }, { 4, 63 }, { 5, 0xF4 }, { 6, 9 }, { 7, 0x89 }, { 8, 125 },
        { 22, 61 }, { 35, 0xF8 }, { 36, 0 }, { 37, 0 }, { 38, 0 } };
    SettingsImage file = SettingsRules::normalize(controller);
    file.layout = 1;
    for (int offset : { 22, 36, 37, 38 })
        file.fields.remove(offset);
    file.set(8, 110);

    QString why;
    const SettingsImage target = Cli::writeTarget(controller, file, &why);
    QVERIFY(why.isEmpty());
    QCOMPARE(target.layout, 2);
    for (int offset : { 36, 37, 38 })
        QCOMPARE(target.value(offset), 0u);
    QVERIFY(!target.has(22));
    // What the write (and so its dry run) changes: the file's settings only.
    QStringList changed;
    for (const SettingsFile::Difference &d : Cli::writeChanges(controller, target))
        changed << d.key;
    QCOMPARE(changed,
        QStringList({ "accelerometer_mode", "accelerometer_threshold", "accelerometer_filter",
            "function1_frequency", "activation", "auto_off_voltage", "options" }));

    // The controller's own bytes as the file: nothing changes at all.
    QCOMPARE(SettingsRules::overlay(controller, controller), withoutWorkTime(controller));
    QVERIFY(
        Cli::writeChanges(controller, SettingsRules::overlay(controller, controller)).isEmpty());

    // A layout-2 file on a layout-1 controller is refused.
    SettingsImage older = withoutWorkTime(controller);
    older.layout = 1;
    for (int offset : { 36, 37, 38 })
        older.fields.remove(offset);
    QVERIFY(Cli::writeTarget(older, controller, &why).isEmpty());
    QVERIFY(!why.isEmpty());
    // ... and diff names its currents, which that controller does not have.
    QStringList missing;
    for (const SettingsFile::Difference &d : Cli::fileDifferences(older, older))
        missing << d.key;
    QCOMPARE(missing, QStringList());
    for (const SettingsFile::Difference &d : Cli::fileDifferences(older, controller))
        if (d.left.isEmpty())
            missing << d.key;
    QCOMPARE(
        missing, QStringList({ "flash_current", "flashlight_current", "position_lamp_current" }));
}

QTEST_MAIN(TestSettingsRules)
#include "tst_settingsrules.moc"
