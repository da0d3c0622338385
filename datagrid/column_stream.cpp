/*
 * Encodes a grid's column set into a tagged, little-endian binary form and decodes it back into a
 * holder's column collection. Writer appends fixed-width integers and length-prefixed UTF-8 texts
 * to one buffer, and WriteColumn emits each stored property as its name, a type code and a value.
 * Reader serves the same primitives from a byte array, or pulls from a device only the bytes still
 * missing, and every read is bounded by kMaxColumnSetBytes. Decode checks the signature, version
 * and holder class, then ReadColumn hands each named property to the column's setter until an
 * empty name ends the item.
 */
#include "datagrid/column_stream.h"

#include "datagrid/columns.h"
#include "datagrid/grid_error.h"
#include "datagrid/stringgrid.h"

#include <QIODevice>
#include <QMenu>
#include <QWidget>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace velna::datagrid {

namespace {

// Type codes written before each value; ReadValue refuses any other code, and tCollection appears
// only after the holder's Columns property.
enum Type : uint8_t {
    tInt = 1,
    tBool = 2,
    tText = 3,
    tIdent = 4,
    tList = 5,
    tSet = 6,
    tColor = 7,
    tCollection = 0x0E
};

// The signature and version head every set; kItemStart precedes each column and kListEnd closes
// the collection.
constexpr char kSignature[4] = {'V', 'G', 'C', 'S'};
constexpr uint16_t kVersion = 1;
constexpr uint8_t kItemStart = 0x01;
constexpr uint8_t kListEnd = 0x00;
// Written after the version and required verbatim on decode.
const QString kHolderClass = QStringLiteral("TColumnsWrapper");

// Indexed by the enum value on write and searched by name on read, so each entry's position must
// equal its enum value; for example an Alignment of 1 is written as "taRightJustify" and read back
// as 1.
const std::array<const char*, 3> kAlignments = {"taLeftJustify", "taRightJustify", "taCenter"};
const std::array<const char*, 3> kButtonStyles = {"cbsAuto", "cbsEllipsis", "cbsNone"};
const std::array<const char*, 3> kFormats = {"cfString", "cfNumber", "cfDate"};
const std::array<const char*, 3> kPitches = {"fpDefault", "fpVariable", "fpFixed"};
// Pairs each style flag with its identifier; this order fixes the order in which a set's members
// are written.
const std::array<std::pair<const char*, FontStyle>, 4> kStyles = {
    {{"fsBold", FontStyle::Bold},
     {"fsItalic", FontStyle::Italic},
     {"fsUnderline", FontStyle::Underline},
     {"fsStrikeOut", FontStyle::StrikeOut}}};

// Builds the whole set in memory; the total size is checked only in Take, after every value has
// been appended.
class Writer {
public:
    void Bytes(const char* data, int size) { out_.append(data, size); }
    void U8(uint8_t v) { out_.append(char(v)); }
    // Low byte first: 0x1234 is written as 0x34 then 0x12; U32 splits the same way into two U16
    // halves.
    void U16(uint16_t v) {
        U8(uint8_t(v & 0xFF));
        U8(uint8_t(v >> 8));
    }
    void U32(uint32_t v) {
        U16(uint16_t(v & 0xFFFF));
        U16(uint16_t(v >> 16));
    }
    // The length counts UTF-8 bytes, not characters; a text over 65,535 bytes throws instead of
    // wrapping the 16-bit length.
    void Text(const QString& text) {
        QByteArray utf8 = text.toUtf8();
        if (utf8.size() > 0xFFFF)
            throw GridError("Text too long for a column set: " + text.left(20).toStdString());
        U16(uint16_t(utf8.size()));
        out_.append(utf8);
    }
    // Every property is a name text, a type byte and a value; an int is stored as its bit pattern,
    // so -1 goes out as 0xFFFFFFFF and int() brings it back as -1.
    void Int(const QString& name, int v) {
        Text(name);
        U8(tInt);
        U32(uint32_t(v));
    }
    void Bool(const QString& name, bool v) {
        Text(name);
        U8(tBool);
        U8(v ? 1 : 0);
    }
    void String(const QString& name, const QString& v) {
        Text(name);
        U8(tText);
        Text(v);
    }
    void Ident(const QString& name, const char* v) {
        Text(name);
        U8(tIdent);
        Text(QString::fromLatin1(v));
    }
    void List(const QString& name, const QStringList& v) {
        Text(name);
        U8(tList);
        U32(uint32_t(v.size()));
        for (const QString& line : v)
            Text(line);
    }
    void Color(const QString& name, const QColor& v) {
        Text(name);
        U8(tColor);
        // rgba() keeps alpha in the top byte, so transparency survives the round trip.
        U32(v.rgba());
    }
    // Refuses the font sizes the reader would refuse, and names each sub-property with the prefix,
    // e.g. "Title.Font.Size".
    void Font(const QString& prefix, const TFont& font) {
        if (font.Size() < kMinColumnFontSize || font.Size() > kMaxColumnFontSize)
            throw GridError("Font size out of range for a column set: " +
                            std::to_string(font.Size()));
        Int(prefix + "Charset", font.Charset());
        Color(prefix + "Color", font.Color());
        Int(prefix + "Size", font.Size());
        String(prefix + "Name", font.Name());
        Ident(prefix + "Pitch", kPitches[font.Pitch()]);
        Text(prefix + "Style");
        U8(tSet);
        // The count byte precedes the members, so the flags are counted first; both passes walk
        // kStyles in one order, e.g. Bold|Underline gives 2, "fsBold", "fsUnderline".
        int count = 0;
        for (const auto& [ident, flag] : kStyles)
            count += font.Style().testFlag(flag) ? 1 : 0;
        U8(uint8_t(count));
        for (const auto& [ident, flag] : kStyles)
            if (font.Style().testFlag(flag))
                Text(QString::fromLatin1(ident));
    }
    // Moving the buffer out leaves the writer empty.
    QByteArray Take() {
        if (out_.size() > kMaxColumnSetBytes)
            throw GridError("Column set too large");
        return std::move(out_);
    }

private:
    QByteArray out_;
};

// Reads a set from bytes at hand or from a stream; from a stream it takes only the bytes the
// set has asked for so far, so what follows the set stays in the stream.
class Reader {
public:
    explicit Reader(const QByteArray& bytes) : data_(bytes) {}
    explicit Reader(QIODevice& stream) : stream_(&stream) {}

