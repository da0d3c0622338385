#pragma once

class TfmMain;
class TfmPassword;
class TfmProperty;

// Opening a module from the main window's list: the properties dialog is loaded for it, its
// password is asked for and compared here, the dialog is shown, and on OK the table entry
// takes the edited record and the whole configuration is written to the module over the
// current Attached Media. The acknowledgement, the repeats and the time-out are the engine's.
class ModuleEditor {
public:
    ModuleEditor(TfmMain& main, TfmProperty& property, TfmPassword& password);

    // True when the user may go on with table entry `index` (0-based): the module has no
    // password, the link is RS232, the module waives the question, or the typed password
    // matches. The gate of every write and factory command.
    bool CheckModulePassword(int index);
    // The edit of entry `index` shown in list row `row`, as a double click starts it.
    void EditAndWriteModule(int index, int row);

private:
    TfmMain& main_;
    TfmProperty& property_;
    TfmPassword& password_;
};
