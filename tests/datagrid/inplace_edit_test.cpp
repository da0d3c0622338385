// The grid's in-place editor on the offscreen platform: the style a column gives it, its
// buttons as drawn, the drop-down list (heights, placement, selection, prefix search), the
// keys, the number and date checks and the edit mask.
#include "datagrid/edit_mask.h"
#include "datagrid/inplace_edit.h"
#include "datagrid/tndatagrid.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

using namespace velna::datagrid;

namespace {

// Two lines start with B in different cases, Beta before bravo, so a case-blind match on "b" lands
// on Beta (row 1) and the tests can tell it from bravo (row 2); Charlie sits at row 3.
const QStringList kGreek = {"Alpha", "Beta", "bravo", "Charlie"};
// The date the editors take for today.
const QDate kToday(2031, 7, 9);

// Each test gets a shown, active 520 by 320 window whose 500 by 300 grid holds the focus before
// any editor opens, so the focus-driven checks in the tests have a focus to lose.
struct Editor : ::testing::Test {
    QWidget window;
    TNDataGrid* grid = new TNDataGrid(&window);
    // Clock in milliseconds that Open hands to the pick list's prefix search; tests add to it to
    // make time pass between keys without waiting.
    qint64 now = 100000;

    Editor() {
        // UK English reads and writes dates day first, which is why the date cases expect today as
        // 09/07/2031 and 5/3/2024 as 05/03/2024.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        window.setGeometry(0, 0, 520, 320);
        grid->setGeometry(0, 0, 500, 300);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Both calls are needed so the window counts as active; without it the editor gets no
        // focus-in and focus-out events and the checks on leaving a cell would not run.
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        grid->setFocus();
    }
    // Restores the C locale so the UK default does not leak into tests outside the fixture.
    ~Editor() override { QLocale::setDefault(QLocale::c()); }

