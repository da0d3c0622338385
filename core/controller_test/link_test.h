#pragma once
// The link test: polls a controller every 500 ms with the read request, over UDP in the
// controller maker's ASCII protocol or over a Modbus/TCP connection, and counts requests,
// good answers, time-outs and bad answers.
//
// Counting: each request's first answer is judged (JudgeOrvekReadReply or
// JudgeModbusReadReply); a good one counts in OK, anything else (a bad checksum, an error
// code, an exception response, more than 100 bytes, garbage) in the checksum-error count.
// Further answers before the next request change no counter, so OK never passes the message
// count. A tick that finds no good answer to the request before it counts a time-out; the
// first tick of a run has no request before it.
//
// Modbus/TCP is a stream: a read may hold part of an answer, or a whole one and more (a
// repeated answer, a late one glued to the next, the next one's first bytes). The answer is
// framed by its MBAP header's length; the first whole answer is judged alone, and what follows
// it counts nothing, as a piece arriving by itself after it would not.

#include "core/controller_test/controller_frames.h"
#include "core/controller_test/test_kind.h"
#include "core/host/boxes.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velna {

class DatagramPort;
class HostLookup;
class TcpClient;
class Timers;

struct LinkTestCounters {
    int messageCount = 0;       // st_tx: requests sent
    int okCount = 0;            // st_ok
    int timeoutCount = 0;       // st_err
    int checksumErrorCount = 0; // st_chk
    bool operator==(const LinkTestCounters&) const = default;
};

// Which of the connection labels is lit (red); the others are black.
enum class ConnectionLamp { None, Connecting, Connected, Disconnected };

// What the window shows of a run.
class LinkTestView {
public:
    virtual ~LinkTestView() = default;
    virtual void showCounters(const LinkTestCounters& counters) = 0;
    virtual void showRunning(bool running) = 0; // btStart: "Stop" while running, else "Start"
    virtual void showConnectionLamp(ConnectionLamp lamp) = 0;
};

enum class LinkTestState {
    Idle,         // not running
    Polling,      // ASCII protocol over UDP: a request every tick
    Connecting,   // Modbus/TCP: waiting for the connection; no ticks yet
    Connected,    // Modbus/TCP: a request every tick
    Disconnected, // Modbus/TCP: the peer closed; the ticks send nothing but go on counting
    Failed,       // the address did not resolve, or the connect failed; running, nothing
                  // more until Stop
};

class LinkTest {
public:
    enum Timer { TimerUDP = 0, ConnectTimer = 1 };
    static constexpr int TickMs = 500;
    // A connect that has not completed by then is given up.
    static constexpr int ConnectTimeoutMs = 5000;
    static constexpr int TimedOutErrorNumber = 110; // ETIMEDOUT
    // Answers longer than this are dropped unread and count as bad.
    static constexpr std::size_t MaxAnswer = 100;

    LinkTest(DatagramPort& udp, HostLookup& lookup, TcpClient& tcp, Timers& timers, Boxes& boxes,
             LinkTestView& view);

    // Sets the test up idle for `kind`, counters at 0; a run still going is stopped.
    void PrepareLinkTest(TestKind kind);
    // Start/Stop. Starting takes the address text and the port number as typed; a port
    // outside 1..65535 is refused with a box and nothing starts. The address is looked up
    // once, here: a host text that does not resolve is shown in the error box, and the run
    // then waits for Stop, as after a refused connect. The ticks send to the address found.
    void btStartClick(std::string_view host, int port);
    // Exit or the close box: a running test stops (timer off, connection closed).
    void stop();
    // The stored station (1..254), used by every later request.
    void setStation(int station) { station_ = station; }

    void onTimer(int timer);
    void onDatagram(std::span<const std::uint8_t> bytes);
    void onTcpConnecting();
    void onTcpConnected();
    void onTcpDisconnected();
    void onTcpError(int errorNumber, std::string_view text);
    void onTcpData(std::span<const std::uint8_t> bytes);

    LinkTestState state() const { return state_; }
    TestKind kind() const { return kind_; }
    bool running() const { return state_ != LinkTestState::Idle; }
    bool answered() const { return answered_; }
    const LinkTestCounters& counters() const { return counters_; }
    int station() const { return station_; }

private:
    // A tick: counts the request before as timed out when it had no good answer, sends the
    // next request.
    void TimerUDPTimer();
    void judge(std::span<const std::uint8_t> bytes);
    void stopRun();
    void failConnect(BoxKind kind, std::string_view message);
    void report(BoxKind kind, std::string_view text);

    DatagramPort& udp_;
    HostLookup& lookup_;
    TcpClient& tcp_;
    Timers& timers_;
    Boxes& boxes_;
    LinkTestView& view_;

    TestKind kind_ = TestKind::tkOrvekProtocol;
    LinkTestState state_ = LinkTestState::Idle;
    LinkTestCounters counters_;
    bool answered_ = false;
    bool judged_ = true; // the request before the next tick has had its answer judged
    std::vector<std::uint8_t> tcpAnswer_; // the pieces of a Modbus/TCP answer so far
    int station_ = 1;
    std::uint8_t requestUnit_ = 1;
    std::string host_;
    std::uint16_t port_ = 0;
    bool reporting_ = false;   // a box of this test is up
    bool sendFailing_ = false; // the last send was refused, and that has been shown
};

} // namespace velna
