#pragma once

#include "core/controller_test/port_test.h"

#include <QDialog>
#include <memory>

namespace Ui {
class Tport_test;
}

namespace velna {
namespace platform {
class SerialPort;
}
namespace app {
class QtBoxes;
class QtClock;
class QtSerialLink;
class QtTimers;
} // namespace app
} // namespace velna

// The serial port test window: glue between its buttons, the serial component Comm1, the
// cycle_timer and the port test machine. Comm1 runs the controller's line: 9600 baud 7E1
// with parity checking, XON/XOFF both ways, DTR and RTS on, 50 ms read interval.
class Tport_test : public QDialog, private velna::PortTestView {
    Q_OBJECT
public:
    explicit Tport_test(QWidget* parent = nullptr);
    ~Tport_test() override;

    // Shows the window modally. Its showing, and each later activation of it (coming back from
    // another window or a box), sets the message, OK and error counts to 0.
    int ShowModal();

    velna::PortTest& machine() { return *machine_; }
    velna::platform::SerialPort& Comm1() { return *Comm1_; }

    // Handlers, public so that tests act as a user would.
    void bt_controlClick();
    void Button3Click();

    // Any way the window closes (Exit, the close box, Escape) stops a running test first.
    void done(int result) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Comm1ReceiveData(const char* buffer, quint16 length);

    // --- velna::PortTestView ---
    void showCounters(const velna::PortTestCounters& counters) override;
    void showRunning(bool running) override;

    std::unique_ptr<Ui::Tport_test> ui_;
    velna::platform::SerialPort* Comm1_ = nullptr;
    std::unique_ptr<velna::app::QtSerialLink> serial_;
    std::unique_ptr<velna::app::QtTimers> timers_;
    std::unique_ptr<velna::app::QtClock> clock_;
    std::unique_ptr<velna::app::QtBoxes> boxes_;
    std::unique_ptr<velna::PortTest> machine_;
};
