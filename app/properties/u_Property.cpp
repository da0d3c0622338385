/*
 * Shows and edits one module's properties: a PropertyState (state_) plus a PropertyForm of field
 * values. LoadModuleIntoDialog reads a module from the table, and ShowState or ShowFileState fill
 * the lists and fields. applyLayout then shows or hides pages and controls according to a
 * PropertyLayout computed in core. Mode-list handlers recompute that layout through relayout. Two
 * grids show the access-control entries (grid2) and the port-mapping entries (grid3); they are
 * edited through TfmGrantIp and TfmPortMap from pop-up menus and redrawn from state_. OK and
 * StoreDialogIntoModule run CheckStorableFields, which shows the first fault in its own field and
 * page.
 */
#include "app/properties/u_Property.h"

#include "app/fields/exit_check.h"
#include "app/fields/field_events.h"
#include "app/fields/one_line_field.h"
#include "app/fields/picture_button.h"
#include "app/properties/port_map.h"
#include "app/properties/u_GrantIp.h"
#include "core/config_file/config_file.h"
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

// Shown when addPortMap or editPortMap refuses an entry, before the entry dialog is asked again.
const QString LocalDuplicate = QStringLiteral("Local station duplicate");

// Row 0 of each grid is its title row; entry k is row k + 1. The current row is the first
// entry row until the user selects one.
using velna::datagrid::TNDataGrid;
// Example: Row() 0 (the title row) gives 1, and Row() 3 gives 3, whose entry index is 2.
int gridRow(const TNDataGrid* grid) {
    return std::max(1, grid->Row());
}
// whiteCells gives a column white cells with black text; other columns keep the grid's own
// colours.
struct ColumnLook {
    const char* title;
    int width;
    bool whiteCells;
};
// Rebuilds a grid's columns from scratch: one fixed title row, no fixed columns, 20-pixel rows and
// only a vertical scroll bar. The extra options are added to the grid lines.
void setUpGrid(TNDataGrid* grid, std::initializer_list<ColumnLook> columns, int rows,
               const QColor& titleColor, velna::datagrid::StringGrid::TGridOptions extra) {
    using velna::datagrid::StringGrid;
    // Clearing first means a second call replaces the columns instead of appending to them.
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
    // Widths are given by position, so the order of the list is the order of the columns.
    int c = 0;
    for (const ColumnLook& look : columns)
        grid->SetColWidths(c++, look.width);
    grid->SetOptions(StringGrid::goFixedVertLine | StringGrid::goFixedHorzLine |
                     StringGrid::goVertLine | StringGrid::goHorzLine | extra);
    grid->SetScrollBars(StringGrid::ssVertical);
}

QString text(std::string_view bytes) {
    return FieldText(bytes);
}

} // namespace

TfmProperty::TfmProperty(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfmProperty>()) {
    ui->setupUi(this);
    // The texts a configuration file takes, each on a line of its own.
    for (QLineEdit* field :
         {ui->ed_ip, ui->ed_mask, ui->ed_gate, ui->ed_host, ui->ed_comment, ui->ed_alias_port,
          ui->ed_alias_mbus_port, ui->ed_alias_http_port, ui->edNTPUrl, ui->edSVCUrl, ui->edSVCPort,
          ui->edSMTPUrl, ui->edSmtpPort, ui->edDNSIp0, ui->edDNSIp1})
        KeepOnOneLine(field);
    // The pages in tab order. showPage uses this order to put a page back in its place, and
    // showRefusal uses it to find the page that holds a field.
    pages_ = {ui->tab_general, ui->tab_password, ui->tc_ac,
              ui->tc_map,      ui->tb_misc,      ui->tsCallOutServer};
    // The titles are read now, while every page is still in the tab widget; a removed page has no
    // tab text to read.
    for (std::size_t i = 0; i < pages_.size(); ++i)
        pageTitles_[i] = ui->pc1->tabText(ui->pc1->indexOf(pages_[i]));
    // Six captions in 547 pixels: narrower tab padding keeps every tab in view without
    // scroll arrows.
    ui->pc1->tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 4px 6px; }"));
    SetStandardPictureWhenShown(*ui->sbFirmwareUpdate, QStyle::SP_ArrowUp);
    connect(ui->sbFirmwareUpdate, &QAbstractButton::clicked, this,
            &TfmProperty::sbFirmwareUpdateClick);
    // Both entry dialogs are created once, with this dialog as parent, and reused, so their texts
    // carry over between uses.
    fmPortMap = new TfmPortMap(this);
    fmGrantIp = new TfmGrantIp(this);

    using velna::datagrid::StringGrid;
    // Eight rows: the title row and seven empty entry rows. A click selects the whole row, and
    // columns can be resized.
    setUpGrid(ui->grid2, {{"Base IP Address", 138, true}, {"size", 113, true}}, 8, Qt::black,
              StringGrid::goColSizing | StringGrid::goRowSelect);
    const QColor maroon(0x80, 0x00, 0x00);
    // The "Port #" column keeps the grid's default colours; the other three are white.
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

    // PopupMenu1 serves the port-mapping grid and adds "Clear"; PopupMenu2 serves the
    // access-control grid.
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
    // aboutToShow sets the items' enabled states from state_ just before each menu appears.
    connect(PopupMenu1, &QMenu::aboutToShow, this, &TfmProperty::PopupMenu1Popup);
    connect(PopupMenu2, &QMenu::aboutToShow, this, &TfmProperty::PopupMenu2Popup);
    ui->grid2->SetPopupMenu(PopupMenu2);
    ui->grid3->SetPopupMenu(PopupMenu1);
    // A double-click edits the current row, as "Edit" does.
    connect(ui->grid2, &TNDataGrid::dblClick, this, &TfmProperty::Edit1Click);
    connect(ui->grid3, &TNDataGrid::dblClick, this, &TfmProperty::pm_editClick);

    // activated is emitted only for a user's choice, not for setCurrentIndex. That is why
    // showValues triggers no relayout, and ShowFileState calls one handler itself.
    connect(ui->cb_op, &QComboBox::activated, this, &TfmProperty::cb_opChange);
    connect(ui->cb_protocol, &QComboBox::activated, this, &TfmProperty::cb_protocolChange);
    connect(ui->cbPort2Mode, &QComboBox::activated, this, &TfmProperty::cbPort2ModeChange);
    connect(ui->cbPort4Mode, &QComboBox::activated, this, &TfmProperty::cbPort4ModeChange);
    connect(ui->cbGroupMode, &QComboBox::activated, this, &TfmProperty::cbGroupModeChange);
    connect(ui->cbIpAssignMode, &QComboBox::activated, this, &TfmProperty::cbIpAssignModeChange);

    // OK runs every field's check itself, over all that the store takes, however the values
    // came in (typed, pasted, a file, the focus in another window when OK was clicked). A click
    // on it leaves the focus where it is, so the field being edited is not checked twice.
    ui->btOk->setFocusPolicy(Qt::TabFocus);
    connect(ui->btOk, &QPushButton::clicked, this, [this] {
        if (CheckStorableFields())
            accept();
    });
    EchoStars(ui->ed_npwd);
    EchoStars(ui->ed_cfpwd);
    connect(ui->btCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Fills the time-zone list once; showValues picks its row later.
    FormCreate();
}

