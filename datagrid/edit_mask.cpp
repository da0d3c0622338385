#include "datagrid/edit_mask.h"

#include <QStringList>
#include <algorithm>

namespace velna::datagrid {

QString InputMaskFromEditMask(const QString& editMask) {
    if (editMask.isEmpty())
        return {};
    // The mask ends at the first ';' that is not escaped; the third field is the blank.
    qsizetype end = 0;
    while (end < editMask.size() && editMask[end] != ';') {
        if (editMask[end] == '\\')
            ++end;
        ++end;
    }
    end = std::min(end, editMask.size());
    const QStringList fields = editMask.mid(end).split(';');
    QChar blank = '_';
    if (fields.size() > 2 && !fields[2].isEmpty())
        blank = fields[2][0];

    static const QString qtSpecial = QStringLiteral("AaNnXx90Dd#HhBb><![]{}\\;");
    QString out;
    auto literal = [&out](QChar c) {
        if (qtSpecial.contains(c))
            out += '\\';
        out += c;
    };
    for (qsizetype i = 0; i < end; ++i) {
        const QChar c = editMask[i];
        switch (c.unicode()) {
        case '\\':
            if (i + 1 < end)
                literal(editMask[++i]);
            break;
        case '0':
            out += '9';
            break;
        case '9':
            out += '0';
            break;
        case '#':
            out += '#';
            break;
        case 'L':
            out += 'A';
            break;
        case 'l':
            out += 'a';
            break;
        case 'A':
            out += 'N';
            break;
        case 'a':
            out += 'n';
            break;
        case 'C':
            out += 'X';
            break;
        case 'c':
            out += 'x';
            break;
        case '!':
            break;
        case '_':
            out += ' ';
            break;
        case '>':
            out += '>';
            break;
        case '<':
            if (i + 1 < end && editMask[i + 1] == '>') {
                ++i;
                out += '!';
            } else
                out += '<';
            break;
        default:
            literal(c);
        }
    }
    if (out.isEmpty())
        return {};
    return out + ';' + blank;
}

} // namespace velna::datagrid
