#pragma once

#include "core/config_file/config_text.h"

#include <QObject>
#include <QString>

class TfmProperty;

// The properties dialog's configuration files: "Import" and "Export" while it shows a module,
// and file mode, in which the same dialog edits a file without any module ("New", "Save ..",
// "Exit" in place of OK, Cancel, Import and Export).
class ConfigFileEditor : public QObject {
    Q_OBJECT
public:
    // programFolder: where "Default.nfg" and "Default_tvn.nfg" are looked up.
    ConfigFileEditor(TfmProperty& dialog, QString programFolder);

    // Edits a file for the preset `presetIndex` of ModelPresets: the file `fileName`, or the
    // preset's default file as a new configuration when the name is empty. Returns when the
    // user has closed the dialog.
    void EditConfigurationFile(int presetIndex, const QString& fileName);

    const velna::ConfigLines& loadedConfiguration() const { return loadedConfiguration_; }

private:
    TfmProperty& dialog_;
    QString programFolder_;
    velna::ConfigLines loadedConfiguration_;
};
