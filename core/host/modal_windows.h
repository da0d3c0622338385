#pragma once
// The windows a machine opens. Each machine names its windows with an enum of its own and
// passes them as ints.
//
// Re-entrancy: runModal() is modal. While the window is up the host keeps delivering
// datagrams, serial deliveries, timer ticks and button actions to the machine, which handles
// them re-entrantly; a machine never runs a window again while an earlier run of it has not
// returned.

namespace velna {

// How a modal window ended.
enum class ModalResult {
    None, // closed by the machine (closeModal) or by its close box
    Ok,
    Cancel,
    Yes,
    No,
};

class ModalWindows {
public:
    virtual ~ModalWindows() = default;

    // Shows the window modally; returns when it has been closed.
    virtual ModalResult runModal(int window) = 0;
    // Closes the window with the given result if it is open; nothing otherwise.
    virtual void closeModal(int window, ModalResult result = ModalResult::None) = 0;
    // Modeless windows: shown and left up until closed.
    virtual void showModeless(int window) = 0;
    virtual void closeModeless(int window) = 0;
};

} // namespace velna
