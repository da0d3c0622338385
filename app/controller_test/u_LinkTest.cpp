/*
 * The link test window's glue. It owns the UDP and TCP sockets, wraps them in datagram, host
 * lookup, TCP, timer and message box adapters, and hands all of these to velna::LinkTest. The
 * machine runs the test and calls back through the LinkTestView overrides to show the counters,
 * the Start/Stop caption and the connection lamps. Socket and timer events reach the machine
 * inside guarded. The edit handlers store into the Orvek or the Modbus value depending on choice_,
 * so the two tests keep separate addresses and ports, and they share one station. Every way the
 * window closes stops the machine first.
 */
#include "app/controller_test/u_LinkTest.h"

#include "app/fields/caption_colour.h"
#include "app/fields/field_events.h"
#include "app/host/qt_host.h"
#include "app/host/qt_tcp_client.h"
#include "core/records/number_text.h"
#include "platform/datagram_socket.h"
#include "platform/dialogs.h"
#include "platform/guarded.h"
#include "platform/platform_error.h"
#include "platform/settings.h"
#include "platform/tcp_client_socket.h"
#include "ui_u_LinkTest.h"

#include <QCloseEvent>
#include <QTimer>
#include <optional>
#include <vector>

namespace {

using velna::ConnectionLamp;
using velna::TestKind;

const QString kDefaultAddress = QStringLiteral("192.168.2.3");
constexpr int kDefaultOrvekPort = 500;
constexpr int kDefaultModbusPort = 502;
constexpr int kDefaultStation = 1;
// Station numbers run from 1 to 254; the range is checked both when they are read from the
// settings and when they are typed.
constexpr int kMaxStation = 254;

// The platform's integer conversion: a text that does not convert raises its error.
int StrToInt(const QString& text) {
    const std::string bytes = text.toStdString();
    const std::optional<int32_t> value = velna::ConvertInteger(bytes);
    // For example, "5x" raises the not-an-integer message built from "5x".
    if (!value)
        throw velna::platform::PlatformError(velna::NotAnIntegerMessage(bytes));
    return *value;
}

// A remembered number: missing, empty, not a number or out of range gives the default.
int StoredNumber(const velna::platform::Settings& settings, const char* key, int lowest,
                 int highest, int fallback) {
    const std::optional<int32_t> value =
        velna::ConvertInteger(settings.readString(key).toStdString());
    // For example, a stored Modbus port of 70000 or "abc" gives 502, and a stored station of 0
    // gives 1.
    return value && *value >= lowest && *value <= highest ? *value : fallback;
}

void SetLampColour(QWidget* label, bool lit) {
    // A lit lamp is drawn red and an unlit one black.
    SetCaptionColour(*label, lit ? QColor(Qt::red) : QColor(Qt::black));
}

} // namespace

