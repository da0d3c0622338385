// The exchange engine's own cost of taking in configuration replies during a LAN scan: a burst
// of 1000 new modules, a reply from a module already in a full table, and a datagram too long
// to read. The host does nothing, so what is measured is the engine and the core it calls.

#include "core/scan/exchange_engine.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

namespace velna {
namespace {

// Satisfies every interface the engine needs with overrides that do nothing except count bytes
// sent and rows added, so the timings are the engine's and the core's alone.
class NullHost final : public DatagramPort,
                       public SerialLink,
                       public Timers,
                       public Clock,
                       public Boxes,
                       public ModalWindows,
                       public ExchangeView {
public:
    // The same object fills all seven service slots, one for each base class.
    ExchangeServices services() { return {*this, *this, *this, *this, *this, *this, *this}; }

    void broadcastDatagram(uint16_t, std::span<const uint8_t> bytes) override {
        sent += bytes.size();
    }
    HostError sendDatagram(std::string_view, uint16_t, std::span<const uint8_t> bytes) override {
        sent += bytes.size();
        // Reporting no error makes every send look successful to the engine.
        return std::nullopt;
    }
    HostError openSerialPort(std::string_view) override { return std::nullopt; }
    void writeSerial(std::span<const uint8_t>) override {}
    void closeSerialPort() override {}
    void startTimer(int, int) override {}
    void stopTimer(int) override {}
    void pause(int) override {}
    // The calendar clock never advances.
    uint64_t calendarSeconds() override { return 1; }
    void showBox(BoxKind, std::string_view, std::string_view) override {}
    // Every confirmation the engine asks for is answered OK.
    bool askOkCancel(std::string_view, std::string_view) override { return true; }
    // The scan window "closes" at once; the engine stays scanning, as after a scan has ended.
    ModalResult runModal(int) override { return ModalResult::None; }
    void closeModal(int, ModalResult) override {}
    void showModeless(int) override {}
    void closeModeless(int) override {}
    void setScanProgress(int) override {}
    void showStationCount(int) override {}
    void setConnectCaption(std::string_view) override {}
    void showRetryCount(int) override {}
    void setRetryControlsVisible(bool) override {}
    void setUpdateLabel(std::string_view) override {}
    AttachedMedia attachedMedia() override { return AttachedMedia::Lan; }
    void enableMainWindow() override {}
    void enableModuleList() override {}
    void setPropertyButtonEnabled(bool) override {}
    void setCurrentModuleRow(int) override {}
    void setAddressText(std::string_view) override {}
    void focusAddressField() override {}
    void closeMainWindow() override {}
    // Counts the rows the engine adds to its module list.
    void AddModuleRow(const ModuleRecord&, int) override { ++rows; }
    void ClearModuleGrid() override {}
    void RedrawModuleEntry(int) override {}
    void onMacAccepted() override {}

    std::size_t sent = 0;
    int rows = 0;
};

// Extended replies of client-mode modules, 543 bytes each, MAC i.
std::vector<std::vector<uint8_t>> Replies(int count) {
    std::vector<std::vector<uint8_t>> out;
    for (int i = 0; i < count; ++i) {
        // Each reply is a full DatagramBufferSize vector with the byte pattern i times 13 modulo
        // 256 before the header is copied in.
        std::vector<uint8_t> d(DatagramBufferSize);
        for (std::size_t k = 0; k < d.size(); ++k)
            d[k] = static_cast<uint8_t>(k * 13);
        // The last six header bytes are the MAC, 00:1A:2B:3C followed by i's two low bytes, at
        // offsets 11..16, the same layout core_bench uses.
        const uint8_t head[] = {0x0A,
                                1,
                                2,
                                3,
                                4,
                                0x58,
                                0x76,
                                0x33,
                                0x96,
                                75,
                                12,
                                0x00,
                                0x1A,
                                0x2B,
                                0x3C,
                                static_cast<uint8_t>(i >> 8),
                                static_cast<uint8_t>(i)};
        std::copy(std::begin(head), std::end(head), d.begin());
        d[71] = 0x80;
        out.push_back(std::move(d));
    }
    return out;
}

// The host and table are declared before the engine, so both exist before the engine's constructor
// takes references to them.
struct Rig {
    NullHost host;
    std::unique_ptr<ModuleTable> table = std::make_unique<ModuleTable>();
    ExchangeEngine engine{host.services(), *table, ProtocolSettings{}};
    // Starting a scan here puts the engine in the state where it takes configuration replies.
    Rig() { engine.bt_scanClick("111", ""); }
    void take(const std::vector<uint8_t>& d) {
        // Every datagram appears to come from 10.0.0.1.
        engine.onDatagram(d.data(), d.size(), {10, 0, 0, 1});
    }
};

void BM_ScanBurstOf1000NewModules(benchmark::State& state) {
    const auto replies = Replies(ModuleTable::Capacity);
    Rig rig;
    for (auto _ : state) {
        // Emptying the table before each burst makes every reply a new module, so each pass stores
        // all Capacity of them.
        rig.table->moduleCount = 0;
        for (const auto& d : replies)
            rig.take(d);
        benchmark::DoNotOptimize(rig.table->moduleCount);
    }
    // Checked once after timing: if any reply was dropped, the result is reported as an error
    // rather than as a faster time.
    if (rig.table->moduleCount != ModuleTable::Capacity)
        state.SkipWithError("not every module was stored");
    state.SetItemsProcessed(state.iterations() * ModuleTable::Capacity);
}
BENCHMARK(BM_ScanBurstOf1000NewModules)->Unit(benchmark::kMicrosecond);

void BM_ReplyFromLastModuleOfAFullTable(benchmark::State& state) {
    const auto replies = Replies(ModuleTable::Capacity);
    Rig rig;
    // The table is filled before timing, so each timed reply comes from a known module and must be
    // matched against a full table.
    for (const auto& d : replies)
        rig.take(d);
    for (auto _ : state) {
        rig.take(replies.back());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReplyFromLastModuleOfAFullTable);

void BM_DatagramTooLongIsDropped(benchmark::State& state) {
    // 65507 bytes is the largest UDP payload over IPv4, so the datagram can arrive but is longer
    // than the buffer the engine reads into.
    const std::vector<uint8_t> garbage(65507, 0x0A);
    Rig rig;
    for (auto _ : state) {
        rig.take(garbage);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DatagramTooLongIsDropped);

} // namespace
} // namespace velna
