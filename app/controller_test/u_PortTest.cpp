/*
 * Binds the port test window to the PortTest machine. The constructor sets the serial component
 * Comm1 to seven data bits, even parity, one stop bit, XON/XOFF both ways and a 50 ms read
 * interval. It then wraps Comm1, the timers, a clock and message boxes in the host adapters the
 * machine takes, with the window itself as the view. Clicks, timer ticks and received bytes are
 * passed on to the machine, and the machine answers through showCounters and showRunning. Each way
 * the window ends stops the machine first.
 */
#include "app/controller_test/u_PortTest.h"

#include "app/host/qt_host.h"
#include "platform/dialogs.h"
#include "platform/guarded.h"
#include "platform/serial_port.h"
#include "ui_u_PortTest.h"

#include <QCloseEvent>
#include <QTimer>

Tport_test::Tport_test(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::Tport_test>()) {
    using velna::platform::guarded;
    ui_->setupUi(this);
    setFixedSize(size());
    Comm1_ = new velna::platform::SerialPort(this);
    Comm1_->setObjectName(QStringLiteral("Comm1"));
    velna::platform::SerialLineSettings line;
    line.dataBits = QSerialPort::Data7;
    line.parity = QSerialPort::EvenParity;
    line.stopBits = QSerialPort::OneStop;
    line.xonXoffInput = true;
    line.xonXoffOutput = true;
    line.readIntervalMs = 50;
    Comm1_->setLineSettings(line);
    serial_ = std::make_unique<velna::app::QtSerialLink>(*Comm1_);
    timers_ = std::make_unique<velna::app::QtTimers>(
        this, [this](int id) { guarded([this, id] { machine_->onTimer(id); }); });
    timers_->timer(velna::PortTest::cycle_timer)->setObjectName(QStringLiteral("cycle_timer"));
    clock_ = std::make_unique<velna::app::QtClock>();
    boxes_ = std::make_unique<velna::app::QtBoxes>();
    // The cast picks the window's private PortTestView base; showCounters and showRunning are the
    // calls the machine makes back through it.
    machine_ = std::make_unique<velna::PortTest>(*serial_, *timers_, *clock_, *boxes_,
                                                 static_cast<velna::PortTestView&>(*this));

    connect(ui_->bt_control, &QPushButton::clicked, this, &Tport_test::bt_controlClick);
    connect(ui_->Button3, &QPushButton::clicked, this, &Tport_test::Button3Click);
    // The direct connection runs the handler during the emission, so the span over the component's
    // buffer is used before the signal returns.
    connect(Comm1_, &velna::platform::SerialPort::OnReceiveData, this,
            &Tport_test::Comm1ReceiveData, Qt::DirectConnection);
}

Tport_test::~Tport_test() {
    // Stops a running test while the machine and its adapters still exist; members are then
    // destroyed in reverse order, machine_ first.
    machine_->stop();
}

int Tport_test::ShowModal() {
    machine_->FormActivate();
    return velna::platform::dialogs().runModal(*this);
}

void Tport_test::bt_controlClick() {
    // With nothing selected the first port is taken; when the list is empty the index stays -1 and
    // the name passed on is empty.
    if (ui_->cb_com->currentIndex() < 0)
        ui_->cb_com->setCurrentIndex(0);
    const std::string commName = ui_->cb_com->currentText().toStdString();
    velna::platform::guarded([&] { machine_->bt_controlClick(commName); });
}

void Tport_test::Button3Click() {
    // accept() reaches done(), which stops again, so stop has to tolerate a second call.
    machine_->stop();
    accept();
}

void Tport_test::done(int result) {
    machine_->stop();
    QDialog::done(result);
}

void Tport_test::closeEvent(QCloseEvent* event) {
    machine_->stop();
    QDialog::closeEvent(event);
}

void Tport_test::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // Only the change that makes this window active counts; losing activation does nothing.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        machine_->FormActivate();
}

void Tport_test::Comm1ReceiveData(const char* buffer, quint16 length) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer);
    velna::platform::guarded([&] { machine_->onSerialDelivery(std::span(bytes, length)); });
}

void Tport_test::showCounters(const velna::PortTestCounters& counters) {
    ui_->st_tx->setText(QString::number(counters.messageCount));
    ui_->st_ok->setText(QString::number(counters.okCount));
    ui_->st_err->setText(QString::number(counters.errorCount));
    ui_->st_chk->setText(QString::number(counters.checksumErrorCount));
}

void Tport_test::showRunning(bool running) {
    ui_->bt_control->setText(running ? QStringLiteral("Stop") : QStringLiteral("Start"));
}
