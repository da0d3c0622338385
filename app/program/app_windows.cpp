/*
 * Builds every window of the program in a fixed order and connects them. The main window comes
 * first, and the others are built with it as parent. Setters and hooks then let the main window
 * and the properties dialog reach the others. The settings' protocol values are copied once into a
 * ProtocolSettings that the main window and the factory commands receive. The destructor tears
 * everything down in reverse order of creation, with the main window last.
 */
#include "app/program/app_windows.h"

#include "app/config_file/config_editor.h"
#include "app/config_file/u_NewFile.h"
#include "app/controller_test/run_link_test.h"
#include "app/controller_test/u_LinkTest.h"
#include "app/controller_test/u_PortTest.h"
#include "app/controller_test/u_selectTest.h"
#include "app/factory/factory_commands.h"
#include "app/factory/u_SetHWID.h"
#include "app/factory/u_SetMac.h"
#include "app/firmware/u_FirmwareUpdate.h"
#include "app/firmware/u_ProdInfo.h"
#include "app/firmware/u_updateConfirm.h"
#include "app/network_info/u_NetInfo.h"
#include "app/program/U_about.h"
#include "app/properties/module_edit.h"
#include "app/properties/property_checks.h"
#include "app/properties/u_AdvanceSetup.h"
#include "app/properties/u_Password.h"
#include "app/properties/u_Property.h"
#include "app/properties/u_SmtpAdvance.h"
#include "app/scan/u_232Msg.h"
#include "app/scan/u_Scan.h"
#include "app/scan/u_UpdateMsg.h"
#include "app/scan/u_main.h"
#include "app/scan/u_type.h"
#include "core/protocol/protocol_settings.h"
#include "core/scan/exchange_engine.h"
#include "platform/dialogs.h"
#include "platform/settings.h"

AppWindows::AppWindows() = default;
AppWindows::AppWindows(AppWindows&&) noexcept = default;

AppWindows::~AppWindows() {
    // The factory commands and the module editor hold references to windows, so they are destroyed
    // before any window.
    factoryCommands.reset();
    moduleEditor.reset();
    fmSetHWID.reset();
    fm_FirmwareUpdate.reset();
    fm_SmtpAuthen.reset();
    fmProdInfo.reset();
    fmUpdateConfirm.reset();
    fmSelectTest.reset();
    fmSelectType.reset();
    fmNew.reset();
    fmLinkTest.reset();
    fmAdvanceSetup.reset();
    port_test.reset();
    fmAbout.reset();
    fmSetMac.reset();
    fmNetInfo.reset();
    fm232Msg.reset();
    fmUpdateMsg.reset();
    fmScan.reset();
    fmPassword.reset();
    fmProperty.reset();
    // The main window goes last. A window built with it as parent, as TfmAbout and TfmNetInfo pass
    // it to QDialog, leaves its parent on deletion; deleting the parent first would have Qt delete
    // such a child while its unique_ptr still owns it.
    fmMain.reset();
}

