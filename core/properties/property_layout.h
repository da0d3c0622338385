#pragma once

// What the properties dialog shows for a module: which pages, groups, fields and labels
// exist and which are enabled. It follows from the model, the extension version and the mode
// choices. Loading lays the whole dialog out; each mode list's choice then changes the part of
// it that this choice decides, so the layout after a choice is a function of the layout before
// it. Both are pure: the dialog only applies the result to its controls.

#include "core/properties/property_state.h"

#include <string_view>

namespace velna {

struct PropertyLayout {
    // Pages; "General" is always there.
    bool passwordPage = true;
    bool accessControlPage = true;
    bool portMappingPage = true;
    bool servicePortsPage = true;
    bool externalServersPage = true;

    // Frame.
    bool importExport = true;    // btImport, btExport
    bool firmwareButton = false; // sbFirmwareUpdate

    // "General".
    bool ipAssign = true;         // lbIpAssign, cbIpAssignMode
    bool addressesEnabled = true; // ed_ip, ed_mask, ed_gate
    bool hardwareId = false;      // Label13, ed_hwid (always disabled)
    bool remoteWebAccess = true;  // cbRemoteWebAccess
    bool oldModeRows = true;      // lbOpMode, cb_op, lbProtocol, cb_protocol
    bool protocolEnabled = true;
    // Online the addresses are editable only while the IP assign mode is "Static"; a file
    // edited offline keeps them editable whatever its mode.
    bool addressesFollowIpAssign = true;
    int protocolItems =
        2; // "Orvek", "Modbus" and, for TRN and the new generation, the combined item
    bool baudList = true; // lbBaud, cb_baud
    bool baudEnabled = true;
    std::string_view portText = "(Port2)"; // lbPort
    bool portTextShown = true;
    bool orvekParity = true;    // tovan_text "Parity: Even     Data Bit: 7"
    bool modbusParity = false;  // modbus_text "Parity: Even     Data Bit: 8"
    bool advanceButton = true;  // bt_advance
    bool operationGroup = true; // gbOperationMode
    bool port4Lists = false;    // cbPort4Baud, cbPort4Mode over edPort1Mode, cbPort2Mode
    std::string_view port1Label = "Port1:";
    std::string_view port2Label = "Port2:";

    // "Service Ports".
    bool orvekGroup = true;
    bool wideOrvekGroup = true; // 401 pixels with lb_misc, else 193 without it
    bool modbusGroup = true;
    std::string_view modbusTitle = "Modbus Protocol";
    bool modbusSecondaryPort = true; // lb_second_port_mbus, st_second_port_mbus
    bool httpGroup = true;

    // "External Servers"; gbSVC and gbDns are always there.
    bool ntpAndSmtp = true; // gbNTP, gbSmtp

    // "Port Mapping".
    bool groupMode = true; // lbGroup, cbGroupMode
    bool groupModeEnabled = true;
    // The port-mapping entry dialog's fields: 0 all, 1 address and port, 2 all but the
    // remote station.
    int portMapDialogMode = 0;

    bool operator==(const PropertyLayout&) const = default;
};

// What lays the dialog out anew: a load, or the user's choice in one of the lists.
enum class LayoutEvent {
    Load,
    Operation,    // cb_op
    Protocol,     // cb_protocol
    Port2Mode,    // cbPort2Mode
    Port4Mode,    // cbPort4Mode
    GroupMode,    // cbGroupMode
    IpAssignMode, // cbIpAssignMode
};

struct LayoutOutcome {
    PropertyLayout layout;
    // The choices as the layout leaves them: a fixed protocol, Modbus refused before firmware
    // 1.5, the group mode that "User clients" imposes.
    PropertyForm form;
    // "Modbus protocol not supported for Firmware version comes before V1.5 !" is to be shown.
    bool modbusRefused = false;
    // A server mode empties the port-mapping table being edited.
    bool portMapEmptied = false;
};

inline constexpr std::string_view ModbusBeforeV15Message =
    "Modbus protocol not supported for Firmware version comes before V1.5 !";

// The layout after `event`, from the layout before it (ignored for a load), the working copy
// and the controls' values with the new choice in place.
LayoutOutcome LayoutProperty(const PropertyLayout& previous, const PropertyState& state,
                             const PropertyForm& form, LayoutEvent event);

// How many items the protocol list offers: the combined third one for TRN and the new
// generation.
int ProtocolItemCount(int modelCode);

// The whole layout of a freshly loaded module.
inline LayoutOutcome LayoutAfterLoad(const PropertyState& state, const PropertyForm& form) {
    return LayoutProperty(PropertyLayout{}, state, form, LayoutEvent::Load);
}

} // namespace velna
