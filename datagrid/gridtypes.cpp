#include "datagrid/gridtypes.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRect>

namespace velna::datagrid {

TFont::TFont() : name_(QFont().family()) {
    const int points = QFont().pointSize();
    if (points > 0)
        size_ = points;
}

TFont::TFont(const TFont& other)
    : name_(other.name_), size_(other.size_), style_(other.style_), color_(other.color_),
      charset_(other.charset_), pitch_(other.pitch_) {}

TFont& TFont::operator=(const TFont& other) {
    Assign(other);
    return *this;
}

void TFont::Changed() {
    if (suppress_ > 0) {
        changedWhileSuppressed_ = true;
        return;
    }
    if (OnChange)
        OnChange();
}

void TFont::SetName(const QString& name) {
    if (name_ == name)
        return;
    name_ = name;
    Changed();
}

void TFont::SetSize(int points) {
    if (size_ == points)
        return;
    size_ = points;
    Changed();
}

void TFont::SetStyle(FontStyles style) {
    if (style_ == style)
        return;
    style_ = style;
    Changed();
}

void TFont::SetColor(const QColor& color) {
    if (color_ == color)
        return;
    color_ = color;
    Changed();
}

void TFont::SetCharset(int charset) {
    if (charset_ == charset)
        return;
    charset_ = charset;
    Changed();
}

void TFont::SetPitch(TFontPitch pitch) {
    if (pitch_ == pitch)
        return;
    pitch_ = pitch;
    Changed();
}

void TFont::Assign(const TFont& source) {
    if (&source == this)
        return;
    ++suppress_;
    changedWhileSuppressed_ = false;
    SetName(source.name_);
    SetSize(source.size_);
    SetStyle(source.style_);
    SetColor(source.color_);
    SetCharset(source.charset_);
    SetPitch(source.pitch_);
    --suppress_;
    if (changedWhileSuppressed_) {
        changedWhileSuppressed_ = false;
        Changed();
    }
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
    if (size_ > 0)
        font.setPointSize(size_);
    font.setBold(style_.testFlag(FontStyle::Bold));
    font.setItalic(style_.testFlag(FontStyle::Italic));
    font.setUnderline(style_.testFlag(FontStyle::Underline));
    font.setStrikeOut(style_.testFlag(FontStyle::StrikeOut));
    if (pitch_ == fpFixed)
        font.setFixedPitch(true);
    return font;
}

void TFont::TakeQFont(const QFont& font) {
    ++suppress_;
    changedWhileSuppressed_ = false;
    SetName(font.family());
    if (font.pointSize() > 0)
        SetSize(font.pointSize());
    FontStyles style;
    style.setFlag(FontStyle::Bold, font.bold());
    style.setFlag(FontStyle::Italic, font.italic());
    style.setFlag(FontStyle::Underline, font.underline());
    style.setFlag(FontStyle::StrikeOut, font.strikeOut());
    SetStyle(style);
    --suppress_;
    if (changedWhileSuppressed_) {
        changedWhileSuppressed_ = false;
        Changed();
    }
}

void GridCanvas::FillRect(const QRect& rect) const {
    if (!BrushClear)
        Painter->fillRect(rect, BrushColor);
}

int GridCanvas::TextWidth(const QString& text) const {
    return QFontMetrics(Font.ToQFont(), Painter->device()).horizontalAdvance(text);
}

void GridCanvas::TextRect(const QRect& clip, int x, int y, const QString& text, bool opaque) const {
    if (opaque)
        Painter->fillRect(clip, BrushColor);
    if (text.isEmpty())
        return;
    Painter->save();
    Painter->setClipRect(clip, Qt::IntersectClip);
    Painter->setFont(Font.ToQFont());
    Painter->setPen(Font.Color());
    const QFontMetrics metrics(Painter->font(), Painter->device());
    Painter->drawText(QPoint(x, y + metrics.ascent()), text);
    Painter->restore();
}

} // namespace velna::datagrid
