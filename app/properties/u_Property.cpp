#include "app/properties/u_Property.h"

#include "app/fields/exit_check.h"
#include "app/properties/port_map.h"
#include "app/properties/u_GrantIp.h"
#include "core/properties/field_checks.h"
#include "core/properties/property_tables.h"
#include "core/records/model_code.h"
#include "core/records/module_table.h"
#include "core/records/text_helpers.h"
#include "datagrid/tndatagrid.h"
#include "platform/dialogs.h"
#include "ui_u_Property.h"

#include <QMenu>
#include <QStyle>
#include <QTabBar>
#include <algorithm>
#include <optional>

namespace {

using velna::platform::dialogs;

using velna::LKRGN;
using velna::TRN;
using velna::TRNQ;
using velna::TRNQW;
using velna::TRNW;
using velna::TV7NQ;
using velna::TVN;
using velna::TVNQ;

const QString ModbusBeforeV15 =
    QStringLiteral("Modbus protocol not supported for Firmware version comes before V1.5 !");
const QString PortRangeError = QStringLiteral("Port Number should < 65536");
const QString AddressError = QStringLiteral("IP error: X.X.X.X X = 0~255");
const QString LocalDuplicate = QStringLiteral("Local station duplicate");

// Row 0 of each grid is its title row; entry k is row k + 1. The current row is the first
// entry row until the user selects one.
using velna::datagrid::TNDataGrid;
int gridRow(const TNDataGrid* grid) {
    return std::max(1, grid->Row());
}
struct ColumnLook {
    const char* title;
    int width;
    bool whiteCells;
};
void setUpGrid(TNDataGrid* grid, std::initializer_list<ColumnLook> columns, int rows,
               const QColor& titleColor, velna::datagrid::StringGrid::TGridOptions extra) {
    using velna::datagrid::StringGrid;
    grid->Columns().Clear();
    for (const ColumnLook& look : columns) {
        velna::datagrid::TColumn& column = grid->Columns().Add();
        column.Title().SetCaption(QLatin1String(look.title));
        column.Title().SetAlignment(velna::datagrid::taCenter);
        column.Title().Font().SetColor(titleColor);
        column.SetAlignment(velna::datagrid::taCenter);
        if (look.whiteCells) {
            column.SetColor(Qt::white);
            column.Font().SetColor(Qt::black);
        }
    }
    grid->SetFixedCols(0);
    grid->SetRowCount(rows);
    grid->SetFixedRows(1);
    grid->SetDefaultRowHeight(20);
    int c = 0;
    for (const ColumnLook& look : columns)
        grid->SetColWidths(c++, look.width);
    grid->SetOptions(StringGrid::goFixedVertLine | StringGrid::goFixedHorzLine |
                     StringGrid::goVertLine | StringGrid::goHorzLine | extra);
    grid->SetScrollBars(StringGrid::ssVertical);
}

// A size text's value: its leading decimal number, 0 when it has none.
int leadingNumber(const QString& text) {
    int value = 0;
    for (const QChar ch : text) {
        if (ch < QChar('0') || ch > QChar('9'))
            break;
        value = value * 10 + (ch.unicode() - '0');
        if (value > 100000)
            break;
    }
    return value;
}

velna::Ipv4Address parseAddress(const QString& text, velna::Ipv4Address start = {}) {
    velna::ParseIpLenient(FieldBytes(text), start);
    return start;
}

// What a module that answered in the basic layout shows in its extended-only fields: the
// dialog's own defaults, never bytes left in the table by another module.
velna::ExtendedModuleRecord blankExtendedRecord() {
    velna::ExtendedModuleRecord blank;
    blank.setAliasPort(500);
    blank.setAliasModbusPort(velna::ExtendedModuleRecord::DefaultModbusPort);
    blank.setNtpEnabled(false);
    blank.setTimeZoneCode(20);
    return blank;
}

QWidget* pageOf(QTabWidget* tabs, QWidget* field) {
    for (QWidget* w = field; w; w = w->parentWidget())
        if (tabs->indexOf(w) >= 0)
            return w;
    return nullptr;
}

} // namespace

