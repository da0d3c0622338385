#pragma once

#include <QString>

namespace velna::platform {

// The fixed titles of the warning and information dialogs.
inline constexpr char WarningTitle[] = "Warning";
inline constexpr char InformationTitle[] = "Information";

// The application's title, which the plain message boxes and the error box carry: the one
// set here, else the application's display name.
QString applicationTitle();
void setApplicationTitle(const QString& title);

} // namespace velna::platform
