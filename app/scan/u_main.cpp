/*
 * Main window that lists configuration modules and drives an ExchangeEngine, which runs scans,
 * reads and writes over LAN, Internet or RS232. The window builds the grid, the datagram socket,
 * the serial port and three timers, and hands adapters for them to the engine; user actions, timer
 * ticks, datagrams and serial deliveries go to the engine inside guarded. The engine calls back
 * through the ExchangeView methods at the end to fill the grid, drive the scan, connect and update
 * windows, and enable controls. The "Seq." column ties each grid row to its module table entry, so
 * a sort reorders rows and never the table.
 */
#include "app/scan/u_main.h"

#include "app/fields/caption_colour.h"
#include "app/fields/exit_check.h"
#include "app/program/U_about.h"
#include "app/scan/u_232Msg.h"
#include "app/scan/u_Scan.h"
#include "app/scan/u_UpdateMsg.h"
#include "core/records/module_record.h"
#include "core/records/module_table.h"
#include "core/records/number_text.h"
#include "core/records/text_helpers.h"
#include "core/scan/exchange_engine.h"
#include "datagrid/popupmenu.h"
#include "datagrid/tndatagrid.h"
#include "platform/datagram_socket.h"
#include "platform/dialogs.h"
#include "platform/guarded.h"
#include "platform/platform_error.h"
#include "platform/serial_port.h"
#include "ui_u_main.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace {

constexpr int kModuleColumns = 5;
// Holds each row's 1-based index into the module table, which is how a row finds its record after
// a sort.
constexpr int kSeqColumn = 4;
constexpr int kMinimumRows = 8;   // the title row and seven module rows
// The "ip <host>" text is cut to this many characters, trailing blank included.
constexpr int kColumn0Limit = 29; // characters of "ip <host> " kept in column 0
const QColor kMaroon(0x80, 0x00, 0x00);
constexpr int kClientWidth = 637;
constexpr int kClientHeight = 344;

std::string toStd(const QString& text) {
    return text.toStdString();
}

// The platform's integer conversion: a text that does not convert raises its error.
int StrToInt(const QString& text) {
    const std::string bytes = toStd(text);
    // An empty optional means the text did not convert; every caller here runs inside guarded,
    // which receives the thrown error.
    const std::optional<int32_t> value = velna::ConvertInteger(bytes);
    if (!value)
        throw velna::platform::PlatformError(velna::NotAnIntegerMessage(bytes));
    return *value;
}

} // namespace

TfmMain::TfmMain(const QString& programFolder, const velna::ProtocolSettings& protocol,
                 QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::TfmMain>()),
      table_(std::make_unique<velna::ModuleTable>()),
      macFileName_(programFolder + QStringLiteral("mac.ini")),
      hwidFileName_(programFolder + QStringLiteral("hwid_cal")) {
    ui_->setupUi(this);
    SetCaptionColour(*ui_->btLinkTest, QColor(0x00, 0x80, 0x80)); // teal
    // Fixed single border around a client area of 637 x 344 below the menu bar, in the
    // middle of the desktop.
    setFixedSize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
    // Without a screen the window is not moved.
    if (const QScreen* desktop = screen())
        move(desktop->availableGeometry().center() - rect().center());
    PopupMenu1_ = new velna::datagrid::TPopupMenu(this);
    PopupMenu1_->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1_->addActions({ui_->mi_edit, ui_->mi_SetMac, ui_->mi_Sort, ui_->SetHWID1});
    // The order matters: the engine takes references to the port, link and timer adapters made in
    // setUpComponents, handlers are connected only once engine_ exists, and FormCreate runs last
    // because rg_chClick calls the engine.
    setUpModuleList();
    setUpComponents();
    engine_ = std::make_unique<velna::ExchangeEngine>(
        velna::ExchangeServices{*datagrams_, *serial_, *timers_, clock_, boxes_, windows_, *this},
        *table_, protocol);
    connectHandlers();
    disableUnbuiltCommands();
    FormCreate();
}

