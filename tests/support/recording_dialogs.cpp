/*
 * Records every box call through record, which appends an entry and then runs the optional hook,
 * so a test reads what the user was shown in order. Questions and file dialogs take their answers
 * from queues the test fills beforehand. When a queue runs dry, a question falls back to the
 * default answer and a file dialog to an empty name. Modal windows are looked up by objectName in
 * a handler table and are run for real with exec when no handler is set.
 */
#include "recording_dialogs.h"

#include "platform/application_title.h"

#include <QDialog>

namespace velna::platform {

// The entry is appended before the hook runs, so a hook that reads entries() finds this call as
// the last one.
void RecordingDialogs::record(Kind kind, const QString& title, const QString& text) {
    entries_.append(Entry{kind, title, text});
    if (onRecord_) {
        onRecord_(entries_.back());
    }
}

// Each file dialog uses up one scripted name. With none left the result is an empty string, which
// callers read as a cancelled dialog.
QString RecordingDialogs::nextFileName(const QString& defaultSuffix) {
    if (fileNames_.empty()) {
        return QString();
    }
    QString name = fileNames_.front();
    fileNames_.pop_front();
    // Only the part after the last slash is checked for a dot. For example, with suffix "cfg",
    // "out/data" becomes "out/data.cfg" and "dir.v2/data" also gets ".cfg" because its dot sits in
    // the folder, while "data.bin" is left alone. With no slash, lastIndexOf gives -1, so mid
    // starts at 0 and the whole name is checked.
    if (!name.isEmpty() && !defaultSuffix.isEmpty() &&
        !name.mid(name.lastIndexOf(QLatin1Char('/')) + 1).contains(QLatin1Char('.')))
        name += QLatin1Char('.') + defaultSuffix;
    return name;
}

void RecordingDialogs::warning(const QString& text) {
    record(Kind::Warning, QString::fromLatin1(WarningTitle), text);
}

void RecordingDialogs::information(const QString& text) {
    record(Kind::Information, QString::fromLatin1(InformationTitle), text);
}

void RecordingDialogs::plain(const QString& text) {
    record(Kind::Plain, applicationTitle(), text);
}

void RecordingDialogs::box(const QString& text) {
    record(Kind::Box, QString(), text);
}

void RecordingDialogs::titled(const QString& title, const QString& text) {
    record(Kind::Titled, title, text);
}

bool RecordingDialogs::question(const QString& title, const QString& text) {
    // The answer is taken before the call is recorded, so an onRecord hook that scripts more
    // answers affects only later questions.
    bool answer = defaultAnswer_;
    if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
    }
    record(Kind::Question, title, text);
    return answer;
}

void RecordingDialogs::error(const QString& text) {
    record(Kind::Error, applicationTitle(), text);
}

void RecordingDialogs::beep() {
    record(Kind::Beep, QString(), QString());
}

QString RecordingDialogs::openFileName(const QString& filter, const QString& initialPath,
                                       const QString& title, const QString& defaultSuffix) {
    // The title is kept in its own list because, for file dialogs, Entry's title holds the initial
    // path and its text holds the filter.
    fileDialogTitles_.append(title);
    record(Kind::OpenFile, initialPath, filter);
    return nextFileName(defaultSuffix);
}

QString RecordingDialogs::saveFileName(const QString& filter, const QString& initialPath,
                                       const QString& title, const QString& defaultSuffix) {
    fileDialogTitles_.append(title);
    record(Kind::SaveFile, initialPath, filter);
    return nextFileName(defaultSuffix);
}

QStringList RecordingDialogs::texts() const {
    QStringList result;
    for (const Entry& entry : entries_) {
        result.append(entry.text);
    }
    return result;
}

void RecordingDialogs::answerQuestions(std::initializer_list<bool> answers) {
    answers_.insert(answers_.end(), answers);
}

void RecordingDialogs::answerFileNames(std::initializer_list<QString> names) {
    fileNames_.insert(fileNames_.end(), names);
}

int RecordingDialogs::runModal(QDialog& window) {
    // Every run is logged by objectName, whether a handler takes it or not.
    modalRuns_.append(window.objectName());
    const auto handler = modalHandlers_.constFind(window.objectName());
    // A handler that was stored empty counts as none, so the window runs modally for real.
    if (handler == modalHandlers_.constEnd() || !*handler)
        return window.exec();
    return (*handler)(window);
}

void RecordingDialogs::onModal(const QString& objectName, ModalHandler handler) {
    modalHandlers_.insert(objectName, std::move(handler));
}

} // namespace velna::platform
