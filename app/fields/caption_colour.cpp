/*
 * Copies the control's palette, sets WindowText, ButtonText and Text in the Active and Inactive
 * groups to the colour, and puts it back, leaving the Disabled group untouched.
 */
#include "app/fields/caption_colour.h"

#include <QColor>
#include <QPalette>
#include <QWidget>

void SetCaptionColour(QWidget& control, const QColor& colour) {
    QPalette palette = control.palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        for (const QPalette::ColorRole role :
             {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
            palette.setColor(group, role, colour);
        }
    }
    control.setPalette(palette);
}