// The network information and the factory tools have no windows in this version: their
// commands stay visible where the layout puts them, greyed, rather than doing nothing when
// chosen. "Link Test" is greyed until its hook is installed.
void TfmMain::disableUnbuiltCommands() {
    const QString why = QStringLiteral("Not available in this version");
    // Info1 is enabled again by setNetInfoWindow and "Set HWID" by setFactoryCommandHooks; "Set
    // MAC" is enabled only by PopupMenu1Popup.
    for (QAction* action : {ui_->Info1, ui_->mi_SetMac, ui_->SetHWID1}) {
        action->setEnabled(false);
        action->setToolTip(why);
    }
    ui_->btLinkTest->setEnabled(false);
    ui_->btLinkTest->setToolTip(why);
}

TfmMain::~TfmMain() = default;

void TfmMain::setScanWindow(TfmScan* window) {
    fmScan_ = window;
    // Registering under EngineWindow::Scan lets the engine show and close this window; Stop Search
    // reaches the engine's Button1Click.
    windows_.setWindow(static_cast<int>(velna::EngineWindow::Scan), window);
    connect(window, &TfmScan::stopSearchClicked, this,
            [this] { velna::platform::guarded([this] { engine_->Button1Click(); }); });
}

void TfmMain::setUpdateWindow(TfmUpdateMsg* window) {
    fmUpdateMsg_ = window;
    windows_.setWindow(static_cast<int>(velna::EngineWindow::Update), window);
}

void TfmMain::setConnectWindow(Tfm232Msg* window) {
    fm232Msg_ = window;
    // Registered under EngineWindow::Connect; Cancel reaches the engine's bt1Click.
    windows_.setWindow(static_cast<int>(velna::EngineWindow::Connect), window);
    connect(window, &Tfm232Msg::cancelClicked, this,
            [this] { velna::platform::guarded([this] { engine_->bt1Click(); }); });
}

void TfmMain::setNetInfoWindow(QDialog* window) {
    fmNetInfo_ = window;
    ui_->Info1->setEnabled(true);
    ui_->Info1->setToolTip(QString());
    // UniqueConnection keeps a repeated call from running Info1Click twice per trigger.
    connect(ui_->Info1, &QAction::triggered, this, &TfmMain::Info1Click, Qt::UniqueConnection);
}

void TfmMain::setMacAcceptedHook(std::function<void()> hook) {
    macAccepted_ = std::move(hook);
    ui_->mi_SetMac->setToolTip(QString());
}

void TfmMain::setFactoryCommandHooks(std::function<void()> setMac, std::function<void()> setHwid) {
    // Connecting only while the old hook is empty keeps a repeated call from connecting the
    // command twice; later calls just replace the hooks.
    if (!setMac_)
        connect(ui_->mi_SetMac, &QAction::triggered, this, &TfmMain::bt_macClick);
    if (!setHwid_)
        connect(ui_->SetHWID1, &QAction::triggered, this, &TfmMain::SetHWID1Click);
    setMac_ = std::move(setMac);
    setHwid_ = std::move(setHwid);
    // The tooltip is cleared but the action stays greyed here; the popup menu enables it on a
    // module row once macAccepted_ is set.
    ui_->mi_SetMac->setToolTip(QString());
    // "Set HWID" is not tied to a row: the command itself tells a row without a module.
    ui_->SetHWID1->setEnabled(true);
    ui_->SetHWID1->setToolTip(QString());
}

void TfmMain::bt_macClick() {
    velna::platform::guarded([this] {
        if (setMac_)
            setMac_();
    });
}

void TfmMain::SetHWID1Click() {
    velna::platform::guarded([this] {
        if (setHwid_)
            setHwid_();
    });
}

