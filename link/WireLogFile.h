// The wire log (WireLog) into a file, one line per entry, each written out
// at once: quellin-cli --wire-log FILE. What was logged before a crash stays.
#pragma once

#include "WireLog.h"

#include <QFile>
#include <QMutex>

class WireLogFile : public WireLog::Sink
{
public:
    // Creates or empties `path`; false with *error when it cannot.
    bool open(const QString &path, QString *error);
    void take(const WireLog::Entry &entry) override;
    // The first write that failed, if any (a full disk).
    QString writeError() const;

private:
    mutable QMutex lock;
    QFile file;
    QString failed;
};
