#pragma once

#include "app/host/qt_host.h"
#include "core/controller_test/test_kind.h"
#include "core/scan/exchange_view.h"

#include <QMainWindow>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace Ui {
class TfmMain;
}

namespace velna {
class ExchangeEngine;
class ModuleRecord;
struct ModuleTable;
struct ProtocolSettings;
namespace platform {
class DatagramSocket;
class SerialPort;
} // namespace platform
namespace datagrid {
class TPopupMenu;
} // namespace datagrid
} // namespace velna

class QDialog;
class QTimer;
class TfmScan;
class Tfm232Msg;
class TfmUpdateMsg;
class TfmAbout;

// The main window: the Attached Media choice, the address and port fields and the module
// list. It is glue: its handlers turn widget events, datagrams, serial deliveries and timer
// ticks into the exchange engine's events. The engine sends on the UDP component udp1 and the
// serial component Comm1, times with timer1, timer2 and Timer3, and shows boxes and windows
// through the Qt host (app/host); the window itself is only the engine's view.
class TfmMain : public QMainWindow, public velna::ExchangeView {
    Q_OBJECT
public:
    // programFolder: the program's folder (with its trailing separator, or empty), where
    // "mac.ini" and "hwid_cal" are looked up. protocol: the values shared with the firmware.
    TfmMain(const QString& programFolder, const velna::ProtocolSettings& protocol,
            QWidget* parent = nullptr);
    ~TfmMain() override;

    // The small windows the engine drives; the program entry creates them in their place in
    // the start-up order and hands them over.
    void setScanWindow(TfmScan* window);
    void setConnectWindow(Tfm232Msg* window);
    void setUpdateWindow(TfmUpdateMsg* window);
    void setAboutWindow(TfmAbout* window) { fmAbout_ = window; }
    // "Info." shows this window modally; the command is greyed until it is handed over.
    void setNetInfoWindow(QDialog* window);

    // Opening a module: grid1DblClick ("Properties...", "Edit", a double click) resolves the
    // row's "Seq." cell to a table index and calls this with (index, row). The write installs
    // its edit-and-write here; without one, opening a module does nothing.
    using EditModuleHook = std::function<void(int index, int row)>;
    void setEditModuleHook(EditModuleHook hook) { editModule_ = std::move(hook); }
    // File "New.." and "Open..": the configuration-file editor installs what they run;
    // without one they do nothing.
    void setFileCommandHooks(std::function<void()> newFile, std::function<void()> openFile) {
        newFile_ = std::move(newFile);
        openFile_ = std::move(openFile);
    }
    // A module took a new MAC (the engine's onMacAccepted); the Set MAC window installs it,
    // and "Set MAC" is offered from then on.
    void setMacAcceptedHook(std::function<void()> hook);
    // "Set MAC" and "Set HWID" of the list's popup menu: the factory tools install what they
    // run, and both are offered from then on, each where its file was found at start.
    void setFactoryCommandHooks(std::function<void()> setMac, std::function<void()> setHwid);
    // "Link Test": the controller tests install the chooser (told whether the Attached Media
    // is "RS232", which offers the serial port test) and what runs the test chosen; without
    // them the button stays greyed.
    using SelectTestHook = std::function<velna::TestKind(bool serialMedium)>;
    using RunTestHook = std::function<void(velna::TestKind choice, bool serialMedium)>;
    void setLinkTestHooks(SelectTestHook selectTestKind, RunTestHook runTest);
    // The last choice of the test chooser (the Orvek protocol until one is made).
    velna::TestKind linkTestChoice() const { return linkTestChoice_; }

    velna::ExchangeEngine& engine() { return *engine_; }
    velna::ModuleTable& moduleTable() { return *table_; }
    velna::platform::DatagramSocket& udp1() { return *udp1_; }
    int moduleCount() const;
    QString macFileName() const { return macFileName_; }
    QString hwidFileName() const { return hwidFileName_; }
    // The address typed into ed_ip for the last "Internet" read: where the module listed is
    // reached, so its write and its firmware download go there (not to the address its record
    // gives, nor to a text typed into ed_ip since without a read).
    QString readAddress() const;
    // The chosen item of cb_com (the port of an "RS232" command).
    QString comName() const;
    // The table index that the current row's "Seq." cell names; -1 on a row without a module.
    int selectedModuleIndex() const;

