#pragma once

#include <QApplication>
#include <exception>
#include <utility>

namespace velna::platform {

// Shows an exception that stopped a handler in the application's error box, with its own
// text.
void showException(const std::exception& error);
void showUnknownException();

// Runs a handler body; a PlatformError (or any other exception) ends the body, is shown in
// the error box and goes no further, so nothing crosses the Qt event loop. What the body did
// before the throw stays done. Returns true when the body ran to its end.
template <typename Body> bool guarded(Body&& body) {
    try {
        std::forward<Body>(body)();
        return true;
    } catch (const std::exception& error) {
        showException(error);
    } catch (...) {
        showUnknownException();
    }
    return false;
}

// The last resort: an exception that a handler let out is caught where Qt delivers the
// event, shown in the error box, and the program goes on.
class GuardedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace velna::platform