    TColumn& Column(int col) { return grid->Columns()[col]; }
    // Seven rows is the usual drop-down height; the list height test passes 0 and 20-line lists to
    // check the limit.
    void PickColumn(int col, const QStringList& lines, unsigned rows = 7) {
        Column(col).SetPickList(&lines);
        Column(col).SetDropDownRows(rows);
    }
    // Moves the current cell first, then turns on editor mode so the editor opens on that cell. It
    // then fixes today and the list clock so date shortcuts and the prefix search give the same
    // result on every run.
    TDataGridInplaceEdit* Open(int col, int row) {
        grid->SetCol(col);
        grid->SetRow(row);
        grid->SetEditorMode(true);
        auto* editor = dynamic_cast<TDataGridInplaceEdit*>(grid->Editor());
        // Checked without ASSERT, because ASSERT cannot return a value; the if below keeps a
        // failed cast from crashing before the failure is reported.
        EXPECT_NE(editor, nullptr);
        if (editor) {
            editor->SetToday([] { return kToday; });
            // A column without a pick list can have no list box, hence the guard.
            if (editor->PickListBox())
                editor->PickListBox()->SetClock([this] { return now; });
        }
        return editor;
    }
    // Sends a hand-built mouse event straight to the widget, bypassing window routing, so the
    // editor sees exactly this press, move or release. Qt requires a move to carry NoButton as its
    // button; buttons holds what is still pressed, so a release passes NoButton.
    void Mouse(QWidget* target, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons) {
        QMouseEvent event(type, pos, target->mapToGlobal(pos),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
    }
    static QPoint ButtonCentre(TDataGridInplaceEdit* e) { return e->ButtonRect().center(); }
};

// Column settings (button style, pick list, read-only, limit to list) on the left, and the editor
// style and editor read-only state they should produce on the right.
struct StyleCase {
    TColumnButtonStyle button;
    QStringList pickList;
    bool readOnly;
    bool limitToList;
    TEditStyle style;
    bool editorReadOnly;
};

// The table shows: auto with a list gives a pick list, without one a simple edit; a read-only
// column wins over the list; limit-to-list keeps the list but makes the text read-only; none
// suppresses the arrow even with a list.
TEST_F(Editor, theColumnChoosesTheStyleAndTheButtonSitsAtTheRightEdge) {
    const StyleCase cases[] = {
        {cbsAuto, {}, false, false, esSimple, false},
        {cbsAuto, {"a", "b"}, false, false, esPickList, false},
        {cbsAuto, {"a"}, true, false, esSimple, true},
        {cbsAuto, {"a"}, false, true, esPickList, true},
        {cbsEllipsis, {}, false, false, esEllipsis, false},
        {cbsNone, {"a"}, false, false, esSimple, false},
    };
    // Whatever the style, the button is as wide as the platform style's scroll bar.
    const int scrollBar = grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    for (const StyleCase& c : cases) {
        SCOPED_TRACE(c.pickList.join(',').toStdString() + " button " + std::to_string(c.button));
        Column(2).SetButtonStyle(c.button);
        Column(2).SetPickList(&c.pickList);
        Column(2).SetReadOnly(c.readOnly);
        Column(2).SetLimitToList(c.limitToList);
        TDataGridInplaceEdit* editor = Open(2, 1);
        EXPECT_EQ(editor->EditStyle(), c.style);
        EXPECT_EQ(editor->isReadOnly(), c.editorReadOnly);
        // Only the pick-list style has an active list; the ellipsis and simple styles have none.
        EXPECT_EQ(editor->ActiveList() != nullptr, c.style == esPickList);
        EXPECT_EQ(editor->ButtonWidth(), scrollBar);
        if (c.style == esSimple) {
            EXPECT_TRUE(editor->ButtonRect().isEmpty());
            EXPECT_FALSE(editor->AccessibleButton()->isVisible());
        } else {
            // The button spans the editor's full height and sits flush against its right edge.
            EXPECT_EQ(editor->ButtonRect(),
                      QRect(editor->width() - scrollBar, 0, scrollBar, editor->height()));
            EXPECT_TRUE(editor->AccessibleButton()->isVisible());
            EXPECT_EQ(editor->AccessibleButton()->accessibleName(),
                      c.style == esEllipsis ? "..." : "Open list");
        }
        // Hidden between cases so each case opens its editor afresh under the changed column
        // settings.
        grid->HideEditor();
    }
}

// The dot size w is an eighth of the editor height, at least 1, and the three w by w squares stand
// 2w apart around the button's middle. With a 24 pixel high editor, w is 3, and the dots start at
// x-6, x and x+6 from the button's left.
TEST_F(Editor, theEllipsisButtonShowsThreeBlackSquaresAndTheArrowItsThreeLooks) {
    Column(1).SetButtonStyle(cbsEllipsis);
    TDataGridInplaceEdit* editor = Open(1, 1);
    const QImage face = editor->grab().toImage();
    const QRect r = editor->ButtonRect();
    const int w = std::max(1, editor->height() / 8);
    const int x = r.width() / 2 - 1;
    const int top = r.top() + x + 3;
    for (int left : {r.left() + x, r.left() + x - 2 * w, r.left() + x + 2 * w}) {
        EXPECT_EQ(face.pixelColor(left, top), QColor(Qt::black)) << left;
        EXPECT_EQ(face.pixelColor(left + w - 1, top + w - 1), QColor(Qt::black)) << left;
    }
    // The pixel just right of the middle dot must not be black, so the dots are drawn as separate
    // squares rather than one bar.
    if (w > 1) {
        EXPECT_NE(face.pixelColor(r.left() + x + w, top), QColor(Qt::black));
    }
    grid->HideEditor();

    PickColumn(2, kGreek);
    editor = Open(2, 1);
    // The arrow's three looks are grabbed in turn: raised, pushed while the pointer is tracked
    // inside it, and inactive once the style has no list. All three must differ.
    const QImage raised = editor->grab(editor->ButtonRect()).toImage();
    editor->TrackButton(ButtonCentre(editor).x(), ButtonCentre(editor).y());
    EXPECT_TRUE(editor->Pressed());
    const QImage pushed = editor->grab(editor->ButtonRect()).toImage();
    // A point outside the button releases the pushed look before the next grab.
    editor->TrackButton(-1, -1);
    // A data-list style has no list attached here, so the arrow draws inactive.
    editor->SetEditStyle(esDataList);
    EXPECT_EQ(editor->ActiveList(), nullptr);
    const QImage inactive = editor->grab(editor->ButtonRect()).toImage();
    EXPECT_NE(raised, pushed);
    EXPECT_NE(raised, inactive);
    EXPECT_NE(pushed, inactive);
    // The inactive arrow opens nothing.
    Mouse(editor, QEvent::MouseButtonPress, ButtonCentre(editor), Qt::LeftButton);
    Mouse(editor, QEvent::MouseButtonRelease, ButtonCentre(editor), Qt::NoButton);
    EXPECT_FALSE(editor->ListVisible());
}

TEST_F(Editor, thePointerShowsAnArrowOverTheButtonAndATextCursorElsewhere) {
    Column(1).SetButtonStyle(cbsEllipsis);
    TDataGridInplaceEdit* editor = Open(1, 1);
    Mouse(editor, QEvent::MouseMove, ButtonCentre(editor), Qt::NoButton);
    EXPECT_EQ(editor->cursor().shape(), Qt::ArrowCursor);
    Mouse(editor, QEvent::MouseMove, QPoint(3, 3), Qt::NoButton);
    EXPECT_EQ(editor->cursor().shape(), Qt::IBeamCursor);
}

// The typed letter chooses the first line that starts with it in any case, so b and B both give
// Beta, not bravo. A letter that starts no line leaves the text empty and the editor unmodified.
TEST_F(Editor, aLimitedListTakesTheFirstLineOfTheTypedLetterAndNothingElse) {
    struct Case {
        const char* typed;
        QString text;
        bool modified;
    };
    const Case cases[] = {
        {"b", "Beta", true}, {"B", "Beta", true}, {"c", "Charlie", true}, {"x", "", false}};
    PickColumn(1, kGreek);
    Column(1).SetLimitToList(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Emptied before each case so the previous case's choice does not decide the next.
        grid->SetCells(1, 1, QString());
        TDataGridInplaceEdit* editor = Open(1, 1);
        QTest::keyClicks(editor, c.typed);
        EXPECT_EQ(editor->text(), c.text);
        EXPECT_EQ(grid->Cells(1, 1), c.text);
        EXPECT_EQ(editor->isModified(), c.modified);
        grid->HideEditor();
    }
}

// Height is lines shown times the item height plus 4, and lines shown is the smaller of the line
// count and DropDownRows. So three lines with 7 rows give 3 items, twenty lines give 7, and 0 rows
// give an empty list 4 pixels high.
TEST_F(Editor, theListIsAsHighAsItsLinesUpToDropDownRowsAndOpensAboveAtTheBottomEdge) {
    QStringList twenty;
    for (int i = 0; i < 20; ++i)
        twenty << QString("line %1").arg(i);
    struct Case {
        QStringList lines;
        unsigned rows;
        int shown;
    };
    const Case cases[] = {{{"a", "b", "c"}, 7, 3}, {twenty, 7, 7}, {twenty, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        PickColumn(1, c.lines, c.rows);
        TDataGridInplaceEdit* editor = Open(1, 1);
        editor->DropDown();
        TPopupListbox* list = editor->PickListBox();
        ASSERT_TRUE(editor->ListVisible());
        // The list is its own frameless top-level window, so it can extend past the grid's window.
        EXPECT_TRUE(list->isWindow());
        EXPECT_TRUE(list->windowFlags().testFlag(Qt::FramelessWindowHint));
        EXPECT_EQ(list->height(), c.shown * list->ItemHeight() + 4);
        EXPECT_GE(list->width(), editor->width());
        // Its top-left sits on the editor's bottom-left corner, in screen coordinates.
        EXPECT_EQ(list->geometry().topLeft(), editor->mapToGlobal(QPoint(0, editor->height())));
        // The keyboard focus stays in the editor while the list is open; the list is driven by
        // keys sent to the editor.
        EXPECT_EQ(QApplication::focusWidget(), editor);
        grid->HideEditor();
        EXPECT_FALSE(list->isVisible());
    }

    // A line wider than the editor makes the list wider than that line's text.
    const QString wide(60, 'W');
    PickColumn(1, {"a", wide});
    TDataGridInplaceEdit* editor = Open(1, 1);
    editor->DropDown();
    EXPECT_GT(editor->PickListBox()->width(),
              editor->PickListBox()->fontMetrics().horizontalAdvance(wide));
    grid->HideEditor();

    // With the window 60 pixels above the screen's bottom there is no room below, so the list's
    // bottom-left goes one pixel above the editor's top-left.
    const QRect screen = window.screen()->geometry();
    window.move(0, screen.bottom() - 60);
    // Lets the move take effect before the editor measures where it is.
    QTest::qWait(1);
    PickColumn(1, kGreek);
    editor = Open(1, 1);
    editor->DropDown();
    TPopupListbox* list = editor->PickListBox();
    EXPECT_EQ(list->geometry().bottomLeft(), editor->mapToGlobal(QPoint(0, -1)));
}

// Opening the list selects the line equal to the cell's text, ignoring case. Text matching no line
// leaves the first row current.
TEST_F(Editor, openingSelectsTheLineEqualToTheTextWhateverItsCase) {
    const std::pair<QString, int> cases[] = {{"beta", 1}, {"CHARLIE", 3}, {"zeta", 0}};
    PickColumn(1, kGreek);
    for (const auto& [text, row] : cases) {
        grid->SetCells(1, 1, text);
        TDataGridInplaceEdit* editor = Open(1, 1);
        editor->DropDown();
        EXPECT_EQ(editor->PickListBox()->currentRow(), row) << text.toStdString();
        grid->HideEditor();
    }
}

// Keys typed while the list is open build a prefix for as long as each key comes within 2000 ms of
// the last. At 2001 ms the prefix starts again: a gives alpha. Backspace drops the last character
// but keeps the row. A prefix no line matches, such as cz, leaves the row where it was.
TEST_F(Editor, theTypedPrefixSelectsWithinTwoSecondsAndStartsAfreshAfterAPause) {
    PickColumn(1, {"alpha", "beta", "bed", "bean", "cat"});
    TDataGridInplaceEdit* editor = Open(1, 1);
    QTest::keyClick(editor, Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(editor->ListVisible());
    TPopupListbox* list = editor->PickListBox();
    struct Step {
        int key;
        qint64 advance;
        QString prefix;
        int row;
    };
    const Step steps[] = {
        {Qt::Key_B, 0, "b", 1},    {Qt::Key_E, 2000, "be", 1},    {Qt::Key_D, 1, "bed", 2},
        {Qt::Key_A, 2001, "a", 0}, {Qt::Key_Backspace, 0, "", 0}, {Qt::Key_C, 0, "c", 4},
        {Qt::Key_Z, 0, "cz", 4},
    };
    for (const Step& s : steps) {
        // The time passes before the key, so the gap measured is the one ahead of that key.
        now += s.advance;
        QTest::keyClick(editor, Qt::Key(s.key));
        EXPECT_EQ(list->SearchText(), s.prefix) << s.prefix.toStdString();
        EXPECT_EQ(list->currentRow(), s.row) << s.prefix.toStdString();
    }
    EXPECT_EQ(editor->text(), "") << "typing in the open list leaves the text alone";
    // The prefix stops growing at kSearchLength. The later x keys are dropped, not shifted in, so
    // cz keeps its place at the front and 30 x's fill the 32 characters.
    for (int i = 0; i < 40; ++i)
        QTest::keyClick(editor, Qt::Key_X);
    EXPECT_EQ(list->SearchText().size(), TPopupListbox::kSearchLength);
    EXPECT_EQ(list->SearchText(), "cz" + QString(30, 'x'));
}

// Return takes the current line and closes the list. Escape only closes it. A second Alt+Down
// closes it and takes the line: Beta was current, Down moved one row, so bravo is stored.
TEST_F(Editor, returnStoresTheChosenLineEscapeDropsItAndAltDownToggles) {
    PickColumn(1, kGreek);
    TDataGridInplaceEdit* editor = Open(1, 1);
    QTest::keyClick(editor, Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(editor->ListVisible());
    QTest::keyClick(editor, Qt::Key_Down);
    EXPECT_EQ(editor->PickListBox()->currentRow(), 1);
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_FALSE(editor->ListVisible());
    EXPECT_EQ(grid->Cells(1, 1), "Beta");
    EXPECT_TRUE(editor->isModified());

    QTest::keyClick(editor, Qt::Key_Down, Qt::AltModifier);
    QTest::keyClick(editor, Qt::Key_Down);
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_FALSE(editor->ListVisible());
    EXPECT_EQ(grid->Cells(1, 1), "Beta");
    EXPECT_TRUE(editor->isVisible()) << "Escape with the list open only closes the list";

    QTest::keyClick(editor, Qt::Key_Down, Qt::AltModifier);
    QTest::keyClick(editor, Qt::Key_Down);
    QTest::keyClick(editor, Qt::Key_Down, Qt::AltModifier);
    EXPECT_FALSE(editor->ListVisible());
    EXPECT_EQ(grid->Cells(1, 1), "bravo");

    QTest::keyClick(editor, Qt::Key_Down);
    EXPECT_FALSE(editor->ListVisible());
    EXPECT_EQ(grid->Row(), 2) << "a plain Down with the list closed moves the grid";
}

// Ctrl+Return presses the ellipsis and inserts no line break. With Shift added it does neither, so
// the count stays at one.
TEST_F(Editor, ctrlReturnClicksTheEllipsisOnceAndInsertsNothing) {
    Column(1).SetButtonStyle(cbsEllipsis);
    QSignalSpy clicks(grid, &TNDataGrid::editButtonClick);
    grid->SetCells(1, 1, "abc");
    TDataGridInplaceEdit* editor = Open(1, 1);
    QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(editor->text(), "abc");
    QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(editor->text(), "abc");
}

// With all selected, Return clears the selection and leaves the cursor at the end, position 3; a
// second Return selects everything again. The cell text never changes.
TEST_F(Editor, returnTogglesTheSelectionOfTheWholeText) {
    grid->SetCells(1, 1, "abc");
    TDataGridInplaceEdit* editor = Open(1, 1);
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_FALSE(editor->hasSelectedText());
    EXPECT_EQ(editor->cursorPosition(), 3);
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(editor->selectedText(), "abc");
    EXPECT_EQ(grid->Cells(1, 1), "abc");
}

// Pressing Left after a change runs the column's check while the editor stays open. A number is
// rewritten in its shortest form. Text the check refuses beeps once and reloads the old 7. t, N
// and d give today. A date is written in the locale's short form. Strings keep their spaces.
TEST_F(Editor, leavingAChangedCellChecksItsFormatAndFiresUserChangedOnce) {
    struct Case {
        TColumnFormat format;
        QString typed;
        QString stored;
        int beeps;
    };
    // Today as the UK short date, which the date shortcuts must produce.
    const QString today = "09/07/2031";
    const Case cases[] = {
        {cfNumber, "1.50", "1.5", 0},
        {cfNumber, "abc", "7", 1},
        {cfNumber, "0.1000000000000000055", "0.1", 0},
        {cfDate, "t", today, 0},
        {cfDate, "N", today, 0},
        {cfDate, "d", today, 0},
        {cfDate, "5/3/2024", "05/03/2024", 0},
        {cfDate, "bogus", "7", 1},
        {cfString, " x ", " x ", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        Column(1).SetFormat(c.format);
        grid->SetCells(1, 1, "7");
        TDataGridInplaceEdit* editor = Open(1, 1);
        QSignalSpy changed(grid, &TNDataGrid::userChanged);
        QSignalSpy beeps(editor, &TDataGridInplaceEdit::beep);
        editor->selectAll();
        QTest::keyClicks(editor, c.typed);
        QTest::keyClick(editor, Qt::Key_Left);
        EXPECT_EQ(grid->Cells(1, 1), c.stored);
        EXPECT_EQ(editor->text(), c.stored);
        EXPECT_EQ(beeps.count(), c.beeps);
        ASSERT_EQ(changed.count(), 1);
        // The signal's first argument is the editor that made the change.
        EXPECT_EQ(changed.at(0).at(0).value<QObject*>(), editor);
        QTest::keyClick(editor, Qt::Key_Left);
        EXPECT_EQ(changed.count(), 1) << "the reload cleared the modified flag";
        grid->HideEditor();
    }
}

// Under a locale whose short date has two year digits the check writes four, so that a
// date reads back in its own century, in the editor as in the drawn cell.
TEST_F(Editor, aDateKeepsItsCenturyUnderEveryLocale) {
    // Two-digit years from 81 fall in the 1900s and those up to 80 in the 2000s (5/3/81 gives
    // 1981, 5/3/80 gives 2080); one digit gives the 2000s. The C locale reads day first, so
    // 5/3/2024 is the fifth of March. en_US stores without padding, de_DE with it.
    struct Case {
        const char* locale;
        QString typed;
        QString stored;
        QString shown;
    };
    const Case cases[] = {
        {"en_US", "5/3/2024", "5/3/2024", "2024-05-03"},
        {"en_US", "12/31/1999", "12/31/1999", "1999-12-31"},
        {"en_US", "05/03/24", "5/3/2024", "2024-05-03"},
        {"en_US", "5/3/81", "5/3/1981", "1981-05-03"},
        {"en_US", "5/3/80", "5/3/2080", "2080-05-03"},
        {"en_US", "t", "7/9/2031", "2031-07-09"},
        {"de_DE", "3.5.2024", "03.05.2024", "2024-05-03"},
        {"de_DE", "31.12.1999", "31.12.1999", "1999-12-31"},
        {"de_DE", "03.05.24", "03.05.2024", "2024-05-03"},
        {"de_DE", "h", "09.07.2031", "2031-07-09"},
        {"en_US", "5/3/4", "5/3/2004", "2004-05-03"},
        {"de_DE", "3.5.4", "03.05.2004", "2004-05-03"},
        {"C", "5/3/2024", "05/03/2024", "2024-03-05"},
        {"C", "31/12/99", "31/12/1999", "1999-12-31"},
    };
    Column(1).SetFormat(cfDate);
    // The fixed yyyy-mm-dd display makes the date the check read plain, whatever the locale
    // writes.
    Column(1).SetDisplayMask("yyyy-mm-dd");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.typed.toStdString());
        QLocale::setDefault(QLocale(c.locale));
        grid->SetCells(1, 1, QString());
        TDataGridInplaceEdit* editor = Open(1, 1);
        QSignalSpy beeps(editor, &TDataGridInplaceEdit::beep);
        QTest::keyClicks(editor, c.typed);
        QTest::keyClick(editor, Qt::Key_Left);
        EXPECT_EQ(beeps.count(), 0);
        EXPECT_EQ(grid->Cells(1, 1), c.stored);
        EXPECT_EQ(grid->DisplayText(1, 1), c.shown);
        // Checked once more, the stored date stays what it is.
        editor->end(false);
        QTest::keyClicks(editor, "0");
        QTest::keyClick(editor, Qt::Key_Backspace);
        QTest::keyClick(editor, Qt::Key_Left);
        EXPECT_EQ(grid->Cells(1, 1), c.stored);
        EXPECT_EQ(beeps.count(), 0);
        grid->HideEditor();
    }
}

// A cursor move in an unchanged cell signals nothing. An emptied date cell skips the format check
// entirely: it stores an empty text with no beep, still signals once, and Down moves the grid to
// row 2.
TEST_F(Editor, anUntouchedCellFiresNothingAndAnEmptiedOneSkipsTheFormat) {
    Column(1).SetFormat(cfDate);
    grid->SetCells(1, 1, "x");
    TDataGridInplaceEdit* editor = Open(1, 1);
    QSignalSpy changed(grid, &TNDataGrid::userChanged);
    QSignalSpy beeps(editor, &TDataGridInplaceEdit::beep);
    QTest::keyClick(editor, Qt::Key_Right);
    EXPECT_EQ(changed.count(), 0);
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClick(editor, Qt::Key_Down);
    EXPECT_EQ(grid->Cells(1, 1), "");
    EXPECT_EQ(beeps.count(), 0);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(grid->Row(), 2);

    // With goTabs, Tab checks the cell and moves the grid on.
    grid->SetOptions(grid->Options() | StringGrid::goTabs);
    // The editor is still open in row 2 after Down, so t types there and Tab stores today before
    // moving to column 2.
    QTest::keyClicks(grid->Editor(), "t");
    QTest::keyClick(grid->Editor(), Qt::Key_Tab);
    EXPECT_EQ(grid->Cells(1, 2), "09/07/2031");
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(grid->Col(), 2);
}

// Focus moving to another control closes the open list without taking a line and checks the typed
// 4.0, which is stored as 4 with one signal.
TEST_F(Editor, losingTheFocusClosesTheListAndChecksTheCell) {
    Column(1).SetFormat(cfNumber);
    PickColumn(1, {"2.50", "3"});
    TDataGridInplaceEdit* editor = Open(1, 1);
    QTest::keyClicks(editor, "4.0");
    editor->DropDown();
    QSignalSpy changed(grid, &TNDataGrid::userChanged);
    auto* other = new QLineEdit(&window);
    other->setGeometry(0, 305, 100, 15);
    other->show();
    other->setFocus();
    EXPECT_FALSE(editor->ListVisible());
    EXPECT_EQ(grid->Cells(1, 1), "4");
    EXPECT_EQ(changed.count(), 1);
}

// Wherever the focus goes, the changed cell is checked; the open list closes without taking
// its line when the grid scrolls, the window moves or another control is pressed.
TEST_F(Editor, everyFocusLossChecksTheCellAndTheListClosesOnEveryCancel) {
    // A button, a label, a second window and a menu give the focus somewhere to go, and give the
    // list something outside it to be pressed.
    auto* button = new QPushButton("Other", &window);
    button->setGeometry(0, 302, 80, 16);
    auto* label = new QLabel("Label", &window);
    label->setGeometry(100, 302, 80, 16);
    button->show();
    label->show();
    QWidget otherWindow;
    otherWindow.setGeometry(600, 0, 100, 100);
    otherWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&otherWindow));
    QMenu menu;
    menu.addAction("Item");
    // Each of the four focus losses must check the cell once. Some arrive through window events
    // later, so the wait allows up to five seconds.
    const std::pair<const char*, std::function<void()>> losses[] = {
        {"another window", [&] { QApplication::setActiveWindow(&otherWindow); }},
        {"a menu", [&] { menu.popup(window.mapToGlobal(QPoint(10, 10))); }},
        {"another control", [&] { QTest::mouseClick(button, Qt::LeftButton); }},
        {"the window closes", [&] { window.close(); }},
    };
    Column(1).SetFormat(cfNumber);
    for (const auto& [name, loseFocus] : losses) {
        SCOPED_TRACE(name);
        // Reactivating and refocusing first, because the last case closes the window and the
        // others leave the focus elsewhere.
        QApplication::setActiveWindow(&window);
        grid->setFocus();
        grid->SetCells(1, 1, QString());
        TDataGridInplaceEdit* editor = Open(1, 1);
        ASSERT_TRUE(editor->hasFocus());
        QSignalSpy changed(grid, &TNDataGrid::userChanged);
        QTest::keyClicks(editor, "1.50");
        loseFocus();
        EXPECT_TRUE(QTest::qWaitFor([&] { return changed.count() == 1; }, 5000));
        EXPECT_EQ(grid->Cells(1, 1), "1.5");
        // Closes the menu the menu case opened so it cannot hold the next case's focus.
        menu.close();
        QCoreApplication::processEvents();
        grid->HideEditor();
    }
    // The window-closing case hid the window; it is shown again for the rest of the test.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The editor's own context menu works on the text and selection the user left.
    QApplication::setActiveWindow(&window);
    grid->SetCells(1, 1, QString());
    TDataGridInplaceEdit* editor = Open(1, 1);
    QSignalSpy changed(grid, &TNDataGrid::userChanged);
    QTest::keyClicks(editor, "1.50");
    editor->setSelection(0, 1);
    QContextMenuEvent open(QContextMenuEvent::Mouse, QPoint(4, 4),
                           editor->mapToGlobal(QPoint(4, 4)));
    QCoreApplication::sendEvent(editor, &open);
    auto* own = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(changed.count(), 0);
    // Found by the text of Qt's standard Cut entry, mnemonic marker included.
    for (QAction* action : own->actions())
        if (action->text().startsWith("Cu&t"))
            action->trigger();
    own->close();
    EXPECT_EQ(grid->Cells(1, 1), ".50");
    QCoreApplication::processEvents();
    button->setFocus();
    EXPECT_EQ(grid->Cells(1, 1), "0.5");
    EXPECT_EQ(changed.count(), 1);
    grid->HideEditor();

    // Scrolling, moving the window or pressing another control closes the open list without taking
    // its line: Down made Beta current, yet the cell keeps Alpha.
    Column(1).SetFormat(cfString);
    PickColumn(1, kGreek);
    const std::pair<const char*, std::function<void()>> cancels[] = {
        {"the grid scrolls", [&] { grid->verticalScrollBar()->setValue(1); }},
        {"the window moves", [&] { window.move(window.pos() + QPoint(0, 20)); }},
        {"another control is pressed", [&] { QTest::mousePress(label, Qt::LeftButton); }},
    };
    // Forty rows give the vertical scroll bar a range, so setting it to 1 really scrolls.
    grid->SetRowCount(40);
    for (const auto& [name, cancel] : cancels) {
        SCOPED_TRACE(name);
        QApplication::setActiveWindow(&window);
        // Scrolled back to the top each time so the scroll case changes the value again.
        grid->SetTopRow(1);
        grid->SetCells(1, 1, "Alpha");
        TDataGridInplaceEdit* editor = Open(1, 1);
        QTest::keyClick(editor, Qt::Key_Down, Qt::AltModifier);
        ASSERT_TRUE(editor->ListVisible());
        QTest::keyClick(editor, Qt::Key_Down);
        // The window system's own doings with the list (its activation on this platform)
        // leave it open.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        ASSERT_TRUE(editor->ListVisible());
        cancel();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !editor->ListVisible(); }, 5000));
        EXPECT_FALSE(editor->PickListBox()->isVisible());
        EXPECT_EQ(grid->Cells(1, 1), "Alpha");
        // Releases the label press left by the third case so the mouse is not held into the next
        // case.
        QTest::mouseRelease(label, Qt::LeftButton);
        grid->HideEditor();
    }
}

