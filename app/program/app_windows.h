#pragma once

#include <QString>
#include <memory>

class TfmMain;
class TfmProperty;
class TfmPassword;
class TfmScan;
class TfmUpdateMsg;
class Tfm232Msg;
class TfmNetInfo;
class TfmSetMac;
class TfmAbout;
class Tport_test;
class TfmAdvanceSetup;
class TfmLinkTest;
class TfmNew;
class TfmSelectType;
class TfmSelectTest;
class TfmUpdateConfirm;
class TfmProdInfo;
class Tfm_SmtpAuthen;
class Tfm_FirmwareUpdate;
class TfmSetHWID;
class ModuleEditor;
class FactoryCommands;

namespace velna::platform {
class Settings;
}

// Every window of the program, created once at start and living until the end. The members
// stand in the start-up order; each window's creation handler runs as it is created. A window
// joins here, in its place in the order, when it is built.
struct AppWindows {
    std::unique_ptr<TfmMain> fmMain;
    std::unique_ptr<TfmProperty> fmProperty;
    std::unique_ptr<TfmPassword> fmPassword;
    std::unique_ptr<TfmScan> fmScan;
    std::unique_ptr<TfmUpdateMsg> fmUpdateMsg;
    std::unique_ptr<Tfm232Msg> fm232Msg;
    std::unique_ptr<TfmNetInfo> fmNetInfo;
    std::unique_ptr<TfmSetMac> fmSetMac;
    std::unique_ptr<TfmAbout> fmAbout;
    std::unique_ptr<Tport_test> port_test;
    std::unique_ptr<TfmAdvanceSetup> fmAdvanceSetup;
    std::unique_ptr<TfmLinkTest> fmLinkTest;
    std::unique_ptr<TfmNew> fmNew;
    std::unique_ptr<TfmSelectType> fmSelectType;
    std::unique_ptr<TfmSelectTest> fmSelectTest;
    std::unique_ptr<TfmUpdateConfirm> fmUpdateConfirm;
    std::unique_ptr<TfmProdInfo> fmProdInfo;
    std::unique_ptr<Tfm_SmtpAuthen> fm_SmtpAuthen;
    std::unique_ptr<Tfm_FirmwareUpdate> fm_FirmwareUpdate;
    std::unique_ptr<TfmSetHWID> fmSetHWID;
    // Opening a module from the list: password, properties dialog, write.
    std::unique_ptr<ModuleEditor> moduleEditor;
    // "Set MAC" and "Set HWID" of the module list.
    std::unique_ptr<FactoryCommands> factoryCommands;

    AppWindows();
    AppWindows(AppWindows&&) noexcept;
    AppWindows& operator=(AppWindows&&) = delete; // members would go in the wrong order
    // The other windows go before the main window, which they are centred on.
    ~AppWindows();
};

// Creates the windows in the start-up order, the main window first, and wires them to one
// another. programFolder is where "mac.ini", "hwid_cal" and the default configuration files
// are looked up; settings gives the values shared with the modules' firmware and the windows'
// remembered values.
AppWindows CreateWindows(const QString& programFolder, const velna::platform::Settings& settings);
