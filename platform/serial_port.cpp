#include "platform/serial_port.h"

#include "platform/platform_error.h"
#include "platform/settings.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>

namespace velna::platform {

namespace {

// Unix98 pseudo-terminal slaves have the device majors 136 to 143.
bool isPseudoTerminal(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) {
        return false;
    }
    const unsigned int deviceMajor = major(status.st_rdev);
    return deviceMajor >= 136 && deviceMajor <= 143;
}

// QSerialPort takes a bare name ("ttyUSB0") as a device in /dev.
QString systemLocation(const QString& portName) {
    return portName.startsWith(QLatin1Char('/')) ? portName : QStringLiteral("/dev/") + portName;
}

} // namespace

SerialPort::SerialPort(QObject* parent) : QObject(parent) {
    silence_.setSingleShot(true);
    silence_.setTimerType(Qt::PreciseTimer); // a coarse timer may end a delivery 5% early
    connect(&silence_, &QTimer::timeout, this, &SerialPort::deliver);
    connect(&port_, &QSerialPort::readyRead, this, &SerialPort::readArrived);
    // A device that goes away (an adapter pulled out) would otherwise keep signalling.
    connect(&port_, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        if (error == QSerialPort::ResourceError) {
            StopComm();
        }
    });
}

SerialPort::~SerialPort() = default;

void SerialPort::StartComm() {
    if (port_.isOpen()) {
        throw PlatformError("This serial port already opened");
    }
    port_.setPortName(Settings().devicePathFor(commName_));
    if (!port_.open(QIODevice::ReadWrite)) {
        throw openError(port_.errorString());
    }
    errno = 0;
    if (!applyLine()) {
        const int lineErrno = errno;
        const QString reason = port_.error() != QSerialPort::NoError ? port_.errorString()
                               : lineErrno != 0 ? QString::fromLocal8Bit(std::strerror(lineErrno))
                                                : QStringLiteral("The line settings were refused");
        port_.close();
        throw openError(reason);
    }
    pending_.clear();
}

// The first line is the component's own message; the second says which device was tried and
// why it failed, which on Linux is mostly a missing device or one the user may not open.
PlatformError SerialPort::openError(const QString& reason) const {
    const QString text = QStringLiteral("Error opening serial port\n%1: %2")
                             .arg(systemLocation(port_.portName()), reason);
    return PlatformError(text.toStdString());
}

// QSerialPort's software flow control switches both directions (and IXANY) together; the
// main window wants it on input only, so the flow and parity bits are set on the termios.
bool SerialPort::applyLine() {
    const int fd = static_cast<int>(port_.handle());
    if (!port_.setBaudRate(line_.baudRate) || !port_.setFlowControl(QSerialPort::NoFlowControl)) {
        return false;
    }
    // The pseudo-terminal driver forces 8N1 whatever is asked; a pty carries no line format,
    // so its refusal is no reason to fail (the simulated module and the tests run on one).
    const bool formatTaken = port_.setDataBits(line_.dataBits) && port_.setParity(line_.parity) &&
                             port_.setStopBits(line_.stopBits);
    if (!formatTaken && !isPseudoTerminal(fd)) {
        return false;
    }
    termios attributes{};
    if (tcgetattr(fd, &attributes) != 0) {
        return false;
    }
    attributes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | IGNPAR | PARMRK);
    if (line_.xonXoffInput) {
        attributes.c_iflag |= IXOFF;
    }
    if (line_.xonXoffOutput) {
        attributes.c_iflag |= IXON;
    }
    if (line_.parity != QSerialPort::NoParity) {
        attributes.c_iflag |= INPCK;
    }
    attributes.c_cc[VSTART] = 0x11;
    attributes.c_cc[VSTOP] = 0x13;
    if (tcsetattr(fd, TCSANOW, &attributes) != 0) {
        return false;
    }
    // A pseudo-terminal or a three-wire adapter has no modem lines; that is no reason to fail.
    port_.setDataTerminalReady(line_.dtrOn);
    port_.setRequestToSend(line_.rtsOn);
    port_.clearError();
    return true;
}

void SerialPort::StopComm() {
    silence_.stop();
    pending_.clear();
    if (port_.isOpen()) {
        port_.close();
    }
}

void SerialPort::WriteCommData(const void* bytes, qsizetype length) {
    if (port_.isOpen() && length > 0) {
        port_.write(static_cast<const char*>(bytes), length);
    }
}

void SerialPort::readArrived() {
    while (port_.bytesAvailable() > 0) {
        const qsizetype room = MaxDelivery - pending_.size();
        pending_.append(port_.read(room));
        if (pending_.size() >= MaxDelivery) {
            deliver();
        }
    }
    silence_.start(line_.readIntervalMs);
}

void SerialPort::deliver() {
    silence_.stop();
    if (pending_.isEmpty()) {
        return;
    }
    const QByteArray delivery = std::move(pending_);
    pending_.clear();
    emit OnReceiveData(delivery.constData(), static_cast<quint16>(delivery.size()));
}

} // namespace velna::platform