// A grid that refuses every digit for its editor.
struct DigitRefusingGrid : TNDataGrid {
    using TNDataGrid::TNDataGrid;
    bool CanEditAcceptKey(QChar ch) override { return !ch.isDigit(); }
};

TEST(EditorKeys, aCharacterTheGridRefusesBeepsAndIsDropped) {
    QWidget window;
    auto* grid = new DigitRefusingGrid(&window);
    grid->setGeometry(0, 0, 400, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    grid->SetEditorMode(true);
    auto* editor = dynamic_cast<TDataGridInplaceEdit*>(grid->Editor());
    ASSERT_NE(editor, nullptr);
    QSignalSpy beeps(editor, &TDataGridInplaceEdit::beep);
    // The refused 1 is dropped with one beep while a and b go through.
    QTest::keyClicks(editor, "a1b");
    EXPECT_EQ(editor->text(), "ab");
    EXPECT_EQ(beeps.count(), 1);
}

// A press on the arrow opens the list and starts tracking. Moving into the list ends tracking and
// makes the line under the pointer current; a release there takes it. The events still go to the
// editor, with list positions mapped into its coordinates.
TEST_F(Editor, aPressOnTheArrowFollowsIntoTheListAndAReleaseThereChoosesTheLine) {
    PickColumn(1, kGreek);
    TDataGridInplaceEdit* editor = Open(1, 1);
    Mouse(editor, QEvent::MouseButtonPress, ButtonCentre(editor), Qt::LeftButton);
    ASSERT_TRUE(editor->ListVisible());
    EXPECT_TRUE(editor->Tracking());
    EXPECT_TRUE(editor->Pressed());
    TPopupListbox* list = editor->PickListBox();
    const QPoint line2 =
        list->viewport()->mapToGlobal(list->visualItemRect(list->item(2)).center());
    Mouse(editor, QEvent::MouseMove, editor->mapFromGlobal(line2), Qt::LeftButton);
    EXPECT_FALSE(editor->Tracking());
    EXPECT_FALSE(editor->Pressed());
    EXPECT_EQ(list->currentRow(), 2);
    Mouse(editor, QEvent::MouseButtonRelease, editor->mapFromGlobal(line2), Qt::NoButton);
    EXPECT_FALSE(editor->ListVisible());
    EXPECT_EQ(grid->Cells(1, 1), "bravo");

    // Into the list and out again: the release outside leaves the cell alone.
    Mouse(editor, QEvent::MouseButtonPress, ButtonCentre(editor), Qt::LeftButton);
    const QPoint line1 =
        list->viewport()->mapToGlobal(list->visualItemRect(list->item(1)).center());
    Mouse(editor, QEvent::MouseMove, editor->mapFromGlobal(line1), Qt::LeftButton);
    Mouse(editor, QEvent::MouseMove, QPoint(2, 2), Qt::LeftButton);
    Mouse(editor, QEvent::MouseButtonRelease, QPoint(2, 2), Qt::NoButton);
    EXPECT_FALSE(editor->ListVisible());
    EXPECT_EQ(grid->Cells(1, 1), "bravo");

    // A press and release on the arrow keeps the list open; a second press closes it.
    Mouse(editor, QEvent::MouseButtonPress, ButtonCentre(editor), Qt::LeftButton);
    Mouse(editor, QEvent::MouseButtonRelease, ButtonCentre(editor), Qt::NoButton);
    EXPECT_TRUE(editor->ListVisible());
    EXPECT_FALSE(editor->Tracking());
    Mouse(editor, QEvent::MouseButtonPress, ButtonCentre(editor), Qt::LeftButton);
    EXPECT_FALSE(editor->ListVisible());
    Mouse(editor, QEvent::MouseButtonRelease, ButtonCentre(editor), Qt::NoButton);
    EXPECT_EQ(grid->Cells(1, 1), "bravo");
}

TEST_F(Editor, aClickOnALineOfTheOpenListChoosesIt) {
    PickColumn(1, kGreek);
    TDataGridInplaceEdit* editor = Open(1, 1);
    editor->DropDown();
    TPopupListbox* list = editor->PickListBox();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(3)).center());
    EXPECT_FALSE(editor->ListVisible());
    EXPECT_EQ(grid->Cells(1, 1), "Charlie");
    EXPECT_EQ(QApplication::focusWidget(), editor);
}

