#include "app/fields/exit_check.h"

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
    for (const EnterEntry& entry : enters_) {
        if (entry.field == now) {
            entry.enter();
        }
    }
}

bool ShowCheckResult(const velna::CheckResult& result, QLineEdit* field,
                     const QString& previousText) {
    velna::app::ShowBox(result.kind, QString::fromStdString(result.message));
    if (result.restorePrevious && field != nullptr) {
        field->setText(previousText);
    }
    return result.accepted || !result.returnFocus;
}

std::string FieldBytes(const QString& text) {
    return text.toLatin1().toStdString();
}

QString FieldText(std::string_view bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
