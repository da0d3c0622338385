// Whatever a controller (or anything else on the line) sends, in pieces of any length between
// ticks: the link and port tests never read past a buffer, never count more OK answers than
// requests, and the port test's messages stay OK plus errors.
//
// Input: a script of steps. Each step is one control byte and, for a piece, its bytes: bit 7
// set is a tick; otherwise the low 7 bits give the length of a piece that follows (0 stands
// for 120 bytes, more than any answer may hold).

#include "core/controller_test/link_test.h"
#include "core/controller_test/port_test.h"
#include "core/host/boxes.h"
#include "core/host/datagram_port.h"
#include "core/host/host_lookup.h"
#include "core/host/serial_link.h"
#include "core/host/tcp_client.h"
#include "core/host/timers.h"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <span>

using namespace velna;

namespace {

class Quiet final : public DatagramPort,
                    public HostLookup,
                    public TcpClient,
                    public SerialLink,
                    public Timers,
                    public Clock,
                    public Boxes,
                    public LinkTestView,
                    public PortTestView {
public:
    void broadcastDatagram(std::uint16_t, std::span<const std::uint8_t>) override {}
    HostError sendDatagram(std::string_view, std::uint16_t,
                           std::span<const std::uint8_t>) override {
        return std::nullopt;
    }
    LookedUpHost lookUpIPv4(std::string_view host) override { return {std::string(host), {}}; }
    HostError openConnection(std::string_view, std::uint16_t) override { return std::nullopt; }
    void closeConnection() override {}
    bool sendBytes(std::span<const std::uint8_t>) override { return true; }
    HostError openSerialPort(std::string_view) override { return std::nullopt; }
    void writeSerial(std::span<const std::uint8_t>) override {}
    void closeSerialPort() override {}
    void startTimer(int, int) override {}
    void stopTimer(int) override {}
    void pause(int) override {}
    std::uint64_t calendarSeconds() override { return 0; }
    void showBox(BoxKind, std::string_view, std::string_view) override {}
    bool askOkCancel(std::string_view, std::string_view) override { return true; }
    void showCounters(const LinkTestCounters&) override {}
    void showRunning(bool) override {}
    void showConnectionLamp(ConnectionLamp) override {}
    void showCounters(const PortTestCounters&) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Quiet host;
    LinkTest orvek(host, host, host, host, host, host);
    LinkTest modbus(host, host, host, host, host, host);
    PortTest port(host, host, host, host, host);
    orvek.PrepareLinkTest(TestKind::tkOrvekProtocol);
    orvek.btStartClick("127.0.0.1", 500);
    modbus.PrepareLinkTest(TestKind::tkModbusTcp);
    modbus.btStartClick("127.0.0.1", 502);
    modbus.onTcpConnected();
    port.bt_controlClick("COM1");

    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t control = data[at++];
        if (control & 0x80) {
            orvek.onTimer(LinkTest::TimerUDP);
            modbus.onTimer(LinkTest::TimerUDP);
            port.onTimer(PortTest::cycle_timer);
            continue;
        }
        std::size_t length = control == 0 ? 120 : control;
        if (length > size - at)
            length = size - at;
        const std::span<const std::uint8_t> piece(data + at, length);
        at += length;
        orvek.onDatagram(piece);
        modbus.onTcpData(piece);
        port.onSerialDelivery(piece);
        VELNA_FUZZ_CHECK(port.assembled() <= OrvekReadReplyLength);
    }
    for (const LinkTest* test : {&orvek, &modbus}) {
        const LinkTestCounters& c = test->counters();
        VELNA_FUZZ_CHECK(c.okCount <= c.messageCount);
        VELNA_FUZZ_CHECK(c.okCount + c.checksumErrorCount <= c.messageCount);
        VELNA_FUZZ_CHECK(c.timeoutCount <= c.messageCount);
    }
    const PortTestCounters& p = port.counters();
    VELNA_FUZZ_CHECK(p.messageCount == p.okCount + p.errorCount);
    return 0;
}
