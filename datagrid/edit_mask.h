#pragma once

#include <QString>

namespace velna::datagrid {

// Column edit masks are written as masked edits have always taken them: up to three fields
// separated by ';' (the mask, whether literals are kept, the blank character, '_' unless
// given). In the mask '0' is a required digit, '9' an optional one, '#' an optional digit or
// sign, 'L'/'l' a required/optional letter, 'A'/'a' a letter or digit, 'C'/'c' any
// character, '>' and '<' switch to upper and lower case and "<>" switches case off, '\'
// takes the next character literally, '_' stands for a blank literal, '/' and ':' for the
// locale's date and time separators, '!' (drop leading blanks) has no effect here; every
// other character is a literal.
// Gives the QLineEdit input mask that accepts the same texts; empty for an empty mask.
QString InputMaskFromEditMask(const QString& editMask);

// Whether a cell keeps the mask's literals: not when the second field is 0.
bool EditMaskSavesLiterals(const QString& editMask);

// The text a cell keeps of what a line edit under InputMaskFromEditMask(EditMask) displays
// (one character per mask position, blanks included): the typed characters, without the
// blanks, and the literals when the mask keeps them. Under a mask that keeps its literals
// this is the line edit's own text().
QString CellTextOfMaskedEdit(const QString& editMask, const QString& displayed);

} // namespace velna::datagrid