    qsizetype Pos() const { return pos_; }
    // Makes n unread bytes available from pos_, asking the stream only for the shortfall: with 3
    // bytes buffered and n = 10 it reads 7. The bound is written as n > max - pos_ so the sum pos_
    // + n is never formed; a short stream read fails the last check.
    void Need(qsizetype n) {
        if (n < 0)
            throw GridError("Stream read error");
        if (n > kMaxColumnSetBytes - pos_)
            throw GridError("Invalid stream format");
        const qsizetype missing = n - (data_.size() - pos_);
        if (missing > 0 && stream_)
            data_.append(stream_->read(missing));
        if (data_.size() - pos_ < n)
            throw GridError("Stream read error");
    }
    uint8_t U8() {
        Need(1);
        return uint8_t(data_[pos_++]);
    }
    uint16_t U16() {
        // Read into its own statement so the low byte is taken first; the two operands of | have
        // no fixed evaluation order.
        const uint16_t lo = U8();
        return uint16_t(lo | (uint16_t(U8()) << 8));
    }
    uint32_t U32() {
        const uint32_t lo = U16();
        return lo | (uint32_t(U16()) << 16);
    }
    // A zero length yields an empty text, which property lists use as their terminator.
    QString Text() {
        const uint16_t size = U16();
        Need(size);
        QString text = QString::fromUtf8(data_.constData() + pos_, size);
        pos_ += size;
        return text;
    }
    // Any other signature byte or version is refused.
    void Signature() {
        Need(4);
        for (char c : kSignature)
            if (data_[pos_++] != c)
                throw GridError("Invalid stream format");
        if (U16() != kVersion)
            throw GridError("Invalid stream format");
    }

private:
    QByteArray data_;
    QIODevice* stream_ = nullptr;
    qsizetype pos_ = 0;
};

// Exact, case-sensitive match; -1 when no entry matches.
template <size_t N> int IdentIndex(const std::array<const char*, N>& names, const QString& ident) {
    for (size_t i = 0; i < N; ++i)
        if (ident == QLatin1String(names[i]))
            return int(i);
    return -1;
}

// The message carries the full property name, e.g. "Title.Font.Size".
[[noreturn]] void BadValue(const QString& property) {
    throw GridError(
        ("Error reading TColumn." + property + ": Invalid property value").toStdString());
}

// Writes only properties that differ from their defaults; Alignment, Color, ReadOnly, the fonts
// and the title values also need their explicit flag, so values inherited from the grid are left
// out and, after a load, follow the loading grid. The order here need not match ReadColumn, which
// dispatches by name.
void WriteColumn(Writer& w, TColumn& column) {
    if (!column.EditMask().isEmpty())
        w.String("EditMask", column.EditMask());
    if (column.MaxLength() != 0)
        w.Int("MaxLength", column.MaxLength());
    if (column.LimitToList())
        w.Bool("LimitToList", true);
    const TColumnValues ev = column.ExplicitValues();
    if (ev.testFlag(TColumnValue::cvAlignment) && column.Alignment() != taLeftJustify)
        w.Ident("Alignment", kAlignments[column.Alignment()]);
    if (column.ButtonStyle() != cbsAuto)
        w.Ident("ButtonStyle", kButtonStyles[column.ButtonStyle()]);
    if (column.Format() != cfString)
        w.Ident("Format", kFormats[column.Format()]);
    if (ev.testFlag(TColumnValue::cvColor) && column.Color() != column.DefaultColor())
        w.Color("Color", column.Color());
    // Written only when it differs from 7.
    if (column.DropDownRows() != 7)
        w.Int("DropDownRows", int(column.DropDownRows()));
    if (ev.testFlag(TColumnValue::cvFont))
        w.Font("Font.", column.Font());
    if (!column.PickList().isEmpty())
        w.List("PickList", column.PickList());
    // The menu is stored by object name and looked up by that name on decode.
    if (column.PopupMenu())
        w.String("PopupMenu", column.PopupMenu()->objectName());
    // Compared with the grid-derived default, so an explicit value equal to it is not written.
    if (ev.testFlag(TColumnValue::cvReadOnly) && column.ReadOnly() != column.DefaultReadOnly())
        w.Bool("ReadOnly", column.ReadOnly());
    TColumnTitle& title = column.Title();
    if (ev.testFlag(TColumnValue::cvTitleAlignment) && title.Alignment() != taLeftJustify)
        w.Ident("Title.Alignment", kAlignments[title.Alignment()]);
    if (ev.testFlag(TColumnValue::cvTitleCaption) && !title.Caption().isEmpty())
        w.String("Title.Caption", title.Caption());
    if (ev.testFlag(TColumnValue::cvTitleFont))
        w.Font("Title.Font.", title.Font());
    if (!column.DisplayMask().isEmpty())
        w.String("DisplayMask", column.DisplayMask());
}

// Reads one value of the type the property requires; a value of another type is malformed.
struct Value {
    // type is the code as read; number carries int, colour and bool values, text carries text and
    // identifiers, list carries list and set members.
    uint8_t type = 0;
    uint32_t number = 0;
    QString text;
    QStringList list;
};

// The value is parsed by its own type byte, whatever the property, so a mismatched type is
// reported by Expect with the property's name.
Value ReadValue(Reader& r, const QString& property) {
    Value v;
    v.type = r.U8();
    switch (v.type) {
    case tInt:
    case tColor:
        v.number = r.U32();
        break;
    case tBool:
        v.number = r.U8();
        // A bool byte other than 0 or 1 is malformed.
        if (v.number > 1)
            BadValue(property);
        break;
    case tText:
    case tIdent:
        v.text = r.Text();
        break;
    case tList: {
        const uint32_t count = r.U32();
        // Each text needs at least its 2-byte length, so an impossible count fails at once:
        // 0x10000000 texts ask for 512 MiB, over the 16 MiB cap, instead of looping.
        r.Need(qsizetype(count) * 2); // every text takes at least its length
        for (uint32_t i = 0; i < count; ++i)
            v.list.append(r.Text());
        break;
    }
    case tSet: {
        // The count is one byte, so a set holds at most 255 members.
        const uint8_t count = r.U8();
        for (uint8_t i = 0; i < count; ++i)
            v.list.append(r.Text());
        break;
    }
    default:
        throw GridError("Invalid stream format");
    }
    return v;
}

void Expect(const Value& v, uint8_t type, const QString& property) {
    if (v.type != type)
        BadValue(property);
}

// The value must be an identifier found in the table; the caller casts the returned index to the
// enum.
template <size_t N>
int ExpectIdent(const Value& v, const std::array<const char*, N>& names, const QString& property) {
    Expect(v, tIdent, property);
    const int index = IdentIndex(names, v.text);
    if (index < 0)
        BadValue(property);
    return index;
}

// Font sub-properties land on a copy that the column or title takes once the item ends.
bool ReadFontProperty(TFont& font, const QString& name, const Value& v, const QString& property) {
    // name is the part after the prefix; false for an unknown one lets the caller report the full
    // property.
    if (name == "Charset") {
        Expect(v, tInt, property);
        font.SetCharset(int(v.number));
    } else if (name == "Color") {
        Expect(v, tColor, property);
        font.SetColor(QColor::fromRgba(v.number));
    } else if (name == "Size") {
        Expect(v, tInt, property);
        const int size = int(v.number);
        // The same range the writer enforces.
        if (size < kMinColumnFontSize || size > kMaxColumnFontSize)
            BadValue(property);
        font.SetSize(size);
    } else if (name == "Name") {
        Expect(v, tText, property);
        font.SetName(v.text);
    } else if (name == "Pitch") {
        font.SetPitch(TFontPitch(ExpectIdent(v, kPitches, property)));
    } else if (name == "Style") {
        Expect(v, tSet, property);
        // Starts empty, so the listed identifiers replace the whole style: an empty set clears it,
        // and a repeated identifier changes nothing.
        FontStyles style;
        for (const QString& ident : v.list) {
            bool known = false;
            for (const auto& [styleName, flag] : kStyles)
                if (ident == QLatin1String(styleName)) {
                    style |= flag;
                    known = true;
                }
            if (!known)
                BadValue(property);
        }
        font.SetStyle(style);
    } else {
        return false;
    }
    return true;
}

// Font copies start from the column's current font at the first sub-property, so unlisted
// sub-properties keep their values; each copy is applied once, after the item's terminator.
void ReadColumn(Reader& r, TColumn& column, QWidget* menuScope) {
    std::optional<TFont> font;
    std::optional<TFont> titleFont;
    for (;;) {
        const QString property = r.Text();
        if (property.isEmpty())
            break;
        const Value v = ReadValue(r, property);
        if (property == "EditMask") {
            Expect(v, tText, property);
            column.SetEditMask(v.text);
        } else if (property == "MaxLength") {
            Expect(v, tInt, property);
            column.SetMaxLength(int(v.number));
        } else if (property == "LimitToList") {
            Expect(v, tBool, property);
            column.SetLimitToList(v.number != 0);
        } else if (property == "Alignment") {
            column.SetAlignment(TAlignment(ExpectIdent(v, kAlignments, property)));
        } else if (property == "ButtonStyle") {
            column.SetButtonStyle(TColumnButtonStyle(ExpectIdent(v, kButtonStyles, property)));
        } else if (property == "Format") {
            column.SetFormat(TColumnFormat(ExpectIdent(v, kFormats, property)));
        } else if (property == "Color") {
            Expect(v, tColor, property);
            column.SetColor(QColor::fromRgba(v.number));
        } else if (property == "DropDownRows") {
            Expect(v, tInt, property);
            column.SetDropDownRows(v.number);
        } else if (property.startsWith("Font.")) {
            // mid(5) strips "Font." and, further down, mid(11) strips "Title.Font.".
            if (!font)
                font = column.Font();
            if (!ReadFontProperty(*font, property.mid(5), v, property))
                throw GridError(("Property " + property + " does not exist").toStdString());
        } else if (property == "PickList") {
            Expect(v, tList, property);
            // SetPickList copies the list, so the temporary value may go.
            column.SetPickList(&v.list);
        } else if (property == "PopupMenu") {
            Expect(v, tText, property);
            QMenu* menu = nullptr;
            // Without a scope or a name the column gets no menu; a name with no matching menu
            // among the window's children also gives null.
            if (menuScope && !v.text.isEmpty())
                menu = menuScope->window()->findChild<QMenu*>(v.text);
            column.SetPopupMenu(menu);
        } else if (property == "ReadOnly") {
            Expect(v, tBool, property);
            column.SetReadOnly(v.number != 0);
        } else if (property == "Title.Alignment") {
            column.Title().SetAlignment(TAlignment(ExpectIdent(v, kAlignments, property)));
        } else if (property == "Title.Caption") {
            Expect(v, tText, property);
            column.Title().SetCaption(v.text);
        } else if (property.startsWith("Title.Font.")) {
            if (!titleFont)
                titleFont = column.Title().Font();
            if (!ReadFontProperty(*titleFont, property.mid(11), v, property))
                throw GridError(("Property " + property + " does not exist").toStdString());
        } else if (property == "DisplayMask") {
            Expect(v, tText, property);
            column.SetDisplayMask(v.text);
        } else {
            throw GridError(("Property " + property + " does not exist").toStdString());
        }
    }
    if (font)
        column.SetFont(*font);
    if (titleFont)
        column.Title().SetFont(*titleFont);
}

// Returns the bytes consumed, i.e. the position after the holder's closing empty name. Only the
// Columns property is accepted, though it may occur more than once, each time appending to the
// same collection.
qsizetype Decode(Reader& r, TColumnsWrapper& holder, QWidget* menuScope) {
    r.Signature();
    if (r.Text() != kHolderClass)
        throw GridError("Invalid stream format");
    // Read only to advance past it.
    r.Text(); // the holder's name: a column set's holder has none worth keeping
    TDataGridColumns* columns = holder.Columns();
    int items = 0;
    for (;;) {
        const QString property = r.Text();
        if (property.isEmpty())
            break;
        if (property != "Columns")
            throw GridError(("Property " + property + " does not exist").toStdString());
        if (r.U8() != tCollection)
            throw GridError("Invalid stream format");
        for (;;) {
            const uint8_t marker = r.U8();
            if (marker == kListEnd)
                break;
            if (marker != kItemStart)
                throw GridError("Invalid stream format");
            // A holder without a collection fails only once an item actually appears.
            if (!columns)
                throw GridError("Invalid stream format");
            // At most StringGrid::kMaxCount columns are taken.
            if (items == StringGrid::kMaxCount)
                throw GridError("A column set holds more columns than a grid has");
            ReadColumn(r, columns->Add(), menuScope);
            ++items;
        }
    }
    // A grid has at least one column: a set without any (a damaged one) is no set to take.
    if (items == 0)
        throw GridError("A column set holds no columns");
    // With a stream this equals the number of bytes read from it.
    return r.Pos();
}

} // namespace

