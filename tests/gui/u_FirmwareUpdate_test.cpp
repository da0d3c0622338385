/*
 * Tests Tfm_FirmwareUpdate together with the confirmation window (TfmUpdateConfirm) and the
 * product info window (TfmProdInfo) it is built with. Before the window is made, the fixture
 * writes an ImageFile setting into a settings file in a temporary directory; the window reads its
 * file name from there and writes it back when destroyed. RunFirmwareUpdate runs the window
 * modally through RecordingDialogs. Handlers given to onModal play the module by passing datagrams
 * to machine().onDatagram and play the user by clicking and typing. File dialogs take their
 * answers from names queued with answerFileNames, and the recorder's texts hold file filters as
 * well as messages.
 */
#include "../support/scrambled_image.h"
#include "app/firmware/u_FirmwareUpdate.h"
#include "app/firmware/u_ProdInfo.h"
#include "app/firmware/u_updateConfirm.h"
#include "gui_app.h"
#include "platform/settings.h"
#include "recording_dialogs.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The colour a label's caption is drawn in while it is enabled.
QColor captionColour(const QWidget& window, const char* name) {
    // Reads the Active group's WindowText colour, the one a label's caption is painted with.
    return child<QWidget>(window, name)->palette().color(QPalette::Active, QPalette::WindowText);
}

using Recorded = velna::platform::RecordingDialogs;

const velna::MacAddress Mac{0x02, 0, 0, 0, 0, 0x33};
const velna::PasswordBytes Password{};

