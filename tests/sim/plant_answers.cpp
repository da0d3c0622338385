/*
 * Turns datagrams and serial frames into the plant's answers and into changes to its module
 * records. onDatagram and onSerialFrame check the command byte, the length and any signature or
 * guard, then pick the modules concerned. For discover and set-HWID, that is each module that
 * onUdp and the optional reach filter let through. For write and set-MAC, it is those holding the
 * named MAC. For any serial frame, it is the first non-UDP module. Replies built by configReply or
 * serialConfigReply pass through answer, which applies the module's faults and seals serial frames
 * with their checksum. Taken writes and MAC or HWID changes alter records in place and set
 * changed_.
 */
#include "plant_answers.h"

#include <cstring>
#include <utility>

namespace sim {

PlantAnswers::PlantAnswers(PlantKeys keys, std::vector<Module> modules,
                           std::function<std::uint32_t()> keys32,
                           std::function<void(const std::string&)> note)
    : keys_(keys), modules_(std::move(modules)), keys32_(std::move(keys32)),
      note_(std::move(note)) {}

// Returns the first module not carried on UDP, or nullptr when there is none. onSerialFrame serves
// only this one module.
Module* PlantAnswers::serialModule() {
    for (Module& m : modules_) {
        if (m.carrier != Carrier::Udp) {
            return &m;
        }
    }
    return nullptr;
}

// Indices of UDP modules, within reach when a filter is given, whose record holds this six-byte
// MAC at the layout's MAC offset. When several modules share a MAC, each of them matches and each
// gets the command.
std::vector<std::size_t> PlantAnswers::withMac(const std::uint8_t* mac,
                                               const Reach& reaches) const {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < modules_.size(); ++i) {
        const Module& m = modules_[i];
        if (onUdp(m) && (!reaches || reaches(i)) &&
            std::memcmp(m.record.data() + m.macOffset(), mac, 6) == 0) {
            found.push_back(i);
        }
    }
    return found;
}

// Faults act in a fixed order: a shortLen cut, then zero padding up to oversize, then the garbage
// byte over byte 0 of the result. Each queued Answer carries the module index and its lateMs
// delay.
void PlantAnswers::answer(std::vector<Answer>& out, std::size_t index, bool serial,
                          Bytes bytes) const {
    const Module& m = modules_[index];
    const Faults& f = m.faults;
    if (f.shortLen && bytes.size() > *f.shortLen) {
        bytes.resize(*f.shortLen);
    }
    if (f.oversize && bytes.size() < *f.oversize) {
        bytes.resize(*f.oversize, 0);
    }
    if (f.garbage && !bytes.empty()) {
        bytes[0] = *f.garbage;
    }
    if (serial && !bytes.empty()) {
        // The checksum closes whatever the frame became.
        bytes.back() = 0;
        // The last byte becomes the negated sum of all the others. For {0x0C, 0x01, 0}, that is
        // -0x0D = 0xF3.
        bytes.back() = static_cast<std::uint8_t>(-frameSum(bytes.data(), bytes.size() - 1));
        // Adding one leaves the frame's total sum at 1 instead of 0.
        if (f.badChecksum) {
            bytes.back() = static_cast<std::uint8_t>(bytes.back() + 1);
        }
    }
    const int times = f.twice ? 2 : 1;
    for (int i = 0; i < times; ++i) {
        out.push_back(Answer{index, f.lateMs, bytes});
    }
}

