#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace velna::datagrid {

// Number patterns as column display masks use them: '0' a digit always shown, '#' a digit
// shown when significant, '.' the decimal point, ',' anywhere asks for thousands groups,
// quoted text literally, up to three ';'-separated sections (positive, negative, zero).
QString FormatFloatMask(const QString& mask, double value);
// Date-time patterns: d dd ddd dddd, m mm mmm mmmm (minutes right after h), yy yyyy, h hh,
// n nn, s ss, z zzz, am/pm, a/p, quoted text literally.
QString FormatDateTimeMask(const QString& mask, const QDateTime& value);

// The locale's reading of a number or a date-time, as cells hold them; nothing when the
// text is not one.
std::optional<double> ParseNumber(const QString& text);
std::optional<QDateTime> ParseDateTime(const QString& text);

} // namespace velna::datagrid
