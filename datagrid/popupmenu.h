#pragma once

#include <QMenu>
#include <QPointer>

namespace velna::datagrid {

// A popup menu that knows which control opened it, so that one menu can serve several
// grids and its handlers can ask whose cell was clicked. A grid opens any QMenu; one of
// this class also honours AutoPopup and learns its PopupComponent. aboutToShow() is the
// menu's OnPopup.
class TPopupMenu : public QMenu {
    Q_OBJECT
public:
    explicit TPopupMenu(QWidget* parent = nullptr) : QMenu(parent) {}

    bool AutoPopup() const { return autoPopup_; }
    void SetAutoPopup(bool on) { autoPopup_ = on; }
    QWidget* PopupComponent() const { return popupComponent_; }
    void SetPopupComponent(QWidget* component) { popupComponent_ = component; }

private:
    bool autoPopup_ = true;
    QPointer<QWidget> popupComponent_;
};

} // namespace velna::datagrid
