/*
 * Sets a button's standard style icon at its first Show event. A filter object, parented to the
 * button, waits for that event, sets the icon, then removes and deletes itself.
 */
#include "app/fields/picture_button.h"

#include <QAbstractButton>
#include <QEvent>

namespace {

class PictureOnShow final : public QObject {
public:
    PictureOnShow(QAbstractButton& button, QStyle::StandardPixmap picture)
        : QObject(&button), button_(button), picture_(picture) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &button_ && event->type() == QEvent::Show) {
            button_.removeEventFilter(this);
            button_.setIcon(button_.style()->standardIcon(picture_, nullptr, &button_));
            deleteLater();
        }
        // Returns false even after acting, so the Show event still reaches the button.
        return false;
    }

private:
    QAbstractButton& button_;
    QStyle::StandardPixmap picture_;
};

} // namespace

void SetStandardPictureWhenShown(QAbstractButton& button, QStyle::StandardPixmap picture) {
    button.installEventFilter(new PictureOnShow(button, picture));
}
