#include "datagrid/inplace_edit.h"

#include "datagrid/display_format.h"
#include "datagrid/tndatagrid.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <algorithm>

namespace velna::datagrid {

namespace {

// The screen reader's and test driver's handle on the button the editor paints itself: it
// paints nothing and lets the mouse through to the editor; pressing it through
// accessibility does what a click on the button does.
class EditorButton : public QAbstractButton {
public:
    explicit EditorButton(QWidget* parent) : QAbstractButton(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {}
};

qint64 SteadyMilliseconds() {
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

bool IsNavigationKey(int key) {
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_End:
    case Qt::Key_Home:
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
        return true;
    default:
        return false;
    }
}

// The letters a to z match without regard to case, every other character exactly.
bool SameFirstLetter(QChar a, QChar b) {
    auto fold = [](QChar c) { return c >= 'a' && c <= 'z' ? QChar(c.unicode() - 32) : c; };
    return fold(a) == fold(b);
}

// The window is closing (close(), a dialog's done(), the window system's close button) and
// not being destroyed. Qt tells the two apart only by the window's own state: a window being
// destroyed hides without a close, after the parts of it that its own class added are gone.
bool WindowClosing(QWidget* window) {
    const QWidgetData* data = qt_qwidget_data(window);
    return data->is_closing && !data->in_destructor;
}

QChar TypedCharacter(const QKeyEvent* event) {
    const QString text = event->text();
    if (text.isEmpty() || event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
        return {};
    const QChar ch = text[0];
    return ch.unicode() >= 32 && ch.unicode() != 127 ? ch : QChar();
}

} // namespace

TPopupListbox::TPopupListbox(TDataGridInplaceEdit* editor)
    : QListWidget(editor), editor_(editor), clock_(&SteadyMilliseconds) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                   Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::Box);
    setLineWidth(1);
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAccessibleName(QStringLiteral("List"));
    hide();
}

int TPopupListbox::ItemHeight() const {
    const int row = count() > 0 ? sizeHintForRow(0) : -1;
    return row > 0 ? row : fontMetrics().height();
}

void TPopupListbox::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Backspace || key == Qt::Key_Escape) {
        searchText_.clear();
    } else if (const QChar ch = TypedCharacter(event); !ch.isNull()) {
        SearchKey(ch);
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

void TPopupListbox::SearchKey(QChar ch) {
    const qint64 now = clock_();
    if (now - searchTime_ > kSearchPause)
        searchText_.clear();
    searchTime_ = now;
    if (searchText_.size() < kSearchLength)
        searchText_ += ch;
    for (int i = 0; i < count(); ++i)
        if (item(i)->text().startsWith(searchText_, Qt::CaseInsensitive)) {
            setCurrentRow(i);
            return;
        }
}

void TPopupListbox::mouseReleaseEvent(QMouseEvent* event) {
    QListWidget::mouseReleaseEvent(event);
    const QPoint pos = event->position().toPoint();
    editor_->ListMouseUp(event->button(), pos);
    editor_->CloseUp(pos.x() >= 0 && pos.x() < width() && pos.y() >= 0 && pos.y() < height());
}

TDataGridInplaceEdit::TDataGridInplaceEdit(TNDataGrid* grid)
    : InplaceEdit(grid), grid_(grid),
      buttonWidth_(style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this)),
      button_(new EditorButton(this)), today_(&QDate::currentDate) {
    setMouseTracking(true);
    connect(button_, &QAbstractButton::clicked, this, &TDataGridInplaceEdit::ButtonActivated);
    // The list stays where it opened: once the cells move under it, it closes.
    connect(grid_, &StringGrid::topLeftChanged, this, [this] { CloseUp(false); });
}

TDataGridInplaceEdit::~TDataGridInplaceEdit() = default;

TColumn* TDataGridInplaceEdit::CurrentColumn() const {
    const int index = grid_->SelectedIndex();
    return index >= 0 && index < grid_->Columns().Count() ? &grid_->Columns()[index] : nullptr;
}

TColumn* TDataGridInplaceEdit::EditedColumn() const {
    const int index = Cell().X;
    return index >= 0 && index < grid_->Columns().Count() ? &grid_->Columns()[index] : nullptr;
}

