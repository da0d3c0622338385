/*
 * Turns fixture text into the list of simulated modules and holds the byte helpers the plant
 * shares. parseFixture splits the text into blocks that each open with a "module" line. buildBlock
 * then makes a default record for the block's layout and applies each line to it, using the
 * kFields table or the table forms in applyField, and may repeat it into numbered copies through
 * makeCopy. Fault lists are checked here with applyFaultList but stored as text on the module.
 * generateModules uses the same default and copy steps without any fixture.
 */
#include "sim_plant.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace sim {

namespace {

// How applyField turns a value's text into bytes: U8 and U16 go through number(), Ip and Mac are
// parsed as addresses, and Text is copied and zero-padded to the field's width.
enum class Kind { U8, U16, Ip, Text, Mac };

// Where each named field sits in the two layouts (-1: the layout has no such field).
struct Field {
    // The fixture key, matched exactly. The first matching entry wins, so names must stay unique.
    const char* name;
    int basic;
    int extended;
    // Bytes written. For Text this is the longest text allowed, and it must stay within the
    // 64-byte buffer applyField pads into (the widest here is 50).
    std::size_t width;
    Kind kind;
};

// In the basic layout "portmap-count" and "delay" share byte 123, so whichever of the two lines
// comes later in the block decides it.
constexpr Field kFields[] = {
    {"mac", 0, 6, 6, Kind::Mac},
    {"ip", 6, 12, 4, Kind::Ip},
    {"gateway", 10, 16, 4, Kind::Ip},
    {"mask", 14, 20, 4, Kind::Ip},
    {"host", 18, 24, 12, Kind::Text},
    {"comment", 30, 36, 22, Kind::Text},
    {"password", 52, 58, 8, Kind::Text},
    {"mode", 60, 66, 1, Kind::U8},
    {"grant-count", 61, 67, 1, Kind::U8},
    {"model", 122, 4, 1, Kind::U8},
    {"ext-version", -1, 5, 1, Kind::U8},
    {"portmap-count", 123, 68, 1, Kind::U8},
    {"delay", 123, 69, 1, Kind::U8},
    {"timeout", 124, 70, 1, Kind::U8},
    {"alias-port", -1, 71, 2, Kind::U16},
    {"modbus-port", -1, 74, 2, Kind::U16},
    {"http-port", -1, 76, 2, Kind::U16},
    {"dns1", -1, 78, 4, Kind::Ip},
    {"dns2", -1, 82, 4, Kind::Ip},
    {"timezone", -1, 86, 1, Kind::U8},
    {"ip-assign", -1, 87, 1, Kind::U8},
    {"smtp-port", -1, 88, 2, Kind::U16},
    {"port4-baud", -1, 90, 1, Kind::U8},
    {"hwid", -1, 91, 33, Kind::Text},
    {"ntp", -1, 346, 1, Kind::U8},
    {"ntp-server", -1, 347, 39, Kind::Text},
    {"callback-server", -1, 386, 40, Kind::Text},
    {"smtp-server", -1, 426, 40, Kind::Text},
    {"callback-port", -1, 466, 2, Kind::U16},
    {"smtp-login", 468, 468, 50, Kind::Text},
    {"smtp-password", 518, 518, 20, Kind::Text},
};

// An all-blank string gives "".
std::string trim(const std::string& s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])) != 0) {
        ++b;
    }
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])) != 0) {
        --e;
    }
    return s.substr(b, e - b);
}

// A text value is the rest of the line; quotes keep blanks at either end or give "".
std::string textValue(const std::string& raw) {
    // `  "a b " ` gives `a b ` and `""` gives an empty text. A lone `"` has size 1 and is kept as
    // is.
    std::string v = trim(raw);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
        return v.substr(1, v.size() - 2);
    }
    return v;
}

// strtoul with base 0 takes decimal, "0x" hex and leading-zero octal, so "010" is 8. Callers that
// want bare hex prefix "0x" themselves, turning "ff" into 255. Trailing characters or a value
// above max throw.
unsigned long number(const std::string& text, unsigned long max) {
    const std::string t = trim(text);
    if (t.empty()) {
        throw FixtureError("missing number");
    }
    char* end = nullptr;
    const unsigned long v = std::strtoul(t.c_str(), &end, 0);
    if (*end != '\0' || v > max) {
        throw FixtureError("bad number '" + t + "'");
    }
    return v;
}

