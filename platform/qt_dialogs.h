#pragma once

#include "platform/dialogs.h"

namespace velna::platform {

// The real boxes: modal QMessageBox and QFileDialog over the active window. Each runs a
// nested event loop, so datagrams, serial deliveries and timers go on being handled while
// one is open.
class QtDialogs : public Dialogs {
public:
    void warning(const QString& text) override;
    void information(const QString& text) override;
    void plain(const QString& text) override;
    void box(const QString& text) override;
    void titled(const QString& title, const QString& text) override;
    bool question(const QString& title, const QString& text) override;
    bool questionCancelDefault(const QString& title, const QString& text) override;
    void error(const QString& text) override;
    void beep() override;
    // The filter is in Qt's form: "Configuration files (*.nfg);;All files (*)". The file
    // dialogs are Qt's own, not the desktop's: only those add the default suffix before the
    // overwrite question and the check that an opened file exists.
    QString openFileName(const QString& filter, const QString& initialPath, const QString& title,
                         const QString& defaultSuffix) override;
    QString saveFileName(const QString& filter, const QString& initialPath, const QString& title,
                         const QString& defaultSuffix) override;
    int runModal(QDialog& window) override;
};

} // namespace velna::platform
