#include "platform/qt_dialogs.h"

#include "platform/application_title.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>

namespace velna::platform {

namespace {

// On the heap and watched: should the window it sits over be destroyed while it is up (the
// nested loop runs on), the box goes with it and the call returns Cancel instead of crashing.
QMessageBox::StandardButton show(QMessageBox::Icon icon, const QString& title, const QString& text,
                                 QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                 QMessageBox::StandardButton defaultButton = QMessageBox::Ok,
                                 QWidget* owner = QApplication::activeWindow()) {
    QPointer<QMessageBox> box = new QMessageBox(icon, title, text, buttons, owner);
    box->setDefaultButton(defaultButton);
    const int result = box->exec();
    if (box.isNull()) {
        return QMessageBox::Cancel;
    }
    delete box.data();
    return static_cast<QMessageBox::StandardButton>(result);
}

// As QFileDialog's static functions set it up, but Qt's own dialog with the default suffix:
// the desktop's dialogs ask about overwriting the name as typed, before any suffix is added.
QString runFileDialog(QFileDialog::AcceptMode mode, const QString& filter,
                      const QString& initialPath, const QString& title,
                      const QString& defaultSuffix) {
    QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow(), title);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(mode);
    dialog->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                        : QFileDialog::AnyFile);
    dialog->setNameFilter(filter);
    dialog->setDefaultSuffix(defaultSuffix);
    // The initial path names a folder, or a file whose folder the dialog opens in.
    if (!initialPath.isEmpty()) {
        const QFileInfo start(initialPath);
        if (start.isDir()) {
            dialog->setDirectory(initialPath);
        } else {
            dialog->setDirectory(start.absolutePath());
            dialog->selectFile(start.fileName());
        }
    }
    const int result = dialog->exec();
    if (dialog.isNull())
        return QString();
    const QStringList chosen = dialog->selectedFiles();
    delete dialog.data();
    return result == QDialog::Accepted && !chosen.isEmpty() ? chosen.first() : QString();
}

} // namespace

void QtDialogs::warning(const QString& text) {
    show(QMessageBox::Warning, QString::fromLatin1(WarningTitle), text);
}

void QtDialogs::information(const QString& text) {
    show(QMessageBox::Information, QString::fromLatin1(InformationTitle), text);
}

void QtDialogs::plain(const QString& text) {
    show(QMessageBox::NoIcon, applicationTitle(), text);
}

// No title of our own: the window system puts its default there.
void QtDialogs::box(const QString& text) {
    show(QMessageBox::NoIcon, QString(), text);
}

void QtDialogs::titled(const QString& title, const QString& text) {
    show(QMessageBox::NoIcon, title, text);
}

bool QtDialogs::question(const QString& title, const QString& text) {
    return show(QMessageBox::NoIcon, title, text, QMessageBox::Ok | QMessageBox::Cancel) ==
           QMessageBox::Ok;
}

bool QtDialogs::questionCancelDefault(const QString& title, const QString& text) {
    return show(QMessageBox::Question, title, text, QMessageBox::Ok | QMessageBox::Cancel,
                QMessageBox::Cancel, nullptr) == QMessageBox::Ok;
}

void QtDialogs::error(const QString& text) {
    show(QMessageBox::Critical, applicationTitle(), text);
}

void QtDialogs::beep() {
    QApplication::beep();
}

QString QtDialogs::openFileName(const QString& filter, const QString& initialPath,
                                const QString& title, const QString& defaultSuffix) {
    return runFileDialog(QFileDialog::AcceptOpen, filter, initialPath, title, defaultSuffix);
}

QString QtDialogs::saveFileName(const QString& filter, const QString& initialPath,
                                const QString& title, const QString& defaultSuffix) {
    return runFileDialog(QFileDialog::AcceptSave, filter, initialPath, title, defaultSuffix);
}

int QtDialogs::runModal(QDialog& window) {
    return window.exec();
}

} // namespace velna::platform
