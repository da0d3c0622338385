// "Link Test" through the real windows, offscreen, against the simulated controller of
// tests/sim: the ASCII protocol over UDP, Modbus/TCP, and the serial port test over a
// pseudo-terminal, each against a good and a faulty peer.
#include "app/controller_test/u_LinkTest.h"
#include "app/controller_test/u_PortTest.h"
#include "core/controller_test/controller_frames.h"
#include "e2e_windows.h"
#include "platform/serial_port.h"
#include "platform/settings.h"
#include "sim_process.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QUdpSocket>
#include <QtTest>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace {

using velna::sim::LogEntry;
using velna::sim::SimProcess;
using Bytes = std::vector<std::uint8_t>;

// The simulator and the tool's edit fields both get this port, as text. Each case starts a new
// simulator on the same port, so the cases must run one after another.
const QString kUdpPort = QStringLiteral("1500");
const QString kTcpPort = QStringLiteral("1502");

// Holds the four counter labels as the window shows them, in the order st_tx, st_ok, st_err,
// st_chk. They are compared as text, so a label showing anything but the expected digits fails the
// comparison.
struct Counts {
    QString messages, ok, errors, checksum;
    bool operator==(const Counts&) const = default;
};

// Lets gtest print a mismatch as "3/0/2/3" instead of raw object bytes.
std::ostream& operator<<(std::ostream& out, const Counts& c) {
    return out << c.messages.toStdString() << "/" << c.ok.toStdString() << "/"
               << c.errors.toStdString() << "/" << c.checksum.toStdString();
}

Counts CountsOf(const QWidget& window) {
    return {textOf(window, "st_tx"), textOf(window, "st_ok"), textOf(window, "st_err"),
            textOf(window, "st_chk")};
}

// Builds the expected text from numbers, e.g. C(3, 0, 2, 3) gives "3", "0", "2", "3" to match
// CountsOf.
Counts C(int messages, int ok, int errors, int checksum) {
    return {QString::number(messages), QString::number(ok), QString::number(errors),
            QString::number(checksum)};
}

// Runs the event loop until the condition holds; false after timeoutMs.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 10000) {
    QElapsedTimer clock;
    clock.start();
    // The condition is checked before any wait, so one that already holds returns at once without
    // running the event loop.
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        // qWait keeps the event loop turning, so socket reads, the windows' timers and the
        // simulator's output are handled while polling at 10 ms steps.
        QTest::qWait(10);
    }
    return true;
}

// Counts what the simulator received on one carrier ("udp", "tcp" or "pty") by counting its "RX"
// log entries, ignoring sends and notes.
std::size_t Requests(const SimProcess& sim, const char* carrier) {
    std::size_t n = 0;
    for (const LogEntry& e : sim.log())
        n += e.kind == "RX" && e.carrier == carrier ? 1 : 0;
    return n;
}

class ControllerTestsEndToEnd : public EndToEndWindows {
protected:
    // The base SetUp must run first: it points XDG_CONFIG_HOME at the test's own folder, and
    // createWindows reads Settings from there.
    void SetUp() override {
        EndToEndWindows::SetUp();
        createWindows();
    }

    // "Link Test", the chooser's button, then `during` while the test window is up.
    void runLinkTest(const char* chooserButton, const std::function<void(QDialog&)>& during) {
        // The handlers are registered before the click below, because that click runs the modal
        // windows through `boxes`. A disabled chooser button is reported but clicked anyway.
        boxes.onModal(QStringLiteral("TfmSelectTest"), [chooserButton](QDialog& chooser) {
            auto* button = child<QPushButton>(chooser, chooserButton);
            EXPECT_TRUE(button->isEnabled()) << chooserButton;
            button->click();
            return chooser.result();
        });
        // One handler serves both test windows. The chooser opens TfmLinkTest for UDP and Modbus,
        // or Tport_test for the serial test, so only the chosen one runs it.
        const auto window = [&during](QDialog& dialog) {
            during(dialog);
            return dialog.result();
        };
        boxes.onModal(QStringLiteral("TfmLinkTest"), window);
        boxes.onModal(QStringLiteral("Tport_test"), window);
        // The whole chain of chooser and test window runs inside this click and has finished when
        // it returns.
        child<QPushButton>(main(), "btLinkTest")->click();
    }

