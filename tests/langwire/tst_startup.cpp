// The start-up language of the real main window, from the system locale.
// Qt reads the locale from the environment (LC_ALL, LANG) once, when the
// application starts, so ctest runs this test once per locale: the variable
// QUELLIN_TEST_LOCALE names the locale of the run and picks its expectations.
#include "LangWire.h"
#include "Messages.h"

#include <QCoreApplication>
#include <QLocale>

namespace
{

struct StartupCase {
    const char *locale;
    int index; // the language chosen, -1 for none
    const char *title;
    const char *saveCaption;
    const char *languageCaption;
    const char *writeOk;
    const char *cancel; // Qt's own dialog button
    const char *workTime;
    const char *doNotActivate;
    const char *off;
};

const StartupCase startupCases[] = {
    { "de_DE", German, "Quellin Konfigurator LX-710 v1.1", "Schreib auf", "Die Sprache", "OK",
        "Abbrechen", "Die Arbeitszeit: 0 stunden, 0 minuten", "Lass nicht an", "Ausgeschaltet" },
    // "de_AT" itself is no language of ours; its language code "de" is.
    { "de_AT", German, "Quellin Konfigurator LX-710 v1.1", "Schreib auf", "Die Sprache", "OK",
        "Abbrechen", "Die Arbeitszeit: 0 stunden, 0 minuten", "Lass nicht an", "Ausgeschaltet" },
    // English is applied like any other language: its catalog says "OK".
    { "en_US", English, "Quellin Configurator LX-710 v1.1", "Save", "Language:", "OK", "Cancel",
        "Working time: 0 hours, 0 minutes", "Do not activate", "Off" },
    // Italian has a catalog, but no item of the language box leads to it.
    // With no language applied the working time keeps its design caption.
    { "it_IT", -1, "Quellin Configurator LX-710 v1.1", "Save", "Language:", "Write OK", "Cancel",
        "Working time", "Do not activate", "Off" },
    { "ja_JP", -1, "Quellin Configurator LX-710 v1.1", "Save", "Language:", "Write OK", "Cancel",
        "Working time", "Do not activate", "Off" },
};

} // namespace

class TestStartupLanguage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void languageOfTheSystem();

private:
    const StartupCase *expected = nullptr;
};

void TestStartupLanguage::initTestCase()
{
    const QString locale = qEnvironmentVariable("QUELLIN_TEST_LOCALE");
    QVERIFY2(!locale.isEmpty(), "QUELLIN_TEST_LOCALE names the locale of this run (see ctest)");
    // The environment did reach Qt's system locale.
    QCOMPARE(QLocale::system().name(), locale);
    for (const StartupCase &c : startupCases) {
        if (locale == QLatin1String(c.locale))
            expected = &c;
    }
    QVERIFY2(expected, qPrintable(QStringLiteral("no expectations for ") + locale));
}

void TestStartupLanguage::languageOfTheSystem()
{
    AppWindows app;
    MainWindow *window = app.main.get();
    Ui::MainWindow *ui = window->ui.get();

    QCOMPARE(ui->CBLang->currentIndex(), expected->index);
    // Five languages, Italian not among them; the German catalog does not
    // translate their names, so they stay English in every case here.
    QCOMPARE(itemTexts(ui->CBLang),
        QStringList({ QStringLiteral("English"), QStringLiteral("French"), QStringLiteral("Polish"),
            QStringLiteral("Spanish"), QStringLiteral("German") }));

    QCOMPARE(window->windowTitle(), QString::fromUtf8(expected->title));
    QCOMPARE(plain(ui->BWrite->text()), QString::fromUtf8(expected->saveCaption));
    QCOMPARE(plain(ui->LLang->text()), QString::fromUtf8(expected->languageCaption));
    QCOMPARE(Messages::text(Msg::WriteOk), QString::fromUtf8(expected->writeOk));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"),
        QString::fromUtf8(expected->cancel));
    // The texts the program builds, in the same language.
    QCOMPARE(plain(ui->LWorkTime->text()), QString::fromUtf8(expected->workTime));
    QCOMPARE(ui->CBAutoStart->itemText(0), QString::fromUtf8(expected->doNotActivate));
    QCOMPARE(plain(ui->LValueG->text()), QString::fromUtf8(expected->off));

    // Showing the window does not bring the design texts back.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCoreApplication::processEvents();
    QCOMPARE(plain(ui->BWrite->text()), QString::fromUtf8(expected->saveCaption));
}

QTEST_MAIN(TestStartupLanguage)
#include "tst_startup.moc"
