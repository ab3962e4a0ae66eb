// Runs a test in a fresh, empty working directory and goes back to the
// previous one when it ends, also when it fails.
#pragma once

#include <QString>
#include <QTemporaryDir>

class TemporaryWorkingDirectory
{
public:
    TemporaryWorkingDirectory();
    ~TemporaryWorkingDirectory();
    TemporaryWorkingDirectory(const TemporaryWorkingDirectory &) = delete;
    TemporaryWorkingDirectory &operator=(const TemporaryWorkingDirectory &) = delete;

    // The directory exists and is the working directory now.
    bool isValid() const;
    // A path inside the directory.
    QString path(const QString &relative) const;

private:
    QTemporaryDir dir;
    QString previous;
};
