/*
 * Formats numbers and date-times through display masks, and reads typed numbers and dates back,
 * all under the default QLocale. A number mask holds up to three ';'-separated sections, for
 * positive, negative and zero values. Each section is scanned into placeholder counts, literal
 * prefix and suffix, thousands grouping and an optional exponent. A date mask is translated run by
 * run of one letter into a Qt format string, with literal text quoted. Parsing tries several
 * locale and ISO forms in turn, and also accepts one-digit days and months and two-digit years.
 */
#include "datagrid/display_format.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <cmath>
#include <functional>

namespace velna::datagrid {

namespace {

// Splits only at ';' outside quotes. The quote characters stay in the section, for FormatSection
// to strip. An empty mask still gives one empty section, so sections[0] always exists.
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

// The mantissa and exponent of a scientific pattern: Whole digits before the point, Decimals
// after it, rounded as the pattern shows them.
struct Scientific {
    QString whole;
    QString decimals;
    int exponent = 0;
};

// Example: magnitude 1234.5 with whole 2 and decimals 2 gives significant 4 and e = "1.235e+03",
// so digits are "1235" and the exponent is 3 + 1 - 2 = 2. The result reads 12.35 times ten to 2. A
// zero magnitude gives all-zero digits and exponent 0.
Scientific SplitScientific(double magnitude, int whole, int decimals) {
    const int significant = std::max(1, whole + decimals);
    Scientific result;
    QString digits(significant, '0');
    if (magnitude != 0.0) {
        // "d.ddde+XX": the magnitude is d.ddd times ten to XX, rounded to the digits shown.
        const QString e = QString::number(magnitude, 'e', significant - 1);
        const qsizetype at = e.indexOf('e');
        digits = e.left(at).remove('.');
        result.exponent = e.mid(at + 1).toInt() + 1 - whole;
    }
    result.whole = digits.left(whole);
    result.decimals = digits.mid(whole, decimals);
    return result;
}

// Literal text before the first placeholder is the prefix, and literal text after it is the
// suffix. Once the suffix has text, later placeholders are literal too. Example: "#,##0.00" with
// 1234.567 gives 4 integer places, 1 forced integer digit, 2 decimals and grouping, which yields
// "1,234.57" with the locale's separators.
QString FormatSection(const QString& section, double value) {
    QString prefix, suffix;
    int minInt = 0, intPlaces = 0, minDec = 0, maxDec = 0;
    bool seenDigit = false, afterPoint = false, thousands = false, digitsDone = false;
    bool scientific = false;
    QChar expLetter, expSign;
    int expDigits = 0;
    QChar quote;
    for (qsizetype i = 0; i < section.size(); ++i) {
        const QChar c = section[i];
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
                } else {
                    ++intPlaces;
                    if (c == '0')
                        ++minInt;
                }
                continue;
            }
        }
        // Takes an exponent only when the letter directly follows the digits and is followed by a
        // sign. The zeros after the sign set the minimum exponent digits, at most 4, as in
        // "0.00E+00".
        if ((c == 'E' || c == 'e') && seenDigit && !digitsDone && suffix.isEmpty() &&
            i + 1 < section.size() && (section[i + 1] == '+' || section[i + 1] == '-')) {
            scientific = true;
            expLetter = c;
            expSign = section[++i];
            while (i + 1 < section.size() && section[i + 1] == '0') {
                ++expDigits;
                ++i;
            }
            expDigits = std::min(expDigits, 4);
            digitsDone = true;
            continue;
        }
        if (c == '.' && !afterPoint && !digitsDone && suffix.isEmpty()) {
            afterPoint = true;
            seenDigit = true;
            continue;
        }
        if (c == ',' && seenDigit && !digitsDone && suffix.isEmpty()) {
            thousands = true;
            continue;
        }
        (seenDigit ? suffix : prefix) += c;
    }
    // A section without placeholders shows only its literal text, not the value.
    if (!seenDigit)
        return prefix;
    const QLocale locale;
    QString intPart, decPart;
    QString exponent;
    if (scientific) {
        const Scientific parts = SplitScientific(std::fabs(value), intPlaces, maxDec);
        intPart = parts.whole;
        decPart = parts.decimals;
        QString power = QString::number(std::abs(parts.exponent));
        while (power.size() < expDigits)
            power.prepend('0');
        exponent = expLetter;
        if (parts.exponent < 0)
            exponent += '-';
        else if (expSign == '+')
            exponent += '+';
        exponent += power;
    } else {
        const QString digits = QString::number(std::fabs(value), 'f', maxDec);
        intPart = digits.section('.', 0, 0);
        decPart = maxDec > 0 ? digits.section('.', 1, 1) : QString();
        // With no forced integer digit a lone zero is dropped, so "#.##" shows 0.5 as ".5".
        if (intPart == "0" && minInt == 0)
            intPart.clear();
        while (intPart.size() < minInt)
            intPart.prepend('0');
    }
    // Trailing zeros are trimmed down to the forced decimals. Example: "0.0#" with 1.5 gives
    // digits "1.50", and decPart becomes "5".
    while (decPart.size() > minDec && decPart.endsWith('0'))
        decPart.chop(1);
    if (thousands && !scientific) {
        QString grouped;
        for (int i = 0; i < intPart.size(); ++i) {
            // Groups from the right: "1234567" gets separators before positions 1 and 4, giving
            // "1,234,567".
            if (i > 0 && (intPart.size() - i) % 3 == 0)
                grouped += locale.groupSeparator();
            grouped += intPart[i];
        }
        intPart = grouped;
    }
    QString number = intPart;
    if (!decPart.isEmpty())
        number += locale.decimalPoint() + decPart;
    return prefix + number + exponent + suffix;
}

