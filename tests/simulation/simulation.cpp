// The simulation: the tool's exchange engine, the properties' working copy and write build, the
// factory tools and the firmware download, driven on a virtual clock against an in-process
// plant of modules (tests/sim's own byte handling) that misbehave, with a user acting at random
// moments. After every step a table of invariants is checked: what a user relies on.
//
// Everything runs in this one process on the virtual clock: no socket is opened, no serial
// port, no thread, so it needs no private network namespace and cannot reach any network.
//
// A run is its seed: the seed draws the plant, the faults and the user's session, and replays
// all of it exactly. A failing run prints its seed and its session shortened to the events it
// still fails with. The seeds kept in kept_seeds.txt are replayed first by every run.
//
//   simulation [--seed N] [--first N] [--count N] [--seconds S] [--kept FILE | --no-kept]
//              [--trace] [--ignore INVARIANT] [--no-shorten] [--list]

#include "core/factory/factory_actions.h"
#include "core/firmware/firmware_download.h"
#include "core/properties/module_edit.h"
#include "core/properties/password_check.h"
#include "core/properties/property_layout.h"
#include "core/properties/property_state.h"
#include "core/protocol/protocol.h"
#include "core/records/module_table.h"
#include "core/records/text_helpers.h"
#include "core/scan/exchange_engine.h"
#include "firmware_answers.h"
#include "plant_answers.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using velna::AttachedMedia;
using Time = std::int64_t; // virtual microseconds
constexpr Time kMs = 1000;
constexpr Time kSerialByte = 1146; // one character of 11 bits at 9600 baud
// The plant takes its input as one frame once the line has been quiet this long after the last
// byte. The tool's gap below is twice as long, and serialAnswer relies on that to split an answer
// into two deliveries.
constexpr Time kPlantSerialGap = 50 * kMs;
constexpr Time kToolSerialGap = 100 * kMs; // the serial component's read interval
// An outermost user action that runs longer than 180 virtual seconds breaks Ends in pumpUntil.
// kBoxBound is the most boxes one action may show before showBox breaks Ends.
constexpr Time kActionBound = 180'000 * kMs;
constexpr int kBoxBound = 60;

// ---------------------------------------------------------------------------------------------
// What a seed draws

enum class Act {
    Scan,          // LAN scan
    ReadAddress,   // Internet read of one module's address
    ReadBroadcast, // Internet read at a broadcast address
    ReadSerial,    // RS232 read
    Open,          // double click on a row: password, edits, OK or Cancel (or a download)
    SetMac,
    SetHwid,
    Media,      // another Attached Media
    StopSearch, // "Stop Search" of the scan window
    CancelRead, // Cancel of the connect window
    Exit,
};

// These names appear in trace lines, in failure details and in the replay listing. The fallback
// after the switch covers values outside the enum.
const char* ActName(Act a) {
    switch (a) {
    case Act::Scan:
        return "scan";
    case Act::ReadAddress:
        return "read-address";
    case Act::ReadBroadcast:
        return "read-broadcast";
    case Act::ReadSerial:
        return "read-serial";
    case Act::Open:
        return "open";
    case Act::SetMac:
        return "set-mac";
    case Act::SetHwid:
        return "set-hwid";
    case Act::Media:
        return "media";
    case Act::StopSearch:
        return "stop-search";
    case Act::CancelRead:
        return "cancel-read";
    case Act::Exit:
        return "exit";
    }
    return "?";
}

// One user action at a virtual time. a and b are two whole 32-bit draws that each action reads in
// its own way. select takes a modulo the row count, the password choice reads b shifted by 4, the
// MAC and identifier prompts read b shifted by 8, and the properties dialog reads b shifted by 12,
// so one draw serves several decisions.
struct Event {
    Time at = 0;
    Act act = Act::Scan;
    std::uint32_t a = 0; // which row, which medium, ...
    std::uint32_t b = 0; // what the user does in the windows
};

// Drawn once per scenario and read by copies, wireDelay, answerUdp, serialAnswer and stranger. All
// fields zero means a perfect wire.
struct WireFaults {
    double loss = 0;        // a datagram is lost
    double duplicate = 0;   // a datagram arrives twice
    Time jitter = 0;        // each datagram up to this much later: reordering
    double pastTimeout = 0; // an answer comes 1.2 to 3 s late
    Time strangerEvery = 0; // a stranger's datagram about this often (0: none)
    double serialSplit = 0; // a serial answer pauses past the read interval halfway
};

struct FirmwareDraw {
    std::string faults; // firmware-sim's fault list
};

// Everything one seed draws. Shorten changes only events, so the plant, the firmware faults and
// the wire stay those of the seed.
struct Scenario {
    std::uint64_t seed = 0;
    std::vector<sim::Module> plant;
    std::vector<FirmwareDraw> firmware; // by module
    WireFaults wire;
    std::vector<Event> events;
    bool macFileProtected = false;
};

