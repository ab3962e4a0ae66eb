/*
 * Each call is passed to the real write() first; if it succeeds on the tapped descriptor, the time
 * and the bytes are appended to a list. tap() chooses the descriptor and empties that list, and
 * writes() returns a copy. One mutex guards the list, since the writer and the reader may be
 * different threads.
 */
#include "HostWrites.h"

#include <atomic>
#include <chrono>
#include <dlfcn.h>
#include <mutex>
#include <unistd.h>

namespace
{

std::atomic<int> tappedFd { -1 };
std::mutex lock;
QList<HostWrites::Write> &recorded()
{
    static QList<HostWrites::Write> list;
    return list;
}

} // namespace

// Replaces the C library's write() for this test program; everything still
// goes through the real one.
extern "C" ssize_t write(int fd, const void *buf, size_t count)
{
    using RealWrite = ssize_t (*)(int, const void *, size_t);
    static const RealWrite real = reinterpret_cast<RealWrite>(dlsym(RTLD_NEXT, "write"));
    const ssize_t n = real(fd, buf, count);
    if (n > 0 && fd == tappedFd.load()) {
        const qint64 ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch())
                              .count();
        std::lock_guard<std::mutex> guard(lock);
        // Takes n bytes, not count: after a short write only the accepted part is recorded.
        recorded().append({ ns, QByteArray(static_cast<const char *>(buf), qsizetype(n)) });
    }
    return n;
}

namespace HostWrites
{

void tap(int fd)
{
    std::lock_guard<std::mutex> guard(lock);
    recorded().clear();
    tappedFd = fd;
}

QList<Write> writes()
{
    std::lock_guard<std::mutex> guard(lock);
    return recorded();
}

} // namespace HostWrites