TfmProperty::TfmProperty(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfmProperty>()),
      modalRunner([](QDialog& dialog) { return dialog.exec(); }) {
    ui->setupUi(this);
    // Six captions in 547 pixels: narrower tab padding keeps every tab in view without
    // scroll arrows.
    ui->pc1->tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 4px 6px; }"));
    ui->sbFirmwareUpdate->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    connect(ui->sbFirmwareUpdate, &QAbstractButton::clicked, this,
            &TfmProperty::sbFirmwareUpdateClick);
    // Configuration files have no windows in this version: their buttons show where the
    // layout puts them, greyed.
    for (QAbstractButton* unbuilt :
         std::initializer_list<QAbstractButton*>{ui->btImport, ui->btExport}) {
        unbuilt->setEnabled(false);
        unbuilt->setToolTip(QStringLiteral("Not available in this version"));
    }
    fmPortMap = new TfmPortMap(this);
    fmGrantIp = new TfmGrantIp(this);

    using velna::datagrid::StringGrid;
    setUpGrid(ui->grid2, {{"Base IP Address", 138, true}, {"size", 113, true}}, 8, Qt::black,
              StringGrid::goColSizing | StringGrid::goRowSelect);
    const QColor maroon(0x80, 0x00, 0x00);
    setUpGrid(ui->grid3,
              {{"Station #", 80, true},
               {"IP Address", 153, true},
               {"Station #", 84, true},
               {"Port #", 71, false}},
              8, maroon, StringGrid::goRowSelect);
    // The header band above grid3: only its title row shows, and nothing reads its cells.
    setUpGrid(ui->NDataGrid2, {{"Local", 80, true}, {"Remote", 310, true}}, 2, maroon, {});
    ui->NDataGrid2->SetScrollBars(StringGrid::ssNone);
    ui->NDataGrid2->setFocusPolicy(Qt::NoFocus);

    PopupMenu1 = new QMenu(this);
    pm_add = PopupMenu1->addAction(QStringLiteral("Add"));
    pm_del = PopupMenu1->addAction(QStringLiteral("Del"));
    pm_edit = PopupMenu1->addAction(QStringLiteral("Edit"));
    pm_clear = PopupMenu1->addAction(QStringLiteral("Clear"));
    PopupMenu2 = new QMenu(this);
    Add1 = PopupMenu2->addAction(QStringLiteral("Add"));
    Del1 = PopupMenu2->addAction(QStringLiteral("Del"));
    Edit1 = PopupMenu2->addAction(QStringLiteral("Edit"));
    connect(pm_add, &QAction::triggered, this, &TfmProperty::pm_addClick);
    connect(pm_del, &QAction::triggered, this, &TfmProperty::pm_delClick);
    connect(pm_edit, &QAction::triggered, this, &TfmProperty::pm_editClick);
    connect(pm_clear, &QAction::triggered, this, &TfmProperty::pm_clearClick);
    connect(Add1, &QAction::triggered, this, &TfmProperty::Add1Click);
    connect(Del1, &QAction::triggered, this, &TfmProperty::Del1Click);
    connect(Edit1, &QAction::triggered, this, &TfmProperty::Edit1Click);
    connect(PopupMenu1, &QMenu::aboutToShow, this, &TfmProperty::PopupMenu1Popup);
    connect(PopupMenu2, &QMenu::aboutToShow, this, &TfmProperty::PopupMenu2Popup);
    ui->grid2->SetPopupMenu(PopupMenu2);
    ui->grid3->SetPopupMenu(PopupMenu1);
    connect(ui->grid2, &TNDataGrid::dblClick, this, &TfmProperty::Edit1Click);
    connect(ui->grid3, &TNDataGrid::dblClick, this, &TfmProperty::pm_editClick);

    connect(ui->cb_op, &QComboBox::activated, this, &TfmProperty::cb_opChange);
    connect(ui->cb_protocol, &QComboBox::activated, this, &TfmProperty::cb_protocolChange);
    connect(ui->cbPort2Mode, &QComboBox::activated, this, &TfmProperty::cbPort2ModeChange);
    connect(ui->cbPort4Mode, &QComboBox::activated, this, &TfmProperty::cbPort4ModeChange);
    connect(ui->cbGroupMode, &QComboBox::activated, this, &TfmProperty::cbGroupModeChange);
    connect(ui->cbIpAssignMode, &QComboBox::activated, this, &TfmProperty::cbIpAssignModeChange);

    connect(ui->btOk, &QPushButton::clicked, this, [this] {
        // Enter confirms without the focus leaving the field being edited: leave it here, so
        // that its own check runs; a refusal puts the focus back and the dialog stays open.
        if (QWidget* editing = focusWidget(); editing != nullptr && editing != ui->btOk) {
            ui->btOk->setFocus(Qt::OtherFocusReason);
            if (focusWidget() != ui->btOk)
                return;
        }
        if (CheckStorableFields())
            accept();
    });
    connect(ui->btCancel, &QPushButton::clicked, this, &QDialog::reject);

    FormCreate();
}

TfmProperty::~TfmProperty() = default;

void TfmProperty::sbFirmwareUpdateClick() {
    // Nothing is stored or written for a module whose firmware was being changed.
    if (firmwareUpdate && firmwareUpdate(*this))
        reject();
}

void TfmProperty::FormCreate() {
    ui->cbTimeZone->clear();
    for (const velna::TimeZoneRow& row : velna::TimeZoneTable)
        ui->cbTimeZone->addItem(QStringLiteral("GMT%1").arg(QLatin1String(row.text)));
    ui->cbTimeZone->setCurrentIndex(-1);
}

int TfmProperty::modelIndex() const {
    return velna::GetModelIndex(static_cast<velna::ModelCode>(dialogModelCode));
}
bool TfmProperty::newGeneration() const {
    return velna::IsNewGenerationModel(static_cast<velna::ModelCode>(dialogModelCode));
}

void TfmProperty::showPage(QWidget* page, bool shown) {
    ui->pc1->setTabVisible(ui->pc1->indexOf(page), shown);
}

void TfmProperty::FillBaudLists(int extended, int version) {
    ui->cb_baud->clear();
    ui->cbPort4Baud->clear();
    for (int i = 0; i < 3; ++i) {
        ui->cb_baud->addItem(QLatin1String(velna::BaudRateTable[i]));
        ui->cbPort4Baud->addItem(QLatin1String(velna::BaudRateTable[i]));
    }
    ui->cb_baud->setCurrentIndex(-1);
    ui->cbPort4Baud->setCurrentIndex(-1);
    if (extended != 1)
        return;
    for (int i = 3; i < 5; ++i) {
        ui->cb_baud->addItem(QLatin1String(velna::BaudRateTable[i]));
        ui->cbPort4Baud->addItem(QLatin1String(velna::BaudRateTable[i]));
    }
    if (version < 50) {
        ui->cb_baud->addItem(QLatin1String(velna::BaudRateTable[5]));
    } else {
        ui->cbPort4Baud->addItem(QLatin1String(velna::BaudRateTable[5]));
        ui->cbPort4Baud->addItem(QLatin1String(velna::BaudRateTable[6]));
    }
    ui->cb_baud->setCurrentIndex(-1);
    ui->cbPort4Baud->setCurrentIndex(-1);
}

void TfmProperty::SetProtocolItems() {
    const int m = modelIndex();
    if (dialogModelCode >= 40 && dialogModelCode <= 109) {
        if (ui->cb_protocol->count() == 2)
            ui->cb_protocol->addItem(QStringLiteral("Orvek+ModBus"));
    } else if (ui->cb_protocol->count() == 3) {
        ui->cb_protocol->removeItem(2);
    }
    const bool narrow = m == TVN || m == TVNQ;
    ui->lb_misc->setVisible(!narrow);
    ui->gb_orvek->resize(narrow ? 193 : 401, ui->gb_orvek->height());
}

