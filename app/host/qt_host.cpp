/*
 * Qt-side adapters that the core machines are written against: message boxes, a UDP port, host
 * lookup, a serial link, timers keyed by id, a clock, and a table of modal windows keyed by id.
 * Each turns core values (UTF-8 string_views, byte spans, int ids) into Qt calls. Platform
 * exceptions are caught and returned as HostError text, so failures reach the core as values.
 * Modal results and dialog codes are mapped both ways, so a result given to done() comes back
 * unchanged from runModal.
 */
#include "app/host/qt_host.h"

#include "platform/datagram_socket.h"
#include "platform/dialogs.h"
#include "platform/host_address.h"
#include "platform/pause.h"
#include "platform/platform_error.h"
#include "platform/serial_port.h"

#include <QDateTime>
#include <QDialog>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QTimer>

namespace velna::app {

// The length is passed explicitly because a string_view need not be NUL-terminated.
QString FromCore(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void ShowBox(BoxKind kind, const QString& text, const QString& title) {
    auto& dialogs = platform::dialogs();
    switch (kind) {
    case BoxKind::Plain:
        dialogs.plain(text);
        break;
    case BoxKind::Box:
        dialogs.box(text);
        break;
    case BoxKind::Warning:
        dialogs.warning(text);
        break;
    case BoxKind::Information:
        dialogs.information(text);
        break;
    case BoxKind::Titled:
        dialogs.titled(title, text);
        break;
    case BoxKind::Error:
        dialogs.error(text);
        break;
    // None shows nothing at all.
    case BoxKind::None:
        break;
    }
}

void QtBoxes::showBox(BoxKind kind, std::string_view text, std::string_view title) {
    // The title is converted for every kind but used only by Titled.
    ShowBox(kind, FromCore(text), FromCore(title));
}

bool QtBoxes::askOkCancel(std::string_view title, std::string_view text) {
    return platform::dialogs().question(FromCore(title), FromCore(text));
}

void QtDatagramPort::broadcastDatagram(std::uint16_t port, std::span<const std::uint8_t> bytes) {
    socket_.BroadcastDatagram(bytes.data(), static_cast<qsizetype>(bytes.size()), port);
}

HostError QtDatagramPort::sendDatagram(std::string_view remoteHost, std::uint16_t remotePort,
                                       std::span<const std::uint8_t> bytes) {
    try {
        // The remote host and port are set on the socket itself before the send.
        socket_.setRemoteHost(FromCore(remoteHost));
        socket_.setRemotePort(remotePort);
        socket_.SendDatagram(bytes.data(), static_cast<qsizetype>(bytes.size()));
    } catch (const platform::PlatformError& error) {
        return std::string(error.what());
    }
    // nullopt signals success; on failure the platform error text is returned instead.
    return std::nullopt;
}

LookedUpHost QtHostLookup::lookUpIPv4(std::string_view host) {
    try {
        // Gives the address text with no error, or an empty address with the error text.
        return {platform::ResolveIPv4(FromCore(host)).toString().toStdString(), std::nullopt};
    } catch (const platform::PlatformError& error) {
        return {{}, std::string(error.what())};
    }
}

bool QtDatagramPort::isBroadcastAddress(std::span<const std::uint8_t, 4> address) {
    // The first byte is the most significant, so 192,168,1,255 becomes 0xC0A801FF.
    const QHostAddress target((quint32{address[0]} << 24) | (quint32{address[1]} << 16) |
                              (quint32{address[2]} << 8) | quint32{address[3]});
    // The limited broadcast address counts whatever adapters exist.
    if (target == QHostAddress(QHostAddress::Broadcast))
        return true;
    // Asked once per read or write, so the adapters are listed as they are at that moment.
    for (const QNetworkInterface& adapter : QNetworkInterface::allInterfaces())
        for (const QNetworkAddressEntry& entry : adapter.addressEntries())
            if (!entry.broadcast().isNull() && entry.broadcast() == target)
                return true;
    return false;
}

HostError QtSerialLink::openSerialPort(std::string_view commName) {
    try {
        port_.setCommName(FromCore(commName));
        port_.StartComm();
    } catch (const platform::PlatformError& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

void QtSerialLink::writeSerial(std::span<const std::uint8_t> bytes) {
    port_.WriteCommData(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

void QtSerialLink::closeSerialPort() {
    port_.StopComm();
}

bool QtSerialLink::receiving() const {
    return port_.receiving();
}

QTimer* QtTimers::timer(int id) {
    // Timers are made on first use and then reused; none is ever removed, and each is owned by
    // parent_.
    auto found = timers_.find(id);
    if (found != timers_.end())
        return found->second;
    auto* made = new QTimer(parent_);
    // The machines count their intervals in ticks: coarse timers would drift by up to 5 %.
    made->setTimerType(Qt::PreciseTimer);
    // The connection's context is parent_, so ticks stop once parent_ is destroyed; the lambda
    // carries the timer's id back to onTick_.
    QObject::connect(made, &QTimer::timeout, parent_, [this, id] { onTick_(id); });
    timers_.emplace(id, made);
    return made;
}

void QtTimers::startTimer(int id, int intervalMs) {
    // Starting a running QTimer restarts it with the new interval.
    timer(id)->start(intervalMs);
}

void QtTimers::stopTimer(int id) {
    // Stopping an id that was never started creates a stopped timer for it.
    timer(id)->stop();
}

void QtClock::pause(int ms) {
    platform::Pause(ms);
}

std::uint64_t QtClock::calendarSeconds() {
    return static_cast<std::uint64_t>(QDateTime::currentSecsSinceEpoch());
}

namespace {
// These sit above Rejected (0) and Accepted (1), so every result has its own code.
constexpr int CancelCode = 2;
constexpr int YesCode = 3;
constexpr int NoCode = 4;
} // namespace

int DialogCode(ModalResult result) {
    switch (result) {
    case ModalResult::None:
        return QDialog::Rejected;
    case ModalResult::Ok:
        return QDialog::Accepted;
    case ModalResult::Cancel:
        return CancelCode;
    case ModalResult::Yes:
        return YesCode;
    case ModalResult::No:
        return NoCode;
    }
    // Reached only for a value outside the enumerators.
    return QDialog::Rejected;
}

ModalResult ModalResultOf(int code) {
    switch (code) {
    case QDialog::Accepted:
        return ModalResult::Ok;
    case CancelCode:
        return ModalResult::Cancel;
    case YesCode:
        return ModalResult::Yes;
    case NoCode:
        return ModalResult::No;
    default:
        // Rejected and any unknown code become None, so None survives a round trip through
        // DialogCode.
        return ModalResult::None;
    }
}

void QtModalWindows::setWindow(int id, QDialog* dialog) {
    windows_[id] = dialog;
}

QDialog* QtModalWindows::window(int id) const {
    const auto found = windows_.find(id);
    // An unknown id gives null.
    return found == windows_.end() ? nullptr : found->second.data();
}

ModalResult QtModalWindows::runModal(int id) {
    // A nested loop: datagrams, deliveries and ticks keep coming while the window is up.
    QDialog* dialog = window(id);
    // An unknown id returns None and shows nothing.
    if (dialog == nullptr)
        return ModalResult::None;
    return ModalResultOf(platform::dialogs().runModal(*dialog));
}

void QtModalWindows::closeModal(int id, ModalResult result) {
    QDialog* dialog = window(id);
    // A dialog that is not shown is left alone, so closing it twice is harmless.
    if (dialog && dialog->isVisible())
        dialog->done(DialogCode(result));
}

void QtModalWindows::showModeless(int id) {
    if (QDialog* dialog = window(id))
        dialog->show();
}

void QtModalWindows::closeModeless(int id) {
    if (QDialog* dialog = window(id))
        dialog->hide();
}

} // namespace velna::app
