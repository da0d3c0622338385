#include "app/config_file/config_editor.h"

#include "app/properties/u_Property.h"

ConfigFileEditor::ConfigFileEditor(TfmProperty& dialog, QString programFolder)
    : QObject(&dialog), dialog_(dialog), programFolder_(std::move(programFolder)) {}

void ConfigFileEditor::EditConfigurationFile(int, const QString&) {}