TfmProperty::~TfmProperty() = default;

// firmwareUpdate may be empty, in which case the button does nothing.
void TfmProperty::sbFirmwareUpdateClick() {
    // Nothing is stored or written for a module whose firmware was being changed.
    if (firmwareUpdate && firmwareUpdate(*this))
        reject();
}

void TfmProperty::FormCreate() {
    ui->cbTimeZone->clear();
    for (const velna::TimeZoneRow& row : velna::TimeZoneTable)
        ui->cbTimeZone->addItem(QStringLiteral("GMT%1").arg(QLatin1String(row.text)));
    // No zone is selected until showValues sets one.
    ui->cbTimeZone->setCurrentIndex(-1);
}

// A hidden page leaves the page control altogether: a tab that is only made invisible stays
// in the tab bar's accessibility tree, and a screen reader would announce it. A page shown
// again goes back to its place among the pages that are there.
void TfmProperty::showPage(QWidget* page, bool shown) {
    // Example: pages_ is [general, password, ac, map, misc, callout] with password and map
    // removed. Showing map counts general and ac as present, so map is inserted at index 2.
    QTabWidget* tabs = ui->pc1;
    const int at = tabs->indexOf(page);
    if (!shown) {
        if (at >= 0)
            tabs->removeTab(at);
        return;
    }
    // A page already in the tab bar is left alone, so it is never added twice.
    if (at >= 0)
        return;
    int position = 0;
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        if (pages_[i] == page) {
            tabs->insertTab(position, page, pageTitles_[i]);
            return;
        }
        if (tabs->indexOf(pages_[i]) >= 0)
            ++position;
    }
}

void TfmProperty::FillBaudLists(int extended, int version) {
    // Only the value 1 counts as extended.
    showBaudItems(velna::BaudItemsFor(extended == 1, version));
}

void TfmProperty::showBaudItems(const velna::BaudItemCounts& counts) {
    ui->cb_baud->clear();
    ui->cbPort4Baud->clear();
    for (int i = 0; i < counts.baud; ++i)
        ui->cb_baud->addItem(QLatin1String(velna::BaudRateTable[i]));
    // The lists are the first items of the baud table; how many depends on the firmware.
    for (int i = 0; i < counts.port4Baud; ++i)
        ui->cbPort4Baud->addItem(QLatin1String(velna::BaudRateTable[i]));
    // No baud rate is selected until showValues sets one.
    ui->cb_baud->setCurrentIndex(-1);
    ui->cbPort4Baud->setCurrentIndex(-1);
}

void TfmProperty::SetProtocolItems() {
    // The first two items are never touched. The count checks make repeated calls add or remove
    // the third item at most once.
    if (velna::ProtocolItemCount(state_.modelCode) == 3) {
        if (ui->cb_protocol->count() == 2)
            ui->cb_protocol->addItem(QStringLiteral("Orvek+ModBus"));
    } else if (ui->cb_protocol->count() == 3) {
        ui->cb_protocol->removeItem(2);
    }
}

