/*
 * Runs the serial port test: a Start click opens the port, pauses, starts the 200 ms cycle, zeroes
 * the counters and writes the first request, and a second click stops. Each cycle then counts the
 * request written before it as OK or as an error, by answered_, and writes the same request again.
 * Serial pieces are assembled into one reply, and test() judges it: a good one sets answered_ for
 * the next cycle to count.
 */
#include "core/controller_test/port_test.h"

#include "core/host/boxes.h"
#include "core/host/serial_link.h"
#include "core/host/timers.h"

#include <algorithm>

namespace velna {

PortTest::PortTest(SerialLink& serial, Timers& timers, Clock& clock, Boxes& boxes,
                   PortTestView& view)
    : serial_(serial), timers_(timers), clock_(clock), boxes_(boxes), view_(view) {}

void PortTest::bt_controlClick(std::string_view commName) {
    if (running_) {
        stop();
        return;
    }
    running_ = true;
    view_.showRunning(true);
    OpenTestPort(commName);
    clock_.pause(OpenPauseMs);
    timers_.startTimer(cycle_timer, CycleMs);
    counters_ = {};
    answered_ = false;
    ShowPortTestCounters();
    // The request is built once per run; every later cycle resends these same bytes.
    requestLength_ = BuildOrvekReadFrame(ControllerTestFirstRegister, ControllerTestRegisterCount,
                                         Station, request_);
    writeRequest();
}

void PortTest::OpenTestPort(std::string_view commName) {
    // Every cycle of a run on a port that did not open counts an error, which tells the
    // technician as much.
    if (HostError failed = serial_.openSerialPort(commName))
        boxes_.showBox(BoxKind::Error, *failed);
}

void PortTest::ShowPortTestCounters() {
    view_.showCounters(counters_);
}

void PortTest::stop() {
    if (!running_)
        return;
    running_ = false;
    view_.showRunning(false);
    serial_.closeSerialPort();
    timers_.stopTimer(cycle_timer);
}

void PortTest::FormActivate() {
    counters_.messageCount = 0;
    counters_.okCount = 0;
    counters_.errorCount = 0;
    ShowPortTestCounters();
}

void PortTest::onTimer(int timer) {
    if (timer != cycle_timer)
        return;
    // A tick that arrives after stop turns the timer off again and counts nothing.
    if (!running_) {
        timers_.stopTimer(cycle_timer);
        return;
    }
    cycle_timerTimer();
}

// answered_ is cleared only after the write, so the next cycle judges just the answers that came
// after this request.
void PortTest::cycle_timerTimer() {
    if (answered_)
        ++counters_.okCount;
    else
        ++counters_.errorCount;
    ++counters_.messageCount;
    ShowPortTestCounters();
    writeRequest();
    answered_ = false;
}

void PortTest::writeRequest() {
    assembled_ = 0;
    serial_.writeSerial(std::span(request_).first(requestLength_));
}

void PortTest::onSerialDelivery(std::span<const std::uint8_t> piece) {
    if (!running_ || piece.empty())
        return;
    // A piece of the whole reply length is judged alone and drops any half-built assembly: pieces
    // of 20 and then 49 bytes judge the 49 and lose the 20.
    if (piece.size() == OrvekReadReplyLength) {
        assembled_ = 0;
        test(piece);
        return;
    }
    // A piece that would overrun the reply is dropped while the assembly is kept. With 30 bytes
    // assembled, a 25-byte piece (55 > 49) is ignored, and a later 19-byte piece still completes
    // the 49.
    if (piece.size() > OrvekReadReplyLength || assembled_ + piece.size() > OrvekReadReplyLength)
        return;
    std::copy(piece.begin(), piece.end(), assembly_.begin() + static_cast<long>(assembled_));
    assembled_ += piece.size();
    if (assembled_ == OrvekReadReplyLength) {
        assembled_ = 0;
        test(assembly_);
    }
}

void PortTest::test(std::span<const std::uint8_t> reply) {
    switch (JudgeOrvekReadReply(reply)) {
    case ReplyVerdict::Good:
        answered_ = true;
        break;
    // A bad checksum is counted here and leaves answered_ false, so the cycle also counts an
    // error; other bad verdicts count only that error.
    case ReplyVerdict::BadChecksum:
        ++counters_.checksumErrorCount;
        break;
    default:
        break;
    }
}

} // namespace velna
