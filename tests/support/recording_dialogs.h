#pragma once

#include "platform/dialogs.h"

#include <QHash>
#include <QList>
#include <QString>
#include <deque>
#include <functional>

namespace velna::platform {

// Stands in for the boxes in tests: records each call (kind, title, text) in order and
// answers questions and file dialogs from a script, so that no test blocks on a modal box.
// Install it with setDialogs(&recorder) and remove it with setDialogs(nullptr).
class RecordingDialogs : public Dialogs {
public:
    enum class Kind {
        Warning,
        Information,
        Plain,
        Box,
        Titled,
        Question,
        Error,
        Beep,
        OpenFile,
        SaveFile
    };

    struct Entry {
        Kind kind;
        QString title; // as the real box would show it; the initial path for file dialogs
        QString text;  // the filter for file dialogs
        bool operator==(const Entry&) const = default;
    };

    void warning(const QString& text) override;
    void information(const QString& text) override;
    void plain(const QString& text) override;
    void box(const QString& text) override;
    void titled(const QString& title, const QString& text) override;
    bool question(const QString& title, const QString& text) override;
    void error(const QString& text) override;
    void beep() override;
    // The scripted name, with `defaultSuffix` added as the real dialog adds it: to a name whose
    // last part holds no dot.
    QString openFileName(const QString& filter, const QString& initialPath, const QString& title,
                         const QString& defaultSuffix) override;
    QString saveFileName(const QString& filter, const QString& initialPath, const QString& title,
                         const QString& defaultSuffix) override;
    // Calls the handler set for the window's objectName in place of a real modal run, as if
    // the user acted on the window while it was up; the handler's value is the result. A
    // window with no handler runs for real (exec), as the program would: fit for the windows
    // that their machine closes itself.
    int runModal(QDialog& window) override;

    const QList<Entry>& entries() const { return entries_; }
    // The texts alone, in order, for tests that only care what the user read.
    QStringList texts() const;
    void clear() { entries_.clear(); }

    // Answers for the next questions, in order; once they are used up, defaultAnswer.
    void answerQuestions(std::initializer_list<bool> answers);
    void setDefaultAnswer(bool ok) { defaultAnswer_ = ok; }
    // Names the next file dialogs return, in order; once used up, an empty name (cancelled).
    void answerFileNames(std::initializer_list<QString> names);

    // What the user does while the window named `objectName` is up; it returns the result.
    // Stays set for every later run of that window until replaced or cleared.
    using ModalHandler = std::function<int(QDialog&)>;
    void onModal(const QString& objectName, ModalHandler handler);
    // The objectNames of the windows run modally, in order (kept apart from the boxes).
    const QStringList& modalRuns() const { return modalRuns_; }
    // The titles of the file dialogs, in order (kept apart from the boxes).
    const QStringList& fileDialogTitles() const { return fileDialogTitles_; }

    // Runs after each call is recorded, as if the user acted while the box was up.
    void setOnRecord(std::function<void(const Entry&)> hook) { onRecord_ = std::move(hook); }

private:
    void record(Kind kind, const QString& title, const QString& text);
    QString nextFileName(const QString& defaultSuffix);

    QList<Entry> entries_;
    std::deque<bool> answers_;
    std::deque<QString> fileNames_;
    bool defaultAnswer_ = true;
    std::function<void(const Entry&)> onRecord_;
    QHash<QString, ModalHandler> modalHandlers_;
    QStringList modalRuns_;
    QStringList fileDialogTitles_;
};

} // namespace velna::platform