bool TfmProperty::LoadModuleIntoDialog(velna::ModuleTable& table, int index) {
    std::optional<velna::LoadedProperty> loaded =
        velna::LoadPropertyState(table, index, userClientsEnabled_);
    // When core cannot load the entry, the dialog is left untouched.
    if (!loaded)
        return false;

    // The online frame.
    ui->btOk->show();
    ui->btCancel->show();
    ui->btExit->hide();
    ui->btNew->hide();
    ui->btSave->hide();
    ui->lbFirmware->setText(QStringLiteral("Firmware Version:"));
    ui->st_ver->show();
    ui->cbType->hide();

    // An invalid model keeps its state but shows nothing, and the dialog closes as rejected.
    if (!loaded->validModel) {
        state_ = loaded->state;
        dialogs().titled(QStringLiteral("Warn"), QStringLiteral("Invalid module detected."));
        reject();
        return false;
    }
    ShowState(loaded->state, loaded->form);
    // What the module holds, as shown: the baseline for what OK checks as entries.
    loadedState_ = state_;
    loadedForm_ = formValues();
    return true;
}

// The lists are filled before the values, so each list has its items when showValues selects an
// index. The layout is applied after the values, and the Modbus message comes once everything is
// drawn.
void TfmProperty::ShowState(const velna::PropertyState& state, const velna::PropertyForm& values) {
    state_ = state;
    fillModeLists(velna::BaudItemsFor(state_.extended, state_.extensionVersion));

    // outcome.form, which LayoutAfterLoad may adjust, is what gets shown instead of the loaded
    // values.
    const velna::LayoutOutcome outcome = velna::LayoutAfterLoad(state_, values);
    if (outcome.portMapEmptied)
        state_.clearPortMap();
    showValues(outcome.form);
    applyLayout(outcome.layout);
    ui->pc1->setCurrentWidget(ui->tab_general);
    RefreshGrantGrid();
    RefreshPortMapGrid();
    if (outcome.modbusRefused)
        dialogs().information(FieldText(velna::ModbusBeforeV15Message));
}

// The file variant: the base layout is applied, then one mode handler recomputes it through
// relayout. TV7NQ uses the port-4 mode, other new-generation models the port-2 mode, and TRN and
// TVN the operation mode. Other models keep the base layout.
void TfmProperty::ShowFileState(const velna::PropertyState& state,
                                const velna::PropertyForm& values,
                                const velna::PropertyLayout& base) {
    state_ = state;
    fillModeLists(velna::BaudListsOfFile(state_));
    showValues(values);
    applyLayout(base);
    const int m = state_.modelIndex();
    if (m == velna::TV7NQ)
        cbPort4ModeChange();
    else if (state_.newGeneration())
        cbPort2ModeChange();
    else if (m == velna::TRN || m == velna::TVN)
        cb_opChange();
    // The file filled both tables, whatever its modes' handlers redraw.
    RefreshGrantGrid();
    RefreshPortMapGrid();
    ui->pc1->setCurrentWidget(ui->tab_general);
}

// The lists whose items follow the model and the firmware.
void TfmProperty::fillModeLists(const velna::BaudItemCounts& bauds) {
    showBaudItems(bauds);
    const int port2Items = velna::Port2ModeItemCount(state_.modelCode, state_.userClientsEnabled);
    ui->cbPort2Mode->clear();
    // Items are added in order until the count reaches Port2ModeItemCount; with 3 the list is
    // Orvek Client, Modbus Server and Modbus Client.
    for (const char* item : {"Orvek Client", "Modbus Server", "Modbus Client", "User Server",
                             "User client", "User clients"})
        if (ui->cbPort2Mode->count() < port2Items)
            ui->cbPort2Mode->addItem(QLatin1String(item));
    ui->cbPort4Mode->clear();
    ui->cbPort4Mode->addItem(QStringLiteral("Orvek Server"));
    ui->cbPort4Mode->addItem(QStringLiteral("Modbus Server"));
    ui->st_ver->setText(
        QString::fromStdString(velna::FormatModelVersion(velna::ModelCode(state_.modelCode))));
    SetProtocolItems();
    // Port 1 has a fixed mode and is shown as read-only text.
    ui->edPort1Mode->setEnabled(false);
    ui->edPort1Mode->setText(QStringLiteral("Orvek Server"));
}

