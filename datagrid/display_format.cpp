#include "datagrid/display_format.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <cmath>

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

std::optional<QDateTime> ParseDateTime(const QString& text) {
    const QString trimmed = text.trimmed();
    const QLocale locale;
    QDateTime value = locale.toDateTime(trimmed, QLocale::ShortFormat);
    if (!value.isValid())
        value = QDateTime::fromString(trimmed, Qt::ISODate);
    if (!value.isValid()) {
        QDate date = locale.toDate(trimmed, QLocale::ShortFormat);
        if (!date.isValid())
            date = QDate::fromString(trimmed, Qt::ISODate);
        if (date.isValid())
            value = date.startOfDay();
    }
    if (!value.isValid())
        return std::nullopt;
    return value;
}

} // namespace velna::datagrid
