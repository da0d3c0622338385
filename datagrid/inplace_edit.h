#pragma once

#include "datagrid/stringgrid.h"

#include <QDate>
#include <QListWidget>
#include <functional>

class QAbstractButton;

namespace velna::datagrid {

class TNDataGrid;
class TColumn;
class TDataGridInplaceEdit;

enum TEditStyle : unsigned char { esSimple, esEllipsis, esPickList, esDataList };

// The drop-down list of the in-place editor: a frameless top-level window owned by the
// editor that never takes the keyboard focus. The editor hands it the keys while it is
// open; typed characters select the first line that begins with the prefix typed so far.
class TPopupListbox : public QListWidget {
    Q_OBJECT
public:
    explicit TPopupListbox(TDataGridInplaceEdit* editor);

    // Characters that come within this many milliseconds of the last one extend the prefix.
    static constexpr qint64 kSearchPause = 2000;
    static constexpr int kSearchLength = 32;

    QString SearchText() const { return searchText_; }
    // The millisecond clock of the prefix search; a steady clock unless replaced.
    void SetClock(std::function<qint64()> clock) { clock_ = std::move(clock); }
    // The height of one line in the list's font.
    int ItemHeight() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void SearchKey(QChar ch);

    TDataGridInplaceEdit* editor_;
    QString searchText_;
    qint64 searchTime_ = 0;
    std::function<qint64()> clock_;
};

// The in-place editor of TNDataGrid: a masked edit that takes its style, read-only state,
// maximum length and format check from the column of the current cell. A pick-list column
// shows a drop-down arrow and its list, an ellipsis column a button that calls the grid's
// EditButtonClick. When the user leaves a changed cell its text is checked by the column's
// format (numbers and dates are written back the locale's way) and the grid's userChanged
// fires.
class TDataGridInplaceEdit : public InplaceEdit {
    Q_OBJECT
public:
    explicit TDataGridInplaceEdit(TNDataGrid* grid);
    ~TDataGridInplaceEdit() override;

    TNDataGrid* DataGrid() const { return grid_; }
    int ButtonWidth() const { return buttonWidth_; }
    TEditStyle EditStyle() const { return editStyle_; }
    void SetEditStyle(TEditStyle value);
    TPopupListbox* PickListBox() const { return pickListBox_; }
    TPopupListbox* ActiveList() const { return activeList_; }
    bool ListVisible() const { return listVisible_; }
    bool Tracking() const { return tracking_; }
    bool Pressed() const { return pressed_; }
    QString SavedText() const { return savedText_; }
    // The button's rectangle; empty for the plain style.
    QRect ButtonRect() const;
    // The button as screen readers and test drivers meet it.
    QAbstractButton* AccessibleButton() const { return button_; }

    // Where a date column's "today" comes from; the system's date unless replaced.
    void SetToday(std::function<QDate()> today) { today_ = std::move(today); }

    void UpdateContents() override;
    void DropDown();
    void CloseUp(bool accept);
    void DoDropDownKeys(int& key, Qt::KeyboardModifiers shift);
    void TrackButton(int x, int y);
    void StopTracking();
    virtual void ValidateContent();
    void ListMouseUp(Qt::MouseButton button, const QPoint& listPos);

signals:
    // A refused character or a text that did not convert; the system beep sounds as well.
    void beep();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool TakesTyping() const override;
    void CellLeft() override { ValidateContent(); }

private:
    TColumn* CurrentColumn() const;
    // The column of the cell the editor shows.
    TColumn* EditedColumn() const;
    bool HasButton() const { return editStyle_ != esSimple; }
    void ButtonDown(const QPoint& pos);
    void ButtonActivated();
    void BoundsChanged();
    void Beep();
    // Stores Text into the edited cell and reloads the editor from the current one.
    void StoreCell(const QString& text);
    bool ChooseByFirstLetter(QChar ch);
    void ToggleSelectAll();

    TNDataGrid* grid_;
    int buttonWidth_;
    TPopupListbox* pickListBox_ = nullptr;
    TPopupListbox* activeList_ = nullptr;
    TEditStyle editStyle_ = esSimple;
    bool listVisible_ = false;
    bool tracking_ = false;
    bool pressed_ = false;
    // A press on the arrow moved on into the open list: the list follows the pointer until
    // the release.
    bool listDrag_ = false;
    QString savedText_;
    QAbstractButton* button_;
    std::function<QDate()> today_;
};

} // namespace velna::datagrid
