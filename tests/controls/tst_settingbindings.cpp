// Every setting through its binding and back, on the real main window, in
// each layout: a value put into the setting's controls is the value taken
// from them, reaches the settings document, and marks the setting as
// differing from the controller until the controller's value is put back.
#include "AppWindows.h"
#include "DifferenceMarkers.h"
#include "SettingBindings.h"
#include "SettingsBinding.h"
#include "SettingsDocument.h"
#include "SettingsForm.h"
#include "SettingsRules.h"
#include "WindowTexts.h"

#include <QLabel>
#include <QTest>

namespace
{

// Blocks the window shows unchanged, one for each state of the options and
// the SOS choice when the setting's allowed values depend on them.
QList<SettingsImage> contexts(const SettingsRules::Setting &setting, int layout)
{
    QList<SettingsImage> blocks;
    const bool shaped = !SettingsRules::shapers(setting).isEmpty();
    for (quint32 options = 0; options <= (shaped ? 15u : 0u); ++options) {
        for (quint32 sos : { 0u, 128u }) {
            SettingsImage block;
            block.layout = layout;
            for (int offset : SettingsRules::offsetsOf(layout))
                block.set(offset, 0);
            block.set(SettingsMap::OffsetOptions, options);
            block.set(SettingsMap::OffsetActivation, shaped ? sos : 0u);
            block = SettingsRules::normalize(block);
            if (!blocks.contains(block))
                blocks << block;
        }
    }
    return blocks;
}

// Every value of a list; the ends and a few inner values of a range.
QList<quint32> samples(const SettingsRules::Allowed &allowed)
{
    if (!allowed.isRange)
        return allowed.values;
    QList<quint32> values;
    for (quint32 v : { allowed.low, allowed.low + 1, (allowed.low + allowed.high) / 2,
             allowed.high - 1, allowed.high })
        if (v >= allowed.low && v <= allowed.high && !values.contains(v))
            values << v;
    return values;
}

} // namespace

class TestSettingBindings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { WindowTexts::useBuiltInLanguage(QStringLiteral("en")); }
    void everySettingThroughItsBinding_data();
    void everySettingThroughItsBinding();
};

void TestSettingBindings::everySettingThroughItsBinding_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("layout");
    for (int layout : { 1, 2 })
        for (const SettingsRules::Setting *setting : SettingsRules::settingsOf(layout))
            QTest::addRow("%s layout %d", setting->key, layout)
                << QString::fromLatin1(setting->key) << layout;
}

void TestSettingBindings::everySettingThroughItsBinding()
{
    QFETCH(QString, key);
    QFETCH(int, layout);
    AppWindows app([](ControllerLink *, int) -> PortSearch * { return nullptr; });
    MainWindow *window = app.main.get();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));

    const SettingBinding *binding = nullptr;
    for (const SettingBinding &each : window->Binding->bindings())
        if (each.key() == key)
            binding = &each;
    QVERIFY(binding);
    const SettingsRules::Setting &setting = *binding->setting;
    QVERIFY(!binding->caption(window->ControllerModel).isEmpty());
    QVERIFY(!binding->controls.isEmpty());
    QVERIFY(binding->anchor && window->isAncestorOf(binding->anchor));

    for (const SettingsImage &context : contexts(setting, layout)) {
        window->Binding->show(context, SettingsDocument::Origin::Controller);
        window->Document->setController(context);
        const quint32 held = SettingsRules::value(context, setting);
        quint32 taken = 0;
        QVERIFY(binding->take(&taken));
        QCOMPARE(taken, held);

        // One value after the other, so that a change that reaches only some
        // of the setting's controls (the voltage's text alone) counts too.
        for (quint32 value : samples(SettingsRules::allowed(setting, context))) {
            binding->put(value);
            QVERIFY(binding->take(&taken));
            QCOMPARE(taken, value);
            QTRY_COMPARE(SettingsRules::value(window->Document->image(), setting), value);
            if (value != held) {
                QTRY_VERIFY(window->Differences->differing().contains(key));
                QVERIFY(window->Differences->markerOf(key));
            } else {
                QTRY_VERIFY(!window->Differences->differing().contains(key));
            }
        }
        binding->put(held);
        QTRY_VERIFY(!window->Differences->differing().contains(key));
        QCOMPARE(SettingsRules::value(window->Document->image(), setting), held);
    }
}

QTEST_MAIN(TestSettingBindings)
#include "tst_settingbindings.moc"