// Produces exactly the layout Decode reads; an empty or missing collection is refused, since
// decoding would refuse it too.
QByteArray EncodeColumnSet(const TColumnsWrapper& holder) {
    if (!holder.Columns() || holder.Columns()->Count() == 0)
        throw GridError("A column set holds no columns");
    Writer w;
    w.Bytes(kSignature, 4);
    w.U16(kVersion);
    w.Text(kHolderClass);
    // Written although the decoder discards it.
    w.Text(holder.objectName());
    w.Text("Columns");
    w.U8(tCollection);
    if (TDataGridColumns* columns = holder.Columns())
        for (int i = 0; i < columns->Count(); ++i) {
            w.U8(kItemStart);
            WriteColumn(w, (*columns)[i]);
            // The empty name ends this column's properties.
            w.Text({});
        }
    w.U8(kListEnd);
    // The empty name ends the holder's properties.
    w.Text({});
    return w.Take();
}

qsizetype DecodeColumnSet(const QByteArray& bytes, TColumnsWrapper& holder, QWidget* menuScope) {
    Reader r(bytes);
    return Decode(r, holder, menuScope);
}

qsizetype DecodeColumnSet(QIODevice& stream, TColumnsWrapper& holder, QWidget* menuScope) {
    Reader r(stream);
    return Decode(r, holder, menuScope);
}

} // namespace velna::datagrid
