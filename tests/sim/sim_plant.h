// The simulated plant: the modules module-sim serves, read from a fixture file, with the
// faults each one shows. The byte layout is written here on its own, from the wire tables,
// and shares nothing with the tool's encoders.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim {

constexpr std::size_t kRecordSize = 538;
using Record = std::array<std::uint8_t, kRecordSize>;
using Bytes = std::vector<std::uint8_t>;

constexpr std::array<std::uint8_t, 4> kExtendedMark{0x58, 0x76, 0x33, 0x96};

enum class Layout { Basic, Extended };
enum class Carrier { Udp, Serial, Both };

// What a module does wrong, or how it answers, when told so on the command line or in the
// fixture. Every answer of the module goes through these.
struct Faults {
    bool silent = false;                 // answers nothing at all
    std::set<std::uint8_t> silentTo;     // commands it does not answer
    std::set<std::uint8_t> heldTo;       // commands answered only when the next datagram comes
    int lateMs = 0;                      // every answer this much later
    bool twice = false;                  // every answer sent twice
    bool badChecksum = false;            // serial frames carry a wrong checksum
    std::optional<std::size_t> shortLen; // answers cut to this many bytes
    std::optional<std::size_t> oversize; // answers padded with zeros to this many bytes
    std::optional<std::uint8_t> garbage; // first byte of every answer replaced
    std::uint8_t writeResult = 1;        // result byte of the write acknowledgement
    std::uint8_t macResult = 1;          // result byte of the set-MAC acknowledgement
    std::uint8_t hwidResult = 1;         // result byte of the set-HWID acknowledgement
    bool checkPassword = false;          // refuse writes whose old password does not match
};

// Applies one list of faults ("late=200,twice,refuse-write=3") on top of faults.
void applyFaultList(Faults& faults, const std::string& list);

struct Module {
    Layout layout = Layout::Basic;
    Carrier carrier = Carrier::Udp;
    Record record{};                     // as the module keeps it: password in the clear
    std::vector<std::string> faultLists; // from the fixture, applied after the global ones
    Faults faults;
    // The IPv4 address its UDP answers leave from (a socket of its own); empty: the plant's.
    std::string source;
    // What the module has taken so far (a write, a MAC, an identifier), refused ones not
    // counted: a test tells by these whether the module took a command.
    std::uint32_t writesTaken = 0;
    std::uint32_t macsTaken = 0;
    std::uint32_t hwidsTaken = 0;

    std::size_t macOffset() const { return layout == Layout::Extended ? 6 : 0; }
    std::size_t passwordOffset() const { return layout == Layout::Extended ? 58 : 52; }
    std::size_t modelOffset() const { return layout == Layout::Extended ? 4 : 122; }
    std::size_t ipOffset() const { return layout == Layout::Extended ? 12 : 6; }
    std::array<std::uint8_t, 6> mac() const;
    void setMac(const std::uint8_t* mac);
};

class FixtureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses the fixture text (format in README.md). Throws FixtureError with the line number.
std::vector<Module> parseFixture(const std::string& text);

// n modules of a default basic TRN module, MACs counting up from baseMac, IPs 10.x.y.z.
std::vector<Module> generateModules(std::size_t n, const std::array<std::uint8_t, 6>& baseMac);

std::array<std::uint8_t, 6> parseMacText(const std::string& text);
Bytes parseHex(const std::string& text);
std::string toHex(const std::uint8_t* data, std::size_t n);

// Adds one to a MAC address, carrying into the bytes before.
void incrementMac(std::array<std::uint8_t, 6>& mac);

std::uint8_t frameSum(const std::uint8_t* data, std::size_t n);

} // namespace sim
