#pragma once

#include <QStyle>

class QAbstractButton;

// Gives a picture button one of the style's standard pictures when the button is first shown.
// Fetching a standard picture starts the icon loader (theme look-up, image format plugins),
// which windows that are built at start and shown later, if ever, need not pay for up front.
void SetStandardPictureWhenShown(QAbstractButton& button, QStyle::StandardPixmap picture);