    // Starts against the simulator and waits until the counts read `expected` (a wrong count
    // on the way there can never be taken back: they only grow), then leaves with Exit.
    // Returns the counts as they stood.
    Counts pollLinkTest(const char* chooserButton, const QString& port, const Counts& expected) {
        // Starts as empty strings, so if the test window never runs, the result matches no
        // expected count.
        Counts counts;
        runLinkTest(chooserButton, [&](QDialog& w) {
            child<QLineEdit>(w, "edIP")->setText(QStringLiteral("127.0.0.1"));
            child<QLineEdit>(w, "edPort")->setText(port);
            child<QPushButton>(w, "btStart")->click();
            // The timeout is ignored here. After 10 s the counts are read anyway, and the caller's
            // EXPECT_EQ reports what they actually were.
            WaitFor([&] { return CountsOf(w) == expected; });
            counts = CountsOf(w);
            // Exit ends the dialog, which lets the modal run, and with it runLinkTest, return.
            child<QPushButton>(w, "btExit")->click();
        });
        return counts;
    }
};

TEST_F(ControllerTestsEndToEnd, orvekOverUdpCountsOnlyGoodAnswersAsOk) {
    struct Case {
        const char* fault;
        Counts counts; // after three requests
    };
    // In every faulty case errors stay one behind messages (2 of 3), while any answer that arrives
    // but is judged bad raises the checksum column to 3. "twice" and "late=150" still count all
    // three as OK.
    const Case cases[] = {
        {"none", C(3, 3, 0, 0)},         {"silent", C(3, 0, 2, 0)},
        {"bad-checksum", C(3, 0, 2, 3)}, {"lower-case", C(3, 0, 2, 3)},
        {"error-code=5", C(3, 0, 2, 3)}, {"one-byte", C(3, 0, 2, 3)},
        {"oversize", C(3, 0, 2, 3)},     {"split", C(3, 0, 2, 3)},
        {"garbage", C(3, 0, 2, 3)},      {"twice", C(3, 3, 0, 0)},
        {"late=150", C(3, 3, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // A new simulator per case, so one fault's log and state never carry into the next.
        SimProcess sim(CONTROLLER_SIM_PATH);
        ASSERT_TRUE(sim.start({"--udp", kUdpPort.toStdString(), "--fault", c.fault}))
            << sim.error();
        // "Button2" is the chooser button that opens the UDP test, the window titled "Orvek
        // Protocol Test".
        EXPECT_EQ(pollLinkTest("Button2", kUdpPort, c.counts), c.counts);
        EXPECT_TRUE(boxes.texts().filter(QStringLiteral("error")).isEmpty())
            << boxes.texts().join('|').toStdString();
        // Nothing more goes out once the window is gone.
        EXPECT_TRUE(WaitFor([&] { return Requests(sim, "udp") >= 3; }, 2000));
        QTest::qWait(700);
        EXPECT_EQ(Requests(sim, "udp"), 3u);
    }
}

// Only the controller asked is heard: good answers from another address count nothing, those
// from the controller's address count whatever port they come from.
TEST_F(ControllerTestsEndToEnd, orvekAnswersFromAnotherAddressCountNothing) {
    // The literal is split after "\x02" because a hex escape would otherwise swallow the following
    // hex digits "01".
    std::string text = "\x02"
                       "01460" +
                       std::string(40, '0') + "00\x03";
    QByteArray answer(text.data(), static_cast<qsizetype>(text.size()));
    // The checksum is written in place into the answer's bytes. The judge below then checks it, so
    // any count difference can only come from where the answer is sent from.
    velna::AppendOrvekChecksum(std::span(reinterpret_cast<std::uint8_t*>(answer.data()),
                                         static_cast<std::size_t>(answer.size())));
    ASSERT_EQ(velna::JudgeOrvekReadReply(std::span(
                  reinterpret_cast<const std::uint8_t*>(answer.constData()), answer.size())),
              velna::ReplyVerdict::Good);
    QUdpSocket controller, sameAddress, stranger;
    ASSERT_TRUE(controller.bind(QHostAddress::LocalHost, kUdpPort.toUShort()));
    ASSERT_TRUE(sameAddress.bind(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(stranger.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    int requests = 0;
    // The loop drains every queued datagram, since one readyRead can cover several of them.
    QObject::connect(&controller, &QUdpSocket::readyRead, [&] {
        while (controller.hasPendingDatagrams()) {
            const QNetworkDatagram request = controller.receiveDatagram();
            // Odd requests are answered by the stranger, even ones from the controller's
            // address on another port.
            QUdpSocket& from = ++requests % 2 == 1 ? stranger : sameAddress;
            // The answer goes back to the exact port the tool sent from, so only the sender's
            // address and port differ between the two answerers.
            from.writeDatagram(answer, request.senderAddress(),
                               static_cast<quint16>(request.senderPort()));
        }
    });
    Counts counts;
    runLinkTest("Button2", [&](QDialog& w) {
        child<QLineEdit>(w, "edIP")->setText(QStringLiteral("127.0.0.1"));
        child<QLineEdit>(w, "edPort")->setText(kUdpPort);
        child<QPushButton>(w, "btStart")->click();
        // Requests 2 and 4 answered, 1 and 3 timed out.
        WaitFor([&] { return CountsOf(w) == C(4, 2, 2, 0); });
        counts = CountsOf(w);
        child<QPushButton>(w, "btExit")->click();
    });
    EXPECT_EQ(counts, C(4, 2, 2, 0));
}

TEST_F(ControllerTestsEndToEnd, orvekRequestCarriesTheStationAndTheValuesAreRemembered) {
    SimProcess sim(CONTROLLER_SIM_PATH);
    ASSERT_TRUE(sim.start({"--udp", kUdpPort.toStdString()})) << sim.error();
    runLinkTest("Button2", [&](QDialog& w) {
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Orvek Protocol Test"));
        child<QLineEdit>(w, "edIP")->setText(QStringLiteral("127.0.0.1"));
        child<QLineEdit>(w, "edPort")->setText(kUdpPort);
        // Station 254 travels in the request as "FE", its hexadecimal form, in the expected frame
        // below.
        child<QLineEdit>(w, "edStation")->setText(QStringLiteral("254"));
        // The window is shown so that close() below acts as the close box would on a visible
        // window.
        w.show();
        child<QPushButton>(w, "btStart")->click();
        EXPECT_TRUE(WaitFor([&] { return CountsOf(w) == C(1, 1, 0, 0); }));
        w.close(); // the close box ends the run as Exit does
    });
    ASSERT_TRUE(
        sim.waitForLog([](const LogEntry& e) { return e.kind == "RX"; }, std::chrono::seconds(2)));
    const std::vector<LogEntry> log = sim.log();
    std::vector<Bytes> received;
    for (const LogEntry& e : log)
        if (e.kind == "RX")
            received.push_back(e.data);
    ASSERT_EQ(received.size(), 1u);
    // The literal is split after "\x02" because 'F' and 'E' are hex digits that the escape would
    // otherwise absorb.
    const std::string frame = "\x02"
                              "FE460AR00001"
                              "AB"
                              "\x03";
    EXPECT_EQ(received[0], Bytes(frame.begin(), frame.end()));
    // 700 ms with no second request shows that closing the window stopped the polling.
    QTest::qWait(700);
    EXPECT_EQ(Requests(sim, "udp"), 1u);

    // Written back when the program ends, read again by the next one.
    windows.reset();
    const velna::platform::Settings settings;
    EXPECT_EQ(settings.readString(velna::platform::key::link_ip_orvek), "127.0.0.1");
    EXPECT_EQ(settings.readString(velna::platform::key::link_port_orvek), kUdpPort);
    EXPECT_EQ(settings.readString(velna::platform::key::link_station), "254");
    // The Modbus port was never entered in this test, yet it is written back as 502.
    EXPECT_EQ(settings.readString(velna::platform::key::link_port_modbus), "502");
}

// Each test keeps the address it remembered, however long, and reads a zero-padded one in
// decimal, as the main window does: "127.000.000.0010" and "127.0.0.010" are the controller at
// 127.0.0.10, not another one at 127.0.0.8, where an octal reading would send.
TEST_F(ControllerTestsEndToEnd, eachTestPollsItsOwnRememberedAddressReadInDecimal) {
    namespace key = velna::platform::key;
    // This is sixteen characters, and it must be remembered and shown whole, not cut to the
    // field's width.
    const QString padded = QStringLiteral("127.000.000.0010"); // one past the field's 15
    const QString modbusAddress = QStringLiteral("127.0.0.010");
    // The windows are destroyed first because they write their values back when they end.
    // Otherwise they would overwrite the values stored below.
    windows.reset();
    {
        velna::platform::Settings settings;
        settings.writeString(key::link_ip_orvek, padded);
        settings.writeString(key::link_port_orvek, kUdpPort);
        settings.writeString(key::link_ip_modbus, modbusAddress);
        settings.writeString(key::link_port_modbus, kTcpPort);
    }
    createWindows();
    SimProcess controller(CONTROLLER_SIM_PATH);
    SimProcess other(CONTROLLER_SIM_PATH);
    for (SimProcess* sim : {&controller, &other}) {
        const char* address = sim == &controller ? "127.0.0.10" : "127.0.0.8";
        ASSERT_TRUE(sim->start(
            {"--bind", address, "--udp", kUdpPort.toStdString(), "--tcp", kTcpPort.toStdString()}))
            << sim->error();
    }
    // No address is typed here: the window must show the remembered text unchanged and poll it as
    // it stands.
    const auto poll = [&](const char* chooserButton, const QString& shown) {
        Counts counts;
        runLinkTest(chooserButton, [&](QDialog& w) {
            EXPECT_EQ(textOf(w, "edIP"), shown) << chooserButton;
            child<QPushButton>(w, "btStart")->click();
            WaitFor([&] { return CountsOf(w) == C(3, 3, 0, 0); });
            counts = CountsOf(w);
            child<QPushButton>(w, "btExit")->click();
        });
        return counts;
    };
    EXPECT_EQ(poll("Button2", padded), C(3, 3, 0, 0));
    EXPECT_EQ(poll("btModbusTcpTest", modbusAddress), C(3, 3, 0, 0));
    // A second Orvek run after the Modbus run shows that the Modbus test did not replace the Orvek
    // test's address.
    EXPECT_EQ(poll("Button2", padded), C(3, 3, 0, 0));
    // 6 is two Orvek runs of three requests each; 3 is the single Modbus run.
    EXPECT_EQ(Requests(controller, "udp"), 6u);
    EXPECT_EQ(Requests(controller, "tcp"), 3u);
    EXPECT_EQ(Requests(other, "udp") + Requests(other, "tcp"), 0u);
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();

    windows.reset();
    const velna::platform::Settings settings;
    // The remembered texts come back as written, padding included, not rewritten into a normalised
    // form.
    EXPECT_EQ(settings.readString(key::link_ip_orvek), padded);
    EXPECT_EQ(settings.readString(key::link_ip_modbus), modbusAddress);
}

TEST_F(ControllerTestsEndToEnd, modbusCountsGoodResponsesAndNotExceptionsOrARefusal) {
    {
        SimProcess sim(CONTROLLER_SIM_PATH);
        ASSERT_TRUE(sim.start({"--tcp", kTcpPort.toStdString()})) << sim.error();
        EXPECT_EQ(pollLinkTest("btModbusTcpTest", kTcpPort, C(3, 3, 0, 0)), C(3, 3, 0, 0));
        // All three requests must be byte-for-byte this frame, so each one the tool sends is
        // identical to the last.
        const Bytes request{0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0x00, 0x00, 0x0A};
        std::vector<Bytes> received;
        for (const LogEntry& e : sim.log())
            if (e.kind == "RX")
                received.push_back(e.data);
        EXPECT_EQ(received, std::vector<Bytes>(3, request));
        // Exit closed the connection.
        EXPECT_TRUE(sim.waitForLog([](const LogEntry& e) { return e.text.rfind("closed", 0) == 0; },
                                   std::chrono::seconds(2)));
    }
    // Each bad answer leaves Modbus with the same counts the UDP faults give: 2 errors at 3
    // messages, with all 3 answers in the checksum column.
    for (const char* fault : {"exception=2", "garbage", "oversize"}) {
        SCOPED_TRACE(fault);
        SimProcess sim(CONTROLLER_SIM_PATH);
        ASSERT_TRUE(sim.start({"--tcp", kTcpPort.toStdString(), "--fault", fault})) << sim.error();
        EXPECT_EQ(pollLinkTest("btModbusTcpTest", kTcpPort, C(3, 0, 2, 3)), C(3, 0, 2, 3));
    }
    {
        // Each answer in two segments 80 ms apart: gathered, and good.
        SimProcess sim(CONTROLLER_SIM_PATH);
        ASSERT_TRUE(sim.start({"--tcp", kTcpPort.toStdString(), "--fault", "split"}))
            << sim.error();
        EXPECT_EQ(pollLinkTest("btModbusTcpTest", kTcpPort, C(3, 3, 0, 0)), C(3, 3, 0, 0));
    }
    EXPECT_TRUE(boxes.texts().filter(QStringLiteral("Tcp error")).isEmpty());

    // No server: the refused connect is shown once and nothing is counted.
    runLinkTest("btModbusTcpTest", [&](QDialog& w) {
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Modbus/TCP Protocol Test"));
        child<QLineEdit>(w, "edIP")->setText(QStringLiteral("127.0.0.1"));
        child<QLineEdit>(w, "edPort")->setText(kTcpPort);
        child<QPushButton>(w, "btStart")->click();
        EXPECT_TRUE(
            WaitFor([&] { return !boxes.texts().filter(QStringLiteral("Tcp error")).isEmpty(); }));
        // The extra 1200 ms shows that the refused connect is neither retried into counts nor
        // shown a second time.
        QTest::qWait(1200);
        EXPECT_EQ(CountsOf(w), C(0, 0, 0, 0));
        // The refusal does not end the run: the button still offers Stop.
        EXPECT_EQ(textOf(w, "btStart"), QStringLiteral("Stop"));
        child<QPushButton>(w, "btExit")->click();
    });
    // 111 is Linux's ECONNREFUSED, shown with the system's own text in exactly one box.
    EXPECT_EQ(boxes.texts().filter(QStringLiteral("Tcp error")),
              QStringList{QStringLiteral("Tcp error:111 (Connection refused)")});
}

// TCP is a stream: every answer sent twice in one segment is one answer per request, and its
// copy spoils nothing after it.
TEST_F(ControllerTestsEndToEnd, modbusAnswersSentTwiceInOneSegmentCountOncePerRequest) {
    SimProcess sim(CONTROLLER_SIM_PATH);
    ASSERT_TRUE(sim.start({"--tcp", kTcpPort.toStdString(), "--fault", "glued"})) << sim.error();
    EXPECT_EQ(pollLinkTest("btModbusTcpTest", kTcpPort, C(4, 4, 0, 0)), C(4, 4, 0, 0));
    std::size_t doubled = 0;
    for (const LogEntry& e : sim.log())
        doubled += e.kind == "TX" && e.carrier == "tcp" && e.data.size() == 2 * 29 ? 1 : 0;
    EXPECT_GE(doubled, 4u);
    EXPECT_TRUE(boxes.texts().filter(QStringLiteral("Tcp error")).isEmpty());
}

// The controller ends the connection in the middle of a run: a reset is told with its number
// and text, an orderly close only lights "Disconnected".
TEST_F(ControllerTestsEndToEnd, modbusResetByTheControllerIsAnErrorAnOrderlyCloseIsNot) {
    struct Case {
        const char* fault;
        // A prefix of the NOTE the simulator logs when it ends the connection, used below to
        // confirm which ending it carried out.
        const char* note;
        QStringList shown;
    };
    const Case cases[] = {
        {"reset-after=2", "reset", {QStringLiteral("Tcp error:104 (Connection reset by peer)")}},
        {"close-after=2", "hung up", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // Cleared per case, so the box list compared below holds only this case's boxes.
        boxes.clear();
        SimProcess sim(CONTROLLER_SIM_PATH);
        ASSERT_TRUE(sim.start({"--tcp", kTcpPort.toStdString(), "--fault", c.fault}))
            << sim.error();
        runLinkTest("btModbusTcpTest", [&](QDialog& w) {
            child<QLineEdit>(w, "edIP")->setText(QStringLiteral("127.0.0.1"));
            child<QLineEdit>(w, "edPort")->setText(kTcpPort);
            child<QPushButton>(w, "btStart")->click();
            auto* lamp = child<QWidget>(w, "lbDisconnected");
            EXPECT_TRUE(WaitFor([&] {
                return lamp->palette().color(QPalette::Active, QPalette::WindowText) ==
                       QColor(Qt::red);
            }));
            QTest::qWait(1200); // the ticks go on counting on the ended connection
            const Counts counts = CountsOf(w);
            // The fault takes effect after two answers, so exactly two are OK, and no answer was
            // judged to have a bad checksum.
            EXPECT_EQ(counts.ok, QStringLiteral("2"));
            EXPECT_EQ(counts.checksum, QStringLiteral("0"));
            EXPECT_EQ(textOf(w, "btStart"), QStringLiteral("Stop"));
            child<QPushButton>(w, "btExit")->click();
        });
        // A reset gives one box with errno 104 and its text; an orderly close gives none.
        EXPECT_EQ(boxes.texts(), c.shown);
        EXPECT_TRUE(sim.waitForLog(
            [&](const LogEntry& e) { return e.kind == "NOTE" && e.text.rfind(c.note, 0) == 0; },
            std::chrono::seconds(2)));
    }
}

// The libmodbus server of tests/sim: a Modbus/TCP peer that shares no code with the tool.
class ModbusServer {
public:
    // The process is started but not awaited. Call ready() before relying on the server listening.
    explicit ModbusServer(QStringList arguments) {
        process_.setProgram(QStringLiteral(MODBUS_SERVER_PATH));
        process_.setArguments(QStringList{"--port", kLibmodbusPort} + arguments);
        process_.start();
    }
    // Each scoped server ends before the next one binds the same port.
    ~ModbusServer() { stop(); }
    // Whether it listens: it says so once it does, or ends.
    bool ready() {
        QByteArray said;
        WaitFor(
            [&] {
                // Output is gathered across polls, since "READY" may arrive split over two reads.
                said += process_.readAllStandardOutput();
                return said.contains("READY") || process_.state() == QProcess::NotRunning;
            },
            20000);
        // False when the process ended, even if it printed READY first.
        return said.contains("READY") && process_.state() == QProcess::Running;
    }
    void stop() {
        // Does nothing for an ended process, so the destructor after an explicit stop() is
        // harmless.
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        process_.waitForFinished(10000);
    }

    // A port separate from the simulator's 1502, so the two kinds of peer never collide.
    static inline const QString kLibmodbusPort = QStringLiteral("1503");

private:
    QProcess process_;
};

TEST_F(ControllerTestsEndToEnd, modbusAgainstAnIndependentServerCountsWhatItAnswered) {
    {
        ModbusServer server({});
        ASSERT_TRUE(server.ready());
        EXPECT_EQ(pollLinkTest("btModbusTcpTest", ModbusServer::kLibmodbusPort, C(3, 3, 0, 0)),
                  C(3, 3, 0, 0));
    }
    {
        ModbusServer server({"--exception"});
        ASSERT_TRUE(server.ready());
        EXPECT_EQ(pollLinkTest("btModbusTcpTest", ModbusServer::kLibmodbusPort, C(3, 0, 2, 3)),
                  C(3, 0, 2, 3));
    }
    EXPECT_TRUE(boxes.texts().filter(QStringLiteral("Tcp error")).isEmpty());

    // The server goes away in the middle of a run: the lamp says "Disconnected" and no answer
    // that did not come is counted as OK.
    ModbusServer server({});
    ASSERT_TRUE(server.ready());
    runLinkTest("btModbusTcpTest", [&](QDialog& w) {
        child<QLineEdit>(w, "edIP")->setText(QStringLiteral("127.0.0.1"));
        child<QLineEdit>(w, "edPort")->setText(ModbusServer::kLibmodbusPort);
        child<QPushButton>(w, "btStart")->click();
        EXPECT_TRUE(WaitFor([&] { return CountsOf(w).ok == QStringLiteral("2"); }));
        server.stop();
        auto* lamp = child<QWidget>(w, "lbDisconnected");
        EXPECT_TRUE(WaitFor([&] {
            return lamp->palette().color(QPalette::Active, QPalette::WindowText) == QColor(Qt::red);
        }));
        // Recorded after the lamp turns red, so any OK counted while nothing can answer shows as
        // growth in the next 1200 ms.
        const QString okWhenStopped = CountsOf(w).ok;
        QTest::qWait(1200);
        EXPECT_EQ(CountsOf(w).ok, okWhenStopped);
        child<QPushButton>(w, "btExit")->click();
    });
}

TEST_F(ControllerTestsEndToEnd, portTestCountsGoodAnswersAndTheCloseBoxReleasesThePort) {
    // The serial test is offered only on RS232, so that channel is chosen before any case runs.
    QTest::mouseClick(child<QRadioButton>(main(), "rg_ch_rs232"), Qt::LeftButton);
    struct Case {
        const char* fault;
        Counts counts; // after three cycles
    };
    // Unlike UDP, serial counts an error for each of the three cycles, and only bad-checksum and
    // lower-case fill the checksum column.
    const Case cases[] = {
        {"none", C(3, 3, 0, 0)},       {"split", C(3, 3, 0, 0)},
        {"silent", C(3, 0, 3, 0)},     {"bad-checksum", C(3, 0, 3, 3)},
        {"lower-case", C(3, 0, 3, 3)}, {"error-code=5", C(3, 0, 3, 0)},
        {"oversize", C(3, 0, 3, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        SimProcess sim(CONTROLLER_SIM_PATH);
        ASSERT_TRUE(sim.start({"--serial", "--fault", c.fault})) << sim.error();
        // Each simulator opens a new pseudo-terminal, so COM1 is pointed at this case's path
        // before the window lists its ports.
        velna::platform::Settings().writeString("serial/COM1",
                                                QString::fromStdString(sim.ptyPath()));
        Counts counts;
        runLinkTest("btSerial", [&](QDialog& w) {
            EXPECT_EQ(w.windowTitle(), QStringLiteral("Port #0 Test"));
            w.show();
            // Index 0 selects the first entry of the port list, the COM1 written above.
            child<QComboBox>(w, "cb_com")->setCurrentIndex(0);
            child<QPushButton>(w, "bt_control")->click();
            WaitFor([&] { return CountsOf(w) == c.counts; });
            counts = CountsOf(w);
            // Closing the window must end the run: the button reads Start again once it has.
            w.close();
            EXPECT_EQ(textOf(w, "bt_control"), QStringLiteral("Start"));
        });
        EXPECT_EQ(counts, c.counts);
        // The port was released: no more requests, and it opens again at once.
        QTest::qWait(300);
        const std::size_t sent = Requests(sim, "pty");
        EXPECT_EQ(sent, 4u) << "the first request at Start, one more at each cycle";
        QTest::qWait(500);
        EXPECT_EQ(Requests(sim, "pty"), sent);
        // Opening the same pseudo-terminal again right away shows that the test window let go of
        // it.
        velna::platform::SerialPort again;
        again.setCommName(QString::fromStdString(sim.ptyPath()));
        EXPECT_NO_THROW(again.StartComm());
        again.StopComm();
    }
    EXPECT_TRUE(boxes.texts().filter(QStringLiteral("serial")).isEmpty())
        << boxes.texts().join('|').toStdString();
}

TEST_F(ControllerTestsEndToEnd, theSerialTestIsOfferedOnlyOnRs232) {
    // Starts true, so the expectation below fails if the chooser handler never runs.
    bool serialOffered = true;
    boxes.onModal(QStringLiteral("TfmSelectTest"), [&](QDialog& chooser) {
        serialOffered = child<QPushButton>(chooser, "btSerial")->isEnabled();
        return 0; // closed without a choice: the kept choice, the ORVEK test
    });
    boxes.onModal(QStringLiteral("TfmLinkTest"), [](QDialog& w) {
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Orvek Protocol Test"));
        // The settings folder is new, so these are the values the window starts with when nothing
        // is remembered.
        EXPECT_EQ(textOf(w, "edIP"), QStringLiteral("192.168.2.3"));
        EXPECT_EQ(textOf(w, "edPort"), QStringLiteral("500"));
        EXPECT_EQ(textOf(w, "edStation"), QStringLiteral("1"));
        return 0;
    });
    child<QPushButton>(main(), "btLinkTest")->click();
    EXPECT_FALSE(serialOffered);
    // modalRuns lists the modal windows in the order they ran, which shows the chooser led
    // straight to the Orvek window.
    EXPECT_EQ(boxes.modalRuns(), (QStringList{"TfmSelectTest", "TfmLinkTest"}));

    // On RS232 the serial test is offered and chosen; back on the LAN, closing the chooser
    // does not bring up the serial test it no longer offers.
    QTest::mouseClick(child<QRadioButton>(main(), "rg_ch_rs232"), Qt::LeftButton);
    // Handlers for the same window name are registered again, replacing the first run's choice
    // with the serial button.
    boxes.onModal(QStringLiteral("TfmSelectTest"), [&](QDialog& chooser) {
        serialOffered = child<QPushButton>(chooser, "btSerial")->isEnabled();
        child<QPushButton>(chooser, "btSerial")->click();
        return 0;
    });
    // The serial window is closed at once: only that it opens matters here.
    boxes.onModal(QStringLiteral("Tport_test"), [](QDialog&) { return 0; });
    child<QPushButton>(main(), "btLinkTest")->click();
    EXPECT_TRUE(serialOffered);
    QTest::mouseClick(child<QRadioButton>(main(), "rg_ch_lan"), Qt::LeftButton);
    boxes.onModal(QStringLiteral("TfmSelectTest"), [](QDialog&) { return 0; });
    child<QPushButton>(main(), "btLinkTest")->click();
    // The last entry is the chooser alone: with the serial choice no longer offered, closing it
    // opens no test window.
    EXPECT_EQ(boxes.modalRuns(), (QStringList{"TfmSelectTest", "TfmLinkTest", "TfmSelectTest",
                                              "Tport_test", "TfmSelectTest"}));
}

} // namespace
