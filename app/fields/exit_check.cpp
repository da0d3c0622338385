#include "app/fields/exit_check.h"

#include "app/fields/field_events.h"
#include "app/host/qt_host.h"
#include "core/properties/field_checks.h"
#include "platform/dialogs.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <algorithm>

namespace {

// One check at a time for the whole program: the boxes are modal, and a check started while
// another one shows its box or moves the focus back would be the start of a bounce.
int busyDepth = 0;

class BusyScope {
public:
    BusyScope() { ++busyDepth; }
    ~BusyScope() { --busyDepth; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
};

} // namespace

ExitChecks::ExitChecks(QWidget* window) : QObject(window) {
    connect(qApp, &QApplication::focusChanged, this, &ExitChecks::focusChanged);
}

void ExitChecks::onExit(QWidget* field, Check check, QWidget* focusTo) {
    exits_.push_back({field, std::move(check), focusTo != nullptr ? focusTo : field});
    watchPages(field);
}

void ExitChecks::watchPages(QWidget* field) {
    for (QWidget* w = field->parentWidget(); w != nullptr; w = w->parentWidget()) {
        auto* pages = qobject_cast<QTabWidget*>(w);
        if (pages == nullptr ||
            std::find(watchedPages_.begin(), watchedPages_.end(), pages) != watchedPages_.end())
            continue;
        watchedPages_.emplace_back(pages);
        pages->installEventFilter(this);
        pages->tabBar()->installEventFilter(this);
    }
}

bool ExitChecks::leave(const ExitEntry& entry) {
    BusyScope scope;
    if (entry.check())
        return true;
    // The focus never goes where the user can neither see nor type: a target that the layout
    // hides or greys gives way to the field that was left.
    QWidget* target = entry.focusTo != nullptr && IsReachable(entry.focusTo) ? entry.focusTo.data()
                                                                             : entry.field.data();
    if (target != nullptr) {
        ShowPageOf(target);
        target->setFocus(Qt::OtherFocusReason);
    }
    return false;
}

bool ExitChecks::eventFilter(QObject* watched, QEvent* event) {
    QTabWidget* pages = nullptr;
    if (event->type() == QEvent::MouseButtonPress) {
        auto* bar = qobject_cast<QTabBar*>(watched);
        const int tab = bar != nullptr
                            ? bar->tabAt(static_cast<QMouseEvent*>(event)->position().toPoint())
                            : -1;
        if (tab >= 0 && tab != bar->currentIndex())
            pages = qobject_cast<QTabWidget*>(bar->parentWidget());
    } else if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool pageKey = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab ||
                             key->key() == Qt::Key_PageUp || key->key() == Qt::Key_PageDown;
        if (pageKey && (key->modifiers() & Qt::ControlModifier))
            pages = qobject_cast<QTabWidget*>(watched);
    }
    QWidget* focused = QApplication::focusWidget();
    if (pages == nullptr || busy() || focused == nullptr || !pages->isAncestorOf(focused))
        return false;
    for (const ExitEntry& entry : exits_) {
        if (entry.field == focused)
            return !leave(entry);
    }
    return false;
}

void ExitChecks::onEnter(QWidget* field, std::function<void()> enter) {
    onEnterTelling(field, [enter = std::move(enter)](bool) { enter(); });
}

void ExitChecks::onEnterTelling(QWidget* field, std::function<void(bool fromSameWindow)> enter) {
    enters_.push_back({field, std::move(enter)});
}

bool ExitChecks::busy() {
    return busyDepth > 0;
}

void ExitChecks::focusChanged(QWidget* old, QWidget* now) {
    if (!busy() && old != nullptr && now != nullptr && old->window() == now->window()) {
        for (const ExitEntry& entry : exits_) {
            if (entry.field != old) {
                continue;
            }
            leave(entry);
            break;
        }
    }
    // After a refusal the focus is already back where the check put it.
    QWidget* focused = QApplication::focusWidget();
    if (now == nullptr || focused != now) {
        return;
    }
    const bool fromSameWindow = old != nullptr && old->window() == now->window();
    for (const EnterEntry& entry : enters_) {
        if (entry.field == now) {
            entry.enter(fromSameWindow);
        }
    }
}

bool IsReachable(const QWidget* widget) {
    if (widget == nullptr || !widget->isEnabled())
        return false;
    for (const QWidget* w = widget; w != nullptr && !w->isWindow(); w = w->parentWidget()) {
        const bool page = qobject_cast<const QStackedWidget*>(w->parentWidget()) != nullptr;
        if (!page && w->isHidden())
            return false;
    }
    return true;
}

void ShowPageOf(QWidget* widget) {
    for (QWidget* w = widget; w != nullptr && !w->isWindow(); w = w->parentWidget()) {
        auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget());
        if (stack == nullptr)
            continue;
        // A page control's stack is changed through the control, so that its tabs follow.
        if (auto* pages = qobject_cast<QTabWidget*>(stack->parentWidget());
            pages != nullptr && pages->indexOf(w) >= 0)
            pages->setCurrentWidget(w);
        else
            stack->setCurrentWidget(w);
    }
}

void FocusAfterRefusal(QWidget* target) {
    BusyScope scope;
    ShowPageOf(target);
    target->setFocus(Qt::OtherFocusReason);
}

bool ShowCheckResult(const velna::CheckResult& result, QLineEdit* field,
                     const QString& previousText) {
    velna::app::ShowBox(result.kind, QString::fromStdString(result.message));
    // The previous text may be one read from a file, wider than the field's typing limit.
    if (result.restorePrevious && field != nullptr) {
        SetWholeText(field, previousText);
    }
    return result.accepted || !result.returnFocus;
}

namespace {

// Bytes 0x80..0x9F of Windows-1252, the 8-bit code page of the PCs that make the modules'
// texts and the configuration files; the five bytes it leaves undefined stand for the C1
// control characters of the same value, as Windows maps them. Every other byte is Latin-1.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char ByteOf(QChar c) {
    const char16_t u = c.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return static_cast<char>(u);
    for (int k = 0; k < 32; ++k) {
        if (kWindows1252High[k] == u)
            return static_cast<char>(0x80 + k);
    }
    return '?'; // no such character in the code page
}

} // namespace

QString FirstCharacterWithoutByte(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('?') || ByteOf(c) != '?')
            continue;
        // A character outside the basic plane is two UTF-16 units; name it whole.
        const qsizetype length = c.isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        return text.mid(i, length);
    }
    return {};
}

std::string FieldBytes(const QString& text) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (QChar c : text)
        bytes.push_back(ByteOf(c));
    return bytes;
}

QString FieldText(std::string_view bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (char b : bytes) {
        const auto byte = static_cast<unsigned char>(b);
        text.append(byte >= 0x80 && byte < 0xA0 ? QChar(kWindows1252High[byte - 0x80])
                                                : QChar(byte));
    }
    return text;
}