AppWindows CreateWindows(const QString& programFolder, const velna::platform::Settings& settings) {
    // A settings file that could not be used is told once, before the first window.
    if (!settings.problem().isEmpty())
        velna::platform::dialogs().error(settings.problem());
    // Only these three values reach core; the same ProtocolSettings is then given to the main
    // window and the factory commands.
    const velna::platform::ProtocolValues& values = settings.protocol();
    velna::ProtocolSettings protocol;
    protocol.requestSignature = values.requestSignature;
    protocol.setMacGuard = values.setMacGuard;
    protocol.passwordMask = values.passwordMask;

    AppWindows w;
    // The start-up order: TfmMain, TfmProperty, TfmPortMap, TfmGrantIp, TfmPassword, TfmScan,
    // TfmUpdateMsg, Tfm232Msg, TfmNetInfo, TfmSetMac, TfmAbout, Tport_test, TfmAdvanceSetup,
    // TfmLinkTest, TfmNew, TfmSelectType, TfmSelectTest, TfmUpdateConfirm, TfmProdInfo,
    // Tfm_SmtpAuthen, Tfm_FirmwareUpdate, TfmSetHWID.
    w.fmMain = std::make_unique<TfmMain>(programFolder, protocol);
    // A plain parent pointer; fmMain keeps its ownership.
    QWidget* main = w.fmMain.get();
    w.fmProperty = std::make_unique<TfmProperty>(main);
    w.fmPassword = std::make_unique<TfmPassword>(main);
    w.fmScan = std::make_unique<TfmScan>(main);
    w.fmUpdateMsg = std::make_unique<TfmUpdateMsg>(main);
    w.fm232Msg = std::make_unique<Tfm232Msg>(main);
    w.fmNetInfo = std::make_unique<TfmNetInfo>(main);
    w.fmSetMac = std::make_unique<TfmSetMac>(main);
    w.fmAbout = std::make_unique<TfmAbout>(main);
    w.port_test = std::make_unique<Tport_test>(main);
    w.fmAdvanceSetup = std::make_unique<TfmAdvanceSetup>(main);
    w.fmLinkTest = std::make_unique<TfmLinkTest>(main);
    w.fmNew = std::make_unique<TfmNew>(settings, main);
    // The switch UserClients is read by TfmNew; "User clients" stays off until then.
    w.fmProperty->setUserClientsEnabled(w.fmNew->userClientsEnabled());
    w.fmSelectType = std::make_unique<TfmSelectType>(main);
    w.fmSelectTest = std::make_unique<TfmSelectTest>(main);
    w.fmUpdateConfirm = std::make_unique<TfmUpdateConfirm>(main);
    w.fmProdInfo = std::make_unique<TfmProdInfo>(main);
    w.fm_SmtpAuthen = std::make_unique<Tfm_SmtpAuthen>(main);
    // It takes references to the update-confirm and product-info windows, so both must already
    // exist at this point.
    w.fm_FirmwareUpdate =
        std::make_unique<Tfm_FirmwareUpdate>(main, settings, *w.fmUpdateConfirm, *w.fmProdInfo);
    w.fmSetHWID = std::make_unique<TfmSetHWID>(main);

    // The main window keeps plain pointers; they stay valid because these windows are destroyed
    // only when AppWindows is.
    w.fmMain->setScanWindow(w.fmScan.get());
    w.fmMain->setUpdateWindow(w.fmUpdateMsg.get());
    w.fmMain->setConnectWindow(w.fm232Msg.get());
    w.fmMain->setAboutWindow(w.fmAbout.get());
    w.fmMain->setNetInfoWindow(w.fmNetInfo.get());
    new PropertyChecks(*w.fmProperty, *w.fmAdvanceSetup, *w.fm_SmtpAuthen);
    w.moduleEditor = std::make_unique<ModuleEditor>(*w.fmMain, *w.fmProperty, *w.fmPassword);
    // The lambda captures the editor's pointer rather than `w`. `w` is moved out on return, but
    // moving a unique_ptr keeps its object at the same address.
    w.fmMain->setEditModuleHook([editor = w.moduleEditor.get()](int index, int row) {
        editor->EditAndWriteModule(index, row);
    });
    auto* files = new ConfigFileEditor(*w.fmProperty, programFolder);
    TfmNew* fmNew = w.fmNew.get();
    w.fmMain->setFileCommandHooks(
        [files, fmNew] {
            // modelIndex is read only when the dialog returns true. New passes an empty file name
            // to the editor, while Open passes the chosen one.
            int modelIndex = -1;
            if (fmNew->RunNewFileDialog(modelIndex))
                files->EditConfigurationFile(modelIndex, QString());
        },
        [files, fmNew] {
            int modelIndex = -1;
            QString fileName;
            if (fmNew->RunOpenFileDialog(modelIndex, fileName))
                files->EditConfigurationFile(modelIndex, fileName);
        });
    // It takes a reference to moduleEditor, so it is built after it.
    w.factoryCommands = std::make_unique<FactoryCommands>(*w.fmMain, *w.moduleEditor, *w.fmSetMac,
                                                          *w.fmSetHWID, protocol);
    FactoryCommands* factory = w.factoryCommands.get();
    w.fmMain->setMacAcceptedHook([factory] { factory->onMacAccepted(); });
    w.fmMain->setFactoryCommandHooks([factory] { factory->bt_macClick(); },
                                     [factory] { factory->SetHWID1Click(); });
    // The first hook asks which test kind to run for the medium; the second runs the chosen kind
    // on the link-test and port-test windows.
    w.fmMain->setLinkTestHooks(
        [chooser = w.fmSelectTest.get()](bool serialMedium) {
            return chooser->SelectTestKind(serialMedium);
        },
        [linkTest = w.fmLinkTest.get(), portTest = w.port_test.get()](velna::TestKind choice,
                                                                      bool serialMedium) {
            RunLinkTest(choice, *linkTest, *portTest, serialMedium);
        });
    w.fmProperty->setFirmwareUpdateHook(
        [mainWindow = w.fmMain.get(), firmware = w.fm_FirmwareUpdate.get()](TfmProperty& dialog) {
            // Over the Internet the download goes where the module was read and is written:
            // not to the address its record gives (a module behind a router or a forwarded
            // port is not reached there), nor to an address edited in the dialog.
            const velna::PropertyState& state = dialog.state();
            // The download names the module by its MAC too: with two modules answering to it,
            // each would take the other's image and password check.
            if (mainWindow->engine().RefuseSharedMac(state.mac))
                return false;
            // Only the Internet medium supplies a target; on any other medium the firmware window
            // receives an empty QString.
            const bool internet = mainWindow->attachedMedia() == velna::AttachedMedia::Internet;
            const QString target = internet ? mainWindow->readAddress() : QString();
            return firmware->RunFirmwareUpdate(state.password, state.mac, target,
                                               velna::ModelCode(state.modelCode));
        });
    // The return moves `w`, since move assignment is deleted and only the move constructor is
    // available.
    return w;
}