// The double-click event that follows a click on a button is discarded. The pick list's arrow
// therefore stays open instead of toggling shut. The ellipsis emits one click, and the pick-list
// arrow emits none, so the total is one.
TEST_F(Editor, theSecondClickOfADoubleClickOnAButtonIsDiscarded) {
    PickColumn(1, kGreek);
    Column(2).SetButtonStyle(cbsEllipsis);
    QSignalSpy clicks(grid, &TNDataGrid::editButtonClick);
    for (int col : {1, 2}) {
        TDataGridInplaceEdit* editor = Open(col, 1);
        const QPoint at = ButtonCentre(editor);
        Mouse(editor, QEvent::MouseButtonPress, at, Qt::LeftButton);
        Mouse(editor, QEvent::MouseButtonRelease, at, Qt::NoButton);
        Mouse(editor, QEvent::MouseButtonDblClick, at, Qt::LeftButton);
        Mouse(editor, QEvent::MouseButtonRelease, at, Qt::NoButton);
        if (col == 1) {
            EXPECT_TRUE(editor->ListVisible());
        }
        grid->HideEditor();
    }
    EXPECT_EQ(clicks.count(), 1);

    // On the text of a read-only editor with a button a double-click opens the list.
    Column(1).SetLimitToList(true);
    TDataGridInplaceEdit* editor = Open(1, 1);
    Mouse(editor, QEvent::MouseButtonDblClick, QPoint(3, 3), Qt::LeftButton);
    Mouse(editor, QEvent::MouseButtonRelease, QPoint(3, 3), Qt::NoButton);
    EXPECT_TRUE(editor->ListVisible());
}