// Gives lowercase, colon-separated text; 17 characters plus the terminator fill the 18-byte
// buffer. The same text keys scanAnswers_, rowMacs_ and macsGiven_, and checkMacFile compares it
// as a string.
std::string MacText(const std::uint8_t* m) {
    char t[18];
    std::snprintf(t, sizeof t, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    return t;
}

// sizeof minus one leaves out the terminating NUL, so only the listed characters are drawn. An n
// of zero gives an empty string.
std::string RandomText(std::mt19937_64& rng, std::size_t n) {
    static const char kLetters[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz0123456789";
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += kLetters[rng() % (sizeof kLetters - 1)];
    return s;
}

// The top 53 bits of a draw, scaled by two to the minus 53, give a double in [0, 1) that never
// reaches 1. So Unit(rng) < p holds with chance p.
double Unit(std::mt19937_64& rng) {
    return static_cast<double>(rng() >> 11) * (1.0 / 9007199254740992.0);
}

// An n of zero gives 0 instead of a modulo by zero.
std::uint32_t Below(std::mt19937_64& rng, std::uint32_t n) {
    return n == 0 ? 0 : static_cast<std::uint32_t>(rng() % n);
}

// The plant as fixture text in the plant's own format, so that its layout stays the plant's.
std::vector<sim::Module> DrawPlant(std::mt19937_64& rng, std::vector<FirmwareDraw>& firmware) {
    const double size = Unit(rng);
    // Plant size: below 0.55 gives 1 to 8 modules, below 0.8 gives 9 to 58, below 0.93 gives 60 to
    // 299, and the rest 950 to 1100.
    const std::uint32_t count = size < 0.55   ? 1 + Below(rng, 8)
                                : size < 0.8  ? 9 + Below(rng, 50)
                                : size < 0.93 ? 60 + Below(rng, 240)
                                              : 950 + Below(rng, 151);
    // When set, one extra module at index count is the serial module, and it is never extended.
    const bool serial = Unit(rng) < 0.3;
    // In 35 plants in 100, each module reuses an earlier module's MAC with chance 0.06; in the
    // rest every module gets its own.
    const double sharedMac = Unit(rng) < 0.35 ? 0.06 : 0.0;
    // In 60 plants in 100, each module draws a fault with chance 0.2; in the others no module
    // does.
    const double faulty = Unit(rng) < 0.6 ? 0.2 : 0.0;
    std::ostringstream fx;
    std::vector<std::string> macs;
    for (std::uint32_t i = 0; i < count + (serial ? 1 : 0); ++i) {
        const bool isSerial = serial && i == count;
        const bool extended = !isSerial && Unit(rng) < 0.5;
        // Every model: the serial module, the basic TVN and TRN, the new generation, and now
        // and then a code no model has.
        static const int kBasicCodes[] = {25, 33, 52, 57, 61, 69, 45, 72, 85, 95, 101, 107};
        static const int kExtendedCodes[] = {41, 48, 70, 75, 79, 82, 88, 91, 99, 100, 104, 109};
        // The serial module takes a model code from 0 to 19. Every other module takes one from its
        // layout's list.
        int model = isSerial   ? static_cast<int>(Below(rng, 20))
                    : extended ? kExtendedCodes[Below(rng, sizeof kExtendedCodes / sizeof(int))]
                               : kBasicCodes[Below(rng, sizeof kBasicCodes / sizeof(int))];
        // One network module in a hundred gets a code from 110 to 209 instead.
        if (!isSerial && Unit(rng) < 0.01)
            model = 110 + static_cast<int>(Below(rng, 100));
        std::string mac;
        if (!macs.empty() && Unit(rng) < sharedMac) {
            mac = macs[Below(rng, static_cast<std::uint32_t>(macs.size()))];
        } else {
            // A MAC of its own is built from the index in its last three bytes, so distinct
            // indexes below 2^24 never collide. Only the reuse above makes two modules share one.
            const std::uint8_t m[6] = {0x00,
                                       0x1a,
                                       0x2b,
                                       static_cast<std::uint8_t>(i >> 16),
                                       static_cast<std::uint8_t>(i >> 8),
                                       static_cast<std::uint8_t>(i)};
            mac = MacText(m);
        }
        macs.push_back(mac);
        // Addresses follow the index: the third byte is i / 250 and the fourth is i % 250 + 1.
        // Module 260, for example, gets 1 and 11, so no two modules in one plant share an address.
        fx << "module\n  layout " << (extended ? "extended" : "basic") << "\n  model " << model
           << "\n  mac " << mac << "\n  ip 10.0." << (i / 250) << "." << (i % 250 + 1)
           << "\n  mask 255.255.0.0\n  gateway 10.0.0.254\n";
        if (extended)
            fx << "  ext-version " << (40 + Below(rng, 30)) << "\n";
        fx << "  host \"" << RandomText(rng, Below(rng, 13)) << "\"\n";
        fx << "  comment \"" << RandomText(rng, Below(rng, 23)) << "\"\n";
        if (Unit(rng) < 0.4)
            fx << "  password " << RandomText(rng, 1 + Below(rng, 8)) << "\n";
        static const int kModes[] = {0x00, 0x01, 0x02, 0x08, 0x80, 0x8A, 0x0A};
        fx << "  mode " << kModes[Below(rng, sizeof kModes / sizeof(int))] << "\n";
        fx << "  timeout " << Below(rng, 256) << "\n";
        if (extended) {
            fx << "  hwid " << RandomText(rng, Below(rng, 33)) << "\n";
            fx << "  http-port " << (1 + Below(rng, 65535)) << "\n";
            fx << "  ip-assign " << Below(rng, 4) << "\n";
        }
        // Bytes the tool does not know the meaning of: they must come back as they were.
        for (int k = 0; k < 3; ++k) {
            // Three bytes at offsets 125 to 537 get random values, and the write checks treat them
            // like every other record byte.
            const std::uint32_t at = 125 + Below(rng, 538 - 125);
            fx << "  byte " << at << " " << std::hex << Below(rng, 256) << std::dec << "\n";
        }
        if (isSerial)
            fx << "  carrier " << (Unit(rng) < 0.5 ? "serial" : "both") << "\n";
        if (Unit(rng) < faulty) {
            static const char* kFaults[] = {
                "late=1500",    "late=400",       "late=2600",    "twice",
                "short=",       "oversize=544",   "oversize=700", "garbage",
                "refuse-write", "refuse-mac",     "refuse-hwid",  "silent-to=0B",
                "silent-to=1D", "silent-to=1F",   "silent-to=09", "check-password",
                "bad-checksum", "refuse-write=3", "short=",       "twice,late=1200",
            };
            // An entry ending in '=' gets a number from 1 to 542 appended. "short=" is listed
            // twice, so it is drawn twice as often as the others.
            std::string f = kFaults[Below(rng, sizeof kFaults / sizeof(char*))];
            if (f.back() == '=')
                f += std::to_string(1 + Below(rng, 542));
            fx << "  fault " << f << "\n";
        }
    }
    // The text is parsed back by the plant's own parser, so the records get the plant's layout.
    // Each module's fault lines are then applied to its fault settings.
    std::vector<sim::Module> modules = sim::parseFixture(fx.str());
    for (sim::Module& m : modules) {
        for (const std::string& f : m.faultLists)
            sim::applyFaultList(m.faults, f);
        FirmwareDraw fw;
        // Half the modules get one firmware fault. One entry is pushed per module in plant order,
        // so firmware[i] belongs to plant module i, and World indexes both by the same number.
        if (Unit(rng) < 0.5) {
            static const char* kFw[] = {
                "repeat-ack=255", "repeat-ack=",   "drop-ack=", "wrong-ack=",   "refuse-image=",
                "illegal-at=",    "refuse-return", "late=700",  "silent-to=34", "refuse-password"};
            std::string f = kFw[Below(rng, sizeof kFw / sizeof(char*))];
            if (f.back() == '=') {
                // Numbers for the firmware faults run from 1 to 300.
                std::uint32_t n = 1 + Below(rng, 300);
                // A wrong acknowledgement 0xFF is a refusal on the wire: the tool cannot tell.
                if (f == "wrong-ack=" && n % 256 == 254)
                    ++n;
                f += std::to_string(n);
            }
            fw.faults = f;
        }
        firmware.push_back(fw);
    }
    return modules;
}

Scenario DrawScenario(std::uint64_t seed) {
    // The generator is seeded from a fixed function of the seed. The plant, then the wire, then
    // the events are drawn from it in this order. The same seed always gives the same scenario,
    // and changing any draw or its order changes what every seed, kept ones included, replays.
    std::mt19937_64 rng(seed * 0x9E3779B97F4A7C15ULL + 1);
    Scenario s;
    s.seed = seed;
    s.plant = DrawPlant(rng, s.firmware);
    // In 60 runs in 100 the wire misbehaves. Within that, each fault is switched on by its own
    // draw, so such a wire may still turn out perfect.
    if (Unit(rng) < 0.6) {
        s.wire.loss = Unit(rng) < 0.5 ? 0.0 : 0.03 * Unit(rng);
        s.wire.duplicate = Unit(rng) < 0.5 ? 0.0 : 0.05 * Unit(rng);
        // The jitter, when drawn, is 0 to 299 ms.
        s.wire.jitter = Unit(rng) < 0.5 ? 0 : static_cast<Time>(Below(rng, 300)) * kMs;
        s.wire.pastTimeout = Unit(rng) < 0.7 ? 0.0 : 0.05 * Unit(rng);
        // A stranger, when drawn, comes about every 1 to 21 s.
        s.wire.strangerEvery = Unit(rng) < 0.7 ? 0 : (1000 + Below(rng, 20000)) * kMs;
        s.wire.serialSplit = Unit(rng) < 0.7 ? 0.0 : 0.3;
    }
    // In 3 runs in 100, mac.ini cannot be replaced.
    s.macFileProtected = Unit(rng) < 0.03;
    // The session: mostly a scan first, then what a user does, at moments that fall into the
    // other exchanges.
    struct Weight {
        Act act;
        int weight;
    };
    // The weights sum to 32, and a pick drawn below that is walked down the list. With a pick of
    // 17, Scan leaves 11, ReadAddress 9, ReadBroadcast 8 and ReadSerial 6, and 6 is below Open's
    // 10, so the act is Open. Exit is not listed and can only come last.
    static const Weight kWeights[] = {
        {Act::Scan, 6},       {Act::ReadAddress, 2}, {Act::ReadBroadcast, 1}, {Act::ReadSerial, 2},
        {Act::Open, 10},      {Act::SetMac, 4},      {Act::SetHwid, 3},       {Act::Media, 2},
        {Act::StopSearch, 1}, {Act::CancelRead, 1},
    };
    int total = 0;
    for (const Weight& w : kWeights)
        total += w.weight;
    Time t = 0;
    // Each session has three to sixteen events.
    const std::uint32_t n = 3 + Below(rng, 14);
    for (std::uint32_t i = 0; i < n; ++i) {
        Event e;
        // The first event is a scan with chance 0.8; otherwise it is drawn like the rest.
        if (i == 0 && Unit(rng) < 0.8) {
            e.act = Act::Scan;
        } else {
            int pick = static_cast<int>(Below(rng, static_cast<std::uint32_t>(total)));
            for (const Weight& w : kWeights) {
                if (pick < w.weight) {
                    e.act = w.act;
                    break;
                }
                pick -= w.weight;
            }
        }
        e.at = t;
        // a and b are drawn for every event, whether the act reads them or not, so each act costs
        // the generator the same draws.
        e.a = static_cast<std::uint32_t>(rng());
        e.b = static_cast<std::uint32_t>(rng());
        s.events.push_back(e);
        // The gap to the next event is below 1.5 s or below 9 s, each bound chosen half the time.
        t += static_cast<Time>(Below(rng, Unit(rng) < 0.5 ? 1500 : 9000)) * kMs;
    }
    // Half the sessions end with Exit, 2 s after the time a next event would have had.
    if (Unit(rng) < 0.5)
        s.events.push_back(Event{t + 2000 * kMs, Act::Exit, 0, 0});
    return s;
}

// ---------------------------------------------------------------------------------------------
// The run

// The invariants: what a user relies on. Each is checked at the step where what it speaks of
// happens (an answer taken, a box shown, a module changed), after every step of the clock.
enum class Invariant {
    ConfirmedWrite,
    EditedBytes,
    Success,
    Refusal,
    TwoMacs,
    MacFile,
    OneIdentifier,
    Complete,
    Ends,
    OneRow,
    ModulePort,
};

struct InvariantText {
    Invariant id;
    const char* name;
    const char* meaning;
};

// fail reports an invariant by its name, --ignore matches parts of that name, Shorten compares it,
// and --list prints both columns.
constexpr InvariantText kInvariants[] = {
    {Invariant::ConfirmedWrite, "a configuration changes only by a write the user confirmed",
     "a module's configuration changes only by a write the user confirmed for that module"},
    {Invariant::EditedBytes, "a write changes only what was edited or the rules rebuild",
     "a write changes only the fields the user edited and the bytes the rules rebuild from what "
     "was received; no byte that was not received is written"},
    {Invariant::Success, "a success only when the module took it",
     "a write, Set MAC or Set HWID is shown as a success only when the module took it"},
    {Invariant::Refusal, "a refusal only when the module refused",
     "a refusal (and a download's failure other than a time-out) only when the module refused; a "
     "time-out may say neither"},
    {Invariant::TwoMacs, "no MAC of the running number to two modules",
     "no MAC of the running number goes to two modules"},
    {Invariant::MacFile, "mac.ini beyond every MAC given",
     "whenever a Set MAC goes out and at the end, mac.ini holds a number beyond every MAC given"},
    {Invariant::OneIdentifier, "an identifier reaches one module",
     "an identifier reaches one of the modules the tool lists"},
    {Invariant::Complete, "\"Firmware update Complete!\" only for the whole image",
     "\"Firmware update Complete!\" only when the module holds exactly the image"},
    {Invariant::Ends, "every action ends",
     "every action ends within bounded virtual time: no box that comes back for ever, no window or "
     "exchange that never ends"},
    {Invariant::OneRow, "one row per module",
     "the table never holds two rows for one module, nor one row for two modules without the user "
     "being told"},
    {Invariant::ModulePort, "datagrams go to the module port",
     "the engine sends to the module port only"},
};

// This is a linear lookup; "?" appears only for a value missing from the table.
const char* InvariantName(Invariant i) {
    for (const InvariantText& t : kInvariants)
        if (t.id == i)
            return t.name;
    return "?";
}

struct Failure {
    std::string invariant;
    std::string detail;
};

// Thrown to end a run at its first broken invariant.
struct Broken {
    Failure failure;
};

// The fields the user edits, where the plant keeps them (basic, extended): a write may change
// these when they were edited.
struct FieldSpan {
    std::size_t basic, extended, width;
};
// Offsets and widths are byte positions in the module record, and the extended layout keeps each
// field six bytes further on.
constexpr FieldSpan kIpSpan{6, 12, 4};
constexpr FieldSpan kHostSpan{18, 24, 12};
constexpr FieldSpan kCommentSpan{30, 36, 22};
constexpr FieldSpan kPasswordSpan{52, 58, 8};
constexpr std::size_t kMacAt[2] = {0, 6};
constexpr std::size_t kHwidAt = 91;
constexpr std::size_t kHwidWidth = 33;

class World;

// The outcome a window showed for a command, against what the module did.
struct Command {
    enum Kind { None, Write, SetMac, SetHwid, Firmware } kind = None;
    int module = -1;           // the plant module the user meant (-1: none of the plant's)
    std::uint32_t taken = 0;   // its count of such commands taken when it was sent
    sim::Bytes value;          // the MAC or identifier sent
    bool ended = false;        // the update window closed
    bool failureShown = false; // a refusal or time-out was shown
};

// A write the user confirmed: its record bytes, the module meant and the bytes it may change.
struct ConfirmedWrite {
    sim::Bytes payload;
    int module = -1;
    std::vector<bool> allowed;
};

// The simulated host and user. World implements every service that the engine, the factory tools
// and the download call. It runs them on a virtual clock made of a timer map and an event queue,
// and stands between the tool and the plant on both the UDP and the serial wire. Windows, boxes
// and the dialog pump the clock themselves, so queued events run nested inside calls into the
// tool.
class World final : public velna::DatagramPort,
                    public velna::SerialLink,
                    public velna::Timers,
                    public velna::Clock,
                    public velna::Boxes,
                    public velna::ModalWindows,
                    public velna::ExchangeView,
                    public velna::ModuleEditWindows,
                    public velna::FactoryWindows {
public:
    // Members are initialised in declaration order. rng_ comes before plant_, whose random source
    // draws from it, and table_ comes before engine_, which is handed the table. rng_ is a
    // generator apart from DrawScenario's, seeded from the same seed.
    World(const Scenario& s, bool trace)
        : s_(s), trace_(trace), rng_(s.seed * 0xD1B54A32D192ED03ULL + 7),
          plant_(
              sim::PlantKeys{}, s.plant, [this] { return static_cast<std::uint32_t>(rng_()); },
              [this](const std::string& text) {
                  if (trace_)
                      log("plant: " + text);
              }),
          table_(std::make_unique<velna::ModuleTable>()),
          tags_([] { return std::uint64_t{12345}; }),
          engine_(velna::ExchangeServices{*this, *this, *this, *this, *this, *this, *this}, *table_,
                  velna::ProtocolSettings{}, &tags_),
          factory_(*this, velna::ProtocolSettings{}) {
        macFile_ =
            velna::MacFileText(std::array<std::uint8_t, 6>{0x00, 0x50, 0xc2, 0x01, 0x00, 0x00});
        // firmware_ entries stay empty until the download first reaches a module. firmwareLate_
        // holds each module's firmware delay in ms, or 0.
        firmware_.resize(s.plant.size());
        firmwareLate_.assign(s.plant.size(), 0);
        for (std::size_t i = 0; i < s.plant.size(); ++i) {
            sim::FirmwareSettings fs;
            sim::parseFirmwareFaults(s.firmware[i].faults, fs);
            firmwareLate_[i] = fs.lateMs > 0 ? fs.lateMs : 0;
        }
        // Each module's counts of MACs and identifiers taken; checkModuleChanges compares them
        // with the plant's to spot a new one.
        seenMacs_.assign(s.plant.size(), 0);
        seenHwids_.assign(s.plant.size(), 0);
    }

    std::optional<Failure> run();
    const std::vector<std::string>& traceLines() const { return trace; }

    // --- DatagramPort (udp1, port 111) ---
    void broadcastDatagram(std::uint16_t port, std::span<const std::uint8_t> bytes) override {
        // An empty host stands for a broadcast in toPlant and plantTakes.
        toPlant(port, sim::Bytes(bytes.begin(), bytes.end()), {});
    }
    velna::HostError sendDatagram(std::string_view host, std::uint16_t port,
                                  std::span<const std::uint8_t> bytes) override {
        toPlant(port, sim::Bytes(bytes.begin(), bytes.end()), std::string(host));
        // Sending never fails here; loss happens on the wire, in copies.
        return std::nullopt;
    }
    bool isBroadcastAddress(std::span<const std::uint8_t, 4> address) override {
        const std::string text = velna::FormatIp(address);
        // Both the limited broadcast and the adapter's broadcast count, the same two that
        // plantTakes treats as reaching every module.
        return text == "255.255.255.255" || text == kAdapterBroadcast;
    }
    // --- SerialLink ---
    velna::HostError openSerialPort(std::string_view) override {
        // Any port name opens.
        serialOpen_ = true;
        return std::nullopt;
    }
    void writeSerial(std::span<const std::uint8_t> bytes) override;
    void closeSerialPort() override {
        serialOpen_ = false;
        // Bytes on their way to the tool are dropped on close. Pieces scheduled earlier check
        // serialOpen_, so nothing sent before a close reaches a later open.
        toolInput_.clear();
    }
    // --- Timers (the engine's and the download's) ---
    void startTimer(int timer, int intervalMs) override { start(timer, intervalMs); }
    // Only marks the timer off, so step skips it; a later start sets a fresh due time.
    void stopTimer(int timer) override { timers_[timer].on = false; }
    // --- Clock ---
    void pause(int ms) override { now_ += ms * kMs; }
    // Calendar seconds grow with the virtual clock from a fixed start, so every run sees the same
    // values.
    std::uint64_t calendarSeconds() override { return 1'700'000'000 + now_ / 1'000'000; }
    // --- Boxes ---
    void showBox(velna::BoxKind kind, std::string_view text, std::string_view title) override;
    // Every OK/Cancel question is answered OK.
    bool askOkCancel(std::string_view, std::string_view) override { return true; }
    // --- ModalWindows (the engine's) ---
    velna::ModalResult runModal(int window) override;
    // Clearing the flag ends the pump in runModal that waits for this window.
    void closeModal(int window, velna::ModalResult) override { open_[window] = false; }
    void showModeless(int) override { updateOpen_ = true; }
    void closeModeless(int) override;
    // --- ExchangeView ---
    AttachedMedia attachedMedia() override { return media_; }
    void enableMainWindow() override {}
    void enableModuleList() override {}
    void setPropertyButtonEnabled(bool) override {}
    void setCurrentModuleRow(int) override {}
    void setAddressText(std::string_view) override {}
    void focusAddressField() override {}
    void closeMainWindow() override {
        mainClosed_ = true;
        // The flag is raised first, so the pumps that wait on it stop and deferred actions are
        // dropped.
        engine_.FormClose();
    }
    void AddModuleRow(const velna::ModuleRecord&, int index) override;
    void ClearModuleGrid() override {
        rows_.clear();
        rowMacs_.clear();
    }
    void RedrawModuleEntry(int) override {}
    void setScanProgress(int) override {}
    void showStationCount(int) override {}
    void setConnectCaption(std::string_view) override {}
    void showRetryCount(int) override {}
    void setRetryControlsVisible(bool) override {}
    void setUpdateLabel(std::string_view) override {}
    void onMacAccepted() override { factory_.onMacAccepted(); }
    // --- ModuleEditWindows ---
    std::string readAddress() override { return engine_.readAddress(); }
    bool LoadModuleIntoDialog(velna::ModuleTable& table, int index) override;
    bool ConfirmModulePassword(std::span<const std::uint8_t, 8> password, std::uint8_t modeFlags,
                               bool overSerial) override;
    void ShowPasswordStatus() override {}
    bool RunPropertyDialog() override;
    bool StoreDialogIntoModule(velna::ModuleTable& table, int index) override;
    void UpdateModuleRow(const velna::ModuleRecord&, int) override {}
    // --- FactoryWindows ---
    velna::ExchangeEngine& engine() override { return engine_; }
    velna::ModuleTable& moduleTable() override { return *table_; }
    int selectedModuleIndex() override { return selected_; }
    std::string comName() override { return "COM1"; }
    bool CheckModulePassword(int index) override {
        return velna::CheckEntryPassword(*table_, index, *this);
    }
    std::optional<velna::MacAddress> askMac(const velna::MacAddress& offered) override {
        // When (b >> 8) % 10 is 0, one draw in ten, the prompt is cancelled; otherwise the offered
        // MAC is taken as it is.
        if ((current_.b >> 8) % 10 == 0)
            return std::nullopt;
        return offered;
    }
    bool autoIncrement() override { return true; }
    std::optional<velna::HardwareId> askHwid() override;
    std::optional<std::string> readMacFile(bool&) override { return macFile_; }
    bool replaceMacFile(std::string_view text) override {
        // With the file protected, the replacement fails and mac.ini keeps its old number.
        if (s_.macFileProtected)
            return false;
        macFile_ = std::string(text);
        return true;
    }
    void plainBox(std::string_view text) override { showBox(velna::BoxKind::Plain, text, {}); }
    void titledBox(std::string_view title, std::string_view text) override {
        showBox(velna::BoxKind::Titled, text, title);
    }

    // The firmware window's side: its own socket (port 9998), its timer, its windows.
    class FirmwareSide final : public velna::DatagramPort,
                               public velna::Timers,
                               public velna::ModalWindows,
                               public velna::FirmwareUpdateView {
    public:
        // The download's services. Datagrams go through toFirmware, its one timer is World's
        // kFirmwareTimer, and its windows are tracked in its own open_, apart from the engine's.
        explicit FirmwareSide(World& w) : w_(w) {}
        void broadcastDatagram(std::uint16_t, std::span<const std::uint8_t> bytes) override {
            w_.toFirmware(sim::Bytes(bytes.begin(), bytes.end()), {});
        }
        velna::HostError sendDatagram(std::string_view host, std::uint16_t,
                                      std::span<const std::uint8_t> bytes) override {
            w_.toFirmware(sim::Bytes(bytes.begin(), bytes.end()), std::string(host));
            return std::nullopt;
        }
        // Every timer the download starts maps to one id, so a second start replaces the first.
        void startTimer(int, int intervalMs) override { w_.start(kFirmwareTimer, intervalMs); }
        void stopTimer(int) override { w_.timers_[kFirmwareTimer].on = false; }
        velna::ModalResult runModal(int window) override;
        void closeModal(int window, velna::ModalResult) override { open_[window] = false; }
        void showModeless(int) override {}
        void closeModeless(int) override {}
        void setModelLine(std::string_view) override {}
        void clearFileName() override {}
        void setWaitRebootVisible(bool) override {}
        void setDownloadVisible(bool) override {}
        void setDownloadPosition(int) override {}
        void setUpdateEnabled(bool) override {}
        void setCancelEnabled(bool) override {}
        void setConfirmTexts(std::string_view, std::string_view) override {}

        // World reads and writes this map too, to close the update window after a box.
        std::map<int, bool> open_;
        World& w_;
    };

private:
    static constexpr const char* kAdapterBroadcast = "10.0.255.255";
    // step routes this timer id to the download and every other id to the engine, so engine timer
    // ids must differ from it.
    static constexpr int kFirmwareTimer = 10;
    static constexpr const char* kStrangerIp = "10.0.254.77";

    // A periodic timer: due is the next tick in virtual µs.
    struct Timer {
        bool on = false;
        Time interval = 0;
        Time due = 0;
    };

    // Each trace line carries the virtual time in ms.
    void log(const std::string& text) {
        if (trace_)
            trace.push_back("@" + std::to_string(now_ / kMs) + " " + text);
    }
    void start(int timer, int intervalMs) {
        // An interval below 1 ms is raised to 1 ms. With an interval of 0, step's catch-up loop
        // could not move due past now.
        const Time interval = std::max(intervalMs, 1) * kMs;
        timers_[timer] = Timer{true, interval, now_ + interval};
    }
    void at(Time when, std::function<void()> action) {
        // seq_ keeps actions queued for the same moment in the order they were queued.
        queue_.emplace(std::make_pair(when, seq_++), std::move(action));
    }
    bool step(Time until);
    void pumpUntil(Time until, const std::function<bool()>& done = {});
    void afterStep();
    void checkMacFile();
    // Ends the run, unless the invariant is one the caller asked to look past (to find what
    // else a seed breaks); an action that does not end always ends the run.
    void fail(Invariant id, const std::string& detail) {
        const std::string invariant = InvariantName(id);
        // An --ignore word found anywhere in the name lets the run go on, except for Ends.
        for (const std::string& skip : ignored)
            if (invariant.find(skip) != std::string::npos && id != Invariant::Ends)
                return;
        throw Broken{Failure{invariant, detail}};
    }

public:
    std::vector<std::string> ignored;

private:
    // The wire.
    Time wireDelay() {
        // A datagram is delayed 200 to 999 µs, plus up to the jitter when jitter is set. A jitter
        // larger than the gaps between datagrams lets a later one overtake an earlier one.
        Time d = 200 + static_cast<Time>(rng_() % 800);
        if (s_.wire.jitter > 0)
            d += static_cast<Time>(rng_() % static_cast<std::uint64_t>(s_.wire.jitter));
        return d;
    }
    int copies() {
        // Loss is drawn first; a datagram that is not lost arrives twice with chance duplicate.
        if (Unit(rng_) < s_.wire.loss)
            return 0;
        return Unit(rng_) < s_.wire.duplicate ? 2 : 1;
    }
    void toPlant(std::uint16_t port, sim::Bytes bytes, std::string host);
    void plantTakes(const sim::Bytes& bytes, const std::string& host);
    void answerUdp(const std::vector<sim::Answer>& answers);
    void toFirmware(sim::Bytes bytes, std::string host);
    void plantSerialFrame();
    void serialAnswer(const std::vector<sim::Answer>& answers);
    void toolSerialDelivery();
    void stranger();
    velna::Ipv4Address moduleIp(const sim::Module& m) const {
        // The IP address sits at offset 6 in the basic layout and at 12 in the extended one, as in
        // kIpSpan.
        const std::size_t at = m.layout == sim::Layout::Extended ? 12 : 6;
        return {m.record[at], m.record[at + 1], m.record[at + 2], m.record[at + 3]};
    }
    // What a write did to the modules it reached.
    void checkWrite(const sim::Bytes& payload, const std::vector<sim::Record>& before);
    void checkModuleChanges();
    std::vector<bool> allowedBytes(int index, const sim::Module& m) const;

    // The user.
    void perform(const Event& e);
    void select(const Event& e) {
        // e.a modulo the row count picks the row. An empty table gives -1, which makes Open do
        // nothing.
        selected_ = table_->moduleCount == 0
                        ? -1
                        : static_cast<int>(e.a % static_cast<std::uint32_t>(table_->moduleCount));
    }
    void changeMedia(AttachedMedia media) {
        if (media_ == media)
            return;
        media_ = media;
        engine_.AttachedMediaChanged();
        // The main window empties its list on another medium: no row read over one medium is
        // opened and written over another.
        table_->Clear();
        ClearModuleGrid();
        // What was waiting ended without a word: neither a success nor a refusal.
        if (write_.kind == Command::Write && !write_.ended)
            write_ = Command{};
    }
    bool modalOpen() const {
        // Counts as modal while any engine window is open, the properties dialog or the firmware
        // window is up, or a box is still being read.
        for (const auto& [w, o] : open_)
            if (o)
                return true;
        return dialogOpen_ || firmwareOpen_ || boxDepth_ > 0;
    }
    void runFirmware(int index);
    // An action of the main window waits until no modal window is up.
    void defer(const Event& e) {
        // Tried again every 700 ms until nothing modal is up, and dropped once the main window is
        // closed.
        at(now_ + 700 * kMs, [this, e] {
            if (mainClosed_)
                return;
            if (modalOpen())
                defer(e);
            else
                perform(e);
        });
    }
    void writeEndedByAck();
    // Hands the engine an acknowledgement (or anything) and tells whether it ended a write.
    template <typename Deliver> void deliverToEngine(bool ack, Deliver deliver) {
        // The write state before and after the delivery tells whether this datagram ended a write.
        // failureShown is cleared first, so only a box shown during this delivery counts against
        // the write.
        const bool writing = engine_.udpState() == velna::UdpState::usWriting ||
                             engine_.serialState() == velna::SerialState::ssWriting;
        write_.failureShown = false;
        deliver();
        const bool still = engine_.udpState() == velna::UdpState::usWriting ||
                           engine_.serialState() == velna::SerialState::ssWriting;
        // Only a write that ended on an acknowledgement goes to writeEndedByAck; an end by
        // time-out or by any other datagram does not.
        if (ack && writing && !still)
            writeEndedByAck();
    }

    const Scenario& s_;
    bool trace_;
    std::mt19937_64 rng_;
    sim::PlantAnswers plant_;
    std::unique_ptr<velna::ModuleTable> table_;
    velna::SeededTagGenerator tags_;
    velna::ExchangeEngine engine_;
    velna::FactoryActions factory_;

public:
    std::vector<std::string> trace;

private:
    Time now_ = 0;
    std::uint64_t seq_ = 0;
    // Keyed by time and then by sequence, so begin is always the earliest action, and among equals
    // the first one queued.
    std::map<std::pair<Time, std::uint64_t>, std::function<void()>> queue_;
    std::map<int, Timer> timers_;
    std::map<int, bool> open_;
    bool updateOpen_ = false;
    bool mainClosed_ = false;
    AttachedMedia media_ = AttachedMedia::Lan;
    int selected_ = -1;
    Event current_{};
    // -1 while no user action runs. It is set only by the outermost action, and nested actions
    // keep it.
    Time actionStart_ = -1;
    int actionBoxes_ = 0;
    std::map<std::string, int> boxCounts_;
    // Names where the last acknowledgement came from, for the detail of a Success failure.
    std::string lastAckFrom_ = "nowhere";

    // Rows: the plant module whose answer made each table entry, and what the tool received.
    struct Row {
        int module = -1;
        sim::Record received{};
        std::size_t receivedLength = 0; // record bytes the answer carried
    };
    std::map<int, Row> rows_;
    int answering_ = -1;           // the module whose answer the engine is handling
    sim::Record answeringBytes_{}; // its record as the answer carried it
    std::size_t answeringLength_ = 0;
    // By MAC: the plant modules that answered the current scan, and whether the user was told.
    std::map<std::string, std::set<int>> scanAnswers_;
    // The boxes shown during the current scan: the user is told of a shared MAC by one naming it.
    std::vector<std::string> scanBoxes_;

    // Serial line.
    bool serialOpen_ = false;
    sim::Bytes plantInput_;
    // When the last byte toward the plant ends; plantSerialFrame waits for a quiet gap after it.
    Time plantInputUntil_ = 0;
    // When each direction of the line is free, so a new frame starts only after the one before it
    // ends.
    Time toolLineFree_ = 0;
    Time plantLineFree_ = 0;
    sim::Bytes toolInput_;
    Time toolInputUntil_ = 0;

    // Commands and their outcomes.
    Command write_;
    Command setMac_;
    Command setHwid_;
    std::vector<ConfirmedWrite> confirmed_;
    // Set when the user confirms a write, and taken by the first write datagram or frame that goes
    // out.
    std::optional<ConfirmedWrite> expectWrite_;
    // Each module's count of MACs and identifiers taken, as last checked.
    std::vector<std::uint32_t> seenMacs_;
    std::vector<std::uint32_t> seenHwids_;
    // Raised after any plant input that changed a module, so checkModuleChanges scans the plant
    // only then.
    bool plantChanged_ = false;
    // These tell perform whether a Set MAC or a Set HWID actually went out during the click.
    bool setMacSent_ = false;
    bool setHwidSent_ = false;
    int boxDepth_ = 0;
    std::map<int, std::string> rowMacs_;
    // Each MAC given by a Set MAC, with the modules that took it.
    std::map<std::string, std::set<int>> macsGiven_;
    std::map<std::string, std::set<int>> hwidsGiven_;

    // The properties dialog (the working copy) while it is up.
    bool dialogOpen_ = false;
    std::optional<velna::LoadedProperty> loaded_;
    // The state and form as loaded; StoreDialogIntoModule builds its untouched write from them.
    velna::PropertyState loadedState_;
    velna::PropertyForm loadedForm_;
    bool advanceSetupShown_ = false;
    // The spans the user changed in this dialog, cleared at each load.
    std::vector<FieldSpan> edited_;
    int dialogIndex_ = -1;

    // Firmware.
    std::vector<std::unique_ptr<sim::FirmwareModule>> firmware_;
    bool firmwareOpen_ = false;
    FirmwareSide firmwareSide_{*this};
    std::unique_ptr<velna::FirmwareDownload> download_;
    std::vector<std::uint8_t> image_;
    int firmwareModule_ = -1;
    // The module's refusal count when the download started. A failure box with no later refusal
    // breaks Refusal.
    int firmwareRefusals_ = 0;
    std::vector<int> firmwareLate_;
    std::string macFile_;
};

// ----- Scheduling -----

bool World::step(Time until) {
    // Each step runs the earliest due thing: the first queued action or the earliest timer, with
    // the action winning a tie. It returns false, leaving the clock where it is, when nothing
    // falls at or before until.
    Time best = INT64_MAX;
    int timer = -1;
    for (const auto& [id, t] : timers_)
        if (t.on && t.due < best) {
            best = t.due;
            timer = id;
        }
    const Time eventAt = queue_.empty() ? INT64_MAX : queue_.begin()->first.first;
    if (eventAt <= best) {
        if (eventAt == INT64_MAX || eventAt > until)
            return false;
        // now_ never moves backward, because pause may already have moved it past this moment.
        now_ = std::max(now_, eventAt);
        auto action = std::move(queue_.begin()->second);
        queue_.erase(queue_.begin());
        action();
    } else {
        if (best > until)
            return false;
        now_ = std::max(now_, best);
        Timer& t = timers_[timer];
        // Ticks missed while the clock jumped collapse into one call. With a 100 ms interval, due
        // at 1000 ms and now at 1350 ms, due becomes 1400 ms and onTimer runs once.
        while (t.due <= now_)
            t.due += t.interval;
        if (timer == kFirmwareTimer) {
            if (download_)
                download_->onTimer(velna::FirmwareDownload::Timer1);
        } else {
            engine_.onTimer(static_cast<velna::TimerId>(timer));
        }
    }
    afterStep();
    return true;
}

void World::pumpUntil(Time until, const std::function<bool()>& done) {
    // Without done, this runs everything up to until and then sets the clock to until. With done,
    // it stops as soon as done holds or nothing more is due, without moving the clock. Before each
    // step it checks that the running action has not passed kActionBound.
    while (!done || !done()) {
        if (actionStart_ >= 0 && now_ - actionStart_ > kActionBound)
            fail(Invariant::Ends, std::string(ActName(current_.act)) + " still running after " +
                                      std::to_string(kActionBound / kMs / 1000) + " s");
        if (!step(until))
            break;
    }
    if (!done && until != INT64_MAX && now_ < until)
        now_ = until;
}

void World::afterStep() {
    checkModuleChanges();
}

// ----- The UDP wire -----

void World::toPlant(std::uint16_t port, sim::Bytes bytes, std::string host) {
    // Every datagram the engine sends is checked against the module port.
    if (port != velna::ModuleConfigPort)
        fail(Invariant::ModulePort, "a datagram to port " + std::to_string(port));
    // A write datagram has an 11-byte header before the record. The first write after a
    // confirmation takes the pending ConfirmedWrite; later writes with the same record still match
    // it in checkWrite, because confirmed_ keeps it.
    if (!bytes.empty() && bytes[0] == sim::kWrite && expectWrite_ && bytes.size() > 11) {
        // The write the user just confirmed: its record is what the module may take.
        expectWrite_->payload.assign(bytes.begin() + 11, bytes.end());
        confirmed_.push_back(*expectWrite_);
        expectWrite_.reset();
    }
    if (!bytes.empty() && bytes[0] == sim::kSetMac) {
        // The MAC file is checked as the Set MAC leaves, before any answer can arrive.
        checkMacFile();
        setMacSent_ = true;
    }
    if (!bytes.empty() && bytes[0] == sim::kSetHwid)
        setHwidSent_ = true;
    // Each copy gets its own delay, so a duplicate may arrive before or after the first copy.
    const int n = copies();
    for (int i = 0; i < n; ++i)
        at(now_ + wireDelay(), [this, bytes, host] { plantTakes(bytes, host); });
}

void World::plantTakes(const sim::Bytes& bytes, const std::string& host) {
    log("to plant " + (host.empty() ? std::string("broadcast") : host) + " " +
        sim::toHex(bytes.data(), std::min<std::size_t>(bytes.size(), 12)));
    const bool broadcast = host.empty() || host == "255.255.255.255" || host == kAdapterBroadcast;
    velna::Ipv4Address target{};
    velna::ParseIpLenient(host, target);
    // A module is reached by any broadcast, or when the address in its record equals target.
    const sim::PlantAnswers::Reach reach = [&](std::size_t i) {
        return broadcast || moduleIp(plant_.modules()[i]) == target;
    };
    std::vector<sim::Record> before;
    // Records are copied before a write so that checkWrite can compare every byte afterwards.
    if (!bytes.empty() && bytes[0] == sim::kWrite) {
        before.reserve(plant_.modules().size());
        for (const sim::Module& m : plant_.modules())
            before.push_back(m.record);
    }
    const std::vector<sim::Answer> answers = plant_.onDatagram(bytes, reach);
    // takeChanged is read on every datagram and ORed in, so a change stays flagged until afterStep
    // scans it.
    plantChanged_ = plant_.takeChanged() || plantChanged_;
    if (!before.empty())
        checkWrite(sim::Bytes(bytes.begin() + std::min<std::size_t>(11, bytes.size()), bytes.end()),
                   before);
    answerUdp(answers);
}

void World::answerUdp(const std::vector<sim::Answer>& answers) {
    for (const sim::Answer& a : answers) {
        const int n = copies();
        for (int i = 0; i < n; ++i) {
            // An answer's delay is the wire delay, plus the module's own lateness, plus another
            // 1.2 to 3 s with chance pastTimeout. A module that is 1500 ms late gives about 1.5 s,
            // which is over 1 s and so is marked late in lastAckFrom_.
            Time delay = wireDelay() + a.lateMs * kMs;
            if (Unit(rng_) < s_.wire.pastTimeout)
                delay += (1200 + static_cast<Time>(rng_() % 1800)) * kMs;
            const std::size_t module = a.module;
            const sim::Bytes bytes = a.bytes;
            const bool late = delay > 1000 * kMs;
            at(now_ + delay, [this, module, bytes, late] {
                // The sender address is read from the record when the answer arrives, so a module
                // whose address a write just changed answers from the new one.
                const sim::Module& m = plant_.modules()[module];
                const velna::Ipv4Address from = moduleIp(m);
                answering_ = static_cast<int>(module);
                answeringBytes_.fill(0);
                // Answers have a 5-byte header. Up to 538 record bytes are kept as what the tool
                // received, and the rest stay zero.
                answeringLength_ =
                    bytes.size() > 5 ? std::min<std::size_t>(bytes.size() - 5, 538) : 0;
                if (bytes.size() > 5)
                    std::copy_n(bytes.begin() + 5, std::min<std::size_t>(bytes.size() - 5, 538),
                                answeringBytes_.begin());
                if (bytes.size() == 543 && bytes[0] == sim::kConfigReply) {
                    // What answered the current scan, by the MAC it answered with: a reply cut
                    // short or padded is no answer the tool may list.
                    scanAnswers_[MacText(answeringBytes_.data() + m.macOffset())].insert(
                        static_cast<int>(module));
                }
                if (!bytes.empty() && bytes[0] == sim::kWriteAck)
                    lastAckFrom_ =
                        "module " + std::to_string(module) + (late ? ", a late answer" : "");
                deliverToEngine(!bytes.empty() && bytes[0] == sim::kWriteAck,
                                [&] { engine_.onDatagram(bytes.data(), bytes.size(), from); });
                // answering_ means something only during the engine call, where AddModuleRow reads
                // it.
                answering_ = -1;
            });
        }
    }
}

void World::stranger() {
    // Short datagrams, plus an empty entry that stands for a full-size configuration reply built
    // below.
    static const std::vector<sim::Bytes> kStrange = {{0x0C, 0x01}, {0x1E, 0x01},       {0x20, 0x01},
                                                     {0x0C, 0x00}, {0x77, 0x01, 0x02}, {}};
    sim::Bytes bytes = kStrange[rng_() % kStrange.size()];
    if (bytes.empty()) {
        // A configuration reply of a module that is no module of this plant.
        bytes.assign(543, 0);
        bytes[0] = sim::kConfigReply;
        for (std::size_t i = 5; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(rng_());
        bytes[5] = 0x02; // a MAC of no plant module
    }
    velna::Ipv4Address from{};
    velna::ParseIpLenient(kStrangerIp, from);
    // If the strange datagram is an acknowledgement, the stranger is named in the detail of a
    // Success failure.
    if (bytes[0] == sim::kWriteAck)
        lastAckFrom_ = std::string("a stranger at ") + kStrangerIp;
    deliverToEngine(bytes[0] == sim::kWriteAck,
                    [&] { engine_.onDatagram(bytes.data(), bytes.size(), from); });
    // The next stranger comes half an interval to one and a half intervals later: with an interval
    // of 4 s, between 2 and 6 s later.
    at(now_ + s_.wire.strangerEvery / 2 +
           static_cast<Time>(rng_() % static_cast<std::uint64_t>(s_.wire.strangerEvery)),
       [this] { stranger(); });
}

void World::AddModuleRow(const velna::ModuleRecord& record, int index) {
    // The table: one row per module.
    const velna::MacAddress mac = record.macAddress();
    const std::string text = MacText(mac.data());
    // Two rows below moduleCount with the same MAC break OneRow. Entries at or past the count are
    // left over and ignored.
    for (const auto& [other, otherMac] : rowMacs_)
        if (other != index && otherMac == text && other < table_->moduleCount)
            fail(Invariant::OneRow, "rows " + std::to_string(other) + " and " +
                                        std::to_string(index) + " both for " + text);
    // The row shown again for the entry it shows (the Internet and RS232 write redraw the first
    // row at their acknowledgement): it still stands for the module that answered the read, not
    // for whichever sent what is being handled now.
    const auto shown = rowMacs_.find(index);
    if (shown != rowMacs_.end() && shown->second == text && rows_.count(index) != 0)
        return;
    // Each new or changed row remembers the module whose answer made it and the record bytes that
    // answer carried.
    rowMacs_[index] = text;
    Row row;
    row.module = answering_;
    row.received = answeringBytes_;
    row.receivedLength = answeringLength_;
    rows_[index] = row;
}

// ----- The serial line -----

void World::writeSerial(std::span<const std::uint8_t> bytes) {
    // Writes to a closed port are dropped before any bookkeeping.
    if (!serialOpen_)
        return;
    if (!bytes.empty() && bytes[0] == sim::kSerialSetMac) {
        checkMacFile();
        setMacSent_ = true;
    }
    // A serial write frame has the 11-byte header and one trailing byte, both left out of the
    // payload. It needs more than 12 bytes to carry any record.
    if (!bytes.empty() && bytes[0] == sim::kWrite && expectWrite_ && bytes.size() > 12) {
        expectWrite_->payload.assign(bytes.begin() + 11, bytes.end() - 1);
        confirmed_.push_back(*expectWrite_);
        expectWrite_.reset();
    }
    // A frame starts when the line is free and takes 1146 µs a byte, so 12 bytes take 13,752 µs.
    const Time startAt = std::max(now_, toolLineFree_);
    toolLineFree_ = startAt + static_cast<Time>(bytes.size()) * kSerialByte;
    plantInput_.insert(plantInput_.end(), bytes.begin(), bytes.end());
    plantInputUntil_ = toolLineFree_;
    // Every write schedules a frame check. plantSerialFrame returns while more bytes arrived
    // within the gap, so writes closer than 50 ms apart reach the plant as one frame.
    at(toolLineFree_ + kPlantSerialGap, [this] { plantSerialFrame(); });
}

void World::plantSerialFrame() {
    if (plantInput_.empty() || now_ < plantInputUntil_ + kPlantSerialGap)
        return;
    sim::Bytes frame;
    frame.swap(plantInput_);
    log("serial to plant " + sim::toHex(frame.data(), std::min<std::size_t>(frame.size(), 12)));
    std::vector<sim::Record> before;
    if (frame[0] == sim::kWrite) {
        for (const sim::Module& m : plant_.modules())
            before.push_back(m.record);
    }
    const std::vector<sim::Answer> answers = plant_.onSerialFrame(frame);
    plantChanged_ = plant_.takeChanged() || plantChanged_;
    if (!before.empty() && frame.size() > 12)
        checkWrite(sim::Bytes(frame.begin() + 11, frame.end() - 1), before);
    serialAnswer(answers);
}

void World::serialAnswer(const std::vector<sim::Answer>& answers) {
    for (const sim::Answer& a : answers) {
        // An answer starts after the module's lateness, and after anything the plant is still
        // sending.
        Time startAt = std::max(now_ + a.lateMs * kMs, plantLineFree_);
        std::size_t cut = a.bytes.size();
        if (Unit(rng_) < s_.wire.serialSplit && a.bytes.size() > 2)
            cut = 1 + rng_() % (a.bytes.size() - 1);
        const auto send = [&](std::size_t from, std::size_t to) {
            const Time end = startAt + static_cast<Time>(to - from) * kSerialByte;
            const sim::Bytes part(a.bytes.begin() + static_cast<long>(from),
                                  a.bytes.begin() + static_cast<long>(to));
            // Arriving bytes are dropped if the port has closed since they were sent. Otherwise
            // the tool's delivery is tried 100 ms after each piece.
            at(end, [this, part, end] {
                if (!serialOpen_)
                    return;
                toolInput_.insert(toolInput_.end(), part.begin(), part.end());
                toolInputUntil_ = end;
                at(end + kToolSerialGap, [this] { toolSerialDelivery(); });
            });
            startAt = end;
        };
        send(0, cut);
        if (cut < a.bytes.size()) {
            startAt += kToolSerialGap + 50 * kMs; // the module pauses past the read interval
            send(cut, a.bytes.size());
        }
        // The next answer starts after this one's last byte.
        plantLineFree_ = startAt;
    }
}

void World::toolSerialDelivery() {
    // The tool gets everything that has arrived once the line has been quiet for its read
    // interval. A split answer's 150 ms pause is longer than that, so it arrives as two
    // deliveries.
    if (toolInput_.empty() || now_ < toolInputUntil_ + kToolSerialGap || !serialOpen_)
        return;
    sim::Bytes delivery;
    delivery.swap(toolInput_);
    sim::Module* m = plant_.serialModule();
    // Every serial answer is taken as coming from the serial module, found by its position in the
    // plant.
    answering_ = m != nullptr ? static_cast<int>(m - plant_.modules().data()) : -1;
    answeringBytes_.fill(0);
    answeringLength_ = delivery.size() > 5 ? std::min<std::size_t>(delivery.size() - 5, 538) : 0;
    if (delivery.size() > 5)
        std::copy_n(delivery.begin() + 5, std::min<std::size_t>(delivery.size() - 5, 538),
                    answeringBytes_.begin());
    if (m != nullptr) {
        // The serial frame carries the password inverted; what the tool holds is the clear one.
        for (std::size_t j = 0; j < 8; ++j)
            answeringBytes_[m->passwordOffset() + j] =
                static_cast<std::uint8_t>(~answeringBytes_[m->passwordOffset() + j]);
    }
    lastAckFrom_ = "the serial module";
    deliverToEngine(delivery[0] == sim::kWriteAck,
                    [&] { engine_.onSerialDelivery(delivery.data(), delivery.size()); });
    answering_ = -1;
}

// ----- The firmware wire -----

void World::toFirmware(sim::Bytes bytes, std::string host) {
    const int n = copies();
    for (int c = 0; c < n; ++c) {
        at(now_ + wireDelay(), [this, bytes, host] {
            // On the firmware wire only an empty host and the limited broadcast count as
            // broadcast, and serial-only modules never hear anything.
            const bool broadcast = host.empty() || host == "255.255.255.255";
            velna::Ipv4Address target{};
            velna::ParseIpLenient(host, target);
            for (std::size_t i = 0; i < plant_.modules().size(); ++i) {
                sim::Module& m = plant_.modules()[i];
                if (m.carrier == sim::Carrier::Serial || (!broadcast && moduleIp(m) != target))
                    continue;
                // A module starts talking firmware only when bytes 1 to 6 of a datagram hold its
                // MAC. Its firmware side is then made from its current MAC, password and fault
                // settings, and kept for the rest of the run.
                if (!firmware_[i]) {
                    if (bytes.size() < 7 ||
                        std::memcmp(bytes.data() + 1, m.record.data() + m.macOffset(), 6) != 0)
                        continue; // a module that was never asked has nothing to say
                    sim::FirmwareSettings fs;
                    std::memcpy(fs.mac, m.record.data() + m.macOffset(), 6);
                    std::memcpy(fs.password, m.record.data() + m.passwordOffset(), 8);
                    fs.id = "TRNQ 2A H V1.0";
                    sim::parseFirmwareFaults(s_.firmware[i].faults, fs);
                    firmware_[i] =
                        std::make_unique<sim::FirmwareModule>(fs, [](const std::string&) {});
                }
                const int lateMs = firmwareLate_[i];
                for (const auto& reply : firmware_[i]->handle(bytes.data(), bytes.size())) {
                    const int k = copies();
                    for (int j = 0; j < k; ++j)
                        at(now_ + wireDelay() + lateMs * kMs, [this, reply] {
                            if (download_)
                                download_->onDatagram(reply);
                        });
                }
            }
        });
    }
}

// ----- Boxes and windows -----

void World::showBox(velna::BoxKind, std::string_view text, std::string_view) {
    const std::string t(text);
    log("box " + t);
    ++boxCounts_[t];
    // More than 60 boxes within one outermost action break Ends; the detail names the box text
    // shown most often.
    if (++actionBoxes_ > kBoxBound) {
        std::string most;
        int times = 0;
        for (const auto& [text, n] : boxCounts_)
            if (n > times) {
                most = text;
                times = n;
            }
        fail(Invariant::Ends, std::to_string(actionBoxes_) + " boxes in one action, \"" + most +
                                  "\" " + std::to_string(times) + " times");
    }
    // Every box goes into scanBoxes_, and perform reads them after a scan to see whether a shared
    // MAC was named.
    scanBoxes_.push_back(t);
    const auto moduleHolds = [&](int module, std::size_t at, const sim::Bytes& value) {
        if (module < 0)
            return false;
        const sim::Module& m = plant_.modules()[static_cast<std::size_t>(module)];
        return std::equal(value.begin(), value.end(), m.record.begin() + static_cast<long>(at));
    };
    // A refusal box for a write breaks Refusal when the module's writesTaken has moved since the
    // write was confirmed.
    if (t == velna::ExchangeEngine::MsgInvalidWrite) {
        if (write_.kind == Command::Write && write_.module >= 0 &&
            plant_.modules()[static_cast<std::size_t>(write_.module)].writesTaken != write_.taken)
            fail(Invariant::Refusal, "\"Invalid Write !!\" for module " +
                                         std::to_string(write_.module) + ", which took the write");
        write_.failureShown = true;
    } else if (t == velna::ExchangeEngine::MsgWriteFail ||
               t == velna::ExchangeEngine::MsgUpdateFailed) {
        write_.failureShown = true;
    } else if (t == "Set MAC OK" || t == "Set MAC Fail !!") {
        // The Set MAC box is checked against the record: a success needs the module to hold the
        // MAC sent, and a failure needs it not to.
        if (setMac_.kind == Command::SetMac && setMac_.module >= 0) {
            const sim::Module& m = plant_.modules()[static_cast<std::size_t>(setMac_.module)];
            const bool holds = moduleHolds(setMac_.module, m.macOffset(), setMac_.value);
            if (t == "Set MAC OK" && !holds)
                fail(Invariant::Success, "\"Set MAC OK\" but module " +
                                             std::to_string(setMac_.module) + " does not hold " +
                                             MacText(setMac_.value.data()));
            if (t != "Set MAC OK" && holds)
                fail(Invariant::Refusal, "\"Set MAC Fail !!\" but module " +
                                             std::to_string(setMac_.module) + " holds " +
                                             MacText(setMac_.value.data()));
        }
    } else if (t == "Set HWID OK" || t == "Set HWID Fail !!") {
        if (setHwid_.kind == Command::SetHwid && setHwid_.module >= 0) {
            const bool holds = moduleHolds(setHwid_.module, kHwidAt, setHwid_.value);
            if (t == "Set HWID OK" && !holds)
                fail(Invariant::Success, "\"Set HWID OK\" but module " +
                                             std::to_string(setHwid_.module) +
                                             " does not hold the identifier");
            if (t != "Set HWID OK" && holds)
                fail(Invariant::Refusal, "\"Set HWID Fail !!\" but module " +
                                             std::to_string(setHwid_.module) +
                                             " holds the identifier");
        }
    } else if (firmwareOpen_ && firmwareModule_ >= 0) {
        // While the download runs, its final boxes are checked against the module's firmware side.
        // Completion needs the image held to equal the image sent, and a refusal needs the
        // module's refusal count to have grown since the download began.
        const sim::FirmwareModule* fw = firmware_[static_cast<std::size_t>(firmwareModule_)].get();
        if (t == velna::FirmwareDownload::MsgComplete) {
            if (fw == nullptr || fw->image() != image_)
                fail(Invariant::Complete,
                     "module " + std::to_string(firmwareModule_) + " holds " +
                         std::to_string(fw ? fw->image().size() : 0) + " of " +
                         std::to_string(image_.size()) + " bytes" +
                         (fw && fw->image().size() == image_.size() && fw->image() != image_
                              ? " (other bytes)"
                              : "") +
                         "");
        } else if (t == velna::FirmwareDownload::MsgIllegalFile ||
                   t == velna::FirmwareDownload::MsgIllegalCommand ||
                   t == velna::FirmwareDownload::MsgIncorrectPassword ||
                   t == velna::FirmwareDownload::MsgCannotReturn) {
            if (fw == nullptr || fw->refusals() == firmwareRefusals_)
                fail(Invariant::Refusal, "\"" + t + "\" but module " +
                                             std::to_string(firmwareModule_) +
                                             " refused nothing (it holds " +
                                             std::to_string(fw ? fw->image().size() : 0) + " of " +
                                             std::to_string(image_.size()) + " bytes)");
        }
        // Any box during the download closes the update window 300 ms later, which ends the pump
        // in FirmwareSide::runModal.
        if (download_ && firmwareSide_.open_[velna::FirmwareUpdateWindow])
            at(now_ + 300 * kMs,
               [this] { firmwareSide_.open_[velna::FirmwareUpdateWindow] = false; });
    }
    // The user reads the box for a moment; what arrives meanwhile is handled.
    if ((rng_() & 7) == 0) {
        ++boxDepth_;
        pumpUntil(now_ + static_cast<Time>(rng_() % 1500) * kMs);
        --boxDepth_;
    }
}

// Pumps with no time limit until the window is closed. If the queue and the timers run dry first,
// nothing can ever close it, and Ends breaks.
velna::ModalResult World::runModal(int window) {
    open_[window] = true;
    pumpUntil(INT64_MAX, [this, window] { return !open_[window]; });
    if (open_[window])
        fail(Invariant::Ends,
             "window " + std::to_string(window) + " left open with nothing more to come");
    return velna::ModalResult::None;
}

velna::ModalResult World::FirmwareSide::runModal(int window) {
    // The confirmation is answered Yes at once.
    if (window == velna::UpdateConfirmWindow)
        return velna::ModalResult::Yes;
    open_[window] = true;
    // The user chooses the image and presses Update a moment later.
    w_.at(w_.now_ + (100 + static_cast<Time>(w_.rng_() % 1500)) * kMs, [this] {
        if (open_[velna::FirmwareUpdateWindow] && w_.download_)
            w_.download_->btUpdateClick(w_.image_, "V9.9");
    });
    // And closes the window when nothing happens any more.
    w_.at(w_.now_ + 120'000 * kMs, [this] { open_[velna::FirmwareUpdateWindow] = false; });
    w_.pumpUntil(INT64_MAX, [this, window] { return !open_[window]; });
    // The result is Cancel whether or not the download ran.
    return velna::ModalResult::Cancel;
}

void World::closeModeless(int) {
    updateOpen_ = false;
}

// The acknowledgement just handled ended the write without a refusal: shown as a success.
void World::writeEndedByAck() {
    // Only a pending write is judged. If no failure box came and the module's count of writes
    // taken is unchanged, the quiet end breaks Success. Either way the command is cleared.
    if (write_.kind != Command::Write)
        return;
    if (!write_.failureShown && write_.module >= 0 &&
        plant_.modules()[static_cast<std::size_t>(write_.module)].writesTaken == write_.taken)
        fail(Invariant::Success,
             "the write to module " + std::to_string(write_.module) +
                 " ended without a word, but the module did not take it; the acknowledgement "
                 "came from " +
                 lastAckFrom_);
    write_ = Command{};
}

// ----- The dialog: the working copy -----

bool World::LoadModuleIntoDialog(velna::ModuleTable& table, int index) {
    // The dialog loads from the table entry. An invalid model shows the warning box, and the
    // dialog does not open.
    loaded_ = velna::LoadPropertyState(table, index, false);
    if (!loaded_)
        return false;
    if (!loaded_->validModel) {
        showBox(velna::BoxKind::Titled, "Invalid module detected.", "Warn");
        return false;
    }
    const velna::LayoutOutcome outcome = velna::LayoutAfterLoad(loaded_->state, loaded_->form);
    if (outcome.portMapEmptied)
        loaded_->state.clearPortMap();
    loaded_->form = outcome.form;
    advanceSetupShown_ = outcome.layout.advanceButton;
    // The loaded state and form are kept apart from the working copy, because
    // StoreDialogIntoModule builds the untouched write from them.
    loadedState_ = loaded_->state;
    loadedForm_ = loaded_->form;
    dialogIndex_ = index;
    edited_.clear();
    return true;
}

bool World::ConfirmModulePassword(std::span<const std::uint8_t, 8> password, std::uint8_t modeFlags,
                                  bool overSerial) {
    // The user knows the module's password, now and then types another or cancels.
    class Asker final : public velna::PasswordAsker {
    public:
        explicit Asker(std::optional<std::string> t) : typed(std::move(t)) {}
        std::optional<std::string> askPassword() override { return typed; }
        std::optional<std::string> typed;
    };
    std::optional<std::string> typed;
    const int row = selected_;
    // The typed password is the real one of the plant module behind the row, cut at its first NUL
    // or at eight bytes. A row with no plant module falls back to what the table's password bytes
    // expect.
    const auto r = rows_.find(row);
    if (r != rows_.end() && r->second.module >= 0) {
        const sim::Module& m = plant_.modules()[static_cast<std::size_t>(r->second.module)];
        const char* p = reinterpret_cast<const char*>(m.record.data() + m.passwordOffset());
        typed = std::string(p, strnlen(p, 8));
    } else {
        typed = velna::ExpectedPasswordText(password);
    }
    // A value of 0 cancels and 1 types a wrong password, one time in twenty each; anything else
    // types the right one.
    const std::uint32_t choice = (current_.b >> 4) % 20;
    if (choice == 0)
        typed = std::nullopt;
    else if (choice == 1)
        typed = "wrong";
    Asker asker(typed);
    const velna::PasswordOutcome outcome =
        velna::CheckModulePassword(password, modeFlags, overSerial, asker);
    // A wrong password shows its box through showBox, where the checks and the box count see it.
    if (outcome == velna::PasswordOutcome::Wrong)
        showBox(velna::BoxKind::Warning, velna::kWrongPasswordMessage, {});
    return velna::MayGoOn(outcome);
}

bool World::RunPropertyDialog() {
    dialogOpen_ = true;
    // Some users take their time, some press OK at once.
    pumpUntil(now_ + static_cast<Time>(current_.b % (current_.a % 2 == 0 ? 600 : 4000)) * kMs);
    dialogOpen_ = false;
    // b shifted right by 12 decides the rest. Low three bits of zero, one time in eight, start a
    // download instead, except over RS232. Bits 4 to 7 edit host, comment, address and password.
    // Bits 8 and 9 both zero mean Cancel.
    const std::uint32_t b = current_.b >> 12;
    // A download from the dialog: nothing is stored or written afterwards.
    if (b % 8 == 0 && media_ != AttachedMedia::Rs232) {
        runFirmware(dialogIndex_);
        return false;
    }
    velna::PropertyForm& form = loaded_->form;
    // The edited values come from a generator seeded by the event alone, so they do not depend on
    // how much rng_ was drawn before.
    std::mt19937_64 r(current_.a ^ current_.b);
    if (b & 0x10) {
        form.hostName = RandomText(r, 1 + Below(r, 12));
        edited_.push_back(kHostSpan);
    }
    if (b & 0x20) {
        form.comment = RandomText(r, Below(r, 23));
        edited_.push_back(kCommentSpan);
    }
    if (b & 0x40) {
        form.ip = "10.0." + std::to_string(Below(r, 5)) + "." + std::to_string(1 + Below(r, 250));
        edited_.push_back(kIpSpan);
    }
    if (b & 0x80) {
        const std::string pw = RandomText(r, 1 + Below(r, 8));
        loaded_->state.changePassword(pw, pw);
        edited_.push_back(kPasswordSpan);
    }
    return (b & 0x300) != 0; // OK three times in four
}

bool World::StoreDialogIntoModule(velna::ModuleTable& table, int index) {
    velna::StoreConditions conditions;
    conditions.advanceSetupShown = advanceSetupShown_;
    conditions.loadedState = &loadedState_;
    conditions.loadedForm = &loadedForm_;
    // What the rules rebuild: the write of the same entry with nothing edited, against what
    // the tool received for it.
    auto untouched = std::make_unique<velna::ModuleTable>(table);
    velna::PropertyState baseline = loadedState_;
    // A true result from storeInto is taken as a refusal. When even the untouched store is
    // refused, nothing is written and no box is shown.
    if (baseline.storeInto(*untouched, index, loadedForm_, conditions))
        return false;
    if (loaded_->state.storeInto(table, index, loaded_->form, conditions)) {
        showBox(velna::BoxKind::Warning, "a field was refused", {});
        return false;
    }
    const auto r = rows_.find(index);
    ConfirmedWrite w;
    w.module = r != rows_.end() ? r->second.module : -1;
    w.allowed.assign(sim::kRecordSize, false);
    velna::SendBuffers buffers;
    velna::SeededTagGenerator tags([] { return std::uint64_t{1}; });
    // The tag source here always gives 1. Only the record after the 11-byte header is compared,
    // with byte j of the record against received byte j.
    const std::size_t n = velna::BuildWriteConfig(buffers, *untouched, index, loadedState_.password,
                                                  tags, velna::Carrier::Udp);
    const bool extended = table.isExtended[static_cast<std::size_t>(index)] != 0;
    if (n > 11 && r != rows_.end()) {
        for (std::size_t j = 0; j + 11 < n && j < sim::kRecordSize; ++j)
            if (buffers.requestBuffer[11 + j] != r->second.received[j])
                w.allowed[j] = true;
    }
    for (const FieldSpan& f : edited_)
        for (std::size_t j = 0; j < f.width; ++j)
            w.allowed[(extended ? f.extended : f.basic) + j] = true;
    // The password goes out inverted and comes back in the clear: its bytes are the module's
    // own business.
    for (std::size_t j = 0; j < 8; ++j)
        w.allowed[(extended ? kPasswordSpan.extended : kPasswordSpan.basic) + j] = true;
    // Armed until toPlant or writeSerial sees the write go out. write_.taken records the module's
    // writes so far, for the box and acknowledgement checks.
    expectWrite_ = w;
    write_ = Command{};
    write_.kind = Command::Write;
    write_.module = w.module;
    write_.taken =
        w.module >= 0 ? plant_.modules()[static_cast<std::size_t>(w.module)].writesTaken : 0;
    return true;
}

void World::checkWrite(const sim::Bytes& payload, const std::vector<sim::Record>& before) {
    // Runs after every write reaches the plant, for every module whose record differs from its
    // copy taken just before.
    for (std::size_t i = 0; i < plant_.modules().size(); ++i) {
        const sim::Module& m = plant_.modules()[i];
        if (m.record == before[i])
            continue;
        // The confirmation is found by its record being a prefix of the payload sent, with the
        // last match winning. A changed module with no match breaks ConfirmedWrite.
        const ConfirmedWrite* w = nullptr;
        for (const ConfirmedWrite& c : confirmed_)
            if (c.payload.size() <= payload.size() &&
                std::equal(c.payload.begin(), c.payload.end(), payload.begin()))
                w = &c;
        if (w == nullptr)
            fail(Invariant::ConfirmedWrite,
                 "module " + std::to_string(i) + " took a write nobody confirmed");
        if (w->module != static_cast<int>(i)) {
            // A module that shares the MAC but never gave the last scan a whole answer is one
            // the tool cannot know of: the write names the MAC it was meant for.
            const auto heard = scanAnswers_.find(MacText(before[i].data() + m.macOffset()));
            if (heard == scanAnswers_.end() || heard->second.count(static_cast<int>(i)) == 0) {
                log("module " + std::to_string(i) + ", never heard with its MAC, took a write");
                continue;
            }
        }
        if (w->module != static_cast<int>(i))
            fail(Invariant::ConfirmedWrite, "module " + std::to_string(i) +
                                                " took the write meant for module " +
                                                std::to_string(w->module) + " (MAC " +
                                                MacText(m.record.data() + m.macOffset()) + ")");
        // The number of record bytes the tool got for this module, taken from the last row made by
        // its answer. It is used only in the failure detail.
        std::size_t received = sim::kRecordSize;
        for (const auto& [row, r] : rows_)
            if (r.module == static_cast<int>(i))
                received = r.receivedLength;
        // A module that took a Set MAC whose answer the tool never heard is given back the MAC
        // the tool lists by a write over RS232, which names no module: the tool cannot know of
        // the new one. That Set MAC is what the running-number invariants report.
        const std::size_t macAt = m.macOffset();
        const bool macUnknownToTool =
            m.macsTaken > 0 &&
            !std::equal(m.record.begin() + static_cast<std::ptrdiff_t>(macAt),
                        m.record.begin() + static_cast<std::ptrdiff_t>(macAt + 6),
                        before[i].begin() + static_cast<std::ptrdiff_t>(macAt));
        // Any other changed byte that is not allowed breaks EditedBytes. The detail marks bytes of
        // the identifier and bytes beyond what the tool received.
        for (std::size_t j = 0; j < sim::kRecordSize; ++j)
            if (m.record[j] != before[i][j] && !w->allowed[j] &&
                !(macUnknownToTool && j >= macAt && j < macAt + 6))
                fail(Invariant::EditedBytes,
                     "module " + std::to_string(i) + " byte " + std::to_string(j) + " went from " +
                         sim::toHex(&before[i][j], 1) + " to " + sim::toHex(&m.record[j], 1) +
                         ", a byte the user did not change" +
                         (j >= kHwidAt && j < kHwidAt + kHwidWidth &&
                                  m.layout == sim::Layout::Extended
                              ? " (the identifier)"
                              : "") +
                         (j >= received ? " (never received: the reply that listed it carried " +
                                              std::to_string(received) + " record bytes)"
                                        : ""));
    }
}

// Set MAC and Set HWID: who took what.
void World::checkModuleChanges() {
    // Runs only after something changed the plant. A module whose macsTaken moved adds its current
    // MAC to macsGiven_, and a second module under the same MAC breaks TwoMacs. Identifier changes
    // count only for modules that some row came from.
    if (!plantChanged_)
        return;
    plantChanged_ = false;
    for (std::size_t i = 0; i < plant_.modules().size(); ++i) {
        const sim::Module& m = plant_.modules()[i];
        if (m.macsTaken != seenMacs_[i]) {
            seenMacs_[i] = m.macsTaken;
            const std::string mac = MacText(m.record.data() + m.macOffset());
            std::set<int>& given = macsGiven_[mac];
            given.insert(static_cast<int>(i));
            if (given.size() > 1)
                fail(Invariant::TwoMacs, mac + " given to modules " +
                                             std::to_string(*given.begin()) + " and " +
                                             std::to_string(*given.rbegin()));
        }
        if (m.hwidsTaken != seenHwids_[i]) {
            seenHwids_[i] = m.hwidsTaken;
            // A module the tool never heard of it cannot count.
            bool listed = false;
            for (const auto& [row, r] : rows_)
                listed = listed || r.module == static_cast<int>(i);
            if (!listed)
                continue;
            // The identifier is compared as 32 bytes from its offset.
            const std::string id(reinterpret_cast<const char*>(m.record.data() + kHwidAt), 32);
            std::set<int>& given = hwidsGiven_[id];
            given.insert(static_cast<int>(i));
            if (given.size() > 1)
                fail(Invariant::OneIdentifier, "one identifier taken by modules " +
                                                   std::to_string(*given.begin()) + " and " +
                                                   std::to_string(*given.rbegin()));
        }
    }
}

// mac.ini holds a number beyond every MAC given, whenever a Set MAC goes out and at the end:
// in between, an answer may be on its way.
void World::checkMacFile() {
    // Nothing is checked before a MAC has been given, or when mac.ini has no readable MAC.
    // Fixed-width lowercase hex text sorts like the numbers, so a given MAC at or above the
    // file's, within the running-number prefix, breaks MacFile; other MACs are not compared.
    if (!macsGiven_.empty()) {
        const std::optional<std::string> line = velna::MacFileLine(macFile_);
        const std::optional<velna::MacAddress> file =
            line ? velna::ParseMacForModule(*line) : std::nullopt;
        if (file) {
            const std::string fileText = MacText(file->data());
            for (const auto& [mac, modules] : macsGiven_)
                if (mac >= fileText && mac.rfind("00:50:c2", 0) == 0)
                    fail(Invariant::MacFile,
                         "mac.ini holds " + fileText + " but " + mac + " was given");
        }
    }
}

// One time in ten the prompt is cancelled, decided by the same bits as askMac. Otherwise each
// character of the identifier is a random lowercase hex digit from rng_.
std::optional<velna::HardwareId> World::askHwid() {
    if ((current_.b >> 8) % 10 == 0)
        return std::nullopt;
    velna::HardwareId id{};
    static const char kHex[] = "0123456789abcdef";
    for (auto& c : id)
        c = static_cast<std::uint8_t>(kHex[rng_() % 16]);
    return id;
}

void World::runFirmware(int index) {
    // As the properties dialog's hook does: a shared MAC is refused before the download.
    if (engine_.RefuseSharedMac(loaded_->state.mac))
        return;
    const auto r = rows_.find(index);
    firmwareModule_ = r != rows_.end() ? r->second.module : -1;
    // One image in four, by bits 20 and 21 of a, has 250 to 289 blocks of 256 bytes, and the
    // others have 1 to 20 blocks. Then 0 to 199 bytes come off, so 5 blocks give 1081 to 1280
    // bytes.
    const std::size_t blocks =
        (current_.a >> 20) % 4 == 0 ? 250 + (current_.a % 40) : 1 + (current_.a % 20);
    image_.assign(blocks * 256 - (current_.a >> 8) % 200, 0);
    for (auto& byte : image_)
        byte = static_cast<std::uint8_t>(rng_());
    // The module's refusals so far are the baseline for the Refusal check in showBox. A module
    // with no firmware side yet starts from 0.
    if (firmwareModule_ >= 0 && firmware_[static_cast<std::size_t>(firmwareModule_)])
        firmwareRefusals_ = firmware_[static_cast<std::size_t>(firmwareModule_)]->refusals();
    else
        firmwareRefusals_ = 0;
    download_ = std::make_unique<velna::FirmwareDownload>(firmwareSide_, firmwareSide_, *this,
                                                          *this, firmwareSide_, firmwareSide_);
    firmwareOpen_ = true;
    const velna::PropertyState& state = loaded_->state;
    // Over the Internet the download targets the read address. Otherwise the target is empty,
    // which toFirmware treats as a broadcast.
    const std::string target = media_ == AttachedMedia::Internet ? engine_.readAddress() : "";
    download_->RunFirmwareUpdate(state.password, state.mac, target,
                                 velna::ModelCode(state.modelCode));
    firmwareOpen_ = false;
    // A refusal counted from the first contact on.
    download_.reset();
}

// ----- The user -----

void World::perform(const Event& e) {
    // A button of a modal window is pressed inside the action that opened it.
    const Event outer = current_;
    // Only the outermost action starts the clock and the box count for kActionBound and kBoxBound;
    // nested actions run within them.
    const Time outerStart = actionStart_;
    const int outerBoxes = actionBoxes_;
    current_ = e;
    if (outerStart < 0) {
        actionStart_ = now_;
        actionBoxes_ = 0;
        boxCounts_.clear();
    }
    log(std::string("user ") + ActName(e.act));
    switch (e.act) {
    case Act::Scan:
        changeMedia(AttachedMedia::Lan);
        // The scan's answers and boxes start afresh, so the check below sees only this scan.
        scanAnswers_.clear();
        scanBoxes_.clear();
        // After the scan returns, a MAC answered by two or more modules breaks OneRow if no box of
        // the scan named it and the table still finds it.
        engine_.bt_scanClick("111", "");
        // One row for two modules only with a word to the user.
        for (const auto& [mac, modules] : scanAnswers_)
            if (modules.size() > 1 && table_->moduleCount > 0 &&
                std::none_of(scanBoxes_.begin(), scanBoxes_.end(), [&mac](const std::string& box) {
                    return box.find(mac) != std::string::npos;
                })) {
                velna::MacAddress m{};
                unsigned v[6];
                std::sscanf(mac.c_str(), "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4],
                            &v[5]);
                for (int k = 0; k < 6; ++k)
                    m[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v[k]);
                if (table_->FindModuleByMac(m) > 0)
                    fail(Invariant::OneRow, "modules " + std::to_string(*modules.begin()) +
                                                " and " + std::to_string(*modules.rbegin()) +
                                                " answer with " + mac +
                                                ": one row, and the user was not told");
            }
        break;
    case Act::ReadAddress:
    case Act::ReadBroadcast: {
        changeMedia(AttachedMedia::Internet);
        std::string address;
        if (e.act == Act::ReadBroadcast) {
            // It hears every module on the line anew, as a scan does.
            scanAnswers_.clear();
            // An even a reads at the limited broadcast, an odd a at the adapter's.
            address = e.a % 2 == 0 ? "255.255.255.255" : kAdapterBroadcast;
        } else {
            // The address read is that of a plant module picked by a modulo the plant size,
            // whether the tool has listed it or not.
            const sim::Module& m = plant_.modules()[e.a % plant_.modules().size()];
            address = velna::FormatIp(moduleIp(m));
        }
        engine_.ed_ipExit(address);
        engine_.bt_scanClick("111", "");
        break;
    }
    case Act::ReadSerial:
        changeMedia(AttachedMedia::Rs232);
        engine_.bt_scanClick("111", "COM1");
        break;
    case Act::Open:
        select(e);
        if (selected_ >= 0)
            velna::EditAndWriteModule(engine_, *table_, selected_, selected_, *this);
        break;
    case Act::SetMac: {
        select(e);
        const auto r = rows_.find(selected_);
        Command c;
        c.kind = Command::SetMac;
        c.module = r != rows_.end() ? r->second.module : -1;
        // setMacSent_ is raised by toPlant or writeSerial only when the Set MAC goes out, and only
        // then is the command kept for the result box.
        setMacSent_ = false;
        factory_.bt_macClick();
        if (setMacSent_) {
            c.value.assign(factory_.macToSet().begin(), factory_.macToSet().end());
            setMac_ = c;
        }
        break;
    }
    case Act::SetHwid: {
        select(e);
        const auto r = rows_.find(selected_);
        Command c;
        c.kind = Command::SetHwid;
        c.module = r != rows_.end() ? r->second.module : -1;
        setHwidSent_ = false;
        factory_.SetHWID1Click();
        if (setHwidSent_) {
            c.value.assign(factory_.hwidToSet().begin(), factory_.hwidToSet().end());
            setHwid_ = c;
        }
        break;
    }
    case Act::Media:
        // a modulo 3 is cast to AttachedMedia; picking the current medium does nothing.
        changeMedia(static_cast<AttachedMedia>(e.a % 3));
        break;
    case Act::StopSearch:
        engine_.Button1Click();
        break;
    case Act::CancelRead:
        engine_.bt1Click();
        break;
    case Act::Exit:
        engine_.bt_exitClick();
        break;
    }
    // The outer action's state comes back. After an outermost action, actionStart_ returns to -1
    // and the box count to its earlier value.
    current_ = outer;
    actionStart_ = outerStart;
    if (outerStart < 0)
        actionBoxes_ = outerBoxes;
}

std::optional<Failure> World::run() {
    try {
        for (const Event& e : s_.events) {
            // Each event is queued at its time. A main-window action that finds a modal window up
            // is deferred, and the two window buttons are dropped when their window is not up.
            at(e.at, [this, e] {
                // The main window takes no action while a modal window is up; the buttons of
                // the scan and connect windows do.
                const bool windowButton = e.act == Act::StopSearch || e.act == Act::CancelRead;
                if (mainClosed_)
                    return;
                if (modalOpen() && !windowButton) {
                    defer(e);
                    return;
                }
                // Each button is there only while its window is up.
                if ((e.act == Act::StopSearch &&
                     !open_[static_cast<int>(velna::EngineWindow::Scan)]) ||
                    (e.act == Act::CancelRead &&
                     !open_[static_cast<int>(velna::EngineWindow::Connect)]))
                    return;
                perform(e);
            });
        }
        if (s_.wire.strangerEvery > 0)
            at(s_.wire.strangerEvery, [this] { stranger(); });
        // The session gets 60 s after its last event to finish, and both pumps stop early once the
        // main window closes.
        const Time end = (s_.events.empty() ? 0 : s_.events.back().at) + 60'000 * kMs;
        // The program ends with its main window.
        const auto closed = [this] { return mainClosed_; };
        pumpUntil(end, closed);
        // Whatever was still waiting ends on its own.
        pumpUntil(end + 30'000 * kMs, closed);
        checkMacFile();
        // A read or a write that gave up keeps its state, so that a late answer is still
        // taken; a set command ends with its time-out.
        if (!mainClosed_ && (engine_.udpState() == velna::UdpState::usSettingMac ||
                             engine_.udpState() == velna::UdpState::usSettingHwid))
            fail(Invariant::Ends, "an exchange still waits 30 s after the session (state " +
                                      std::to_string(static_cast<int>(engine_.udpState())) + ")");
    } catch (const Broken& b) {
        return b.failure;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Seeds, shortening, the kept list

std::vector<std::string> gIgnored;

// Each run gets a fresh World, so runs share nothing but gIgnored. When trace is given, the trace
// lines are kept and handed back.
std::optional<Failure> RunScenario(const Scenario& s, std::vector<std::string>* trace = nullptr) {
    World w(s, trace != nullptr);
    w.ignored = gIgnored;
    std::optional<Failure> f = w.run();
    if (trace != nullptr)
        *trace = w.trace;
    return f;
}

// What shortening may spend in one process, over all its failures: the reruns are slow in the
// sanitizer tree, and a run that fails often needs only its first lists to be read.
std::chrono::duration<double> gShortenBudget{10.0};

// Removes events while the run still breaks the same invariant (delta debugging).
Scenario Shorten(const Scenario& s, const Failure& failure) {
    // Tries removing chunks of events, starting with half the list, and keeps a removal when the
    // run still breaks the same invariant by name. A pass with no removal halves the chunk, and a
    // pass of single events with none ends it. With 12 events the chunks are 6, then 3, 1. The
    // search stops at 150 reruns or when the shared budget runs out.
    const auto started = std::chrono::steady_clock::now();
    const auto inBudget = [&] {
        return std::chrono::steady_clock::now() - started < gShortenBudget;
    };
    Scenario best = s;
    std::size_t chunk = std::max<std::size_t>(1, best.events.size() / 2);
    int runs = 0;
    while (chunk >= 1 && runs < 150 && inBudget()) {
        bool removed = false;
        for (std::size_t start = 0; start < best.events.size() && runs < 150 && inBudget();) {
            Scenario trial = best;
            const std::size_t end = std::min(start + chunk, trial.events.size());
            trial.events.erase(trial.events.begin() + static_cast<long>(start),
                               trial.events.begin() + static_cast<long>(end));
            ++runs;
            const std::optional<Failure> f = RunScenario(trial);
            if (f && f->invariant == failure.invariant) {
                best = trial;
                removed = true;
            } else {
                // A kept removal does not advance start, because the following events have moved
                // into its place.
                start += chunk;
            }
        }
        if (!removed) {
            if (chunk == 1)
                break;
            chunk /= 2;
        }
    }
    gShortenBudget -= std::chrono::steady_clock::now() - started;
    return best;
}

std::string Describe(const Event& e) {
    char t[96];
    std::snprintf(t, sizeof t, "  @%lld ms %s a=%u b=%u", static_cast<long long>(e.at / kMs),
                  ActName(e.act), e.a, e.b);
    return t;
}

// The scenario is drawn again from the seed, so the listing matches the run. The result is always
// false, which makes main return 1.
bool Report(std::uint64_t seed, const Failure& f, bool shorten) {
    std::printf("FAILED seed %llu: %s\n  %s\n", static_cast<unsigned long long>(seed),
                f.invariant.c_str(), f.detail.c_str());
    const Scenario s = DrawScenario(seed);
    const Scenario shortest = shorten ? Shorten(s, f) : s;
    std::printf("  %zu modules; events (%zu of %zu):\n", s.plant.size(), shortest.events.size(),
                s.events.size());
    for (const Event& e : shortest.events)
        std::printf("%s\n", Describe(e).c_str());
    std::printf("  replay: simulation --seed %llu\n", static_cast<unsigned long long>(seed));
    std::fflush(stdout);
    return false;
}

// Text after '#' is ignored, and a line whose first word is not a number adds nothing.
std::vector<std::uint64_t> ReadKept(const std::string& path) {
    std::vector<std::uint64_t> seeds;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        std::istringstream words(line);
        std::uint64_t seed = 0;
        if (words >> seed)
            seeds.push_back(seed);
    }
    return seeds;
}

[[noreturn]] void Usage() {
    std::fprintf(
        stderr,
        "usage: simulation [--seed N] [--first N] [--count N] [--seconds S] "
        "[--kept FILE | --no-kept] [--trace] [--ignore INVARIANT] [--no-shorten] [--list]\n");
    // Usage errors exit with 2; failed runs end with 1.
    std::exit(2);
}

} // namespace

int main(int argc, char** argv) {
    std::optional<std::uint64_t> only;
    std::uint64_t first = 1;
    std::uint64_t count = 0;
    double seconds = 0;
    std::string kept;
#ifdef SIMULATION_KEPT_SEEDS
    kept = SIMULATION_KEPT_SEEDS;
#endif
    bool trace = false;
    bool shorten = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument, or prints the usage when none is left.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                Usage();
            return argv[++i];
        };
        if (a == "--seed")
            only = std::stoull(value());
        else if (a == "--first")
            first = std::stoull(value());
        else if (a == "--count")
            count = std::stoull(value());
        else if (a == "--seconds")
            seconds = std::stod(value());
        else if (a == "--kept")
            kept = value();
        else if (a == "--no-kept")
            kept.clear();
        else if (a == "--trace")
            trace = true;
        else if (a == "--ignore")
            gIgnored.push_back(value());
        else if (a == "--no-shorten")
            shorten = false;
        else if (a == "--list") {
            for (const InvariantText& t : kInvariants)
                std::printf("%s: %s\n", t.name, t.meaning);
            return 0;
        } else
            Usage();
    }
    // A single seed runs alone and prints its trace lines when asked; the kept seeds and the seed
    // loop are skipped.
    if (only) {
        std::vector<std::string> lines;
        const std::optional<Failure> f = RunScenario(DrawScenario(*only), trace ? &lines : nullptr);
        for (const std::string& l : lines)
            std::printf("%s\n", l.c_str());
        if (f)
            return Report(*only, *f, shorten) ? 0 : 1;
        std::printf("seed %llu: passed\n", static_cast<unsigned long long>(*only));
        return 0;
    }
    int failures = 0;
    // Kept seeds are replayed first, without shortening. They count toward failures but not toward
    // ran or the time limit.
    for (const std::uint64_t seed : kept.empty() ? std::vector<std::uint64_t>{} : ReadKept(kept)) {
        if (const std::optional<Failure> f = RunScenario(DrawScenario(seed))) {
            Report(seed, *f, false);
            ++failures;
        }
    }
    const auto started = std::chrono::steady_clock::now();
    std::uint64_t ran = 0;
    // Seeds run upward from first. --count sets how many; otherwise the loop runs for --seconds,
    // or for 10 s when that is not positive.
    for (std::uint64_t seed = first;; ++seed) {
        if (count > 0 && ran >= count)
            break;
        if (count == 0) {
            const double spent =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            if (spent >= (seconds > 0 ? seconds : 10))
                break;
        }
        ++ran;
        if (const std::optional<Failure> f = RunScenario(DrawScenario(seed))) {
            Report(seed, *f, shorten);
            ++failures;
        }
    }
    const double spent =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%llu seeds from %llu in %.1f s (%.1f a second), %d failed\n",
                static_cast<unsigned long long>(ran), static_cast<unsigned long long>(first), spent,
                spent > 0 ? static_cast<double>(ran) / spent : 0.0, failures);
    // Any failure, kept or new, makes the exit code 1.
    return failures == 0 ? 0 : 1;
}