TfmLinkTest::TfmLinkTest(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfmLinkTest>()) {
    using velna::platform::guarded;
    ui_->setupUi(this);
    setFixedSize(size());
    // The sockets are children of the dialog. The adapters are unique_ptr members, which are
    // destroyed before the QDialog base deletes its children, so no adapter outlives the socket it
    // refers to.
    UDPClient_ = new velna::platform::DatagramSocket(this);
    UDPClient_->setObjectName(QStringLiteral("UDPClient"));
    TcpSocket_ = new velna::platform::TcpClientSocket(this);
    TcpSocket_->setObjectName(QStringLiteral("TcpSocket"));
    udpPort_ = std::make_unique<velna::app::QtDatagramPort>(*UDPClient_);
    lookup_ = std::make_unique<velna::app::QtHostLookup>();
    tcpClient_ = std::make_unique<velna::app::QtTcpClient>(*TcpSocket_);
    timers_ = std::make_unique<velna::app::QtTimers>(
        this, [this](int id) { guarded([this, id] { machine_->onTimer(id); }); });
    timers_->timer(velna::LinkTest::TimerUDP)->setObjectName(QStringLiteral("TimerUDP"));
    boxes_ = std::make_unique<velna::app::QtBoxes>();
    // The window is its own view. The cast names the private base so the machine receives this
    // window as a LinkTestView.
    machine_ = std::make_unique<velna::LinkTest>(*udpPort_, *lookup_, *tcpClient_, *timers_,
                                                 *boxes_, static_cast<velna::LinkTestView&>(*this));

    connect(ui_->btStart, &QPushButton::clicked, this, &TfmLinkTest::btStartClick);
    connect(ui_->btExit, &QPushButton::clicked, this, &TfmLinkTest::btExitClick);
    // Only the IP handler runs unguarded: storing text does not convert anything, whereas the port
    // and station handlers parse numbers and can raise.
    connect(ui_->edIP, &QLineEdit::textChanged, this, &TfmLinkTest::edIPChange);
    connect(ui_->edPort, &QLineEdit::textChanged, this,
            [this] { guarded([this] { edPortChange(); }); });
    connect(ui_->edStation, &QLineEdit::textChanged, this,
            [this] { guarded([this] { edStationChange(); }); });
    connect(UDPClient_, &velna::platform::DatagramSocket::OnDataReceived, this,
            &TfmLinkTest::UDPClientDataReceived);
    connect(TcpSocket_, &velna::platform::TcpClientSocket::OnConnecting, this,
            &TfmLinkTest::TcpSocketConnecting);
    connect(TcpSocket_, &velna::platform::TcpClientSocket::OnConnect, this,
            &TfmLinkTest::TcpSocketConnect);
    connect(TcpSocket_, &velna::platform::TcpClientSocket::OnDisconnect, this,
            &TfmLinkTest::TcpSocketDisconnect);
    connect(TcpSocket_, &velna::platform::TcpClientSocket::OnRead, this,
            &TfmLinkTest::TcpSocketRead);
    connect(TcpSocket_, &velna::platform::TcpClientSocket::OnError, this,
            &TfmLinkTest::TcpSocketError);
    // This call must come after machine_ is made, because FormCreate passes the station to the
    // machine.
    FormCreate();
}

TfmLinkTest::~TfmLinkTest() {
    // The test is stopped before the settings are written and before the members the machine uses
    // are destroyed.
    machine_->stop();
    velna::platform::guarded([this] { FormDestroy(); });
}

void TfmLinkTest::FormCreate() {
    using namespace velna::platform;
    const Settings settings;
    const auto address = [&](const char* key) {
        const QString text = settings.readString(key);
        return text.isEmpty() ? kDefaultAddress : text;
    };
    ipOrvek_ = address(key::link_ip_orvek);
    ipModbus_ = address(key::link_ip_modbus);
    portModbus_ = StoredNumber(settings, key::link_port_modbus, 0, 65535, kDefaultModbusPort);
    portOrvek_ = StoredNumber(settings, key::link_port_orvek, 0, 65535, kDefaultOrvekPort);
    station_ = StoredNumber(settings, key::link_station, 1, kMaxStation, kDefaultStation);
    machine_->setStation(station_);
}

void TfmLinkTest::FormDestroy() {
    using namespace velna::platform;
    Settings settings;
    settings.writeString(key::link_ip_orvek, ipOrvek_);
    settings.writeString(key::link_ip_modbus, ipModbus_);
    settings.writeString(key::link_port_orvek, QString::number(portOrvek_));
    settings.writeString(key::link_port_modbus, QString::number(portModbus_));
    settings.writeString(key::link_station, QString::number(station_));
}

void TfmLinkTest::PrepareLinkTest(TestKind choice) {
    // Any choice other than tkOrvekProtocol, tkSerialPort included, becomes Modbus/TCP here.
    choice_ =
        choice == TestKind::tkOrvekProtocol ? TestKind::tkOrvekProtocol : TestKind::tkModbusTcp;
    machine_->PrepareLinkTest(choice_);
    // Setting a field runs its change handler, which stores the same value again.
    if (modbus()) {
        ui_->edPort->setText(QString::number(portModbus_));
        SetWholeText(ui_->edIP, ipModbus_);
        ui_->pnStatus->show();
        setWindowTitle(QStringLiteral("Modbus/TCP Protocol Test"));
    } else {
        ui_->edPort->setText(QString::number(portOrvek_));
        SetWholeText(ui_->edIP, ipOrvek_);
        ui_->pnStatus->hide();
        setWindowTitle(QStringLiteral("Orvek Protocol Test"));
    }
    // The station field is shown for either test and holds the one shared value.
    ui_->edStation->setText(QString::number(station_));
}

void TfmLinkTest::btStartClick() {
    velna::platform::guarded([this] {
        // Stopping needs no number: a field left empty must not keep a test running.
        const int port = machine_->running() ? 0 : StrToInt(ui_->edPort->text());
        // The machine decides between starting and stopping from its own running state; the port
        // passed is 0 when it stops.
        machine_->btStartClick(ui_->edIP->text().toStdString(), port);
    });
}