// The button's accessible press opens the list, possibly through a queued event, hence the wait.
// The list takes its name when it drops down: List for a column without a caption, the caption
// once one is set.
TEST_F(Editor, theButtonIsPressedThroughAccessibilityAndTheListIsNamedForItsColumn) {
    PickColumn(1, kGreek);
    TDataGridInplaceEdit* editor = Open(1, 1);
    QAccessibleInterface* button =
        QAccessible::queryAccessibleInterface(editor->AccessibleButton());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->role(), QAccessible::Button);
    EXPECT_EQ(button->text(QAccessible::Name), "Open list");
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(QTest::qWaitFor([editor] { return editor->ListVisible(); }, 2000));
    EXPECT_EQ(editor->PickListBox()->accessibleName(), "List");
    editor->CloseUp(false);
    Column(1).Title().SetCaption("Letter");
    editor->DropDown();
    EXPECT_EQ(editor->PickListBox()->accessibleName(), "Letter");
}

TEST(EditMask, masksTranslateToTheInputMasksThatTakeTheSameTexts) {
    // Cases read as: 0 and 9 swap; L, l, a, A, c and C become A, a, n, N, x and X; a leading ! and
    // the save field go; _ becomes a space; a blank character defaults to _. A letter that has its
    // own meaning in an input mask, like X, is escaped; escapes already present stay. The pair <>
    // becomes !, but >< stays as written.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"!99/99/00;1;_", "00/00/99;_"},
        {"(000)_000-0000;0;*", "(999) 999-9999;*"},
        {">LL<ll", ">AA<aa;_"},
        {"<>cC", "!xX;_"},
        {"><l", "><a;_"},
        {"\\A0", "\\A9;_"},
        {"aA#", "nN#;_"},
        {"9X\\;9;1", "0\\X\\;0;_"},
    };
    for (const auto& [mask, input] : cases)
        EXPECT_EQ(InputMaskFromEditMask(mask), input) << mask;
}

