#pragma once

#include "platform/platform_error.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>
#include <cstdint>

namespace velna::platform {

// The line a window opens its port with. The defaults are the main window's: 9600 baud, 8E1
// with parity checking, XON/XOFF on input only, DTR and RTS on, 100 ms read interval.
struct SerialLineSettings {
    qint32 baudRate = 9600;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::Parity parity = QSerialPort::EvenParity;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    // XON/XOFF on input: the driver sends XOFF (0x13) / XON (0x11) when its buffer fills and
    // drains. On output: received XON/XOFF pause our sending and are taken off the data, so
    // it must stay off where the peer sends binary frames.
    bool xonXoffInput = true;
    bool xonXoffOutput = false;
    bool dtrOn = true;
    bool rtsOn = true;
    // A delivery ends once the line has been silent this long.
    int readIntervalMs = 100;
};

// The serial component of a window, on QSerialPort, on the user-interface thread.
//
// CommName is "COM1" .. "COM6", mapped to a device through the [serial] settings, or a full
// device path. OnReceiveData comes once per delivery: whatever arrived until the line was
// silent for the read interval (a timer restarted on every arrival). Its Buffer is valid only
// during the notification; connect directly. A delivery never exceeds 65,535 bytes, so that
// BufferLength holds it; a line that never falls silent is delivered in pieces of that size.
class SerialPort : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype MaxDelivery = 65535;

    explicit SerialPort(QObject* parent = nullptr);
    ~SerialPort() override;

    QString CommName() const { return commName_; }
    void setCommName(const QString& name) { commName_ = name; }
    const SerialLineSettings& lineSettings() const { return line_; }
    void setLineSettings(const SerialLineSettings& line) { line_ = line; }

    // Opens the port with the line settings. Raises PlatformError "This serial port already
    // opened" when this component has it open, "Error opening serial port" when it will not
    // open or take the line settings, with "<device>: <system's reason>" on a second line. DTR/RTS
    // calls that the device refuses (a pseudo-terminal refuses them) are not an error.
    void StartComm();
    // Closes the port; bytes of an unfinished delivery are dropped.
    void StopComm();
    bool isOpen() const { return port_.isOpen(); }
    // Bytes of a delivery have arrived and the line has not yet been silent for the read
    // interval since.
    bool receiving() const { return !pending_.isEmpty() || port_.bytesAvailable() > 0; }
    // Queues the bytes for sending; dropped without a word while the port is closed.
    void WriteCommData(const void* bytes, qsizetype length);

signals:
    void OnReceiveData(const char* Buffer, quint16 BufferLength);

private:
    void readArrived();
    void deliver();
    bool applyLine();
    PlatformError openError(const QString& reason) const;

    QSerialPort port_;
    QTimer silence_;
    QString commName_ = QStringLiteral("COM1");
    SerialLineSettings line_;
    QByteArray pending_;
};

} // namespace velna::platform
