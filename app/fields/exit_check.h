#pragma once

// Checks that run when the user leaves a field, the way the dialogs expect them: the check of
// a field runs when the focus moves from it to another widget of the same window (not when
// another window, a message box or a popup takes the focus), and a refused field gets the
// focus back.
//
// Qt has no such event, and a naive FocusOut handler makes two failing fields bounce: leaving
// A for B fails A and puts the focus back into A, which leaves B, which fails B, and so on,
// with a message box each time. Here one check runs at a time, and moving the focus back
// after a refusal runs no check, so each refusal shows exactly one box.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QLineEdit;

namespace velna {
struct CheckResult;
}

class ExitChecks : public QObject {
public:
    // True when the field may be left. False when the check refused it; it has shown its own
    // message, and the focus goes back.
    using Check = std::function<bool()>;

    explicit ExitChecks(QWidget* window);

    // Runs `check` whenever the focus leaves `field` for another widget of its window; on a
    // refusal the focus goes to `focusTo` (the field itself when none is given).
    void onExit(QWidget* field, Check check, QWidget* focusTo = nullptr);
    // Runs `enter` whenever the focus reaches `field`, also when a refusal puts it back.
    void onEnter(QWidget* field, std::function<void()> enter);
    // The same, telling `enter` whether the focus came from another widget of the field's
    // window; false when it comes back from another window or a message box.
    void onEnterTelling(QWidget* field, std::function<void(bool fromSameWindow)> enter);

    // True while a check runs or puts the focus back.
    static bool busy();

protected:
    // A click on another page's tab, or the keys that change the page, leave the field with
    // the focus as moving to another field would: a refusal keeps the page.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct ExitEntry {
        QPointer<QWidget> field;
        Check check;
        QPointer<QWidget> focusTo;
    };
    struct EnterEntry {
        QPointer<QWidget> field;
        std::function<void(bool)> enter;
    };

    void focusChanged(QWidget* old, QWidget* now);
    // Runs the check of `field` as it is left; false when it refused and took the focus back.
    bool leave(const ExitEntry& entry);
    void watchPages(QWidget* field);

    std::vector<ExitEntry> exits_;
    std::vector<EnterEntry> enters_;
    std::vector<QPointer<QObject>> watchedPages_;
};

// Whether the user can reach `widget`: it is enabled, and neither it nor a group around it is
// hidden (a page that is not the current one counts as reachable: choosing it shows it).
bool IsReachable(const QWidget* widget);
// Makes every page that holds `widget` the current one of its page control.
void ShowPageOf(QWidget* widget);
// Puts the focus into `target` for a check that refused its value elsewhere (OK's): the
// field the focus comes from is not being left by the user, and its own check does not run.
void FocusAfterRefusal(QWidget* target);

// Shows a check's message, if it has one, in its kind of box, and puts `previousText` back into
// `field` when the check asks for that. True when the focus may go on: the entry was accepted, or
// its conversion failed, which ends the check where it is.
bool ShowCheckResult(const velna::CheckResult& result, QLineEdit* field = nullptr,
                     const QString& previousText = {});

// The text of an edit as the records and files hold texts, one byte per character in the
// PC's 8-bit code page (Windows-1252), and back; a character the code page lacks becomes "?".
std::string FieldBytes(const QString& text);
QString FieldText(std::string_view bytes);

// The first character of `text` that the code page has no byte for (FieldBytes would turn it
// into "?"), or an empty string when every character has one.
QString FirstCharacterWithoutByte(const QString& text);
