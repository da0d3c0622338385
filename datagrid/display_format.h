#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace velna::datagrid {

// Number patterns as column display masks use them: '0' a digit always shown, '#' a digit
// shown when significant, '.' the decimal point, ',' anywhere asks for thousands groups,
// quoted text literally, up to three ';'-separated sections (positive, negative, zero).
QString FormatFloatMask(const QString& mask, double value);
// Number patterns are scientific where E+, E-, e+ or e- follows the digits: the digits before
// the point are the mantissa's whole digits, the zeros after the sign the exponent's least
// digits (up to 4); E+ always signs the exponent, E- only when it is negative.
// Date-time patterns: d dd ddd dddd, ddddd (the short date) dddddd (the long date), m mm mmm
// mmmm (minutes right after h), yy yyyy, h hh, n nn, s ss, z zzz, t (the short time) tt (the
// long time), c (the short date and the long time, the time left out at midnight), am/pm,
// a/p, '/' and ':' the locale's date and time separators, quoted text literally.
QString FormatDateTimeMask(const QString& mask, const QDateTime& value);

// The locale's date and time separators, as masks put them for '/' and ':': the first mark
// between the fields of its short date and short time ('/' and ':' where it has none).
QChar DateSeparator();
QChar TimeSeparator();

// The locale's reading of a number or a date-time, as cells hold them; nothing when the
// text is not one. A date takes a four-digit year also where the locale's short date has
// two; one or two digits are taken in the century that puts the year within 50 years before
// and 49 after Today's.
std::optional<double> ParseNumber(const QString& text);
std::optional<QDateTime> ParseDateTime(const QString& text,
                                       const QDate& today = QDate::currentDate());
// The locale's short date, always with a four-digit year, so that it reads back as itself.
QString FormatShortDate(const QDate& date);

} // namespace velna::datagrid
