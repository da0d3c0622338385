#pragma once

#include <QObject>
#include <cstddef>
#include <functional>
#include <utility>
class QLineEdit;
class QWidget;

// Digit-only fields: a typed character other than '0'..'9' is dropped, with the default beep
// when asked for (the entry dialogs beep, the properties dialog's port fields do not);
// Backspace, the editing keys and shortcuts always pass.
class DigitKeyFilter : public QObject {
public:
    DigitKeyFilter(QObject* parent, bool beep) : QObject(parent), beep_(beep) {}
    void watch(QLineEdit* field);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool beep_;
};

// Fields with a typing limit: a typed character is dropped once the field holds `limit`
// characters; Backspace, the editing keys and shortcuts (paste among them) always pass. A
// pasted text longer than the limit stays whole for a check to refuse, where a maximum length
// would cut it without a word.
class LengthKeyFilter : public QObject {
public:
    using Limit = std::function<std::size_t(const QLineEdit&)>;
    LengthKeyFilter(QObject* parent, Limit limit) : QObject(parent), limit_(std::move(limit)) {}
    void watch(QLineEdit* field);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Limit limit_;
};

class QString;

// Shows `text` whole in `field`. A QLineEdit's maximum length cuts text set by code as well as
// typed text; this widens it to a longer text, and as the user shortens that text the limit
// follows it back down to the field's own, so typing never makes a text longer than both. The
// field's change handlers see the new text once, whole: never the text shown before, cut to a
// shorter limit on the way.
void SetWholeText(QLineEdit* field, const QString& text);

// A password field echoes '*' for every character, whatever mark the style would choose.
void EchoStars(QLineEdit* field);
