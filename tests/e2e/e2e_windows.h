#pragma once
// The program's windows as the start-up creates them, offscreen, over a settings file and a
// program folder of the test's own, with every box recorded instead of shown.
#include "../gui/gui_app.h"
#include "app/program/app_windows.h"
#include "app/scan/u_main.h"
#include "datagrid/tndatagrid.h"
#include "platform/settings.h"
#include "recording_dialogs.h"
#include "sim_process.h"

#include <QTemporaryDir>
#include <QtTest>
#include <optional>

class EndToEndWindows : public ::testing::Test {
protected:
    void SetUp() override {
        guiApp();
        ASSERT_TRUE(config.isValid());
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        velna::platform::setDialogs(&boxes);
    }
    void TearDown() override {
        windows.reset();
        velna::platform::setDialogs(nullptr);
    }
    void createWindows() {
        const velna::platform::Settings settings;
        windows.emplace(CreateWindows(folder.path() + QLatin1Char('/'), settings));
        main().show();
    }
    // Starts `sim` with the serial module of `fixture` on a pseudo-terminal behind COM1 and
    // loads it over "RS232"; the boxes are cleared afterwards.
    void loadSerialModule(velna::sim::SimProcess& sim, const char* fixture) {
        sim.setFixture(fixture);
        ASSERT_TRUE(sim.start({"--serial", "--no-udp"})) << sim.error();
        velna::platform::Settings().writeString("serial/COM1",
                                                QString::fromStdString(sim.ptyPath()));
        createWindows();
        QTest::mouseClick(child<QWidget>(main(), "rg_ch_rs232"), Qt::LeftButton);
        main().bt_scanClick();
        ASSERT_EQ(main().moduleCount(), 1);
        boxes.clear();
    }
    // "Internet" chosen and `address` typed, then checked as leaving the field checks it.
    void chooseInternetAt(const char* address) {
        QTest::mouseClick(child<QWidget>(main(), "rg_ch_internet"), Qt::LeftButton);
        child<QLineEdit>(main(), "ed_ip")->setText(QString::fromLatin1(address));
        main().ed_ipExit();
    }
    TfmMain& main() { return *windows->fmMain; }
    TNDataGrid* grid() { return child<TNDataGrid>(main(), "grid1"); }

    QTemporaryDir config;
    QTemporaryDir folder;
    velna::platform::RecordingDialogs boxes;
    std::optional<AppWindows> windows;
};
