#pragma once

#include <QAnyStringView>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>

class QSettings;

namespace velna::platform {

// Every key of the settings file, named once. The windows' remembered values sit at the top
// level under the names the windows give them; the two groups hold values of our own.
namespace key {
inline constexpr char CfgFile[] = "CfgFile";
inline constexpr char module_index[] = "module_index";
inline constexpr char UserClients[] = "UserClients";
inline constexpr char ImageFile[] = "ImageFile";
inline constexpr char link_ip_orvek[] = "link_ip_orvek";
inline constexpr char link_port_orvek[] = "link_port_orvek";
inline constexpr char link_ip_modbus[] = "link_ip_modbus";
inline constexpr char link_port_modbus[] = "link_port_modbus";
inline constexpr char link_station[] = "link_station";

inline constexpr char RequestSignature[] = "protocol/RequestSignature";
inline constexpr char SetMacGuard[] = "protocol/SetMacGuard";
inline constexpr char PasswordMask[] = "protocol/PasswordMask";
inline constexpr char ImageSumStart[] = "protocol/ImageSumStart";
inline constexpr char ImageAddend[] = "protocol/ImageAddend";
} // namespace key

// The values shared with the modules' firmware, as plain numbers (the app hands them to core).
struct ProtocolValues {
    uint16_t requestSignature = 0x4F56;
    std::array<uint8_t, 4> setMacGuard{0x5A, 0xA5, 0xC3, 0x3C};
    std::array<uint8_t, 4> passwordMask{0x13, 0x57, 0x9B, 0xDF};
    // The two words firmware images are scrambled with.
    uint16_t imageSumStart = 0x5A3C;
    uint16_t imageAddend = 0x1E87;
};

inline constexpr int SerialPortCount = 6; // COM1 .. COM6

// The program's settings file, INI form with text values, in place of the registry key the
// tool was designed on: $XDG_CONFIG_HOME/Orvek/Velnatool.conf (~/.config when unset). The
// file is created with the defaults when missing. Protocol values and device paths are
// checked once after loading; a value that does not parse gives way to its default, so a
// hand-edited file cannot put a malformed word on the wire. A path that is not a regular file
// is never opened: the defaults hold and writes go nowhere.
class Settings {
public:
    Settings();
    explicit Settings(const QString& filePath);
    ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    static QString defaultFilePath();
    QString filePath() const;
    // Empty, or what the user must be told once: the file is not a regular file (a FIFO, a
    // device, a folder), so it was neither read nor written and the defaults are in use.
    const QString& problem() const { return problem_; }

    const ProtocolValues& protocol() const { return protocol_; }

    // The device behind "COM1" .. "COM6"; a name starting with '/' is a device path already
    // and is returned as it is; any other name is returned unchanged for the serial layer to
    // refuse or resolve.
    QString devicePathFor(const QString& commName) const;

    // Plain text access for the windows' remembered values; an absent key gives the fallback.
    QString readString(QAnyStringView name, const QString& fallback = {}) const;
    void writeString(QAnyStringView name, const QString& value);

private:
    void load();

    QString filePath_;
    QString problem_;
    std::unique_ptr<QSettings> store_; // none while the file is not a regular file
    ProtocolValues protocol_;
    std::array<QString, SerialPortCount> serialDevices_;
};

} // namespace velna::platform