void TfmProperty::showValues(const velna::PropertyForm& v) {
    // A file's texts may be longer than the fields' typing limits; they show whole.
    SetWholeText(ui->ed_ip, text(v.ip));
    SetWholeText(ui->ed_mask, text(v.mask));
    SetWholeText(ui->ed_gate, text(v.gateway));
    SetWholeText(ui->ed_host, text(v.hostName));
    SetWholeText(ui->ed_comment, text(v.comment));
    ui->ed_hwid->setText(text(v.hardwareId));
    // The hardware id is shown but never editable.
    ui->ed_hwid->setEnabled(false);
    ui->cb_remote->setChecked(v.remoteConfig);
    ui->cbRemoteWebAccess->setChecked(v.remoteWebAccess);
    ui->cbIpAssignMode->setCurrentIndex(v.ipAssignMode);
    ui->cb_op->setCurrentIndex(v.operation);
    ui->cb_protocol->setCurrentIndex(v.protocol);
    ui->cb_baud->setCurrentIndex(v.baud);
    ui->cbPort2Mode->setCurrentIndex(v.port2Mode);
    ui->cbPort4Mode->setCurrentIndex(v.port4Mode);
    ui->cbPort4Baud->setCurrentIndex(v.port4Baud);
    SetWholeText(ui->ed_alias_port, text(v.aliasPort));
    SetWholeText(ui->ed_alias_mbus_port, text(v.aliasModbusPort));
    SetWholeText(ui->ed_alias_http_port, text(v.httpPort));
    ui->edNTPUrl->setText(text(v.ntpServer));
    ui->edSVCUrl->setText(text(v.callbackServer));
    SetWholeText(ui->edSVCPort, text(v.callbackPort));
    ui->edSMTPUrl->setText(text(v.smtpServer));
    SetWholeText(ui->edSmtpPort, text(v.smtpPort));
    SetWholeText(ui->edDNSIp0, text(v.primaryDns));
    SetWholeText(ui->edDNSIp1, text(v.secondaryDns));
    ui->cbEnableNTP->setChecked(v.ntpEnabled);
    // The NTP field is enabled exactly when its box is checked.
    ui->edNTPUrl->setEnabled(v.ntpEnabled);
    ui->cbTimeZone->setCurrentIndex(
        v.zoneRow >= 0 && v.zoneRow < velna::TimeZoneRowCount ? v.zoneRow : -1);
    ui->cbGroupMode->setCurrentIndex(v.groupMode);
}

// The reverse of showValues. A list with nothing selected reads as -1.
velna::PropertyForm TfmProperty::formValues() const {
    velna::PropertyForm v;
    v.ip = FieldBytes(ui->ed_ip->text());
    v.mask = FieldBytes(ui->ed_mask->text());
    v.gateway = FieldBytes(ui->ed_gate->text());
    v.hostName = FieldBytes(ui->ed_host->text());
    v.comment = FieldBytes(ui->ed_comment->text());
    v.hardwareId = FieldBytes(ui->ed_hwid->text());
    v.remoteConfig = ui->cb_remote->isChecked();
    v.remoteWebAccess = ui->cbRemoteWebAccess->isChecked();
    v.ipAssignMode = ui->cbIpAssignMode->currentIndex();
    v.operation = ui->cb_op->currentIndex();
    v.protocol = ui->cb_protocol->currentIndex();
    v.baud = ui->cb_baud->currentIndex();
    v.port2Mode = ui->cbPort2Mode->currentIndex();
    v.port4Mode = ui->cbPort4Mode->currentIndex();
    v.port4Baud = ui->cbPort4Baud->currentIndex();
    v.aliasPort = FieldBytes(ui->ed_alias_port->text());
    v.aliasModbusPort = FieldBytes(ui->ed_alias_mbus_port->text());
    v.httpPort = FieldBytes(ui->ed_alias_http_port->text());
    v.ntpServer = FieldBytes(ui->edNTPUrl->text());
    v.callbackServer = FieldBytes(ui->edSVCUrl->text());
    v.callbackPort = FieldBytes(ui->edSVCPort->text());
    v.smtpServer = FieldBytes(ui->edSMTPUrl->text());
    v.smtpPort = FieldBytes(ui->edSmtpPort->text());
    v.primaryDns = FieldBytes(ui->edDNSIp0->text());
    v.secondaryDns = FieldBytes(ui->edDNSIp1->text());
    v.ntpEnabled = ui->cbEnableNTP->isChecked();
    v.zoneRow = ui->cbTimeZone->currentIndex();
    v.groupMode = ui->cbGroupMode->currentIndex();
    return v;
}

// The loaded baseline is passed only after an online load; otherwise both pointers stay unset. The
// pointers refer to this dialog's members.
velna::StoreConditions TfmProperty::storeConditions() const {
    velna::StoreConditions conditions;
    conditions.advanceSetupShown = layout_.advanceButton;
    if (loadedState_) {
        conditions.loadedState = &*loadedState_;
        conditions.loadedForm = &*loadedForm_;
    }
    using F = velna::PropertyField;
    for (const auto& [field, edit] :
         {std::pair{F::HostName, ui->ed_host}, std::pair{F::Comment, ui->ed_comment},
          std::pair{F::NtpServer, ui->edNTPUrl}, std::pair{F::CallbackServer, ui->edSVCUrl},
          std::pair{F::SmtpServer, ui->edSMTPUrl}}) {
        // Each of the five texts holding a character without a byte adds one entry, naming its
        // first such character.
        const QString character = FirstCharacterWithoutByte(edit->text());
        if (!character.isEmpty())
            conditions.outsideCodePage.push_back({field, character.toStdString()});
    }
    return conditions;
}