void TfmMain::setLinkTestHooks(SelectTestHook selectTestKind, RunTestHook runTest) {
    // Same pattern as the factory hooks: the click is connected on the first install only.
    if (!selectTestKind_)
        connect(ui_->btLinkTest, &QPushButton::clicked, this, &TfmMain::btLinkTestClick);
    selectTestKind_ = std::move(selectTestKind);
    runLinkTest_ = std::move(runTest);
    ui_->btLinkTest->setEnabled(true);
    ui_->btLinkTest->setToolTip(QString());
}

void TfmMain::btLinkTestClick() {
    velna::platform::guarded([this] {
        if (!selectTestKind_ || !runLinkTest_)
            return;
        // Item 2 of the media group is RS232.
        const bool serialMedium = media_ == 2;
        // The chosen kind is kept in linkTestChoice_ and handed straight to the runner.
        linkTestChoice_ = selectTestKind_(serialMedium);
        runLinkTest_(linkTestChoice_, serialMedium);
    });
}

int TfmMain::moduleCount() const {
    return table_->moduleCount;
}

void TfmMain::setUpModuleList() {
    using velna::datagrid::StringGrid;
    using velna::datagrid::TAlignment;
    using velna::datagrid::TColumn;
    struct ColumnLayout {
        const char* title;
        int width;
        TAlignment alignment;
        bool whiteCells; // white cells with black text; else the grid's colour and font
    };
    // The widths total 574 pixels; the first four columns are drawn white, and "Seq." keeps the
    // grid's maroon font.
    static constexpr std::array<ColumnLayout, kModuleColumns> columns{{
        {"IP Address/Name", 172, velna::datagrid::taLeftJustify, true},
        {"Ethernet Address", 97, velna::datagrid::taCenter, true},
        {"OP Mode", 56, velna::datagrid::taCenter, true},
        {"Comment", 217, velna::datagrid::taLeftJustify, true},
        {"Seq.", 32, velna::datagrid::taLeftJustify, false},
    }};

    auto* grid = ui_->grid1;
    velna::datagrid::TFont gridFont = grid->Font();
    gridFont.SetColor(kMaroon);
    // The column widths were laid out for a small 8-point face. Where the desktop's face is
    // wider, step the list's size down until a whole MAC address fits its column; a clipped
    // address would be of no use to the technician.
    const QString widestMac = QStringLiteral("00:00:00:00:00:00");
    // The MAC column leaves 91 pixels of text room (97 - 6).
    const int macRoom = columns[1].width - 6;
    // The loop stops at 6 points even if the address still does not fit; a face starting at 6
    // points or less is never changed. With an address 95 pixels wide at 8 points and 88 at 7,
    // size 7 is kept.
    while (gridFont.Size() > 6 &&
           QFontMetrics(gridFont.ToQFont()).horizontalAdvance(widestMac) > macRoom) {
        gridFont.SetSize(gridFont.Size() - 1);
    }
    grid->SetFont(gridFont);
    grid->SetColCount(kModuleColumns);
    grid->SetRowCount(kMinimumRows);
    grid->SetFixedRows(1);
    grid->SetFixedCols(0);
    grid->SetDefaultRowHeight(20);
    grid->SetOptions(StringGrid::goFixedVertLine | StringGrid::goFixedHorzLine |
                     StringGrid::goVertLine | StringGrid::goHorzLine | StringGrid::goRowSelect);
    grid->SetScrollBars(StringGrid::ssVertical);
    grid->SetPopupMenu(PopupMenu1_);

    velna::datagrid::TFont titleFont = grid->Font();
    titleFont.SetColor(kMaroon);
    // One point smaller than the list's face, never under 1: a list reduced to 7 points gets 7 - 1
    // = 6-point titles.
    titleFont.SetSize(std::max(1, grid->Font().Size() - 1));
    for (int c = 0; c < kModuleColumns; ++c) {
        const ColumnLayout& layout = columns[static_cast<std::size_t>(c)];
        TColumn& column = grid->Columns()[c];
        column.Title().SetCaption(QString::fromLatin1(layout.title));
        column.Title().SetAlignment(velna::datagrid::taCenter);
        column.Title().SetFont(titleFont);
        column.SetAlignment(layout.alignment);
        if (layout.whiteCells) {
            column.SetColor(Qt::white);
            // grid->Font() already carries the reduced size and maroon set above; only the colour
            // is changed to black.
            velna::datagrid::TFont cellFont = grid->Font();
            cellFont.SetColor(Qt::black);
            column.SetFont(cellFont);
            // The list is not editable: the right button opens the list's menu on these too.
            column.SetPopupMenu(PopupMenu1_);
        } else {
            column.SetFont(gridFont);
        }
        grid->SetColWidths(c, layout.width);
    }
    // The layout gives column 0 the ellipsis style; with the grid read-only no button shows.
    grid->Columns()[0].SetButtonStyle(velna::datagrid::cbsEllipsis);
    // No module row is current at start.
    grid->SetRow(0);
}

