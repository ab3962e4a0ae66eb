// Linked into every test: the user's data folder (backups, pending records)
// is a fresh temporary folder of the test's own (XDG_DATA_HOME), removed when
// the test ends, so that no test touches a user's backups and none finds a
// record that another run left. A test may still point XDG_DATA_HOME
// elsewhere.
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

namespace
{

void FreshTestDataFolder()
{
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/quellin-test-data-XXXXXX"));
    if (folder.isValid())
        qputenv("XDG_DATA_HOME", QFile::encodeName(folder.path()));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(FreshTestDataFolder)