// Edit mask 00:00 becomes the input mask 99:99. The x is refused by a digit slot, so 1x234 fills
// in as 12:34. The save field 1 keeps the colon in the cell.
TEST_F(Editor, theColumnsEditMaskShapesWhatCanBeTyped) {
    Column(1).SetEditMask("00:00;1;_");
    TDataGridInplaceEdit* editor = Open(1, 1);
    EXPECT_EQ(editor->inputMask(), "99:99;_");
    editor->home(false);
    QTest::keyClicks(editor, "1x234");
    EXPECT_EQ(editor->text(), "12:34");
    EXPECT_EQ(grid->Cells(1, 1), "12:34");
}

// '/' and ':' stand for the locale's date and time separators; an escaped one is itself.
TEST(EditMask, slashAndColonAreTheLocalesSeparators) {
    // Under each locale the date separator becomes that locale's own (dot, slash or dash) and the
    // time separator likewise, a Finnish one becoming a dot.
    struct Case {
        const char* locale;
        const char* mask;
        const char* input;
    };
    const Case cases[] = {
        {"de_DE", "!99/99/0000;1;_", "00.00.9999;_"}, {"en_US", "!99/99/0000;1;_", "00/00/9999;_"},
        {"nl_NL", "99/99/00", "00-00-99;_"},          {"fi_FI", "!90:00;1;_", "09.99;_"},
        {"de_DE", "!90:00;1;_", "09:99;_"},           {"de_DE", "00\\/00\\:00", "99/99:99;_"},
    };
    for (const Case& c : cases) {
        QLocale::setDefault(QLocale(c.locale));
        EXPECT_EQ(InputMaskFromEditMask(c.mask), c.input) << c.locale << " " << c.mask;
    }
    QLocale::setDefault(QLocale::c());
}

// A date typed into a column masked for dates is written with the separators the date
// check reads, so it passes the check under every locale.
TEST_F(Editor, aMaskedDateIsTypedWithTheLocalesSeparatorsAndPassesTheCheck) {
    struct Case {
        const char* locale;
        const char* typed;
        QString stored;
    };
    const Case cases[] = {
        {"de_DE", "16122026", "16.12.2026"},
        {"en_US", "12162026", "12/16/2026"},
        {"C", "16122026", "16/12/2026"},
    };
    Column(1).SetFormat(cfDate);
    Column(1).SetEditMask("!99/99/0000;1;_");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        QLocale::setDefault(QLocale(c.locale));
        grid->SetCells(1, 1, QString());
        TDataGridInplaceEdit* editor = Open(1, 1);
        QSignalSpy beeps(editor, &TDataGridInplaceEdit::beep);
        editor->home(false);
        QTest::keyClicks(editor, c.typed);
        QTest::keyClick(editor, Qt::Key_Left);
        EXPECT_EQ(beeps.count(), 0);
        EXPECT_EQ(grid->Cells(1, 1), c.stored);
        EXPECT_EQ(editor->text(), c.stored);
        grid->HideEditor();
    }
}