void TfmLinkTest::btExitClick() {
    machine_->stop();
    accept();
}

void TfmLinkTest::done(int result) {
    // Exit, Escape and accept/reject all pass through done; the close box arrives through
    // closeEvent, so both stop the machine.
    machine_->stop();
    QDialog::done(result);
}

void TfmLinkTest::closeEvent(QCloseEvent* event) {
    machine_->stop();
    QDialog::closeEvent(event);
}

void TfmLinkTest::edIPChange() {
    (modbus() ? ipModbus_ : ipOrvek_) = ui_->edIP->text();
}

// A text that is not a number raises and leaves the remembered port unchanged. No range is checked
// here, unlike when the port is read from the settings.
void TfmLinkTest::edPortChange() {
    (modbus() ? portModbus_ : portOrvek_) = StrToInt(ui_->edPort->text());
}

void TfmLinkTest::edStationChange() {
    const int station = StrToInt(ui_->edStation->text());
    // A value out of range, such as 0 or 255, is reported and focus returns to the field; station_
    // and the machine keep the previous station.
    if (station <= 0 || station > kMaxStation) {
        velna::platform::dialogs().plain(QStringLiteral("Input range: 1 ~ 254"));
        ui_->edStation->setFocus(Qt::OtherFocusReason);
        return;
    }
    station_ = station;
    machine_->setStation(station);
}

void TfmLinkTest::UDPClientDataReceived(qsizetype numberBytes) {
    // Only the controller asked is heard: a datagram from any other address counts nothing.
    if (!UDPClient_->FromRemoteHost())
        return;
    // The whole datagram is read, however long: the machine judges it (too long is bad).
    std::vector<std::uint8_t> datagram(static_cast<std::size_t>(numberBytes));
    const qsizetype got = UDPClient_->ReadDatagram(datagram.data(), numberBytes);
    // ReadDatagram can return fewer bytes than announced, so the vector is trimmed to the count
    // actually read.
    datagram.resize(static_cast<std::size_t>(got));
    velna::platform::guarded([&] { machine_->onDatagram(datagram); });
}

void TfmLinkTest::TcpSocketConnecting() {
    velna::platform::guarded([this] { machine_->onTcpConnecting(); });
}

void TfmLinkTest::TcpSocketConnect() {
    velna::platform::guarded([this] { machine_->onTcpConnected(); });
}

void TfmLinkTest::TcpSocketDisconnect() {
    velna::platform::guarded([this] { machine_->onTcpDisconnected(); });
}

void TfmLinkTest::TcpSocketRead() {
    // All waiting bytes are handed over at once. The span refers to waiting, so it is valid only
    // during the call.
    const QByteArray waiting = TcpSocket_->ReceiveAll();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(waiting.constData());
    velna::platform::guarded(
        [&] { machine_->onTcpData(std::span(bytes, static_cast<std::size_t>(waiting.size()))); });
}

void TfmLinkTest::TcpSocketError(int errorNumber) {
    // The error text is built outside the guarded call, and the machine receives both the number
    // and its text.
    const std::string text = velna::platform::TcpClientSocket::ErrorText(errorNumber).toStdString();
    velna::platform::guarded([&] { machine_->onTcpError(errorNumber, text); });
}

void TfmLinkTest::showCounters(const velna::LinkTestCounters& counters) {
    ui_->st_tx->setText(QString::number(counters.messageCount));
    ui_->st_ok->setText(QString::number(counters.okCount));
    // The error counter shows timeouts; checksum errors have a counter of their own.
    ui_->st_err->setText(QString::number(counters.timeoutCount));
    ui_->st_chk->setText(QString::number(counters.checksumErrorCount));
}

void TfmLinkTest::showRunning(bool running) {
    ui_->btStart->setText(running ? QStringLiteral("Stop") : QStringLiteral("Start"));
}

void TfmLinkTest::showConnectionLamp(ConnectionLamp lamp) {
    // At most one of the three labels is lit, the one matching the lamp state.
    SetLampColour(ui_->lbConnecting, lamp == ConnectionLamp::Connecting);
    SetLampColour(ui_->lbConnected, lamp == ConnectionLamp::Connected);
    SetLampColour(ui_->lbDisconnected, lamp == ConnectionLamp::Disconnected);
}
