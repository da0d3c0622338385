#pragma once

#include <QObject>
#include <functional>
#include <vector>

class QLineEdit;
class QWidget;

// A field's exit handler runs when the focus leaves it for another control of the same window;
// leaving the window (another window activated, a popup) is no exit. While one handler runs,
// with its message box up and the focus being put back, no other exit handler starts, so two
// failing fields cannot bounce the focus between them.
class ExitWatcher : public QObject {
public:
    explicit ExitWatcher(QObject* parent) : QObject(parent) {}
    void watch(QLineEdit* field, std::function<void()> onExit);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Watched {
        QObject* field;
        std::function<void()> onExit;
    };
    std::vector<Watched> fields_;
    bool running_ = false;
};

// Digit-only fields: a typed character other than '0'..'9' is dropped (with the default beep
// when asked for); Backspace and the editing keys always pass.
class DigitKeyFilter : public QObject {
public:
    DigitKeyFilter(QObject* parent, bool beep) : QObject(parent), beep_(beep) {}
    void watch(QLineEdit* field);
    static bool passes(const QString& typed);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool beep_;
};
