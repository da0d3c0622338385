#include "app/fields/exit_check.h"
#include "app/fields/field_events.h"
#include "core/properties/field_checks.h"
#include "gui_app.h"
#include "platform/dialogs.h"
#include "recording_dialogs.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>
#include <gtest/gtest.h>

using velna::platform::RecordingDialogs;

namespace {

velna::CheckResult Refusal(const char* message, bool restore) {
    velna::CheckResult r;
    r.accepted = false;
    r.message = message;
    r.kind = velna::BoxKind::Plain;
    r.returnFocus = true;
    r.restorePrevious = restore;
    return r;
}

// A window of three fields; the first two refuse "bad" with a box each (the first also puts its
// previous text back, the second keeps the bad text), the third has no check.
class ExitCheckWindow : public ::testing::Test {
protected:
    void SetUp() override {
        guiApp();
        velna::platform::setDialogs(&boxes);
        auto* layout = new QVBoxLayout(&window);
        for (QLineEdit* field : {a, b, c}) {
            layout->addWidget(field);
        }
        checks = new ExitChecks(&window);
        watch(a, "A refused", true, aChecks, aSaved);
        watch(b, "B refused", false, bChecks, bSaved);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        a->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), a);
    }
    void TearDown() override { velna::platform::setDialogs(nullptr); }

    void watch(QLineEdit* field, const char* message, bool restore, int& count, QString& saved) {
        checks->onEnter(field, [field, &saved] { saved = field->text(); });
        checks->onExit(field, [field, message, restore, &count, &saved] {
            ++count;
            const velna::CheckResult r =
                field->text() == "bad" ? Refusal(message, restore) : velna::CheckResult::Accept();
            return ShowCheckResult(r, field, saved);
        });
    }

    // Each box behaves as the real modal one does: it takes the focus into a window of its
    // own while it is up, and gives the activation back when it closes, at once or, as a
    // window system may, only after the check has put the focus back.
    void boxesTakeTheFocus(bool activationComesBackAtOnce) {
        boxes.setOnRecord([this, activationComesBackAtOnce](const RecordingDialogs::Entry&) {
            BoxTakesTheFocusFrom(window, activationComesBackAtOnce);
        });
    }

    QWidget* focusOnceActive() {
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        QCoreApplication::processEvents();
        return QApplication::focusWidget();
    }

    void expectEachRefusalShowsOneBox(bool activationComesBackAtOnce) {
        boxesTakeTheFocus(activationComesBackAtOnce);
        a->setText("bad");
        b->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(focusOnceActive(), a);
        ASSERT_EQ(boxes.texts(), QStringList{"A refused"});
        // b keeps its bad text; each way of leaving it for the bad a shows b's box once.
        a->setText("good");
        b->setFocus(Qt::OtherFocusReason);
        a->setText("bad");
        boxes.clear();
        const int aBefore = aChecks;
        for (int round = 1; round <= 3; ++round) {
            QTest::keyClick(b, Qt::Key_Backtab, Qt::ShiftModifier);
            EXPECT_EQ(focusOnceActive(), b) << "round " << round;
        }
        QTest::mouseClick(a, Qt::LeftButton);
        EXPECT_EQ(focusOnceActive(), b);
        EXPECT_EQ(aChecks, aBefore);
        EXPECT_EQ(boxes.texts(), QStringList(4, "B refused"));
    }

    static void tab() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); }

    RecordingDialogs boxes;
    QWidget window;
    QLineEdit* a = new QLineEdit("good");
    QLineEdit* b = new QLineEdit("bad");
    QLineEdit* c = new QLineEdit;
    ExitChecks* checks = nullptr;
    int aChecks = 0;
    int bChecks = 0;
    QString aSaved;
    QString bSaved;
};

TEST_F(ExitCheckWindow, twoFailingFieldsNeverBounceTheFocusOrTheirBoxes) {
    expectEachRefusalShowsOneBox(true);
}

TEST_F(ExitCheckWindow, noBounceEitherWhenTheWindowIsActivatedAgainOnlyAfterTheCheck) {
    expectEachRefusalShowsOneBox(false);
}

