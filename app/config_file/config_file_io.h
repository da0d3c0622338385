#pragma once
// Configuration files on disk: the whole file as a line list, and a line list saved as a file.
// Lines keep the file's bytes: texts in the PC's 8-bit code page (Windows-1252) pass between
// file and record byte for byte, as the module keeps them.

#include "core/config_file/config_text.h"

#include <QString>

// The file dialogs' filter for configuration files, and the extension the Import and save
// dialogs add to a name typed without one.
inline const QString ConfigFileFilter = QStringLiteral("network configuration(*.nfg)");
inline const QString ConfigFileSuffix = QStringLiteral("nfg");

// A configuration file holds a few kilobytes; a larger file is some other file, and is not read.
inline constexpr qint64 ConfigFileSizeLimit = 256 * 1024;

// Reads the file's lines. Raises PlatformError "Cannot open file <name>" when the file cannot
// be read (a missing file, a folder, no permission, anything but a regular file: a pipe, a
// device), and "Cannot open file <name>: too large
// for a configuration file" for one beyond ConfigFileSizeLimit, which is not read.
velna::ConfigLines LoadConfigFile(const QString& fileName);

// Writes the lines, each ending with CR LF. The text goes into a temporary file beside the
// target, which is renamed over it only once everything is written, so a failure leaves the
// old file (or none) in place, never a part of the new one. A file that carries SMTP
// credentials is readable by its owner only. Raises PlatformError "Cannot create file <name>"
// when the file cannot be written, and "Cannot create file <name>: too large for a
// configuration file", before anything is written, for lines that LoadConfigFile would refuse.
void SaveConfigFile(const QString& fileName, const velna::ConfigLines& lines);
