// The main window's serial link to the controller: the port, the receive
// buffer, the exact-reply wait, the wake-up check and the idle keep-alive.
// Everything here runs on the GUI thread; the search thread only reads the
// device name and the open state, which are kept thread-safe for it.
#pragma once

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <atomic>

class QSerialPort;
class QTimer;

class SerialLink : public QObject {
    Q_OBJECT
public:
    explicit SerialLink(QObject *parent = nullptr);
    ~SerialLink() override;

    // Port operations ("Active", "Device").
    bool open();                      // opens Device; false when it cannot be opened
    void close();
    bool isActive() const;            // thread-safe
    QString device() const;           // thread-safe
    void setDevice(const QString &name);
    qint64 write(const QByteArray &bytes);
    QSerialPort *port() const { return SdpoSerial1; }
    QTimer *sleepTimer() const { return Tim_Sleep; }

    // Takes every waiting byte from the port into ReceiveBuffer.
    void SdpoSerial1RxData();
    // True as soon as ReceiveBuffer equals `expected`; false after 1000 ms.
    bool WaitForReply(const QByteArray &expected);
    // A pause of CheckLink: runs its full length.
    void WaitForData(int ms);
    // RTS pulse, break, "V"; true when anything was received.
    bool CheckLink();
    // Keep-alive tick of Tim_Sleep.
    void Tim_SleepTimer();

    QByteArray ReceiveBuffer;
    bool LinkChecked = false;

signals:
    void logText(const QString &text);
    // The controller is gone (keep-alive unanswered, port vanished): the
    // owner drops the link.
    void lost();

private:
    QSerialPort *SdpoSerial1;
    QTimer *Tim_Sleep;
    mutable QMutex deviceLock;
    QString deviceName;
    std::atomic<bool> active{false};
};
