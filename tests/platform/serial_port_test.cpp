/*
 * Drives SerialPort against a Linux pseudo-terminal, with the test reading and writing the other
 * end as the attached module would. Each test sets a port name and line settings, starts the port
 * and compares the OnReceiveData deliveries the fixture collects. The main rule checked is that
 * received bytes gather into one delivery until the line stays silent for readIntervalMs. Other
 * cases cover writes, open failures with their two-line messages, COM names resolved through the
 * settings file under XDG_CONFIG_HOME, and StopComm dropping pending bytes.
 */
#include "platform/platform_error.h"
#include "platform/serial_port.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using velna::platform::PlatformError;
using velna::platform::SerialLineSettings;
using velna::platform::SerialPort;

namespace {

// A pseudo-terminal pair: the component opens the device end, the test plays the module on
// the other.
class PseudoTerminal : public testing::Test {
protected:
    void SetUp() override {
        char name[256] = {};
        ASSERT_EQ(openpty(&module_, &device_, name, nullptr, nullptr), 0);
        devicePath_ = QString::fromLocal8Bit(name);
        // Non-blocking, so the read in moduleReads returns at once when nothing is pending and
        // qWaitFor keeps polling instead of hanging.
        fcntl(module_, F_SETFL, fcntl(module_, F_GETFL) | O_NONBLOCK);
        // Each delivery is copied in arrival order, so tests can compare both the bytes and how
        // they were split.
        QObject::connect(&port_, &SerialPort::OnReceiveData,
                         [this](const char* buffer, quint16 length) {
                             deliveries_.push_back(QByteArray(buffer, length));
                         });
    }
    void TearDown() override {
        // The port is stopped before both ends of the pair are closed.
        port_.StopComm();
        close(device_);
        close(module_);
    }
    void moduleSends(const QByteArray& bytes) {
        ASSERT_EQ(write(module_, bytes.constData(), static_cast<size_t>(bytes.size())),
                  bytes.size());
    }
    QByteArray moduleReads(qsizetype expected) {
        QByteArray got;
        // The wait's outcome is ignored; a short read shows up as a mismatch when the caller
        // compares the returned bytes.
        [[maybe_unused]] const bool complete = QTest::qWaitFor(
            [&] {
                char chunk[1024];
                const ssize_t n = read(module_, chunk, sizeof chunk);
                if (n > 0) {
                    got.append(chunk, n);
                }
                return got.size() >= expected;
            },
            2000);
        return got;
    }
    // Most tests take the default SerialLineSettings here.
    void open(const SerialLineSettings& line = {}) {
        port_.setCommName(devicePath_);
        port_.setLineSettings(line);
        port_.StartComm();
    }

    int module_ = -1;
    int device_ = -1;
    QString devicePath_;
    SerialPort port_;
    std::vector<QByteArray> deliveries_;
};

TEST_F(PseudoTerminal, aDeliveryEndsWhenTheLineFallsSilentForTheReadInterval) {
    struct Case {
        int intervalMs;
        int gapMs;
        std::vector<QByteArray> expected;
    };
    // For example, with a 100 ms interval a 250 ms gap is longer than the interval, giving two
    // deliveries of 3 and 2 bytes, while a 30 ms gap is shorter, giving one 5-byte delivery.
    const Case cases[] = {
        {100, 250, {QByteArray("\x0A\x01\x02", 3), QByteArray("\x03\x04", 2)}},
        {100, 30, {QByteArray("\x0A\x01\x02\x03\x04", 5)}},
        {50, 150, {QByteArray("\x0A\x01\x02", 3), QByteArray("\x03\x04", 2)}},
        {50, 10, {QByteArray("\x0A\x01\x02\x03\x04", 5)}},
    };
    for (const Case& c : cases) {
        SerialLineSettings line;
        line.readIntervalMs = c.intervalMs;
        deliveries_.clear();
        open(line);
        moduleSends(QByteArray("\x0A\x01\x02", 3));
        QTest::qWait(c.gapMs);
        moduleSends(QByteArray("\x03\x04", 2));
        // Four intervals of quiet are enough for the final silence to close the last delivery.
        QTest::qWait(c.intervalMs * 4);
        EXPECT_EQ(deliveries_, c.expected) << c.intervalMs << " ms, gap " << c.gapMs;
        // Stopping each case lets the next open in the loop succeed instead of failing with
        // "already opened".
        port_.StopComm();
    }
}

TEST_F(PseudoTerminal, aWholeConfigurationFrameIsOneDeliveryWithFlowControlBytesKept) {
    open();
    // The 544 bytes cycle through every byte value. Getting them back as one unchanged delivery
    // shows that the default settings neither split the frame nor remove the flow-control
    // characters.
    QByteArray frame(544, '\0');
    for (int i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<char>(i); // holds 0x11 and 0x13, the XON and XOFF characters
    }
    moduleSends(frame);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !deliveries_.empty(); }, 2000));
    ASSERT_EQ(deliveries_.size(), 1U);
    EXPECT_EQ(deliveries_[0], frame);
}

TEST_F(PseudoTerminal, writtenBytesReachThePeer) {
    open();
    port_.WriteCommData("\x09\x56\x4F\x12\x34\x0C", 6);
    EXPECT_EQ(moduleReads(6), QByteArray("\x09\x56\x4F\x12\x34\x0C", 6));
}

// Seven data bits, XON/XOFF on output and a 50 ms interval; the text frame ending in a carriage
// return must arrive whole.
TEST_F(PseudoTerminal, thePortTestLineOpensAndDelivers) {
    SerialLineSettings line;
    line.dataBits = QSerialPort::Data7;
    line.xonXoffOutput = true;
    line.readIntervalMs = 50;
    open(line);
    moduleSends("@00RD0000000A4F*\r");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !deliveries_.empty(); }, 2000));
    EXPECT_EQ(deliveries_[0], QByteArray("@00RD0000000A4F*\r"));
}

