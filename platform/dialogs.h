#pragma once

#include <QString>

class QDialog;

namespace velna::platform {

// Every message box, file dialog and beep of the program goes through this interface, so that
// tests record them instead of blocking on a modal box.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Warning dialog with an OK button, titled "Warning".
    virtual void warning(const QString& text) = 0;
    // Information dialog with an OK button.
    virtual void information(const QString& text) = 0;
    // Message box with an OK button titled with the application's title.
    virtual void plain(const QString& text) = 0;
    // Message box with an OK button and the system's default title.
    virtual void box(const QString& text) = 0;
    // Message box with an OK button and a title of its own.
    virtual void titled(const QString& title, const QString& text) = 0;
    // OK/Cancel question with a title of its own; true when the user chose OK.
    virtual bool question(const QString& title, const QString& text) = 0;
    // The same for a question whose OK drops the user's work: a question icon, no owner window,
    // and Cancel as the default button, so that Enter keeps the work.
    virtual bool questionCancelDefault(const QString& title, const QString& text) {
        return question(title, text);
    }
    // The application object's error box for a PlatformError (or any other exception).
    virtual void error(const QString& text) = 0;
    // The system's default beep.
    virtual void beep() = 0;
    // File dialogs; an empty result means the user cancelled.
    // `title` empty: the system's own title for the dialog. `defaultSuffix` (without its dot;
    // empty for none) is added by the dialog itself to a name typed without an extension, so
    // that the file it looks for, and the one the save dialog asks about before replacing it,
    // is the file the name stands for. The save dialog asks before it replaces a file.
    virtual QString openFileName(const QString& filter, const QString& initialPath,
                                 const QString& title, const QString& defaultSuffix) = 0;
    virtual QString saveFileName(const QString& filter, const QString& initialPath,
                                 const QString& title, const QString& defaultSuffix) = 0;
    // Runs a window modally (a nested event loop: datagrams, serial deliveries and timer ticks
    // keep being handled) and returns its result code (QDialog::Accepted, Rejected or the
    // value given to done()). Every modal run of the program's windows comes through here.
    virtual int runModal(QDialog& window) = 0;
};

// The program's one instance; the program entry installs the Qt one, tests a recorder.
Dialogs& dialogs();
void setDialogs(Dialogs* instance);

} // namespace velna::platform