// Network config reply: the command byte, then a new four-byte key from keys32_ stored low byte
// first in bytes 1..4, then the record. The record's eight password bytes are scrambled with the
// key and the mask.
Bytes PlantAnswers::configReply(const Module& m) {
    Bytes r(5 + kRecordSize);
    r[0] = kConfigReply;
    std::uint32_t key = keys32_();
    for (int i = 1; i <= 4; ++i) {
        r[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(key);
        key >>= 8;
    }
    std::memcpy(r.data() + 5, m.record.data(), kRecordSize);
    // The tool recovers clear byte Q[j] as ~(P[j] ^ K[j%4] ^ Mask[j%4]).
    const std::size_t p = 5 + m.passwordOffset();
    for (std::size_t j = 0; j < 8; ++j) {
        // ~ binds to the record byte before the XORs are applied. Since ~a ^ k ^ m equals ~(a ^ k
        // ^ m), the tool's formula gives back a.
        r[p + j] = static_cast<std::uint8_t>(~m.record[m.passwordOffset() + j] ^ r[1 + j % 4] ^
                                             keys_.mask[j % 4]);
    }
    return r;
}

Bytes PlantAnswers::serialConfigReply(const Module& m) const {
    Bytes r(5 + kRecordSize + 1, 0);
    r[0] = kConfigReply;
    std::memcpy(r.data() + 5, m.record.data(), kRecordSize);
    for (std::size_t j = 0; j < 8; ++j) {
        r[5 + m.passwordOffset() + j] =
            static_cast<std::uint8_t>(~m.record[m.passwordOffset() + j]);
    }
    return r;
}

// Returns the ack's result byte, where 1 means the write was taken. A layout mismatch is only
// noted. With checkPassword set, the inverted old password must equal the stored one up to eight
// bytes or the first zero. A mismatch returns 0, or the module's writeResult when that is not 1.
// Any writeResult other than 1 refuses the write.
std::uint8_t PlantAnswers::applyWrite(Module& m, const std::uint8_t* oldPassword,
                                      const std::uint8_t* record, std::size_t length) {
    const bool extended = std::memcmp(record, kExtendedMark.data(), 4) == 0;
    if (extended != (m.layout == Layout::Extended)) {
        note_("write in the other layout than the module's");
    }
    if (m.faults.checkPassword) {
        std::uint8_t old[8];
        for (int j = 0; j < 8; ++j) {
            old[j] = static_cast<std::uint8_t>(~oldPassword[j]);
        }
        const std::uint8_t* mine = m.record.data() + m.passwordOffset();
        if (strncmp(reinterpret_cast<const char*>(old), reinterpret_cast<const char*>(mine), 8) !=
            0) {
            note_("old password does not match");
            return m.faults.writeResult == 1 ? 0 : m.faults.writeResult;
        }
    }
    if (m.faults.writeResult != 1) {
        return m.faults.writeResult;
    }
    // Only the first `length` bytes change, and the rest keep the module's values.
    std::memcpy(m.record.data(), record, length);
    ++m.writesTaken;
    // The password offset follows the layout the written record declares. The sent bytes are
    // inverted back, so the record holds the password in clear.
    const std::size_t p = extended ? 58 : 52;
    for (std::size_t j = 0; j < 8; ++j) {
        m.record[p + j] = static_cast<std::uint8_t>(~m.record[p + j]);
    }
    changed_ = true;
    return 1;
}

std::vector<Answer> PlantAnswers::onDatagram(const Bytes& d, const Reach& reaches) {
    std::vector<Answer> out;
    if (d.empty()) {
        note_("empty datagram");
        return out;
    }
    switch (d[0]) {
    case kDiscover:
        // The signature takes two bytes after the command, so anything shorter than three bytes is
        // dropped.
        if (d.size() < 3 || d[1] != keys_.signature[0] || d[2] != keys_.signature[1]) {
            note_("discover with a wrong signature: not answered");
            return out;
        }
        for (std::size_t i = 0; i < modules_.size(); ++i) {
            if (onUdp(modules_[i]) && (!reaches || reaches(i)) && answers(modules_[i], kDiscover)) {
                answer(out, i, false, configReply(modules_[i]));
            }
        }
        return out;
    case kStationAck:
        if (d.size() >= 8) {
            note_("station-ack mac=" + toHex(d.data() + 1, 6) + " station=" + std::to_string(d[7]));
        } else {
            note_("short station-ack");
        }
        return out;
    case kRelease:
        note_("release");
        return out;
    case kWrite: {
        // The record starts after the command, two bytes and the eight old-password bytes, at byte
        // 11. For example, 261 bytes give a length of 250.
        const std::size_t length = d.size() >= 11 ? d.size() - 11 : 0;
        if (length != 250 && length != 346 && length != 538) {
            note_("write of " + std::to_string(d.size()) + " bytes: not a write length");
            return out;
        }
        const std::uint8_t* record = d.data() + 11;
        const bool extended = std::memcmp(record, kExtendedMark.data(), 4) == 0;
        // The MAC is looked up at record byte 0 or 6, chosen by the record's own mark.
        const std::vector<std::size_t> found = withMac(record + (extended ? 6 : 0), reaches);
        if (found.empty()) {
            note_("write for an unknown MAC");
        }
        for (const std::size_t i : found) {
            if (!answers(modules_[i], kWrite)) {
                continue;
            }
            const std::uint8_t result = applyWrite(modules_[i], d.data() + 3, record, length);
            note_("write L=" + std::to_string(length) + " result=" + std::to_string(result));
            answer(out, i, false, Bytes{kWriteAck, result});
        }
        return out;
    }
    case kSetMac: {
        // Command, guard from byte 1, the MAC now held at byte 5, and the new MAC at byte 11.
        if (d.size() < 17 || !std::equal(keys_.guard.begin(), keys_.guard.end(), d.begin() + 1)) {
            note_("set-MAC without the guard: not answered");
            return out;
        }
        const std::vector<std::size_t> found = withMac(d.data() + 5, reaches);
        if (found.empty()) {
            note_("set-MAC for an unknown MAC");
        }
        for (const std::size_t i : found) {
            Module& m = modules_[i];
            if (!answers(m, kSetMac)) {
                continue;
            }
            // The ack carries macResult whether or not the MAC changed.
            if (m.faults.macResult == 1) {
                m.setMac(d.data() + 11);
                ++m.macsTaken;
                changed_ = true;
            }
            answer(out, i, false, Bytes{kSetMacAck, m.faults.macResult});
        }
        return out;
    }
    case kSetHwid:
        // The command byte plus 32 HWID bytes.
        if (d.size() < 33) {
            note_("short set-HWID");
            return out;
        }
        // The command names no module: every extended module on the line takes it.
        for (std::size_t i = 0; i < modules_.size(); ++i) {
            Module& m = modules_[i];
            const std::uint8_t model = m.record[m.modelOffset()];
            // hwidTrnwOnly further limits the command to models 100 to 109.
            if (!onUdp(m) || (reaches && !reaches(i)) || m.layout != Layout::Extended ||
                (keys_.hwidTrnwOnly && (model < 100 || model > 109)) || !answers(m, kSetHwid)) {
                continue;
            }
            if (m.faults.hwidResult == 1) {
                std::memcpy(m.record.data() + 91, d.data() + 1, 32);
                m.record[123] = 0;
                ++m.hwidsTaken;
                changed_ = true;
            }
            answer(out, i, false, Bytes{kSetHwidAck, m.faults.hwidResult});
        }
        return out;
    default:
        note_("command not served: " + toHex(d.data(), 1));
        return out;
    }
}

std::vector<Answer> PlantAnswers::onSerialFrame(const Bytes& f) {
    std::vector<Answer> out;
    // The whole frame, checksum byte included, must sum to 0 mod 256. An empty frame is dropped
    // the same way.
    if (f.empty() || frameSum(f.data(), f.size()) != 0) {
        note_("frame with a bad checksum: ignored");
        return out;
    }
    Module* m = serialModule();
    // answers decides for this module whether this command gets a reply at all.
    if (m == nullptr || !answers(*m, f[0])) {
        return out;
    }
    // Turns the pointer from serialModule back into an index, because answer takes an index.
    const auto index = static_cast<std::size_t>(m - modules_.data());
    switch (f[0]) {
    case kDiscover:
        // A read request must be exactly six bytes, including the checksum.
        if (f.size() != 6 || f[1] != keys_.signature[0] || f[2] != keys_.signature[1]) {
            note_("read request of the wrong length or signature: not answered");
            return out;
        }
        answer(out, index, true, serialConfigReply(*m));
        return out;
    case kWrite: {
        // Twelve header bytes: the 11 before the record plus the trailing checksum.
        const std::size_t length = f.size() >= 12 ? f.size() - 12 : 0;
        if (length != 250 && length != 346 && length != 538) {
            note_("write frame of " + std::to_string(f.size()) + " bytes: not a write length");
            return out;
        }
        const std::uint8_t result = applyWrite(*m, f.data() + 3, f.data() + 11, length);
        note_("write L=" + std::to_string(length) + " result=" + std::to_string(result));
        // The trailing 0 is the slot that answer overwrites with the checksum.
        answer(out, index, true, Bytes{kWriteAck, result, 0});
        return out;
    }
    case kSerialSetMac:
        // Command, six new MAC bytes and the checksum. There is no guard, and no MAC is named,
        // because the line serves one module.
        if (f.size() != 8) {
            note_("serial set-MAC of the wrong length");
            return out;
        }
        if (m->faults.macResult == 1) {
            m->setMac(f.data() + 1);
            ++m->macsTaken;
            changed_ = true;
        }
        answer(out, index, true, Bytes{kSerialSetMacAck, m->faults.macResult, 0});
        return out;
    default:
        note_("command not served: " + toHex(f.data(), 1));
        return out;
    }
}

} // namespace sim
