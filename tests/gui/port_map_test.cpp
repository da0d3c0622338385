/*
 * Exercises the port mapping entry dialog through its public handlers: its layout texts and tab
 * order, which fields each mode shows, the range check run when a field is left, and the checks OK
 * applies before accepting. Each test's fixture puts a RecordingDialogs in place of the platform's
 * message boxes, so every message is recorded with its kind and text instead of being shown. Most
 * tests call the exit and OK handlers directly; the last one shows the dialog and moves the real
 * focus, so the check runs from the focus change itself.
 */
#include "app/properties/port_map.h"
#include "gui_app.h"
#include "recording_dialogs.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using velna::platform::RecordingDialogs;
using Kind = RecordingDialogs::Kind;

class PortMap : public ::testing::Test {
protected:
    // Installing the recorder before any handler runs means every message from the dialog lands in
    // `boxes`; TearDown removes it again so no later test reaches this fixture's object.
    void SetUp() override { velna::platform::setDialogs(&boxes); }
    void TearDown() override { velna::platform::setDialogs(nullptr); }

    // Sets all five entry fields at once; the address and port defaults are values the dialog
    // accepts, so a case only fails on the station fields it names.
    void fill(const char* local, const char* remote, const char* size, const char* ip = "1.1.1.1",
              const char* port = "500") {
        dialog.ed_ost()->setText(local);
        dialog.ed_mst()->setText(remote);
        dialog.ed_size()->setText(size);
        dialog.ed_mip()->setText(ip);
        dialog.ed_port()->setText(port);
    }
    // Starting from Rejected makes the result tell whether BitBtn1Click accepted the dialog in
    // this call, not in an earlier one.
    bool pressOk() {
        dialog.setResult(QDialog::Rejected);
        dialog.BitBtn1Click();
        return dialog.result() == QDialog::Accepted;
    }
    bool hidden(const char* name) { return dialog.findChild<QWidget*>(name)->isHidden(); }

    RecordingDialogs boxes;
    TfmPortMap dialog;
};

TEST_F(PortMap, opensWithItsLayoutTexts) {
    EXPECT_EQ(dialog.windowTitle(), "Port mapping entry");
    EXPECT_EQ(dialog.ed_ost()->text(), "1");
    EXPECT_EQ(dialog.ed_mst()->text(), "1");
    EXPECT_EQ(dialog.ed_mip()->text(), "1.1.1.1");
    EXPECT_EQ(dialog.ed_port()->text(), "500");
    EXPECT_EQ(dialog.ed_port()->toolTip(), "Can't be - 111,9999,1024,1000");
    EXPECT_EQ(dialog.ed_port()->maxLength(), 5);
    EXPECT_EQ(dialog.ed_mip()->maxLength(), 15);
    // The two station fields share one exit handler (see leavingAFieldChecksItsRange), and their
    // Tag values differ: 0 for the local field, 1 for the remote one.
    EXPECT_EQ(dialog.ed_ost()->property("Tag").toInt(), 0);
    EXPECT_EQ(dialog.ed_mst()->property("Tag").toInt(), 1);
    QStringList order;
    QWidget* w = dialog.ed_ost();
    // Walks the whole focus chain once from ed_ost, keeping only widgets that take Tab focus, so
    // labels and other passive widgets drop out of the recorded order.
    do {
        if (w->focusPolicy() & Qt::TabFocus)
            order << w->objectName();
        w = w->nextInFocusChain();
    } while (w != dialog.ed_ost());
    EXPECT_EQ(order, (QStringList{"ed_ost", "ed_mip", "ed_mst", "BitBtn1", "BitBtn2", "ed_size",
                                  "ed_port"}));
}

TEST_F(PortMap, modesShowTheirFields) {
    dialog.SetMode(1);
    EXPECT_TRUE(hidden("ed_ost"));
    EXPECT_TRUE(hidden("ed_mst"));
    EXPECT_TRUE(hidden("lb_group_size"));
    EXPECT_FALSE(hidden("ed_mip"));
    EXPECT_FALSE(hidden("ed_port"));
    dialog.SetMode(2);
    EXPECT_FALSE(hidden("ed_ost"));
    EXPECT_TRUE(hidden("lb_remote_station"));
    EXPECT_FALSE(hidden("ed_size"));
    // Per the expectation below, a mode outside the known ones leaves the dialog reporting mode 2.
    dialog.SetMode(7);
    EXPECT_EQ(dialog.mode(), 2);
    dialog.SetMode(0);
    EXPECT_FALSE(hidden("ed_mst"));
}

