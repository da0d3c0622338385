#include "datagrid/display_format.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <cmath>
#include <functional>

namespace velna::datagrid {

namespace {

QStringList SplitSections(const QString& mask) {
    QStringList sections;
    QString current;
    QChar quote;
    for (QChar c : mask) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            current += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            current += c;
        } else if (c == ';') {
            sections.append(current);
            current.clear();
        } else {
            current += c;
        }
    }
    sections.append(current);
    return sections;
}

QString FormatSection(const QString& section, double value) {
    QString prefix, suffix;
    int minInt = 0, minDec = 0, maxDec = 0;
    bool seenDigit = false, afterPoint = false, thousands = false, digitsDone = false;
    QChar quote;
    for (QChar c : section) {
        QString& literal = seenDigit ? suffix : prefix;
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                literal += c;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            continue;
        }
        const bool placeholder = c == '0' || c == '#';
        if (placeholder && !digitsDone) {
            if (!suffix.isEmpty())
                digitsDone = true;
            else {
                seenDigit = true;
                if (afterPoint) {
                    ++maxDec;
                    if (c == '0')
                        minDec = maxDec;
                } else if (c == '0')
                    ++minInt;
                continue;
            }
        }
        if (c == '.' && !afterPoint && !digitsDone && suffix.isEmpty()) {
            afterPoint = true;
            seenDigit = true;
            continue;
        }
        if (c == ',' && seenDigit && suffix.isEmpty()) {
            thousands = true;
            continue;
        }
        (seenDigit ? suffix : prefix) += c;
    }
    if (!seenDigit)
        return prefix;
    const QLocale locale;
    QString digits = QString::number(std::fabs(value), 'f', maxDec);
    QString intPart = digits.section('.', 0, 0);
    QString decPart = maxDec > 0 ? digits.section('.', 1, 1) : QString();
    while (decPart.size() > minDec && decPart.endsWith('0'))
        decPart.chop(1);
    if (intPart == "0" && minInt == 0)
        intPart.clear();
    while (intPart.size() < minInt)
        intPart.prepend('0');
    if (thousands) {
        QString grouped;
        for (int i = 0; i < intPart.size(); ++i) {
            if (i > 0 && (intPart.size() - i) % 3 == 0)
                grouped += locale.groupSeparator();
            grouped += intPart[i];
        }
        intPart = grouped;
    }
    QString number = intPart;
    if (!decPart.isEmpty())
        number += locale.decimalPoint() + decPart;
    return prefix + number + suffix;
}

// Rewrites each run of one pattern letter of a Qt date-time format; quoted text stays.
QString RewriteFields(const QString& format, const std::function<QString(QChar, int)>& rewrite) {
    QString result;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        if (c == '\'' || quoted || !c.isLetter()) {
            quoted = quoted != (c == '\'');
            result += c;
            ++i;
            continue;
        }
        int count = 1;
        while (i + count < format.size() && format[i + count] == c)
            ++count;
        result += rewrite(c, count);
        i += count;
    }
    return result;
}

// The year that ends in the two digits of Year (a year of the 1900s, as Qt reads two digits)
// and lies within 50 years before and 49 after Reference.
int NearYear(int year, int reference) {
    const int first = reference - 50;
    return first + (((year - 1900 - first) % 100) + 100) % 100;
}

// Text read by the locale's Format, with days and months also without a leading zero and
// the year with four digits or two.
std::optional<QDateTime> ReadLocalDateTime(const QString& text, const QString& format,
                                           const QDate& today) {
    const QLocale locale;
    for (const int digits : {4, 2}) {
        const QString reading = RewriteFields(format, [digits](QChar letter, int count) {
            if (letter == 'y')
                return QString(digits, letter);
            return QString((letter == 'd' || letter == 'M') && count == 2 ? 1 : count, letter);
        });
        const QDateTime value = locale.toDateTime(text, reading);
        if (!value.isValid())
            continue;
        if (digits == 4 || !format.contains('y'))
            return value;
        const QDate date(NearYear(value.date().year(), today.year()), value.date().month(),
                         value.date().day());
        if (date.isValid())
            return QDateTime(date, value.time());
    }
    return std::nullopt;
}

} // namespace

