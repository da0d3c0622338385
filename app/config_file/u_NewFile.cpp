/*
 * The window that picks the model a configuration file is edited for and, when opening one, the
 * file itself. The constructor fills the model list from ModelPresets and wires the radio buttons,
 * the browse button and OK/Cancel. It then restores the last file name, the model index and the
 * user clients switch from the settings. The destructor writes the file name and the model index
 * back to the settings file the constructor was given. RunNewFileDialog and RunOpenFileDialog each
 * fix the operation, hide the choice between the two and share RunNewOpenDialog, which shows the
 * window modally and hands back the user's choice on OK.
 */
#include "app/config_file/u_NewFile.h"

#include "app/config_file/config_file_io.h"
#include "core/config_file/config_text.h"
#include "core/records/number_text.h"
#include "platform/dialogs.h"
#include "platform/settings.h"
#include "ui_u_NewFile.h"

#include <QDir>

// Only the settings path is kept, so the destructor opens a Settings of its own instead of holding
// the reference passed in.
TfmNew::TfmNew(const velna::platform::Settings& settings, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfmNew>()), settingsFile_(settings.filePath()) {
    ui_->setupUi(this);
    for (const velna::ModelPreset& preset : velna::ModelPresets)
        ui_->cbModel->addItem(QString::fromLatin1(preset.text.data(), preset.text.size()));
    // The window cannot be resized; its size is fixed at what the layout asks for once the model
    // list is filled.
    setFixedSize(sizeHint());
    connect(ui_->rbNewFile, &QRadioButton::clicked, this, &TfmNew::rgOperationClick);
    connect(ui_->rbOpenFile, &QRadioButton::clicked, this, &TfmNew::rgOperationClick);
    connect(ui_->btFile, &QPushButton::clicked, this, &TfmNew::btFileClick);
    connect(ui_->BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    FormCreate(settings);
}

TfmNew::~TfmNew() {
    FormDestroy();
}

void TfmNew::FormCreate(const velna::platform::Settings& settings) {
    namespace key = velna::platform::key;
    ui_->cbModel->setCurrentIndex(0);
    ui_->edFileName->setText(settings.readString(key::CfgFile));
    const QString index = settings.readString(key::module_index);
    if (!index.isEmpty()) {
        const std::string text = index.toStdString();
        const std::optional<int32_t> value = velna::ConvertStrict(text);
        if (!value) {
            // Shown as the window is created; the switch below then stays off.
            velna::platform::dialogs().error(
                QString::fromStdString(velna::NotAnIntegerMessage(text)));
            return;
        }
        // An integer outside the presets leaves no model selected. For example, the -1 that
        // FormDestroy writes when nothing was chosen comes back as no selection.
        ui_->cbModel->setCurrentIndex(*value >= 0 && *value < velna::ModelPresetCount ? *value
                                                                                      : -1);
    }
    // Any non-empty stored text turns the switch on, "0" included.
    userClientsEnabled_ = !settings.readString(key::UserClients).isEmpty();
}

void TfmNew::FormDestroy() {
    velna::platform::Settings settings(settingsFile_);
    settings.writeString(velna::platform::key::CfgFile, ui_->edFileName->text());
    settings.writeString(velna::platform::key::module_index,
                         QString::number(ui_->cbModel->currentIndex()));
}

void TfmNew::rgOperationClick() {
    const bool open = ui_->rbOpenFile->isChecked();
    ui_->lbFile->setVisible(open);
    ui_->edFileName->setVisible(open);
    ui_->btFile->setVisible(open);
}

void TfmNew::btFileClick() {
    // With no file yet the browser starts in the user's home folder.
    const QString start =
        ui_->edFileName->text().isEmpty() ? QDir::homePath() : ui_->edFileName->text();
    const QString chosen = velna::platform::dialogs().openFileName(ConfigFileFilter, start, {}, {});
    if (!chosen.isEmpty())
        ui_->edFileName->setText(chosen);
}

bool TfmNew::RunNewOpenDialog(int& modelIndex, QString* fileName) {
    // Called here because setChecked on a radio button does not emit clicked, so the file row
    // would otherwise keep its last visibility.
    rgOperationClick();
    if (velna::platform::dialogs().runModal(*this) != QDialog::Accepted)
        return false;
    modelIndex = ui_->cbModel->currentIndex();
    if (fileName != nullptr)
        *fileName = ui_->rbOpenFile->isChecked() ? ui_->edFileName->text() : QString();
    return true;
}

bool TfmNew::RunNewFileDialog(int& modelIndex) {
    ui_->rbNewFile->setChecked(true);
    // The caller fixes the operation, so the user cannot switch it.
    ui_->rgOperation->hide();
    return RunNewOpenDialog(modelIndex, nullptr);
}

bool TfmNew::RunOpenFileDialog(int& modelIndex, QString& fileName) {
    ui_->rbOpenFile->setChecked(true);
    ui_->rgOperation->hide();
    return RunNewOpenDialog(modelIndex, &fileName);
}