// The mask's second field: 0 stores what was typed without the mask's literals, anything
// else (or nothing) with them; the editor shows them either way.
TEST_F(Editor, theMasksSecondFieldDecidesWhetherTheCellKeepsItsLiterals) {
    // With save field 0 the cell keeps only the typed characters, so 123456 is stored bare while
    // the editor shows 123-456. Reopening the editor lays the literals over the stored text again
    // and leaves the cell unchanged.
    struct Case {
        const char* mask;
        const char* typed;
        QString stored;
        QString shown;
    };
    const Case cases[] = {
        {"000-000;0;_", "123456", "123456", "123-456"},
        {"000-000;1;_", "123456", "123-456", "123-456"},
        {"000-000", "123456", "123-456", "123-456"},
        {"(999)_000;0;*", "12345", "12345", "(123) 45"},
        {"\\A00;0;_", "12", "12", "A12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        Column(1).SetEditMask(c.mask);
        grid->SetCells(1, 1, QString());
        TDataGridInplaceEdit* editor = Open(1, 1);
        editor->home(false);
        QTest::keyClicks(editor, c.typed);
        EXPECT_EQ(editor->text(), c.shown);
        EXPECT_EQ(grid->Cells(1, 1), c.stored);
        grid->HideEditor();
        // Loaded again, the cell shows with its literals and stays as it was.
        editor = Open(1, 1);
        EXPECT_EQ(editor->text(), c.shown);
        EXPECT_EQ(grid->Cells(1, 1), c.stored);
        grid->HideEditor();
    }
}

// MaxLength limits what the user types, not what the cell holds: the editor shows and keeps
// a longer text whole, a change keeps only as much of what it inserts as fits, and 0 sets
// no limit at all.
TEST_F(Editor, maxLengthStopsTypingPastItAndKeepsALongerCellWhole) {
    // Longer than QLineEdit's default maximum of 32767, so the no-limit case shows that 0 lifts
    // that default too.
    const QString huge(40003, 'q');
    struct Case {
        const char* name;
        QString cell;
        int maxLength;
        std::function<void(TDataGridInplaceEdit*)> edit;
        QString stored;
    };
    // Shortening a longer cell is allowed, but typing into it adds nothing until it fits.
    // Replacing a selection frees its room: wxyz over abcdef at limit 3 gives wxy. A paste keeps
    // as much as fits: two of wxyz before ab at limit 4. A two-unit character that does not fit
    // whole is dropped, not split.
    const Case cases[] = {
        {"Backspace in a longer cell", "abcdef", 3,
         [](TDataGridInplaceEdit* e) {
             e->end(false);
             QTest::keyClick(e, Qt::Key_Backspace);
         },
         "abcde"},
        {"typing into a longer cell", "abcdef", 3,
         [](TDataGridInplaceEdit* e) {
             e->end(false);
             QTest::keyClick(e, Qt::Key_Backspace);
             QTest::keyClicks(e, "xy");
         },
         "abcde"},
        {"typing up to the limit", "ab", 3,
         [](TDataGridInplaceEdit* e) {
             e->end(false);
             QTest::keyClicks(e, "cde");
         },
         "abc"},
        {"a selection replaced", "abcdef", 3,
         [](TDataGridInplaceEdit* e) {
             e->selectAll();
             QTest::keyClicks(e, "wxyz");
         },
         "wxy"},
        {"a paste", "ab", 4,
         [](TDataGridInplaceEdit* e) {
             e->home(false);
             e->insert("wxyz");
         },
         "wxab"},
        {"a character of two units at the limit", "a", 3,
         [](TDataGridInplaceEdit* e) {
             e->end(false);
             e->insert(QString::fromUtf8("b\xF0\x9F\x98\x80"));
         },
         "ab"},
        {"no limit", huge, 0,
         [](TDataGridInplaceEdit* e) {
             e->end(false);
             QTest::keyClicks(e, "x");
         },
         huge + "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Column(1).SetMaxLength(c.maxLength);
        grid->SetCells(1, 1, c.cell);
        TDataGridInplaceEdit* editor = Open(1, 1);
        // Compared as booleans so a failure does not print the 40003-character texts; the size
        // check just above reports the lengths instead.
        EXPECT_EQ(editor->text().size(), c.cell.size());
        EXPECT_TRUE(editor->text() == c.cell);
        c.edit(editor);
        EXPECT_EQ(editor->text().size(), c.stored.size());
        EXPECT_TRUE(editor->text() == c.stored);
        EXPECT_TRUE(grid->Cells(1, 1) == c.stored);
        // Every case changed the text, so each must leave the editor marked modified.
        EXPECT_TRUE(editor->isModified());
        grid->HideEditor();
        EXPECT_TRUE(grid->Cells(1, 1) == c.stored);
    }
}

// Whatever moves the current cell or the texts under the editor while a cell is edited
// (fewer rows, columns or more fixed rows, the edited column's title dragged away), the
// editor shows the current cell's text and the next key changes that cell alone; the cell
// the edit began in keeps what was typed into it.
TEST_F(Editor, theEditorAlwaysEditsTheCurrentCell) {
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"fewer rows", [&] { grid->SetRowCount(3); }},
        {"fewer columns", [&] { grid->SetColCount(3); }},
        {"more fixed rows", [&] { grid->SetFixedRows(4); }},
        {"more fixed columns", [&] { grid->SetFixedCols(4); }},
        {"the title dragged away",
         [&] {
             grid->SetOptions(grid->Options() | StringGrid::goColMoving);
             QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, grid->CellRect(3, 0).center());
             QTest::mouseMove(grid->viewport(), grid->CellRect(1, 0).center());
             QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {},
                                 grid->CellRect(1, 0).center());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a 5 by 5 grid with one fixed row and column and cells labelled
        // c<col>r<row>, so any text written to the wrong cell shows up.
        grid->HideEditor();
        grid->SetOptions(grid->Options() & ~StringGrid::goColMoving);
        grid->SetFixedCols(1);
        grid->SetFixedRows(1);
        grid->SetColCount(5);
        grid->SetRowCount(5);
        for (int col = 0; col < 5; ++col)
            for (int row = 0; row < 5; ++row)
                grid->SetCells(col, row, QString("c%1r%2").arg(col).arg(row));
        // Typing over the selection replaces c3r3 with typed before the change moves things under
        // the editor.
        TDataGridInplaceEdit* editor = Open(3, 3);
        editor->selectAll();
        QTest::keyClicks(editor, "typed");
        // Fewer rows or columns push the current cell elsewhere, more fixed rows or columns cover
        // it, and a title dragged away moves it.
        c.change();
        ASSERT_TRUE(editor->isVisible());
        EXPECT_EQ(editor->text(), grid->Cells(grid->Col(), grid->Row()));
        std::vector<QStringList> before(5);
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 5; ++col)
                before[row] << grid->Cells(col, row);
        // Exactly one cell may hold typed, so the text is neither lost nor copied into a second
        // cell.
        int typedAt = 0;
        for (const QStringList& line : before)
            typedAt += int(line.count("typed"));
        EXPECT_EQ(typedAt, 1) << "the cell the edit began in keeps what was typed";
        // Sent to whatever holds the focus, so the test does not assume the editor kept it.
        QTest::keyClick(QApplication::focusWidget(), 'x');
        EXPECT_EQ(editor->text(), grid->Cells(grid->Col(), grid->Row()));
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 5; ++col)
                if (col != grid->Col() || row != grid->Row()) {
                    EXPECT_EQ(grid->Cells(col, row), before[row][col]) << col << "," << row;
                }
    }
}

