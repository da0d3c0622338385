// A 229,375-byte image into a firmware-sim that answers at once: the firmware window's whole
// transfer (OK pressed to "Firmware update Complete!") against a bare stop-and-wait loop of
// the same 896 block/acknowledgement pairs on the same UDP component. Prints both figures.
//   tests/support/netns-run build/release/bench/app/firmware_download
#include "app/firmware/u_FirmwareUpdate.h"
#include "app/firmware/u_ProdInfo.h"
#include "app/firmware/u_updateConfirm.h"
#include "bench_clock.h"
#include "platform/datagram_socket.h"
#include "platform/settings.h"
#include "recording_dialogs.h"
#include "scrambled_image.h"
#include "sim_process.h"

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

// 229,375 bytes make 895 full 256-byte blocks (895 × 256 = 229,120) plus one of 255 bytes, which
// gives the 896 block/acknowledgement pairs.
constexpr std::size_t kImageSize = 229375;
// The sim's MAC matches the address bytes handed to RunFirmwareUpdate in windowDownload.
const std::vector<std::string> kSimArgs{"--mac", "02:00:00:00:00:01", "--mode",
                                        "11",    "--lifetime",        "120"};

// The baseline: each block built in place and sent when the previous one is acknowledged.
double bareLoop(const std::vector<std::uint8_t>& image) {
    velna::platform::DatagramSocket socket;
    std::size_t offset = 0;
    std::vector<std::uint8_t> packet;
    // Builds the next block: seven fixed header bytes, the offset in three bytes high first, the
    // length in two, then up to 256 image bytes; offset then advances by the length sent, so the
    // last call sends 255.
    const auto sendNext = [&] {
        const std::size_t n = std::min<std::size_t>(256, image.size() - offset);
        packet.assign({0x34, 0x02, 0, 0, 0, 0, 0x01, static_cast<std::uint8_t>(offset >> 16),
                       static_cast<std::uint8_t>(offset >> 8), static_cast<std::uint8_t>(offset),
                       static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
        packet.insert(packet.end(), image.begin() + static_cast<long>(offset),
                      image.begin() + static_cast<long>(offset + n));
        socket.BroadcastDatagram(packet.data(), static_cast<qsizetype>(packet.size()), 9998);
        offset += n;
    };
    QEventLoop loop;
    // Each reply counts as the acknowledgement of the block just sent: the next block goes out, or
    // the loop stops once offset has reached the image's end.
    QObject::connect(&socket, &velna::platform::DatagramSocket::OnDataReceived, &loop,
                     [&](qsizetype length) {
                         std::uint8_t reply[258];
                         if (length <= 258)
                             socket.ReadDatagram(reply, length);
                         if (offset >= image.size())
                             loop.quit();
                         else
                             sendNext();
                     });
    // Caps the run at 30 s if replies stop; the figure returned then includes that wait.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    // The clock starts just before the first block, so it covers all 896 exchanges.
    const double start = MonotonicSeconds();
    sendNext();
    loop.exec();
    return MonotonicSeconds() - start;
}

double windowDownload(const QString& imagePath, velna::platform::RecordingDialogs& boxes) {
    const velna::platform::Settings settings;
    TfmUpdateConfirm confirm;
    TfmProdInfo info;
    Tfm_FirmwareUpdate window(nullptr, settings, confirm, info);
    double start = 0;
    double done = 0;
    // The confirmation box is answered OK at once, without being shown.
    boxes.onModal("TfmUpdateConfirm", [](QDialog&) { return int(QDialog::Accepted); });
    // The stop time is taken when the completion box is recorded, not when the window closes.
    boxes.setOnRecord([&](const auto& entry) {
        if (entry.text == QLatin1String("Firmware update Complete!"))
            done = MonotonicSeconds();
    });
    // The window's modal run is replaced: it is shown, and a local loop runs until it finishes or
    // 30 s pass.
    boxes.onModal("Tfm_FirmwareUpdate", [&](QDialog& dialog) {
        dialog.show();
        QEventLoop loop;
        QObject::connect(&dialog, &QDialog::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        QTimer::singleShot(300, &dialog, [&] { // the first query's answer has come in
            // Names the image and presses Update as a user would; start is taken here, so the
            // window's first query is not timed.
            window.findChild<QLineEdit*>("edFileName")->setText(imagePath);
            start = MonotonicSeconds();
            window.findChild<QPushButton*>("btUpdate")->click();
        });
        loop.exec();
        return dialog.result();
    });
    // The address bytes are the sim's --mac, so the window talks to the sim started for this run.
    window.RunFirmwareUpdate({}, {0x02, 0, 0, 0, 0, 0x01}, {}, 70);
    // Clears the hook, which refers to this call's local done.
    boxes.setOnRecord({});
    // -1 when no completion box came after OK, for example when the 30 s cap ran out.
    return done > start ? done - start : -1;
}

} // namespace

int main(int argc, char* argv[]) {
    // Offscreen drawing and a throwaway config folder, so the run needs no display and the
    // settings it writes do not land in the user's.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    velna::platform::RecordingDialogs boxes;
    // Boxes are recorded instead of shown; windowDownload reads the completion text from them.
    velna::platform::setDialogs(&boxes);

    const auto image =
        velna::test::MakeImage(1000, "TRNQ", "TRNQ V1.0", kImageSize, {0x5A3C, 0x1E87});
    const QString imagePath = config.filePath("bench.os");
    // The image is written to the temporary folder so the window can open it by name.
    std::ofstream(imagePath.toStdString(), std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));

    double bare = 0;
    double tool = 0;
    {
        // Each measurement gets a freshly started firmware-sim, and a failed start ends the
        // program with status 1.
        velna::sim::SimProcess sim(FIRMWARE_SIM_PATH);
        if (!sim.start(kSimArgs)) {
            std::fprintf(stderr, "firmware-sim: %s\n", sim.error().c_str());
            return 1;
        }
        bare = bareLoop(image);
    }
    {
        velna::sim::SimProcess sim(FIRMWARE_SIM_PATH);
        if (!sim.start(kSimArgs)) {
            std::fprintf(stderr, "firmware-sim: %s\n", sim.error().c_str());
            return 1;
        }
        tool = windowDownload(imagePath, boxes);
    }
    velna::platform::setDialogs(nullptr);
    std::printf("bare stop-and-wait loop: 896 blocks in %.1f ms\n", bare * 1000);
    std::printf("firmware window:         OK to complete in %.1f ms (%s)\n", tool * 1000,
                tool > 0 ? "complete" : "NOT COMPLETE");
    if (tool > 0 && bare > 0)
        std::printf("ratio: %.2f\n", tool / bare);
    // Success depends only on the window's transfer completing; the bare loop's figure does not
    // change the status.
    return tool > 0 ? 0 : 1;
}
