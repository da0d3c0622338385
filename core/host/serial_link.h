#pragma once
// The serial component a machine talks through. The line settings (baud, format, flow
// control, read interval) belong to the window that owns the port; one delivery is what
// arrived until the line fell silent, handed to the machine by its window.

#include "core/host/host_error.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace velna {

class SerialLink {
public:
    virtual ~SerialLink() = default;

    // `StartComm` under `CommName` ("COM1".."COM6" or a device path). Fails when the port
    // cannot be opened.
    [[nodiscard]] virtual HostError openSerialPort(std::string_view commName) = 0;
    // `WriteCommData`: queues the bytes; nothing when the port is not open.
    virtual void writeSerial(std::span<const std::uint8_t> bytes) = 0;
    virtual void closeSerialPort() = 0; // `StopComm`
    // Bytes have arrived that the line's silence has not yet made a delivery: a frame is still
    // coming in.
    virtual bool receiving() const { return false; }
};

} // namespace velna