// DTR and RTS are requested on a pseudo-terminal; the open must neither throw nor be abandoned.
TEST_F(PseudoTerminal, refusedModemLinesDoNotStopTheOpen) {
    SerialLineSettings line;
    line.dtrOn = true;
    line.rtsOn = true;
    EXPECT_NO_THROW(open(line));
    EXPECT_TRUE(port_.isOpen());
}

TEST_F(PseudoTerminal, openingTwiceOrAMissingDeviceRaisesTheComponentsError) {
    // Gives the error text, or "(opened)" when no error was raised, so both outcomes compare as
    // one string.
    const auto startError = [this] {
        try {
            port_.StartComm();
        } catch (const PlatformError& error) {
            return std::string(error.what());
        }
        return std::string("(opened)");
    };
    open();
    // A second StartComm throws and leaves the first open in place.
    EXPECT_EQ(startError(), "This serial port already opened");
    EXPECT_TRUE(port_.isOpen());
    port_.StopComm();

    port_.setCommName(QStringLiteral("/dev/no-such-serial-port"));
    EXPECT_EQ(startError(),
              "Error opening serial port\n/dev/no-such-serial-port: No such file or directory");
    EXPECT_FALSE(port_.isOpen());
}

// What a user on Linux mostly meets: a COM name mapped to a device that is not there, a
// device the user may not open (not in dialout), something that is no terminal at all.
TEST(SerialPortOpenError, namesTheDeviceAndTheSystemsReasonOnASecondLine) {
    QTemporaryDir folder;
    const QString missing = folder.path() + QStringLiteral("/ttyUSB0");
    const QString notATerminal = folder.path() + QStringLiteral("/plain-file");
    QFile plain(notATerminal);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // XDG_CONFIG_HOME points Settings at folder/Orvek/Velnatool.conf, where COM2 is mapped to the
    // missing device. The first case therefore shows the COM name is resolved before the open,
    // because the error names the mapped path, not COM2.
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", folder.path().toLocal8Bit().constData(), 1), 0);
    QDir().mkpath(folder.path() + QStringLiteral("/Orvek"));
    QFile config(folder.path() + QStringLiteral("/Orvek/Velnatool.conf"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(("[serial]\nCOM2=" + missing + "\n").toLocal8Bit());
    config.close();

    struct Case {
        QString commName;
        QString secondLine;
    };
    // The expected reasons are: a missing device, "No such file or directory"; a folder, "Is a
    // directory"; a plain file, where the terminal ioctl fails.
    const Case cases[] = {
        {QStringLiteral("COM2"), missing + QStringLiteral(": No such file or directory")},
        {folder.path(), folder.path() + QStringLiteral(": Is a directory")},
        {notATerminal, notATerminal + QStringLiteral(": Inappropriate ioctl for device")},
    };
    for (const Case& c : cases) {
        SerialPort port;
        port.setCommName(c.commName);
        try {
            port.StartComm();
            ADD_FAILURE() << c.commName.toStdString() << " opened";
        } catch (const PlatformError& error) {
            EXPECT_EQ(QString::fromStdString(error.what()),
                      QStringLiteral("Error opening serial port\n") + c.secondLine);
        }
        EXPECT_FALSE(port.isOpen());
    }
}

TEST_F(PseudoTerminal, aDeviceTheUserMayNotOpenSaysPermissionDenied) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root opens a device whatever its mode; the refusal needs a plain user";
    }
    // Mode 000 on the device end takes away read and write permission for a plain user, so opening
    // it by path is refused.
    ASSERT_EQ(fchmod(device_, 0), 0);
    port_.setCommName(devicePath_);
    try {
        port_.StartComm();
        ADD_FAILURE() << "opened a device of mode 000";
    } catch (const PlatformError& error) {
        EXPECT_EQ(QString::fromStdString(error.what()),
                  QStringLiteral("Error opening serial port\n") + devicePath_ +
                      QStringLiteral(": Permission denied"));
    }
    EXPECT_FALSE(port_.isOpen());
}

TEST_F(PseudoTerminal, comNamesOpenTheDeviceTheSettingsGive) {
    QTemporaryDir folder;
    const QString config = folder.path();
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", config.toLocal8Bit().constData(), 1), 0);
    QDir().mkpath(config + QStringLiteral("/Orvek"));
    QFile file(config + QStringLiteral("/Orvek/Velnatool.conf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // COM3 is mapped to this test's pseudo-terminal, so a byte written through the COM name must
    // reach the module end.
    file.write(("[serial]\nCOM3=" + devicePath_ + "\n").toLocal8Bit());
    file.close();

    port_.setCommName(QStringLiteral("COM3"));
    port_.StartComm();
    port_.WriteCommData("\x0D", 1);
    EXPECT_EQ(moduleReads(1), QByteArray("\x0D", 1));
}

TEST_F(PseudoTerminal, writesToAClosedPortAreDroppedAndStopDropsAPartialDelivery) {
    // Written before any open, this byte must never reach the module; the final read checks that.
    port_.WriteCommData("\x09", 1);
    open();
    moduleSends(QByteArray("\x0A\x01", 2));
    QTest::qWait(20);
    // Stopped 20 ms after two bytes arrive; the 250 ms that follow show the partial delivery is
    // dropped, not handed over late.
    port_.StopComm();
    QTest::qWait(250);
    EXPECT_TRUE(deliveries_.empty());
    char byte = 0;
    // On the non-blocking end, a result of zero or less means no byte was waiting, neither the
    // early 0x09 nor anything else.
    EXPECT_LE(read(module_, &byte, 1), 0);
}

} // namespace
