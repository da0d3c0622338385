#pragma once

#include <QString>

namespace velna::datagrid {

// Column edit masks are written as masked edits have always taken them: up to three fields
// separated by ';' (the mask, whether literals are kept, the blank character, '_' unless
// given). In the mask '0' is a required digit, '9' an optional one, '#' an optional digit or
// sign, 'L'/'l' a required/optional letter, 'A'/'a' a letter or digit, 'C'/'c' any
// character, '>' and '<' switch to upper and lower case and "<>" switches case off, '\'
// takes the next character literally, '_' stands for a blank literal, '!' (drop leading
// blanks) has no effect here; every other character is a literal.
// Gives the QLineEdit input mask that accepts the same texts; empty for an empty mask.
// The cell keeps the text with its literals whatever the second field says.
QString InputMaskFromEditMask(const QString& editMask);

} // namespace velna::datagrid
