// Records the host's writes to one file descriptor as the system call sees
// them: when, and how many bytes. This shows the pacing of what the host
// sends even when the simulator's thread is late to read and sees several
// writes as one piece. POSIX test support: it wraps the C library's write().
#pragma once

#include <QByteArray>
#include <QList>

namespace HostWrites
{

struct Write {
    qint64 ns; // steady clock
    QByteArray bytes;
};

// Starts recording the writes to `fd` (-1 stops), forgetting earlier ones.
void tap(int fd);
QList<Write> writes();

} // namespace HostWrites
