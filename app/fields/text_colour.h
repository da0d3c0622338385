#pragma once

#include <QColor>

class QWidget;

namespace velna::app {

// Gives a control's text (caption, label or edit text) a colour of its own while the control
// is enabled; disabled, it is drawn in the palette's disabled colour like any other control.
void SetTextColour(QWidget* widget, const QColor& colour);

} // namespace velna::app
