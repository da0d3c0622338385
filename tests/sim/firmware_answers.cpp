/*
 * Simulates one module's answers to firmware-download requests. handle() ignores a request unless
 * bytes 1 to 6 match the module's MAC, then dispatches on its first byte: 0xBC reports the mode
 * and id, 0x56 switches between mode 0x10 and mode 0x12, and 0x34, through block(), adds a piece
 * at a multiple of 256 to the image. Each call returns the datagrams to send, none, one or two
 * identical ones, and may call the note and image callbacks. The mode, image, block count and
 * one-shot fault flags persist between calls, and parseFirmwareFaults() sets the faults
 * beforehand.
 */
#include "firmware_answers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace sim {

// Reads comma-separated name or name=value items into o. Empty items, and so an empty list, are
// skipped; an unknown name returns false, with the earlier items already applied.
bool parseFirmwareFaults(const std::string& faults, FirmwareSettings& o) {
    std::size_t start = 0;
    while (start <= faults.size()) {
        const std::size_t comma = faults.find(',', start);
        const std::string item =
            faults.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const std::size_t eq = item.find('=');
        const std::string name = item.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
        // Base 0 reads a value as decimal, 0x-prefixed hex or 0-prefixed octal. A missing value
        // gives -1, which no block number reaches, so a block fault without a value never strikes.
        const int number =
            value.empty() ? -1 : static_cast<int>(std::strtol(value.c_str(), nullptr, 0));
        // silent-to reads its value as hex without a prefix: silent-to=56 silences every request
        // whose first byte is 0x56.
        if (name == "silent")
            o.silent = true;
        else if (name == "silent-to")
            o.silentTo[static_cast<int>(std::strtol(value.c_str(), nullptr, 16))] = true;
        else if (name == "late")
            o.lateMs = number;
        else if (name == "drop-ack")
            o.dropAck = number;
        else if (name == "repeat-ack")
            o.repeatAcks.insert(number);
        else if (name == "wrong-ack")
            o.wrongAck = number;
        else if (name == "refuse-image")
            o.refuseImage = number;
        else if (name == "illegal-at")
            o.illegalAt = number;
        else if (name == "refuse-password")
            o.refusePassword = true;
        else if (name == "refuse-return")
            o.refuseReturn = true;
        else if (!name.empty())
            return false;
        // An item without a comma after it is the last.
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return true;
}

// The mode starts as the settings give it.
FirmwareModule::FirmwareModule(const FirmwareSettings& o,
                               std::function<void(const std::string&)> note,
                               std::function<void(const std::vector<uint8_t>&)> imageGrew)
    : o_(o), note_(std::move(note)), imageGrew_(std::move(imageGrew)), mode_(o.mode) {}

// Every refusal is counted and answered with exactly one datagram.
std::vector<std::vector<uint8_t>> FirmwareModule::refuse(std::vector<uint8_t> answer) {
    ++refusals_;
    return {std::move(answer)};
}

std::vector<std::vector<uint8_t>> FirmwareModule::handle(const uint8_t* d, std::size_t n) {
    // silent and silent-to drop requests before the MAC test, and no refusal is counted for them.
    if (o_.silent || n < 1 || o_.silentTo.count(d[0]))
        return {};
    if (n < 7 || std::memcmp(d + 1, o_.mac, 6) != 0)
        return {}; // another module's request
    switch (d[0]) {
    case 0xBC: {
        // The reply is 35 bytes: the command byte, the mode, a zero, then the id, cut to 32 bytes
        // and zero-padded.
        std::vector<uint8_t> reply(35, 0);
        reply[0] = 0xBC;
        reply[1] = static_cast<uint8_t>(mode_);
        std::memcpy(reply.data() + 3, o_.id.data(), std::min<std::size_t>(o_.id.size(), 32));
        return {reply};
    }
    case 0x56: {
        // Anything but exactly 20 bytes is refused.
        if (n != 20)
            return refuse({0x9A});
        if (mode_ == 0x10) {
            // In mode 0x10, the eight bytes from offset 12 must equal the configured password.
            const bool ok = !o_.refusePassword && std::memcmp(d + 12, o_.password, 8) == 0;
            if (!ok)
                return refuse({0x56, 0});
            // A new download begins: the loader takes a whole image again.
            mode_ = 0x12;
            image_.clear();
            blocks_ = 0;
            note_("loader");
            return {{0x56, 1}};
        }
        // In mode 0x12 with no block taken yet, the request is accepted and the mode stays as it
        // is.
        if (blocks_ == 0)
            return {{0x56, 1}};
        if (o_.refuseReturn)
            return refuse({0x56, 0});
        // Returning to mode 0x10 keeps image_ until the next accepted password clears it.
        mode_ = 0x10;
        note_("application blocks=" + std::to_string(blocks_) +
              " bytes=" + std::to_string(image_.size()));
        return {{0x56, 1}};
    }
    case 0x34:
        return block(d, n);
    default:
        return refuse({0x9A});
    }
}

std::vector<std::vector<uint8_t>> FirmwareModule::block(const uint8_t* d, std::size_t n) {
    if (mode_ == 0x10 || n < 12)
        return refuse({0x9A});
    // Bytes 7 to 9 hold the offset, big-endian, and bytes 10 and 11 the length. A block is 1 to
    // 256 bytes at a multiple of 256, and the request carries exactly that many bytes after its
    // 12-byte head.
    const std::size_t offset = std::size_t{d[7]} << 16 | std::size_t{d[8]} << 8 | d[9];
    const std::size_t length = std::size_t{d[10]} << 8 | d[11];
    if (length < 1 || length > 256 || n != 12 + length || offset % 256 != 0)
        return refuse({0x34, 0xFF});
    // Only a block at the image's current end is appended. With 512 bytes held, offset 512
    // appends, offset 256 is a resend accepted without comparing its data, and offset 768 is
    // refused.
    if (offset == image_.size()) {
        image_.insert(image_.end(), d + 12, d + 12 + length);
        ++blocks_;
        if (imageGrew_)
            imageGrew_(image_);
    } else if (offset + length > image_.size()) {
        return refuse({0x34, 0xFF}); // a gap in the image
    }
    // else: a block already taken, sent again because its acknowledgement went missing.
    const int count = static_cast<int>(offset / 256) + 1;
    // These refusals strike every time that block arrives, after it has already been stored.
    if (count == o_.refuseImage)
        return refuse({0x34, 0xFF});
    if (count == o_.illegalAt)
        return refuse({0x9A});
    std::vector<uint8_t> ack{0x34, static_cast<uint8_t>(count % 256)};
    // dropped_ and wronged_ make these faults strike only once, so a resend of the block gets its
    // proper acknowledgement.
    if (count == o_.dropAck && !dropped_) {
        dropped_ = true;
        note_("dropped ack " + std::to_string(count));
        return {};
    }
    if (count == o_.wrongAck && !wronged_) {
        wronged_ = true;
        // The wrong acknowledgement names the following block.
        ack[1] = static_cast<uint8_t>((count + 1) % 256);
    }
    // Two identical datagrams at once, as a network that duplicates one delivers them.
    if (o_.repeatAcks.count(count))
        return {ack, ack};
    return {ack};
}

} // namespace sim
