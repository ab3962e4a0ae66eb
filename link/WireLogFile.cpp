/*
 * Writes each entry as one line to an unbuffered file and stops writing after the first failure,
 * whose error text it keeps.
 */
#include "WireLogFile.h"

#include <QMutexLocker>

bool WireLogFile::open(const QString &path, QString *error)
{
    QMutexLocker locked(&lock);
    file.setFileName(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        *error = file.errorString();
        return false;
    }
    return true;
}

void WireLogFile::take(const WireLog::Entry &entry)
{
    // Formatted before locking, so other threads wait only for the write.
    const QByteArray text = WireLog::line(entry) + '\n';
    QMutexLocker locked(&lock);
    if (!file.isOpen() || !failed.isEmpty())
        return;
    if (file.write(text) != text.size())
        failed = file.errorString();
}

QString WireLogFile::writeError() const
{
    QMutexLocker locked(&lock);
    return failed;
}
