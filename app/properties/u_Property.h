#pragma once

#include "core/records/module_record.h"

#include <QDialog>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class QMenu;
class QAction;
class TfmGrantIp;
class TfmPortMap;
namespace Ui {
class TfmProperty;
}
namespace velna {
struct ModuleTable;
}

// "Adaptor's Properties": one module's whole configuration on six pages laid out for its
// model. The dialog edits a working copy: LoadModuleIntoDialog copies a ModuleTable entry in,
// StoreDialogIntoModule writes it back after OK; Cancel leaves the table alone.
//
// The combo boxes' change handlers run on the user's choice only (QComboBox::activated);
// code that sets a selection calls the handler itself where the logic wants it.
class TfmProperty : public QDialog {
    Q_OBJECT
public:
    // Runs a dialog modally and returns its result; tests replace it so nothing blocks.
    using ModalRunner = std::function<int(QDialog&)>;

    explicit TfmProperty(QWidget* parent = nullptr);
    ~TfmProperty() override;

    Ui::TfmProperty& form() { return *ui; }
    TfmGrantIp& grantDialog() { return *fmGrantIp; }
    TfmPortMap& portMapDialog() { return *fmPortMap; }

    // Used for this dialog (ShowModal) and for its entry dialogs.
    void setModalRunner(ModalRunner runner) { modalRunner = std::move(runner); }
    int ShowModal() { return modalRunner(*this); }

    // The firmware button runs the firmware window for the loaded module (the hook's value:
    // whether the window opened); the dialog then ends with Cancel.
    using FirmwareUpdateHook = std::function<bool(TfmProperty&)>;
    void setFirmwareUpdateHook(FirmwareUpdateHook hook) { firmwareUpdate = std::move(hook); }
    void sbFirmwareUpdateClick();

    // The settings switch `UserClients`: offers the port-2 mode "User clients".
    void setUserClientsEnabled(bool on) { userClientsEnabled = on; }

    // Loads table entry `index` (0-based) and lays the dialog out for its model. False for an
    // invalid module ("Invalid module detected." has been shown) or an index outside the
    // table: the dialog must not be shown then.
    bool LoadModuleIntoDialog(velna::ModuleTable& table, int index);
    // Writes the dialog into entry `index`, both records. Every field is converted first; when
    // one does not convert, its error is shown and the entry is left exactly as it was.
    bool StoreDialogIntoModule(velna::ModuleTable& table, int index);
    // What the store would refuse, shown as the store shows it; OK runs it before closing.
    bool CheckStorableFields();

    void FormCreate();
    void FillBaudLists(int extended, int version);
    void SetProtocolItems();

    // Mode logic; each also runs when the user picks an item in its list.
    void cb_opChange();
    void cb_protocolChange();
    void cbPort2ModeChange();
    void cbPort4ModeChange();
    void UpdateProtocolGroupForPortMode();
    void cbGroupModeChange();
    void cbIpAssignModeChange();

    // "Access Control" page.
    void RefreshGrantGrid();
    void CollectGrantTable();
    void PopupMenu2Popup();
    void Add1Click();
    void Edit1Click();
    void Del1Click();

    // "Port Mapping" page.
    void RefreshPortMapGrid();
    void PopupMenu1Popup();
    void pm_addClick();
    void pm_editClick();
    void pm_delClick();
    void pm_clearClick();
    void EnablePortMapPortField();
    void SetPortMapDialogMode(int mode);
    bool IsLocalRangeFree(int first, int size, int skip) const;

    QMenu* PopupMenu1 = nullptr;
    QAction* pm_add = nullptr;
    QAction* pm_del = nullptr;
    QAction* pm_edit = nullptr;
    QAction* pm_clear = nullptr;
    QMenu* PopupMenu2 = nullptr;
    QAction* Add1 = nullptr;
    QAction* Del1 = nullptr;
    QAction* Edit1 = nullptr;

    // The working state.
    velna::ModuleRecord dialogRecord;
    int dialogModelCode = 0;
    int dialogExtensionVersion = 0;
    int dialogGrantCount = 0;
    int dialogPortMapCount = 0;
    std::array<int, velna::PortMapTableSize> dialogRemotePorts{};
    int dialogTransactionDelay = 0;
    int dialogMessageTimeout = 0;
    std::array<std::uint8_t, 50> dialogSmtpLoginName{};
    std::array<std::uint8_t, 20> dialogSmtpPassword{};
    velna::MacAddress dialogMac{};
    velna::PasswordBytes dialogPassword{};
    bool userClientsEnabled = false;

private:
    int modelIndex() const;
    bool newGeneration() const;
    void resetLayout();
    void showPage(QWidget* page, bool shown);
    void refuseModbusBeforeV15();
    void showOrvekGroupOnly(bool withParity);
    int port2Mode() const;
    bool runEntryDialog(QDialog& dialog);

    std::unique_ptr<Ui::TfmProperty> ui;
    bool dialogExtended = false; // the loaded module answered in the extended layout
    TfmGrantIp* fmGrantIp = nullptr;
    TfmPortMap* fmPortMap = nullptr;
    ModalRunner modalRunner;
    FirmwareUpdateHook firmwareUpdate;
};
