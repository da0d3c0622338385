/*
 * Holds two event filters installed on line edits. ExitWatcher runs a field's exit handler when
 * focus leaves it for another control of the window. DigitKeyFilter swallows printable non-digit
 * key presses. Neither filter consumes focus events.
 */
#include "field_events.h"

#include "platform/dialogs.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

void ExitWatcher::watch(QLineEdit* field, std::function<void()> onExit) {
    fields_.push_back({field, std::move(onExit)});
    field->installEventFilter(this);
}

bool ExitWatcher::eventFilter(QObject* watched, QEvent* event) {
    // running_ is set while a handler runs, so focus-outs caused by its box or by moving the focus
    // back are ignored.
    if (event->type() != QEvent::FocusOut || running_)
        return false;
    const auto reason = static_cast<QFocusEvent*>(event)->reason();
    // Focus lost to window activation or a popup is not leaving the field.
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
        return false;
    for (const Watched& w : fields_) {
        if (w.field == watched) {
            running_ = true;
            w.onExit();
            running_ = false;
            break;
        }
    }
    return false;
}

void DigitKeyFilter::watch(QLineEdit* field) {
    field->installEventFilter(this);
}

bool DigitKeyFilter::passes(const QString& typed) {
    for (const QChar ch : typed) {
        // A backspace character inside the typed text is skipped, not refused.
        if (ch == QChar('\b'))
            continue;
        // For "12a" the check stops at 'a' and the key is refused.
        if (ch < QChar('0') || ch > QChar('9'))
            return false;
    }
    return true;
}

bool DigitKeyFilter::eventFilter(QObject*, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Editing and navigation keys carry no printable text; shortcuts (copy, paste) carry a
    // modifier. Only typed characters are filtered.
    const QString typed = key->text();
    if (typed.isEmpty() || key->key() == Qt::Key_Backspace || !typed.at(0).isPrint() ||
        (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return false;
    if (passes(typed))
        return false;
    if (beep_)
        velna::platform::dialogs().beep();
    // Returning true drops the key press before the edit sees it.
    return true;
}
