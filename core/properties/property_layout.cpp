/*
 * Works out which controls of the properties dialog are shown, enabled and titled, and which
 * choices are forced, from the model and the user's current choices. LayoutProperty copies the
 * previous layout and the form into a Layouter, runs the handler for one event and returns the new
 * layout, the possibly changed form and two flags: refused when a protocol choice was turned back
 * to 0, and emptied when operation 0 or serverPortMode ran. Load rebuilds the layout from
 * defaults, then replays the change handlers in order, so loaded values are laid out as if the
 * user had chosen them. Every event except IP-assign mode ends with the group-mode controls.
 */
#include "core/properties/property_layout.h"

#include "core/properties/property_tables.h"
#include "core/records/model_code.h"

namespace velna {

namespace {

// One run of the mode logic over a layout and the choices.
class Layouter {
public:
    // Works on copies, so the caller's layout and form stay untouched; the model's values are read
    // once here, and tv7nq compares the model index, not the code.
    Layouter(const PropertyLayout& layout, const PropertyState& state, const PropertyForm& form)
        : L(layout), f(form), code(state.modelCode), m(state.modelIndex()),
          newGen(state.newGeneration()), tv7nq(m == TV7NQ), full(state.fullExtendedFields()),
          extensionVersion(state.extensionVersion) {}

    // IpAssignMode returns before the group-mode controls because it changes only
    // addressesEnabled, which they do not read; GroupMode runs those controls alone.
    LayoutOutcome run(LayoutEvent event) {
        switch (event) {
        case LayoutEvent::Load:
            load();
            break;
        case LayoutEvent::Operation:
            operationChange();
            break;
        case LayoutEvent::Protocol:
            protocolChange();
            break;
        case LayoutEvent::Port2Mode:
            port2ModeChange();
            break;
        case LayoutEvent::Port4Mode:
            port4ModeChange();
            break;
        case LayoutEvent::GroupMode:
            break;
        case LayoutEvent::IpAssignMode:
            ipAssignModeChange();
            return {L, f, refused, emptied};
        }
        groupModeControls();
        return {L, f, refused, emptied};
    }

private:
    bool serialParityModel() const { return code <= SerialParityLastCode; }
    // The port-2 list's choice where the model has that list; -1 elsewhere.
    int port2Mode() const { return newGen && !tv7nq ? f.port2Mode : -1; }

    // Starts from a default layout, so nothing of a previously loaded model's layout carries over.
    void load() {
        L = PropertyLayout{};
        L.port4Lists = tv7nq;
        if (m == TVNQ) {
            L.port1Label = "Port3:";
            L.port2Label = "Port4:";
        } else if (tv7nq) {
            L.port1Label = "Baud:";
            L.port2Label = "Port4:";
        }
        L.protocolItems = ProtocolItemCount(code);
        L.wideOrvekGroup = !(m == TVN || m == TVNQ);
        L.hardwareId = m == TRNW;
        L.firmwareButton = newGen;
        L.importExport = m != LKRGN;
        L.servicePortsPage = m != LKRGN;
        L.externalServersPage = m == TRNQW || full;
        L.ipAssign = newGen;
        L.remoteWebAccess = full;
        L.oldModeRows = !newGen;
        L.operationGroup = newGen;
        L.baudList = m == LKRGN || m == TVN;
        L.portText = m == LKRGN || m == TVN ? "(Port4)" : "(Port2)";
        L.httpGroup = full;
        L.ntpAndSmtp = m != TRNQW;

        // The mode logic, as for a user's choice of the loaded values.
        L.portMapDialogMode = 0;
        // Operation runs first because it sets the protocol and pages that the port-mode steps
        // then adjust; IP assignment runs last and only reads the form.
        operationChange();
        if (newGen) {
            // With operation 0, the TV7NQ's groups come from the port-4 mode; otherwise only the
            // shared Modbus-group update runs for the current port mode.
            if (tv7nq && f.operation == 0)
                port4ModeChange();
            else
                UpdateProtocolGroupForPortMode();
        }
        ipAssignModeChange();
    }

    // Only operations 0 and 1 change anything; any other value leaves the layout and form as they
    // were.
    void operationChange() {
        if (f.operation == 0) {
            L.portTextShown = false;
            emptied = true;
            L.accessControlPage = true;
            L.portMappingPage = false;
            L.advanceButton = serialParityModel();
            if (m == TVN) {
                L.protocolEnabled = true;
                L.portTextShown = true;
            } else if (m == TRN) {
                L.protocolEnabled = false;
                // The TRN forces protocol 2 with the list disabled; protocolChange below may still
                // turn it back to 0 and set refused when the code is below ModbusFirstCode.
                f.protocol = 2;
            }
            L.baudEnabled = true;
            protocolChange();
        } else if (f.operation == 1) {
            L.portTextShown = true;
            L.accessControlPage = true;
            L.portMappingPage = true;
            L.advanceButton = false;
            L.orvekParity = serialParityModel();
            if (m == TRN || m == TVN) {
                L.modbusParity = false;
                L.orvekParity = false;
                f.protocol = 0;
                L.protocolEnabled = false;
                protocolChange();
            } else {
                L.protocolEnabled = true;
            }
            // This runs after the model branch, so new-generation models lose both parity rows
            // even when protocolChange has just set them.
            if (newGen) {
                L.orvekParity = false;
                L.modbusParity = false;
            }
            // Newer firmware fixes the serial speed in client mode.
            L.baudEnabled = extensionVersion < ExtendedModuleRecord::FastSerialFirstVersion;
        }
    }

