#pragma once
// The Qt side of the machines' small host interfaces (core/host): one implementation of each,
// apart from any window, so that every machine's window only wires events into its machine.

#include "core/host/boxes.h"
#include "core/host/datagram_port.h"
#include "core/host/host_lookup.h"
#include "core/host/modal_windows.h"
#include "core/host/serial_link.h"
#include "core/host/timers.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <string_view>

class QDialog;
class QTimer;

namespace velna::platform {
class DatagramSocket;
class SerialPort;
} // namespace velna::platform

namespace velna::app {

// Texts cross from core as UTF-8.
QString FromCore(std::string_view text);

// The one place where a box kind becomes a box of the program's dialogs.
void ShowBox(BoxKind kind, const QString& text, const QString& title = {});

class QtBoxes : public Boxes {
public:
    void showBox(BoxKind kind, std::string_view text, std::string_view title = {}) override;
    bool askOkCancel(std::string_view title, std::string_view text) override;
};

// Sends on a window's UDP component; the window hands what arrives to its machine.
class QtDatagramPort : public DatagramPort {
public:
    explicit QtDatagramPort(platform::DatagramSocket& socket) : socket_(socket) {}
    void broadcastDatagram(std::uint16_t port, std::span<const std::uint8_t> bytes) override;
    HostError sendDatagram(std::string_view remoteHost, std::uint16_t remotePort,
                           std::span<const std::uint8_t> bytes) override;
    bool isBroadcastAddress(std::span<const std::uint8_t, 4> address) override;

private:
    platform::DatagramSocket& socket_;
};

// The platform's blocking lookup of a host text.
class QtHostLookup : public HostLookup {
public:
    LookedUpHost lookUpIPv4(std::string_view host) override;
};

// A window's serial component; the window sets its line and hands deliveries to its machine.
class QtSerialLink : public SerialLink {
public:
    explicit QtSerialLink(platform::SerialPort& port) : port_(port) {}
    HostError openSerialPort(std::string_view commName) override;
    void writeSerial(std::span<const std::uint8_t> bytes) override;
    void closeSerialPort() override;
    bool receiving() const override;

private:
    platform::SerialPort& port_;
};

// Precise QTimers made on first use, one per timer id, owned by `parent`; each tick calls
// onTick(id).
class QtTimers : public Timers {
public:
    QtTimers(QObject* parent, std::function<void(int)> onTick)
        : parent_(parent), onTick_(std::move(onTick)) {}
    void startTimer(int timer, int intervalMs) override;
    void stopTimer(int timer) override;
    // The QTimer behind an id (made if missing), for a window that names its timers.
    QTimer* timer(int timer);

private:
    QObject* parent_;
    std::function<void(int)> onTick_;
    std::map<int, QTimer*> timers_;
};

class QtClock : public Clock {
public:
    void pause(int ms) override;
    std::uint64_t calendarSeconds() override;
};

// A window's result code (QDialog::done) for a ModalResult and back: None is Rejected (what
// the close box and reject() give), Ok is Accepted, the others codes of their own.
int DialogCode(ModalResult result);
ModalResult ModalResultOf(int code);

// A machine's windows by their ids. Modal runs go through the program's dialogs interface
// (platform::dialogs().runModal), so that tests act on them without timers; the modeless
// ones are shown and hidden. A window that is not set, or is gone, does nothing.
class QtModalWindows : public ModalWindows {
public:
    void setWindow(int window, QDialog* dialog);
    QDialog* window(int window) const;

    ModalResult runModal(int window) override;
    void closeModal(int window, ModalResult result = ModalResult::None) override;
    void showModeless(int window) override;
    void closeModeless(int window) override;

private:
    std::map<int, QPointer<QDialog>> windows_;
};

} // namespace velna::app
