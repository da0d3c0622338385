// Events of any kind in any order into the firmware download: datagrams of any length and
// content, ticks, OK with any image bytes, the user closing the window; the confirmation and
// the boxes pump further events while they are up. Any image bytes also go through the header
// check. Properties: no read past any buffer, never a confirmation inside another, and
// "Firmware update Complete!" only after every byte of the image went out in blocks.

#include "core/firmware/firmware_download.h"
#include "core/firmware/firmware_image.h"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace velna;

namespace {

class Input {
public:
    Input(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    uint8_t byte() { return empty() ? 0 : data_[at_++]; }
    std::vector<uint8_t> bytes(std::size_t length) {
        std::vector<uint8_t> out;
        for (std::size_t i = 0; i < length && !empty(); ++i)
            out.push_back(byte());
        return out;
    }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

class FuzzHost final : public DatagramPort,
                       public Timers,
                       public Clock,
                       public Boxes,
                       public ModalWindows,
                       public FirmwareUpdateView {
public:
    explicit FuzzHost(Input& in) : in_(in) {}
    FirmwareDownload* machine = nullptr;

    // One event from the input; false when the input is used up or the user closed the
    // innermost window or box.
    bool pumpOne() {
        if (in_.empty() || ++events_ > 20000)
            return false;
        switch (in_.byte() % 5) {
        case 0:
        case 1: {
            const std::size_t length =
                in_.byte() % 4 == 0 ? 250 + in_.byte() % 20 : in_.byte() % 40;
            std::vector<uint8_t> datagram = in_.bytes(length);
            machine->onDatagram(datagram);
            return true;
        }
        case 2:
            if (timerOn_)
                machine->onTimer(FirmwareDownload::Timer1);
            return true;
        case 3: {
            std::vector<uint8_t> image = in_.bytes(in_.byte() * 7u);
            std::string version;
            (void)CheckImage(image, in_.byte(), ImageScrambleKeys{}, version);
            const std::size_t size = image.size();
            const int before = packets_;
            machine->btUpdateClick(std::move(image), version);
            // A click the machine refuses (a transfer under way, the confirmation up) sends
            // nothing and leaves the image being sent as it was.
            if (packets_ != before) {
                imageSize_ = size;
                blockBytes_ = 0;
            }
            return true;
        }
        default:
            return false; // the user closes what is on top
        }
    }

    void broadcastDatagram(std::uint16_t, std::span<const std::uint8_t> bytes) override {
        sent(bytes);
    }
    HostError sendDatagram(std::string_view, std::uint16_t,
                           std::span<const std::uint8_t> bytes) override {
        sent(bytes);
        return std::nullopt;
    }
    void startTimer(int, int) override { timerOn_ = true; }
    void stopTimer(int) override { timerOn_ = false; }
    void pause(int) override {}
    std::uint64_t calendarSeconds() override { return 0; }
    void showBox(BoxKind, std::string_view text, std::string_view) override {
        if (text == FirmwareDownload::MsgComplete)
            VELNA_FUZZ_CHECK(imageSize_ > 0 && blockBytes_ >= imageSize_);
        if (depth_ < 8) {
            ++depth_;
            while (pumpOne()) {
            }
            --depth_;
        }
    }
    bool askOkCancel(std::string_view, std::string_view) override { return true; }
    ModalResult runModal(int window) override {
        if (window == UpdateConfirmWindow) {
            VELNA_FUZZ_CHECK(!confirmUp_);
            confirmUp_ = true;
            ++depth_;
            while (depth_ < 8 && pumpOne()) {
            }
            --depth_;
            confirmUp_ = false;
            return in_.byte() % 2 ? ModalResult::Yes : ModalResult::No;
        }
        open_ = true;
        while (open_ && pumpOne()) {
        }
        open_ = false;
        return ModalResult::Cancel;
    }
    void closeModal(int window, ModalResult) override {
        if (window == FirmwareUpdateWindow)
            open_ = false;
    }
    void showModeless(int) override {}
    void closeModeless(int) override {}
    void setModelLine(std::string_view) override {}
    void clearFileName() override {}
    void setWaitRebootVisible(bool) override {}
    void setDownloadVisible(bool) override {}
    void setDownloadPosition(int percent) override {
        VELNA_FUZZ_CHECK(percent >= 0 && percent <= 100);
    }
    void setUpdateEnabled(bool) override {}
    void setCancelEnabled(bool) override {}
    void setConfirmTexts(std::string_view current, std::string_view) override {
        VELNA_FUZZ_CHECK(current.size() < ModuleIdSize);
    }

private:
    void sent(std::span<const std::uint8_t> bytes) {
        ++packets_;
        if (!bytes.empty() && bytes[0] == CmdImageBlock && bytes.size() > ImageBlockHeaderSize) {
            VELNA_FUZZ_CHECK(bytes.size() <= ImageBlockHeaderSize + ImageBlockMax);
            const std::size_t offset = std::size_t{bytes[7]} << 16 | bytes[8] << 8 | bytes[9];
            if (offset == blockBytes_)
                blockBytes_ += bytes.size() - ImageBlockHeaderSize;
        }
    }

    Input& in_;
    int events_ = 0;
    int depth_ = 0;
    bool timerOn_ = false;
    bool open_ = false;
    bool confirmUp_ = false;
    int packets_ = 0;
    std::size_t imageSize_ = 0;
    std::size_t blockBytes_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Input in(data, size);
    FuzzHost host(in);
    FirmwareDownload machine(host, host, host, host, host, host);
    host.machine = &machine;
    const MacAddress mac{1, 2, 3, 4, 5, 6};
    const PasswordBytes password{};
    for (int run = 0; run < 3 && !in.empty(); ++run)
        machine.RunFirmwareUpdate(password, mac, run == 1 ? "10.0.0.1" : "", ModelCode(70 + run));
    VELNA_FUZZ_CHECK(machine.state() == UpdateState::upIdle);
    return 0;
}
