#pragma once

#include "core/controller_test/test_kind.h"

#include <QDialog>
#include <memory>

namespace Ui {
class TfmSelectTest;
}

// The test chooser of "Link Test": one button per test, each with the TestKind as its Tag.
class TfmSelectTest : public QDialog {
    Q_OBJECT
public:
    explicit TfmSelectTest(QWidget* parent = nullptr);
    ~TfmSelectTest() override;

    // Offers "Serial Port" only when serialAllowed, runs the chooser modally and returns the
    // kept choice: the button pressed, or the choice from before when it was closed without.
    velna::TestKind SelectTestKind(bool serialAllowed);
    velna::TestKind keptChoice() const { return choice_; }

private:
    void SelectTestClick();

    std::unique_ptr<Ui::TfmSelectTest> ui_;
    velna::TestKind choice_ = velna::TestKind::tkOrvekProtocol;
};