// Rewrites each run of one pattern letter of a Qt date-time format; quoted text stays.
QString RewriteFields(const QString& format, const std::function<QString(QChar, int)>& rewrite) {
    QString result;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        // A quote character toggles the quoted state and is copied; a doubled quote toggles twice,
        // so the text after it stays unquoted.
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

// The first mark between the fields of a Qt date-time format; quoted text and blanks are
// passed over.
QChar FirstMark(const QString& format, QChar none) {
    bool quoted = false;
    for (const QChar c : format) {
        if (c == '\'')
            quoted = !quoted;
        else if (!quoted && !c.isLetter() && !c.isSpace())
            return c;
    }
    return none;
}

// The locale's short date with its months as numbers. A locale that names its months
// there (the C locale's is "d MMM yyyy") gets its day, month and year in their order as
// digits, joined by the separator that masks put for '/', so that a date typed as digits,
// masked or not, is taken under it too.
QString NumericShortDate() {
    QString format = QLocale().dateFormat(QLocale::ShortFormat);
    bool named = false;
    QString order;
    RewriteFields(format, [&](QChar letter, int count) {
        if ((letter == 'M' || letter == 'd') && count >= 3)
            named = true;
        if ((letter == 'd' && count <= 2) || letter == 'M' || letter == 'y')
            if (!order.contains(letter))
                order += letter;
        return QString();
    });
    // Keeps the locale's own format when it already uses numeric months, or when it lacks exactly
    // one day, one month and one year field.
    if (!named || order.size() != 3)
        return format;
    QStringList fields;
    for (const QChar letter : order)
        fields << (letter == 'y' ? QStringLiteral("yyyy") : QString(2, letter));
    return fields.join(FirstMark(format, '/'));
}

// The locale's short date with four-digit years, so that it reads back as itself.
QString ShortDateFormat() {
    return RewriteFields(NumericShortDate(), [](QChar letter, int count) {
        return QString(letter == 'y' ? 4 : count, letter);
    });
}

// The locale's long time without its time zone, which a cell's value does not carry.
QString LongTimeFormat() {
    return RewriteFields(QLocale().timeFormat(QLocale::LongFormat),
                         [](QChar letter, int count) {
                             return letter == 't' ? QString() : QString(count, letter);
                         })
        .trimmed();
}

// The year that ends in the two digits of Year (a year of the 1900s, as Qt reads two digits)
// and lies within 50 years before and 49 after Reference.
int NearYear(int year, int reference) {
    // Example with reference 2024: first is 1974, so 1930 maps to 2030 and 1980 stays 1980. Every
    // result lies between 1974 and 2073.
    const int first = reference - 50;
    return first + (((year - 1900 - first) % 100) + 100) % 100;
}

// Text read by the locale's Format, with days and months also without a leading zero and
// the year with four digits or two.
std::optional<QDateTime> ReadLocalDateTime(const QString& text, const QString& format,
                                           const QDate& today) {
    const QLocale locale;
    // Four-digit years are tried first, then two-digit years.
    for (const int digits : {4, 2}) {
        const QString reading = RewriteFields(format, [digits](QChar letter, int count) {
            if (letter == 'y')
                return QString(digits, letter);
            // "dd" and "MM" become "d" and "M", which Qt reads with one or two digits.
            return QString((letter == 'd' || letter == 'M') && count == 2 ? 1 : count, letter);
        });
        QDateTime value = locale.toDateTime(text, reading);
        // Two year digits are read also when only one was typed.
        for (qsizetype at = 0; digits == 2 && !value.isValid() && at < text.size(); ++at) {
            const bool single = text[at].isDigit() && (at == 0 || !text[at - 1].isDigit()) &&
                                (at + 1 == text.size() || !text[at + 1].isDigit());
            if (single)
                value = locale.toDateTime(QString(text).insert(at, '0'), reading);
        }
        if (!value.isValid())
            continue;
        // A format without a year has nothing to move, so its value is returned as read.
        if (digits == 4 || !format.contains('y'))
            return value;
        const QDate date(NearYear(value.date().year(), today.year()), value.date().month(),
                         value.date().day());
        // A date that becomes invalid in the moved year, such as 29 February in a non-leap year,
        // yields no value.
        if (date.isValid())
            return QDateTime(date, value.time());
    }
    return std::nullopt;
}

} // namespace

