// The firmware download end to end: scan a simulated module, open it, press the firmware
// button, choose an image, answer Yes, and the module's firmware side on UDP 9998 (the
// firmware-sim) must hold exactly the file's bytes. The image is built here by hand with the
// descrambler's words from the settings file.
#include "../support/scrambled_image.h"
#include "app/firmware/u_FirmwareUpdate.h"
#include "app/properties/u_Property.h"
#include "app/scan/u_main.h"
#include "core/records/module_table.h"
#include "e2e_windows.h"
#include "sim_process.h"

#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QPushButton>
#include <QTimer>
#include <QUdpSocket>
#include <QtTest>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using velna::sim::SimProcess;
using Bytes = std::vector<std::uint8_t>;

// Mode flags 0x10: the tool asks for no password, yet the module has one for its loader.
const char* const kModule = R"(
module
  layout extended
  model 72
  ext-version 50
  mac 00:1a:2b:3c:4d:07
  ip 127.0.0.1
  host FWMOD
  password Pw
  mode 0x10
)";

constexpr std::uint16_t kSumStart = 0x2468;
constexpr std::uint16_t kAddend = 0x0F0F;

// An image for a TRNQ module, version "TRNQ V9.9", L = 1000.
Bytes MakeImage(std::size_t size) {
    return velna::test::MakeImage(1000, "TRNQ", "TRNQ V9.9", size, {kSumStart, kAddend});
}

