#include "core/controller_test/link_test.h"

#include "core/host/boxes.h"
#include "core/host/datagram_port.h"
#include "core/host/host_lookup.h"
#include "core/host/tcp_client.h"
#include "core/host/timers.h"

#include <algorithm>
#include <array>

namespace velna {

namespace {

constexpr std::uint16_t kModbusFirstAddress = 0;

// "Tcp error:" and the system's error number, with its text for the technician.
std::string TcpErrorText(int errorNumber, std::string_view text) {
    std::string message = "Tcp error:" + std::to_string(errorNumber);
    if (!text.empty())
        message += " (" + std::string(text) + ")";
    return message;
}

} // namespace

LinkTest::LinkTest(DatagramPort& udp, HostLookup& lookup, TcpClient& tcp, Timers& timers,
                   Boxes& boxes, LinkTestView& view)
    : udp_(udp), lookup_(lookup), tcp_(tcp), timers_(timers), boxes_(boxes), view_(view) {}

void LinkTest::PrepareLinkTest(TestKind kind) {
    if (running())
        stopRun();
    kind_ = kind == TestKind::tkOrvekProtocol ? TestKind::tkOrvekProtocol : TestKind::tkModbusTcp;
    timers_.stopTimer(TimerUDP);
    timers_.stopTimer(ConnectTimer);
    counters_ = {};
    view_.showCounters(counters_);
    view_.showRunning(false);
    view_.showConnectionLamp(ConnectionLamp::None);
}

void LinkTest::btStartClick(std::string_view host, int port) {
    if (running()) {
        stopRun();
        return;
    }
    if (port < 1 || port > 65535) {
        report(BoxKind::Box, "Invalid port number !!");
        return;
    }
    host_ = std::string(host);
    port_ = static_cast<std::uint16_t>(port);
    counters_ = {};
    answered_ = true; // the first tick has no request before it
    judged_ = true;   // and nothing is an answer until a request has gone out
    sendFailing_ = false;
    view_.showCounters(counters_);
    view_.showRunning(true);
    if (kind_ == TestKind::tkModbusTcp) {
        // The state first: the socket may report its connecting at once.
        state_ = LinkTestState::Connecting;
        view_.showConnectionLamp(ConnectionLamp::None);
        timers_.startTimer(ConnectTimer, ConnectTimeoutMs);
        tcp_.closeConnection();
        if (HostError failed = tcp_.openConnection(host_, port_))
            failConnect(BoxKind::Error, *failed);
    } else {
        // Once per run: a lookup on every tick would block the window each time.
        const LookedUpHost found = lookup_.lookUpIPv4(host_);
        if (found.error) {
            state_ = LinkTestState::Failed;
            report(BoxKind::Error, *found.error);
            return;
        }
        host_ = found.address;
        state_ = LinkTestState::Polling;
        timers_.startTimer(TimerUDP, TickMs);
    }
}

void LinkTest::stop() {
    if (running())
        stopRun();
}

void LinkTest::stopRun() {
    state_ = LinkTestState::Idle;
    timers_.stopTimer(TimerUDP);
    timers_.stopTimer(ConnectTimer);
    tcp_.closeConnection();
    view_.showRunning(false);
}

void LinkTest::onTimer(int timer) {
    if (timer == ConnectTimer) {
        timers_.stopTimer(ConnectTimer);
        if (state_ == LinkTestState::Connecting)
            failConnect(BoxKind::Plain, TcpErrorText(TimedOutErrorNumber, "Connection timed out"));
        return;
    }
    if (timer != TimerUDP)
        return;
    if (state_ == LinkTestState::Polling || state_ == LinkTestState::Connected ||
        state_ == LinkTestState::Disconnected) {
        TimerUDPTimer();
    } else {
        timers_.stopTimer(TimerUDP);
    }
}

void LinkTest::TimerUDPTimer() {
    // Count first: a box about a failed send lets further ticks run while it is up.
    if (!answered_)
        ++counters_.timeoutCount;
    ++counters_.messageCount;
    answered_ = false;
    judged_ = false;
    tcpAnswer_.clear(); // a piece of an answer to the request before is not an answer
    view_.showCounters(counters_);
    requestUnit_ = static_cast<std::uint8_t>(station_);
    if (state_ == LinkTestState::Polling) {
        std::array<std::uint8_t, 100> frame{};
        const std::size_t length = BuildOrvekReadFrame(
            ControllerTestFirstRegister, ControllerTestRegisterCount, station_, frame);
        // A refusal (no route, say) is shown once, not on every tick while it lasts.
        const HostError failed = udp_.sendDatagram(host_, port_, std::span(frame).first(length));
        const bool firstRefusal = failed && !sendFailing_;
        sendFailing_ = failed.has_value();
        if (firstRefusal)
            report(BoxKind::Error, *failed);
    } else if (state_ == LinkTestState::Connected) {
        std::array<std::uint8_t, ModbusReadRequestLength> request{};
        BuildModbusReadRequest(kModbusFirstAddress, ControllerTestRegisterCount, requestUnit_,
                               request);
        tcp_.sendBytes(request);
    }
}

void LinkTest::judge(std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || judged_)
        return;
    judged_ = true;
    ReplyVerdict verdict = ReplyVerdict::Malformed;
    if (bytes.size() <= MaxAnswer) {
        verdict = kind_ == TestKind::tkModbusTcp
                      ? JudgeModbusReadReply(bytes, requestUnit_, ControllerTestRegisterCount)
                      : JudgeOrvekReadReply(bytes);
    }
    if (verdict == ReplyVerdict::Good) {
        answered_ = true;
        ++counters_.okCount;
    } else {
        ++counters_.checksumErrorCount;
    }
    view_.showCounters(counters_);
}

