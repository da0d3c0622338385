#pragma once

#include <QColor>
#include <QFlags>
#include <QFont>
#include <QString>
#include <functional>

class QPainter;
class QRect;

namespace velna::datagrid {

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

// The state of one cell as the painter hands it to a cell drawing routine.
enum class CellState { Selected = 0x1, Focused = 0x2, Fixed = 0x4 };
Q_DECLARE_FLAGS(CellStates, CellState)
Q_DECLARE_OPERATORS_FOR_FLAGS(CellStates)

enum class FontStyle { Bold = 0x1, Italic = 0x2, Underline = 0x4, StrikeOut = 0x8 };
Q_DECLARE_FLAGS(FontStyles, FontStyle)
Q_DECLARE_OPERATORS_FOR_FLAGS(FontStyles)

enum TFontPitch { fpDefault, fpVariable, fpFixed };

// A font with its colour, as the grid and its columns keep it. It tells its owner when one
// of its attributes really changes; assigning equal attributes gives no notice, which the
// columns rely on to tell an explicit font from one that follows its default.
class TFont {
public:
    TFont();
    TFont(const TFont& other);
    TFont& operator=(const TFont& other);

    QString Name() const { return name_; }
    int Size() const { return size_; }
    FontStyles Style() const { return style_; }
    QColor Color() const { return color_; }
    int Charset() const { return charset_; }
    TFontPitch Pitch() const { return pitch_; }

    void SetName(const QString& name);
    void SetSize(int points);
    void SetStyle(FontStyles style);
    void SetColor(const QColor& color);
    void SetCharset(int charset);
    void SetPitch(TFontPitch pitch);

    // Takes every attribute of Source, colour included; one notice when any changed.
    void Assign(const TFont& source);
    bool SameAs(const TFont& other) const;
    bool SameApartFromColor(const TFont& other) const;

    QFont ToQFont() const;
    // Face, size and style from a Qt font; colour, character set and pitch stay.
    void TakeQFont(const QFont& font);

    // Called after every change of an attribute; empty means nobody listens.
    std::function<void()> OnChange;

private:
    void Changed();
    template <typename T> void SetField(T& field, const T& value);
    template <typename F> void Batch(F change);

    QString name_;
    int size_ = 9;
    FontStyles style_;
    QColor color_ = Qt::black;
    int charset_ = 1;
    TFontPitch pitch_ = fpDefault;
    int suppress_ = 0;
    bool changedWhileSuppressed_ = false;
};

// What a cell painter draws with: the painter plus the brush and font the grid selected.
// Kept apart from QPainter's own state so that drawing code can change the brush and font
// colours before it writes, as the cell rules require.
struct GridCanvas {
    QPainter* Painter = nullptr;
    QColor BrushColor;
    bool BrushClear = false;
    TFont Font;

    void FillRect(const QRect& rect) const;
    int TextWidth(const QString& text) const;
    // Writes Text with its top-left corner at (X, Y), clipped to Clip; fills Clip with the
    // brush first when Opaque.
    void TextRect(const QRect& clip, int x, int y, const QString& text, bool opaque) const;
};

} // namespace velna::datagrid
