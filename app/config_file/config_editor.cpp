#include "app/config_file/config_editor.h"

#include "app/config_file/config_file_io.h"
#include "app/fields/exit_check.h"
#include "app/host/qt_host.h"
#include "app/properties/u_Property.h"
#include "core/config_file/config_file.h"
#include "core/config_file/file_mode_layout.h"
#include "core/records/model_code.h"
#include "platform/dialogs.h"
#include "platform/guarded.h"
#include "ui_u_Property.h"

#include <QCloseEvent>
#include <QKeyEvent>

namespace {

using velna::platform::dialogs;

const QString ImportTitle = QStringLiteral("Import Configuration");
const QString SaveTitle = QStringLiteral("Save Configuration");

} // namespace

ConfigFileEditor::ConfigFileEditor(TfmProperty& dialog, QString programFolder)
    : QObject(&dialog), dialog_(dialog), programFolder_(std::move(programFolder)) {
    Ui::TfmProperty& ui = dialog.form();
    ui.btImport->setEnabled(true);
    ui.btExport->setEnabled(true);
    ui.btImport->setToolTip(QString());
    ui.btExport->setToolTip(QString());
    for (int i = 0; i < velna::ModelPresetCount; ++i) {
        const std::string_view text = velna::ModelPresets[static_cast<std::size_t>(i)].text;
        if (ui.cbType->count() <= i)
            ui.cbType->addItem(FieldText(text));
        else
            ui.cbType->setItemText(i, FieldText(text));
    }
    ui.cbType->setEnabled(false);
    const auto guardedSlot = [this](void (ConfigFileEditor::*handler)()) {
        return
            [this, handler] { velna::platform::guarded([this, handler] { (this->*handler)(); }); };
    };
    connect(ui.btImport, &QPushButton::clicked, this,
            guardedSlot(&ConfigFileEditor::btImportClick));
    connect(ui.btExport, &QPushButton::clicked, this,
            guardedSlot(&ConfigFileEditor::btExportClick));
    connect(ui.btNew, &QPushButton::clicked, this, guardedSlot(&ConfigFileEditor::btNewClick));
    connect(ui.btSave, &QPushButton::clicked, this, guardedSlot(&ConfigFileEditor::btSaveClick));
    connect(ui.btExit, &QPushButton::clicked, this, guardedSlot(&ConfigFileEditor::btExitClick));
    dialog.installEventFilter(this);
}

bool ConfigFileEditor::applyToDialog(const velna::ConfigLines& lines) {
    velna::PropertyState state = dialog_.state();
    velna::PropertyForm form = dialog_.formValues();
    const velna::ConfigApplyResult applied = velna::ApplyConfigurationFile(lines, state, form);
    if (!applied.ok()) {
        velna::app::ShowBox(applied.errorKind, FieldText(applied.error));
        return false;
    }
    // Online the file's modes change the module's layout as the user's choice of them would;
    // in file mode they lay out the file's own, whatever the dialog showed before.
    dialog_.ShowFileState(state, form,
                          fileMode_ ? velna::FileModeLayout(state, applied) : dialog_.layout());
    // Online the address fields follow the IP assign mode the file brings.
    if (!fileMode_)
        dialog_.cbIpAssignModeChange();
    return true;
}

velna::ConfigLines ConfigFileEditor::buildFromDialog() {
    // Old models always write HTTP port 80, and their field shows what was written.
    if (!dialog_.state().newGeneration())
        dialog_.form().ed_alias_http_port->setText(QStringLiteral("80"));
    return velna::BuildConfigurationFile(dialog_.state(), dialog_.formValues());
}