TEST_F(ExitCheckWindow, aRefusedFieldGetsItsTextFromWhenItWasEnteredBack) {
    QTest::keySequence(a, QKeySequence::SelectAll);
    QTest::keyClicks(a, "bad");
    tab();
    EXPECT_EQ(QApplication::focusWidget(), a);
    EXPECT_EQ(a->text(), "good");
    EXPECT_EQ(boxes.texts(), QStringList{"A refused"});
    // The field counts as entered again, so leaving it now checks the restored text.
    tab();
    EXPECT_EQ(QApplication::focusWidget(), b);
}

TEST_F(ExitCheckWindow, anAcceptedFieldLetsTheFocusGoAndShowsNothing) {
    tab();
    EXPECT_EQ(QApplication::focusWidget(), b);
    EXPECT_EQ(aChecks, 1);
    EXPECT_EQ(bSaved, "bad");
    EXPECT_TRUE(boxes.entries().isEmpty());
}

TEST_F(ExitCheckWindow, leavingForAnotherWindowRunsNoCheck) {
    a->setText("bad");
    const auto other = AnotherWindowWithTheFocus();
    EXPECT_EQ(aChecks, 0);
    EXPECT_TRUE(boxes.entries().isEmpty());
}

TEST_F(ExitCheckWindow, aRefusalCanSendTheFocusToTheFieldItChecked) {
    // As the HTTP port runs the Modbus port's check and sends the focus there.
    checks->onExit(
        c, [] { return false; }, a);
    c->setFocus(Qt::OtherFocusReason);
    b->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(QApplication::focusWidget(), a);
}

// A field showing a text wider than its typing limit (one read from a file) that gets another
// text put into it, by the program or by a refused check putting the previous text back: its
// change handlers see the new text alone, whole, never the shown one cut to the limit first.
TEST_F(ExitCheckWindow, aTextPutIntoAFieldReachesItsChangeHandlersWholeAndOnce) {
    c->setMaxLength(15);
    SetWholeText(c, QStringLiteral("plc-line4.plant.example"));
    QStringList seen;
    QObject::connect(c, &QLineEdit::textChanged, [&seen](const QString& text) { seen << text; });
    SetWholeText(c, QStringLiteral("10.0.0.2"));
    EXPECT_EQ(seen, QStringList{"10.0.0.2"});
    SetWholeText(c, QStringLiteral("plc-line4.plant.example"));
    seen.clear();
    ShowCheckResult(Refusal("refused", true), c, QStringLiteral("10.0.0.3"));
    EXPECT_EQ(seen, QStringList{"10.0.0.3"});
    ShowCheckResult(Refusal("refused", true), c, QStringLiteral("plc-line7.plant.example"));
    EXPECT_EQ(seen, (QStringList{"10.0.0.3", "plc-line7.plant.example"}));
    // Back to a short text, typing is held to the field's own limit again.
    SetWholeText(c, QStringLiteral("10.0.0.4"));
    c->setFocus(Qt::OtherFocusReason);
    c->end(false);
    QTest::keyClicks(c, QStringLiteral("123456789"));
    EXPECT_EQ(c->text(), "10.0.0.41234567");
}

} // namespace

namespace {

TEST(FieldTexts, areWindows1252BytesBothWays) {
    struct Case {
        std::string bytes;
        QString text;
    } cases[] = {
        {"Hall 3", "Hall 3"},
        {"\xE9t\xE9", QString::fromUtf8("été")},
        {"\x80 5", QString::fromUtf8("€ 5")},
        {"\x93quoted\x94", QString::fromUtf8("“quoted”")},
        {"\x9F\x8A", QString::fromUtf8("ŸŠ")},
        {"\x81\x9D", QString(QChar(0x81)) + QChar(0x9D)}, // undefined bytes: C1 controls
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FieldText(c.bytes), c.text) << c.bytes;
        EXPECT_EQ(FieldBytes(c.text), c.bytes) << c.bytes;
    }
    // A character the code page lacks cannot be stored as itself.
    EXPECT_EQ(FieldBytes(QString::fromUtf8("Ω1")), "?1");
}

} // namespace