QRect TDataGridInplaceEdit::ButtonRect() const {
    if (!HasButton())
        return {};
    return QRect(width() - buttonWidth_, 0, buttonWidth_, height());
}

void TDataGridInplaceEdit::UpdateContents() {
    const OwnChange load(this);
    TEditStyle style = esSimple;
    const TColumn* column = CurrentColumn();
    if (column) {
        switch (column->ButtonStyle()) {
        case cbsAuto:
            if (!column->PickList().isEmpty() && !column->ReadOnly())
                style = esPickList;
            break;
        case cbsEllipsis:
            style = esEllipsis;
            break;
        case cbsNone:
            break;
        }
    }
    SetEditStyle(style);
    LoadContents();
    if (column)
        SetTypingLimit(column->MaxLength());
    savedText_ = text();
}

bool TDataGridInplaceEdit::TakesTyping() const {
    // A column limited to its list changes only by a choice from the list.
    const TColumn* column = CurrentColumn();
    return !(column && editStyle_ == esPickList && column->LimitToList());
}

void TDataGridInplaceEdit::SetEditStyle(TEditStyle value) {
    editStyle_ = value;
    if (value == esPickList) {
        if (!pickListBox_)
            pickListBox_ = new TPopupListbox(this);
        activeList_ = pickListBox_;
    } else {
        activeList_ = nullptr;
    }
    const TColumn* column = CurrentColumn();
    setReadOnly(!Modifiable() || !TakesTyping() || (column && column->ReadOnly()));
    button_->setAccessibleName(editStyle_ == esEllipsis ? QStringLiteral("...")
                                                        : QStringLiteral("Open list"));
    button_->setEnabled(editStyle_ != esDataList || activeList_);
    BoundsChanged();
    update();
}

void TDataGridInplaceEdit::BoundsChanged() {
    setTextMargins(0, 0, HasButton() ? buttonWidth_ : 0, 0);
    button_->setGeometry(ButtonRect());
    button_->setVisible(HasButton());
}

void TDataGridInplaceEdit::resizeEvent(QResizeEvent* event) {
    InplaceEdit::resizeEvent(event);
    BoundsChanged();
}

void TDataGridInplaceEdit::paintEvent(QPaintEvent* event) {
    InplaceEdit::paintEvent(event);
    if (!HasButton())
        return;
    QPainter painter(this);
    const QRect r = ButtonRect();
    QStyleOptionButton option;
    option.initFrom(this);
    option.rect = r;
    option.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
    if (editStyle_ == esEllipsis) {
        option.state |= QStyle::State_Raised;
        style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &option, &painter, this);
        const int w = std::max(1, height() / 8);
        const int x = r.width() / 2 - 1;
        const int top = r.top() + x + 3;
        for (int left : {r.left() + x, r.left() + x - 2 * w, r.left() + x + 2 * w})
            painter.fillRect(QRect(left, top, w, w), Qt::black);
        return;
    }
    if (!activeList_)
        option.state &= ~QStyle::State_Enabled;
    option.state |= pressed_ ? QStyle::State_Sunken : QStyle::State_Raised;
    if (pressed_)
        option.features |= QStyleOptionButton::Flat;
    style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &option, &painter, this);
    // The arrow takes the button's state and colours, on a rectangle of its own.
    QStyleOption arrow;
    arrow.initFrom(this);
    arrow.state = option.state;
    arrow.palette = option.palette;
    const int margin = std::max(2, r.width() / 4);
    arrow.rect = r.adjusted(margin, margin, -margin, -margin);
    if (pressed_)
        arrow.rect.translate(1, 1);
    style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, &painter, this);
}

void TDataGridInplaceEdit::TrackButton(int x, int y) {
    const QRect r(width() - buttonWidth_, 0, buttonWidth_, height());
    const bool in = r.contains(x, y);
    if (in != pressed_) {
        pressed_ = in;
        update(r);
    }
}

void TDataGridInplaceEdit::StopTracking() {
    if (!tracking_)
        return;
    TrackButton(-1, -1);
    tracking_ = false;
}

void TDataGridInplaceEdit::ButtonDown(const QPoint& pos) {
    if (editStyle_ == esEllipsis) {
        grid_->EditButtonClick();
    } else if (listVisible_) {
        CloseUp(false);
    } else {
        tracking_ = true;
        TrackButton(pos.x(), pos.y());
        if (activeList_)
            DropDown();
    }
}