void TfmMain::setUpComponents() {
    udp1_ = new velna::platform::DatagramSocket(this);
    udp1_->setObjectName(QStringLiteral("udp1"));
    Comm1_ = new velna::platform::SerialPort(this);
    Comm1_->setObjectName(QStringLiteral("Comm1"));
    // The line of the serial configuration module: the component's defaults are this window's
    // 9600 8E1, XON/XOFF on input only, DTR and RTS on, 100 ms read interval.
    Comm1_->setLineSettings(velna::platform::SerialLineSettings{});

    datagrams_ = std::make_unique<velna::app::QtDatagramPort>(*udp1_);
    serial_ = std::make_unique<velna::app::QtSerialLink>(*Comm1_);

    // Every timer fires this callback with its own id, which is cast back to TimerId for the
    // engine.
    timers_ = std::make_unique<velna::app::QtTimers>(this, [this](int timer) {
        velna::platform::guarded(
            [this, timer] { engine_->onTimer(static_cast<velna::TimerId>(timer)); });
    });
    // Only names and intervals are set here (200, 1000 and 1000 ms); starting and stopping is left
    // to the engine.
    const auto nameTimer = [this](velna::TimerId id, const char* name, int interval) {
        QTimer* timer = timers_->timer(static_cast<int>(id));
        timer->setObjectName(QString::fromLatin1(name));
        timer->setInterval(interval);
    };
    nameTimer(velna::TimerId::Timer1, "timer1", 200);
    nameTimer(velna::TimerId::Timer2, "timer2", 1000);
    nameTimer(velna::TimerId::Timer3, "Timer3", 1000);
}

