#include "platform/dialogs.h"

#include "platform/qt_dialogs.h"

namespace velna::platform {

namespace {
Dialogs*& installed() {
    static Dialogs* instance = nullptr;
    return instance;
}
} // namespace

// Until the entry or a test installs one, the Qt boxes serve, so that a box is never lost.
Dialogs& dialogs() {
    if (installed() == nullptr) {
        static QtDialogs fallback;
        return fallback;
    }
    return *installed();
}

void setDialogs(Dialogs* instance) {
    installed() = instance;
}

} // namespace velna::platform