// Exactly four dot-separated parts of 0..255 are accepted. "10.0.0" fails the count, "1.2.3.4.5"
// throws at its fifth part, and an empty part throws "missing number".
std::array<std::uint8_t, 4> parseIpText(const std::string& text) {
    std::array<std::uint8_t, 4> ip{};
    std::istringstream in(trim(text));
    std::string part;
    std::size_t n = 0;
    while (std::getline(in, part, '.')) {
        if (n == 4) {
            throw FixtureError("bad address '" + text + "'");
        }
        ip[n++] = static_cast<std::uint8_t>(number(part, 255));
    }
    if (n != 4) {
        throw FixtureError("bad address '" + text + "'");
    }
    return ip;
}

void put(Record& r, std::size_t offset, const std::uint8_t* data, std::size_t n) {
    // Written as n > size - offset rather than offset + n > size so that a huge n cannot wrap the
    // sum. The first test keeps the subtraction from going below zero.
    if (offset > kRecordSize || n > kRecordSize - offset) {
        throw FixtureError("bytes beyond the 538-byte record");
    }
    std::memcpy(r.data() + offset, data, n);
}

void putU16(Record& r, std::size_t offset, unsigned long v) {
    // Big-endian: 8080 (0x1F90) is stored as 1F 90.
    const std::uint8_t be[2] = {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    put(r, offset, be, 2);
}

// One module block with the source line number of each line, so errors can name the line.
struct Block {
    std::vector<std::pair<int, std::string>> lines; // line number, text
    int startLine = 0;
};

// Splits at the first blank or tab. The value keeps the rest untrimmed: "host  a b" gives key
// "host" and value " a b".
std::pair<std::string, std::string> splitKey(const std::string& line) {
    const std::size_t sp = line.find_first_of(" \t");
    if (sp == std::string::npos) {
        return {line, ""};
    }
    return {line.substr(0, sp), line.substr(sp + 1)};
}

std::vector<std::string> words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    std::string w;
    while (in >> w) {
        out.push_back(w);
    }
    return out;
}

int offsetIn(const Field& f, Layout layout) {
    return layout == Layout::Extended ? f.extended : f.basic;
}