void TfmMain::connectHandlers() {
    using velna::platform::guarded;
    auto* group = new QButtonGroup(this);
    // Ids 0, 1 and 2 are the values media_ holds and attachedMedia casts to AttachedMedia.
    group->addButton(ui_->rg_ch_lan, 0);
    group->addButton(ui_->rg_ch_internet, 1);
    group->addButton(ui_->rg_ch_rs232, 2);
    // A click on the item already chosen changes nothing and runs no handler.
    connect(group, &QButtonGroup::idClicked, this, [this](int id) {
        if (id == media_)
            return;
        // media_ is set before the handler runs, because rg_chClick reads it.
        media_ = id;
        guarded([this] { rg_chClick(); });
    });

    ui_->edPortNo->installEventFilter(this);
    auto* exits = new ExitChecks(this);
    // Entering the address greys the module list; the engine brings it back through
    // enableModuleList.
    exits->onEnter(ui_->ed_ip, [this] { guarded([this] { ed_ipEnter(); }); });
    exits->onExit(ui_->ed_ip, [this] {
        guarded([this] { ed_ipExit(); });
        // Always true: leaving the address field is never refused.
        return true;
    });
    // A text that is no number shows the conversion's error and lets the focus go on.
    exits->onExit(ui_->edPortNo, [this] {
        bool accepted = true;
        // If StrToInt throws, the assignment never happens and accepted keeps its true.
        guarded([&] { accepted = edPortNoExit(); });
        return accepted;
    });

    connect(ui_->grid1, &velna::datagrid::StringGrid::click, this, &TfmMain::grid1Click);
    connect(ui_->grid1, &velna::datagrid::StringGrid::dblClick, this, &TfmMain::grid1DblClick);
    // The property button and the Edit command both act as a double-click on the current row.
    connect(ui_->bt_property, &QPushButton::clicked, this, &TfmMain::grid1DblClick);
    connect(ui_->mi_edit, &QAction::triggered, this, &TfmMain::grid1DblClick);
    connect(ui_->mi_Sort, &QAction::triggered, this, &TfmMain::mi_SortClick);
    connect(PopupMenu1_, &QMenu::aboutToShow, this, &TfmMain::PopupMenu1Popup);
    connect(ui_->bt_scan, &QPushButton::clicked, this, &TfmMain::bt_scanClick);
    connect(ui_->bt_exit, &QPushButton::clicked, this, &TfmMain::bt_exitClick);
    connect(ui_->About1, &QAction::triggered, this, &TfmMain::About1Click);
    connect(ui_->New1, &QAction::triggered, this, &TfmMain::New1Click);
    connect(ui_->Open1, &QAction::triggered, this, &TfmMain::Open1Click);
    // Exit goes through close, so closeEvent still lets the engine finish.
    connect(ui_->Exit1, &QAction::triggered, this, &QWidget::close);

    connect(udp1_, &velna::platform::DatagramSocket::OnDataReceived, this,
            &TfmMain::udp1DataReceived);
    connect(Comm1_, &velna::platform::SerialPort::OnReceiveData, this, &TfmMain::Comm1ReceiveData,
            Qt::DirectConnection);
}

void TfmMain::FormCreate() {
    // The factory commands are shown only when their files exist in the program folder.
    ui_->mi_SetMac->setVisible(QFileInfo::exists(macFileName_));
    ui_->SetHWID1->setVisible(QFileInfo::exists(hwidFileName_));
    // Sets up the controls for whatever media_ holds at start.
    rg_chClick();
}

void TfmMain::rg_chClick() {
    // The engine is told before the warning box is raised (see the note on the call).
    const int media = media_;
    // Before the warning box: nothing the old medium still sends may be taken while it is up.
    engine_->AttachedMediaChanged();
    if (media == 2)
        velna::platform::dialogs().titled(
            QStringLiteral("Warning"),
            QStringLiteral("\nRS232 configuration only \n\nvalid for LKRG-N Module!"));
    // This empties the module table as well as the grid.
    ClearModuleGrid();
    ui_->grid1->setVisible(true);
    ui_->bt_scan->setEnabled(true);

    const bool internet = media == 1;
    const bool serial = media == 2;
    ui_->lb_ip->setVisible(internet);
    ui_->ed_ip->setVisible(internet);
    ui_->lbPortNo->setVisible(internet);
    ui_->edPortNo->setVisible(internet);
    ui_->lb_com->setVisible(serial);
    ui_->cb_com->setVisible(serial);
    // LAN scans for modules; Internet and RS232 load a single one, labelled "Load..".
    ui_->bt_scan->setText(media == 0 ? QStringLiteral("Scan") : QStringLiteral("Load.."));
    if (internet) {
        ui_->ed_ip->setFocus(Qt::OtherFocusReason);
        // An arrow key moves the focus onto the chosen item after its click has run: take it
        // on into the address from there.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Queued, so it runs after the arrow key's own focus move; media_ is tested again
                // because another click may have come in between.
                if (media_ == 1 && ui_->rg_ch->isAncestorOf(QApplication::focusWidget()))
                    ui_->ed_ip->setFocus(Qt::OtherFocusReason);
            },
            Qt::QueuedConnection);
    }
}

