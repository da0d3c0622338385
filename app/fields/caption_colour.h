#pragma once

class QColor;
class QWidget;

// Gives a control a caption colour of its own (a label's or button's text, an edit's text)
// while it is enabled. The colour goes into the palette's active and inactive groups only, so
// a disabled control is drawn in the disabled colour of the style like every other control
// and does not look clickable. Every coloured caption of the program goes through here; a
// style sheet colour would keep the colour in every state.
void SetCaptionColour(QWidget& control, const QColor& colour);
