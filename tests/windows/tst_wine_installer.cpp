// The installer under Wine, silent as administrators deploy it: into a fresh
// prefix, per user, where the user's programs go, with its Start-menu and
// "Apps & features" entries; the installed quellin-cli.exe runs; the silent
// uninstall removes all it installed and leaves the user's backups alone.
#include "WaitUntil.h"
#include "WineRig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

class TestWineInstaller : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void silentInstallAndUninstall();

private:
    WineRig wine;
};

void TestWineInstaller::initTestCase()
{
    QVERIFY2(!WineRig::installerFile().isEmpty(),
        qPrintable(QStringLiteral("no installer in QUELLIN_WINDOWS_DIST='%1' (tools/windows.sh "
                                  "makes it)")
                       .arg(WineRig::distFolder())));
    QVERIFY2(wine.prepare(false), qPrintable(wine.error()));
}

void TestWineInstaller::silentInstallAndUninstall()
{
    const QString folder = wine.localAppData() + QStringLiteral("/Programs/Quellin Configurator");
    const QString startMenu = wine.appData()
        + QStringLiteral("/Microsoft/Windows/Start Menu/Programs/Quellin Configurator.lnk");
    const QString key = QStringLiteral(
        "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QuellinConfigurator");

    const WineRun install = wine.run(
        WineRig::windowsPath(WineRig::installerFile()), { QStringLiteral("/S") }, "none", 300000);
    QVERIFY2(install.finished && install.exitCode == 0, install.describe().constData());
    for (const char *file : { "quellin-configurator.exe", "quellin-cli.exe", "Qt6Core.dll",
             "platforms/qwindows.dll", "uninstall.exe" })
        QVERIFY2(QFileInfo(folder + QLatin1Char('/') + QLatin1String(file)).isFile(), file);
    QVERIFY(QFileInfo::exists(startMenu));
    // The desktop shortcut is a choice, off unless taken.
    QVERIFY(!QFileInfo::exists(
        wine.driveC(QStringLiteral("users/Public/Desktop/Quellin Configurator.lnk"))));
    const WineRun entry = wine.tool({ QStringLiteral("wine64"), QStringLiteral("reg"),
        QStringLiteral("query"), key, QStringLiteral("/v"), QStringLiteral("DisplayVersion") });
    QVERIFY2(entry.out.contains(QUELLIN_VERSION), entry.describe().constData());

    const WineRun version
        = wine.run(WineRig::windowsPath(folder + QStringLiteral("/quellin-cli.exe")),
            { QStringLiteral("--version") }, "none");
    QVERIFY2(version.finished && version.exitCode == 0, version.describe().constData());
    QCOMPARE(version.out.trimmed(), QByteArray("quellin-cli " QUELLIN_VERSION));

    // A backup of the user's, as the programs keep them.
    const QString backups = wine.appData() + QStringLiteral("/quellin-configurator/backups/QL1");
    QVERIFY(QDir().mkpath(backups));
    QFile backup(backups + QStringLiteral("/1_20270101T000000Z.json"));
    QVERIFY(backup.open(QIODevice::WriteOnly));
    backup.write("{}");
    backup.close();

    const WineRun uninstall
        = wine.run(WineRig::windowsPath(folder + QStringLiteral("/uninstall.exe")),
            { QStringLiteral("/S") }, "none", 300000);
    QVERIFY2(uninstall.finished && uninstall.exitCode == 0, uninstall.describe().constData());
    // The uninstaller goes on in a copy of itself, which removes the folder last.
    QVERIFY2(TestSupport::waitUntil([&] { return !QFileInfo::exists(folder); }, 120000),
        qPrintable(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(", ")));
    QVERIFY(!QFileInfo::exists(startMenu));
    const WineRun gone = wine.tool(
        { QStringLiteral("wine64"), QStringLiteral("reg"), QStringLiteral("query"), key });
    QVERIFY2(gone.exitCode != 0, gone.describe().constData());
    QVERIFY(QFileInfo(backup.fileName()).isFile());
}

QTEST_GUILESS_MAIN(TestWineInstaller)
#include "tst_wine_installer.moc"
