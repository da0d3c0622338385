/*
 * Turns a column's edit mask into the input mask a Qt line edit takes, and turns what such an edit
 * displays back into the text a cell keeps. SplitEditMask cuts the edit mask at its first
 * unescaped ';' into the mask and the fields after it. Translate then maps each mask character to
 * Qt's syntax, recording for each displayed position whether it holds a literal or an input.
 * InputMaskFromEditMask adds the blank character to the result. CellTextOfMaskedEdit matches the
 * displayed text against the literal flags, position by position.
 */
#include "datagrid/edit_mask.h"

#include "datagrid/display_format.h"

#include <QStringList>
#include <algorithm>

namespace velna::datagrid {

namespace {

struct MaskFields {
    QString mask;        // the first field
    QStringList further; // the fields after it
};

MaskFields SplitEditMask(const QString& editMask) {
    // The mask ends at the first ';' that is not escaped.
    qsizetype end = 0;
    while (end < editMask.size() && editMask[end] != ';') {
        if (editMask[end] == '\\')
            ++end;
        ++end;
    }
    // A mask that ends in a lone backslash makes the scan jump one past the end, so end is clamped
    // before left() and mid() use it.
    end = std::min(end, editMask.size());
    MaskFields fields{editMask.left(end), {}};
    if (end < editMask.size())
        fields.further = editMask.mid(end + 1).split(';');
    return fields;
}

// The Qt input mask of an edit mask's first field, and for each position of the edit it
// gives whether it holds a literal.
struct Translation {
    QString input;
    QString literals; // one character per position: 'L' a literal, 'I' an input
};

Translation Translate(const QString& mask) {
    // The characters that mean something in a Qt input mask, ';' included since Qt takes what
    // follows it as the blank; a literal among them is escaped so that Qt shows it as written.
    static const QString qtSpecial = QStringLiteral("AaNnXx90Dd#HhBb><![]{}\\;");
    Translation t;
    auto literal = [&t](QChar c) {
        if (qtSpecial.contains(c))
            t.input += '\\';
        t.input += c;
        t.literals += 'L';
    };
    // Edit-mask and Qt letters differ: a required digit is Qt's '9' and an optional one Qt's '0',
    // the reverse of the edit mask's own '0' and '9'.
    auto input = [&t](char qt) {
        t.input += QLatin1Char(qt);
        t.literals += 'I';
    };
    for (qsizetype i = 0; i < mask.size(); ++i) {
        const QChar c = mask[i];
        switch (c.unicode()) {
        case '\\':
            // A backslash at the very end of the mask is dropped.
            if (i + 1 < mask.size())
                literal(mask[++i]);
            break;
        case '0':
            input('9');
            break;
        case '9':
            input('0');
            break;
        case '#':
            input('#');
            break;
        case 'L':
            input('A');
            break;
        case 'l':
            input('a');
            break;
        case 'A':
            input('N');
            break;
        case 'a':
            input('n');
            break;
        case 'C':
            input('X');
            break;
        case 'c':
            input('x');
            break;
        // '!', '>' and '<' add no displayed position and no entry to literals, so literals stays
        // aligned with the edit's characters.
        case '!':
            break;
        case '_':
            literal(' ');
            break;
        case '/':
            literal(DateSeparator());
            break;
        case ':':
            literal(TimeSeparator());
            break;
        case '>':
            t.input += '>';
            break;
        case '<':
            // "<>" becomes Qt's '!', which turns case conversion off.
            if (i + 1 < mask.size() && mask[i + 1] == '>') {
                ++i;
                t.input += '!';
            } else
                t.input += '<';
            break;
        default:
            literal(c);
        }
    }
    return t;
}

} // namespace

QString InputMaskFromEditMask(const QString& editMask) {
    if (editMask.isEmpty())
        return {};
    const MaskFields fields = SplitEditMask(editMask);
    QChar blank = '_';
    // The blank character is the first character of the third field; an empty third field keeps
    // '_'.
    if (fields.further.size() > 1 && !fields.further[1].isEmpty())
        blank = fields.further[1][0];
    const QString input = Translate(fields.mask).input;
    // A mask made only of '!' gives no Qt mask at all, so the edit takes free text.
    if (input.isEmpty())
        return {};
    // For example, "000;0;*" becomes "999;*".
    return input + ';' + blank;
}

bool EditMaskSavesLiterals(const QString& editMask) {
    const MaskFields fields = SplitEditMask(editMask);
    // Literals are kept when there is no second field, or when it is empty or does not start with
    // '0'.
    return fields.further.isEmpty() || !fields.further[0].startsWith('0');
}

QString CellTextOfMaskedEdit(const QString& editMask, const QString& displayed) {
    const MaskFields fields = SplitEditMask(editMask);
    QChar blank = '_';
    if (fields.further.size() > 1 && !fields.further[1].isEmpty())
        blank = fields.further[1][0];
    const bool saveLiterals = EditMaskSavesLiterals(editMask);
    const QString literals = Translate(fields.mask).literals;
    QString cell;
    for (qsizetype i = 0; i < displayed.size(); ++i) {
        const bool isLiteral = i < literals.size() && literals[i] == 'L';
        // Positions past the end of literals count as inputs. For example, with "00-00;0;_" the
        // literals are "IILII"; the displayed text "12-_4" drops the '-' (literals not kept) and
        // the blank '_', giving "124".
        if (isLiteral ? saveLiterals : displayed[i] != blank)
            cell += displayed[i];
    }
    return cell;
}

} // namespace velna::datagrid
