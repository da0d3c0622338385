#pragma once
// A host for the exchange engine with a virtual clock and an event queue: every service the
// engine takes (datagrams, serial, timers, clock, boxes, windows and the main window's view)
// in one object. Tests script
// datagrams, serial deliveries and button presses at virtual times; timers tick on the same
// clock; a modal window pumps the queue until the engine closes it, and a box may stay open
// for a while, pumping too. Everything the engine does is written to `log` as one line per
// action, "@<ms> <action>", so that a test can assert the exact sequence.

#include "core/records/module_record.h"
#include "core/scan/exchange_engine.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velna::test {

inline std::string Hex(std::span<const uint8_t> bytes) {
    std::string out;
    char cell[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(cell, sizeof cell, i == 0 ? "%02x" : " %02x", bytes[i]);
        out += cell;
    }
    return out;
}

inline const char* TimerName(TimerId timer) {
    switch (timer) {
    case TimerId::Timer1:
        return "timer1";
    case TimerId::Timer2:
        return "timer2";
    case TimerId::Timer3:
        return "Timer3";
    }
    return "?";
}

inline const char* WindowName(EngineWindow window) {
    switch (window) {
    case EngineWindow::Scan:
        return "scan";
    case EngineWindow::Connect:
        return "connect";
    case EngineWindow::Update:
        return "update";
    }
    return "?";
}