// Every state that the model's layout decides, back to the window's own starting point, so
// that nothing of the module loaded before shows.
void TfmProperty::resetLayout() {
    for (QWidget* page : {ui->tab_general, ui->tab_password, ui->tc_ac, ui->tc_map, ui->tb_misc,
                          ui->tsCallOutServer})
        showPage(page, true);
    ui->cb_protocol->setEnabled(true);
    ui->cb_protocol->setCurrentIndex(0);
    ui->cb_baud->setEnabled(true);
    ui->lbPort->show();
    ui->tovan_text->show();
    ui->modbus_text->hide();
    ui->bt_advance->show();
    ui->gb_orvek->show();
    ui->gb_modbus->show();
    ui->gb_modbus->setTitle(QStringLiteral(" Modbus Protocol  "));
    ui->lb_second_port_mbus->show();
    ui->st_second_port_mbus->show();
    ui->gbHttp->show();
    ui->gbNTP->show();
    ui->gbSmtp->show();
    ui->gbSVC->show();
    ui->gbDns->show();
    ui->lbGroup->show();
    ui->cbGroupMode->show();
    ui->cbGroupMode->setEnabled(true);
    ui->edPort1Mode->setEnabled(false);
    ui->edPort1Mode->setText(QStringLiteral("Orvek Server"));
}

bool TfmProperty::LoadModuleIntoDialog(velna::ModuleTable& table, int index) {
    if (index < 0 || index >= table.moduleCount)
        return false;
    const bool extended = table.isExtended[index] == 1;
    velna::ExtendedModuleRecord blank = blankExtendedRecord();
    velna::ExtendedModuleRecord& E = extended ? table.extendedRecords[index] : blank;
    const velna::ModuleRecord& record = table.moduleRecords[index];
    const std::uint8_t F = record.modeFlags();
    const int C = record.modelCode();
    const bool client = F & velna::ModeFlags::ClientMode;

    // 1. The online frame.
    ui->btOk->show();
    ui->btCancel->show();
    ui->btExit->hide();
    ui->btNew->hide();
    ui->btSave->hide();
    ui->lbFirmware->setText(QStringLiteral("Firmware Version:"));
    ui->st_ver->show();
    ui->cbType->hide();
    ui->sbFirmwareUpdate->hide();
    resetLayout();

    // 2, 3.
    FillBaudLists(table.isExtended[index], table.extensionVersions[index]);
    dialogExtended = extended;
    dialogExtensionVersion = extended ? table.extensionVersions[index] : 0;
    ui->ed_alias_port->setText(QString::number(E.aliasPort()));
    ui->ed_alias_mbus_port->setText(QString::number(E.aliasModbusPort()));

    // 4, 5. A grant count above the table's 10 entries is read as 10.
    dialogRecord = record;
    dialogGrantCount = std::min<int>(record.grantCount(), velna::GrantTableSize);
    dialogRemotePorts.fill(velna::ExtendedModuleRecord::DefaultRemotePort);
    if (client) {
        dialogPortMapCount = record.portMapCount();
        dialogTransactionDelay = 0;
        dialogMessageTimeout = 30;
        for (int i = 0; i < dialogPortMapCount; ++i)
            dialogRemotePorts[i] = dialogExtensionVersion >= 11
                                       ? E.remotePort(i)
                                       : velna::ExtendedModuleRecord::DefaultRemotePort;
    } else {
        dialogPortMapCount = 0;
        dialogTransactionDelay = record.transactionDelay();
        dialogMessageTimeout = record.messageTimeout();
    }

    // 6, 7.
    dialogModelCode = C;
    const int m = modelIndex();
    const bool newGen = newGeneration();
    ui->cbPort2Mode->clear();
    ui->cbPort2Mode->addItem(QStringLiteral("Orvek Client"));
    ui->cbPort2Mode->addItem(QStringLiteral("Modbus Server"));
    if (m != TRNW)
        ui->cbPort2Mode->addItem(QStringLiteral("Modbus Client"));
    if (newGen && m != TRNW) {
        ui->cbPort2Mode->addItem(QStringLiteral("User Server"));
        ui->cbPort2Mode->addItem(QStringLiteral("User client"));
        if (userClientsEnabled)
            ui->cbPort2Mode->addItem(QStringLiteral("User clients"));
    }
    ui->cbPort2Mode->setCurrentIndex(-1);

    // 8.
    if (m < 0) {
        dialogs().titled(QStringLiteral("Warn"), QStringLiteral("Invalid module detected."));
        reject();
        return false;
    }

    // 9.
    const bool tv7nq = m == TV7NQ;
    ui->cbPort4Mode->setVisible(tv7nq);
    ui->cbPort4Baud->setVisible(tv7nq);
    ui->edPort1Mode->setVisible(!tv7nq);
    ui->cbPort2Mode->setVisible(!tv7nq);
    if (m == TVNQ) {
        ui->lbPort1Mode->setText(QStringLiteral("Port3:"));
        ui->lbPort2Mode->setText(QStringLiteral("Port4:"));
    } else if (tv7nq) {
        ui->lbPort1Mode->setText(QStringLiteral("Baud:"));
        const int baud = E.port4BaudIndex();
        ui->cbPort4Baud->setCurrentIndex(baud < ui->cbPort4Baud->count() ? baud : -1);
        ui->cbPort4Mode->clear();
        ui->cbPort4Mode->addItem(QStringLiteral("Orvek Server"));
        ui->cbPort4Mode->addItem(QStringLiteral("Modbus Server"));
        ui->cbPort4Mode->setCurrentIndex(-1);
        ui->lbPort2Mode->setText(QStringLiteral("Port4:"));
    } else {
        ui->lbPort1Mode->setText(QStringLiteral("Port1:"));
        ui->lbPort2Mode->setText(QStringLiteral("Port2:"));
    }

    // 10, 11.
    ui->st_ver->setText(QString::fromStdString(velna::FormatModelVersion(velna::ModelCode(C))));
    SetProtocolItems();

    // 12, 13.
    ui->ed_ip->setText(QString::fromStdString(velna::FormatIp(record.ipAddress())));
    ui->ed_mask->setText(QString::fromStdString(velna::FormatIp(record.subnetMask())));
    ui->ed_gate->setText(QString::fromStdString(velna::FormatIp(record.gateway())));
    ui->ed_host->setText(FieldText(record.hostName()));
    ui->ed_comment->setText(FieldText(record.comment()));
    ui->ed_hwid->setText(m == TRNW ? FieldText(E.hardwareId()) : QString());
    ui->ed_hwid->setEnabled(false);
    ui->Label13->setVisible(m == TRNW);
    ui->ed_hwid->setVisible(m == TRNW);

    // 14 .. 16.
    ui->cb_remote->setChecked(F & velna::ModeFlags::RemoteConfig);
    ui->cbRemoteWebAccess->setChecked(F & velna::ModeFlags::RemoteWeb);
    ui->cb_op->setCurrentIndex(client ? 1 : 0);
    const int baud = F & velna::ModeFlags::BaudIndexMask;
    ui->cb_baud->setCurrentIndex(baud < ui->cb_baud->count() ? baud : 0);

    // 17. Values of the extended record; the few repairs go into the kept record at once.
    velna::StoreFixedFieldText(E.smtpLoginName(), dialogSmtpLoginName);
    velna::StoreFixedFieldText(E.smtpPassword(), dialogSmtpPassword);
    if (m == TRNQ || m == TVNQ || tv7nq) {
        ui->ed_alias_http_port->setText(QString::number(E.httpPort()));
        ui->edSmtpPort->setText(QString::number(E.smtpPort()));
        E.bytes[velna::ExtendedModuleRecord::OffSmtpServer + 39] = 0;
        ui->edSMTPUrl->setText(FieldText(E.smtpServer()));
        E.bytes[velna::ExtendedModuleRecord::OffNtpServer + 38] = 0;
        ui->edNTPUrl->setText(FieldText(E.ntpServer()));
        const int row = velna::GetZoneRow(E.timeZoneCode(), F & velna::ModeFlags::HalfHourZone);
        ui->cbTimeZone->setCurrentIndex(row >= 0 && row < velna::TimeZoneRowCount ? row : -1);
        const bool ntp = E.ntpEnabled();
        ui->cbEnableNTP->setChecked(ntp);
        ui->edNTPUrl->setEnabled(ntp);
    }
    if (newGen) {
        if (E.bytes[velna::ExtendedModuleRecord::OffIpAssignMode] > 2)
            E.setIpAssignMode(0);
        ui->cbIpAssignMode->setCurrentIndex(E.ipAssignMode());
        ui->edSVCPort->setText(QString::number(E.callbackPort()));
        E.bytes[velna::ExtendedModuleRecord::OffCallbackServer + 39] = 0;
        ui->edSVCUrl->setText(FieldText(E.callbackServer()));
        ui->edDNSIp0->setText(QString::fromStdString(velna::FormatIp(E.primaryDns())));
        ui->edDNSIp1->setText(QString::fromStdString(velna::FormatIp(E.secondaryDns())));
    } else {
        ui->cbIpAssignMode->setCurrentIndex(0);
    }

    // 18.
    if (m == LKRGN || m == TVN) {
        ui->cb_protocol->setCurrentIndex((F & velna::ModeFlags::Modbus) && !client ? 1 : 0);
    } else if (m == TRN) {
        ui->cb_protocol->setCurrentIndex(client ? 0 : 2);
    } else if (tv7nq) {
        ui->cbPort4Mode->setCurrentIndex(velna::Port4ModePosition(F));
    } else {
        const int position = velna::Port2ModePosition(F);
        ui->cbPort2Mode->setCurrentIndex(position < ui->cbPort2Mode->count() ? position : -1);
    }

    // 19 .. 21.
    ui->sbFirmwareUpdate->setVisible(newGen);
    dialogMac = record.macAddress();
    dialogPassword = record.password();
    ui->pc1->setCurrentWidget(ui->tab_general);
    ui->cbGroupMode->setCurrentIndex(
        velna::SupportsGroupMode(velna::ModelCode(C)) && (F & velna::ModeFlags::GroupByIp) ? 1 : 0);

    // The states the model decides on its own.
    const bool oldModel = !newGen;
    ui->btImport->setVisible(m != LKRGN);
    ui->btExport->setVisible(m != LKRGN);
    showPage(ui->tb_misc, m != LKRGN);
    showPage(ui->tsCallOutServer, m == TRNQW || m == TRNQ || m == TVNQ || tv7nq);
    ui->lbIpAssign->setVisible(newGen);
    ui->cbIpAssignMode->setVisible(newGen);
    ui->cbRemoteWebAccess->setVisible(m == TRNQ || m == TVNQ || tv7nq);
    for (QWidget* w :
         {static_cast<QWidget*>(ui->lbOpMode), static_cast<QWidget*>(ui->cb_op),
          static_cast<QWidget*>(ui->lbProtocol), static_cast<QWidget*>(ui->cb_protocol)})
        w->setVisible(oldModel);
    ui->gbOperationMode->setVisible(newGen);
    ui->lbBaud->setVisible(m == LKRGN || m == TVN);
    ui->cb_baud->setVisible(m == LKRGN || m == TVN);
    ui->lbPort->setText(m == LKRGN || m == TVN ? QStringLiteral("(Port4)")
                                               : QStringLiteral("(Port2)"));
    ui->gbHttp->setVisible(m == TRNQ || m == TVNQ || tv7nq);
    ui->gbNTP->setVisible(m != TRNQW);
    ui->gbSmtp->setVisible(m != TRNQW);

    // 22. The mode logic, as for a user's choice of the loaded values.
    SetPortMapDialogMode(0);
    cb_opChange();
    if (newGen) {
        if (tv7nq && !client)
            cbPort4ModeChange();
        else
            UpdateProtocolGroupForPortMode();
    }
    cbIpAssignModeChange();
    RefreshGrantGrid();
    RefreshPortMapGrid();
    return true;
}

