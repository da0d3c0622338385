#pragma once

namespace velna {

// The test the chooser's buttons pick; the values are the buttons' Tags.
enum class TestKind {
    tkOrvekProtocol = 0, // the controller maker's ASCII protocol over UDP
    tkModbusTcp = 1,     // Modbus/TCP
    tkSerialPort = 2,    // the ASCII protocol on a serial port of the PC
};

} // namespace velna
