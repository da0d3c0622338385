#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <vector>

namespace velna::datagrid {

class TFieldDataLink;

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

// One field of the current record of a data source, read and written as text.
class TField {
public:
    virtual ~TField() = default;
    virtual QString FieldName() const = 0;
    // Whether the field may be changed at all (a read-only table or a computed column
    // may not).
    virtual bool CanModify() const = 0;
    virtual QString AsString() const = 0;
    virtual void SetAsString(const QString& text) = 0;

    // The content as a list of lines: CR LF, LF and CR each end a line; a break at the very
    // end adds no line, and the empty text has none. Written back, the lines are joined by
    // LF.
    QStringList Lines() const { return TextToLines(AsString()); }
    void SetLines(const QStringList& lines) { SetAsString(lines.join('\n')); }
    static QStringList TextToLines(const QString& text);
};

// A data set's current record as its controls see it: the state, the fields by name, the
// request for edit mode, and the notices every attached link receives. A data source
// detaches its links when it is destroyed.
class TDataSource : public QObject {
    Q_OBJECT
public:
    explicit TDataSource(QObject* parent = nullptr) : QObject(parent) {}
    ~TDataSource() override;

    virtual TDataSetState State() const = 0;
    // The field of that name in the current record, or none.
    virtual TField* FindField(const QString& name) const = 0;
    // Puts the current record into edit mode; true when it is in edit or insert mode now.
    virtual bool Edit() = 0;

protected:
    // The fields came or went (the data set was opened or closed): links look their field
    // up again and reload.
    void NotifyActiveChange();
    // The current record's data changed or another record became current.
    void NotifyDataChange();
    // State() changed.
    void NotifyStateChange();
    // The current record is about to be stored: modified links write their fields.
    void NotifyUpdateRecord();
    // Detaches every link; a descendant calls it first in its destructor, while its fields
    // still exist.
    void DetachLinks();

private:
    friend class TFieldDataLink;
    std::vector<TFieldDataLink*> links_;
};

// Binds one control to one field of a data source's current record: the field is looked
// up by name, editing follows the source's state, and the control hears of data changes,
// editing changes and the coming store (the last only while the control has marked the
// record modified, and also when the link leaves the field of a record in edit mode).
class TFieldDataLink : public QObject {
    Q_OBJECT
public:
    explicit TFieldDataLink(QObject* control);
    ~TFieldDataLink() override;

    TDataSource* DataSource() const { return source_; }
    void SetDataSource(TDataSource* source);
    QString FieldName() const { return fieldName_; }
    void SetFieldName(const QString& name);
    TField* Field() const { return field_; }
    QObject* Control() const { return control_; }

    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool on);
    bool Editing() const { return editing_; }
    // Not read-only, a field bound, and the field can be modified.
    bool CanModify() const;
    // Asks the source for edit mode when the link can modify; true when it is editing now.
    bool Edit();
    // The modified mark: set by the control, cleared after a data change and after the
    // update.
    bool IsModified() const { return modified_; }
    void Modified() { modified_ = true; }

signals:
    void dataChange();
    void editingChange();
    void updateData();

private:
    friend class TDataSource;
    void UpdateField();
    void UpdateEditing();
    void RecordChanged();
    void UpdateRecord();
    void SourceGone();
    // The link is about to leave its field: a control that marked the record modified
    // writes it first, so that what it holds is stored with the record.
    void Release();

    QObject* control_;
    TDataSource* source_ = nullptr;
    QString fieldName_;
    TField* field_ = nullptr;
    bool readOnly_ = false;
    bool editing_ = false;
    bool modified_ = false;
};

} // namespace velna::datagrid