// Named fields are looked up first, and only an unknown key falls through to the table forms
// below.
void applyField(Module& m, const std::string& key, const std::string& value) {
    const bool ext = m.layout == Layout::Extended;
    for (const Field& f : kFields) {
        if (key != f.name) {
            continue;
        }
        const int off = offsetIn(f, m.layout);
        if (off < 0) {
            throw FixtureError("field '" + key + "' exists only in the extended layout");
        }
        const auto o = static_cast<std::size_t>(off);
        switch (f.kind) {
        case Kind::U8: {
            const auto v = static_cast<std::uint8_t>(number(value, 255));
            put(m.record, o, &v, 1);
            break;
        }
        case Kind::U16:
            putU16(m.record, o, number(value, 65535));
            break;
        case Kind::Ip: {
            const auto ip = parseIpText(value);
            put(m.record, o, ip.data(), 4);
            break;
        }
        case Kind::Mac: {
            const auto mac = parseMacText(value);
            put(m.record, o, mac.data(), 6);
            break;
        }
        case Kind::Text: {
            // The buffer starts zeroed, so shorter text is padded with zeros. Text exactly the
            // field's width gets no zero after it.
            const std::string t = textValue(value);
            if (t.size() > f.width) {
                throw FixtureError("text of '" + key + "' longer than its field");
            }
            std::uint8_t field[64] = {};
            std::memcpy(field, t.data(), t.size());
            put(m.record, o, field, f.width);
            break;
        }
        }
        return;
    }
    const auto w = words(value);
    // grant k (0..9) takes 6 bytes: the IP at the base and the size at base+5, with base+4 left
    // alone. In the extended layout, grant 2 puts the IP at 136..139 and the size at 141.
    if (key == "grant" && w.size() == 3) {
        const auto k = number(w[0], 9);
        const auto ip = parseIpText(w[1]);
        const auto size = static_cast<std::uint8_t>(number(w[2], 255));
        const std::size_t base = (ext ? 124 : 62) + 6 * k;
        put(m.record, base, ip.data(), 4);
        put(m.record, base + 5, &size, 1);
    } else if (key == "portmap" && w.size() == 5) {
        // portmap k (0..17) takes 7 bytes: three numbers, then the IP at +3. The last extended
        // entry, k=17, starts at 303 and ends at 309, just before the remote-port table.
        const auto k = number(w[0], 17);
        const std::uint8_t st[3] = {static_cast<std::uint8_t>(number(w[1], 255)),
                                    static_cast<std::uint8_t>(number(w[2], 255)),
                                    static_cast<std::uint8_t>(number(w[3], 255))};
        const auto ip = parseIpText(w[4]);
        const std::size_t base = (ext ? 184 : 124) + 7 * k;
        put(m.record, base, st, 3);
        put(m.record, base + 3, ip.data(), 4);
    } else if (key == "remote-port" && w.size() == 2 && ext) {
        // Extended only. Entry 17 lands at 344..345, just below "ntp" at 346.
        putU16(m.record, 310 + 2 * number(w[0], 17), number(w[1], 65535));
    } else if (key == "byte" && w.size() == 2) {
        // The value is bare hex (no 0x), while the offset goes through number() and so takes
        // decimal or 0x hex.
        const auto v = static_cast<std::uint8_t>(number("0x" + w[1], 255));
        put(m.record, number(w[0], kRecordSize - 1), &v, 1);
    } else if (key == "bytes" && w.size() == 2) {
        // put() rejects a run that would reach past the record's end.
        const Bytes b = parseHex(w[1]);
        put(m.record, number(w[0], kRecordSize - 1), b.data(), b.size());
    } else {
        // Also reached for a known table form with the wrong word count, or for remote-port in a
        // basic record.
        throw FixtureError("unknown line '" + key + " " + value + "'");
    }
}

// Extended records get the mark at 0, 100 at byte 4 and 50 at byte 5. Basic records get 57 at byte
// 122. The MAC 02:00:00:00:00:00 is raised index+1 times, so index 0 gives ...:01. The IP is
// 10.0.0.(index%254+1): index 253 gives .254 and index 254 wraps back to .1.
Module defaultModule(Layout layout, std::size_t index) {
    Module m;
    m.layout = layout;
    if (layout == Layout::Extended) {
        put(m.record, 0, kExtendedMark.data(), 4);
        m.record[4] = 100;
        m.record[5] = 50;
    } else {
        m.record[122] = 57;
    }
    std::array<std::uint8_t, 6> mac{0x02, 0x00, 0x00, 0x00, 0x00, 0x00};
    for (std::size_t i = 0; i <= index; ++i) {
        incrementMac(mac);
    }
    m.setMac(mac.data());
    const std::uint8_t mask[4] = {255, 255, 255, 0};
    const std::uint8_t ip[4] = {10, 0, 0, static_cast<std::uint8_t>(index % 254 + 1)};
    put(m.record, m.layout == Layout::Extended ? 12 : 6, ip, 4);
    put(m.record, m.layout == Layout::Extended ? 20 : 14, mask, 4);
    return m;
}