QString FormatFloatMask(const QString& mask, double value) {
    const QStringList sections = SplitSections(mask);
    // The zero and negative sections apply only when present and non-empty. FormatSection always
    // formats the magnitude, so a negative section shows a sign only through its own literals.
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
    // Literal text is gathered and quoted once: two quoted pieces side by side would read as
    // one with a quote character between them.
    QString pending;
    auto literal = [&pending](const QString& text) { pending += text; };
    // Flushes any pending literal as one quoted piece, with inner quotes doubled, before the field
    // letters are appended.
    auto field = [&qt, &pending](const QString& format) {
        if (!pending.isEmpty()) {
            qt += '\'' + QString(pending).replace("'", "''") + '\'';
            pending.clear();
        }
        qt += format;
    };
    // An 'm' run of one or two letters right after an hour field means minutes; otherwise it means
    // the month.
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
            field("AP");
            i += 5;
            continue;
        }
        if (mask.mid(i, 3).compare("a/p", Qt::CaseInsensitive) == 0) {
            field("ap");
            i += 3;
            continue;
        }
        switch (lower.unicode()) {
        case 'd':
            // One to four 'd' letters pass to Qt as day letters; five mean the short date and six
            // or more the long date.
            if (run == 5)
                field(ShortDateFormat());
            else if (run > 5)
                field(QLocale().dateFormat(QLocale::LongFormat));
            else
                field(QString(run, 'd'));
            lastWasHour = false;
            break;
        case 'c':
            field(ShortDateFormat());
            // The 'c' field appends the long time only when the value is not exactly midnight.
            if (value.time() != QTime(0, 0))
                field(" " + LongTimeFormat());
            lastWasHour = false;
            break;
        case 't':
            run = std::min(run, 2);
            field(run == 1 ? QLocale().timeFormat(QLocale::ShortFormat) : LongTimeFormat());
            lastWasHour = false;
            break;
        case '/':
            literal(QString(run, DateSeparator()));
            break;
        case ':':
            literal(QString(run, TimeSeparator()));
            break;
        case 'm':
            if (lastWasHour && run <= 2)
                field(QString(run, 'm'));
            else
                field(QString(std::min(run, 4), 'M'));
            lastWasHour = false;
            break;
        case 'y':
            field(run <= 2 ? "yy" : "yyyy");
            lastWasHour = false;
            break;
        case 'h':
            field(QString(std::min(run, 2), 'h'));
            lastWasHour = true;
            break;
        case 'n':
            field(QString(std::min(run, 2), 'm'));
            lastWasHour = false;
            break;
        case 's':
            field(QString(std::min(run, 2), 's'));
            lastWasHour = false;
            break;
        case 'z':
            field(run >= 3 ? "zzz" : "z");
            lastWasHour = false;
            break;
        default:
            literal(mask.mid(i, run));
            break;
        }
        i += run;
    }
    // An empty field flushes literal text left at the end of the mask.
    field(QString());
    return QLocale().toString(value, qt);
}

std::optional<double> ParseNumber(const QString& text) {
    const QString trimmed = text.trimmed();
    bool ok = false;
    // The C locale is the fallback, so "1.5" is also read in a locale whose decimal mark is a
    // comma.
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
    // Tried in order: the short date-time, an ISO date-time, the short date, the numeric short
    // date when it differs, then an ISO date alone.
    if (auto value = ReadLocalDateTime(trimmed, locale.dateTimeFormat(QLocale::ShortFormat), today))
        return value;
    QDateTime value = QDateTime::fromString(trimmed, Qt::ISODate);
    if (value.isValid())
        return value;
    if (auto date = ReadLocalDateTime(trimmed, locale.dateFormat(QLocale::ShortFormat), today))
        return date;
    if (const QString numeric = NumericShortDate();
        numeric != locale.dateFormat(QLocale::ShortFormat))
        if (auto date = ReadLocalDateTime(trimmed, numeric, today))
            return date;
    // An ISO date without a time is taken at the start of that day.
    if (const QDate date = QDate::fromString(trimmed, Qt::ISODate); date.isValid())
        return date.startOfDay();
    return std::nullopt;
}

QString FormatShortDate(const QDate& date) {
    return QLocale().toString(date, ShortDateFormat());
}

QChar DateSeparator() {
    return FirstMark(QLocale().dateFormat(QLocale::ShortFormat), '/');
}

QChar TimeSeparator() {
    return FirstMark(QLocale().timeFormat(QLocale::ShortFormat), ':');
}

} // namespace velna::datagrid