int TfmProperty::port2Mode() const {
    return newGeneration() && modelIndex() != TV7NQ ? ui->cbPort2Mode->currentIndex() : -1;
}

void TfmProperty::refuseModbusBeforeV15() {
    dialogs().information(ModbusBeforeV15);
    ui->cb_protocol->setCurrentIndex(0);
}

void TfmProperty::showOrvekGroupOnly(bool withParity) {
    ui->gb_orvek->show();
    if (withParity)
        ui->tovan_text->show();
}

void TfmProperty::cb_opChange() {
    const int m = modelIndex();
    const int op = ui->cb_op->currentIndex();
    if (op == 0) {
        ui->lbPort->hide();
        dialogPortMapCount = 0;
        showPage(ui->tc_ac, true);
        showPage(ui->tc_map, false);
        ui->bt_advance->setVisible(dialogModelCode < 40);
        if (m == TVN) {
            ui->cb_protocol->setEnabled(true);
            ui->lbPort->show();
        } else if (m == TRN) {
            ui->cb_protocol->setEnabled(false);
            ui->cb_protocol->setCurrentIndex(2);
        }
        ui->cb_baud->setEnabled(true);
        cb_protocolChange();
        RefreshGrantGrid();
    } else if (op == 1) {
        ui->lbPort->show();
        showPage(ui->tc_ac, true);
        showPage(ui->tc_map, true);
        ui->bt_advance->hide();
        ui->tovan_text->setVisible(dialogModelCode < 40);
        if (m == TRN || m == TVN) {
            ui->modbus_text->hide();
            ui->tovan_text->hide();
            ui->cb_protocol->setCurrentIndex(0);
            ui->cb_protocol->setEnabled(false);
            cb_protocolChange();
        } else {
            ui->cb_protocol->setEnabled(true);
        }
        if (newGeneration()) {
            ui->tovan_text->hide();
            ui->modbus_text->hide();
        }
        // Newer firmware fixes the serial speed in client mode.
        ui->cb_baud->setEnabled(dialogExtensionVersion < 50);
        RefreshGrantGrid();
        RefreshPortMapGrid();
    }
}

