// Events of any kind in any order into the exchange engine: datagrams and serial deliveries of
// any length and content, ticks of the running timers, and the buttons a user can reach at that
// moment. The modal windows and boxes pump further events from the input while they are open,
// as the real ones do. Properties: no read or write past any buffer, the table never holds more
// than its capacity, a flood never stacks a warning on itself, and boxes never nest without end.

#include "core/scan/exchange_engine.h"
#include "fuzz_support.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace velna;

namespace {

// Reads the fuzzer input front to back. Once it runs out, every read gives zero, so callers can
// draw values without checking the length. Only pumpOne asks empty() to decide when a run ends.
class Input {
public:
    Input(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    uint8_t byte() { return empty() ? 0 : data_[at_++]; }
    // Two input bytes make a value from 0 to 65535. The value is used as a length, so it can go
    // far past any buffer.
    uint16_t word() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
    // `length` bytes: as many as the input still has, the rest zero.
    std::vector<uint8_t> bytes(std::size_t length) {
        std::vector<uint8_t> out(length, 0);
        for (std::size_t i = 0; i < length && !empty(); ++i)
            out[i] = byte();
        return out;
    }
    std::string text() {
        // The first byte modulo 24 gives a length from 0 to 23. If the input ends first, the text
        // is padded with zero bytes.
        const std::vector<uint8_t> b = bytes(byte() % 24);
        return std::string(b.begin(), b.end());
    }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Limits how deep pumpWhile may nest boxes and windows opened while another event is being
// handled. Depth 33 fails the check.
constexpr int MostNesting = 32;

// Stands in for every service the engine calls. Modal calls pump more input events before they
// return, so the engine is entered again from inside its own calls, as under a real message loop.
class FuzzHost final : public DatagramPort,
                       public SerialLink,
                       public Timers,
                       public Clock,
                       public Boxes,
                       public ModalWindows,
                       public ExchangeView {
public:
    explicit FuzzHost(Input& in) : in_(in) {}
    // Both pointers are set after the engine is built from this host's services, and they must be
    // set before the first pumpOne.
    ExchangeEngine* engine = nullptr;
    const ModuleTable* table = nullptr;

    // Delivers one event from the input; false when the input is used up or the event was the
    // user closing the innermost open window or box.
    bool pumpOne() {
        if (in_.empty())
            return false;
        // Two of the six choices deliver a datagram; the others give a serial delivery, a timer
        // tick, a media change or a user action.
        switch (in_.byte() % 6) {
        case 0:
        case 1: {
            const std::vector<uint8_t> d = in_.bytes(in_.word());
            // Half of them from the address last sent to, the others from a stranger.
            Ipv4Address sender{198, 51, 100, 7};
            if (d.size() % 2 == 0)
                ParseIpLenient(lastRemoteHost_, sender);
            engine->onDatagram(d.data(), d.size(), sender);
            break;
        }
        case 2: {
            // Serial deliveries are 0 to 1199 bytes long.
            const std::vector<uint8_t> d = in_.bytes(in_.word() % 1200);
            engine->onSerialDelivery(d.data(), d.size());
            break;
        }
        case 3: {
            const auto timer = static_cast<TimerId>(in_.byte() % 3);
            // A tick reaches the engine only for a timer it started and has not stopped, as
            // startTimer and stopTimer record.
            if (running_[static_cast<std::size_t>(timer)])
                engine->onTimer(timer);
            break;
        }
        case 4:
            media_ = static_cast<AttachedMedia>(in_.byte() % 3);
            break;
        default:
            // True means the innermost layer closed. pumpOne then returns false, which ends the
            // enclosing pumpWhile loop.
            if (userAction())
                return false;
            break;
        }
        // Checked after every event, so a datagram that grows the table past its capacity fails at
        // once.
        VELNA_FUZZ_CHECK(table->moduleCount >= 0 && table->moduleCount <= ModuleTable::Capacity);
        return true;
    }

    // Passes this one host for each of the seven service roles.
    ExchangeServices services() { return {*this, *this, *this, *this, *this, *this, *this}; }

    void broadcastDatagram(uint16_t port, std::span<const uint8_t> bytes) override {
        VELNA_FUZZ_CHECK(port == ModuleConfigPort);
        VELNA_FUZZ_CHECK(!bytes.empty() && bytes.size() <= 555);
    }
    HostError sendDatagram(std::string_view remoteHost, uint16_t,
                           std::span<const uint8_t> bytes) override {
        VELNA_FUZZ_CHECK(!bytes.empty() && bytes.size() <= 555);
        // Remembers the destination, so later datagrams can come from it. An input byte of 0xEE
        // makes the send fail, which takes the engine down its error path.
        lastRemoteHost_ = std::string(remoteHost);
        if (in_.byte() == 0xEE)
            return std::string("Host not found");
        return std::nullopt;
    }
    HostError openSerialPort(std::string_view) override {
        // As with sends, an input byte of 0xEE makes the port fail to open.
        if (in_.byte() == 0xEE)
            return std::string("Error opening serial port");
        return std::nullopt;
    }
    void writeSerial(std::span<const uint8_t> bytes) override {
        VELNA_FUZZ_CHECK(!bytes.empty() && bytes.size() <= 555);
    }
    void closeSerialPort() override {}
    void startTimer(int timer, int intervalMs) override {
        VELNA_FUZZ_CHECK(intervalMs > 0);
        // at() throws for an id outside 0 to 2, so an unknown timer also ends the run.
        running_.at(static_cast<std::size_t>(timer)) = true;
    }
    void stopTimer(int timer) override { running_.at(static_cast<std::size_t>(timer)) = false; }
    void pause(int ms) override { VELNA_FUZZ_CHECK(ms > 0 && ms <= 500); }
    uint64_t calendarSeconds() override { return 1; }

    // Error boxes return at once. Any other box pumps events until a user action closes it or the
    // input ends. The two flags catch a warning shown again while its first copy is still open.
    void showBox(BoxKind kind, std::string_view text, std::string_view) override {
        if (kind == BoxKind::Error)
            return;
        const bool unexpected = text == ExchangeEngine::MsgUnexpectedAck;
        const bool full = text == ExchangeEngine::MsgTableFull;
        VELNA_FUZZ_CHECK(!(unexpected && unexpectedOpen_) && !(full && fullOpen_));
        unexpectedOpen_ |= unexpected;
        fullOpen_ |= full;
        pumpWhile([] { return true; }, Layer::Box);
        // Clears only the flag this call set. For example, if a table-full box opens inside an
        // unexpected-ack box, returning from the inner box clears fullOpen_ and leaves
        // unexpectedOpen_ set.
        unexpectedOpen_ &= !unexpected;
        fullOpen_ &= !full;
    }
    bool askOkCancel(std::string_view, std::string_view) override { return true; }
    // Only the Scan and Connect windows may run modally, one of each at a time. The loop runs
    // until closeModal or a user action clears the open flag, or the input ends.
    ModalResult runModal(int id) override {
        const auto window = static_cast<EngineWindow>(id);
        VELNA_FUZZ_CHECK(window == EngineWindow::Scan || window == EngineWindow::Connect);
        bool& open = window == EngineWindow::Scan ? scanOpen_ : connectOpen_;
        VELNA_FUZZ_CHECK(!open);
        open = true;
        pumpWhile([&open] { return open; },
                  window == EngineWindow::Scan ? Layer::Scan : Layer::Connect);
        open = false;
        return ModalResult::None;
    }
    // Clearing the flag makes runModal's loop stop at its next test, once the current event
    // returns.
    void closeModal(int id, ModalResult) override {
        (static_cast<EngineWindow>(id) == EngineWindow::Scan ? scanOpen_ : connectOpen_) = false;
    }
    void showModeless(int id) override {
        VELNA_FUZZ_CHECK(static_cast<EngineWindow>(id) == EngineWindow::Update);
    }
    void closeModeless(int id) override {
        VELNA_FUZZ_CHECK(static_cast<EngineWindow>(id) == EngineWindow::Update);
    }
    void setScanProgress(int position) override {
        VELNA_FUZZ_CHECK(position >= 0 && position <= 100);
    }
    void showStationCount(int) override {}
    void setConnectCaption(std::string_view) override {}
    void showRetryCount(int) override {}
    void setRetryControlsVisible(bool) override {}
    void setUpdateLabel(std::string_view) override {}
    AttachedMedia attachedMedia() override { return media_; }
    void enableMainWindow() override {}
    void enableModuleList() override {}
    void setPropertyButtonEnabled(bool) override {}
    void setCurrentModuleRow(int) override {}
    void setAddressText(std::string_view) override {}
    void focusAddressField() override {}
    // Closing the main window goes through the engine's own FormClose, as a real close would.
    void closeMainWindow() override { engine->FormClose(); }
    void AddModuleRow(const ModuleRecord& record, int index) override {
        VELNA_FUZZ_CHECK(index >= 0 && index < table->moduleCount);
        fuzz::ReadEveryField(record);
    }
    void ClearModuleGrid() override {}
    void RedrawModuleEntry(int index) override {
        VELNA_FUZZ_CHECK(index >= 0 && index < table->moduleCount);
    }
    void onMacAccepted() override {}

private:
    enum class Layer { Main, Scan, Connect, Box };
    std::string lastRemoteHost_;

    // The layer pushed here tells userAction which window is innermost. Popping it on the way out
    // restores the outer layer.
    template <typename Open> void pumpWhile(Open open, Layer layer) {
        VELNA_FUZZ_CHECK(++nesting_ <= MostNesting);
        layers_.push_back(layer);
        while (open() && pumpOne()) {
        }
        layers_.pop_back();
        --nesting_;
    }

    // What the user can press on the innermost window; true when that closes it.
    bool userAction() {
        const Layer top = layers_.empty() ? Layer::Main : layers_.back();
        const uint8_t choice = in_.byte();
        switch (top) {
        // Any action on a box closes it.
        case Layer::Box:
            return true;
        case Layer::Scan:
            // An even choice presses Button1 and returns true only if the engine closed the scan
            // window through closeModal. An odd choice closes the window without a press.
            if (choice % 2 == 0)
                engine->Button1Click();
            return choice % 2 != 0 || !scanOpen_;
        case Layer::Connect:
            // Whether or not bt1 is pressed, the Connect window counts as closed.
            if (choice % 2 == 0)
                engine->bt1Click();
            return true;
        case Layer::Main:
            break;
        }
        // The message, 1 to 600 bytes, is drawn before the choice is known, so every main-window
        // action uses up the same input.
        const std::vector<uint8_t> message = in_.bytes(1 + in_.word() % 600);
        // Choices 0 to 7 reach the address field, the scan button and the six write and set
        // starts. Choice 8 is the exit button, and 9 closes the form.
        switch (choice % 10) {
        case 0:
            engine->ed_ipExit(in_.text());
            break;
        case 1: {
            const std::string port = in_.text();
            engine->bt_scanClick(port, in_.text());
            break;
        }
        case 2:
            engine->StartLanWrite(message);
            break;
        case 3:
            engine->StartInternetWrite(message, "10.0.0.1");
            break;
        case 4:
            engine->StartSerialWrite(message);
            break;
        case 5:
            engine->StartSetMac(message);
            break;
        case 6:
            engine->StartSetHwid(message);
            break;
        case 7:
            engine->StartSerialSetMac(message, in_.text());
            break;
        case 8:
            engine->bt_exitClick();
            break;
        default:
            engine->FormClose();
            break;
        }
        // No main-window action closes a layer.
        return false;
    }

    Input& in_;
    AttachedMedia media_ = AttachedMedia::Lan;
    // One running flag per timer id, 0 to 2. All are off until the engine starts one.
    std::array<bool, 3> running_{};
    bool scanOpen_ = false;
    bool connectOpen_ = false;
    bool unexpectedOpen_ = false;
    bool fullOpen_ = false;
    int nesting_ = 0;
    std::vector<Layer> layers_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // Allocated once for all runs and cleared for each, so no module carries over from one input
    // to the next.
    static const auto table = std::make_unique<ModuleTable>();
    table->Clear();
    Input in(data, size);
    FuzzHost host(in);
    // The tags come from the generator the host's fixed calendar time seeds.
    ExchangeEngine engine(host.services(), *table, ProtocolSettings{});
    host.engine = &engine;
    host.table = table.get();
    // At the main layer userAction never returns true, so this loop ends only when the input is
    // used up.
    while (host.pumpOne()) {
    }
    return 0;
}
