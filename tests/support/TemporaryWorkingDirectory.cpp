/*
 * Moves the process into a temporary directory and back, by constructor and destructor.
 */
#include "TemporaryWorkingDirectory.h"

#include <QDir>

TemporaryWorkingDirectory::TemporaryWorkingDirectory()
    : previous(QDir::currentPath())
{
    QDir::setCurrent(dir.path());
}

TemporaryWorkingDirectory::~TemporaryWorkingDirectory()
{
    QDir::setCurrent(previous);
}

bool TemporaryWorkingDirectory::isValid() const
{
    // Compared in canonical form, since the temporary path may run through a symbolic link.
    return dir.isValid() && QDir::currentPath() == QDir(dir.path()).canonicalPath();
}

QString TemporaryWorkingDirectory::path(const QString &relative) const
{
    return dir.filePath(relative);
}