void TfmMain::ed_ipEnter() {
    ui_->grid1->setEnabled(false);
}

void TfmMain::ed_ipExit() {
    // The engine receives the raw text and does its own parsing.
    engine_->ed_ipExit(toStd(ui_->ed_ip->text()));
}

// For example, 70000 shows the message, resets the text to "111" and returns false, reporting the
// exit refused; a text that is no number throws instead.
bool TfmMain::edPortNoExit() {
    if (StrToInt(ui_->edPortNo->text()) <= 65535)
        return true;
    velna::platform::dialogs().plain(QStringLiteral("Port Number should < 65536"));
    ui_->edPortNo->setText(QStringLiteral("111"));
    return false;
}

bool TfmMain::eventFilter(QObject* watched, QEvent* event) {
    // edPortNoKeyPress: a character above '9' is dropped; digits, control keys and the
    // characters below '0' pass. Delete is a control key too, though it carries DEL.
    if (watched == ui_->edPortNo && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        constexpr char16_t kDel = 0x7f;
        // A letter such as 'a' (0x61) is dropped, while '.' (0x2E), a digit and Backspace (0x08)
        // pass; events for other widgets and other event types go to the base filter.
        if (!text.isEmpty() && text.front().unicode() > '9' && text.front().unicode() != kDel)
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

int TfmMain::currentRow() const {
    // Row 0 is the fixed title row.
    return ui_->grid1->Row();
}

void TfmMain::grid1Click() {
    const int row = currentRow();
    // Enabled only on rows 1 to moduleCount: with three modules, clicking row 5 leaves the button
    // greyed.
    ui_->bt_property->setEnabled(row != 0 && row <= moduleCount());
}

void TfmMain::PopupMenu1Popup() {
    const int row = currentRow();
    // Row 0 is not excluded here; choosing Edit on the title row then finds no module in
    // selectedModuleIndex and does nothing.
    const bool onModule = moduleCount() > 0 && row <= moduleCount();
    ui_->mi_edit->setEnabled(onModule);
    // "Set MAC" follows the row once its window is there to act on it.
    ui_->mi_SetMac->setEnabled(onModule && macAccepted_);
    // Sorting needs at least two modules.
    ui_->mi_Sort->setEnabled(moduleCount() > 1);
}

int TfmMain::selectedModuleIndex() const {
    const int row = currentRow();
    if (row == 0 || row > moduleCount())
        return -1;
    // The index comes from the "Seq." cell, not the row: after a sort, row 1 may show "3", giving
    // entry 2. An empty cell makes StrToInt throw.
    const int index = StrToInt(ui_->grid1->Cells(kSeqColumn, row)) - 1;
    // A "Seq." cell always names an entry; anything else would index outside the table.
    return index >= 0 && index < moduleCount() ? index : -1;
}

void TfmMain::grid1DblClick() {
    velna::platform::guarded([this] {
        const int index = selectedModuleIndex();
        if (index >= 0 && editModule_)
            editModule_(index, currentRow());
    });
}

void TfmMain::New1Click() {
    velna::platform::guarded([this] {
        if (newFile_)
            newFile_();
    });
}

void TfmMain::Open1Click() {
    velna::platform::guarded([this] {
        if (openFile_)
            openFile_();
    });
}

void TfmMain::writeModuleCells(const velna::ModuleRecord& record, int row, bool trailingBlank) {
    auto* grid = ui_->grid1;
    QString name = QStringLiteral("%1 <%2>").arg(
        QString::fromStdString(velna::FormatIp(record.ipAddress())), FieldText(record.hostName()));
    if (trailingBlank)
        name += QLatin1Char(' ');
    grid->SetCells(0, row, name.left(kColumn0Limit));
    grid->SetCells(1, row, QString::fromStdString(velna::FormatMac(record.macAddress())));
    grid->SetCells(2, row,
                   record.isClientMode() ? QStringLiteral("Client") : QStringLiteral("Server"));
    grid->SetCells(3, row, FieldText(record.comment()));
}

void TfmMain::AddModuleRow(const velna::ModuleRecord& record, int index) {
    auto* grid = ui_->grid1;
    // The list grows by one row for each module beyond the seventh. The repaint is deferred
    // to the event loop: a burst of replies then costs one paint, not one per module.
    if (index > 6) {
        // Index 7, the eighth module, makes 9 rows (title plus 8), so row 8 exists before it is
        // written.
        grid->SetRowCount(index + 2);
        grid->InvalidateGrid();
    }
    // Table entries are 0-based, grid rows 1-based under the title row.
    const int row = index + 1;
    writeModuleCells(record, row, true);
    grid->SetCells(kSeqColumn, row, QString::number(index + 1));
}

void TfmMain::UpdateModuleRow(const velna::ModuleRecord& record, int row) {
    // The "Seq." cell is left untouched, and unlike the add and sort paths no trailing blank
    // follows the name.
    writeModuleCells(record, row, false);
}

void TfmMain::RedrawModuleEntry(int index) {
    if (index < 0 || index >= moduleCount())
        return;
    const QString seq = QString::number(index + 1);
    // The row is found through "Seq." because a sort may have moved the entry; if no row shows it,
    // nothing is drawn.
    for (int row = 1; row <= moduleCount(); ++row)
        if (ui_->grid1->Cells(kSeqColumn, row) == seq) {
            UpdateModuleRow(table_->moduleRecords[static_cast<std::size_t>(index)], row);
            return;
        }
}

void TfmMain::ClearModuleGrid() {
    auto* grid = ui_->grid1;
    // Cutting the row count back first drops any rows added beyond the seventh module; rows 1 to 7
    // are then blanked.
    grid->SetRowCount(kMinimumRows);
    table_->Clear();
    for (int row = 1; row < kMinimumRows; ++row)
        for (int col = 0; col < kModuleColumns; ++col)
            grid->SetCells(col, row, QString());
    grid->Repaint();
}

void TfmMain::SortRowsByIp() {
    const int count = moduleCount();
    std::vector<std::pair<uint32_t, int>> order;
    order.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const auto ip = table_->moduleRecords[static_cast<std::size_t>(i)].ipAddress();
        const uint32_t key = (uint32_t{ip[0]} << 24) | (uint32_t{ip[1]} << 16) |
                             (uint32_t{ip[2]} << 8) | uint32_t{ip[3]};
        order.emplace_back(key, i);
    }
    // Equal addresses may come out in any order; keeping table order is the kindest.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (int p = 0; p < count; ++p) {
        const int i = order[static_cast<std::size_t>(p)].second;
        writeModuleCells(table_->moduleRecords[static_cast<std::size_t>(i)], p + 1, true);
        // Each row's "Seq." keeps its table index, so selection and redraw still find the right
        // record.
        ui_->grid1->SetCells(kSeqColumn, p + 1, QString::number(i + 1));
    }
}

