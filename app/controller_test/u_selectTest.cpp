/*
 * Shows the test chooser. The three buttons share one handler, which reads the pressed button's
 * Tag property as a TestKind, keeps it in choice_ and accepts. SelectTestKind returns choice_
 * after the modal run.
 */
#include "app/controller_test/u_selectTest.h"

#include "platform/dialogs.h"
#include "ui_u_selectTest.h"

TfmSelectTest::TfmSelectTest(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfmSelectTest>()) {
    ui_->setupUi(this);
    setFixedSize(size());
    for (QPushButton* button : {ui_->Button2, ui_->btModbusTcpTest, ui_->btSerial})
        connect(button, &QPushButton::clicked, this, &TfmSelectTest::SelectTestClick);
}

TfmSelectTest::~TfmSelectTest() = default;

velna::TestKind TfmSelectTest::SelectTestKind(bool serialAllowed) {
    ui_->btSerial->setEnabled(serialAllowed);
    velna::platform::dialogs().runModal(*this);
    return choice_;
}

void TfmSelectTest::SelectTestClick() {
    choice_ = static_cast<velna::TestKind>(sender()->property("Tag").toInt());
    accept();
}