void TDataGridInplaceEdit::ButtonActivated() {
    if (editStyle_ == esEllipsis)
        grid_->EditButtonClick();
    else if (listVisible_)
        CloseUp(false);
    else
        DropDown();
}

void TDataGridInplaceEdit::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton && HasButton() && ButtonRect().contains(pos)) {
        ButtonDown(pos);
        event->accept();
        return;
    }
    InplaceEdit::mousePressEvent(event);
}

void TDataGridInplaceEdit::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton && HasButton()) {
        // The second click of a double-click on the button is no click of its own.
        if (ButtonRect().contains(pos)) {
            event->accept();
            return;
        }
        // A read-only editor with a button answers a double-click on its text as a press on
        // the button.
        if (isReadOnly()) {
            ButtonDown(pos);
            event->accept();
            return;
        }
    }
    InplaceEdit::mouseDoubleClickEvent(event);
}

void TDataGridInplaceEdit::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (listDrag_ || tracking_) {
        if (tracking_)
            TrackButton(pos.x(), pos.y());
        if (listVisible_) {
            const QPoint inList =
                activeList_->viewport()->mapFromGlobal(event->globalPosition().toPoint());
            if (activeList_->viewport()->rect().contains(inList)) {
                StopTracking();
                listDrag_ = true;
                if (QListWidgetItem* item = activeList_->itemAt(inList))
                    activeList_->setCurrentItem(item);
            }
        }
        event->accept();
        return;
    }
    setCursor(HasButton() && ButtonRect().contains(pos) ? Qt::ArrowCursor : Qt::IBeamCursor);
    InplaceEdit::mouseMoveEvent(event);
}

void TDataGridInplaceEdit::mouseReleaseEvent(QMouseEvent* event) {
    if (listDrag_) {
        listDrag_ = false;
        ListMouseUp(event->button(),
                    activeList_->viewport()->mapFromGlobal(event->globalPosition().toPoint()));
        event->accept();
        return;
    }
    const bool wasTracking = tracking_;
    StopTracking();
    if (wasTracking) {
        event->accept();
        return;
    }
    InplaceEdit::mouseReleaseEvent(event);
}

void TDataGridInplaceEdit::ListMouseUp(Qt::MouseButton button, const QPoint& listPos) {
    if (button == Qt::LeftButton && activeList_)
        CloseUp(activeList_->viewport()->rect().contains(listPos));
}

void TDataGridInplaceEdit::DropDown() {
    if (listVisible_ || !activeList_)
        return;
    TPopupListbox* list = activeList_;
    const TColumn* column = CurrentColumn();
    const QStringList lines = column ? column->PickList() : QStringList();
    list->setPalette(palette());
    list->setFont(font());
    list->clear();
    list->addItems(lines);
    const int rows = std::min<qsizetype>(lines.size(), column ? column->DropDownRows() : 0);
    const int height = rows * list->ItemHeight() + 4;

    int current = lines.isEmpty() ? -1 : 0;
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].compare(text(), Qt::CaseInsensitive) == 0) {
            current = i;
            break;
        }
    list->setCurrentRow(current);

    int widest = 0;
    for (const QString& line : lines)
        widest = std::max(widest, list->fontMetrics().horizontalAdvance(line));
    const int chrome = 2 * list->frameWidth() + 8 +
                       (rows < lines.size() ? list->verticalScrollBar()->sizeHint().width() : 0);
    const int width = std::max(this->width(), widest + chrome);

    const QPoint origin = mapToGlobal(QPoint(0, 0));
    int top = origin.y() + this->height();
    const QScreen* screen = this->screen();
    const QRect area = screen ? screen->geometry() : QRect();
    if (screen && top + height > area.y() + area.height())
        top = origin.y() - height;
    list->setGeometry(origin.x(), top, width, height);
    const QString caption = column ? column->Title().Caption() : QString();
    list->setAccessibleName(caption.isEmpty() ? QStringLiteral("List") : caption);
    list->show();
    listVisible_ = true;
    qApp->installEventFilter(this);
    update();
    setFocus();
}