void TfmMain::mi_SortClick() {
    SortRowsByIp();
}

void TfmMain::bt_scanClick() {
    velna::platform::guarded([this] {
        // Port and COM name go as raw text; the engine checks them.
        engine_->bt_scanClick(toStd(ui_->edPortNo->text()), toStd(ui_->cb_com->currentText()));
    });
}

void TfmMain::bt_exitClick() {
    velna::platform::guarded([this] { engine_->bt_exitClick(); });
}

void TfmMain::closeEvent(QCloseEvent* event) {
    // closing_ lets the engine's FormClose run only once, even if a second close request comes,
    // such as one through closeMainWindow; the close itself is always accepted.
    if (!closing_) {
        closing_ = true;
        velna::platform::guarded([this] { engine_->FormClose(); });
    }
    event->accept();
}

void TfmMain::Info1Click() {
    // Does nothing until setNetInfoWindow has supplied the window; About works the same way
    // through fmAbout_.
    if (fmNetInfo_)
        velna::platform::dialogs().runModal(*fmNetInfo_);
}

void TfmMain::About1Click() {
    if (fmAbout_)
        velna::platform::dialogs().runModal(*fmAbout_);
}

void TfmMain::udp1DataReceived(qsizetype numberBytes) {
    // Longer than any configuration message: dropped unread.
    if (numberBytes < 0 || static_cast<std::size_t>(numberBytes) > velna::DatagramBufferSize)
        return;
    velna::DatagramBuffer buffer{};
    const qsizetype read =
        udp1_->ReadDatagram(buffer.data(), static_cast<qsizetype>(buffer.size()));
    const quint32 from = udp1_->SenderAddress().toIPv4Address();
    const velna::Ipv4Address sender{
        static_cast<std::uint8_t>(from >> 24), static_cast<std::uint8_t>(from >> 16),
        static_cast<std::uint8_t>(from >> 8), static_cast<std::uint8_t>(from)};
    velna::platform::guarded(
        [&] { engine_->onDatagram(buffer.data(), static_cast<std::size_t>(read), sender); });
}

