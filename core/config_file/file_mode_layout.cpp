#include "core/config_file/file_mode_layout.h"

#include "core/records/model_code.h"

namespace velna {

PropertyLayout FileModeLayout(const PropertyState& state, const ConfigApplyResult& applied) {
    // The model's layout with no mode chosen yet: the modes are the handlers' to lay out.
    PropertyLayout l = LayoutAfterLoad(state, PropertyForm{}).layout;
    const int m = state.modelIndex();
    const bool newGen = state.newGeneration();
    const bool full = m == TRNQ || m == TVNQ || m == TV7NQ;

    // Only a module has these.
    l.passwordPage = false;
    l.importExport = false;
    l.firmwareButton = false;
    l.hardwareId = false;
    // Every file carries its service ports.
    l.servicePortsPage = true;
    l.externalServersPage = applied.externalServersShown;

    l.operationGroup = newGen;
    l.ipAssign = newGen;
    // A file's addresses are what it is edited for: they stay editable whatever its IP assign
    // mode, and a model without that list has no mode that would lock them.
    l.addressesEnabled = true;
    l.addressesFollowIpAssign = false;
    l.oldModeRows = !newGen;
    l.httpGroup = full;
    l.remoteWebAccess = full;
    if (newGen)
        l.ntpAndSmtp = full;
    l.port4Lists = m == TV7NQ;
    l.baudList = m == TVN;
    if (m == TVN)
        l.baudEnabled = true;
    // TV7NQ, TRN and TVN keep the parity texts their modes give.
    if (newGen && m != TV7NQ) {
        l.orvekParity = false;
        l.modbusParity = false;
    }
    switch (m) {
    case TVNQ:
        l.port1Label = "Port3:";
        l.port2Label = "Port4:";
        break;
    case TV7NQ:
        l.port1Label = "Baud:";
        l.port2Label = "Port4:";
        break;
    case TRNQ:
    case TRNQW:
    case TRNW:
        l.port1Label = "Port1:";
        l.port2Label = "Port2:";
        break;
    case TRN:
        l.portText = "(Port2)";
        break;
    case TVN:
        l.portText = "(Port4)";
        break;
    default:
        break;
    }
    l.portMapDialogMode = applied.portMapDialogMode;
    return l;
}

} // namespace velna
