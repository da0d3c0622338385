#pragma once
// The network information dialog over the real kernel, in the test's private network namespace:
// iproute2 makes adapters there and reports on them (a command that fails fails the test), and
// the dialog is shown once over the system's adapter list, as "Info." shows it.

#include "app/network_info/system_adapters.h"
#include "app/network_info/u_NetInfo.h"
#include "core/network_info/adapter_listing.h"
#include "recording_dialogs.h"

#include <QByteArray>
#include <QDialog>
#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>
#include <initializer_list>

inline QByteArray ip(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral("ip"), args);
    EXPECT_TRUE(process.waitForFinished(10000)) << args.join(' ').toStdString();
    EXPECT_EQ(process.exitCode(), 0)
        << args.join(' ').toStdString() << ": " << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

inline void ipEach(std::initializer_list<const char*> commands) {
    for (const char* command : commands)
        ip(QString::fromLatin1(command).split(' '));
}

// The dialog after one showing over the system's adapters, and the list it was given.
struct NetInfoShownOnce {
    velna::AdapterList shown;
    TfmNetInfo window{nullptr, [this] { return shown = SystemAdapters(); }};

    NetInfoShownOnce() {
        velna::platform::RecordingDialogs boxes;
        velna::platform::setDialogs(&boxes);
        boxes.onModal("TfmNetInfo", [](QDialog& w) {
            w.show();
            w.accept();
            return QDialog::Accepted;
        });
        velna::platform::dialogs().runModal(window);
        velna::platform::setDialogs(nullptr);
    }
};
