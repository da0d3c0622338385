#pragma once

#include "core/config_file/config_text.h"
#include "core/properties/field_checks.h"
#include "core/properties/property_layout.h"
#include "core/properties/property_state.h"

#include <QDialog>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

class QMenu;
class QAction;
class QLineEdit;
class TfmGrantIp;
class TfmPortMap;
namespace Ui {
class TfmProperty;
}
namespace velna {
struct ModuleTable;
}

// "Adaptor's Properties": one module's whole configuration on six pages laid out for its
// model. The dialog edits a working copy (velna::PropertyState): ShowState takes one in and
// shows it, state() and formValues() hand it back; LoadModuleIntoDialog and
// StoreDialogIntoModule do that for a ModuleTable entry. Cancel leaves the table alone.
//
// What each page and control shows is velna::LayoutProperty's; a page the layout hides is
// taken out of the page control (and put back in its place when shown again), so that neither
// the tab bar nor accessibility offers it.
//
// The combo boxes' change handlers run on the user's choice only (QComboBox::activated);
// code that sets a selection calls the handler itself where the logic wants it.
class TfmProperty : public QDialog {
    Q_OBJECT
public:
    explicit TfmProperty(QWidget* parent = nullptr);
    ~TfmProperty() override;

    Ui::TfmProperty& form() { return *ui; }
    TfmGrantIp& grantDialog() { return *fmGrantIp; }
    TfmPortMap& portMapDialog() { return *fmPortMap; }

    // The firmware button runs the firmware window for the loaded module (the hook's value:
    // whether the window opened); the dialog then ends with Cancel.
    using FirmwareUpdateHook = std::function<bool(TfmProperty&)>;
    void setFirmwareUpdateHook(FirmwareUpdateHook hook) { firmwareUpdate = std::move(hook); }
    void sbFirmwareUpdateClick();

    // The settings switch `UserClients`: offers the port-2 mode "User clients".
    void setUserClientsEnabled(bool on) { userClientsEnabled_ = on; }
    bool userClientsEnabled() const { return userClientsEnabled_; }

    // Loads table entry `index` (0-based) and lays the dialog out for its model. False for an
    // invalid module ("Invalid module detected." has been shown) or an index outside the
    // table: the dialog must not be shown then.
    bool LoadModuleIntoDialog(velna::ModuleTable& table, int index);
    // Writes the dialog into entry `index`, both records. Every field is converted first; when
    // one does not convert, its error is shown and the entry is left exactly as it was.
    bool StoreDialogIntoModule(velna::ModuleTable& table, int index);
    // What the store would refuse, shown as the store shows it; OK runs it before closing.
    bool CheckStorableFields();
    // Whether the texts of a file built from the dialog (`lines`) read back as the fields show
    // them: a character the file's code page lacks is refused as OK refuses it, and the field
    // gets the focus. Save and Export run it before anything is written.
    bool CheckFileTexts(const velna::ConfigLines& lines);

    // Takes a working copy and the controls' values in, shows them and lays the dialog out
    // for the model, as a load does.
    void ShowState(const velna::PropertyState& state, const velna::PropertyForm& values);
    // Takes in what a configuration file gave and shows it over the layout `base`; then only
    // the handlers of the modes a file sets run (the port-2 or port-4 mode's, or the old
    // models' operation with its protocol), as a user's choice of them would. Nothing of a
    // module load runs, so no module's mode empties a table the file has just filled. Texts
    // are shown whole, whatever the fields' typing limits.
    void ShowFileState(const velna::PropertyState& state, const velna::PropertyForm& values,
                       const velna::PropertyLayout& base);
    // The working copy being edited and what the controls hold now.
    const velna::PropertyState& state() const { return state_; }
    velna::PropertyForm formValues() const;
    const velna::PropertyLayout& layout() const { return layout_; }

    // The "Password" page and the two setup dialogs edit the working copy through these.
    velna::CheckResult ChangePassword(const QString& newText, const QString& confirmText);
    velna::CheckResult RemovePassword();
    void SetAdvanceTiming(const velna::AdvanceTiming& timing);
    void SetSmtpCredentials(std::span<const std::uint8_t, 50> loginName,
                            std::span<const std::uint8_t, 20> password);
    // "Current Password:" for the working copy's password.
    void ShowPasswordStatus();

    void FormCreate();
    void FillBaudLists(int extended, int version);
    void SetProtocolItems();

    // Mode logic; each also runs when the user picks an item in its list.
    void cb_opChange();
    void cb_protocolChange();
    void cbPort2ModeChange();
    void cbPort4ModeChange();
    void cbGroupModeChange();
    void cbIpAssignModeChange();

    // "Access Control" page.
    void RefreshGrantGrid();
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

    QMenu* PopupMenu1 = nullptr;
    QAction* pm_add = nullptr;
    QAction* pm_del = nullptr;
    QAction* pm_edit = nullptr;
    QAction* pm_clear = nullptr;
    QMenu* PopupMenu2 = nullptr;
    QAction* Add1 = nullptr;
    QAction* Del1 = nullptr;
    QAction* Edit1 = nullptr;

private:
    struct GridRedraw {
        bool grants = false;
        bool portMap = false;
    };
    void relayout(velna::LayoutEvent event, GridRedraw redraw);
    void applyLayout(const velna::PropertyLayout& layout);
    void fillModeLists(const velna::BaudItemCounts& bauds);
    void showBaudItems(const velna::BaudItemCounts& counts);
    void showValues(const velna::PropertyForm& values);
    void showPage(QWidget* page, bool shown);
    void drawPortMapRows();
    int port2Mode() const;
    bool runEntryDialog(QDialog& dialog);
    QWidget* fieldOf(velna::PropertyField field) const;
    // Shows a refusal of the check before a store or a save and puts the focus where the user
    // mends the value.
    void showRefusal(const velna::CheckResult& check, QWidget& field);
    // What the check before the store needs beside the form: the layout, the texts' code page.
    velna::StoreConditions storeConditions() const;

    std::unique_ptr<Ui::TfmProperty> ui;
    velna::PropertyState state_;
    velna::PropertyLayout layout_;
    // The module's own values as its load showed them (none before the first load).
    std::optional<velna::PropertyState> loadedState_;
    std::optional<velna::PropertyForm> loadedForm_;
    bool userClientsEnabled_ = false;
    // The six pages in their order and with their captions, also while one is taken out.
    std::array<QWidget*, 6> pages_{};
    std::array<QString, 6> pageTitles_{};
    TfmGrantIp* fmGrantIp = nullptr;
    TfmPortMap* fmPortMap = nullptr;
    FirmwareUpdateHook firmwareUpdate;
};