void TfmProperty::cb_protocolChange() {
    const int m = modelIndex();
    if (ui->cb_protocol->currentIndex() < 0)
        ui->cb_protocol->setCurrentIndex(0);
    showPage(ui->tb_misc, dialogModelCode >= 20);
    if (newGeneration() && ui->cb_protocol->currentIndex() == 1)
        ui->cb_protocol->setCurrentIndex(2);
    if (m == TV7NQ)
        return;
    ui->tovan_text->hide();
    ui->modbus_text->hide();
    ui->gb_modbus->hide();
    ui->gb_orvek->hide();
    int protocol = ui->cb_protocol->currentIndex();
    if (protocol != 0 && dialogModelCode < 15) {
        refuseModbusBeforeV15();
        protocol = 0;
    }
    if (protocol == 0) {
        if (m != TVN && m != TRN)
            ui->gb_modbus->show();
        showOrvekGroupOnly(dialogModelCode < 40);
    } else if (m == TVN) {
        ui->modbus_text->show();
        ui->gb_modbus->show();
    } else {
        ui->gb_orvek->show();
        ui->gb_modbus->show();
    }
}

void TfmProperty::UpdateProtocolGroupForPortMode() {
    const bool newGen = newGeneration();
    const int mode = ui->cbPort2Mode->currentIndex();
    if (newGen && modelIndex() != TV7NQ && mode == velna::UserServer) {
        ui->gb_modbus->show();
        ui->gb_modbus->setTitle(QStringLiteral("User Protocol"));
        ui->lb_second_port_mbus->hide();
        ui->st_second_port_mbus->hide();
        return;
    }
    if (newGen && modelIndex() != TV7NQ &&
        (mode == velna::UserClient || mode == velna::UserClients)) {
        ui->gb_modbus->hide();
        SetPortMapDialogMode(mode == velna::UserClient ? 1 : 2);
    } else {
        if (modelIndex() == TV7NQ)
            ui->gb_modbus->setVisible(ui->cbPort4Mode->currentIndex() == 1);
        else if (newGen)
            ui->gb_modbus->setVisible(mode != velna::ModbusClient);
        SetPortMapDialogMode(0);
    }
    ui->gb_modbus->setTitle(QStringLiteral("Modbus Protocol"));
    ui->lb_second_port_mbus->show();
    ui->st_second_port_mbus->show();
}

void TfmProperty::cbPort2ModeChange() {
    ui->bt_advance->hide();
    UpdateProtocolGroupForPortMode();
    switch (ui->cbPort2Mode->currentIndex()) {
    case velna::OrvekClient:
        ui->gb_modbus->hide();
        SetPortMapDialogMode(0);
        showPage(ui->tc_ac, true);
        showPage(ui->tc_map, true);
        ui->tovan_text->hide();
        RefreshGrantGrid();
        break;
    case velna::ModbusServer:
        dialogPortMapCount = 0;
        showPage(ui->tc_ac, true);
        showPage(ui->tc_map, false);
        SetPortMapDialogMode(0);
        RefreshGrantGrid();
        break;
    case velna::ModbusClient:
        showPage(ui->tc_ac, true);
        showPage(ui->tc_map, true);
        ui->tovan_text->hide();
        RefreshGrantGrid();
        break;
    case velna::UserServer:
        dialogPortMapCount = 0;
        showPage(ui->tc_ac, true);
        showPage(ui->tc_map, false);
        RefreshGrantGrid();
        break;
    case velna::UserClient:
    case velna::UserClients:
        showPage(ui->tc_ac, true);
        showPage(ui->tc_map, true);
        RefreshGrantGrid();
        break;
    default:
        break;
    }
    RefreshPortMapGrid();
}

void TfmProperty::cbPort4ModeChange() {
    ui->bt_advance->hide();
    UpdateProtocolGroupForPortMode();
    const int mode = ui->cbPort4Mode->currentIndex();
    if (mode == 0 || mode == 1) {
        dialogPortMapCount = 0;
        showPage(ui->tc_ac, true);
        showPage(ui->tc_map, false);
        SetPortMapDialogMode(0);
        const bool modbus = mode == 1;
        ui->gb_orvek->setVisible(!modbus);
        ui->tovan_text->setVisible(!modbus);
        ui->gb_modbus->setVisible(modbus);
        ui->modbus_text->setVisible(modbus);
        RefreshGrantGrid();
    }
    RefreshPortMapGrid();
}

void TfmProperty::cbGroupModeChange() {
    RefreshPortMapGrid();
}

void TfmProperty::cbIpAssignModeChange() {
    const bool staticAddress = ui->cbIpAssignMode->currentIndex() == 0;
    ui->ed_ip->setEnabled(staticAddress);
    ui->ed_mask->setEnabled(staticAddress);
    ui->ed_gate->setEnabled(staticAddress);
}