void LinkTest::onDatagram(std::span<const std::uint8_t> bytes) {
    if (state_ == LinkTestState::Polling)
        judge(bytes);
}

void LinkTest::onTcpData(std::span<const std::uint8_t> bytes) {
    if (state_ != LinkTestState::Connected || judged_ || bytes.empty())
        return;
    // The answer is judged once its header's length is in and it is whole, or as soon as that
    // length says it is too long. What came behind it in the same read counts nothing, as a
    // piece arriving by itself after a judged answer does not.
    tcpAnswer_.insert(tcpAnswer_.end(), bytes.begin(), bytes.end());
    const std::optional<std::size_t> whole = ModbusFrameLength(tcpAnswer_);
    if (!whole || (*whole <= MaxAnswer && tcpAnswer_.size() < *whole))
        return;
    judge(std::span(tcpAnswer_).first(std::min(*whole, tcpAnswer_.size())));
    tcpAnswer_.clear();
}

void LinkTest::onTcpConnecting() {
    if (state_ == LinkTestState::Connecting)
        view_.showConnectionLamp(ConnectionLamp::Connecting);
}

void LinkTest::onTcpConnected() {
    if (state_ != LinkTestState::Connecting)
        return;
    state_ = LinkTestState::Connected;
    timers_.stopTimer(ConnectTimer);
    view_.showConnectionLamp(ConnectionLamp::Connected);
    timers_.startTimer(TimerUDP, TickMs);
}

void LinkTest::onTcpDisconnected() {
    if (state_ != LinkTestState::Connected)
        return;
    state_ = LinkTestState::Disconnected;
    view_.showConnectionLamp(ConnectionLamp::Disconnected);
}

void LinkTest::onTcpError(int errorNumber, std::string_view text) {
    switch (state_) {
    case LinkTestState::Connecting:
        failConnect(BoxKind::Plain, TcpErrorText(errorNumber, text));
        break;
    case LinkTestState::Connected:
    case LinkTestState::Disconnected:
        report(BoxKind::Plain, TcpErrorText(errorNumber, text));
        break;
    case LinkTestState::Idle:
    case LinkTestState::Polling:
    case LinkTestState::Failed:
        break;
    }
}

void LinkTest::failConnect(BoxKind kind, std::string_view message) {
    state_ = LinkTestState::Failed;
    timers_.stopTimer(ConnectTimer);
    tcp_.closeConnection();
    report(kind, message);
}

void LinkTest::report(BoxKind kind, std::string_view text) {
    // The box is modal and ticks go on under it: a fault met on every tick shows one box.
    if (reporting_)
        return;
    reporting_ = true;
    boxes_.showBox(kind, text);
    reporting_ = false;
}

} // namespace velna
