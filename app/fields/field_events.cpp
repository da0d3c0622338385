#include "app/fields/field_events.h"

#include "core/properties/field_checks.h"
#include "platform/dialogs.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <algorithm>

void DigitKeyFilter::watch(QLineEdit* field) {
    field->installEventFilter(this);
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
    if (velna::DigitKeyPasses(typed.at(0).toLatin1()))
        return false;
    if (beep_)
        velna::platform::dialogs().beep();
    return true;
}

void LengthKeyFilter::watch(QLineEdit* field) {
    field->installEventFilter(this);
}

bool LengthKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const QString typed = key->text();
    if (typed.isEmpty() || !typed.at(0).isPrint() ||
        (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return false;
    const auto& field = *static_cast<QLineEdit*>(watched);
    const auto length = static_cast<std::size_t>(field.text().size());
    return !velna::KeyPassesLengthLimit(length, limit_(field), typed.at(0).toLatin1());
}

namespace {
// The field's own typing limit, kept while its maximum length is widened.
const char* const TypingLimit = "velnaTypingLimit";
} // namespace

void SetWholeText(QLineEdit* field, const QString& text) {
    if (!field->property(TypingLimit).isValid()) {
        field->setProperty(TypingLimit, field->maxLength());
        QObject::connect(field, &QLineEdit::textChanged, field, [field] {
            const int wanted = std::max(field->property(TypingLimit).toInt(),
                                        static_cast<int>(field->text().size()));
            if (field->maxLength() > wanted) {
                // A new maximum length sets the text anew, which puts the cursor at its end:
                // the user's next key would act there, not where the user is editing.
                const int cursor = field->cursorPosition();
                field->setMaxLength(wanted);
                field->setCursorPosition(cursor);
            }
        });
    }
    // Widened over the text shown as well before the new one goes in: a maximum length below
    // the shown text would cut it, and the cut would reach the change handlers as an edit of
    // its own (the text a handler is about to store, or the variable the new text comes from).
    // The handler above then brings the limit down to the new text. `text` is not read after
    // it is set: a change handler may store into the very variable it was passed from.
    const int limit = field->property(TypingLimit).toInt();
    const int whole = static_cast<int>(text.size());
    field->setMaxLength(std::max({limit, whole, static_cast<int>(field->text().size())}));
    field->setText(text);
    // Setting the text it already holds changes nothing, and the handler does not run.
    if (field->maxLength() > std::max(limit, whole))
        field->setMaxLength(std::max(limit, whole));
}

void EchoStars(QLineEdit* field) {
    field->setEchoMode(QLineEdit::Password);
    field->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42 }"));
}