class TestHost final : public DatagramPort,
                       public SerialLink,
                       public Timers,
                       public Clock,
                       public Boxes,
                       public ModalWindows,
                       public ExchangeView {
public:
    using Time = int64_t;
    static constexpr Time Forever = std::numeric_limits<Time>::max();

    ExchangeServices services() { return {*this, *this, *this, *this, *this, *this, *this}; }

    // --- What the test sets up ---
    ExchangeEngine* engine = nullptr;
    AttachedMedia media = AttachedMedia::Lan;
    std::set<std::string> unresolvableHosts;
    // The directed broadcast addresses of the PC's adapters (255.255.255.255 is one anyway).
    std::set<std::string> adapterBroadcasts;
    HostError serialOpenError;
    // Spans of time [from, to) in which the bytes of a serial frame are arriving.
    std::vector<std::pair<Time, Time>> serialArriving;
    // How long a box stays open before the user presses OK (0: at once).
    Time boxOpenMs = 0;
    std::map<std::string, Time> boxOpenMsByText;
    // The calendar time in seconds that the clock gives.
    uint64_t calendar = 1;

    // --- What the engine did ---
    Time now = 0;
    std::vector<std::string> log;
    int rowsAdded = 0;
    std::vector<int> entriesRedrawn;             // RedrawModuleEntry, by table index
    std::vector<std::array<uint8_t, 6>> rowMacs; // MAC of each row by table index
    int openBoxes = 0;
    int mostOpenBoxes = 0;
    std::map<std::string, int> boxesShown;
    std::map<EngineWindow, bool> windowOpen;
    bool updateWindowOpen = false;
    bool serialOpen = false;
    bool mainWindowClosed = false;
    int macAccepted = 0;
    // When true, the station count, progress and row lines are left out of the log.
    bool quietProgress = true;

    // --- Script ---
    void at(Time when, std::function<void()> action) {
        queue_.emplace(std::make_pair(when, nextSeq_++), std::move(action));
    }
    // A datagram from the address the engine last sent to, as a module answers where it was
    // asked (10.99.99.99 before any send to one address).
    void datagramAt(Time when, std::vector<uint8_t> bytes) {
        at(when, [this, bytes = std::move(bytes)] {
            engine->onDatagram(bytes.data(), bytes.size(), lastRemote_);
        });
    }
    // A datagram from `sender`, a dotted address.
    void datagramFromAt(Time when, std::string_view sender, std::vector<uint8_t> bytes) {
        Ipv4Address from{};
        EXPECT_EQ(ParseIpLenient(sender, from), IpValid) << sender;
        at(when, [this, from, bytes = std::move(bytes)] {
            engine->onDatagram(bytes.data(), bytes.size(), from);
        });
    }
    void serialAt(Time when, std::vector<uint8_t> bytes) {
        at(when, [this, bytes = std::move(bytes)] {
            engine->onSerialDelivery(bytes.data(), bytes.size());
        });
    }
    // The user closes a window with its close box.
    void closeBoxAt(Time when, EngineWindow window) {
        at(when, [this, window] {
            if (windowOpen[window]) {
                windowOpen[window] = false;
                record(std::string("user closes ") + WindowName(window));
            }
        });
    }

    // Delivers whatever is due up to `until` (timers included), advancing the clock.
    void runUntil(Time until) {
        while (step(until)) {
        }
        if (until != Forever && now < until)
            now = until;
    }
    void runFor(Time duration) { runUntil(now + duration); }
    bool timerRunning(TimerId timer) const { return timers_[index(timer)].running; }

    // Log lines that start with one of the given words (after the time stamp).
    std::vector<std::string> only(std::initializer_list<std::string_view> words) const {
        std::vector<std::string> out;
        for (const std::string& line : log) {
            const std::string_view action = std::string_view(line).substr(line.find(' ') + 1);
            for (std::string_view word : words)
                if (action.starts_with(word)) {
                    out.push_back(line);
                    break;
                }
        }
        return out;
    }

    // --- DatagramPort ---
    void broadcastDatagram(uint16_t port, std::span<const uint8_t> bytes) override {
        EXPECT_EQ(port, ModuleConfigPort) << "broadcast to another port";
        record("broadcast " + Hex(bytes));
    }
    HostError sendDatagram(std::string_view remoteHost, uint16_t remotePort,
                           std::span<const uint8_t> bytes) override {
        const std::string target = std::string(remoteHost) + ":" + std::to_string(remotePort);
        if (unresolvableHosts.count(std::string(remoteHost))) {
            record("send refused " + target);
            return "Host not found: " + std::string(remoteHost);
        }
        record("send " + target + " " + Hex(bytes));
        ParseIpLenient(remoteHost, lastRemote_);
        return std::nullopt;
    }
    bool isBroadcastAddress(std::span<const uint8_t, 4> address) override {
        const std::string text = FormatIp(address);
        return text == "255.255.255.255" || adapterBroadcasts.count(text) > 0;
    }

    // --- SerialLink ---
    HostError openSerialPort(std::string_view commName) override {
        record("serial open " + std::string(commName));
        if (serialOpenError)
            return serialOpenError;
        serialOpen = true;
        return std::nullopt;
    }
    void writeSerial(std::span<const uint8_t> bytes) override {
        record("serial write " + Hex(bytes));
    }
    void closeSerialPort() override {
        record("serial close");
        serialOpen = false;
    }
    bool receiving() const override {
        return std::any_of(serialArriving.begin(), serialArriving.end(), [this](const auto& span) {
            return now >= span.first && now < span.second;
        });
    }

    // --- Timers and Clock ---
    void startTimer(int timer, int intervalMs) override {
        timers_[slot(timer)] = {true, std::max(intervalMs, 1), now + std::max(intervalMs, 1)};
        record(std::string("start ") + TimerName(static_cast<TimerId>(timer)) + " " +
               std::to_string(intervalMs));
    }
    void stopTimer(int timer) override {
        if (timers_[slot(timer)].running)
            record(std::string("stop ") + TimerName(static_cast<TimerId>(timer)));
        timers_[slot(timer)].running = false;
    }
    // A timer the engine finds running, as a test sets it up.
    void startTimer(TimerId timer, int intervalMs) {
        startTimer(static_cast<int>(timer), intervalMs);
    }
    void pause(int ms) override {
        record("pause " + std::to_string(ms));
        now += ms;
    }
    uint64_t calendarSeconds() override { return calendar; }

    // --- Boxes ---
    void showBox(BoxKind kind, std::string_view text, std::string_view title) override {
        if (kind == BoxKind::Error) {
            record("error " + std::string(text));
            return;
        }
        std::string line = BoxName(kind);
        if (kind == BoxKind::Titled)
            line += " [" + std::string(title) + "]";
        record(line + " " + std::string(text));
        ++boxesShown[std::string(text)];
        ++openBoxes;
        mostOpenBoxes = std::max(mostOpenBoxes, openBoxes);
        const auto it = boxOpenMsByText.find(std::string(text));
        const Time open = it != boxOpenMsByText.end() ? it->second : boxOpenMs;
        if (open > 0)
            runUntil(now + open);
        --openBoxes;
    }
    bool askOkCancel(std::string_view title, std::string_view text) override {
        record("question [" + std::string(title) + "] " + std::string(text));
        return true;
    }

    // --- ModalWindows ---
    ModalResult runModal(int id) override {
        const auto window = static_cast<EngineWindow>(id);
        record(std::string("open ") + WindowName(window));
        windowOpen[window] = true;
        while (windowOpen[window]) {
            if (!step(Forever)) {
                ADD_FAILURE() << WindowName(window) << " window left open with nothing to do";
                windowOpen[window] = false;
            }
        }
        return ModalResult::None;
    }
    void closeModal(int id, ModalResult) override {
        const auto window = static_cast<EngineWindow>(id);
        if (!windowOpen[window])
            return;
        windowOpen[window] = false;
        record(std::string("close ") + WindowName(window));
    }
    void showModeless(int id) override {
        EXPECT_EQ(static_cast<EngineWindow>(id), EngineWindow::Update);
        updateWindowOpen = true;
        record("update open " + updateLabel_);
    }
    void closeModeless(int id) override {
        EXPECT_EQ(static_cast<EngineWindow>(id), EngineWindow::Update);
        if (updateWindowOpen)
            record("update close");
        updateWindowOpen = false;
    }

    // --- ExchangeView ---
    void setScanProgress(int position) override {
        progress("progress " + std::to_string(position));
    }
    void showStationCount(int count) override { progress("stations " + std::to_string(count)); }
    void setConnectCaption(std::string_view caption) override {
        record("caption " + std::string(caption));
    }
    void showRetryCount(int count) override { record("retry " + std::to_string(count)); }
    void setRetryControlsVisible(bool visible) override {
        record(visible ? "retry controls shown" : "retry controls hidden");
    }
    void setUpdateLabel(std::string_view label) override { updateLabel_ = label; }

    AttachedMedia attachedMedia() override { return media; }
    void enableMainWindow() override { progress("main enabled"); }
    void enableModuleList() override { progress("list enabled"); }
    void setPropertyButtonEnabled(bool enabled) override {
        record(enabled ? "properties enabled" : "properties disabled");
    }
    void setCurrentModuleRow(int row) override { progress("current row " + std::to_string(row)); }
    void setAddressText(std::string_view text) override { record("address " + std::string(text)); }
    void focusAddressField() override { record("focus address"); }
    void closeMainWindow() override {
        mainWindowClosed = true;
        record("main window closed");
        engine->FormClose();
    }
    void AddModuleRow(const ModuleRecord& record, int index) override {
        ++rowsAdded;
        const std::size_t i = static_cast<std::size_t>(index);
        if (rowMacs.size() <= i)
            rowMacs.resize(i + 1);
        rowMacs[i] = record.macAddress();
        progress("row " + std::to_string(index) + " " + Hex(rowMacs[i]));
    }
    void ClearModuleGrid() override {
        rowMacs.clear();
        progress("list cleared");
    }
    void RedrawModuleEntry(int index) override {
        entriesRedrawn.push_back(index);
        record("row of entry " + std::to_string(index) + " redrawn");
    }
    void onMacAccepted() override {
        ++macAccepted;
        record("mac accepted");
    }

private:
    struct Timer {
        bool running = false;
        int interval = 0;
        Time due = 0;
    };
    static std::size_t index(TimerId timer) { return static_cast<std::size_t>(timer); }
    std::size_t slot(int timer) const {
        EXPECT_TRUE(timer >= 0 && timer < static_cast<int>(timers_.size())) << "timer " << timer;
        return static_cast<std::size_t>(std::clamp(timer, 0, static_cast<int>(timers_.size()) - 1));
    }
    static const char* BoxName(BoxKind kind) {
        switch (kind) {
        case BoxKind::Warning:
            return "warning";
        case BoxKind::Information:
            return "information";
        case BoxKind::Plain:
            return "plain";
        case BoxKind::Titled:
            return "titled";
        case BoxKind::Box:
            return "box";
        case BoxKind::Error:
            return "error";
        case BoxKind::None:
            return "none";
        }
        return "?";
    }

    void record(const std::string& action) {
        log.push_back("@" + std::to_string(now) + " " + action);
    }
    void progress(const std::string& action) {
        if (!quietProgress)
            record(action);
    }

    // Delivers the earliest due event or timer tick at or before `until`; false when none is.
    // A queued event goes before a timer due at the same time. A timer that came due while the
    // clock was blocked ticks once, then keeps its period.
    bool step(Time until) {
        Time best = Forever;
        int timer = -1;
        for (std::size_t t = 0; t < timers_.size(); ++t)
            if (timers_[t].running && timers_[t].due < best) {
                best = timers_[t].due;
                timer = static_cast<int>(t);
            }
        const bool haveEvent = !queue_.empty();
        const Time eventAt = haveEvent ? queue_.begin()->first.first : Forever;
        if (haveEvent && eventAt <= best) {
            if (eventAt > until)
                return false;
            now = std::max(now, eventAt);
            auto action = std::move(queue_.begin()->second);
            queue_.erase(queue_.begin());
            action();
            return true;
        }
        if (timer < 0 || best > until)
            return false;
        now = std::max(now, best);
        Timer& t = timers_[static_cast<std::size_t>(timer)];
        while (t.due <= now)
            t.due += t.interval;
        engine->onTimer(static_cast<TimerId>(timer));
        return true;
    }

    std::array<Timer, 3> timers_{};
    std::map<std::pair<Time, uint64_t>, std::function<void()>> queue_;
    uint64_t nextSeq_ = 0;
    std::string updateLabel_;
    Ipv4Address lastRemote_{10, 99, 99, 99};
};

// Always the same tag, so that requests can be written out literally.
class FixedTags final : public TagGenerator {
public:
    void Seed() override { ++seeds; }
    uint32_t Next() override { return 0x1234; }
    int seeds = 0;
};

} // namespace velna::test
