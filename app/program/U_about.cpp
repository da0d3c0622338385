/*
 * An About dialog that colours three labels blue and, at creation, writes its version line from
 * the constants below; versionLine reads back the text shown.
 */
#include "app/program/U_about.h"

#include "app/fields/caption_colour.h"
#include "ui_U_about.h"

#include <QColor>

namespace {
constexpr int kMajorVersion = 4;
constexpr int kMinorVersion = 2;
constexpr int kBuild = 20201130;
} // namespace

TfmAbout::TfmAbout(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TfmAbout>()) {
    ui_->setupUi(this);
    for (QWidget* line : {ui_->Label1, ui_->Label2, ui_->Label3})
        SetCaptionColour(*line, Qt::blue);
    connect(ui_->BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    FormCreate();
}

TfmAbout::~TfmAbout() = default;

QString TfmAbout::versionLine() const {
    return ui_->lb_version->text();
}

void TfmAbout::FormCreate() {
    // With these constants the label reads "Version 4.2  build 20201130", with two blanks before
    // "build".
    ui_->lb_version->setText(QStringLiteral("Version %1.%2  build %3")
                                 .arg(kMajorVersion)
                                 .arg(kMinorVersion)
                                 .arg(kBuild));
}