TEST_F(PortMap, leavingAFieldChecksItsRange) {
    struct Case {
        QLineEdit* (TfmPortMap::*field)() const;
        const char* text;
        Kind kind;
        const char* message;
    };
    const Case cases[] = {
        {&TfmPortMap::ed_ost, "0", Kind::Plain, "Valid Range: 1~254"},
        {&TfmPortMap::ed_ost, "255", Kind::Plain, "Valid Range: 1~254"},
        {&TfmPortMap::ed_ost, "254", Kind::Plain, ""},
        {&TfmPortMap::ed_mst, "0", Kind::Plain, ""},
        {&TfmPortMap::ed_mst, "255", Kind::Plain, "Valid Range: 0~254"},
        {&TfmPortMap::ed_size, "0", Kind::Plain, "Valid size: 1~254"},
        {&TfmPortMap::ed_size, "255", Kind::Plain, "Valid size: 1~254"},
        {&TfmPortMap::ed_size, "254", Kind::Plain, ""},
        {&TfmPortMap::ed_mip, "1.2.3", Kind::Plain, "IP error: Usage: X.X.X.X , X=0~255"},
        {&TfmPortMap::ed_port, "111", Kind::Box, "Invalid port number !!"},
        {&TfmPortMap::ed_port, "9999", Kind::Box, "Invalid port number !!"},
        {&TfmPortMap::ed_port, "1024", Kind::Box, "Invalid port number !!"},
        {&TfmPortMap::ed_port, "1000", Kind::Box, "Invalid port number !!"},
        {&TfmPortMap::ed_port, "70000", Kind::Plain, "Port Number should < 65536"},
        {&TfmPortMap::ed_port, "502", Kind::Plain, ""},
        {&TfmPortMap::ed_port, "5x", Kind::Error, "'5x' is not a valid integer value"},
    };
    for (const Case& c : cases) {
        boxes.clear();
        // Calls the case's accessor through the member pointer, so one table drives every field.
        QLineEdit* field = (dialog.*c.field)();
        field->setText(c.text);
        // Both station fields go to ed_ostExit, which is handed the field that was left; each
        // other field has its own exit handler.
        if (field == dialog.ed_ost() || field == dialog.ed_mst())
            dialog.ed_ostExit(field);
        else if (field == dialog.ed_size())
            dialog.ed_sizeExit();
        else if (field == dialog.ed_mip())
            dialog.ed_mipExit();
        else
            dialog.ed_portExit();
        EXPECT_EQ(boxes.texts().join(""), c.message) << c.text;
        // Accepted cases record no entry, so the kind is only compared when a message was shown.
        if (!boxes.entries().isEmpty()) {
            EXPECT_EQ(boxes.entries()[0].kind, c.kind) << c.text;
        }
        EXPECT_EQ(field->text(), c.text); // never put back
    }
}

TEST_F(PortMap, okRefusesGroupsBeyondStation254) {
    struct Case {
        const char *local, *remote, *size;
        int groupMode;
        bool accepted;
        const char* message;
    };
    // A group runs from the start station over `size` stations, so its last station is start +
    // size − 1 and must not pass 254: local 1 with size 254 ends at 254 and is accepted, local 200
    // with size 60 ends at 259 and is refused. Remote 250 with size 10 also ends at 259 and is
    // refused in group mode 0, while in group mode 1 the same entry is accepted. A size or local
    // station outside 1~254 gets its own range message first.
    const Case cases[] = {
        {"200", "1", "60", 0, false, "Group over-rang ! Local & Remote <= 254"},
        {"1", "1", "254", 0, true, ""},
        {"1", "250", "10", 1, true, ""},
        {"1", "250", "10", 0, false, "Group over-rang ! Local & Remote <= 254"},
        {"5", "1", "0", 0, false, "Valid size: 1~254"},
        {"0", "1", "1", 0, false, "Valid Range: 1~254"},
    };
    for (const Case& c : cases) {
        boxes.clear();
        fill(c.local, c.remote, c.size);
        dialog.setGroupMode(c.groupMode);
        EXPECT_EQ(pressOk(), c.accepted) << c.local << "+" << c.size;
        EXPECT_EQ(boxes.texts().join(""), c.message) << c.local << "+" << c.size;
    }
}

TEST_F(PortMap, okRefusesPortsAnEntryCannotHold) {
    // 65536 is the first value past the 16-bit port range, and 65535 is the last one OK takes; 111
    // is one of the ports the port field's tooltip forbids.
    fill("1", "1", "1", "1.1.1.1", "65536");
    EXPECT_FALSE(pressOk());
    EXPECT_EQ(boxes.texts(), QStringList{"Port Number should < 65536"});
    boxes.clear();
    fill("1", "1", "1", "1.1.1.1", "111");
    EXPECT_FALSE(pressOk());
    EXPECT_EQ(boxes.texts(), QStringList{"Invalid port number !!"});
    fill("1", "1", "1", "1.1.1.1", "65535");
    EXPECT_TRUE(pressOk());
}

TEST_F(PortMap, stationFieldsTakeDigitsOnly) {
    for (QLineEdit* field : {dialog.ed_ost(), dialog.ed_mst(), dialog.ed_size()}) {
        boxes.clear();
        field->clear();
        // The '-' is dropped and "42" remains; the one recorded entry per field is the dialog's
        // response to the refused keystroke.
        QTest::keyClicks(field, "4-2");
        EXPECT_EQ(field->text(), "42");
        EXPECT_EQ(boxes.entries().size(), 1);
    }
    dialog.ed_mip()->clear();
    QTest::keyClicks(dialog.ed_mip(), "1.2");
    // Dots pass in the address field, because it is not one of the digits-only fields.
    EXPECT_EQ(dialog.ed_mip()->text(), "1.2");
}

TEST_F(PortMap, leavingAFieldForAnotherRunsItsCheckAndKeepsTheFocus) {
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    dialog.ed_ost()->setFocus(Qt::OtherFocusReason);
    dialog.ed_ost()->setText("0");
    // Moving the focus away is what runs the exit check here. processEvents lets any queued focus
    // change settle before the focus widget is read.
    dialog.ed_mip()->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_EQ(boxes.texts(), QStringList{"Valid Range: 1~254"});
    // A refused value keeps the focus in its field and does not move it to the field the user was
    // going to.
    EXPECT_EQ(QApplication::focusWidget(), dialog.ed_ost());
    boxes.clear();
    dialog.ed_ost()->setText("9");
    dialog.ed_mip()->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_TRUE(boxes.entries().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), dialog.ed_mip());
    dialog.hide();
}

} // namespace