// Every way out of a changed cell checks it and signals the change: a click on another cell
// and keys typed there, Up, Tab. The editor follows the click with the keyboard focus, and
// the cell it moves into has its text selected, as when the editor opens by typing.
TEST_F(Editor, everyWayOutOfAChangedCellChecksItAndSelectsTheNextCellsText) {
    // A click on another cell followed by keys typed there leaves two changed cells, so two
    // checks; each key-only exit leaves one.
    struct Case {
        const char* name;
        std::function<void(TDataGridInplaceEdit*)> leave;
        int checks;
    };
    const Case cases[] = {
        {"a click on another cell, keys typed there and Down",
         [&](TDataGridInplaceEdit*) {
             QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->CellRect(1, 3).center());
             QTest::keyClicks(QApplication::focusWidget(), "cd");
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
         },
         2},
        {"Down", [&](TDataGridInplaceEdit* e) { QTest::keyClick(e, Qt::Key_Down); }, 1},
        {"Up", [&](TDataGridInplaceEdit* e) { QTest::keyClick(e, Qt::Key_Up); }, 1},
        {"Tab",
         [&](TDataGridInplaceEdit* e) {
             grid->SetOptions(grid->Options() | StringGrid::goTabs);
             QTest::keyClick(e, Qt::Key_Tab);
         },
         1},
    };
    // Both columns are numbers, so the appended ab is refused and beeps. Column 2's def is loaded
    // unchecked and is only selected after Tab.
    Column(1).SetFormat(cfNumber);
    Column(2).SetFormat(cfNumber);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared each time because the Tab case turns goTabs on.
        grid->SetOptions(grid->Options() & ~StringGrid::goTabs);
        for (int row = 1; row < 5; ++row) {
            grid->SetCells(1, row, "8");
            grid->SetCells(2, row, "def");
        }
        TDataGridInplaceEdit* editor = Open(1, 2);
        QSignalSpy changed(grid, &TNDataGrid::userChanged);
        QSignalSpy beeps(editor, &TDataGridInplaceEdit::beep);
        // The cursor goes to the end so ab is appended, making 8ab, which the number check
        // refuses.
        editor->end(false);
        QTest::keyClicks(editor, "ab");
        c.leave(editor);
        for (int row = 1; row < 5; ++row)
            EXPECT_EQ(grid->Cells(1, row), "8") << "the number check put the loaded text back";
        EXPECT_EQ(beeps.count(), c.checks);
        EXPECT_EQ(changed.count(), c.checks);
        ASSERT_TRUE(editor->isVisible());
        EXPECT_TRUE(editor->hasFocus());
        const QPoint now(grid->Col(), grid->Row());
        EXPECT_NE(now, QPoint(1, 2));
        // The cell moved into has its whole text selected, so the next key replaces it, as the 5
        // typed below shows.
        EXPECT_EQ(editor->selectedText(), grid->Cells(now.x(), now.y()));
        QTest::keyClicks(QApplication::focusWidget(), "5");
        EXPECT_EQ(grid->Cells(now.x(), now.y()), "5");
        grid->HideEditor();
    }
}

// A mask never cuts what a cell holds: a cell longer than its mask is shown and kept whole
// until the user changes it, and a date the check refuses leaves the cell as it was, also an
// empty one.
TEST_F(Editor, aMaskCutsNothingTheCellHolds) {
    struct Case {
        const char* name;
        const char* mask;
        TColumnFormat format;
        QString cell;
        std::function<void(TDataGridInplaceEdit*)> edit;
        QString stored;
    };
    // A key that changes nothing, so the cell is never marked modified.
    const auto untouched = [](TDataGridInplaceEdit* e) { QTest::keyClick(e, Qt::Key_Left); };
    // A three-digit mask shows 123456 whole and keeps it until changed; taking one character off
    // stores 12345, still past the mask. An incomplete date typed into an empty cell, or a day of
    // 91 in a filled one, is refused and leaves the cell as loaded.
    const Case cases[] = {
        {"longer than the mask, untouched", "000;1;_", cfString, "123456", untouched, "123456"},
        {"longer than the mask, one character taken off", "000;1;_", cfString, "123456",
         [](TDataGridInplaceEdit* e) {
             e->end(false);
             QTest::keyClick(e, Qt::Key_Backspace);
         },
         "12345"},
        {"a refused date in an empty cell", "!99/99/0000;1;_", cfDate, "",
         [](TDataGridInplaceEdit* e) {
             e->home(false);
             QTest::keyClicks(e, "1");
             QTest::keyClick(e, Qt::Key_Left);
         },
         ""},
        {"a refused date in a filled cell", "!99/99/0000;0;_", cfDate, "01022024",
         [](TDataGridInplaceEdit* e) {
             e->home(false);
             QTest::keyClicks(e, "9");
             QTest::keyClick(e, Qt::Key_Left);
         },
         "01022024"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Column(1).SetEditMask(c.mask);
        Column(1).SetFormat(c.format);
        grid->SetCells(1, 1, c.cell);
        TDataGridInplaceEdit* editor = Open(1, 1);
        // Only the string cases longer than their mask assert the text shows whole.
        if (c.cell.size() > 3 && c.format == cfString) {
            EXPECT_EQ(editor->text(), c.cell) << "shown whole";
        }
        c.edit(editor);
        EXPECT_EQ(grid->Cells(1, 1), c.stored);
        grid->HideEditor();
        EXPECT_EQ(grid->Cells(1, 1), c.stored);
    }
}

// Deleting a window while its grid edits a changed number with the list open signals no change;
// nothing is checked on the way out. The second half deletes only the grid, its window staying,
// with the same result.
TEST(EditorLifetime, destroyingAWindowWhileACellIsEditedLeavesTheGridAlone) {
    auto* window = new QWidget;
    auto* grid = new TNDataGrid(window);
    grid->setGeometry(0, 0, 400, 200);
    const QStringList lines = {"one", "two"};
    grid->Columns()[1].SetPickList(&lines);
    grid->Columns()[1].SetFormat(cfNumber);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QApplication::setActiveWindow(window);
    grid->SetCol(1);
    grid->SetEditorMode(true);
    auto* editor = dynamic_cast<TDataGridInplaceEdit*>(grid->Editor());
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, "12");
    editor->DropDown();
    // Counted by hand rather than with a spy, since a spy would not fit the grid being destroyed
    // mid-test.
    int changes = 0;
    QObject::connect(grid, &TNDataGrid::userChanged, [&changes] { ++changes; });
    delete window;
    // Runs any queued events the deletion left behind; a late check would show up as a change
    // here.
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 0);

    // The grid alone, its window staying.
    QWidget stays;
    grid = new TNDataGrid(&stays);
    grid->Columns()[1].SetFormat(cfNumber);
    stays.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&stays));
    QApplication::setActiveWindow(&stays);
    grid->SetCol(1);
    grid->SetEditorMode(true);
    ASSERT_NE(grid->Editor(), nullptr);
    QTest::keyClicks(grid->Editor(), "12");
    QObject::connect(grid, &TNDataGrid::userChanged, [&changes] { ++changes; });
    // Deleting the grid takes its editor with it while the focus still sits in the surviving
    // window.
    delete grid;
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 0);
}

} // namespace
