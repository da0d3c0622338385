#pragma once

#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class TfmNew;
}
namespace velna::platform {
class Settings;
}

// "New/Open  Configuration File": the model a configuration file is edited for and, to open
// one, the file. Created once at start; the last file and model stay in the window from one
// use to the next and, through the settings CfgFile and module_index, from one run to the
// next.
class TfmNew : public QDialog {
    Q_OBJECT
public:
    // Reads CfgFile, module_index and UserClients from `settings`; the values are written
    // back to the same settings file when the window is destroyed.
    explicit TfmNew(const velna::platform::Settings& settings, QWidget* parent = nullptr);
    ~TfmNew() override;

    Ui::TfmNew* ui() const { return ui_.get(); }

    // The settings switch UserClients: the properties dialog offers "User clients".
    bool userClientsEnabled() const { return userClientsEnabled_; }

    // Shows the window modally for a new file: true on OK, with the chosen model's item index
    // (-1 when none is chosen).
    bool RunNewFileDialog(int& modelIndex);
    // The same for opening a file; on OK `fileName` receives the file name as typed or chosen,
    // whole (it may be empty).
    bool RunOpenFileDialog(int& modelIndex, QString& fileName);

    void rgOperationClick();
    void btFileClick();

private:
    bool RunNewOpenDialog(int& modelIndex, QString* fileName);
    void FormCreate(const velna::platform::Settings& settings);
    void FormDestroy();

    std::unique_ptr<Ui::TfmNew> ui_;
    QString settingsFile_;
    bool userClientsEnabled_ = false;
};