    // Module list operations (also the engine's).
    void AddModuleRow(const velna::ModuleRecord& record, int index) override;
    void UpdateModuleRow(const velna::ModuleRecord& record, int row);
    void ClearModuleGrid() override;
    void RedrawModuleEntry(int index) override;
    void SortRowsByIp();

    // Handlers, public so that other windows and tests act as a user would.
    void rg_chClick();
    void ed_ipEnter();
    void ed_ipExit();
    // False when the value was refused: the field holds "111" again and the focus goes back.
    bool edPortNoExit();
    void grid1Click();
    void grid1DblClick();
    void PopupMenu1Popup();
    void mi_SortClick();
    void bt_scanClick();
    void bt_exitClick();
    void About1Click();
    void New1Click();
    void Open1Click();
    void Info1Click();
    void bt_macClick();
    void SetHWID1Click();
    void btLinkTestClick();

    // --- velna::ExchangeView ---
    velna::AttachedMedia attachedMedia() override;
    void enableMainWindow() override;
    void enableModuleList() override;
    void setPropertyButtonEnabled(bool enabled) override;
    void setCurrentModuleRow(int row) override;
    void setAddressText(std::string_view text) override;
    void focusAddressField() override;
    void closeMainWindow() override;
    void setScanProgress(int position) override;
    void showStationCount(int count) override;
    void setConnectCaption(std::string_view caption) override;
    void showRetryCount(int count) override;
    void setRetryControlsVisible(bool visible) override;
    void setUpdateLabel(std::string_view label) override;
    void onMacAccepted() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void setUpModuleList();
    void setUpComponents();
    void connectHandlers();
    void disableUnbuiltCommands();
    void udp1DataReceived(qsizetype numberBytes);
    void Comm1ReceiveData(const char* buffer, quint16 length);
    void writeModuleCells(const velna::ModuleRecord& record, int row, bool trailingBlank);
    int currentRow() const;

    std::unique_ptr<Ui::TfmMain> ui_;
    std::unique_ptr<velna::ModuleTable> table_;
    // The engine's host: udp1, Comm1, the three timers, the clock, the boxes and the windows.
    std::unique_ptr<velna::app::QtDatagramPort> datagrams_;
    std::unique_ptr<velna::app::QtSerialLink> serial_;
    std::unique_ptr<velna::app::QtTimers> timers_;
    velna::app::QtClock clock_;
    velna::app::QtBoxes boxes_;
    velna::app::QtModalWindows windows_;
    std::unique_ptr<velna::ExchangeEngine> engine_;
    // The module list's popup menu; a window layout can hold no free-standing menu.
    velna::datagrid::TPopupMenu* PopupMenu1_ = nullptr;
    velna::platform::DatagramSocket* udp1_ = nullptr;
    velna::platform::SerialPort* Comm1_ = nullptr;
    QString macFileName_;
    QString hwidFileName_;
    int media_ = 0; // rg_ch item: the Attached Media
    bool closing_ = false;

    TfmScan* fmScan_ = nullptr;
    Tfm232Msg* fm232Msg_ = nullptr;
    TfmUpdateMsg* fmUpdateMsg_ = nullptr;
    TfmAbout* fmAbout_ = nullptr;
    QDialog* fmNetInfo_ = nullptr;
    EditModuleHook editModule_;
    std::function<void()> newFile_;
    std::function<void()> openFile_;
    std::function<void()> macAccepted_;
    std::function<void()> setMac_;
    std::function<void()> setHwid_;
    SelectTestHook selectTestKind_;
    RunTestHook runLinkTest_;
    velna::TestKind linkTestChoice_ = velna::TestKind::tkOrvekProtocol;
};
