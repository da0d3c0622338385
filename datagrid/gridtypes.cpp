/*
 * Implements the grid's font-with-colour and the helpers that draw cells with it. Each TFont
 * setter notifies the owner through OnChange only when the value really differs, and Batch gathers
 * a whole-font copy into a single notice. GridCanvas paints with its own brush colour and TFont
 * rather than with the QPainter's state, turning the TFont into a QFont at each call.
 */
#include "datagrid/gridtypes.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRect>

namespace velna::datagrid {

// The size is taken only when the default font reports a positive point size; otherwise the
// field's default of 9 stays.
TFont::TFont() : name_(QFont().family()) {
    const int points = QFont().pointSize();
    if (points > 0)
        size_ = points;
}

// OnChange and the suppression state are not copied, so a copy starts with no listener.
TFont::TFont(const TFont& other)
    : name_(other.name_), size_(other.size_), style_(other.style_), color_(other.color_),
      charset_(other.charset_), pitch_(other.pitch_) {}

// Going through Assign keeps this object's listener and gives it at most one notice.
TFont& TFont::operator=(const TFont& other) {
    Assign(other);
    return *this;
}

void TFont::Changed() {
    // Inside Batch the change is only recorded, and Batch gives the one notice once the change has
    // run.
    if (suppress_ > 0) {
        changedWhileSuppressed_ = true;
        return;
    }
    if (OnChange)
        OnChange();
}

template <typename T> void TFont::SetField(T& field, const T& value) {
    // An equal value gives no notice, which is how Assign reports only attributes that really
    // differ.
    if (field == value)
        return;
    field = value;
    Changed();
}

void TFont::SetName(const QString& name) {
    SetField(name_, name);
}
void TFont::SetSize(int points) {
    SetField(size_, points);
}
void TFont::SetStyle(FontStyles style) {
    SetField(style_, style);
}
void TFont::SetColor(const QColor& color) {
    SetField(color_, color);
}
void TFont::SetCharset(int charset) {
    SetField(charset_, charset);
}
void TFont::SetPitch(TFontPitch pitch) {
    SetField(pitch_, pitch);
}

// Runs Change with the notices held back, then gives one notice when anything changed.
template <typename F> void TFont::Batch(F change) {
    ++suppress_;
    changedWhileSuppressed_ = false;
    change();
    --suppress_;
    if (changedWhileSuppressed_) {
        changedWhileSuppressed_ = false;
        Changed();
    }
}

void TFont::Assign(const TFont& source) {
    if (&source == this)
        return;
    Batch([&] {
        SetName(source.name_);
        SetSize(source.size_);
        SetStyle(source.style_);
        SetColor(source.color_);
        SetCharset(source.charset_);
        SetPitch(source.pitch_);
    });
}

bool TFont::SameApartFromColor(const TFont& other) const {
    return name_ == other.name_ && size_ == other.size_ && style_ == other.style_ &&
           charset_ == other.charset_ && pitch_ == other.pitch_;
}

bool TFont::SameAs(const TFont& other) const {
    return SameApartFromColor(other) && color_ == other.color_;
}

QFont TFont::ToQFont() const {
    QFont font(name_);
    // A size of zero or less keeps QFont's default size.
    if (size_ > 0)
        font.setPointSize(size_);
    font.setBold(style_.testFlag(FontStyle::Bold));
    font.setItalic(style_.testFlag(FontStyle::Italic));
    font.setUnderline(style_.testFlag(FontStyle::Underline));
    font.setStrikeOut(style_.testFlag(FontStyle::StrikeOut));
    // fpDefault and fpVariable leave the QFont's pitch as it is.
    if (pitch_ == fpFixed)
        font.setFixedPitch(true);
    return font;
}

void TFont::TakeQFont(const QFont& font) {
    Batch([&] {
        SetName(font.family());
        // A non-positive point size, as from a pixel-sized font, keeps the current size.
        if (font.pointSize() > 0)
            SetSize(font.pointSize());
        FontStyles style;
        style.setFlag(FontStyle::Bold, font.bold());
        style.setFlag(FontStyle::Italic, font.italic());
        style.setFlag(FontStyle::Underline, font.underline());
        style.setFlag(FontStyle::StrikeOut, font.strikeOut());
        SetStyle(style);
    });
}

void GridCanvas::FillRect(const QRect& rect) const {
    // A clear brush draws nothing at all.
    if (!BrushClear)
        Painter->fillRect(rect, BrushColor);
}

int GridCanvas::TextWidth(const QString& text) const {
    // Measuring against the painter's device keeps the width in that device's resolution.
    return QFontMetrics(Font.ToQFont(), Painter->device()).horizontalAdvance(text);
}

void GridCanvas::TextRect(const QRect& clip, int x, int y, const QString& text, bool opaque) const {
    if (opaque)
        Painter->fillRect(clip, BrushColor);
    if (text.isEmpty())
        return;
    // The save and restore keep the clip, font and pen changes from reaching the caller's painter.
    Painter->save();
    Painter->setClipRect(clip, Qt::IntersectClip);
    Painter->setFont(Font.ToQFont());
    Painter->setPen(Font.Color());
    const QFontMetrics metrics(Painter->font(), Painter->device());
    // drawText takes a baseline, so adding the ascent puts the text's top at y: with y of 10 and
    // an ascent of 12, the baseline is at 22.
    Painter->drawText(QPoint(x, y + metrics.ascent()), text);
    Painter->restore();
}

} // namespace velna::datagrid
