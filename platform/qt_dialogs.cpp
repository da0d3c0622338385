#include "platform/qt_dialogs.h"

#include "platform/application_title.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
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
                                const QString& title) {
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), title, initialPath, filter);
}

QString QtDialogs::saveFileName(const QString& filter, const QString& initialPath,
                                const QString& title) {
    return QFileDialog::getSaveFileName(QApplication::activeWindow(), title, initialPath, filter);
}

int QtDialogs::runModal(QDialog& window) {
    return window.exec();
}

} // namespace velna::platform