QString FormatFloatMask(const QString& mask, double value) {
    const QStringList sections = SplitSections(mask);
    if (value == 0.0 && sections.size() >= 3 && !sections[2].isEmpty())
        return FormatSection(sections[2], value);
    if (value < 0 && sections.size() >= 2 && !sections[1].isEmpty())
        return FormatSection(sections[1], value);
    QString text = FormatSection(sections[0], value);
    // A negative number shown through the positive section keeps its sign unless it
    // rounds to nothing but zeros.
    if (value < 0 && text.contains(QRegularExpression("[1-9]")))
        text.prepend('-');
    return text;
}

QString FormatDateTimeMask(const QString& mask, const QDateTime& value) {
    QString qt;
    auto literal = [&qt](const QString& text) {
        if (text.isEmpty())
            return;
        QString quoted = text;
        quoted.replace("'", "''");
        qt += '\'' + quoted + '\'';
    };
    bool lastWasHour = false;
    for (int i = 0; i < mask.size();) {
        const QChar c = mask[i];
        const QChar lower = c.toLower();
        int run = 1;
        while (i + run < mask.size() && mask[i + run].toLower() == lower)
            ++run;
        if (c == '\'' || c == '"') {
            const int end = mask.indexOf(c, i + 1);
            literal(mask.mid(i + 1, (end < 0 ? mask.size() : end) - i - 1));
            i = end < 0 ? mask.size() : end + 1;
            continue;
        }
        if (mask.mid(i, 5).compare("am/pm", Qt::CaseInsensitive) == 0) {
            qt += "AP";
            i += 5;
            continue;
        }
        if (mask.mid(i, 3).compare("a/p", Qt::CaseInsensitive) == 0) {
            qt += "ap";
            i += 3;
            continue;
        }
        switch (lower.unicode()) {
        case 'd':
            qt += QString(std::min(run, 4), 'd');
            lastWasHour = false;
            break;
        case 'm':
            if (lastWasHour && run <= 2)
                qt += QString(run, 'm');
            else
                qt += QString(std::min(run, 4), 'M');
            lastWasHour = false;
            break;
        case 'y':
            qt += run <= 2 ? "yy" : "yyyy";
            lastWasHour = false;
            break;
        case 'h':
            qt += QString(std::min(run, 2), 'h');
            lastWasHour = true;
            break;
        case 'n':
            qt += QString(std::min(run, 2), 'm');
            lastWasHour = false;
            break;
        case 's':
            qt += QString(std::min(run, 2), 's');
            lastWasHour = false;
            break;
        case 'z':
            qt += run >= 3 ? "zzz" : "z";
            lastWasHour = false;
            break;
        default:
            literal(mask.mid(i, run));
            break;
        }
        i += run;
    }
    return QLocale().toString(value, qt);
}

std::optional<double> ParseNumber(const QString& text) {
    const QString trimmed = text.trimmed();
    bool ok = false;
    double value = QLocale().toDouble(trimmed, &ok);
    if (!ok)
        value = QLocale::c().toDouble(trimmed, &ok);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<QDateTime> ParseDateTime(const QString& text, const QDate& today) {
    const QString trimmed = text.trimmed();
    const QLocale locale;
    if (auto value = ReadLocalDateTime(trimmed, locale.dateTimeFormat(QLocale::ShortFormat), today))
        return value;
    QDateTime value = QDateTime::fromString(trimmed, Qt::ISODate);
    if (value.isValid())
        return value;
    if (auto date = ReadLocalDateTime(trimmed, locale.dateFormat(QLocale::ShortFormat), today))
        return date;
    if (const QDate date = QDate::fromString(trimmed, Qt::ISODate); date.isValid())
        return date.startOfDay();
    return std::nullopt;
}

QString FormatShortDate(const QDate& date) {
    const QLocale locale;
    const QString format =
        RewriteFields(locale.dateFormat(QLocale::ShortFormat), [](QChar letter, int count) {
            return QString(letter == 'y' ? 4 : count, letter);
        });
    return locale.toString(date, format);
}

} // namespace velna::datagrid
