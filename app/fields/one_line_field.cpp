/*
 * Installs a validator on a line edit that turns every CR LF pair, lone CR, lone LF and NUL in the
 * input into one blank, then hands the result to whatever validator the field had before. The
 * earlier validator is held through a QPointer; once it is gone, the wrapper accepts everything.
 */
#include "app/fields/one_line_field.h"

#include <QLineEdit>
#include <QPointer>
#include <QValidator>

namespace {

class OneLineValidator : public QValidator {
public:
    OneLineValidator(QObject* parent, const QValidator* before)
        : QValidator(parent), before_(before) {}

    State validate(QString& input, int& pos) const override {
        if (input.contains(QLatin1Char('\r')) || input.contains(QLatin1Char('\n')) ||
            input.contains(QChar(u'\0')))
            putOnOneLine(input, pos);
        return before_ ? before_->validate(input, pos) : Acceptable;
    }
    void fixup(QString& input) const override {
        if (before_)
            before_->fixup(input);
    }

private:
    // The cursor keeps its place in the text around it.
    static void putOnOneLine(QString& input, int& pos) {
        QString out;
        out.reserve(input.size());
        int newPos = -1;
        for (qsizetype i = 0; i < input.size(); ++i) {
            // `pos` is the cursor in the old text, and the first index at or past it maps to the
            // current length of `out`. For example, "a\r\nb" with pos 3 (before b) gives "a b"
            // with pos 2, still before b.
            if (newPos < 0 && pos <= i)
                newPos = static_cast<int>(out.size());
            const QChar c = input.at(i);
            if (c == u'\r' && i + 1 < input.size() && input.at(i + 1) == u'\n')
                ++i;
            out.append(c == u'\r' || c == u'\n' || c == u'\0' ? QChar(u' ') : c);
        }
        // A cursor at the very end matches no index in the loop, so it goes to the end of the new
        // text.
        pos = newPos >= 0 ? newPos : static_cast<int>(out.size());
        input = out;
    }

    QPointer<const QValidator> before_;
};

} // namespace

void KeepOnOneLine(QLineEdit* field) {
    field->setValidator(new OneLineValidator(field, field->validator()));
}
