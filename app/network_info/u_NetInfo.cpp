/*
 * A dialog that shows the PC's address, mask and router, and can expand to a text listing of every
 * adapter. Construction wires the buttons and lays the dialog out collapsed. Each show the program
 * makes clears the dialog and fills it again from the adapter source, formatted by core's
 * ListAdapters. Whether it is expanded is kept in btExpand's "Tag" property (1 expanded, 0
 * collapsed), which decides the arrow button shown and the fixed height.
 */
#include "app/network_info/u_NetInfo.h"

#include "app/fields/picture_button.h"
#include "app/network_info/system_adapters.h"
#include "core/network_info/adapter_listing.h"
#include "ui_u_NetInfo.h"

#include <QFontDatabase>
#include <QShowEvent>
#include <QStyle>

namespace {
// Fixed heights for the collapsed and expanded states; the width stays whatever the dialog has.
constexpr int kCollapsedHeight = 208;
constexpr int kExpandedHeight = 400;

// The explicit size makes the conversion take the whole std::string.
QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
} // namespace

TfmNetInfo::TfmNetInfo(QWidget* parent, AdapterSource source)
    : QDialog(parent), ui_(std::make_unique<Ui::TfmNetInfo>()),
      source_(source ? std::move(source) : AdapterSource(&SystemAdapters)) {
    ui_->setupUi(this);
    SetStandardPictureWhenShown(*ui_->btExpand, QStyle::SP_ArrowDown);
    SetStandardPictureWhenShown(*ui_->btCollapse, QStyle::SP_ArrowUp);
    // The further gateways are right-aligned by blanks: they line up in a fixed-pitch font.
    ui_->mmInfo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    connect(ui_->BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->btExpand, &QPushButton::clicked, this, [this] { btExpandClick(true); });
    // Both buttons toggle, because btExpandClick(true) flips the Tag; only one of them is visible
    // at a time.
    connect(ui_->btCollapse, &QPushButton::clicked, this, [this] { btExpandClick(true); });
    FormCreate();
}

TfmNetInfo::~TfmNetInfo() = default;

bool TfmNetInfo::expanded() const {
    // A Tag that is missing or not a number reads as 0, so the dialog counts as collapsed.
    return ui_->btExpand->property("Tag").toInt() == 1;
}

void TfmNetInfo::FormCreate() {
    ui_->btExpand->setProperty("Tag", 0);
    // The call with false only lays out, so the dialog starts collapsed without toggling.
    btExpandClick(false);
    InfoButtonShow();
}

void TfmNetInfo::btExpandClick(bool byButton) {
    if (byButton)
        ui_->btExpand->setProperty("Tag", expanded() ? 0 : 1);
    ui_->btExpand->setVisible(!expanded());
    ui_->btCollapse->setVisible(expanded());
    InfoButtonShow();
}

void TfmNetInfo::InfoButtonShow() {
    // For example, when expanded the dialog is fixed at its current width and 400 pixels high.
    setFixedSize(width(), expanded() ? kExpandedHeight : kCollapsedHeight);
}

void TfmNetInfo::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous shows come from the window system, such as a restore from minimised; only shows
    // the program makes read the adapters again.
    if (!event->spontaneous())
        FormActivate();
}

void TfmNetInfo::FormActivate() {
    ui_->mmInfo->clear();
    // The size is applied again while the user's choice of expansion is kept.
    InfoButtonShow();
    ListAdapters();
}

void TfmNetInfo::ListAdapters() {
    ui_->edRouter->clear();
    ui_->ed_mip->clear();
    ui_->ed_netmask->clear();
    // The source is called on every listing, so each showing reflects the adapters as they are
    // now.
    const velna::AdapterListing listing = velna::ListAdapters(source_());
    ui_->ed_mip->setText(fromUtf8(listing.myIp));
    ui_->ed_netmask->setText(fromUtf8(listing.netmask));
    ui_->edRouter->setText(fromUtf8(listing.router));
    for (const std::string& line : listing.lines)
        ui_->mmInfo->appendPlainText(fromUtf8(line));
}