// The k-th copy of a generated module: its MAC k above the template's, IP 10.x.y.z.
void makeCopy(Module& m, std::size_t k) {
    // With k=0 the MAC stays the template's.
    auto mac = m.mac();
    for (std::size_t i = 0; i < k; ++i) {
        incrementMac(mac);
    }
    m.setMac(mac.data());
    // n = k+1 spread over the last three bytes: k=299 gives n=300 and so 10.0.1.44.
    const std::size_t n = k + 1;
    const std::uint8_t ip[4] = {10, static_cast<std::uint8_t>(n >> 16),
                                static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
    put(m.record, m.layout == Layout::Extended ? 12 : 6, ip, 4);
}

void buildBlock(const Block& block, std::vector<Module>& out) {
    // The first pass only finds the layout, because the default record and every field offset
    // depend on it. A "layout" line anywhere in the block therefore counts before any field, and
    // the last one wins.
    Layout layout = Layout::Basic;
    std::size_t copies = 1;
    for (const auto& [no, line] : block.lines) {
        const auto [key, value] = splitKey(line);
        if (key == "layout") {
            const std::string v = trim(value);
            if (v != "basic" && v != "extended") {
                throw FixtureError("line " + std::to_string(no) + ": layout is basic or extended");
            }
            layout = v == "extended" ? Layout::Extended : Layout::Basic;
        }
    }
    // out.size() counts the modules of earlier blocks, so each block gets its own default MAC and
    // IP.
    Module m = defaultModule(layout, out.size());
    for (const auto& [no, line] : block.lines) {
        const auto [key, value] = splitKey(line);
        try {
            if (key == "layout") {
                continue;
            }
            if (key == "generate") {
                // With more than one copy, makeCopy rewrites every copy including the first. The
                // MAC then counts up from the block's own, and any IP the block set is replaced by
                // 10.x.y.z.
                copies = number(value, 100000);
            } else if (key == "carrier") {
                const std::string v = trim(value);
                if (v == "udp") {
                    m.carrier = Carrier::Udp;
                } else if (v == "serial") {
                    m.carrier = Carrier::Serial;
                } else if (v == "both") {
                    m.carrier = Carrier::Both;
                } else {
                    throw FixtureError("carrier is udp, serial or both");
                }
            } else if (key == "source") {
                m.source = trim(value);
            } else if (key == "fault") {
                // Parsed into a throwaway Faults only so that a bad list fails here with its line
                // number. The module keeps the text.
                Faults check;
                applyFaultList(check, trim(value));
                m.faultLists.push_back(trim(value));
            } else {
                applyField(m, key, value);
            }
        } catch (const std::exception& e) {
            throw FixtureError("line " + std::to_string(no) + ": " + e.what());
        }
    }
    for (std::size_t k = 0; k < copies; ++k) {
        Module copy = m;
        if (copies > 1) {
            makeCopy(copy, k);
        }
        out.push_back(copy);
    }
}

} // namespace

// The offset comes from the layout, so the layout must be set before a MAC is read or written.
std::array<std::uint8_t, 6> Module::mac() const {
    std::array<std::uint8_t, 6> mac{};
    std::memcpy(mac.data(), record.data() + macOffset(), 6);
    return mac;
}

void Module::setMac(const std::uint8_t* mac) {
    std::memcpy(record.data() + macOffset(), mac, 6);
}

// Items are separated by commas and written name or name=value. Byte values are bare hex, so
// "silent-to=b" adds 0x0B and an empty value gives the default shown. "late", "short" and
// "oversize" need a decimal value. "none" clears everything before it, so "late=5,none,twice"
// leaves only twice.
void applyFaultList(Faults& f, const std::string& list) {
    std::istringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) {
        item = trim(item);
        if (item.empty()) {
            continue;
        }
        const std::size_t eq = item.find('=');
        const std::string name = item.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
        const auto byteValue = [&](std::uint8_t dflt) {
            return value.empty() ? dflt : static_cast<std::uint8_t>(number("0x" + value, 255));
        };
        if (name == "silent") {
            f.silent = true;
        } else if (name == "silent-to") {
            f.silentTo.insert(byteValue(0));
        } else if (name == "held-to") {
            f.heldTo.insert(byteValue(0));
        } else if (name == "late") {
            f.lateMs = static_cast<int>(number(value, 600000));
        } else if (name == "twice") {
            f.twice = true;
        } else if (name == "bad-checksum") {
            f.badChecksum = true;
        } else if (name == "short") {
            f.shortLen = number(value, 65507);
        } else if (name == "oversize") {
            f.oversize = number(value, 65507);
        } else if (name == "garbage") {
            f.garbage = byteValue(0xEE);
        } else if (name == "refuse-write") {
            f.writeResult = byteValue(0);
        } else if (name == "refuse-mac") {
            f.macResult = byteValue(0);
        } else if (name == "refuse-hwid") {
            f.hwidResult = byteValue(0);
        } else if (name == "check-password") {
            f.checkPassword = true;
        } else if (name == "none") {
            f = Faults{};
        } else {
            throw FixtureError("unknown fault '" + item + "'");
        }
    }
}