void TDataGridInplaceEdit::CloseUp(bool accept) {
    if (!listVisible_)
        return;
    listDrag_ = false;
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    TPopupListbox* list = activeList_ ? activeList_ : pickListBox_;
    const QListWidgetItem* chosen = list->currentItem();
    const bool taken = chosen && chosen->isSelected();
    const QString line = taken ? chosen->text() : QString();
    list->hide();
    listVisible_ = false;
    qApp->removeEventFilter(this);
    update();
    // Only a cell the grid lets change takes the chosen line; a read-only editor alone is
    // no permission.
    if (accept && taken && grid_->CanEditModify()) {
        StoreCell(line);
        SetModified(true);
    }
}

void TDataGridInplaceEdit::DoDropDownKeys(int& key, Qt::KeyboardModifiers shift) {
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        if (listVisible_ && !shift.testFlag(Qt::AltModifier)) {
            CloseUp(key != Qt::Key_Escape);
            key = 0;
        }
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (shift.testFlag(Qt::AltModifier)) {
            if (listVisible_)
                CloseUp(true);
            else
                DropDown();
            key = 0;
        }
        break;
    default:
        break;
    }
}

bool TDataGridInplaceEdit::event(QEvent* event) {
    // With goTabs the grid moves on Tab; otherwise Tab moves the focus as everywhere else.
    if (QKeyEvent* key = grid_->GridTabKey(event)) {
        keyPressEvent(key);
        return true;
    }
    return InplaceEdit::event(event);
}

void TDataGridInplaceEdit::keyPressEvent(QKeyEvent* event) {
    int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (editStyle_ == esPickList || editStyle_ == esDataList) {
        DoDropDownKeys(key, mods);
        if (key == 0) {
            event->accept();
            return;
        }
        if (listVisible_) {
            QCoreApplication::sendEvent(activeList_ ? activeList_ : pickListBox_, event);
            return;
        }
    }
    const bool isReturn = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (editStyle_ == esEllipsis && isReturn && mods == Qt::ControlModifier) {
        grid_->EditButtonClick();
        event->accept();
        return;
    }
    if (IsNavigationKey(key))
        ValidateContent();
    int gridKey = key == Qt::Key_Backtab ? int(Qt::Key_Tab) : key;
    Qt::KeyboardModifiers shift = key == Qt::Key_Backtab ? mods | Qt::ShiftModifier : mods;
    if (grid_->CheckDataGridKey(gridKey, shift)) {
        grid_->KeyDown(gridKey, shift);
        event->accept();
        return;
    }
    if (isReturn) {
        ToggleSelectAll();
        event->accept();
        return;
    }
    const QChar typed = TypedCharacter(event);
    if (!typed.isNull() && !grid_->CanEditAcceptKey(typed)) {
        Beep();
        event->accept();
        return;
    }
    if (!typed.isNull() && editStyle_ == esPickList && isReadOnly() && ChooseByFirstLetter(typed)) {
        event->accept();
        return;
    }
    InplaceEdit::keyPressEvent(event);
    // A read-only edit ignores a typed character; it must not travel on to the grid, which
    // hands typed characters to its editor.
    if (!typed.isNull())
        event->accept();
}

void TDataGridInplaceEdit::ToggleSelectAll() {
    const bool all = text().isEmpty()
                         ? cursorPosition() == 0 && !hasSelectedText()
                         : selectionStart() == 0 && selectedText().size() == text().size();
    if (all) {
        deselect();
        end(false);
    } else {
        selectAll();
    }
}

bool TDataGridInplaceEdit::ChooseByFirstLetter(QChar ch) {
    const TColumn* column = CurrentColumn();
    if (!column)
        return false;
    if (!listVisible_) {
        pickListBox_->clear();
        pickListBox_->addItems(column->PickList());
    }
    for (int i = 0; i < pickListBox_->count(); ++i) {
        const QString line = pickListBox_->item(i)->text();
        if (!line.isEmpty() && SameFirstLetter(line[0], ch)) {
            if (!grid_->CanEditModify())
                return true;
            const OwnChange choice(this);
            setText(line);
            grid_->SetEditText(Cell().X, Cell().Y, CellText());
            SetModified(true);
            return true;
        }
    }
    return false;
}

void TDataGridInplaceEdit::Beep() {
    QApplication::beep();
    emit beep();
}

