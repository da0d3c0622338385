/*
 * Keeps a title set at run time and answers it, or the application's display name while it is
 * empty; setting an empty title brings the display name back.
 */
#include "platform/application_title.h"

#include <QGuiApplication>

namespace velna::platform {

namespace {
QString& storedTitle() {
    static QString title;
    return title;
}
} // namespace

QString applicationTitle() {
    return storedTitle().isEmpty() ? QGuiApplication::applicationDisplayName() : storedTitle();
}

void setApplicationTitle(const QString& title) {
    storedTitle() = title;
}

} // namespace velna::platform