bool TfmProperty::CheckStorableFields() {
    const auto focus = [this](QLineEdit* field) {
        if (QWidget* page = pageOf(ui->pc1, field))
            ui->pc1->setCurrentWidget(page);
        field->setFocus();
        return false;
    };
    const int m = modelIndex();
    std::vector<QLineEdit*> ports;
    if (dialogExtended) {
        ports = {ui->ed_alias_port, ui->ed_alias_mbus_port};
        if (m == TRNQ || m == TVNQ || m == TV7NQ)
            ports.insert(ports.end(), {ui->ed_alias_http_port, ui->edSVCPort, ui->edSmtpPort});
        else if (m == TRNQW || m == TRNW)
            ports.push_back(ui->edSVCPort);
    }
    for (QLineEdit* field : ports) {
        long long value = 0;
        if (!velna::ParseWholeNumber(FieldBytes(field->text()), value)) {
            dialogs().error(
                QString::fromStdString(velna::NotAnIntegerMessage(FieldBytes(field->text()))));
            return focus(field);
        }
        if (!velna::IsPortInRange(value)) {
            dialogs().plain(PortRangeError);
            return focus(field);
        }
    }
    std::vector<QLineEdit*> addresses{ui->ed_ip, ui->ed_mask, ui->ed_gate};
    if (dialogExtended && newGeneration())
        addresses.insert(addresses.end(), {ui->edDNSIp0, ui->edDNSIp1});
    for (QLineEdit* field : addresses) {
        if (velna::ParseIpLenient(FieldBytes(field->text())) != velna::IpValid) {
            dialogs().plain(AddressError);
            return focus(field);
        }
    }
    return true;
}

bool TfmProperty::StoreDialogIntoModule(velna::ModuleTable& table, int index) {
    if (index < 0 || index >= table.moduleCount || !CheckStorableFields())
        return false;
    const auto port = [](const QLineEdit* field) {
        long long value = 0;
        velna::ParseWholeNumber(FieldBytes(field->text()), value);
        return static_cast<std::uint16_t>(value);
    };
    const int m = modelIndex();
    const bool newGen = newGeneration();
    velna::ExtendedModuleRecord& E = table.extendedRecords[index];

    // 1. The extended record, for the fields each model's page shows.
    if (table.isExtended[index] == 1) {
        E.setAliasPort(port(ui->ed_alias_port));
        E.setAliasModbusPort(port(ui->ed_alias_mbus_port));
        const bool full = m == TRNQ || m == TVNQ || m == TV7NQ;
        if (newGen) {
            if (full)
                E.setHttpPort(port(ui->ed_alias_http_port));
            E.setCallbackPort(port(ui->edSVCPort));
            if (full) {
                E.setSmtpPort(port(ui->edSmtpPort));
                E.setSmtpLoginName(velna::FixedFieldText(dialogSmtpLoginName));
                E.setSmtpPassword(velna::FixedFieldText(dialogSmtpPassword));
                dialogRecord.setSmtpLoginName(velna::FixedFieldText(dialogSmtpLoginName));
                dialogRecord.setSmtpPassword(velna::FixedFieldText(dialogSmtpPassword));
            }
            E.setCallbackServer(FieldBytes(ui->edSVCUrl->text()));
            if (full) {
                E.setSmtpServer(FieldBytes(ui->edSMTPUrl->text()));
                E.setNtpEnabled(ui->cbEnableNTP->isChecked());
                const int row = ui->cbTimeZone->currentIndex();
                if (row >= 0 && row < velna::TimeZoneRowCount)
                    E.setTimeZoneCode(std::uint8_t(velna::GetZoneCode(row)));
                E.setNtpServer(FieldBytes(ui->edNTPUrl->text()));
            }
            E.setPrimaryDns(parseAddress(ui->edDNSIp0->text()));
            E.setSecondaryDns(parseAddress(ui->edDNSIp1->text()));
            if (ui->cbIpAssignMode->currentIndex() >= 0)
                E.setIpAssignMode(std::uint8_t(ui->cbIpAssignMode->currentIndex()));
            if (m == TV7NQ && ui->cbPort4Baud->currentIndex() >= 0)
                E.setPort4BaudIndex(std::uint8_t(ui->cbPort4Baud->currentIndex()));
        }
    }

    // 2. Addresses and texts.
    dialogRecord.setIpAddress(parseAddress(ui->ed_ip->text(), dialogRecord.ipAddress()));
    dialogRecord.setSubnetMask(parseAddress(ui->ed_mask->text(), dialogRecord.subnetMask()));
    dialogRecord.setGateway(parseAddress(ui->ed_gate->text(), dialogRecord.gateway()));
    dialogRecord.setHostName(FieldBytes(ui->ed_host->text()));
    dialogRecord.setComment(FieldBytes(ui->ed_comment->text()));

    // 3, 5. The mode flags, rebuilt from the controls.
    velna::ModeChoices choices;
    choices.newGeneration = newGen;
    choices.tv7nq = m == TV7NQ;
    choices.zoneFromDialog = m == TRNQ || m == TVNQ || m == TV7NQ;
    choices.port2Mode = ui->cbPort2Mode->currentIndex();
    choices.port4Mode = ui->cbPort4Mode->currentIndex();
    choices.groupMode = ui->cbGroupMode->currentIndex();
    // TRN shows no baud list: its baud bits go back as the module sent them (-1 keeps them).
    choices.baud = m == TRN ? -1 : ui->cb_baud->currentIndex();
    choices.operation = ui->cb_op->currentIndex();
    choices.protocol = ui->cb_protocol->currentIndex();
    choices.zoneRow = ui->cbTimeZone->currentIndex();
    choices.remoteConfig = ui->cb_remote->isChecked();
    choices.remoteWebAccess = ui->cbRemoteWebAccess->isChecked();
    dialogRecord.setModeFlags(velna::RebuildModeFlags(choices, dialogRecord.modeFlags()));

    // 4, 6.
    CollectGrantTable();
    dialogRecord.setGrantCount(std::uint8_t(dialogGrantCount));
    const bool client = dialogRecord.isClientMode();
    if (client) {
        dialogRecord.setPortMapCount(std::uint8_t(dialogPortMapCount));
    } else {
        dialogRecord.setTransactionDelay(std::uint8_t(dialogTransactionDelay & 0xFF));
        dialogRecord.setMessageTimeout(std::uint8_t(dialogMessageTimeout & 0xFF));
    }

    // 7, 8.
    table.moduleRecords[index] = dialogRecord;
    if (client)
        for (int i = 0; i < dialogPortMapCount; ++i)
            E.setRemotePort(i, std::uint16_t(dialogRemotePorts[i]));
    return true;
}