void TDataGridInplaceEdit::StoreCell(const QString& text) {
    grid_->SetCells(Cell().X, Cell().Y, text);
    UpdateContents();
    selectAll();
}

void TDataGridInplaceEdit::ValidateContent() {
    if (!isModified())
        return;
    const GridCoord at = Cell();
    const TColumn* column = EditedColumn();
    const QString cell = grid_->Cells(at.X, at.Y);
    if (column && !cell.isEmpty()) {
        std::optional<QString> checked;
        switch (column->Format()) {
        case cfString:
            checked = cell;
            break;
        case cfNumber:
            if (const auto value = ParseNumber(cell)) {
                QLocale locale;
                locale.setNumberOptions(QLocale::OmitGroupSeparator);
                checked = locale.toString(*value, 'g', 15);
            }
            break;
        case cfDate: {
            const QChar first = cell[0].unicode() >= 'a' && cell[0].unicode() <= 'z'
                                    ? QChar(cell[0].unicode() - 32)
                                    : cell[0];
            std::optional<QDate> date;
            if (QStringLiteral("NTHJD").contains(first))
                date = today_();
            else if (const auto value = ParseDateTime(cell, today_()))
                date = value->date();
            if (date)
                checked = FormatShortDate(*date);
            break;
        }
        }
        if (checked) {
            StoreCell(*checked);
        } else {
            Beep();
            // The cell as it was loaded comes back, also an empty one whose mask shows
            // literals.
            const QString loaded = LoadedText();
            grid_->SetEditText(at.X, at.Y, loaded);
            StoreCell(loaded);
        }
    }
    // Checked once: a further key in the same cell has nothing new to check.
    SetModified(false);
    emit grid_->userChanged(this);
}

void TDataGridInplaceEdit::focusOutEvent(QFocusEvent* event) {
    // A window system that activates the list in spite of its hint takes the focus only in
    // name: the editor's window is activated again and the list stays open, and the editor
    // goes on looking focused meanwhile.
    if (listVisible_ && QApplication::activeWindow() == pickListBox_) {
        event->accept();
        window()->activateWindow();
        return;
    }
    InplaceEdit::focusOutEvent(event);
    StopTracking();
    CloseUp(false);
    // The editor's own context menu acts on the text as the user left it, selection and all:
    // opening it is no leaving of the cell.
    if (event->reason() == Qt::PopupFocusReason && QApplication::activePopupWidget() &&
        QApplication::activePopupWidget()->parentWidget() == this)
        return;
    // A window on its way out (closed, or being destroyed with the grid) has the cell
    // checked once control is back in the event loop: a grid destroyed by then has taken its
    // editor with it, and nothing runs on it. A closing window's cell was checked as it hid.
    if (window()->isHidden()) {
        const int col = grid_->Col();
        const int row = grid_->Row();
        QTimer::singleShot(0, this, [this, col, row] {
            if (grid_->Col() == col && grid_->Row() == row)
                ValidateContent();
        });
        return;
    }
    ValidateContent();
}

bool TDataGridInplaceEdit::eventFilter(QObject* watched, QEvent* event) {
    // While the list is open: a press on any other control, or the window moving away from
    // under the list, closes it without taking its line.
    if (listVisible_) {
        const auto* target = qobject_cast<const QWidget*>(watched);
        const bool pressed = event->type() == QEvent::MouseButtonPress ||
                             event->type() == QEvent::MouseButtonDblClick;
        if (pressed && target && target != this && !isAncestorOf(target) &&
            target != pickListBox_ && !pickListBox_->isAncestorOf(target))
            CloseUp(false);
        else if (event->type() == QEvent::Move && target == window())
            CloseUp(false);
    }
    return InplaceEdit::eventFilter(watched, event);
}

void TDataGridInplaceEdit::hideEvent(QHideEvent* event) {
    CloseUp(false);
    StopTracking();
    InplaceEdit::hideEvent(event);
    // The cell is left because its window closes (a shortcut or a button that takes no focus
    // closed it, the focus never left the cell): it is checked now, before whoever closed the
    // window takes its result and reads the cell.
    if (!isHidden() && !event->spontaneous() && WindowClosing(window()))
        ValidateContent();
}

} // namespace velna::datagrid
