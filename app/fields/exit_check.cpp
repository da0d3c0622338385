#include "app/fields/exit_check.h"

#include "app/fields/field_events.h"
#include "app/host/qt_host.h"
#include "core/properties/field_checks.h"
#include "platform/dialogs.h"

#include <QApplication>
#include <QLineEdit>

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
            BusyScope scope;
            if (!entry.check() && entry.focusTo != nullptr) {
                entry.focusTo->setFocus(Qt::OtherFocusReason);
            }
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
