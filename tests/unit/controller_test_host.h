#pragma once
// Fakes for the link and port test machines: a virtual clock whose timers tick into the
// machine, and peers that record what the machine sent and what it showed.

#include "core/host/boxes.h"
#include "core/host/datagram_port.h"
#include "core/host/host_lookup.h"
#include "core/host/serial_link.h"
#include "core/host/tcp_client.h"
#include "core/host/timers.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace velna::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes BytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// A good read reply: station 01, error code "0", registers 0001..0009 and 00AB, checksum CD.
inline const std::string kGoodReply = "\x02"
                                      "01460"
                                      "00010002000300040005000600070008000900AB"
                                      "CD"
                                      "\x03";
// The same with its checksum in lower case, and with error code "5" (checksum D2).
inline const std::string kLowerCaseReply = "\x02"
                                           "01460"
                                           "00010002000300040005000600070008000900AB"
                                           "cd"
                                           "\x03";
inline const std::string kErrorCodeReply = "\x02"
                                           "01465"
                                           "00010002000300040005000600070008000900AB"
                                           "D2"
                                           "\x03";

// Timers on a virtual clock: advance() fires every tick that comes due, in time order.
class VirtualTimers : public Timers, public Clock {
public:
    std::function<void(int)> onTick;
    long long now = 0;
    long long paused = 0;

    void startTimer(int timer, int intervalMs) override {
        running_[timer] = {intervalMs, now + intervalMs};
    }
    void stopTimer(int timer) override { running_.erase(timer); }
    bool isRunning(int timer) const { return running_.count(timer) != 0; }
    void pause(int ms) override {
        paused += ms;
        now += ms;
    }
    std::uint64_t calendarSeconds() override { return 0; }

    void advance(long long ms) {
        const long long end = now + ms;
        for (;;) {
            int next = -1;
            long long due = end + 1;
            for (const auto& [id, timer] : running_) {
                if (timer.due < due) {
                    due = timer.due;
                    next = id;
                }
            }
            if (next < 0)
                break;
            // A tick may advance the clock itself (a box kept up under it).
            now = due;
            running_[next].due += running_[next].interval;
            if (onTick)
                onTick(next);
        }
        now = std::max(now, end);
    }

private:
    struct Running {
        int interval;
        long long due;
    };
    std::map<int, Running> running_;
};

struct ShownBox {
    BoxKind kind;
    std::string text;
};

class RecordingBoxes : public Boxes {
public:
    std::vector<ShownBox> shown;
    // Runs while a box is up, as the nested loop of a modal box would run events.
    std::function<void()> whileUp;
    void showBox(BoxKind kind, std::string_view text, std::string_view) override {
        shown.push_back({kind, std::string(text)});
        if (whileUp) {
            auto hook = whileUp;
            hook();
        }
    }
    bool askOkCancel(std::string_view, std::string_view) override { return true; }
};

class RecordingDatagrams : public DatagramPort {
public:
    struct Sent {
        std::string host;
        std::uint16_t port;
        Bytes bytes;
    };
    std::vector<Sent> sent;
    HostError failWith;
    void broadcastDatagram(std::uint16_t, std::span<const std::uint8_t>) override {}
    HostError sendDatagram(std::string_view host, std::uint16_t port,
                           std::span<const std::uint8_t> bytes) override {
        if (failWith)
            return failWith;
        sent.push_back({std::string(host), port, Bytes(bytes.begin(), bytes.end())});
        return std::nullopt;
    }
};

// Looks names up in a table of its own; a dotted address (four numbers up to 255) gives
// itself.
class RecordingLookup : public HostLookup {
public:
    std::vector<std::string> asked;
    std::map<std::string, std::string> names;
    LookedUpHost lookUpIPv4(std::string_view host) override {
        asked.emplace_back(host);
        const std::string text(host);
        if (const auto found = names.find(text); found != names.end())
            return {found->second, std::nullopt};
        if (dotted(text))
            return {text, std::nullopt};
        return {{}, "Host not found: " + text};
    }

private:
    static bool dotted(const std::string& text) {
        int fields = 0;
        std::size_t at = 0;
        while (at <= text.size()) {
            const std::size_t end = std::min(text.find('.', at), text.size());
            const std::string field = text.substr(at, end - at);
            if (field.empty() || field.size() > 3 ||
                field.find_first_not_of("0123456789") != std::string::npos ||
                std::stoi(field) > 255)
                return false;
            ++fields;
            at = end + 1;
        }
        return fields == 4;
    }
};

class RecordingTcp : public TcpClient {
public:
    std::vector<std::string> calls; // "open host:port", "close"
    std::vector<Bytes> sent;
    bool connected = false;
    HostError failOpen;
    HostError openConnection(std::string_view host, std::uint16_t port) override {
        calls.push_back("open " + std::string(host) + ":" + std::to_string(port));
        return failOpen;
    }
    void closeConnection() override {
        calls.push_back("close");
        connected = false;
    }
    bool sendBytes(std::span<const std::uint8_t> bytes) override {
        if (!connected)
            return false;
        sent.emplace_back(bytes.begin(), bytes.end());
        return true;
    }
};

class RecordingSerial : public SerialLink {
public:
    std::vector<std::string> calls; // "open COM1", "close"
    std::vector<Bytes> written;
    HostError failOpen;
    bool open = false;
    HostError openSerialPort(std::string_view name) override {
        calls.push_back("open " + std::string(name));
        if (failOpen)
            return failOpen;
        open = true;
        return std::nullopt;
    }
    void writeSerial(std::span<const std::uint8_t> bytes) override {
        if (open)
            written.emplace_back(bytes.begin(), bytes.end());
    }
    void closeSerialPort() override {
        calls.push_back("close");
        open = false;
    }
};

} // namespace velna::test
