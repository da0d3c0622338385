#pragma once
// The serial port test: sends the read request on a COM port every 200 ms and counts the
// cycles with a good answer, those without, and the answers with a bad checksum. The
// message count always equals OK plus errors: each cycle judges the request sent before it.
//
// The serial component delivers what arrived until the line fell silent, so an answer may
// come in pieces; they are assembled into the 49-character reply. The assembly starts afresh
// with every request written, so that a stray fragment cannot shift the answers after it.

#include "core/controller_test/controller_frames.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace velna {

class Boxes;
class Clock;
class SerialLink;
class Timers;

struct PortTestCounters {
    int messageCount = 0;       // st_tx: requests judged
    int okCount = 0;            // st_ok
    int errorCount = 0;         // st_err: cycles without a good answer
    int checksumErrorCount = 0; // st_chk
    bool operator==(const PortTestCounters&) const = default;
};

class PortTestView {
public:
    virtual ~PortTestView() = default;
    virtual void showCounters(const PortTestCounters& counters) = 0;
    virtual void showRunning(bool running) = 0; // bt_control: "Stop" while running, else "Start"
};

class PortTest {
public:
    enum Timer { cycle_timer = 0 };
    static constexpr int CycleMs = 200;
    static constexpr int OpenPauseMs = 100;
    static constexpr int Station = 1;

    PortTest(SerialLink& serial, Timers& timers, Clock& clock, Boxes& boxes, PortTestView& view);

    // Start on the port `commName` ("COM1".."COM4"), or Stop.
    void bt_controlClick(std::string_view commName);
    // Exit or the close box: a running test stops (port closed, cycle off).
    void stop();
    // Each activation of the window, its showing included: message, OK and error counts back
    // to 0; the checksum errors stay.
    void FormActivate();

    void onTimer(int timer);
    void onSerialDelivery(std::span<const std::uint8_t> piece);

    bool running() const { return running_; }
    bool answered() const { return answered_; }
    const PortTestCounters& counters() const { return counters_; }
    std::size_t assembled() const { return assembled_; }

private:
    // A cycle: judges the request written before it, shows the counters, writes it again.
    void cycle_timerTimer();
    void ShowPortTestCounters();
    // Opens the chosen port; one that will not open is reported and the run goes on.
    void OpenTestPort(std::string_view commName);
    void writeRequest();
    void test(std::span<const std::uint8_t> reply);

    SerialLink& serial_;
    Timers& timers_;
    Clock& clock_;
    Boxes& boxes_;
    PortTestView& view_;

    bool running_ = false; // bt_control's Tag
    PortTestCounters counters_;
    bool answered_ = false; // a good answer arrived since the last cycle
    std::array<std::uint8_t, 100> request_{};
    std::size_t requestLength_ = 0;
    std::array<std::uint8_t, OrvekReadReplyLength> assembly_{};
    std::size_t assembled_ = 0;
};

} // namespace velna
