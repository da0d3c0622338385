#pragma once

#include <QByteArray>

class QIODevice;
class QWidget;

namespace velna::datagrid {

class TColumnsWrapper;

// Our encoding of a column set (the holder, its Columns collection, per column the stored
// properties by name). Little-endian; every text is a 16-bit length and UTF-8 bytes:
//
//   "VGCS" u16 version(1)
//   text holder class ("TColumnsWrapper")   text component name ("")
//   text "Columns"  u8 0x0E (collection)
//     per column: u8 0x01, then (text name, u8 type, value)... , empty name
//   u8 0x00 (end of collection)   empty name (end of the holder's properties)
//
// Types: 1 int32, 2 bool (u8 0/1), 3 text, 4 identifier (text), 5 list (u32 count, texts),
// 6 set (u8 count, identifiers), 7 colour (u32 0xAARRGGBB).
//
// A set is at most this long; the decoder reads no further, so it needs no bound on what
// follows the set in a stream.
inline constexpr qsizetype kMaxColumnSetBytes = 16 * 1024 * 1024;
// The font sizes the decoder takes.
inline constexpr int kMinColumnFontSize = 1;
inline constexpr int kMaxColumnFontSize = 1000;

// Raises GridError with the reason for a set the decoder would refuse (no columns, a text
// over 65,535 bytes, a font size outside the range above, a set over the length above):
// whatever encodes also decodes.
QByteArray EncodeColumnSet(const TColumnsWrapper& holder);
// Fills the holder's collection with the stored columns; menus named in the set are looked
// up among the children of MenuScope's window. Gives the number of bytes taken; raises
// GridError on truncated or malformed input and on a set without columns.
qsizetype DecodeColumnSet(const QByteArray& bytes, TColumnsWrapper& holder, QWidget* menuScope);
// The same from a stream, of which it reads the set's own bytes and not one more.
qsizetype DecodeColumnSet(QIODevice& stream, TColumnsWrapper& holder, QWidget* menuScope);

} // namespace velna::datagrid
