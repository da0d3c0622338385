#include "app/properties/port_map.h"

#include "app/fields/exit_check.h"
#include "app/fields/field_events.h"
#include "core/properties/field_checks.h"
#include "core/properties/property_state.h"
#include "core/properties/property_tables.h"
#include "core/records/text_helpers.h"
#include "platform/dialogs.h"
#include "ui_port_map.h"

#include <optional>

namespace {

using velna::platform::dialogs;

const QString LocalRangeError = QStringLiteral("Valid Range: 1~254");
const QString RemoteRangeError = QStringLiteral("Valid Range: 0~254");
const QString SizeError = QStringLiteral("Valid size: 1~254");
const QString AddressError = QStringLiteral("IP error: Usage: X.X.X.X , X=0~255");
const QString PortError = QStringLiteral("Invalid port number !!");
const QString PortRangeError = QStringLiteral("Port Number should < 65536");
const QString GroupError = QStringLiteral("Group over-rang ! Local & Remote <= 254");

// The field's whole text as a number; the conversion error is shown when it is none.
std::optional<long long> numberOf(const QLineEdit* field) {
    long long value = 0;
    if (velna::ParseWholeNumber(FieldBytes(field->text()), value))
        return value;
    dialogs().error(QString::fromStdString(velna::NotAnIntegerMessage(FieldBytes(field->text()))));
    return std::nullopt;
}

bool isReservedPort(long long port) {
    return port == 111 || port == 9999 || port == 1024 || port == 1000;
}

} // namespace

TfmPortMap::TfmPortMap(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TfmPortMap>()) {
    ui->setupUi(this);
    auto* exits = new ExitChecks(this);
    exits->onExit(ui->ed_ost, [this] { return ed_ostExit(ui->ed_ost); });
    exits->onExit(ui->ed_mst, [this] { return ed_ostExit(ui->ed_mst); });
    exits->onExit(ui->ed_mip, [this] { return ed_mipExit(); });
    exits->onExit(ui->ed_size, [this] { return ed_sizeExit(); });
    exits->onExit(ui->ed_port, [this] { return ed_portExit(); });
    auto* digits = new DigitKeyFilter(this, true);
    digits->watch(ui->ed_ost);
    digits->watch(ui->ed_mst);
    digits->watch(ui->ed_size);
    connect(ui->BitBtn1, &QPushButton::clicked, this, &TfmPortMap::BitBtn1Click);
    connect(ui->BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

TfmPortMap::~TfmPortMap() = default;

QLineEdit* TfmPortMap::ed_ost() const {
    return ui->ed_ost;
}
QLineEdit* TfmPortMap::ed_mst() const {
    return ui->ed_mst;
}
QLineEdit* TfmPortMap::ed_mip() const {
    return ui->ed_mip;
}
QLineEdit* TfmPortMap::ed_port() const {
    return ui->ed_port;
}
QLineEdit* TfmPortMap::ed_size() const {
    return ui->ed_size;
}

void TfmPortMap::SetMode(int mode) {
    if (mode < 0 || mode > 2)
        return;
    mode_ = mode;
    const bool stations = mode == 0 || mode == 2;
    ui->lb_local_station->setVisible(stations);
    ui->ed_ost->setVisible(stations);
    ui->lb_group_size->setVisible(stations);
    ui->ed_size->setVisible(stations);
    ui->lb_remote_station->setVisible(mode == 0);
    ui->ed_mst->setVisible(mode == 0);
}

bool TfmPortMap::ed_ostExit(QLineEdit* sender) {
    const auto value = numberOf(sender);
    if (!value)
        return true; // the conversion error ends the check where it is
    if (sender->property("Tag").toInt() == 0) {
        if (*value < 1 || *value > 254) {
            dialogs().plain(LocalRangeError);
            return false;
        }
    } else if (*value > 254 || *value < 0) {
        dialogs().plain(RemoteRangeError);
        return false;
    }
    return true;
}

bool TfmPortMap::ed_mipExit() {
    if (velna::ParseIpLenient(FieldBytes(ui->ed_mip->text())) == velna::IpValid)
        return true;
    dialogs().plain(AddressError);
    return false;
}

bool TfmPortMap::ed_sizeExit() {
    const auto value = numberOf(ui->ed_size);
    if (value && (*value < 1 || *value > 254))
        dialogs().plain(SizeError);
    return true; // the focus goes where the user moved it
}

bool TfmPortMap::ed_portExit() {
    const auto value = numberOf(ui->ed_port);
    if (!value)
        return true;
    if (isReservedPort(*value)) {
        dialogs().box(PortError);
        return false;
    }
    if (!velna::IsPortInRange(*value)) {
        dialogs().plain(PortRangeError);
        return false;
    }
    return true;
}

// The exit checks do not run for a field that still has the focus when OK is pressed, and the
// entry keeps stations and size in one byte and the port in 16 bits: every visible field is
// checked again here, so nothing is stored as its low bits. A hidden field is not looked at:
// the user could neither see its message nor mend it.
bool TfmPortMap::fieldsStorable() {
    const auto fail = [](QLineEdit* field, const QString& text, bool box = false) {
        if (box)
            dialogs().box(text);
        else
            dialogs().plain(text);
        field->setFocus();
        return false;
    };
    // A field the mode shows, within lo..hi; one it hides is passed by.
    const auto shownInRange = [&fail](QLineEdit* field, bool shown, long long lo, long long hi,
                                      const QString& message, long long& value) {
        if (!shown)
            return true;
        const auto number = numberOf(field);
        if (!number)
            return false;
        if (*number < lo || *number > hi)
            return fail(field, message);
        value = *number;
        return true;
    };
    long long local = 0;
    long long remote = 0;
    long long size = 0;
    if (!shownInRange(ui->ed_ost, stationsShown(), 1, 254, LocalRangeError, local) ||
        !shownInRange(ui->ed_mst, remoteStationShown(), 0, 254, RemoteRangeError, remote))
        return false;
    if (velna::ParseIpLenient(FieldBytes(ui->ed_mip->text())) != velna::IpValid)
        return fail(ui->ed_mip, AddressError);
    if (!shownInRange(ui->ed_size, stationsShown(), 1, 254, SizeError, size))
        return false;
    const auto port = numberOf(ui->ed_port);
    if (!port)
        return false;
    if (isReservedPort(*port))
        return fail(ui->ed_port, PortError, true);
    if (!velna::IsPortInRange(*port))
        return fail(ui->ed_port, PortRangeError);
    // Without the station fields there is no group the user could set beyond station 254.
    if (stationsShown() &&
        !velna::IsGroupRangeValid(int(local), int(remote), int(size), groupMode_))
        return fail(ui->ed_size, GroupError);
    return true;
}

velna::PortMapValues TfmPortMap::entryValues() const {
    const auto number = [](const QLineEdit* field, bool shown, int fallback) {
        long long value = 0;
        const bool converts = velna::ParseWholeNumber(FieldBytes(field->text()), value);
        if (shown)
            return int(value); // checked on OK
        return converts && value >= 0 && value <= 255 ? int(value) : fallback;
    };
    velna::PortMapValues values;
    values.local = number(ui->ed_ost, stationsShown(), 1);
    values.remote = number(ui->ed_mst, remoteStationShown(), 0);
    values.size = number(ui->ed_size, stationsShown(), 1);
    values.remoteIp = FieldBytes(ui->ed_mip->text());
    values.port = number(ui->ed_port, true, 0);
    return values;
}

void TfmPortMap::BitBtn1Click() {
    if (fieldsStorable())
        accept();
}
