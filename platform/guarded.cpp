/*
 * Shows escaped exceptions' text in the installed dialogs' error box and runs each Qt event
 * delivery inside guarded.
 */
#include "platform/guarded.h"

#include "platform/dialogs.h"

namespace velna::platform {

void showException(const std::exception& error) {
    dialogs().error(QString::fromUtf8(error.what()));
}

void showUnknownException() {
    dialogs().error(QStringLiteral("Unknown error"));
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    bool handled = false;
    // When the delivery throws, handled stays false, so Qt treats the event as not handled.
    guarded([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

} // namespace velna::platform
