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
// text is not one. A date takes a four-digit year also where the locale's short date has
// two; two digits are taken in the century that puts the year within 50 years before and 49
// after Today's.
std::optional<double> ParseNumber(const QString& text);
std::optional<QDateTime> ParseDateTime(const QString& text,
                                       const QDate& today = QDate::currentDate());
// The locale's short date, always with a four-digit year, so that it reads back as itself.
QString FormatShortDate(const QDate& date);

} // namespace velna::datagrid
