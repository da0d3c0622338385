#include "app/fields/field_events.h"

#include "core/properties/field_checks.h"
#include "platform/dialogs.h"

#include <QKeyEvent>
#include <QLineEdit>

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
