#pragma once

class QLineEdit;

// A field whose text goes into one line of a configuration file takes no line break: however
// one arrives (pasted, dropped, typed through an input method, set from a module's record), a
// line break (CR LF, CR or LF) becomes one blank, as does a NUL, which is how the file is
// written. So the field shows what a file saved from it gives back. The rule sits in the
// field's validator; a validator set on the field before is still asked after it.
void KeepOnOneLine(QLineEdit* field);