void ConfigFileEditor::EditConfigurationFile(int presetIndex, const QString& fileName) {
    fileMode_ = true;
    // No model chosen: the first preset's, so that the gates never follow a module shown
    // before.
    if (presetIndex < 0 || presetIndex >= velna::ModelPresetCount)
        presetIndex = 0;
    // A fresh working copy: nothing of the module or file edited before shows.
    velna::PropertyState state;
    velna::ApplyModelPreset(state, presetIndex);
    state.userClientsEnabled = dialog_.userClientsEnabled();
    dialog_.ShowState(state, velna::PropertyForm{});
    showFileLayout(presetIndex);

    QString file = fileName;
    if (!file.isEmpty()) {
        proposedName_ = file;
        dialog_.setWindowTitle(file);
    } else {
        file = programFolder_ + FieldText(velna::DefaultConfigFileName(state.modelCode));
        dialog_.setWindowTitle(QStringLiteral("New"));
    }
    bool loaded = false;
    velna::platform::guarded([&] {
        const velna::ConfigLines lines = LoadConfigFile(file);
        if (applyToDialog(lines)) {
            // A new configuration compares with what it shows, so that leaving it unchanged
            // asks nothing, whatever keys of other models the default file holds.
            loadedConfiguration_ = fileName.isEmpty() ? buildFromDialog() : lines;
            loaded = true;
        }
    });
    if (loaded)
        dialogs().runModal(dialog_);
    fileMode_ = false;
    showOnlineLayout();
}

void ConfigFileEditor::showFileLayout(int presetIndex) {
    Ui::TfmProperty& ui = dialog_.form();
    ui.btExit->show();
    ui.cbType->show();
    ui.st_ver->hide();
    ui.cbType->setCurrentIndex(presetIndex);
    ui.btNew->show();
    ui.btSave->show();
    ui.btImport->hide();
    ui.btExport->hide();
    ui.btOk->hide();
    ui.btCancel->hide();
    ui.lbFirmware->setText(QStringLiteral("Module Type:"));
}

void ConfigFileEditor::showOnlineLayout() {
    Ui::TfmProperty& ui = dialog_.form();
    ui.btNew->hide();
    ui.btSave->hide();
    ui.btImport->show();
    ui.btExport->show();
    ui.btOk->show();
    ui.btCancel->show();
    ui.lbFirmware->setText(QStringLiteral("Firmware Version:"));
    dialog_.setWindowTitle(QStringLiteral("Adaptor's Properties"));
}

void ConfigFileEditor::loadIntoDialog(const QString& name) {
    if (name.isEmpty())
        return;
    const velna::ConfigLines lines = LoadConfigFile(name);
    if (applyToDialog(lines))
        loadedConfiguration_ = lines;
}

void ConfigFileEditor::btImportClick() {
    loadIntoDialog(
        dialogs().openFileName(ConfigFileFilter, proposedName_, ImportTitle, ConfigFileSuffix));
}

// The dialog has added the extension to a name typed without one, and asked before replacing
// a file of the name: what it gives is saved as it is.
QString ConfigFileEditor::saveDialogAs() {
    // A text the file cannot hold is refused before a name is asked for, as OK refuses it:
    // saved, it would read back with "?" in its place.
    const velna::ConfigLines lines = buildFromDialog();
    if (!dialog_.CheckFileTexts(lines))
        return {};
    QString name =
        dialogs().saveFileName(ConfigFileFilter, proposedName_, SaveTitle, ConfigFileSuffix);
    if (name.isEmpty())
        return {};
    SaveConfigFile(name, lines);
    return name;
}

void ConfigFileEditor::btExportClick() {
    saveDialogAs();
}

void ConfigFileEditor::btNewClick() {
    applyToDialog(loadedConfiguration_);
}

void ConfigFileEditor::btSaveClick() {
    loadIntoDialog(saveDialogAs());
}

bool ConfigFileEditor::mayQuit() {
    if (velna::CompareConfigTexts(buildFromDialog(), loadedConfiguration_) == 0)
        return true;
    return dialogs().questionCancelDefault(
        QStringLiteral("Warn"), QStringLiteral("Configuration has been modified, quit anyway ?"));
}

void ConfigFileEditor::btExitClick() {
    if (mayQuit())
        dialog_.reject();
}

// In file mode the close box and Escape ask as "Exit" does, instead of dropping the changes.
bool ConfigFileEditor::eventFilter(QObject* watched, QEvent* event) {
    if (!fileMode_ || watched != &dialog_)
        return false;
    const bool escape = event->type() == QEvent::KeyPress &&
                        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
    if (event->type() != QEvent::Close && !escape)
        return false;
    bool quit = false;
    velna::platform::guarded([&] { quit = mayQuit(); });
    if (!quit) {
        event->ignore();
        return true;
    }
    if (escape) {
        dialog_.reject();
        return true;
    }
    return false;
}
