/*
 * Picks the port class for a name from a registry of prefixes guarded by a mutex. kindFor does the
 * matching, and create, kindOf, isLocal and identityOf all rest on it: registered prefixes come
 * first, then the built-in network kind, else an empty Kind, which means a serial port of this
 * computer.
 */
#include "LinkPorts.h"

#include "LocalSerialPort.h"
#include "Rfc2217Port.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <algorithm>

namespace
{

struct Kind {
    QString prefix;
    LinkPorts::Maker maker;
    LinkPorts::Identifier identify;
};

QMutex kindsLock;
QList<Kind> &kinds()
{
    static QList<Kind> registered;
    return registered;
}

Kind kindFor(const QString &name)
{
    {
        QMutexLocker lock(&kindsLock);
        // Matched case-sensitively in order of registration: with "sim" registered before "sim2",
        // the name "sim2:1" goes to "sim". The Kind is returned as a copy, so its functions run
        // after the lock is released.
        for (const Kind &k : qAsConst(kinds()))
            if (name.startsWith(k.prefix))
                return k;
    }
    // Built in: ports on other computers.
    if (name.startsWith(Rfc2217Port::prefix(), Qt::CaseInsensitive))
        return Kind { Rfc2217Port::prefix(), [] { return std::make_unique<Rfc2217Port>(); }, {} };
    return {};
}

} // namespace

namespace LinkPorts
{

std::unique_ptr<LinkPort> create(const QString &name)
{
    if (const Maker maker = kindFor(name).maker)
        return maker();
    return std::make_unique<LocalSerialPort>();
}

void addKind(const QString &prefix, Maker maker, Identifier identify)
{
    // Called before the lock is taken, as removeKind locks the same non-recursive mutex.
    removeKind(prefix);
    QMutexLocker lock(&kindsLock);
    kinds().append(Kind { prefix, std::move(maker), std::move(identify) });
}

void removeKind(const QString &prefix)
{
    QMutexLocker lock(&kindsLock);
    kinds().erase(std::remove_if(kinds().begin(), kinds().end(),
                      [&](const Kind &k) { return k.prefix == prefix; }),
        kinds().end());
}

QString kindOf(const QString &name)
{
    return kindFor(name).prefix;
}

bool isLocal(const QString &name)
{
    return kindOf(name).isEmpty();
}

QString identityOf(const QString &name)
{
    // Asked outside the lock: a kind may take locks of its own.
    const Kind kind = kindFor(name);
    return kind.identify ? kind.identify(name) : name;
}

} // namespace LinkPorts