void TfmMain::Comm1ReceiveData(const char* buffer, quint16 length) {
    // The bytes are passed on reinterpreted as unsigned, with the length unchanged.
    velna::platform::guarded(
        [&] { engine_->onSerialDelivery(reinterpret_cast<const std::uint8_t*>(buffer), length); });
}

// --- velna::ExchangeView ---

void TfmMain::setScanProgress(int position) {
    // Each view call quietly does nothing when its window has not been installed.
    if (fmScan_)
        fmScan_->setProgress(position);
}

void TfmMain::showStationCount(int count) {
    if (fmScan_)
        fmScan_->setStationCount(count);
}

void TfmMain::setConnectCaption(std::string_view caption) {
    if (fm232Msg_)
        fm232Msg_->setWindowTitle(velna::app::FromCore(caption));
}

void TfmMain::showRetryCount(int count) {
    if (fm232Msg_)
        fm232Msg_->setRetryCount(count);
}

void TfmMain::setRetryControlsVisible(bool visible) {
    if (!fm232Msg_)
        return;
    if (visible)
        fm232Msg_->ShowRetryControls();
    else
        fm232Msg_->HideRetryControls();
}

void TfmMain::setUpdateLabel(std::string_view label) {
    if (fmUpdateMsg_)
        fmUpdateMsg_->setMessage(velna::app::FromCore(label));
}

QString TfmMain::readAddress() const {
    return QString::fromStdString(engine_->readAddress());
}

QString TfmMain::comName() const {
    return ui_->cb_com->currentText();
}

velna::AttachedMedia TfmMain::attachedMedia() {
    // A straight cast: AttachedMedia must keep the order LAN, Internet, RS232 of the button ids.
    return static_cast<velna::AttachedMedia>(media_);
}

void TfmMain::enableMainWindow() {
    setEnabled(true);
}

void TfmMain::enableModuleList() {
    // Undoes the greying that ed_ipEnter applies.
    ui_->grid1->setEnabled(true);
}

void TfmMain::setPropertyButtonEnabled(bool enabled) {
    ui_->bt_property->setEnabled(enabled);
}

void TfmMain::setCurrentModuleRow(int row) {
    // Row 0 leaves no module row current.
    ui_->grid1->SetRow(row);
}

void TfmMain::setAddressText(std::string_view text) {
    ui_->ed_ip->setText(velna::app::FromCore(text));
}

void TfmMain::focusAddressField() {
    ui_->ed_ip->setFocus(Qt::OtherFocusReason);
}

void TfmMain::closeMainWindow() {
    close();
}

void TfmMain::onMacAccepted() {
    // Forwards to the hook only when one has been installed through setMacAcceptedHook.
    if (macAccepted_)
        macAccepted_();
}