class FirmwareWindow : public ::testing::Test {
protected:
    void SetUp() override {
        guiApp();
        // The directory must exist before the settings file is written into it.
        ASSERT_TRUE(dir.isValid());
        velna::platform::setDialogs(&boxes);
        {
            velna::platform::Settings settings(settingsPath());
            settings.writeString(velna::platform::key::ImageFile, "/img/last.osx");
        }
        makeWindow();
    }
    void TearDown() override {
        // Destroying the window first lets it store its file name while the recorder is still
        // installed.
        window.reset();
        velna::platform::setDialogs(nullptr);
    }
    void makeWindow() {
        const velna::platform::Settings settings(settingsPath());
        // confirm and info are declared before window, so they outlive it and can be passed to its
        // constructor.
        window = std::make_unique<Tfm_FirmwareUpdate>(nullptr, settings, confirm, info);
    }
    QString settingsPath() const { return dir.filePath("Velnatool.conf"); }
    QString writeFile(const char* name, const std::vector<std::uint8_t>& bytes) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        // Writes the bytes as they are; an empty vector gives an empty file.
        std::ofstream(path.toStdString(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // Runs the window for a module of `code` while `act` plays the user; the module answers the
    // first query with `idText` when it is given.
    void run(velna::ModelCode code, std::function<void()> act, const char* idText = nullptr) {
        // Capturing by reference holds because the handler runs inside RunFirmwareUpdate, while
        // idText and act are still alive.
        boxes.onModal("Tfm_FirmwareUpdate", [&](QDialog&) {
            if (idText) {
                // Three fixed bytes, then the text's characters without its terminator.
                std::vector<std::uint8_t> reply{0xBC, 0x12, 0x00};
                reply.insert(reply.end(), idText, idText + std::strlen(idText));
                window->machine().onDatagram(reply);
            }
            act();
            // Returning Rejected ends each run as if the window had been closed.
            return int(QDialog::Rejected);
        });
        EXPECT_TRUE(window->RunFirmwareUpdate(Password, Mac, {}, code));
    }
    void select() {
        QTest::mouseClick(child<QPushButton>(*window, "btSelectFile"), Qt::LeftButton);
    }
    QString fileName() { return child<QLineEdit>(*window, "edFileName")->text(); }

    QTemporaryDir dir;
    Recorded boxes;
    TfmUpdateConfirm confirm;
    TfmProdInfo info;
    std::unique_ptr<Tfm_FirmwareUpdate> window;
};

TEST_F(FirmwareWindow, layoutsCarryTheirCaptionsAndColours) {
    EXPECT_EQ(window->windowTitle(), "Firmware Update");
    EXPECT_EQ(textOf(*window, "Label2"), "Current Model:");
    EXPECT_EQ(textOf(*window, "Label1"), "Image File:");
    EXPECT_EQ(child<QLabel>(*window, "Label1")->buddy(), child<QWidget>(*window, "edFileName"));
    EXPECT_EQ(textOf(*window, "btSelectFile"), "..");
    EXPECT_EQ(textOf(*window, "lbWaitReboot"), "Wait TRNQ loader connecting .....");
    EXPECT_TRUE(captionColour(*window, "lbWaitReboot") == QColor(0x80, 0x00, 0x80));
    EXPECT_TRUE(child<QProgressBar>(*window, "pbDownload")->isHidden());
    EXPECT_EQ(child<QProgressBar>(*window, "pbDownload")->maximum(), 100);
    EXPECT_EQ(textOf(*window, "btUpdate"), "OK");
    EXPECT_TRUE(child<QPushButton>(*window, "btUpdate")->isDefault());
    EXPECT_EQ(textOf(*window, "btCancel"), "Cancel");
    // Taken from the ImageFile setting written in SetUp.
    EXPECT_EQ(fileName(), "/img/last.osx"); // the setting ImageFile

    EXPECT_EQ(confirm.windowTitle(), "fmUpdateConfirm");
    EXPECT_EQ(textOf(confirm, "Label1"), "Current OS Version:");
    EXPECT_EQ(textOf(confirm, "Label2"), "New OS Version:");
    EXPECT_EQ(textOf(confirm, "Label3"), "Are you sure to update the firmware ?");
    EXPECT_TRUE(captionColour(confirm, "Label3") == QColor(Qt::red));
    EXPECT_TRUE(captionColour(confirm, "lbOldVersion") == QColor(0x80, 0x00, 0x00));
    EXPECT_TRUE(captionColour(confirm, "lbNewVersion") == QColor(0x80, 0x00, 0x00));
    EXPECT_EQ(textOf(confirm, "btOk"), "Yes");
    EXPECT_EQ(textOf(confirm, "btCancel"), "No");

    EXPECT_EQ(info.windowTitle(), "Info.");
    EXPECT_EQ(textOf(info, "Label1"), "Firmware  Version :");
    EXPECT_TRUE(captionColour(info, "lbFirmwareVersion") == QColor(0x80, 0x00, 0x00));
    EXPECT_EQ(textOf(info, "BitBtn1"), "OK");
}

TEST_F(FirmwareWindow, lastFileNameIsStoredWhenTheWindowGoes) {
    child<QLineEdit>(*window, "edFileName")->setText("/img/new_2A_H.osx");
    window.reset();
    const velna::platform::Settings settings(settingsPath());
    EXPECT_EQ(settings.readString(velna::platform::key::ImageFile), "/img/new_2A_H.osx");
}

TEST_F(FirmwareWindow, modelDecidesTheFilterAndOsxFilesMustNameTheVariant) {
    // Model 74 asks for "*.os" files, and the name field starts empty on each run.
    run(74, [&] {
        EXPECT_EQ(fileName(), ""); // each opening empties it
        select();                  // cancelled
    });
    run(
        75,
        [&] {
            // The file name lacks the variant, so it is refused and the field stays empty.
            boxes.answerFileNames({"/img/fw_0A_H.osx"});
            select();
            EXPECT_EQ(fileName(), "");
            // The variant named as a directory is enough, so this path is taken, even though no
            // such file exists.
            boxes.answerFileNames({"/img/2A_H/fw.osx"});
            select();
            EXPECT_EQ(fileName(), "/img/2A_H/fw.osx");
        },
        "TRNQ 2A H V1.0");
    // The answer "TRNQ 2A H V1.0" shows as the model line "TRNQ-2A-H".
    EXPECT_EQ(textOf(*window, "Label3"), "TRNQ-2A-H");
    const QStringList expected{
        "OS Image File (*.os)",
        "OS Image File (*.osx)",
        "OSX Image does not match the model in use.",
        "OS Image File (*.osx)",
        "OS File << /img/2A_H/fw.osx >> not Exist !!",
    };
    EXPECT_EQ(boxes.texts(), expected);
    // The mismatch message is a Plain one.
    EXPECT_EQ(boxes.entries().value(2).kind, Recorded::Kind::Plain);
}

TEST_F(FirmwareWindow, chosenImageIsCheckedAndItsVersionShown) {
    // The two images differ only in their model strings, "TRNQ" and "TVNQ".
    const auto good = velna::test::MakeImage(300, "TRNQ", "TRNQ V3.4", 1000, {0x5A3C, 0x1E87});
    const auto wrong = velna::test::MakeImage(300, "TVNQ", "TVNQ V3.4", 1000, {0x5A3C, 0x1E87});
    const QString goodPath = writeFile("good.os", good);
    const QString wrongPath = writeFile("wrong.os", wrong);
    const QString emptyPath = writeFile("empty.os", {});
    QString shown;
    boxes.onModal("TfmProdInfo", [&](QDialog& d) {
        shown = textOf(d, "lbFirmwareVersion");
        return int(QDialog::Accepted);
    });
    run(70, [&] {
        // The three selects take the queued names in order: the wrong image, then the empty file,
        // then the good image.
        boxes.answerFileNames({wrongPath, emptyPath, goodPath});
        select();
        select();
        select();
    });
    EXPECT_EQ(shown, "TRNQ V3.4");
    // Only the good image opens the info window, and it shows that image's version string.
    EXPECT_EQ(boxes.modalRuns().count("TfmProdInfo"), 1);
    QStringList plain;
    for (const auto& e : boxes.entries())
        if (e.kind == Recorded::Kind::Plain)
            plain << e.text;
    // Only the wrong model raises a Plain message; the empty file raises none of that kind.
    EXPECT_EQ(plain, QStringList{"Please Chose a TRNQ Image file !!"});
}

// The model line and the "*.osx" name rule follow the module being updated: its record says
// the model until its own answer says more, whatever an earlier module answered.
TEST_F(FirmwareWindow, untilTheModuleAnswersItsRecordGivesTheModel) {
    run(
        75, [] {}, "TRNQ 2A H V1.0");
    EXPECT_EQ(textOf(*window, "Label3"), "TRNQ-2A-H");
    // Cleared, so the texts checked below come from the second run alone.
    boxes.clear();
    run(100, [&] {
        EXPECT_EQ(textOf(*window, "Label3"), "TRNW");
        boxes.answerFileNames({"/img/trnw/fw.osx"});
        select();
    });
    // No model mismatch message appears between the filter and the missing-file message.
    EXPECT_EQ(boxes.texts(), (QStringList{"OS Image File (*.osx)",
                                          "OS File << /img/trnw/fw.osx >> not Exist !!"}));
    // With no answer from the module, model 70 shows "TRNQ".
    run(70, [&] { EXPECT_EQ(textOf(*window, "Label3"), "TRNQ"); });
}

// Cancel is greyed while the blocks go: Esc and the close box must not end the window's run
// then either, or the module is left in its loader with part of an image.
TEST_F(FirmwareWindow, escAndTheCloseBoxDoNotBreakOffATransfer) {
    const QString path = writeFile(
        "good.os", velna::test::MakeImage(300, "TRNQ", "TRNQ V3.4", 1000, {0x5A3C, 0x1E87}));
    // The confirmation window is always accepted, so OK leads straight into the update.
    boxes.onModal("TfmUpdateConfirm", [](QDialog&) { return int(QDialog::Accepted); });
    const auto answer = [&](std::vector<std::uint8_t> reply) {
        window->machine().onDatagram(reply);
    };
    boxes.onModal("Tfm_FirmwareUpdate", [&](QDialog& dialog) {
        return WhileUp(dialog, [&] {
            child<QLineEdit>(dialog, "edFileName")->setText(path);
            QTest::mouseClick(child<QPushButton>(dialog, "btUpdate"), Qt::LeftButton);
            // The first reply is padded with zeros to 35 bytes.
            std::vector<std::uint8_t> query{0xBC, 0x11, 0x00};
            query.resize(35, 0);
            answer(query); // the loader runs and stays: the blocks go at once
            answer({0x34, 0x01});
            // Cancel is disabled once the first block has been answered.
            ASSERT_FALSE(child<QPushButton>(dialog, "btCancel")->isEnabled());
            QTest::keyClick(&dialog, Qt::Key_Escape);
            EXPECT_TRUE(dialog.isVisible());
            dialog.close();
            EXPECT_TRUE(dialog.isVisible());
            // Neither Esc nor close left the transfer, so the machine is still transferring.
            EXPECT_EQ(window->machine().state(), velna::UpdateState::upTransferring);
            // Answering the remaining blocks ends the transfer, and the window closes on its own.
            for (std::uint8_t block : {2, 3, 4})
                answer({0x34, block});
            EXPECT_FALSE(dialog.isVisible());
        });
    });
    EXPECT_TRUE(window->RunFirmwareUpdate(Password, Mac, {}, 70));
    // Two beeps and then the completion message, in that order.
    ASSERT_EQ(boxes.entries().size(), 3);
    EXPECT_EQ(boxes.entries()[0].kind, Recorded::Kind::Beep);
    EXPECT_EQ(boxes.entries()[1].kind, Recorded::Kind::Beep);
    EXPECT_EQ(boxes.entries()[2].text, "Firmware update Complete!");

    // Outside the transfer Esc closes the window as Cancel does.
    boxes.onModal("Tfm_FirmwareUpdate", [&](QDialog& dialog) {
        return WhileUp(dialog, [&] {
            QTest::keyClick(&dialog, Qt::Key_Escape);
            EXPECT_FALSE(dialog.isVisible());
        });
    });
    // This time Esc ends the run, and the machine goes back to idle.
    EXPECT_TRUE(window->RunFirmwareUpdate(Password, Mac, {}, 70));
    EXPECT_EQ(window->machine().state(), velna::UpdateState::upIdle);
}

} // namespace