void TfmProperty::applyLayout(const velna::PropertyLayout& l) {
    // Kept for relayout and storeConditions, which start from the layout now shown.
    layout_ = l;
    showPage(ui->tab_password, l.passwordPage);
    showPage(ui->tc_ac, l.accessControlPage);
    showPage(ui->tc_map, l.portMappingPage);
    showPage(ui->tb_misc, l.servicePortsPage);
    showPage(ui->tsCallOutServer, l.externalServersPage);

    ui->btImport->setVisible(l.importExport);
    ui->btExport->setVisible(l.importExport);
    ui->sbFirmwareUpdate->setVisible(l.firmwareButton);

    ui->lbIpAssign->setVisible(l.ipAssign);
    ui->cbIpAssignMode->setVisible(l.ipAssign);
    for (QLineEdit* field : {ui->ed_ip, ui->ed_mask, ui->ed_gate})
        field->setEnabled(l.addressesEnabled);
    ui->Label13->setVisible(l.hardwareId);
    ui->ed_hwid->setVisible(l.hardwareId);
    ui->cbRemoteWebAccess->setVisible(l.remoteWebAccess);
    for (QWidget* w :
         std::initializer_list<QWidget*>{ui->lbOpMode, ui->cb_op, ui->lbProtocol, ui->cb_protocol})
        w->setVisible(l.oldModeRows);
    ui->cb_protocol->setEnabled(l.protocolEnabled);
    ui->lbBaud->setVisible(l.baudList);
    ui->cb_baud->setVisible(l.baudList);
    ui->cb_baud->setEnabled(l.baudEnabled);
    ui->lbPort->setText(text(l.portText));
    ui->lbPort->setVisible(l.portTextShown);
    ui->tovan_text->setVisible(l.orvekParity);
    ui->modbus_text->setVisible(l.modbusParity);
    ui->bt_advance->setVisible(l.advanceButton);
    ui->gbOperationMode->setVisible(l.operationGroup);
    ui->cbPort4Baud->setVisible(l.port4Lists);
    ui->cbPort4Mode->setVisible(l.port4Lists);
    // The port-1 text and port-2 list give way to the two port-4 lists.
    ui->edPort1Mode->setVisible(!l.port4Lists);
    ui->cbPort2Mode->setVisible(!l.port4Lists);
    ui->lbPort1Mode->setText(text(l.port1Label));
    ui->lbPort2Mode->setText(text(l.port2Label));
    // The port captions name whichever pair of controls is shown at their place.
    ui->lbPort1Mode->setBuddy(l.port4Lists ? static_cast<QWidget*>(ui->cbPort4Baud)
                                           : static_cast<QWidget*>(ui->edPort1Mode));
    ui->lbPort2Mode->setBuddy(l.port4Lists ? ui->cbPort4Mode : ui->cbPort2Mode);

    ui->gb_orvek->setVisible(l.orvekGroup);
    // 401 pixels when wide, else 193. lb_misc appears only in the wide group.
    ui->gb_orvek->resize(l.wideOrvekGroup ? 401 : 193, ui->gb_orvek->height());
    ui->lb_misc->setVisible(l.wideOrvekGroup);
    ui->gb_modbus->setVisible(l.modbusGroup);
    ui->gb_modbus->setTitle(text(l.modbusTitle));
    ui->lb_second_port_mbus->setVisible(l.modbusSecondaryPort);
    ui->st_second_port_mbus->setVisible(l.modbusSecondaryPort);
    ui->gbHttp->setVisible(l.httpGroup);

    ui->gbNTP->setVisible(l.ntpAndSmtp);
    ui->gbSmtp->setVisible(l.ntpAndSmtp);
    // The call-back and DNS groups are always shown.
    ui->gbSVC->show();
    ui->gbDns->show();

    ui->lbGroup->setVisible(l.groupMode);
    ui->cbGroupMode->setVisible(l.groupMode);
    ui->cbGroupMode->setEnabled(l.groupModeEnabled);
    // The port-mapping dialog shows the fields that this layout's mode asks for.
    SetPortMapDialogMode(l.portMapDialogMode);
}

// A user's choice in one of the mode lists: the layout follows it, and the grids that the
// choice's handler redraws are redrawn. The port-mapping rows are drawn with the group mode
// the list shows before the layout imposes one, which shows in the rows at the next redraw.
void TfmProperty::relayout(velna::LayoutEvent event, GridRedraw redraw) {
    const velna::LayoutOutcome outcome =
        velna::LayoutProperty(layout_, state_, formValues(), event);
    if (outcome.modbusRefused)
        dialogs().information(FieldText(velna::ModbusBeforeV15Message));
    if (outcome.portMapEmptied)
        state_.clearPortMap();
    // From the outcome's form, only the protocol and the group mode are written back; every other
    // control keeps what the user sees.
    ui->cb_protocol->setCurrentIndex(outcome.form.protocol);
    applyLayout(outcome.layout);
    if (redraw.grants)
        RefreshGrantGrid();
    if (redraw.portMap)
        drawPortMapRows();
    ui->cbGroupMode->setCurrentIndex(outcome.form.groupMode);
}

void TfmProperty::cb_opChange() {
    const int op = ui->cb_op->currentIndex();
    // Example: operation 1 redraws both grids, 0 only the grants, and -1 neither.
    relayout(velna::LayoutEvent::Operation, {op >= 0, op == 1});
}

void TfmProperty::cb_protocolChange() {
    relayout(velna::LayoutEvent::Protocol, {});
}

void TfmProperty::cbPort2ModeChange() {
    // The port-mapping rows are always redrawn; the grants only when a port-2 mode is chosen.
    relayout(velna::LayoutEvent::Port2Mode, {ui->cbPort2Mode->currentIndex() >= 0, true});
}

