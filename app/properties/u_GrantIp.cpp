#include "app/properties/u_GrantIp.h"

#include "app/fields/exit_check.h"
#include "app/fields/field_events.h"
#include "core/properties/property_state.h"
#include "core/records/text_helpers.h"
#include "platform/dialogs.h"
#include "ui_u_GrantIp.h"

namespace {

const QString AddressError = FieldText(velna::kEntryAddressMessage);
const QString SizeError = FieldText(velna::kGrantSizeMessage);

bool addressParses(const QString& text) {
    return velna::ParseIpLenient(FieldBytes(text)) == velna::IpValid;
}

} // namespace

TfmGrantIp::TfmGrantIp(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TfmGrantIp>()) {
    ui->setupUi(this);
    auto* exits = new ExitChecks(this);
    exits->onExit(ui->ed_ip, [this] { return ed_ipExit(); });
    auto* digits = new DigitKeyFilter(this, true);
    digits->watch(ui->ed_size);
    connect(ui->BitBtn1, &QPushButton::clicked, this, &TfmGrantIp::BitBtn1Click);
    connect(ui->BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

TfmGrantIp::~TfmGrantIp() = default;

QLineEdit* TfmGrantIp::ed_ip() const {
    return ui->ed_ip;
}
QLineEdit* TfmGrantIp::ed_size() const {
    return ui->ed_size;
}

bool TfmGrantIp::ed_ipExit() {
    if (addressParses(ui->ed_ip->text()))
        return true;
    velna::platform::dialogs().plain(AddressError);
    return false;
}

void TfmGrantIp::BitBtn1Click() {
    // The exit check does not run when OK is pressed with the focus still in the field, and
    // the record keeps the size in one byte: refuse what cannot be stored instead of keeping
    // a wrong address or the low byte of the size.
    if (!addressParses(ui->ed_ip->text())) {
        velna::platform::dialogs().plain(AddressError);
        ui->ed_ip->setFocus();
        return;
    }
    // The table reads the size as its leading digits, so only a text of digits alone (a
    // pasted "+5" or " 5" would be read as 0) is taken.
    const std::string sizeText = FieldBytes(ui->ed_size->text());
    const int size = velna::IsAllDigits(sizeText) ? ui->ed_size->text().toInt() : 0;
    if (size < 1 || size > 255) {
        velna::platform::dialogs().plain(SizeError);
        ui->ed_size->setFocus();
        return;
    }
    accept();
}
