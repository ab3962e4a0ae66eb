#include "ControllerIdentity.h"

#include "MemoryProtocol.h"
#include "Messages.h"
#include "ModelTable.h"
#include "SerialLink.h"

#include <QChar>
#include <QTimer>

ControllerIdentity::ControllerIdentity(
    MemoryProtocol &protocol, SerialLink &link, IdentityHost &host, QObject *parent)
    : QObject(parent)
    , protocol(protocol)
    , link(link)
    , host(host)
{
}

bool ControllerIdentity::FindSettingsBlock()
{
    int lastVersion = 0;
    const int start = host.waitProgress();
    // The block stands at address 0 or 1 only.
    for (int address = 0; address <= 1; ++address) {
        host.setWaitProgress(start + (100 - start) * address / 512);
        quint32 v = 0;
        if (!protocol.ReadMemory(address, v, 1)) {
            host.ShowError(Messages::text(Msg::ErrorReadFromController));
            host.DropLink();
            return false;
        }
        if (v == Marker) {
            if (!protocol.ReadMemory(address + 1, v, 1)) {
                // Treated as a failed marker read: a link that cannot read
                // its version byte is not usable, and the user must know.
                emit logText(QStringLiteral("Error read"));
                host.ShowError(Messages::text(Msg::ErrorReadFromController));
                host.DropLink();
                return false;
            }
            lastVersion = int(v & 0xFF);
            if (v == 1 || v == 2) {
                SettingsBase = quint16(address);
                SettingsVersion = quint8(v);
                return true;
            }
        }
        if (host.applicationTerminating() || !host.waitWindowVisible())
            break;
    }
    refuse(lastVersion);
    return false;
}

void ControllerIdentity::refuse(int lastVersion)
{
    host.ShowError(Messages::format(Msg::NotSupported, lastVersion));
    // Unlike a lost link, the search thread stays idle: the refused
    // controller must not be connected again until the program restarts.
    host.setWindowTitle(ModelTitle());
    link.sleepTimer()->stop();
    link.close();
    link.setDevice(QString());
    link.LinkChecked = false;
    SettingsVersion = 0;
    protocol.CurrentAddress = -1;
}

QString ControllerIdentity::ReadSerialNumber()
{
    QString result;
    host.setWaitProgress(0);
    host.showWaitWindow();
    for (int address = 14; address <= 18; address += 2) {
        quint32 v = 0;
        if (!protocol.ReadIdMemory(address, v, 2))
            return result;
        result += QChar((v >> 8) & 0xFF);
        result += QChar(v & 0xFF);
        host.setWaitProgress(host.waitProgress() + 1);
    }
    for (int address = 21; address <= 23; ++address) {
        quint32 v = 0;
        if (!protocol.ReadIdMemory(address, v, 1))
            return result;
        result += QString::number(v, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        host.setWaitProgress(host.waitProgress() + 1);
    }
    return result;
}
