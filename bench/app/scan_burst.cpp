// A thousand modules answering one discover: how many the program lists after the first
// discover and by the end of the scan, and how fast it takes them in, against a bare receive
// loop on the same UDP component. The plant paces its replies as a 100 Mbit/s link would
// (45 us apart) or sends them as one burst. Prints every repetition and the medians.
//   tests/support/netns-run build/release/bench/app/scan_burst [repetitions [paced|burst
//   [accessible]]]
#include "app/program/app_windows.h"
#include "app/scan/u_main.h"
#include "bench_clock.h"
#include "core/records/module_table.h"
#include "platform/datagram_socket.h"
#include "platform/settings.h"
#include "recording_dialogs.h"
#include "sim_process.h"

#include <QAccessible>
#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kModules = 1000;
int accessibilityEvents = 0;
constexpr std::array<std::uint8_t, 9> kDiscover{0x09, 0x56, 0x4F, 0x34, 0x12,
                                                0x2A, 0x00, 0x2A, 0x00};

struct Ingestion {
    int received = 0;
    double first = 0;
    double last = 0;
    double span() const { return received > 0 ? last - first : 0; }
};

// The baseline: the UDP component and a loop that only reads each datagram into the reply
// buffer, with nothing else to do.
Ingestion bareLoop() {
    velna::platform::DatagramSocket socket;
    Ingestion in;
    QEventLoop loop;
    QObject::connect(&socket, &velna::platform::DatagramSocket::OnDataReceived, &loop,
                     [&](qsizetype length) {
                         std::array<std::uint8_t, 543> buffer{};
                         if (length <= static_cast<qsizetype>(buffer.size()))
                             socket.ReadDatagram(buffer.data(), buffer.size());
                         const double now = MonotonicSeconds();
                         if (in.received++ == 0)
                             in.first = now;
                         in.last = now;
                         if (in.received == kModules)
                             loop.quit();
                     });
    QTimer::singleShot(3000, &loop, &QEventLoop::quit);
    socket.BroadcastDatagram(kDiscover.data(), kDiscover.size());
    loop.exec();
    return in;
}

struct ScanFigures {
    int afterFirstDiscover = 0;
    int atEnd = 0;
    Ingestion rows; // first reply to last row listed
    int datagrams = 0;
    int receiveBuffer = 0;
};

ScanFigures scan(const QString& programFolder) {
    const velna::platform::Settings settings;
    std::optional<AppWindows> windows;
    windows.emplace(CreateWindows(programFolder, settings));
    TfmMain& main = *windows->fmMain;
    main.show();
    ScanFigures f;
    f.receiveBuffer = main.udp1().ReceiveBufferSize();
    int listed = 0;
    // Connected after the window's own handler, so it sees each datagram once it is handled.
    QObject::connect(
        &main.udp1(), &velna::platform::DatagramSocket::OnDataReceived, &main, [&](qsizetype) {
            const double now = MonotonicSeconds();
            if (f.datagrams++ == 0) {
                f.rows.first = now;
                // The second discover goes out 2 s after the first.
                QTimer::singleShot(1800, &main, [&] { f.afterFirstDiscover = main.moduleCount(); });
            }
            if (main.moduleCount() > listed) {
                listed = main.moduleCount();
                f.rows.last = now;
                f.rows.received = listed;
            }
        });
    main.bt_scanClick(); // returns when the scan window closes, 8 s on
    f.atEnd = main.moduleCount();
    windows.reset();
    return f;
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Each repetition runs the bare loop and then the scan against the same plant, one after the
// other, so that both see the same load on the machine; the medians are compared.
bool runCase(const char* name, long paceUs, int repetitions, const QString& programFolder) {
    velna::sim::SimProcess sim(MODULE_SIM_PATH);
    std::vector<std::string> args{"--count", std::to_string(kModules), "--lifetime", "600"};
    if (paceUs > 0) {
        args.push_back("--pace-us");
        args.push_back(std::to_string(paceUs));
    }
    if (!sim.start(args)) {
        std::fprintf(stderr, "module-sim: %s\n", sim.error().c_str());
        return false;
    }
    std::printf("%s (%d modules%s, %d repetitions)\n", name, kModules,
                paceUs > 0 ? (", replies " + std::to_string(paceUs) + " us apart").c_str() : "",
                repetitions);
    std::printf("  rep  bare received  bare ms  app rows  app ms  ratio  after 1st  at end\n");
    std::vector<double> bareSpans;
    std::vector<double> appSpans;
    std::vector<double> ratios;
    int receiveBuffer = 0;
    for (int rep = 1; rep <= repetitions; ++rep) {
        const Ingestion bare = bareLoop();
        // Let the plant fall silent before the scan starts.
        QEventLoop settle;
        QTimer::singleShot(500, &settle, &QEventLoop::quit);
        settle.exec();
        const ScanFigures app = scan(programFolder);
        receiveBuffer = app.receiveBuffer;
        const double ratio = bare.span() > 0 ? app.rows.span() / bare.span() : 0;
        bareSpans.push_back(bare.span() * 1e3);
        appSpans.push_back(app.rows.span() * 1e3);
        ratios.push_back(ratio);
        std::printf("  %3d  %13d  %7.2f  %8d  %6.2f  %4.2fx  %9d  %6d\n", rep, bare.received,
                    bare.span() * 1e3, app.rows.received, app.rows.span() * 1e3, ratio,
                    app.afterFirstDiscover, app.atEnd);
        std::fflush(stdout);
    }
    sim.stop();
    const double bareMedian = median(bareSpans);
    const double appMedian = median(appSpans);
    std::printf("  receive buffer granted %d bytes\n", receiveBuffer);
    std::printf("  median: bare loop %.2f ms, first reply to last row listed %.2f ms\n", bareMedian,
                appMedian);
    std::printf("  ingestion against the bare loop: %.2fx of the medians, median ratio %.2fx "
                "(target: within 1.5x)\n",
                bareMedian > 0 ? appMedian / bareMedian : 0, median(ratios));
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    velna::platform::RecordingDialogs boxes;
    velna::platform::setDialogs(&boxes);
    QTemporaryDir folder;
    const QString programFolder = folder.path() + QLatin1Char('/');

    // scan_burst [repetitions [paced|burst [accessible]]]: 5 repetitions of both cases unless
    // given; "accessible" turns accessibility on with a listener, as a screen reader would.
    int repetitions = 5;
    if (argc > 1)
        repetitions = std::max(1, std::atoi(argv[1]));
    const std::string only = argc > 2 ? argv[2] : "";
    if (argc > 3 && std::string(argv[3]) == "accessible") {
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(true);
        QAccessible::installUpdateHandler([](QAccessibleEvent*) { ++accessibilityEvents; });
    }
    bool ok = true;
    if (only.empty() || only == "paced")
        ok = ok && runCase("paced", 45, repetitions, programFolder);
    if (only.empty() || only == "burst")
        ok = ok && runCase("burst", 0, repetitions, programFolder);
    if (QAccessible::isActive())
        std::printf("accessibility events heard: %d\n", accessibilityEvents);
    if (!boxes.entries().isEmpty())
        std::printf("boxes shown: %s\n",
                    boxes.texts().join(QStringLiteral(" | ")).toUtf8().constData());
    velna::platform::setDialogs(nullptr);
    return ok ? 0 : 1;
}
