#pragma once

#include "core/config_file/config_text.h"

#include <QObject>
#include <QString>

class TfmProperty;

// The properties dialog's configuration files: "Import" and "Export" while it shows a module,
// and file mode, in which the same dialog edits a file without any module ("New", "Save ..",
// "Exit" in place of OK, Cancel, Import and Export), so that nothing can be written to a
// module. A file that does not load changes nothing in the dialog.
class ConfigFileEditor : public QObject {
    Q_OBJECT
public:
    // programFolder: where "Default.nfg" and "Default_tvn.nfg" are looked up.
    ConfigFileEditor(TfmProperty& dialog, QString programFolder);

    // Edits a file for the preset `presetIndex` of ModelPresets: the file `fileName`, or the
    // preset's default file as a new configuration when the name is empty. Returns when the
    // user has closed the dialog; a file that does not load is reported and the dialog is
    // not shown.
    void EditConfigurationFile(int presetIndex, const QString& fileName);

    // The lines of the file as last opened, imported or saved.
    const velna::ConfigLines& loadedConfiguration() const { return loadedConfiguration_; }
    bool inFileMode() const { return fileMode_; }

    void btImportClick();
    void btExportClick();
    void btNewClick();
    void btSaveClick();
    void btExitClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Applies `lines` to the dialog's working copy; false (and the dialog untouched) when the
    // file does not convert, which has then been reported.
    bool applyToDialog(const velna::ConfigLines& lines);
    velna::ConfigLines buildFromDialog();
    // Loads the file `name` and applies it; it becomes loadedConfiguration when it converts.
    // Nothing for an empty name (a file dialog the user cancelled).
    void loadIntoDialog(const QString& name);
    // Saves the dialog under a name the user picks; the name, or empty when nothing was saved.
    QString saveDialogAs();
    // True when the user may leave file mode: nothing changed, or the user said so.
    bool mayQuit();
    void showFileLayout(int presetIndex);
    void showOnlineLayout();

    TfmProperty& dialog_;
    QString programFolder_;
    velna::ConfigLines loadedConfiguration_;
    QString proposedName_; // what "Save .." and "Export" offer
    bool fileMode_ = false;
};