void TfmProperty::cbPort4ModeChange() {
    const int mode = ui->cbPort4Mode->currentIndex();
    // The grants are redrawn only for port-4 modes 0 and 1.
    relayout(velna::LayoutEvent::Port4Mode, {mode == 0 || mode == 1, true});
}

void TfmProperty::cbGroupModeChange() {
    // The group mode changes only how the port-mapping rows read.
    relayout(velna::LayoutEvent::GroupMode, {false, true});
}

void TfmProperty::cbIpAssignModeChange() {
    relayout(velna::LayoutEvent::IpAssignMode, {});
}

// Maps a faulted value to the control where it is shown. The timing goes to the "Advance Setup.."
// button and a port-mapping entry to its grid.
QWidget* TfmProperty::fieldOf(velna::PropertyField field) const {
    using F = velna::PropertyField;
    switch (field) {
    case F::Ip:
        return ui->ed_ip;
    case F::Mask:
        return ui->ed_mask;
    case F::Gateway:
        return ui->ed_gate;
    case F::HostName:
        return ui->ed_host;
    case F::Comment:
        return ui->ed_comment;
    case F::Timing:
        return ui->bt_advance;
    case F::PortMapEntry:
        return ui->grid3;
    case F::AliasPort:
        return ui->ed_alias_port;
    case F::AliasModbusPort:
        return ui->ed_alias_mbus_port;
    case F::HttpPort:
        return ui->ed_alias_http_port;
    case F::NtpServer:
        return ui->edNTPUrl;
    case F::CallbackServer:
        return ui->edSVCUrl;
    case F::CallbackPort:
        return ui->edSVCPort;
    case F::SmtpServer:
        return ui->edSMTPUrl;
    case F::SmtpPort:
        return ui->edSmtpPort;
    case F::PrimaryDns:
        return ui->edDNSIp0;
    case F::SecondaryDns:
        return ui->edDNSIp1;
    }
    // Reached only for a value outside the listed cases.
    return ui->ed_ip;
}

bool TfmProperty::CheckStorableFields() {
    // Only the first fault found is shown; fixing it and pressing OK again reveals the next.
    const std::optional<velna::PropertyFault> fault =
        state_.checkStorable(formValues(), storeConditions());
    if (!fault)
        return true;
    if (fault->field == velna::PropertyField::PortMapEntry)
        ui->grid3->SetRow(fault->entry + 1);
    showRefusal(fault->check, *fieldOf(fault->field));
    return false;
}

// The fields are checked in the array's order, and the first one refused gets the message.
bool TfmProperty::CheckFileTexts(const velna::ConfigLines& lines) {
    // The texts a file takes from the fields, by the key each goes under; a key the file does
    // not hold (another model's, an empty text) writes nothing to refuse.
    const std::pair<const char*, QLineEdit*> fields[] = {
        {"MY_IP", ui->ed_ip},
        {"MY_NET_MASK", ui->ed_mask},
        {"MY_ROUTER", ui->ed_gate},
        {"HOST_NAME", ui->ed_host},
        {"COMMENT", ui->ed_comment},
        {"NTP_NAME", ui->edNTPUrl},
        {"SMTP_NAME", ui->edSMTPUrl},
        {"SMTP_PORT", ui->edSmtpPort},
        {"SVC_NAME", ui->edSVCUrl},
        {"SVC_PORT", ui->edSVCPort},
        {"DNS_0", ui->edDNSIp0},
        {"DNS_1", ui->edDNSIp1},
        {"ORVEK_PORT", ui->ed_alias_port},
        {"MODBUS_PORT", ui->ed_alias_mbus_port},
        {"HTTP_PORT", ui->ed_alias_http_port},
    };
    for (const auto& [key, field] : fields) {
        const QString character = FirstCharacterWithoutByte(field->text());
        if (character.isEmpty() || velna::ConfigValue(lines, key).empty())
            continue;
        velna::CheckResult refused{false, velna::OutsideCodePageMessage(character.toStdString()),
                                   velna::BoxKind::Warning};
        // The focus goes back to the refused field after the message.
        refused.returnFocus = true;
        showRefusal(refused, *field);
        return false;
    }
    return true;
}

// Example: a refused port inside a hidden Modbus group on a removed page. The group is shown, the
// field enabled, the page put back in the tab bar, and the focus set in the field.
void TfmProperty::showRefusal(const velna::CheckResult& check, QWidget& field) {
    ShowCheckResult(check);
    // The user mends the value where it is: a field the mode greys (a file's address under
    // DHCP) becomes editable, one the layout hides (a port of the protocol not chosen, the
    // setup of a model that offers none) shows, on its page, until the layout is next set.
    QWidget* page = nullptr;
    // The walk stops at the first page or at the dialog itself. Every hidden widget passed below
    // the page is shown.
    for (QWidget* w = &field; w != nullptr && w != this; w = w->parentWidget()) {
        if (std::find(pages_.begin(), pages_.end(), w) != pages_.end()) {
            page = w;
            break;
        }
        if (w->isHidden())
            w->show();
    }
    field.setEnabled(true);
    if (page != nullptr)
        showPage(page, true);
    FocusAfterRefusal(&field);
}

