#pragma once

namespace velna {
struct AdapterList;
}

// The running system's adapter list, with the DHCP leases of NetworkManager (over D-Bus) or,
// where it does not know an adapter, of systemd-networkd.
velna::AdapterList SystemAdapters();