void TfmProperty::RefreshGrantGrid() {
    TNDataGrid* grid = ui->grid2;
    const int n = std::clamp(dialogGrantCount, 0, velna::GrantTableSize);
    grid->SetRowCount(n >= 8 ? n + 1 : 8);
    for (int row = 1; row < grid->RowCount(); ++row) {
        grid->SetCells(0, row, QString());
        grid->SetCells(1, row, QString());
    }
    for (int k = 0; k < n; ++k) {
        const velna::GrantEntry entry = dialogRecord.grant(k);
        grid->SetCells(0, k + 1, QString::fromStdString(velna::FormatIp(entry.baseIp)));
        grid->SetCells(1, k + 1, QString::number(entry.groupSize));
    }
}

void TfmProperty::CollectGrantTable() {
    if (dialogRecord.isClientMode())
        dialogRecord.setPortMapCount(std::uint8_t(dialogPortMapCount));
    const int n = std::clamp(dialogGrantCount, 0, velna::GrantTableSize);
    for (int k = 0; k < n; ++k) {
        velna::GrantEntry entry = dialogRecord.grant(k);
        entry.groupSize = std::uint8_t(leadingNumber(ui->grid2->Cells(1, k + 1)));
        entry.baseIp = parseAddress(ui->grid2->Cells(0, k + 1), entry.baseIp);
        dialogRecord.setGrant(k, entry);
    }
    dialogRecord.setGrantCount(std::uint8_t(n));
}

void TfmProperty::PopupMenu2Popup() {
    const int r = gridRow(ui->grid2);
    Del1->setEnabled(r <= dialogGrantCount);
    Edit1->setEnabled(r <= dialogGrantCount);
    Add1->setEnabled(dialogGrantCount < velna::GrantTableSize);
}

bool TfmProperty::runEntryDialog(QDialog& dialog) {
    return modalRunner(dialog) == QDialog::Accepted;
}

void TfmProperty::Add1Click() {
    if (dialogGrantCount >= velna::GrantTableSize)
        return;
    fmGrantIp->ed_size()->setText(QStringLiteral("1"));
    if (!runEntryDialog(*fmGrantIp))
        return;
    const int n = ++dialogGrantCount;
    if (n >= 8)
        ui->grid2->SetRowCount(n + 1);
    ui->grid2->SetCells(1, n, fmGrantIp->ed_size()->text());
    ui->grid2->SetCells(0, n, fmGrantIp->ed_ip()->text());
    velna::GrantEntry entry = dialogRecord.grant(n - 1);
    entry.groupSize = std::uint8_t(leadingNumber(fmGrantIp->ed_size()->text()));
    entry.baseIp = parseAddress(fmGrantIp->ed_ip()->text(), entry.baseIp);
    dialogRecord.setGrant(n - 1, entry);
}

void TfmProperty::Edit1Click() {
    const int r = gridRow(ui->grid2);
    if (r > dialogGrantCount || r < 1)
        return;
    fmGrantIp->ed_size()->setText(ui->grid2->Cells(1, r));
    fmGrantIp->ed_ip()->setText(ui->grid2->Cells(0, r));
    if (runEntryDialog(*fmGrantIp)) {
        ui->grid2->SetCells(1, r, fmGrantIp->ed_size()->text());
        ui->grid2->SetCells(0, r, fmGrantIp->ed_ip()->text());
        velna::GrantEntry entry = dialogRecord.grant(r - 1);
        entry.groupSize = std::uint8_t(leadingNumber(fmGrantIp->ed_size()->text()));
        entry.baseIp = parseAddress(fmGrantIp->ed_ip()->text(), entry.baseIp);
        dialogRecord.setGrant(r - 1, entry);
    }
    ui->grid2->SetCol(1);
}

void TfmProperty::Del1Click() {
    const int s = gridRow(ui->grid2) - 1;
    if (s < 0 || s >= dialogGrantCount)
        return;
    int next = 0;
    for (int k = 0; k < dialogGrantCount; ++k) {
        if (k == s)
            continue;
        velna::GrantEntry entry = dialogRecord.grant(next);
        entry.groupSize = std::uint8_t(leadingNumber(ui->grid2->Cells(1, k + 1)));
        entry.baseIp = parseAddress(ui->grid2->Cells(0, k + 1), entry.baseIp);
        dialogRecord.setGrant(next++, entry);
    }
    --dialogGrantCount;
    dialogRecord.setGrantCount(std::uint8_t(dialogGrantCount));
    RefreshGrantGrid();
}

void TfmProperty::RefreshPortMapGrid() {
    TNDataGrid* grid = ui->grid3;
    const int n = std::clamp(dialogPortMapCount, 0, velna::PortMapTableSize);
    grid->SetRowCount(n >= 8 ? n + 1 : 8);
    for (int row = 1; row < grid->RowCount(); ++row)
        for (int col = 0; col < 4; ++col)
            grid->SetCells(col, row, QString());
    const int group = std::max(0, ui->cbGroupMode->currentIndex());
    const int mode = port2Mode();
    for (int j = 0; j < n; ++j) {
        const velna::PortMapEntry e = dialogRecord.portMap(j);
        const velna::PortMapCells cells = velna::FormatPortMapRow(
            e.localStation, e.remoteStation, e.groupSize, velna::FormatIp(e.remoteIp),
            e.remoteIp[3], dialogRemotePorts[j], group, mode);
        grid->SetCells(0, j + 1, QString::fromStdString(cells.local));
        grid->SetCells(1, j + 1, QString::fromStdString(cells.address));
        grid->SetCells(2, j + 1, QString::fromStdString(cells.remote));
        grid->SetCells(3, j + 1, QString::fromStdString(cells.port));
    }
    if (mode == velna::UserClient) {
        ui->lbGroup->hide();
        ui->cbGroupMode->hide();
    } else if (mode == velna::UserClients) {
        ui->lbGroup->show();
        ui->cbGroupMode->show();
        ui->cbGroupMode->setCurrentIndex(1);
        ui->cbGroupMode->setEnabled(false);
    } else {
        const bool offered = velna::SupportsGroupMode(velna::ModelCode(dialogModelCode));
        ui->lbGroup->setVisible(offered);
        ui->cbGroupMode->setVisible(offered);
        ui->cbGroupMode->setEnabled(offered);
    }
}