bool TfmProperty::StoreDialogIntoModule(velna::ModuleTable& table, int index) {
    // An index outside the table, or any unstorable field, stores nothing.
    if (index < 0 || index >= table.moduleCount || !CheckStorableFields())
        return false;
    // storeInto reports a fault or nothing; true only when there is no fault.
    return !state_.storeInto(table, index, formValues(), storeConditions()).has_value();
}

velna::CheckResult TfmProperty::ChangePassword(const QString& newText, const QString& confirmText) {
    // "Password Set OK !" only for a password stored as typed, never with "?" in its place.
    if (const QString character = FirstCharacterWithoutByte(newText);
        newText == confirmText && !character.isEmpty())
        return {false, velna::OutsideCodePageMessage(character.toStdString()),
                velna::BoxKind::Warning};
    return state_.changePassword(FieldBytes(newText), FieldBytes(confirmText));
}

velna::CheckResult TfmProperty::RemovePassword() {
    return state_.removePassword();
}

void TfmProperty::SetAdvanceTiming(const velna::AdvanceTiming& timing) {
    state_.setAdvanceTiming(timing);
}

void TfmProperty::SetSmtpCredentials(std::span<const std::uint8_t, 50> loginName,
                                     std::span<const std::uint8_t, 20> password) {
    state_.setSmtpCredentials(loginName, password);
}

void TfmProperty::ShowPasswordStatus() {
    ui->st_status->setText(FieldText(state_.passwordStatus()));
}

void TfmProperty::RefreshGrantGrid() {
    TNDataGrid* grid = ui->grid2;
    // Example: 3 entries give 8 rows with rows 1 to 3 filled; 10 give 11 rows.
    const int n = std::clamp(state_.grantCount, 0, velna::GrantTableSize);
    grid->SetRowCount(n >= 8 ? n + 1 : 8);
    // Every entry row is blanked first, so texts of deleted entries do not stay behind.
    for (int row = 1; row < grid->RowCount(); ++row) {
        grid->SetCells(0, row, QString());
        grid->SetCells(1, row, QString());
    }
    for (int k = 0; k < n; ++k) {
        const velna::GrantRowTexts texts = state_.grantRow(k);
        grid->SetCells(0, k + 1, text(texts.address));
        grid->SetCells(1, k + 1, text(texts.size));
    }
}

void TfmProperty::PopupMenu2Popup() {
    const velna::TableMenu menu = state_.grantMenu(gridRow(ui->grid2));
    Del1->setEnabled(menu.del);
    Edit1->setEnabled(menu.edit);
    Add1->setEnabled(menu.add);
}

bool TfmProperty::runEntryDialog(QDialog& dialog) {
    return dialogs().runModal(dialog) == QDialog::Accepted;
}

// After "Add" and "Edit" the row shows the texts as typed until the grid is next redrawn.
void TfmProperty::Add1Click() {
    // Row 0 asks only whether the table can take another entry.
    if (!state_.grantMenu(0).add)
        return;
    // The size is preset to 1 each time; the address keeps the text from the last use.
    fmGrantIp->ed_size()->setText(QStringLiteral("1"));
    if (!runEntryDialog(*fmGrantIp))
        return;
    // An entry that addGrant refuses leaves the grid unchanged.
    if (!state_.addGrant(FieldBytes(fmGrantIp->ed_ip()->text()),
                         FieldBytes(fmGrantIp->ed_size()->text())))
        return;
    // The new entry is at index n - 1, so it shows in row n. Example: n = 8 grows the grid to 9
    // rows so that row 8 exists.
    const int n = state_.grantCount;
    if (n >= 8)
        ui->grid2->SetRowCount(n + 1);
    ui->grid2->SetCells(1, n, fmGrantIp->ed_size()->text());
    ui->grid2->SetCells(0, n, fmGrantIp->ed_ip()->text());
}

void TfmProperty::Edit1Click() {
    const int r = gridRow(ui->grid2);
    // A title row or an empty row below the entries opens nothing.
    if (r > state_.grantCount || r < 1)
        return;
    // The dialog is preset from the row's cells, the texts the grid shows.
    fmGrantIp->ed_size()->setText(ui->grid2->Cells(1, r));
    fmGrantIp->ed_ip()->setText(ui->grid2->Cells(0, r));
    if (runEntryDialog(*fmGrantIp)) {
        ui->grid2->SetCells(1, r, fmGrantIp->ed_size()->text());
        ui->grid2->SetCells(0, r, fmGrantIp->ed_ip()->text());
        state_.editGrant(r - 1, FieldBytes(fmGrantIp->ed_ip()->text()),
                         FieldBytes(fmGrantIp->ed_size()->text()));
    }
    // Column 1 is selected again whether the dialog was accepted or not.
    ui->grid2->SetCol(1);
}

void TfmProperty::Del1Click() {
    // The grid is redrawn only when an entry was deleted.
    if (state_.deleteGrant(gridRow(ui->grid2) - 1))
        RefreshGrantGrid();
}

int TfmProperty::port2Mode() const {
    // -1 for old-generation models and for TV7NQ; otherwise the port-2 list's index.
    return state_.newGeneration() && state_.modelIndex() != velna::TV7NQ
               ? ui->cbPort2Mode->currentIndex()
               : -1;
}