class FirmwareEndToEnd : public EndToEndWindows {
protected:
    // Scans the module, starts its firmware side with `faults`, writes an image file.
    // `recordIp`: the address the module's record gives, whatever address it is reached at.
    void prepare(const std::string& faults = {}, std::size_t imageSize = 229375,
                 bool internet = false, const char* firmwareAddress = "127.0.0.1",
                 const std::string& recordIp = "127.0.0.1") {
        QFile conf(config.filePath("Orvek/Velnatool.conf"));
        QDir().mkpath(config.filePath("Orvek"));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write("[protocol]\nImageSumStart=2468\nImageAddend=0F0F\n");
        conf.close();
        std::string fixture = kModule;
        fixture.replace(fixture.find("127.0.0.1"), 9, recordIp);
        plant.setFixture(fixture);
        ASSERT_TRUE(plant.start()) << plant.error();
        std::vector<std::string> args{"--mac", "00:1a:2b:3c:4d:07", "--password",
                                      "Pw",    "--lifetime",        "300"};
        if (!faults.empty())
            args.insert(args.end(), {"--fault", faults});
        if (internet) // bound to the module's address, it hears no broadcast
            args.insert(args.end(), {"--bind", firmwareAddress});
        ASSERT_TRUE(firmware.start(args)) << firmware.error();
        image = MakeImage(imageSize);
        imagePath = folder.filePath("fw.os");
        std::ofstream(imagePath.toStdString(), std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()),
                   static_cast<std::streamsize>(image.size()));
        createWindows();
        if (internet) {
            chooseInternetAt("127.0.0.1");
        }
        main().bt_scanClick();
        ASSERT_EQ(main().moduleCount(), 1);
        boxes.clear();
    }

    // Opens the module, presses the firmware button, chooses the image through "..", presses
    // OK and answers Yes; the firmware window stays up until the download closes it, or, with
    // `untilBox`, until the first box after OK (and a moment more). Returns the properties
    // dialog's result.
    int download(bool untilBox = false, const char* editedAddress = nullptr) {
        TfmProperty& property = *windows->fmProperty;
        Tfm_FirmwareUpdate& fw = *windows->fm_FirmwareUpdate;
        boxes.answerFileNames({imagePath});
        boxes.onModal("TfmProdInfo", [](QDialog&) { return int(QDialog::Accepted); });
        boxes.onModal("TfmUpdateConfirm", [](QDialog&) { return int(QDialog::Accepted); });
        boxes.onModal("Tfm_FirmwareUpdate", [&, untilBox](QDialog& window) {
            window.show();
            // The answer to the first query fills the model line in place of what the module's
            // record gives (not for a silent module).
            const QString fromRecord = child<QLabel>(fw, "Label3")->text();
            (void)QTest::qWaitFor([&] { return child<QLabel>(fw, "Label3")->text() != fromRecord; },
                                  1000);
            QTest::mouseClick(child<QPushButton>(fw, "btSelectFile"), Qt::LeftButton);
            // A plain event loop, not a polling wait: each block's round trip must not sleep.
            QEventLoop loop;
            QObject::connect(&window, &QDialog::finished, &loop, &QEventLoop::quit);
            QTimer::singleShot(20000, &loop, &QEventLoop::quit);
            if (untilBox) {
                boxes.setOnRecord([&loop](const auto&) {
                    QTimer::singleShot(700, &loop, &QEventLoop::quit); // what would follow
                });
            }
            QTest::mouseClick(child<QPushButton>(fw, "btUpdate"), Qt::LeftButton);
            if (window.isVisible())
                loop.exec();
            boxes.setOnRecord({});
            if (window.isVisible())
                window.reject(); // the user closes it
            return window.result();
        });
        int result = -1;
        boxes.onModal("TfmProperty", [&](QDialog& dialog) {
            dialog.show();
            dialog.setResult(QDialog::Accepted);
            if (editedAddress) // typed, never written: not where the image goes
                child<QLineEdit>(property, "ed_ip")->setText(QString::fromLatin1(editedAddress));
            QTest::mouseClick(child<QAbstractButton>(property, "sbFirmwareUpdate"), Qt::LeftButton);
            dialog.hide();
            result = dialog.result();
            return result;
        });
        grid()->SetRow(1);
        main().grid1DblClick();
        return result;
    }

    Bytes received() const {
        std::ifstream in(firmware.dumpPath(), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    bool saw(const char* text) const { return boxes.texts().contains(QString::fromLatin1(text)); }

    SimProcess plant{MODULE_SIM_PATH};
    SimProcess firmware{FIRMWARE_SIM_PATH};
    Bytes image;
    QString imagePath;
};

TEST_F(FirmwareEndToEnd, lanDownloadLeavesTheModuleWithExactlyTheFile) {
    prepare("drop-ack=300");
    EXPECT_EQ(download(), QDialog::Rejected);
    EXPECT_TRUE(saw("Firmware update Complete!")) << boxes.texts().join('|').toStdString();
    EXPECT_EQ(received(), image);
    EXPECT_TRUE(firmware.waitForLog(
        [](const velna::sim::LogEntry& e) {
            return e.text == "application blocks=896 bytes=229375";
        },
        2s));
    EXPECT_EQ(child<QLabel>(*windows->fm_FirmwareUpdate, "Label3")->text(), "TRNQ-2A-H");
    EXPECT_EQ(boxes.modalRuns().count("TfmUpdateConfirm"), 1);
}

TEST_F(FirmwareEndToEnd, internetDownloadGoesToTheModulesAddress) {
    prepare({}, 4096, true);
    EXPECT_EQ(download(false, "127.0.0.9"), QDialog::Rejected);
    EXPECT_TRUE(saw("Firmware update Complete!")) << boxes.texts().join('|').toStdString();
    EXPECT_EQ(received(), image);
}

// A module behind a router or a forwarded port is reached at the address it was read at, not
// at the address its record gives (which this namespace has no route to).
TEST_F(FirmwareEndToEnd, internetDownloadGoesWhereTheModuleWasRead) {
    prepare({}, 4096, true, "127.0.0.1", "192.168.1.35");
    ASSERT_EQ(main().moduleTable().moduleRecords[0].ipAddress(),
              (velna::Ipv4Address{192, 168, 1, 35}));
    EXPECT_EQ(download(), QDialog::Rejected);
    EXPECT_TRUE(saw("Firmware update Complete!")) << boxes.texts().join('|').toStdString();
    EXPECT_EQ(received(), image);
}

// Over the Internet only the module's address is heard. The firmware side sits at 127.0.0.2
// behind a relay at the module's address 127.0.0.1: answers relayed from the module's address
// take the download to its end; the same answers from 127.0.0.2 move nothing.
TEST_F(FirmwareEndToEnd, internetDownloadHearsOnlyTheModulesAddress) {
    for (const bool fromModuleAddress : {true, false}) {
        SCOPED_TRACE(fromModuleAddress);
        windows.reset();
        plant.stop();
        firmware.stop();
        prepare({}, 4096, true, "127.0.0.2");
        QUdpSocket front, back, stranger;
        ASSERT_TRUE(front.bind(QHostAddress::LocalHost, 9998));
        ASSERT_TRUE(back.bind(QHostAddress::LocalHost, 0));
        ASSERT_TRUE(stranger.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
        QHostAddress tool;
        quint16 toolPort = 0;
        QObject::connect(&front, &QUdpSocket::readyRead, [&] {
            while (front.hasPendingDatagrams()) {
                const QNetworkDatagram request = front.receiveDatagram();
                tool = request.senderAddress();
                toolPort = static_cast<quint16>(request.senderPort());
                back.writeDatagram(request.data(), QHostAddress(QStringLiteral("127.0.0.2")), 9998);
            }
        });
        QObject::connect(&back, &QUdpSocket::readyRead, [&] {
            while (back.hasPendingDatagrams())
                (fromModuleAddress ? front : stranger)
                    .writeDatagram(back.receiveDatagram().data(), tool, toolPort);
        });
        download(!fromModuleAddress);
        EXPECT_EQ(saw("Firmware update Complete!"), fromModuleAddress)
            << boxes.texts().join('|').toStdString();
        EXPECT_EQ(saw("No Query Response !!!"), !fromModuleAddress);
        if (fromModuleAddress) {
            EXPECT_EQ(received(), image);
        }
    }
}

// A module whose acknowledgement of blocks 255 and 511 arrives twice, with no resend before it:
// each second copy carries 0xFF while 0 is awaited. The download goes on to the exact image.
// A module that refuses block 256 answers 0xFF there too: the block is sent once more, and its
// second 0xFF ends the download as the refusal it is.
TEST_F(FirmwareEndToEnd, aRepeated0xFFIsARefusalOnlyWhenItComesTwiceForTheBlock) {
    prepare("repeat-ack=255,repeat-ack=511", 140000); // 547 blocks
    download();
    EXPECT_TRUE(saw("Firmware update Complete!")) << boxes.texts().join('|').toStdString();
    EXPECT_FALSE(saw("Illegal file!"));
    EXPECT_TRUE(received() == image) << received().size() << " bytes received";

    windows.reset();
    plant.stop();
    firmware.stop();
    boxes.clear();
    prepare("refuse-image=256", 70000);
    download(true);
    EXPECT_TRUE(saw("Illegal file!")) << boxes.texts().join('|').toStdString();
    EXPECT_FALSE(saw("Firmware update Complete!"));
    // Block 256 (offset 0x00FF00) went twice, and nothing after it.
    int block256 = 0;
    int later = 0;
    for (const velna::sim::LogEntry& e : firmware.received(0x34)) {
        const std::size_t offset =
            e.data.size() >= 10
                ? (std::size_t{e.data[7]} << 16 | std::size_t{e.data[8]} << 8 | e.data[9])
                : 0;
        block256 += offset == 255 * 256 ? 1 : 0;
        later += offset > 255 * 256 ? 1 : 0;
    }
    EXPECT_EQ(block256, 2);
    EXPECT_EQ(later, 0);
}

TEST_F(FirmwareEndToEnd, everyFailureIsReportedAsOne) {
    struct Case {
        const char* fault;
        const char* message;
    };
    const Case cases[] = {
        {"refuse-password", "Incorrect Password !!"},
        {"refuse-image=3", "Illegal file!"},
        {"silent-to=34", "Send Packet Error !!!"},
        {"silent", "No Query Response !!!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        windows.reset();
        plant.stop();
        firmware.stop();
        prepare(c.fault, 2000);
        download(true);
        EXPECT_TRUE(saw(c.message)) << boxes.texts().join('|').toStdString();
        EXPECT_FALSE(saw("Firmware update Complete!"));
    }
}

} // namespace