    // Runs on its own or from operationChange; the service-ports page is set here from the code,
    // not from the model index.
    void protocolChange() {
        if (f.protocol < 0)
            f.protocol = 0;
        L.servicePortsPage = code >= ServicePortsFirstCode;
        // On new-generation models, protocol 1 is never kept: it becomes 2 before the Modbus
        // check.
        if (newGen && f.protocol == 1)
            f.protocol = 2;
        if (tv7nq)
            return; // its groups follow the port-4 mode
        L.orvekParity = L.modbusParity = L.modbusGroup = L.orvekGroup = false;
        // Example: protocol 2 on a code below ModbusFirstCode becomes 0 with refused set, and then
        // gets the protocol-0 groups.
        if (f.protocol != 0 && code < ModbusFirstCode) {
            refused = true;
            f.protocol = 0;
        }
        if (f.protocol == 0) {
            if (m != TVN && m != TRN)
                L.modbusGroup = true;
            L.orvekGroup = true;
            if (serialParityModel())
                L.orvekParity = true;
        } else if (m == TVN) {
            L.modbusParity = true;
            L.modbusGroup = true;
        } else {
            L.orvekGroup = true;
            L.modbusGroup = true;
        }
    }

    // The Modbus group's presence and title for the port mode, and the entry dialog's fields.
    void UpdateProtocolGroupForPortMode() {
        // Without the port-2 list (old generation or TV7NQ), the port-2 mode is ignored here.
        const int mode = f.port2Mode;
        const bool port2List = newGen && !tv7nq;
        if (port2List && mode == UserServer) {
            L.modbusGroup = true;
            L.modbusTitle = "User Protocol";
            L.modbusSecondaryPort = false;
            // The early return keeps portMapDialogMode as it was.
            return;
        }
        if (port2List && (mode == UserClient || mode == UserClients)) {
            L.modbusGroup = false;
            L.portMapDialogMode = mode == UserClient ? 1 : 2;
        } else {
            if (tv7nq)
                L.modbusGroup = f.port4Mode == 1;
            else if (newGen)
                L.modbusGroup = mode != ModbusClient;
            L.portMapDialogMode = 0;
        }
        L.modbusTitle = "Modbus Protocol";
        L.modbusSecondaryPort = true;
    }

    void serverPortMode() {
        emptied = true;
        L.accessControlPage = true;
        L.portMappingPage = false;
    }
    void clientPortMode() {
        L.accessControlPage = true;
        L.portMappingPage = true;
    }

    // The shared update runs first and the cases then override it, so an Orvek client hides the
    // Modbus group whatever the update set.
    void port2ModeChange() {
        L.advanceButton = false;
        UpdateProtocolGroupForPortMode();
        switch (f.port2Mode) {
        case OrvekClient:
            L.modbusGroup = false;
            L.portMapDialogMode = 0;
            clientPortMode();
            L.orvekParity = false;
            break;
        case ModbusServer:
            serverPortMode();
            L.portMapDialogMode = 0;
            break;
        case ModbusClient:
            clientPortMode();
            L.orvekParity = false;
            break;
        case UserServer:
            serverPortMode();
            break;
        case UserClient:
        case UserClients:
            clientPortMode();
            break;
        default:
            break;
        }
    }

    // Modes 0 and 1 show exactly one of the Orvek and Modbus groups, each with its parity; other
    // modes keep only what the shared update set.
    void port4ModeChange() {
        L.advanceButton = false;
        UpdateProtocolGroupForPortMode();
        if (f.port4Mode == 0 || f.port4Mode == 1) {
            serverPortMode();
            L.portMapDialogMode = 0;
            const bool modbus = f.port4Mode == 1;
            L.orvekGroup = !modbus;
            L.orvekParity = !modbus;
            L.modbusGroup = modbus;
            L.modbusParity = modbus;
        }
    }

    void ipAssignModeChange() {
        // Example: addresses stay enabled when they do not follow IP assignment or when mode 0 is
        // chosen; following it with mode 1 disables them.
        L.addressesEnabled = !L.addressesFollowIpAssign || f.ipAssignMode == 0;
    }

    // The port-mapping page's group-mode controls follow the port-2 mode and the model.
    void groupModeControls() {
        const int mode = port2Mode();
        // UserClient hides the group-mode controls; UserClients forces group mode 1 into the form
        // and locks the control.
        if (mode == UserClient) {
            L.groupMode = false;
        } else if (mode == UserClients) {
            L.groupMode = true;
            f.groupMode = 1;
            L.groupModeEnabled = false;
        } else {
            // Models without the port-2 list get -1 from port2Mode and fall through to the model's
            // own support.
            const bool offered = SupportsGroupMode(static_cast<ModelCode>(code));
            L.groupMode = offered;
            L.groupModeEnabled = offered;
        }
    }

    PropertyLayout L;
    PropertyForm f;
    const int code;
    const int m;
    const bool newGen;
    const bool tv7nq;
    const bool full; // the model shows every extended field
    const int extensionVersion;
    // Both flags start false on each run and only ever turn true; the caller reads them from the
    // outcome.
    bool refused = false;
    bool emptied = false;
};

} // namespace

// Example: a code inside the combined-protocol range gives three protocol items, and any other
// code gives two.
int ProtocolItemCount(int modelCode) {
    return modelCode >= CombinedProtocolFirstCode && modelCode <= CombinedProtocolLastCode ? 3 : 2;
}

// Builds a fresh Layouter on each call, so only what the caller passes back as previous and form
// carries over between events.
LayoutOutcome LayoutProperty(const PropertyLayout& previous, const PropertyState& state,
                             const PropertyForm& form, LayoutEvent event) {
    return Layouter(previous, state, form).run(event);
}

} // namespace velna