void TfmProperty::drawPortMapRows() {
    TNDataGrid* grid = ui->grid3;
    // The same row sizing as the grant grid, over four columns.
    const int n = std::clamp(state_.portMapCount, 0, velna::PortMapTableSize);
    grid->SetRowCount(n >= 8 ? n + 1 : 8);
    for (int row = 1; row < grid->RowCount(); ++row)
        for (int col = 0; col < 4; ++col)
            grid->SetCells(col, row, QString());
    // With no group mode selected, the rows are drawn as group mode 0.
    const int group = std::max(0, ui->cbGroupMode->currentIndex());
    const int mode = port2Mode();
    for (int j = 0; j < n; ++j) {
        const velna::PortMapCells cells = state_.portMapRow(j, group, mode);
        grid->SetCells(0, j + 1, text(cells.local));
        grid->SetCells(1, j + 1, text(cells.address));
        grid->SetCells(2, j + 1, text(cells.remote));
        grid->SetCells(3, j + 1, text(cells.port));
    }
}

// The rows, then the group-mode controls, which the port-2 mode decides.
void TfmProperty::RefreshPortMapGrid() {
    drawPortMapRows();
    // An empty redraw set, so the rows are not drawn twice.
    relayout(velna::LayoutEvent::GroupMode, {});
}

void TfmProperty::PopupMenu1Popup() {
    const velna::TableMenu menu = state_.portMapMenu(gridRow(ui->grid3), port2Mode());
    pm_clear->setEnabled(menu.clear);
    pm_del->setEnabled(menu.del);
    pm_edit->setEnabled(menu.edit);
    pm_add->setEnabled(menu.add);
}

void TfmProperty::EnablePortMapPortField() {
    // Remote ports can be edited only from RemotePortsFirstVersion on; below that the port field
    // is greyed.
    fmPortMap->ed_port()->setEnabled(state_.extensionVersion >=
                                     velna::ExtendedModuleRecord::RemotePortsFirstVersion);
}

void TfmProperty::SetPortMapDialogMode(int mode) {
    fmPortMap->SetMode(mode);
}

void TfmProperty::pm_addClick() {
    const int mode = port2Mode();
    if (!state_.portMapMenu(0, mode).add)
        return;
    // The local station is preset from state_; the other fields keep the texts of the last use.
    fmPortMap->ed_ost()->setText(QString::number(state_.nextLocalStation()));
    // Mode 1 hides the group size, so it is set to 1 rather than left as an earlier use typed it.
    if (fmPortMap->mode() == 1)
        fmPortMap->ed_size()->setText(QStringLiteral("1"));
    // With no group mode selected, the dialog checks against group mode 0.
    fmPortMap->setGroupMode(std::max(0, ui->cbGroupMode->currentIndex()));
    // The dialog is asked again as long as addPortMap refuses the entry. The typed texts stay, but
    // the port goes back to 502 for a Modbus client and 500 otherwise. Cancel leaves the table
    // unchanged.
    for (;;) {
        EnablePortMapPortField();
        fmPortMap->ed_port()->setText(mode == velna::ModbusClient ? QStringLiteral("502")
                                                                  : QStringLiteral("500"));
        if (!runEntryDialog(*fmPortMap))
            return;
        if (state_.addPortMap(fmPortMap->entryValues(), mode))
            break;
        dialogs().plain(LocalDuplicate);
    }
    ui->grid3->SetCol(1);
    RefreshPortMapGrid();
}

void TfmProperty::pm_editClick() {
    const int r = gridRow(ui->grid3);
    if (r > state_.portMapCount || r < 1)
        return;
    const int j = r - 1;
    // The dialog is preset from the stored entry, not from the grid's texts.
    const velna::PortMapValues current = state_.portMapValues(j);
    fmPortMap->ed_ost()->setText(QString::number(current.local));
    fmPortMap->ed_size()->setText(QString::number(current.size));
    fmPortMap->ed_mst()->setText(QString::number(current.remote));
    SetWholeText(fmPortMap->ed_port(), QString::number(current.port));
    fmPortMap->ed_mip()->setText(text(current.remoteIp));
    fmPortMap->setGroupMode(std::max(0, ui->cbGroupMode->currentIndex()));
    // The same loop as "Add", except that the port keeps what was typed between rounds.
    for (;;) {
        EnablePortMapPortField();
        if (!runEntryDialog(*fmPortMap))
            return;
        if (state_.editPortMap(j, fmPortMap->entryValues()))
            break;
        dialogs().plain(LocalDuplicate);
    }
    ui->grid3->SetCol(1);
    RefreshPortMapGrid();
}

void TfmProperty::pm_delClick() {
    // The current row's entry index; the grid is redrawn only when deletePortMap removed
    // something.
    if (state_.deletePortMap(gridRow(ui->grid3) - 1))
        RefreshPortMapGrid();
}

void TfmProperty::pm_clearClick() {
    // Every entry is removed, whichever row is selected, and the grid goes back to its eight empty
    // rows.
    state_.clearPortMap();
    ui->grid3->SetRowCount(8);
    RefreshPortMapGrid();
}