void TfmProperty::PopupMenu1Popup() {
    const int r = gridRow(ui->grid3);
    pm_clear->setEnabled(dialogPortMapCount != 0);
    pm_del->setEnabled(r <= dialogPortMapCount);
    pm_edit->setEnabled(r <= dialogPortMapCount);
    const int limit = port2Mode() == velna::UserClient ? 1 : velna::PortMapTableSize;
    pm_add->setEnabled(dialogPortMapCount < limit);
}

bool TfmProperty::IsLocalRangeFree(int first, int size, int skip) const {
    std::array<velna::StationRange, velna::PortMapTableSize> ranges{};
    for (int i = 0; i < velna::PortMapTableSize; ++i) {
        const velna::PortMapEntry e = dialogRecord.portMap(i);
        ranges[i] = {e.localStation, e.groupSize};
    }
    return velna::IsLocalRangeFree(ranges, dialogPortMapCount, first, size, skip);
}

void TfmProperty::EnablePortMapPortField() {
    fmPortMap->ed_port()->setEnabled(dialogExtensionVersion >= 11);
}

void TfmProperty::SetPortMapDialogMode(int mode) {
    fmPortMap->SetMode(mode);
}

namespace {

struct EntryTexts {
    int local, remote, size, port;
};

// The texts passed the dialog's OK check, so they convert.
EntryTexts readEntry(const TfmPortMap& dialog) {
    const auto number = [](const QLineEdit* field) {
        long long value = 0;
        velna::ParseWholeNumber(FieldBytes(field->text()), value);
        return int(value);
    };
    return {number(dialog.ed_ost()), number(dialog.ed_mst()), number(dialog.ed_size()),
            number(dialog.ed_port())};
}

} // namespace

void TfmProperty::pm_addClick() {
    const int n = dialogPortMapCount;
    const int limit = port2Mode() == velna::UserClient ? 1 : velna::PortMapTableSize;
    if (n >= limit)
        return;
    int first = 1;
    if (n > 0) {
        const velna::PortMapEntry last = dialogRecord.portMap(n - 1);
        first = (last.localStation == 0 ? 1 : last.localStation) + last.groupSize;
    }
    fmPortMap->ed_ost()->setText(QString::number(first));
    if (fmPortMap->mode() == 1)
        fmPortMap->ed_size()->setText(QStringLiteral("1"));
    fmPortMap->setGroupMode(std::max(0, ui->cbGroupMode->currentIndex()));
    EntryTexts entry{};
    for (;;) {
        EnablePortMapPortField();
        fmPortMap->ed_port()->setText(port2Mode() == velna::ModbusClient ? QStringLiteral("502")
                                                                         : QStringLiteral("500"));
        if (!runEntryDialog(*fmPortMap))
            return;
        entry = readEntry(*fmPortMap);
        if (IsLocalRangeFree(entry.local, entry.size, -1))
            break;
        dialogs().plain(LocalDuplicate);
    }
    velna::PortMapEntry added;
    added.localStation = std::uint8_t(entry.local);
    added.remoteStation = std::uint8_t(entry.remote);
    added.groupSize = std::uint8_t(entry.size);
    added.remoteIp = parseAddress(fmPortMap->ed_mip()->text());
    dialogRecord.setPortMap(n, added);
    dialogRemotePorts[n] = entry.port;
    dialogPortMapCount = n + 1;
    if (dialogPortMapCount >= 8)
        ui->grid3->SetRowCount(dialogPortMapCount + 1);
    ui->grid3->SetCol(1);
    RefreshPortMapGrid();
}

void TfmProperty::pm_editClick() {
    const int r = gridRow(ui->grid3);
    if (r > dialogPortMapCount || r < 1)
        return;
    const int j = r - 1;
    const velna::PortMapEntry current = dialogRecord.portMap(j);
    fmPortMap->ed_ost()->setText(QString::number(current.localStation));
    fmPortMap->ed_size()->setText(QString::number(current.groupSize));
    fmPortMap->ed_mst()->setText(QString::number(current.remoteStation));
    fmPortMap->ed_port()->setText(QString::number(dialogRemotePorts[j]));
    fmPortMap->ed_mip()->setText(QString::fromStdString(velna::FormatIp(current.remoteIp)));
    fmPortMap->setGroupMode(std::max(0, ui->cbGroupMode->currentIndex()));
    EntryTexts entry{};
    for (;;) {
        EnablePortMapPortField();
        if (!runEntryDialog(*fmPortMap))
            return;
        entry = readEntry(*fmPortMap);
        if (IsLocalRangeFree(entry.local, entry.size, j))
            break;
        dialogs().plain(LocalDuplicate);
    }
    velna::PortMapEntry edited = current;
    edited.localStation = std::uint8_t(entry.local);
    edited.remoteStation = std::uint8_t(entry.remote);
    edited.groupSize = std::uint8_t(entry.size);
    edited.remoteIp = parseAddress(fmPortMap->ed_mip()->text());
    dialogRecord.setPortMap(j, edited);
    dialogRemotePorts[j] = entry.port;
    ui->grid3->SetCol(1);
    RefreshPortMapGrid();
}

void TfmProperty::pm_delClick() {
    const int j = gridRow(ui->grid3) - 1;
    if (j < 0 || j >= dialogPortMapCount)
        return;
    for (int k = j; k + 1 < dialogPortMapCount; ++k) {
        dialogRecord.setPortMap(k, dialogRecord.portMap(k + 1));
        dialogRemotePorts[k] = dialogRemotePorts[k + 1];
    }
    --dialogPortMapCount;
    dialogRecord.setPortMapCount(std::uint8_t(dialogPortMapCount));
    RefreshPortMapGrid();
}

void TfmProperty::pm_clearClick() {
    dialogPortMapCount = 0;
    ui->grid3->SetRowCount(8);
    RefreshPortMapGrid();
}
