#pragma once
// A host for the firmware download with a virtual clock and an event queue. A test scripts
// what the module answers; timers tick on the same clock; a modal window pumps the queue until
// the machine closes it; a box may stay open for a while, pumping too. Everything the machine
// does is written to `log` as "@<ms> <action>".

#include "core/firmware/firmware_download.h"
#include "exchange_test_host.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace velna::test {

class FirmwareTestHost final : public DatagramPort,
                               public Timers,
                               public Clock,
                               public Boxes,
                               public ModalWindows,
                               public FirmwareUpdateView {
public:
    using Time = int64_t;
    using Reply = std::vector<uint8_t>;
    // The module: given each packet the machine sent, what it answers and how much later.
    std::function<std::vector<std::pair<Time, Reply>>(const std::vector<uint8_t>&)> module;
    // The user in the confirmation window: the answer and how long it takes.
    ModalResult confirmAnswer = ModalResult::Yes;
    Time confirmMs = 0;
    // How long each box stays up, by text.
    std::map<std::string, Time> boxOpenMs;
    // Called when the firmware window opens (the user presses OK from here).
    std::function<void()> onWindowOpen;
    // Host names that do not resolve.
    std::string unresolvable;
    // When set, blocks are logged by their header only and their data collected in `received`.
    bool briefBlocks = true;

    FirmwareDownload* machine = nullptr;
    Time now = 0;
    std::vector<std::string> log;
    std::vector<uint8_t> received;
    int blocksSent = 0;
    int modelLines = 0;
    int confirmRuns = 0;
    std::map<std::string, int> boxes;
    std::map<int, bool> open;
    int progress = -1;

    void at(Time when, std::function<void()> action) { queue_.emplace(when, std::move(action)); }
    void deliverAt(Time when, Reply reply) {
        at(when, [this, reply] { machine->onDatagram(reply); });
    }
    // Runs everything due until `until`, until nothing is left or until `done` holds.
    void pump(Time until, const std::function<bool()>& done = {}) {
        while (!done || !done()) {
            const Time timerDue = timerOn_ ? timerDue_ : INT64_MAX;
            const Time eventDue = queue_.empty() ? INT64_MAX : queue_.begin()->first;
            const Time next = std::min(timerDue, eventDue);
            if (next == INT64_MAX || next > until)
                break;
            now = std::max(now, next);
            if (timerDue <= eventDue) {
                timerDue_ += interval_;
                machine->onTimer(FirmwareDownload::Timer1);
            } else {
                auto action = std::move(queue_.begin()->second);
                queue_.erase(queue_.begin());
                action();
            }
        }
    }
    bool timerRunning() const { return timerOn_; }

    // --- DatagramPort ---
    void broadcastDatagram(std::uint16_t port, std::span<const std::uint8_t> bytes) override {
        sent("bcast " + std::to_string(port), bytes);
    }
    HostError sendDatagram(std::string_view host, std::uint16_t port,
                           std::span<const std::uint8_t> bytes) override {
        if (host == unresolvable) {
            add("refused " + std::string(host));
            return std::string("Host not found");
        }
        sent("send " + std::string(host) + ":" + std::to_string(port), bytes);
        return std::nullopt;
    }
    // --- Timers ---
    void startTimer(int, int intervalMs) override {
        timerOn_ = true;
        interval_ = intervalMs;
        timerDue_ = now + intervalMs;
    }
    void stopTimer(int) override { timerOn_ = false; }
    // --- Clock ---
    void pause(int ms) override {
        add("pause " + std::to_string(ms));
        now += ms; // nothing is delivered meanwhile; what came due runs afterwards
    }
    std::uint64_t calendarSeconds() override { return 0; }
    // --- Boxes ---
    void showBox(BoxKind kind, std::string_view text, std::string_view) override {
        add(std::string(kind == BoxKind::Error ? "error " : "box ") + std::string(text));
        ++boxes[std::string(text)];
        const auto stay = boxOpenMs.find(std::string(text));
        if (stay != boxOpenMs.end())
            pump(now + stay->second);
    }
    bool askOkCancel(std::string_view, std::string_view) override { return true; }
    // --- ModalWindows ---
    ModalResult runModal(int window) override {
        add(window == FirmwareUpdateWindow ? "open firmware" : "open confirm");
        open[window] = true;
        if (window == UpdateConfirmWindow) {
            ++confirmRuns;
            pump(now + confirmMs);
            open[window] = false;
            add(confirmAnswer == ModalResult::Yes ? "confirm yes" : "confirm no");
            return confirmAnswer;
        }
        if (onWindowOpen)
            at(now, onWindowOpen);
        pump(INT64_MAX, [this, window] { return !open[window]; });
        if (open[window]) {
            add("stuck");
            open[window] = false;
        }
        return result_;
    }
    void closeModal(int window, ModalResult result) override {
        if (open[window]) {
            add(window == FirmwareUpdateWindow ? "close firmware" : "close confirm");
            open[window] = false;
            result_ = result;
        }
    }
    void showModeless(int) override {}
    void closeModeless(int) override {}
    // The user closes the firmware window (Cancel or the close box) at `when`.
    void userClosesAt(Time when) {
        at(when, [this] {
            add("user closes");
            open[FirmwareUpdateWindow] = false;
            result_ = ModalResult::Cancel;
        });
    }
    // --- FirmwareUpdateView ---
    void setModelLine(std::string_view text) override {
        ++modelLines;
        add("model " + std::string(text));
    }
    void clearFileName() override {}
    void setWaitRebootVisible(bool) override {}
    void setDownloadVisible(bool) override {}
    void setDownloadPosition(int percent) override { progress = percent; }
    void setUpdateEnabled(bool enabled) override { updateEnabled = enabled; }
    void setCancelEnabled(bool enabled) override { cancelEnabled = enabled; }
    void setConfirmTexts(std::string_view current, std::string_view next) override {
        add("confirm texts [" + std::string(current) + "] [" + std::string(next) + "]");
    }
    bool updateEnabled = false;
    bool cancelEnabled = false;

private:
    void add(const std::string& text) { log.push_back("@" + std::to_string(now) + " " + text); }
    void sent(const std::string& path, std::span<const uint8_t> bytes) {
        std::vector<uint8_t> packet(bytes.begin(), bytes.end());
        if (briefBlocks && packet.size() > 12 && packet[0] == 0x34) {
            ++blocksSent;
            add(path + " " + Hex(std::span(packet).first(12)) + " +" +
                std::to_string(packet.size() - 12));
            const std::size_t offset = std::size_t{packet[7]} << 16 | packet[8] << 8 | packet[9];
            if (offset == received.size()) // a resend is not taken twice
                received.insert(received.end(), packet.begin() + 12, packet.end());
        } else {
            add(path + " " + Hex(packet));
        }
        if (module)
            for (auto& [delay, reply] : module(packet))
                deliverAt(now + delay, reply);
    }

    std::multimap<Time, std::function<void()>> queue_;
    bool timerOn_ = false;
    int interval_ = 0;
    Time timerDue_ = 0;
    ModalResult result_ = ModalResult::None;
};

} // namespace velna::test
