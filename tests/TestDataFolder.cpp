// Linked into every test: the user's data folder (backups, pending records)
// is the test's own (QStandardPaths test mode) and starts empty, so that no
// test touches a user's backups and none finds a record that an earlier run
// left.
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace
{

void FreshTestDataFolder()
{
    QStandardPaths::setTestModeEnabled(true);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!folder.isEmpty())
        QDir(folder).removeRecursively();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(FreshTestDataFolder)
