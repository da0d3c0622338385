/*
 * Sets one colour for the window-text, button-text and text roles in the Active and Inactive
 * groups only, leaving the palette's Disabled colours as they were.
 */
#include "app/fields/text_colour.h"

#include <QPalette>
#include <QWidget>

namespace velna::app {

void SetTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        for (QPalette::ColorRole role :
             {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
            palette.setColor(group, role, colour);
    }
    widget->setPalette(palette);
}

} // namespace velna::app
