#pragma once

#include "core/controller_test/link_test.h"

#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class TfmLinkTest;
}

namespace velna {
namespace platform {
class DatagramSocket;
class TcpClientSocket;
} // namespace platform
namespace app {
class QtBoxes;
class QtDatagramPort;
class QtHostLookup;
class QtTcpClient;
class QtTimers;
} // namespace app
} // namespace velna

// The link test window: glue between its fields and buttons, the UDP component UDPClient,
// the client socket TcpSocket, the timer TimerUDP and the link test machine. The addresses,
// ports and station of the two network tests are read from the settings at creation and
// written back when the window is destroyed; the edit handlers keep them up to date between.
class TfmLinkTest : public QDialog, private velna::LinkTestView {
    Q_OBJECT
public:
    explicit TfmLinkTest(QWidget* parent = nullptr);
    ~TfmLinkTest() override;

    // Sets the window up idle for the chosen test (tkOrvekProtocol or tkModbusTcp).
    void PrepareLinkTest(velna::TestKind choice);

    velna::LinkTest& machine() { return *machine_; }
    velna::platform::DatagramSocket& UDPClient() { return *UDPClient_; }

    // The remembered values.
    QString orvekAddress() const { return ipOrvek_; }
    QString modbusAddress() const { return ipModbus_; }
    int orvekPort() const { return portOrvek_; }
    int modbusPort() const { return portModbus_; }
    int station() const { return station_; }

    // Handlers, public so that tests act as a user would.
    void btStartClick();
    void btExitClick();

    // Any way the window closes (Exit, the close box, Escape) stops a running test first.
    void done(int result) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormDestroy();
    void edIPChange();
    void edPortChange();
    void edStationChange();
    void UDPClientDataReceived(qsizetype numberBytes);
    void TcpSocketConnecting();
    void TcpSocketConnect();
    void TcpSocketDisconnect();
    void TcpSocketRead();
    void TcpSocketError(int errorNumber);

    // --- velna::LinkTestView ---
    void showCounters(const velna::LinkTestCounters& counters) override;
    void showRunning(bool running) override;
    void showConnectionLamp(velna::ConnectionLamp lamp) override;

    bool modbus() const { return choice_ != velna::TestKind::tkOrvekProtocol; }

    std::unique_ptr<Ui::TfmLinkTest> ui_;
    velna::platform::DatagramSocket* UDPClient_ = nullptr;
    velna::platform::TcpClientSocket* TcpSocket_ = nullptr;
    std::unique_ptr<velna::app::QtDatagramPort> udpPort_;
    std::unique_ptr<velna::app::QtHostLookup> lookup_;
    std::unique_ptr<velna::app::QtTcpClient> tcpClient_;
    std::unique_ptr<velna::app::QtTimers> timers_;
    std::unique_ptr<velna::app::QtBoxes> boxes_;
    std::unique_ptr<velna::LinkTest> machine_;

    velna::TestKind choice_ = velna::TestKind::tkOrvekProtocol;
    QString ipOrvek_;
    QString ipModbus_;
    int portOrvek_ = 500;
    int portModbus_ = 502;
    int station_ = 1;
};