std::vector<Module> parseFixture(const std::string& text) {
    std::vector<Block> blocks;
    std::istringstream in(text);
    std::string raw;
    int no = 0;
    while (std::getline(in, raw)) {
        ++no;
        const std::size_t hash = raw.find('#');
        std::string line = raw;
        // A '#' inside quotes belongs to the text.
        if (hash != std::string::npos && raw.find('"') == std::string::npos) {
            line = raw.substr(0, hash);
        }
        line = trim(line);
        if (line.empty()) {
            continue;
        }
        if (line == "module") {
            blocks.push_back(Block{{}, no});
            continue;
        }
        if (blocks.empty()) {
            // Every line needs a block. An empty or comment-only fixture gives no modules.
            throw FixtureError("line " + std::to_string(no) + ": expected 'module'");
        }
        blocks.back().lines.emplace_back(no, line);
    }
    std::vector<Module> modules;
    for (const Block& b : blocks) {
        buildBlock(b, modules);
    }
    return modules;
}

// Copy k gets baseMac raised k times and the IP from n = k+1. n = 0 gives an empty list.
std::vector<Module> generateModules(std::size_t n, const std::array<std::uint8_t, 6>& baseMac) {
    std::vector<Module> out;
    out.reserve(n);
    Module m = defaultModule(Layout::Basic, 0);
    m.setMac(baseMac.data());
    for (std::size_t k = 0; k < n; ++k) {
        Module copy = m;
        makeCopy(copy, k);
        out.push_back(copy);
    }
    return out;
}

// '-' counts as ':', and each part has one or two hex digits, so "2-0-0-0-0-1" is accepted.
std::array<std::uint8_t, 6> parseMacText(const std::string& text) {
    std::array<std::uint8_t, 6> mac{};
    std::string t = trim(text);
    for (char& c : t) {
        if (c == '-') {
            c = ':';
        }
    }
    std::istringstream in(t);
    std::string part;
    std::size_t n = 0;
    while (std::getline(in, part, ':')) {
        if (n == 6 || part.empty() || part.size() > 2) {
            throw FixtureError("bad MAC '" + text + "'");
        }
        mac[n++] = static_cast<std::uint8_t>(number("0x" + part, 255));
    }
    if (n != 6) {
        throw FixtureError("bad MAC '" + text + "'");
    }
    return mac;
}

// Two hex digits per byte in either case: "0a1B" gives 0A 1B.
Bytes parseHex(const std::string& text) {
    const std::string t = trim(text);
    if (t.size() % 2 != 0) {
        throw FixtureError("odd number of hex digits");
    }
    Bytes out;
    for (std::size_t i = 0; i < t.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(number("0x" + t.substr(i, 2), 255)));
    }
    return out;
}

// Lowercase, two digits per byte, with no separators.
std::string toHex(const std::uint8_t* data, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s(2 * n, '0');
    for (std::size_t i = 0; i < n; ++i) {
        s[2 * i] = digits[data[i] >> 4];
        s[2 * i + 1] = digits[data[i] & 15];
    }
    return s;
}

void incrementMac(std::array<std::uint8_t, 6>& mac) {
    // Works from the last byte and carries: ...:00:ff becomes ...:01:00, and all ff wraps to all
    // zero.
    for (std::size_t i = 6; i-- > 0;) {
        if (++mac[i] != 0) {
            return;
        }
    }
}

// The byte sum modulo 256: 0xF0 + 0x20 gives 0x10.
std::uint8_t frameSum(const std::uint8_t* data, std::size_t n) {
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sum = static_cast<std::uint8_t>(sum + data[i]);
    }
    return sum;
}

} // namespace sim
